/*
 * Applies updates written with operators such as $set, $inc and $pull to a single document in
 * memory. An update is first parsed into a sorted list of checked changes, and that list is then
 * applied to a copy of the document, so one parsed update can serve many documents. Parsing
 * reports what is wrong with the update itself; applying reports what does not fit the document at
 * hand, and both throw QueryError. Nothing is kept between calls: the path helpers walk a document
 * segment by segment, one reading, one writing and one removing.
 */
#include "db/local/update_engine.h"

#include "core/errors.h"
#include "core/json_codec.h"

#include <algorithm>

namespace query_engine {

namespace {

using UpdateOp = ParsedUpdate::Op;

// Empty parts are kept, so the list has at least one segment even for an empty path; the walkers
// below rely on this when they read segs[0] unasked.
QStringList split_path(const QString& path) {
    return path.split(u'.');
}

// Reads a segment as a list position. Text that is not a whole number, a number too large for 64
// bits, a negative one and one written with a plus sign all give nothing, and each caller decides
// whether that is an error. No upper bound is checked here, so callers compare the result with the
// list's size or with MAX_PADDED_INDEX.
std::optional<qsizetype> array_index(const QString& segment) {
    bool ok = false;
    const qsizetype i = segment.toLongLong(&ok);
    if (!ok || i < 0 || segment.startsWith(u'+'))
        return std::nullopt;
    return i;
}

// The type names the server uses in its messages.
QString type_name(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            return QStringLiteral("null");
        case Value::Type::Bool:
            return QStringLiteral("bool");
        case Value::Type::Int:
            return QStringLiteral("long");
        case Value::Type::Double:
            return QStringLiteral("double");
        case Value::Type::String:
            return QStringLiteral("string");
        case Value::Type::ObjectId:
            return QStringLiteral("objectId");
        case Value::Type::DateTime:
            return QStringLiteral("date");
        case Value::Type::Array:
            return QStringLiteral("array");
        case Value::Type::Document:
            return QStringLiteral("object");
    }
    return QStringLiteral("unknown");
}

// The first key alone decides. An empty document answers false before its first entry is looked
// at, so parse_update takes it for a filter over elements rather than for a test.
bool starts_with_operator(const Value& v) {
    return v.is_document() && !v.as_document().empty() && v.as_document().begin()->first.startsWith(u'$');
}

// Two paths conflict when they are equal or one lies inside the other. The added dot keeps the
// test to whole segments: "a" conflicts with "a.b" but not with "ab".
bool paths_conflict(const QString& a, const QString& b) {
    return a == b || a.startsWith(b + u'.') || b.startsWith(a + u'.');
}

// Fields are changed in the order of their names, level by level, as the
// server does, so new fields land in that order whatever the operators.
bool path_less(const QString& a, const QString& b) {
    // Comparing segments differs from comparing the whole text: "a.b" comes before "a-b" because
    // "a" is the shorter first segment, although '-' sorts before '.'. List positions are compared
    // as text too, so "l.10" comes before "l.2".
    const QStringList x = split_path(a), y = split_path(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// The single value an update works on at a path (no collecting across lists).
const Value* find_path(const Document& doc, const QStringList& segs) {
    // A null pointer means nothing is stored at the path, which callers treat differently from a
    // stored null value. The pointer leads into `doc` and must not be used once `doc` has been
    // changed.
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

// Where a path that `$pull` finds no value at could never hold one: a value
// on the way that is neither a document nor a list (or a list named by a
// field), which the server refuses rather than skips.
void check_viable(const Document& doc, const QStringList& segs, const QString& path) {
    // The walk ends quietly as soon as a step is merely missing. For the path "a.b", {a: {}}
    // passes, while {a: 5} and {a: [1]} throw; "a.7" on {a: [1]} passes, since a longer list could
    // hold it.
    const Value* cur = doc.find(segs[0]);
    for (qsizetype i = 1; cur && i < segs.size(); ++i) {
        if (cur->is_document()) {
            cur = cur->as_document().find(segs[i]);
            continue;
        }
        if (cur->is_array()) {
            if (const auto index = array_index(segs[i])) {
                cur = *index < cur->as_array().size() ? &cur->as_array()[*index] : nullptr;
                continue;
            }
        }
        throw QueryError(QStringLiteral("Cannot use the part (%1) of (%2) to traverse the element ({%3: %4})")
                             .arg(segs[i], path, segs[i - 1], short_text(*cur)));
    }
}

// Writing past the end of a list fills the gap with nulls, so without a limit one large position
// in a path could use up the memory. The limit itself is still accepted: 100000 works and 100001
// throws.
constexpr qsizetype MAX_PADDED_INDEX = 100000;

// Declared ahead because the two setters call each other, one for each kind of container met on
// the way down.
void set_in_value(Value& target, const QStringList& segs, qsizetype i, const Value& value);

// Writes `value` at the segments from `i` on, creating missing levels as documents and never as
// lists: "a.0" set on an empty document gives {a: {"0": value}}. A child that exists is handed to
// set_in_value, which refuses to go through a plain value, a stored null included.
void set_in_document(Document& doc, const QStringList& segs, qsizetype i, const Value& value) {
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

// Continues a write inside an existing value. `i` is at least 1 here, since the first segment is
// always taken by set_in_document, and so the messages can name segs[i - 1] as the parent.
void set_in_value(Value& target, const QStringList& segs, qsizetype i, const Value& value) {
    if (Document* doc = target.document_ptr()) {
        set_in_document(*doc, segs, i, value);
        return;
    }
    if (Array* array = target.array_ptr()) {
        const auto index = array_index(segs[i]);
        if (!index || *index > MAX_PADDED_INDEX)
            throw QueryError(QStringLiteral("Cannot create field '%1' in element {%2: %3}")
                                 .arg(segs[i], segs[i - 1], short_text(target)));
        std::vector<Value>& values = array->mutable_values();
        // Pads with nulls up to and including the wanted position: writing x at position 3 of [1]
        // gives [1, null, null, x]. The reference to the element is taken only afterwards, because
        // growing the vector may move its elements.
        while (qsizetype(values.size()) <= *index)
            values.emplace_back();
        Value& element = values[size_t(*index)];
        if (i + 1 == segs.size()) {
            element = value;
        } else if (element.is_null()) {
            // A null element, whether just padded or there before, gives way to a new document, so
            // "l.2.name" can be written into a list shorter than three.
            Document fresh;
            set_in_document(fresh, segs, i + 1, value);
            element = std::move(fresh);
        } else {
            set_in_value(element, segs, i + 1, value);
        }
        return;
    }
    throw QueryError(QStringLiteral("Cannot create field '%1' in element {%2: %3}")
                         .arg(segs[i], segs[i - 1], short_text(target)));
}

// Removes what the path names and creates nothing on the way. A missing step, a position past the
// end or a plain value in the middle leaves the document as it is, without an error.
void unset_path(Document& doc, const QStringList& segs) {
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

// Two integers stay an integer, and a sum beyond 64 bits throws instead of wrapping round. If
// either side is a double, the result is one: 2 and 0.5 give 2.5. Both must be numbers already;
// parse_update checks the operand and apply_update the stored value.
Value add_numbers(const Value& current, const Value& by, const QString& path) {
    if (current.is_int() && by.is_int()) {
        qint64 sum = 0;
        if (__builtin_add_overflow(current.as_int(), by.as_int(), &sum))
            throw QueryError(QStringLiteral("Failed to apply $inc operations to current value (%1) for "
                                            "the field '%2': integer overflow")
                                 .arg(current.text(), path));
        return sum;
    }
    return current.as_double() + by.as_double();
}

// The values that $addToSet and $push add: the list of `$each`, or the operand.
Value values_to_add(const QString& op, const QString& path, const Value& operand) {
    // A list given without $each is one value to add: pushing [1, 2] adds a single element that is
    // itself a list, while {$each: [1, 2]} adds two elements.
    if (!operand.is_document() || !operand.as_document().contains(u"$each"))
        return Array(std::vector<Value>{operand});
    // Any other key beside $each is refused rather than ignored, since dropping a modifier such as
    // $slice would store a different list than the one asked for.
    const Document& spec = operand.as_document();
    for (const auto& [key, value] : spec)
        if (key != u"$each")
            throw QueryError(QStringLiteral("%1 with %2 is not supported (field '%3')").arg(op, key, path));
    const Value& each = spec[u"$each"];
    if (!each.is_array())
        throw QueryError(QStringLiteral("The argument to $each in %1 must be an array but it was of type: %2")
                             .arg(op, type_name(each)));
    return each;
}

// Tells whether $pull removes this element. Without a matcher the element is compared as a value;
// a filter looks at document elements only; an operator test sees the element wrapped under the
// key "v", which must be the same key that parse_update builds the matcher with.
bool pulled(const ParsedUpdate::Change& change, const Value& element, MatchRules rules) {
    if (!change.pull)
        return same_value(element, change.operand, rules);
    if (change.pull_on_elements)
        return element.is_document() && change.pull->matches(element.as_document());
    return change.pull->matches(Document{{QStringLiteral("v"), element}});
}

}  // namespace

// Renders a value for error messages. Text, ids and dates get their own notation, containers are
// written as JSON, and what falls through to the last return is a number.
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

void set_path(Document& doc, const QString& path, const Value& value) {
    set_in_document(doc, split_path(path), 0, value);
}

// Checks everything that can be judged without a document, so a malformed update fails before any
// document is changed. `rules` decides whether a map without operators is accepted and is also
// built into the $pull matchers.
ParsedUpdate parse_update(const Document& update, MatchRules rules) {
    ParsedUpdate parsed;
    const bool any_operator = std::any_of(update.begin(), update.end(),
                                          [](const auto& entry) { return entry.first.startsWith(u'$'); });
    if (!any_operator) {
        // The local store keeps its older form: a map of fields merged as they
        // are. An empty update means nothing in any store (a server would
        // take it for a replacement by an empty document).
        if (rules == MatchRules::Local && !update.empty()) {
            // A plain merge carries no changes; apply_update looks at this flag first and copies
            // the fields over.
            parsed.plain_merge = true;
            parsed.plain = update;
            return parsed;
        }
        throw QueryError(QStringLiteral("Update document requires atomic operators"));
    }
    QStringList all_paths;
    // At least one key is an operator from here on, so a plain field name beside it is an error
    // and not a merge.
    for (const auto& [op, operand] : update) {
        if (!op.startsWith(u'$'))
            throw QueryError(QStringLiteral("Update document requires atomic operators"));
        UpdateOp kind;
        if (op == u"$set")
            kind = UpdateOp::Set;
        else if (op == u"$unset")
            kind = UpdateOp::Unset;
        else if (op == u"$inc")
            kind = UpdateOp::Inc;
        else if (op == u"$addToSet")
            kind = UpdateOp::AddToSet;
        else if (op == u"$push")
            kind = UpdateOp::Push;
        else if (op == u"$pull")
            kind = UpdateOp::Pull;
        else if (op == u"$setOnInsert")
            kind = UpdateOp::SetOnInsert;
        else
            throw QueryError(QStringLiteral("Unknown modifier: %1. Expected a valid update modifier or "
                                            "pipeline-style update specified as an array")
                                 .arg(op));
        if (!operand.is_document())
            throw QueryError(QStringLiteral("Modifiers operate on fields but we found type %1 instead. "
                                            "For example: {$mod: {<field>: ...}} not {%2: %3}")
                                 .arg(operand.is_array() ? QStringLiteral("array") : QStringLiteral("value"),
                                      op, short_text(operand)));
        for (const auto& [path, value] : operand.as_document()) {
            if (path.isEmpty() || path.startsWith(u'.') || path.endsWith(u'.') ||
                path.contains(QStringLiteral("..")))
                throw QueryError(QStringLiteral("The update path '%1' contains an empty field name, "
                                                "which is not allowed.")
                                     .arg(path));
            // The comparison runs across all operators, so {$set: {a: 1}, $inc: {"a.b": 1}} is
            // refused. As no two changes overlap, the sort at the end can reorder them without
            // altering the value any path ends up with.
            for (const QString& other : all_paths)
                if (paths_conflict(path, other))
                    throw QueryError(QStringLiteral("Updating the path '%1' would create a conflict at '%2'")
                                         .arg(path, other));
            all_paths << path;
            // An empty matcher is the mark for removal by equal value; only $pull fills it in
            // below.
            ParsedUpdate::Change change{path, kind, value, nullptr, false};
            switch (kind) {
                case UpdateOp::Inc:
                    if (!value.is_number())
                        throw QueryError(
                            QStringLiteral("Cannot increment with non-numeric argument: {%1: %2}")
                                .arg(path, short_text(value)));
                    break;
                case UpdateOp::AddToSet:
                case UpdateOp::Push:
                    // The operand is stored as a list in either form, so apply_update can loop
                    // over it without looking for $each again.
                    change.operand = values_to_add(op, path, value);
                    break;
                case UpdateOp::Pull:
                    // {$gte: 6} tests each element; {score: 8} is a filter over
                    // document elements; anything else is a value to remove.
                    if (starts_with_operator(value)) {
                        change.pull =
                            std::make_shared<Matcher>(Document{{QStringLiteral("v"), value}}, rules);
                    } else if (value.is_document()) {
                        change.pull = std::make_shared<Matcher>(value.as_document(), rules);
                        change.pull_on_elements = true;
                    }
                    break;
                // $set and $setOnInsert keep their operand as given. The operand of $unset is
                // never read; its path alone counts.
                default:
                    break;
            }
            parsed.changes.push_back(std::move(change));
        }
    }
    // On a document holding neither field, {$set: {b: 1}, $inc: {a: 2}} therefore adds a before b.
    std::stable_sort(parsed.changes.begin(), parsed.changes.end(),
                     [](const auto& a, const auto& b) { return path_less(a.path, b.path); });
    return parsed;
}

// All changes go to a copy, so an error halfway leaves the caller's document untouched. Pass the
// rules the update was parsed with: the $pull matchers already carry those, while $addToSet and
// removal by equal value compare with the ones given here. `inserting` turns $setOnInsert on and
// lifts the check on `_id`.
Document apply_update(const Document& doc, const ParsedUpdate& update, MatchRules rules, bool inserting) {
    Document out = doc;
    if (update.plain_merge) {
        // Keys are field names here and not paths: "a.b" sets one field with a dot in its name,
        // and a nested document is replaced as a whole.
        for (const auto& [key, value] : update.plain)
            out.set(key, value);
        return out;
    }
    for (const ParsedUpdate::Change& change : update.changes) {
        const QStringList segs = split_path(change.path);
        switch (change.op) {
            case UpdateOp::Set:
                set_path(out, change.path, change.operand);
                break;
            case UpdateOp::SetOnInsert:
                if (inserting)
                    set_path(out, change.path, change.operand);
                break;
            case UpdateOp::Unset:
                unset_path(out, segs);
                break;
            case UpdateOp::Inc: {
                const Value* current = find_path(out, segs);
                // A missing field takes the operand itself, as if counting from zero and with the
                // operand's own number type. A stored null is not missing and is refused by the
                // next check.
                if (!current) {
                    set_path(out, change.path, change.operand);
                    break;
                }
                if (!current->is_number())
                    throw QueryError(
                        QStringLiteral("Cannot apply $inc to a value of non-numeric type. {_id: %1} "
                                       "has the field '%2' of non-numeric type %3")
                            .arg(short_text(doc[u"_id"]), change.path, type_name(*current)));
                // The sum is a new value, complete before set_path changes `out`; `current` points
                // into `out` and must not be used after this call.
                set_path(out, change.path, add_numbers(*current, change.operand, change.path));
                break;
            }
            case UpdateOp::AddToSet:
            // Both build the new list aside and write it back whole. A missing field starts as an
            // empty list, so it is created even when $each is empty, whereas a stored null throws.
            case UpdateOp::Push: {
                const Value* current = find_path(out, segs);
                std::vector<Value> values;
                if (current && !current->is_null()) {
                    if (!current->is_array()) {
                        if (change.op == UpdateOp::AddToSet)
                            throw QueryError(
                                QStringLiteral("Cannot apply $addToSet to non-array field. Field "
                                               "named '%1' has non-array type %2")
                                    .arg(segs.last(), type_name(*current)));
                        throw QueryError(
                            QStringLiteral("The field '%1' must be an array but is of type %2 in "
                                           "document {_id: %3}")
                                .arg(change.path, type_name(*current), short_text(doc[u"_id"])));
                    }
                    values = current->as_array().values();
                } else if (current && current->is_null() && change.op == UpdateOp::AddToSet) {
                    throw QueryError(QStringLiteral("Cannot apply $addToSet to non-array field. Field named "
                                                    "'%1' has non-array type null")
                                         .arg(segs.last()));
                } else if (current && current->is_null()) {
                    throw QueryError(QStringLiteral("The field '%1' must be an array but is of type null in "
                                                    "document {_id: %2}")
                                         .arg(change.path, short_text(doc[u"_id"])));
                }
                for (const Value& value : change.operand.as_array()) {
                    // The check runs against the list as it grows, so repeats within the operand
                    // are dropped too: [1] with {$each: [2, 2, 1]} becomes [1, 2]. $push skips the
                    // check and would give [1, 2, 2, 1].
                    if (change.op == UpdateOp::AddToSet &&
                        std::any_of(values.begin(), values.end(),
                                    [&](const Value& have) { return same_value(have, value, rules); }))
                        continue;
                    values.push_back(value);
                }
                set_path(out, change.path, Array(std::move(values)));
                break;
            }
            case UpdateOp::Pull: {
                const Value* current = find_path(out, segs);
                if (!current) {
                    // Nothing to remove is no error, unless the path runs through a value that
                    // could never lead there.
                    check_viable(out, segs, change.path);
                    break;
                }
                if (!current->is_array())
                    throw QueryError(QStringLiteral("Cannot apply $pull to a non-array value"));
                // Every matching element goes, not just the first, and the rest keep their order:
                // pulling 1 from [1, 2, 1] leaves [2].
                std::vector<Value> kept;
                for (const Value& element : current->as_array())
                    if (!pulled(change, element, rules))
                        kept.push_back(element);
                // The kept elements can only be fewer or the same in number, so equal sizes mean
                // nothing matched and the list is left as it was.
                if (qsizetype(kept.size()) != current->as_array().size())
                    set_path(out, change.path, Array(std::move(kept)));
                break;
            }
        }
    }
    // An upsert may name the new document's id; an update never changes it.
    const Value& old_id = doc[u"_id"];
    const Value& new_id = out[u"_id"];
    // Comparing the ids after all changes covers every operator at once, and it lets through a
    // $set that writes the id the document already has.
    if (!inserting && !(old_id == new_id))
        throw QueryError(QStringLiteral("After applying the update, the (immutable) field '_id' was found to "
                                        "have been altered to _id: %1")
                             .arg(short_text(new_id)));
    return out;
}

// Shortcut for a single use under the local rules, where a map without operators is merged. It
// parses the update on each call; for many documents, parse once and use the form above.
Document apply_update(const Document& doc, const Document& update) {
    return apply_update(doc, parse_update(update, MatchRules::Local), MatchRules::Local);
}

}  // namespace query_engine
