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

Document encode_document(const Document& doc, bool top_level) {
    Document out;
    out.reserve(doc.size());
    for (const auto& [key, value] : doc) {
        if (top_level && key == u"_id" && !value.is_date_time())
            out.append_unchecked(key, value);
        else
            out.append_unchecked(key, encode_value(value));
    }
    return out;
}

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
        if (auto index = array_index(segs[i])) {
            if (*index < v.as_array().size())
                return resolve_from(v.as_array()[*index], segs, i + 1);
            return std::nullopt;
        }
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
        if (found.empty())
            return std::nullopt;
        return Array(std::move(found));
    }
    return std::nullopt;
}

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

// The single value an update works on at a path (no collecting across lists).
static const Value* find_path(const Document& doc, const QStringList& segs) {
    const Value* cur = doc.find(segs[0]);
    for (qsizetype i = 1; cur && i < segs.size(); ++i) {
        if (cur->is_document()) {
            cur = cur->as_document().find(segs[i]);
        } else if (cur->is_array()) {
            const auto index = array_index(segs[i]);
            cur = index && *index < cur->as_array().size() ? &cur->as_array()[*index] : nullptr;
        } else {
            cur = nullptr;
        }
    }
    return cur;
}

QString short_text(const Value& v) {
    if (v.is_string())
        return QStringLiteral("\"%1\"").arg(v.as_string());
    if (v.is_object_id())
        return QStringLiteral("ObjectId('%1')").arg(v.as_object_id().hex());
    if (v.is_date_time())
        return QStringLiteral("new Date(%1)").arg(v.as_date_time().msecs());
    if (v.is_null())
        return QStringLiteral("null");
    if (v.is_bool())
        return v.as_bool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.is_document() || v.is_array())
        return QString::fromUtf8(dump_json_value(v));
    return v.text();
}

constexpr qsizetype MAX_PADDED_INDEX = 100000;

static void set_in_value(Value& target, const QStringList& segs, qsizetype i, const Value& value);

static void set_in_document(Document& doc, const QStringList& segs, qsizetype i, const Value& value) {
    const QString& key = segs[i];
    if (i + 1 == segs.size()) {
        doc.set(key, value);
        return;
    }
    Value* child = doc.find_mutable(key);
    if (!child) {
        Document fresh;
        set_in_document(fresh, segs, i + 1, value);
        doc.set(key, fresh);
        return;
    }
    set_in_value(*child, segs, i + 1, value);
}

static void set_in_value(Value& target, const QStringList& segs, qsizetype i, const Value& value) {
    if (Document* doc = target.document_ptr()) {
        set_in_document(*doc, segs, i, value);
        return;
    }
    if (Array* array = target.array_ptr()) {
        const auto index = array_index(segs[i]);
        if (!index || *index > MAX_PADDED_INDEX)
            throw DatabaseError(QStringLiteral("Cannot create field '%1' in element {%2: %3}")
                                    .arg(segs[i], segs[i - 1], short_text(target)));
        std::vector<Value>& values = array->mutable_values();
        while (qsizetype(values.size()) <= *index)
            values.emplace_back();
        Value& element = values[size_t(*index)];
        if (i + 1 == segs.size()) {
            element = value;
        } else if (element.is_null()) {
            Document fresh;
            set_in_document(fresh, segs, i + 1, value);
            element = std::move(fresh);
        } else {
            set_in_value(element, segs, i + 1, value);
        }
        return;
    }
    throw DatabaseError(QStringLiteral("Cannot create field '%1' in element {%2: %3}")
                            .arg(segs[i], segs[i - 1], short_text(target)));
}

static void set_path(Document& doc, const QString& path, const Value& value) {
    set_in_document(doc, split_path(path), 0, value);
}

static void unset_path(Document& doc, const QStringList& segs) {
    if (segs.size() == 1) {
        doc.remove(segs[0]);
        return;
    }
    Value* cur = doc.find_mutable(segs[0]);
    for (qsizetype i = 1; cur && i < segs.size(); ++i) {
        const bool last = i + 1 == segs.size();
        if (Document* d = cur->document_ptr()) {
            if (last) {
                d->remove(segs[i]);
                return;
            }
            cur = d->find_mutable(segs[i]);
        } else if (Array* a = cur->array_ptr()) {
            const auto index = array_index(segs[i]);
            if (!index || *index >= a->size())
                return;
            Value& element = a->mutable_values()[size_t(*index)];
            if (last) {
                element = Value();  // the server keeps the list's length
                return;
            }
            cur = &element;
        } else {
            return;
        }
    }
}

