#pragma once

#include "core/value.h"
#include "db/local/query_engine.h"

#include <QString>

#include <memory>
#include <vector>

// MongoDB-style update operators applied to a document in memory. The local
// store and the server stand-in share it, so an update means the same in both:
// every operator of an update is applied in one step, to dotted paths, in the
// order of the paths.
//
// Operators: $set, $unset, $inc, $addToSet (a value or {$each: [...]}), $push
// (a value or {$each: [...]}), $pull (a value, an operator condition such as
// {$gte: 6}, or a filter that document elements must match) and $setOnInsert
// (only when an upsert inserts). Values are compared under the match rules:
// locally an ObjectId equals its hex text, on the server an id equals only an id.
namespace query_engine {

struct ParsedUpdate {
    enum class Op { Set, Unset, Inc, AddToSet, Push, Pull, SetOnInsert };
    struct Change {
        QString path;
        Op op;
        Value operand;                  // $addToSet and $push: the list of values to add
        std::shared_ptr<Matcher> pull;  // $pull with a condition
        bool pull_on_elements = false;  // the condition is a filter over document elements
    };
    std::vector<Change> changes;  // in the order they are applied
    // Locally, an update without any operator is merged as plain fields.
    bool plain_merge = false;
    Document plain;
};

// Throws QueryError for an unknown operator, an operand of the wrong shape, a
// mix of operators and plain fields, two operators on one path, and (under
// the server's rules) an update without any operator; an empty update under
// both rules.
ParsedUpdate parse_update(const Document& update, MatchRules rules);

// The update applied to a copy of the document. Throws QueryError when a path
// cannot be made, `$inc` meets a value that is no number, a list operator
// meets a value that is no list, or the update changed `_id`.
Document apply_update(const Document& doc, const ParsedUpdate& update, MatchRules rules,
                      bool inserting = false);

// parse_update and apply_update under the local store's rules.
Document apply_update(const Document& doc, const Document& update);

// Writes the value at a dotted path, creating sub-documents on the way and
// padding lists up to a numeric segment. Throws QueryError when the path runs
// into a value that is neither.
void set_path(Document& doc, const QString& path, const Value& value);

// A value as the server writes it in its messages ("lan", ObjectId('…')).
QString short_text(const Value& v);

}  // namespace query_engine
