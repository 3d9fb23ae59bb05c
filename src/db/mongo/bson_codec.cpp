/*
 * Turns Value trees into BSON and back. On the way out, to_bson starts a document, append_document
 * hands each field to append_value, and that calls append_document or append_array for nested
 * values; a failed append surfaces as a DatabaseError naming the field. On the way in, from_bson
 * opens an iterator and value_from_bson maps the current element by its type, recursing through
 * document_from_iter and array_from_iter. Several BSON types share one Value type on reading, so a
 * round trip can change the type an element is stored with.
 */
#include "db/mongo/bson_codec.h"

#include "core/errors.h"

#include <QUuid>

#include <cmath>
#include <limits>

namespace {

[[noreturn]] void throw_encode_error(const QString& key) {
    throw DatabaseError(QStringLiteral("Cannot encode field \"%1\" as BSON").arg(key));
}

// libbson's append calls report failure, such as a document grown past the size limit, only by
// returning false. Each append in this file goes through here so that a lost field cannot pass
// unnoticed.
void check(bool appended, const QString& key) {
    if (!appended)
        throw_encode_error(key);
}

// BSON stores an array as a document with the keys "0", "1", "2" and so on, so elements go through
// append_value just as fields do. The key comes in twice: the UTF-8 bytes are written, the QString
// is for the error text.
void append_array(bson_t* out, const QString& key, const QByteArray& utf8_key, const Array& array) {
    bson_t child;
    check(bson_append_array_begin(out, utf8_key.constData(), int(utf8_key.size()), &child), key);
    char buffer[16];
    uint32_t index = 0;
    for (const Value& element : array) {
        const char* element_key = nullptr;
        // The result may point into buffer or to a constant string inside libbson, so read
        // element_key and length, not buffer. Sixteen bytes are enough for the largest uint32_t:
        // ten digits and a NUL.
        const size_t length = bson_uint32_to_string(index, &element_key, buffer, sizeof buffer);
        append_value(&child, QString::fromLatin1(element_key, qsizetype(length)), element);
        ++index;
    }
    // The child writes into the parent's buffer, so nothing may be appended to out between begin
    // and end.
    check(bson_append_array_end(out, &child), key);
}

QString binary_text(const bson_iter_t* iter) {
    bson_subtype_t subtype;
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    bson_iter_binary(iter, &subtype, &length, &data);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(length));
    // The length is tested as well because the subtype is only a label: a value of 10 bytes marked
    // as a UUID becomes base64.
    if ((subtype == BSON_SUBTYPE_UUID || subtype == BSON_SUBTYPE_UUID_DEPRECATED) && length == 16) {
        return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
    }
    return QString::fromLatin1(bytes.toBase64());
}