Document with_id_first(const Document& doc, const Value& id) {
    Document out;
    out.reserve(doc.size() + 1);
    out.append_unchecked(QStringLiteral("_id"), id);
    for (const auto& [key, value] : doc)
        if (key != u"_id")
            out.append_unchecked(key, value);
    return out;
}

QString id_text(const Document& doc) {
    const Value* id = doc.find(u"_id");
    return id && id->truthy() ? id->text() : QString();
}

// ---- Queries ----

static void collect_dotted(const Document& filter, QStringList& out) {
    for (const auto& [key, value] : filter) {
        if (key == u"$or" || key == u"$and" || key == u"$nor") {
            for (const Value& part : value.as_array())
                if (part.is_document())
                    collect_dotted(part.as_document(), out);
        } else if (!key.startsWith(u'$') && key.contains(u'.') && !out.contains(key)) {
            out << key;
        }
    }
}

// The local engine matches top-level fields only: a copy with the dotted
// paths of the filter resolved into fields of that literal name.
static Document with_paths(const Document& doc, const QStringList& paths) {
    Document out = doc;
    for (const QString& path : paths)
        if (!doc.contains(path))
            if (std::optional<Value> v = resolve_path(doc, path))
                out.set(path, *v);
    return out;
}

Query::Query(const Document& filter) : _matcher(filter, query_engine::MatchRules::Server) {
    collect_dotted(filter, _paths);
}

bool Query::matches(const Document& doc) const {
    if (_matcher.matches_everything())
        return true;
    return _paths.isEmpty() ? _matcher.matches(doc) : _matcher.matches(with_paths(doc, _paths));
}

std::vector<size_t> matching_rows(const std::vector<Document>& docs, const Document& filter, qint64 limit) {
    const Query query(filter);
    std::vector<size_t> rows;
    for (size_t i = 0; i < docs.size(); ++i) {
        if (limit >= 0 && qint64(rows.size()) >= limit)
            break;
        if (query.matches(docs[i]))
            rows.push_back(i);
    }
    return rows;
}

const QString ROW_KEY = QStringLiteral("\x01row");

// Orders rows by the sort keys (dotted ones resolved), keeping the first
// `keep` when keep >= 0.
void sort_rows(std::vector<size_t>& rows, const std::vector<Document>& docs, const SortSpec& spec,
               qint64 keep) {
    std::vector<Document> keyed;
    keyed.reserve(rows.size());
    for (size_t row : rows) {
        Document k;
        for (const SortKey& key : spec)
            if (std::optional<Value> v = resolve_path(docs[row], key.field))
                k.set(key.field, *v);
        k.append_unchecked(ROW_KEY, qint64(row));
        keyed.push_back(std::move(k));
    }
    query_engine::sort_documents(keyed, spec, keep);
    rows.clear();
    for (const Document& k : keyed)
        rows.push_back(size_t(k[ROW_KEY].as_int()));
}

// ---- Projections ----

static void add_to_tree(Document& tree, const QStringList& segs, qsizetype i) {
    if (i + 1 == segs.size()) {
        tree.set(segs[i], true);
        return;
    }
    Value* child = tree.find_mutable(segs[i]);
    if (child && child->is_bool())
        return;  // the whole field is already named
    if (!child) {
        tree.set(segs[i], Document());
        child = tree.find_mutable(segs[i]);
    }
    add_to_tree(*child->document_ptr(), segs, i + 1);
}

static Document include_fields(const Document& doc, const Document& tree) {
    Document out;
    for (const auto& [key, value] : doc) {
        const Value* t = tree.find(key);
        if (!t)
            continue;
        if (t->is_bool()) {
            out.append_unchecked(key, value);
        } else if (value.is_document()) {
            out.append_unchecked(key, include_fields(value.as_document(), t->as_document()));
        } else if (value.is_array()) {
            std::vector<Value> kept;
            for (const Value& e : value.as_array())
                if (e.is_document())
                    kept.push_back(include_fields(e.as_document(), t->as_document()));
            out.append_unchecked(key, Array(std::move(kept)));
        }
    }
    return out;
}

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

