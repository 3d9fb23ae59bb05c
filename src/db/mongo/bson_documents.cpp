/*
 * Moves documents between collections as BSON bytes, and falls back to decoded Documents for a
 * collection that is not a BsonCollection. read_bson and write_bson each pick the route with a
 * dynamic_cast. The decoded route can change stored types, so write_bson first asks
 * bson_kinds_not_kept which kinds the batch would lose and reports them to its caller.
 */
#include "db/mongo/bson_documents.h"

#include "db/mongo/bson_codec.h"

#include <limits>

namespace {

// Walks nested documents and arrays depth first. The same list is passed down, so a kind is named
// once, in the order of first meeting, however deep it sits.
void collect_kinds(bson_iter_t* iter, QStringList& out) {
    const auto add = [&](const char* kind) {
        const QString name = QString::fromLatin1(kind);
        if (!out.contains(name))
            out << name;
    };
    while (bson_iter_next(iter)) {
        switch (bson_iter_type(iter)) {
            case BSON_TYPE_DOCUMENT:
            case BSON_TYPE_ARRAY: {
                bson_iter_t child;
                if (bson_iter_recurse(iter, &child))
                    collect_kinds(&child, out);
                break;
            }
            case BSON_TYPE_INT64: {
                const int64_t value = bson_iter_int64(iter);
                // append_value would write such a number back as int32. An int64 5 is therefore
                // reported, while 3000000000 stays int64 and is not.
                if (value >= std::numeric_limits<int32_t>::min() &&
                    value <= std::numeric_limits<int32_t>::max())
                    add("int64");
                break;
            }
            case BSON_TYPE_DECIMAL128:
                add("decimal128");
                break;
            case BSON_TYPE_BINARY:
                add("binary");
                break;
            case BSON_TYPE_REGEX:
                add("regex");
                break;
            case BSON_TYPE_TIMESTAMP:
                add("timestamp");
                break;
            case BSON_TYPE_CODE:
            case BSON_TYPE_CODEWSCOPE:
                add("javascript");
                break;
            case BSON_TYPE_SYMBOL:
                add("symbol");
                break;
            case BSON_TYPE_DBPOINTER:
                add("dbPointer");
                break;
            case BSON_TYPE_UNDEFINED:
                add("undefined");
                break;
            case BSON_TYPE_MINKEY:
                add("minKey");
                break;
            case BSON_TYPE_MAXKEY:
                add("maxKey");
                break;
            // The remaining kinds are written back as the kind they were read from.
            default:
                break;
        }
    }
}

}  // namespace

// An empty list means that nothing would be lost or that the bytes could not be opened.
QStringList bson_kinds_not_kept(const QByteArray& bson) {
    QStringList out;
    bson_t doc;
    bson_iter_t iter;
    if (!bson_init_static(&doc, reinterpret_cast<const uint8_t*>(bson.constData()), size_t(bson.size())) ||
        !bson_iter_init(&iter, &doc))
        return out;
    collect_kinds(&iter, out);
    return out;
}

// Finds one top-level field without decoding the others. A dot in the key is matched literally,
// not followed as a path. A missing field gives null, just as a stored null does.
Value bson_field(const QByteArray& bson, const QString& key) {
    bson_t doc;
    bson_iter_t iter;
    const QByteArray name = key.toUtf8();
    if (!bson_init_static(&doc, reinterpret_cast<const uint8_t*>(bson.constData()), size_t(bson.size())) ||
        !bson_iter_init_find_w_len(&iter, &doc, name.constData(), int(name.size())))
        return Value();
    return value_from_bson(&iter);
}

std::vector<QByteArray> read_bson(Collection& in, const Document& filter, const FindOptions& options) {
    if (auto* raw = dynamic_cast<BsonCollection*>(&in))
        return raw->find_bson(filter, options);
    std::vector<QByteArray> out;
    // The temporary BsonPtr lives until the end of the statement, long enough for bson_bytes to
    // copy from it.
    for (const Document& doc : in.find(filter, options))
        out.push_back(bson_bytes(to_bson(doc).get()));
    return out;
}

void write_bson(Collection& out, const std::vector<QByteArray>& docs, bool ordered, QStringList& not_kept) {
    if (docs.empty())
        return;
    // The bytes go in as they are, so not_kept is left alone on this route.
    if (auto* raw = dynamic_cast<BsonCollection*>(&out)) {
        raw->insert_many_bson(docs, ordered);
        return;
    }
    std::vector<Document> decoded;
    decoded.reserve(docs.size());
    for (const QByteArray& bytes : docs) {
        // Kinds are added to what the list already holds, so one list can gather them over several
        // batches. It is filled before the insert and stays filled if that throws.
        for (const QString& kind : bson_kinds_not_kept(bytes))
            if (!not_kept.contains(kind))
                not_kept << kind;
        decoded.push_back(
            from_bson(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    }
    out.insert_many(decoded, ordered);
}
