#pragma once

#include "core/value.h"

#include <bson/bson.h>

#include <QByteArray>

#include <utility>

// Documents to and from BSON for the MongoDB adapter.
//
// Writing: null, bool, double, text (UTF-8), ObjectId, datetime (milliseconds),
// arrays and documents (field order kept) map to their BSON kinds. An integer
// is written as int32 when it fits and as int64 otherwise, the way other
// drivers write them, so documents keep the types of the data already on the
// server (a `$type` query or a validator that expects "int" keeps matching).
//
// Reading never throws and gives back exactly what was written for the kinds
// above (int32 and int64 both read as Int). Other BSON kinds:
//   decimal128       -> double (nearest value; NaN and infinities kept), so
//                       numbers still compare and sort as numbers
//   timestamp        -> datetime of its seconds
//   binary           -> text: a UUID (subtypes 3 and 4, 16 bytes) in its
//                       8-4-4-4-12 form, anything else base64
//   regex            -> text "/pattern/options"
//   JavaScript code  -> its source text; symbol -> its text
//   DBPointer        -> the ObjectId it points to
//   undefined, minKey, maxKey -> null
// Bytes that are not valid BSON read as an empty document.

// Owns a heap bson_t. (A plain class: bson_t's alignment attribute makes it
// a poor template argument.)
class BsonPtr {
public:
    explicit BsonPtr(bson_t* bson = nullptr) : _bson(bson) {}
    ~BsonPtr() { reset(); }
    BsonPtr(BsonPtr&& other) noexcept : _bson(std::exchange(other._bson, nullptr)) {}
    BsonPtr& operator=(BsonPtr&& other) noexcept {
        if (this != &other) {
            reset();
            _bson = std::exchange(other._bson, nullptr);
        }
        return *this;
    }
    BsonPtr(const BsonPtr&) = delete;
    BsonPtr& operator=(const BsonPtr&) = delete;

    bson_t* get() const { return _bson; }
    explicit operator bool() const { return _bson != nullptr; }
    void reset() {
        if (_bson)
            bson_destroy(_bson);
        _bson = nullptr;
    }

private:
    bson_t* _bson;
};

// Throws DatabaseError when a field cannot be encoded (a key holding a NUL
// character, or a document past BSON's size limit).
BsonPtr to_bson(const Document& doc);
// Appends the fields of `doc` to an initialised `out`.
void append_document(bson_t* out, const Document& doc);
void append_value(bson_t* out, const QString& key, const Value& value);

Document from_bson(const bson_t* bson);
Document from_bson(const uint8_t* data, size_t length);
// The value at the iterator's current element.
Value value_from_bson(const bson_iter_t* iter);

// The bytes of a BSON document, copied; and a document made from such bytes
// (empty when they are not BSON).
QByteArray bson_bytes(const bson_t* bson);
BsonPtr bson_from_bytes(const QByteArray& bytes);