Projection::Projection(const Document& spec) {
    bool id_included = true;
    std::optional<bool> inclusion;
    QString first_field;
    for (const auto& [key, value] : spec) {
        const bool on = value.truthy();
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
    if (_inclusion && id_included)
        _tree.set(QStringLiteral("_id"), true);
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
    return v.is_document() && !v.as_document().empty() && v.as_document().begin()->first.startsWith(u'$');
}

static bool paths_conflict(const QString& a, const QString& b) {
    return a == b || a.startsWith(b + u'.') || b.startsWith(a + u'.');
}

ParsedUpdate parse_update(const Document& update) {
    if (update.empty())
        throw DatabaseError(QStringLiteral("Update document requires atomic operators"));
    ParsedUpdate parsed;
    QStringList all_paths;
    for (const auto& [op, operand] : update) {
        if (!op.startsWith(u'$'))
            throw DatabaseError(QStringLiteral("Update document requires atomic operators"));
        if (op != u"$set" && op != u"$unset" && op != u"$inc" && op != u"$setOnInsert")
            throw DatabaseError(QStringLiteral("Unknown modifier: %1. Expected a valid update modifier or "
                                               "pipeline-style update specified as an array")
                                    .arg(op));
        if (!operand.is_document())
            throw DatabaseError(
                QStringLiteral("Modifiers operate on fields but we found type %1 instead. "
                               "For example: {$mod: {<field>: ...}} not {%2: %3}")
                    .arg(operand.is_array() ? QStringLiteral("array") : QStringLiteral("value"), op,
                         short_text(operand)));
        for (const auto& [path, value] : operand.as_document()) {
            if (path.isEmpty() || path.startsWith(u'.') || path.endsWith(u'.') ||
                path.contains(QStringLiteral("..")))
                throw DatabaseError(QStringLiteral("The update path '%1' contains an empty field name, "
                                                   "which is not allowed.")
                                        .arg(path));
            for (const QString& other : all_paths)
                if (paths_conflict(path, other))
                    throw DatabaseError(
                        QStringLiteral("Updating the path '%1' would create a conflict at '%2'")
                            .arg(path, other));
            all_paths << path;
            if (op == u"$set") {
                parsed.set.emplace_back(path, value);
            } else if (op == u"$unset") {
                parsed.unset << path;
            } else if (op == u"$inc") {
                if (!value.is_number())
                    throw DatabaseError(QStringLiteral("Cannot increment with non-numeric argument: {%1: %2}")
                                            .arg(path, short_text(value)));
                parsed.inc.emplace_back(path, value);
            } else {
                parsed.set_on_insert.emplace_back(path, value);
            }
        }
    }
    return parsed;
}

static Value add_numbers(const Value& current, const Value& by, const QString& path) {
    if (current.is_int() && by.is_int()) {
        qint64 sum = 0;
        if (__builtin_add_overflow(current.as_int(), by.as_int(), &sum))
            throw DatabaseError(QStringLiteral("Failed to apply $inc operations to current value (%1) for "
                                               "the field '%2': integer overflow")
                                    .arg(current.text(), path));
        return sum;
    }
    return current.as_double() + by.as_double();
}

// Fields are changed in the order of their names, level by level, as the
// server does, so new fields land in that order whatever the operators.
static bool path_less(const QString& a, const QString& b) {
    const QStringList x = split_path(a), y = split_path(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

Document apply_update(const Document& doc, const ParsedUpdate& update, bool inserting) {
    enum class Op { Set, Unset, Inc };
    struct Change {
        QString path;
        Op op;
        Value value;
    };
    std::vector<Change> changes;
    for (const auto& [path, value] : update.set)
        changes.push_back({path, Op::Set, value});
    for (const QString& path : update.unset)
        changes.push_back({path, Op::Unset, {}});
    for (const auto& [path, by] : update.inc)
        changes.push_back({path, Op::Inc, by});
    if (inserting)
        for (const auto& [path, value] : update.set_on_insert)
            changes.push_back({path, Op::Set, value});
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return path_less(a.path, b.path); });

    Document out = doc;
    for (const Change& change : changes) {
        switch (change.op) {
            case Op::Set:
                set_path(out, change.path, change.value);
                break;
            case Op::Unset:
                unset_path(out, split_path(change.path));
                break;
            case Op::Inc: {
                const Value* current = find_path(out, split_path(change.path));
                if (!current) {
                    set_path(out, change.path, change.value);
                    break;
                }
                if (!current->is_number())
                    throw DatabaseError(
                        QStringLiteral("Cannot apply $inc to a value of non-numeric type. {_id: %1} "
                                       "has the field '%2' of non-numeric type %3")
                            .arg(short_text(doc[u"_id"]), change.path, short_text(*current)));
                set_path(out, change.path, add_numbers(*current, change.value, change.path));
                break;
            }
        }
    }
    return out;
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
        if (key.startsWith(u'$'))
            continue;
        if (is_operator_map(value)) {
            if (const Value* eq = value.as_document().find(u"$eq"))
                set_path(out, key, *eq);
            continue;
        }
        set_path(out, key, value);
    }
}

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
