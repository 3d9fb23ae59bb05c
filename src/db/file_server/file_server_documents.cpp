/*
 * Turns documents into the form kept in the file and back, and does the per-document work of a
 * query: matching, sorting, path lookup, projection and update. Matching, sorting and updating go
 * to the query engine under its Server rules; projection and the storage encoding are done here. A
 * projection is first parsed into a tree of field names, which is then walked beside each
 * document. The functions take documents by const reference and build new ones, so a caller's
 * decoded rows stay as they were; the exceptions fill or reorder an argument passed in for that
 * purpose.
 */
#include "db/file_server/file_server_documents.h"

#include "core/errors.h"
#include "core/json_codec.h"
#include "core/store_codec.h"

#include <QSet>

#include <algorithm>

namespace file_server_documents {

// ---- Typed values in the file ----
//
// The store's JSON text knows neither ObjectIds nor datetimes, so they are
// written as {"$oid": hex} and {"$date": ms} (the server's extended JSON) and
// read back as what they were. `_id` stays raw: the store files rows under
// its text.

const QString OID_KEY = QStringLiteral("$oid");
const QString DATE_KEY = QStringLiteral("$date");

// The raw `_id` rule holds for the outermost document alone; nested documents pass false, so an
// `_id` inside them is wrapped like any other field. Keys come from an existing document and so
// need no check for duplicates.
Document encode_document(const Document& doc, bool top_level) {
    Document out;
    out.reserve(doc.size());
    for (const auto& [key, value] : doc) {
        // A datetime `_id` is the exception to the raw rule: it is wrapped, so that decoding can
        // give the type back.
        if (top_level && key == u"_id" && !value.is_date_time())
            out.append_unchecked(key, value);
        else
            out.append_unchecked(key, encode_value(value));
    }
    return out;
}

// Works down through documents and lists, so a typed value at any depth is wrapped: [DateTime(5),
// 7] becomes [{"$date": 5}, 7].
Value encode_value(const Value& v) {
    switch (v.type()) {
        case Value::Type::ObjectId:
            return Document{{OID_KEY, v.as_object_id().hex()}};
        case Value::Type::DateTime:
            return Document{{DATE_KEY, v.as_date_time().msecs()}};
        case Value::Type::Document:
            return encode_document(v.as_document(), false);
        case Value::Type::Array: {
            std::vector<Value> out;
            out.reserve(size_t(v.as_array().size()));
            for (const Value& e : v.as_array())
                out.push_back(encode_value(e));
            return Array(std::move(out));
        }
        default:
            return v;
    }
}

Value decode_value(const Value& v) {
    if (v.is_document()) {
        const Document& d = v.as_document();
        // Only a document with exactly one field, of the right key and the right inner type, is
        // read as a wrapper. Everything else, such as {"$oid": "xyz"} whose text is no valid id,
        // falls through and is decoded as a plain document.
        if (d.size() == 1) {
            const auto& [key, inner] = *d.begin();
            if (key == OID_KEY && inner.is_string()) {
                if (auto id = ObjectId::from_hex(inner.as_string()))
                    return *id;
            } else if (key == DATE_KEY && inner.is_int()) {
                return DateTime(inner.as_int());
            }
        }
        Document out;
        out.reserve(d.size());
        for (const auto& [key, value] : d)
            out.append_unchecked(key, decode_value(value));
        return out;
    }
    if (v.is_array()) {
        std::vector<Value> out;
        out.reserve(size_t(v.as_array().size()));
        for (const Value& e : v.as_array())
            out.push_back(decode_value(e));
        return Array(std::move(out));
    }
    return v;
}

Document decode_document(const Document& stored) {
    // Built once, on first use. `_id` is taken out so that an ObjectId there stays an id, while
    // the other listed fields are turned back into hex text.
    static const QSet<QString> restored = [] {
        QSet<QString> s(store_codec::restored_id_fields().begin(), store_codec::restored_id_fields().end());
        s.remove(QStringLiteral("_id"));
        return s;
    }();
    Document out;
    out.reserve(stored.size());
    for (const auto& [key, value] : stored) {
        // Real ObjectIds were written as {"$oid": ...}; a raw one here is
        // text that the store's codec turned into an id on the way back.
        if (value.is_object_id() && restored.contains(key))
            out.append_unchecked(key, value.as_object_id().hex());
        else
            out.append_unchecked(key, decode_value(value));
    }
    return out;
}

// ---- Paths ----

static QStringList split_path(const QString& path) {
    return path.split(u'.');
}

// Tells a list position from a field name: "2" gives 2, while "-1", "+1", "x" and an empty segment
// give nothing. There is no upper bound here, so the caller checks it against the list.
static std::optional<qsizetype> array_index(const QString& segment) {
    bool ok = false;
    const qsizetype i = segment.toLongLong(&ok);
    if (!ok || i < 0 || segment.startsWith(u'+'))
        return std::nullopt;
    return i;
}

// The value a query sees at a dotted path: through sub-documents, by index
// into lists, and across the documents of a list (the values collected).
static std::optional<Value> resolve_from(const Value& v, const QStringList& segs, qsizetype i) {
    if (i == segs.size())
        return v;
    if (v.is_document()) {
        const Value* child = v.as_document().find(segs[i]);
        if (!child)
            return std::nullopt;
        return resolve_from(*child, segs, i + 1);
    }
    if (v.is_array()) {
        // A numeric segment on a list is taken as a position only. Past the end the path is
        // missing; the list's documents are not searched for a field of that name.
        if (auto index = array_index(segs[i])) {
            if (*index < v.as_array().size())
                return resolve_from(v.as_array()[*index], segs, i + 1);
            return std::nullopt;
        }
        // The list itself uses up no segment, so each element is resolved with the same i. For {a:
        // [{b: 1}, {b: [2, 3]}, 5]} and "a.b" the result is [1, 2, 3]: the 5 is skipped and an
        // inner list is flattened by one level.
        std::vector<Value> found;
        for (const Value& e : v.as_array()) {
            if (!e.is_document())
                continue;
            std::optional<Value> r = resolve_from(e, segs, i);
            if (!r)
                continue;
            if (r->is_array())
                for (const Value& x : r->as_array())
                    found.push_back(x);
            else
                found.push_back(std::move(*r));
        }
        // Nothing collected counts as a missing path, not as an empty list.
        if (found.empty())
            return std::nullopt;
        return Array(std::move(found));
    }
    return std::nullopt;
}

// An empty result means the path is absent, whereas a stored null comes back as a value. Names
// without a dot skip the splitting, and the first segment is looked up here because the recursion
// works on a Value, not on a Document.
std::optional<Value> resolve_path(const Document& doc, const QString& path) {
    if (!path.contains(u'.')) {
        const Value* v = doc.find(path);
        return v ? std::optional<Value>(*v) : std::nullopt;
    }
    const QStringList segs = split_path(path);
    const Value* first = doc.find(segs[0]);
    if (!first)
        return std::nullopt;
    return resolve_from(*first, segs, 1);
}

QString short_text(const Value& v) {
    return query_engine::short_text(v);
}

static void set_path(Document& doc, const QString& path, const Value& value) {
    query_engine::set_path(doc, path, value);
}

// Any `_id` already in the document is left out of the copy, so the result holds exactly one, the
// one passed in. The other fields keep their order.
Document with_id_first(const Document& doc, const Value& id) {
    Document out;
    out.reserve(doc.size() + 1);
    out.append_unchecked(QStringLiteral("_id"), id);
    for (const auto& [key, value] : doc)
        if (key != u"_id")
            out.append_unchecked(key, value);
    return out;
}

// A missing `_id` and one that is not truthy both give an empty text, so the two can't be told
// apart by the result.
QString id_text(const Document& doc) {
    const Value* id = doc.find(u"_id");
    return id && id->truthy() ? id->text() : QString();
}

// ---- Queries ----

Query::Query(const Document& filter) : _matcher(filter, query_engine::MatchRules::Server) {}

bool Query::matches(const Document& doc) const {
    return _matcher.matches(doc);
}

// Returns positions in docs, in ascending order, rather than copies. A negative limit means no
// limit.
std::vector<size_t> matching_rows(const std::vector<Document>& docs, const Document& filter, qint64 limit) {
    const Query query(filter);
    std::vector<size_t> rows;
    for (size_t i = 0; i < docs.size(); ++i) {
        // Tested before matching, so a limit of 0 gives no rows and a limit of 1 stops the scan
        // right after the first match.
        if (limit >= 0 && qint64(rows.size()) >= limit)
            break;
        if (query.matches(docs[i]))
            rows.push_back(i);
    }
    return rows;
}

// Reorders the positions only; docs stays in place, so rows must hold valid positions in it.
void sort_rows(std::vector<size_t>& rows, const std::vector<Document>& docs, const SortSpec& spec,
               qint64 keep) {
    query_engine::sort_positions(rows, docs, spec, keep, query_engine::MatchRules::Server);
}

// ---- Projections ----

// A path and one of its parents in one projection are refused, as the
// server refuses them, whichever comes first.
static void add_to_tree(Document& tree, const QStringList& segs, qsizetype i) {
    // Each path ends in a `true` leaf and its parents are nested documents: "a.b", "a.c" and "d"
    // give {a: {b: true, c: true}, d: true}. The walkers below tell the two apart by is_bool.
    Value* child = tree.find_mutable(segs[i]);
    if (i + 1 == segs.size()) {
        // The parent named after its child: "a.b" and then "a" would overwrite the subtree.
        if (child && child->is_document())
            throw DatabaseError(QStringLiteral("Path collision at %1").arg(segs.join(u'.')));
        tree.set(segs[i], true);
        return;
    }
    // The child named after its parent: "a" and then "a.b" meets the leaf at "a", with "b" as the
    // remaining portion.
    if (child && child->is_bool())
        throw DatabaseError(QStringLiteral("Path collision at %1 remaining portion %2")
                                .arg(segs.join(u'.'), segs.mid(i + 1).join(u'.')));
    if (!child) {
        tree.set(segs[i], Document());
        // Looked up again because the recursion must write into the document held by the tree, not
        // into the temporary just passed to set.
        child = tree.find_mutable(segs[i]);
    }
    add_to_tree(*child->document_ptr(), segs, i + 1);
}

// A bit per length of name (63 for every longer one): most fields of a
// document are told apart from a projection's few names by length alone.
static quint64 name_length_bit(const QString& name) {
    // The cap also keeps the shift below 64, where it would be undefined.
    return quint64(1) << std::min<qsizetype>(name.size(), 63);
}

// Fields come out in the document's order, not in the projection's. A plain value where the tree
// goes deeper is dropped, since the path can't exist below it.
static Document include_fields(const Document& doc, const Document& tree) {
    quint64 lengths = 0;
    for (const auto& entry : tree)
        lengths |= name_length_bit(entry.first);
    Document out;
    out.reserve(tree.size());
    for (const auto& [key, value] : doc) {
        // A cheap first test that can only rule names out: another name of the same length passes
        // it, so the lookup below still decides.
        if (!(lengths & name_length_bit(key)))
            continue;
        const Value* t = tree.find(key);
        if (!t)
            continue;
        if (t->is_bool()) {
            out.append_unchecked(key, value);
        } else if (value.is_document()) {
            // Kept even when nothing inside matches: {a: {x: 1}} under "a.b" gives {a: {}}.
            out.append_unchecked(key, include_fields(value.as_document(), t->as_document()));
        } else if (value.is_array()) {
            // Elements that are not documents are dropped, so [1, {b: 2, c: 3}] under "b" gives
            // [{b: 2}].
            std::vector<Value> kept;
            for (const Value& e : value.as_array())
                if (e.is_document())
                    kept.push_back(include_fields(e.as_document(), t->as_document()));
            out.append_unchecked(key, Array(std::move(kept)));
        }
    }
    return out;
}

// The mirror of include_fields: a leaf drops the field, and whatever the tree can't reach into is
// kept. With "a.b" excluded, {a: [1, {b: 2, c: 3}]} gives {a: [1, {c: 3}]}.
static Document exclude_fields(const Document& doc, const Document& tree) {
    Document out;
    for (const auto& [key, value] : doc) {
        const Value* t = tree.find(key);
        if (!t) {
            out.append_unchecked(key, value);
        } else if (t->is_bool()) {
            continue;
        } else if (value.is_document()) {
            out.append_unchecked(key, exclude_fields(value.as_document(), t->as_document()));
        } else if (value.is_array()) {
            std::vector<Value> kept;
            for (const Value& e : value.as_array())
                kept.push_back(e.is_document() ? Value(exclude_fields(e.as_document(), t->as_document()))
                                               : e);
            out.append_unchecked(key, Array(std::move(kept)));
        } else {
            out.append_unchecked(key, value);
        }
    }
    return out;
}

// The tree has the same shape in both modes; `_inclusion` decides whether its leaves name what to
// keep or what to drop.
Projection::Projection(const Document& spec) {
    bool id_included = true;
    std::optional<bool> inclusion;
    QString first_field;
    for (const auto& [key, value] : spec) {
        const bool on = value.truthy();
        // Set aside before the mode check, so `_id` may be switched against the mode of the other
        // fields, as in {a: 1, _id: 0}.
        if (key == u"_id") {
            id_included = on;
            continue;
        }
        if (inclusion && *inclusion != on)
            throw DatabaseError(
                on ? QStringLiteral("Cannot do inclusion on field %1 in exclusion projection").arg(key)
                   : QStringLiteral("Cannot do exclusion on field %1 in inclusion projection").arg(key));
        inclusion = on;
        add_to_tree(_tree, split_path(key), 0);
    }
    // Only {_id: 0}: everything else stays. Only {_id: 1}: just the id.
    _inclusion = inclusion.value_or(!spec.empty() && id_included && spec.size() == 1 ? true : false);
    // When inclusion leaves the id out, nothing needs adding: a name absent from the tree is not
    // copied.
    if (_inclusion && id_included)
        _tree.set(QStringLiteral("_id"), true);
    // Here the tree lists what to drop, so {a: 0, _id: 0} becomes {a: true, _id: true}.
    if (!_inclusion && !id_included)
        _tree.set(QStringLiteral("_id"), true);
    _active = !spec.empty();
}

Document Projection::apply(const Document& doc) const {
    if (!_active)
        return doc;
    return _inclusion ? include_fields(doc, _tree) : exclude_fields(doc, _tree);
}

// ---- Updates ----

static bool is_operator_map(const Value& v) {
    // Judged by the first key alone. An empty document is no operator map, so a filter {a: {}}
    // counts as equality with an empty document.
    return v.is_document() && !v.as_document().empty() && v.as_document().begin()->first.startsWith(u'$');
}

ParsedUpdate parse_update(const Document& update) {
    return query_engine::parse_update(update, query_engine::MatchRules::Server);
}

Document apply_update(const Document& doc, const ParsedUpdate& update, bool inserting) {
    return query_engine::apply_update(doc, update, query_engine::MatchRules::Server, inserting);
}

// The fields an upsert takes from the filter: its plain equality entries
// (and those of `$and`), `$eq` operands included.
void equality_fields(const Document& filter, Document& out) {
    for (const auto& [key, value] : filter) {
        if (key == u"$and") {
            for (const Value& part : value.as_array())
                if (part.is_document())
                    equality_fields(part.as_document(), out);
            continue;
        }
        // Other top-level operators, `$or` among them, fix no single value and add nothing.
        if (key.startsWith(u'$'))
            continue;
        if (is_operator_map(value)) {
            // Without `$eq` the entry adds no field: {"a.b": 1, c: {$eq: 2}, d: {$gt: 3}} yields
            // {a: {b: 1}, c: 2}.
            if (const Value* eq = value.as_document().find(u"$eq"))
                set_path(out, key, *eq);
            continue;
        }
        set_path(out, key, value);
    }
}

// Compares the ids by value, so an update that sets `_id` to the value it already has passes.
void check_id_unchanged(const Document& before, const Document& after) {
    const Value& old_id = before[u"_id"];
    const Value& new_id = after[u"_id"];
    if (!(old_id == new_id))
        throw DatabaseError(
            QStringLiteral("After applying the update, the (immutable) field '_id' was found to "
                           "have been altered to _id: %1")
                .arg(short_text(new_id)));
}

}  // namespace file_server_documents
