#pragma once

#include "core/value.h"
#include "db/database.h"
#include "db/local/query_engine.h"
#include "db/local/update_engine.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// What the file-backed server stand-in does to documents beyond the local
// query engine: its typed encoding in the file, dotted paths in filters and
// sort keys, projections and update operators. See config/file_server.h.
namespace file_server_documents {

// ObjectIds as {"$oid": hex} and datetimes as {"$date": ms}, since the
// store's JSON knows neither; a top-level `_id` stays as it is, as the store
// files rows under its text.
Value encode_value(const Value& v);
Document encode_document(const Document& doc, bool top_level);
Value decode_value(const Value& v);
// A document as the store decoded it, with its types restored.
Document decode_document(const Document& stored);

// The value a query sees at a dotted path: through sub-documents, by index
// into lists, and across the documents of a list (the values collected).
std::optional<Value> resolve_path(const Document& doc, const QString& path);

// A value as the server writes it in its messages ("lan", ObjectId('…')).
QString short_text(const Value& v);

Document with_id_first(const Document& doc, const Value& id);
// The text the store files a document under; empty without an `_id`.
QString id_text(const Document& doc);

// A filter whose keys may name dotted paths.
class Query {
public:
    explicit Query(const Document& filter);
    bool matches(const Document& doc) const;

private:
    query_engine::Matcher _matcher;
};

// The positions of the matching documents, in order; at most `limit` when
// limit >= 0.
std::vector<size_t> matching_rows(const std::vector<Document>& docs, const Document& filter,
                                  qint64 limit = -1);
// Orders positions by the sort keys as the server does (dotted paths, its
// order of kinds), keeping the first `keep` when keep >= 0.
void sort_rows(std::vector<size_t>& rows, const std::vector<Document>& docs, const SortSpec& spec,
               qint64 keep);

// An inclusion or exclusion projection; `_id` stays unless excluded. Throws
// DatabaseError for a projection that mixes the two.
class Projection {
public:
    explicit Projection(const Document& spec);
    Document apply(const Document& doc) const;

private:
    Document _tree;  // a leaf is true, a dotted path a sub-document
    bool _inclusion = false;
    bool _active = false;
};

using ParsedUpdate = query_engine::ParsedUpdate;

// The update engine under the server's rules (see db/local/update_engine.h):
// an update needs operators, and an id equals only an id. Throws QueryError.
ParsedUpdate parse_update(const Document& update);
// `$setOnInsert` applies only when inserting.
Document apply_update(const Document& doc, const ParsedUpdate& update, bool inserting);
// The fields an upsert takes from the filter: its plain equality entries
// (and those of `$and`), `$eq` operands included.
void equality_fields(const Document& filter, Document& out);
// Throws DatabaseError when the update changed `_id`.
void check_id_unchanged(const Document& before, const Document& after);

}  // namespace file_server_documents