double decimal128_to_double(const bson_iter_t* iter) {
    bson_decimal128_t value;
    if (!bson_iter_decimal128(iter, &value))
        return 0;
    char text[BSON_DECIMAL128_STRING];
    bson_decimal128_to_string(&value, text);
    const QByteArray digits(text);
    // The C library's strtod follows the process locale, which may use a
    // decimal comma; QByteArray::toDouble always reads the C form.
    if (digits == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (digits == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (digits == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double d = digits.toDouble(&ok);
    if (ok)
        return d;
    // Out of double's range: toDouble refuses, so keep the sign and magnitude.
    if (digits.contains("E+")) {
        // 1E+6000 gives infinity and -1E+6000 gives minus infinity.
        return digits.startsWith('-') ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
    }
    // What is left is too small for a double, such as -1E-6000, and becomes a zero that keeps its
    // sign.
    return digits.startsWith('-') ? -0.0 : 0.0;
}

// Elements are taken in stored order; their keys are ignored.
Array array_from_iter(bson_iter_t* child) {
    Array array;
    while (bson_iter_next(child))
        array.push_back(value_from_bson(child));
    return array;
}

Document document_from_iter(bson_iter_t* child) {
    Document doc;
    while (bson_iter_next(child)) {
        // The server refuses duplicate keys on write, but a document built by
        // hand might hold them; set() keeps the last one, as a map would.
        doc.set(QString::fromUtf8(bson_iter_key(child), qsizetype(bson_iter_key_len(child))),
                value_from_bson(child));
    }
    return doc;
}

}  // namespace

void append_value(bson_t* out, const QString& key, const Value& value) {
    // BSON ends a key with a NUL, so a key holding one would be cut short there and name a
    // different field.
    if (key.contains(QChar(u'\0')))
        throw_encode_error(key);
    const QByteArray k = key.toUtf8();
    // kp points into k, so k has to stay alive and unchanged until the append is done.
    const char* kp = k.constData();
    const int kl = int(k.size());
    switch (value.type()) {
        case Value::Type::Null:
            check(bson_append_null(out, kp, kl), key);
            break;
        case Value::Type::Bool:
            check(bson_append_bool(out, kp, kl, value.as_bool()), key);
            break;
        case Value::Type::Int: {
            const qint64 i = value.as_int();
            // 2147483647 still goes out as int32, 2147483648 as int64.
            if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) {
                check(bson_append_int32(out, kp, kl, int32_t(i)), key);
            } else {
                check(bson_append_int64(out, kp, kl, i), key);
            }
            break;
        }
        case Value::Type::Double:
            check(bson_append_double(out, kp, kl, value.as_double()), key);
            break;
        case Value::Type::String: {
            const QByteArray text = value.as_string().toUtf8();
            // Text is stored with its length, so a NUL inside a value is kept, unlike one in a
            // key.
            check(bson_append_utf8(out, kp, kl, text.constData(), int(text.size())), key);
            break;
        }
        case Value::Type::ObjectId: {
            bson_oid_t oid;
            bson_oid_init_from_data(&oid, value.as_object_id().bytes().data());
            check(bson_append_oid(out, kp, kl, &oid), key);
            break;
        }
        case Value::Type::DateTime:
            check(bson_append_date_time(out, kp, kl, value.as_date_time().msecs()), key);
            break;
        case Value::Type::Array:
            append_array(out, key, k, value.as_array());
            break;
        case Value::Type::Document: {
            bson_t child;
            check(bson_append_document_begin(out, kp, kl, &child), key);
            append_document(&child, value.as_document());
            check(bson_append_document_end(out, &child), key);
            break;
        }
    }
}

void append_document(bson_t* out, const Document& doc) {
    for (const auto& [key, value] : doc)
        append_value(out, key, value);
}

BsonPtr to_bson(const Document& doc) {
    // The BsonPtr owns the document from the start, so it is freed if append_document throws.
    BsonPtr bson(bson_new());
    append_document(bson.get(), doc);
    return bson;
}

Value value_from_bson(const bson_iter_t* iter) {
    switch (bson_iter_type(iter)) {
        case BSON_TYPE_DOUBLE:
            return bson_iter_double(iter);
        case BSON_TYPE_UTF8: {
            uint32_t length = 0;
            const char* text = bson_iter_utf8(iter, &length);
            return QString::fromUtf8(text, qsizetype(length));
        }
        case BSON_TYPE_DOCUMENT: {
            bson_iter_t child;
            // The nested walk has its own iterator, so the caller's stays on this element and can
            // move on to the next. A document that cannot be opened reads as an empty one, not as
            // null.
            if (!bson_iter_recurse(iter, &child))
                return Document();
            return document_from_iter(&child);
        }
        case BSON_TYPE_ARRAY: {
            bson_iter_t child;
            if (!bson_iter_recurse(iter, &child))
                return Array();
            return array_from_iter(&child);
        }
        case BSON_TYPE_BINARY:
            return binary_text(iter);
        case BSON_TYPE_OID: {
            ObjectId::Bytes bytes;
            const bson_oid_t* oid = bson_iter_oid(iter);
            std::copy(std::begin(oid->bytes), std::end(oid->bytes), bytes.begin());
            return ObjectId(bytes);
        }
        case BSON_TYPE_BOOL:
            return bson_iter_bool(iter);
        case BSON_TYPE_DATE_TIME:
            return DateTime(bson_iter_date_time(iter));
        case BSON_TYPE_REGEX: {
            const char* options = nullptr;
            const char* pattern = bson_iter_regex(iter, &options);
            // The pattern "ab" with the option "i" reads as "/ab/i", which is plain text from here
            // on.
            return QStringLiteral("/%1/%2").arg(QString::fromUtf8(pattern), QString::fromUtf8(options));
        }
        case BSON_TYPE_DBPOINTER: {
            uint32_t length = 0;
            const char* collection = nullptr;
            const bson_oid_t* oid = nullptr;
            bson_iter_dbpointer(iter, &length, &collection, &oid);
            if (!oid)
                return Value();
            ObjectId::Bytes bytes;
            std::copy(std::begin(oid->bytes), std::end(oid->bytes), bytes.begin());
            return ObjectId(bytes);
        }
        case BSON_TYPE_CODE: {
            uint32_t length = 0;
            const char* code = bson_iter_code(iter, &length);
            return QString::fromUtf8(code, qsizetype(length));
        }
        case BSON_TYPE_SYMBOL: {
            uint32_t length = 0;
            const char* symbol = bson_iter_symbol(iter, &length);
            return QString::fromUtf8(symbol, qsizetype(length));
        }
        case BSON_TYPE_CODEWSCOPE: {
            uint32_t length = 0;
            uint32_t scope_length = 0;
            const uint8_t* scope = nullptr;
            const char* code = bson_iter_codewscope(iter, &length, &scope_length, &scope);
            // Only the source text is returned; the scope document is dropped.
            return QString::fromUtf8(code, qsizetype(length));
        }
        case BSON_TYPE_INT32:
            // The stored width is not remembered. A 5 held as int64 reads as the same Value as an
            // int32 5, and append_value then writes it as int32.
            return qint64(bson_iter_int32(iter));
        case BSON_TYPE_TIMESTAMP: {
            uint32_t seconds = 0;
            uint32_t increment = 0;
            bson_iter_timestamp(iter, &seconds, &increment);
            // Widened before multiplying, because present-day seconds times 1000 do not fit in 32
            // bits. The increment is dropped, so two timestamps within one second read as equal.
            return DateTime(qint64(seconds) * 1000);
        }
        case BSON_TYPE_INT64:
            return qint64(bson_iter_int64(iter));
        case BSON_TYPE_DECIMAL128:
            return decimal128_to_double(iter);
        case BSON_TYPE_EOD:
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_NULL:
        case BSON_TYPE_MAXKEY:
        case BSON_TYPE_MINKEY:
            return Value();
    }
    // Reached only for a type value that matches none of the cases above.
    return Value();
}

// A null pointer and a document without fields give the same result, so a caller who must tell
// them apart has to check beforehand.
Document from_bson(const bson_t* bson) {
    bson_iter_t iter;
    if (!bson || !bson_iter_init(&iter, bson))
        return Document();
    return document_from_iter(&iter);
}

Document from_bson(const uint8_t* data, size_t length) {
    // bson_init_static borrows the bytes instead of copying them, so they must stay valid during
    // the call. The Document holds its own copies and may outlive them.
    bson_t bson;
    if (!data || !bson_init_static(&bson, data, length))
        return Document();
    return from_bson(&bson);
}

QByteArray bson_bytes(const bson_t* bson) {
    if (!bson)
        return {};
    return QByteArray(reinterpret_cast<const char*>(bson_get_data(bson)), qsizetype(bson->len));
}

// bson_new_from_data copies the bytes and returns null when it refuses them, so test the BsonPtr
// before using get().
BsonPtr bson_from_bytes(const QByteArray& bytes) {
    return BsonPtr(
        bson_new_from_data(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
}
