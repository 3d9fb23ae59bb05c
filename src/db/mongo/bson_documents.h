#pragma once

#include "core/value.h"
#include "db/database.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

// Documents as the BSON bytes a server keeps, for copies that must keep every
// value's type. A Document holds only the kinds a Value carries: decimal128,
// binary data, regular expressions and the other kinds of bson_codec.h read
// as the nearest Value, and an int64 that fits in 32 bits is written back as
// an int32.

// A collection that can hand out and take its documents as BSON, unread.
class BsonCollection {
public:
    virtual ~BsonCollection() = default;
    virtual std::vector<QByteArray> find_bson(const Document& filter, const FindOptions& options) = 0;
    virtual void insert_many_bson(const std::vector<QByteArray>& docs, bool ordered) = 0;
};

// The kinds in the document (at any depth) that a Document made from it
// would not keep as they are ("decimal128", "binary", "regex", "int64", …),
// each once, in the order they first appear. Empty for bytes that are not BSON.
QStringList bson_kinds_not_kept(const QByteArray& bson);

// A top-level field of the document as a Value; null when it is missing.
Value bson_field(const QByteArray& bson, const QString& key);

// A batch of a copy, read as BSON: as stored when the collection can hand it
// out so, else its documents written as BSON.
std::vector<QByteArray> read_bson(Collection& in, const Document& filter, const FindOptions& options);

// A batch of a copy, written: as it is when the collection takes BSON, else
// as documents, when `not_kept` gains the kinds that could not be kept (see
// bson_kinds_not_kept).
void write_bson(Collection& out, const std::vector<QByteArray>& docs, bool ordered, QStringList& not_kept);
