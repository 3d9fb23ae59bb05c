/*
 * Pairs a table of updates with a checker that runs all of it against one Collection, so different
 * stores can be held to the same results through the same interface. The checker inserts every
 * starting document first, then applies the updates one at a time and compares both the reported
 * counts and the document read back. A refused update has to throw DatabaseError and leave its
 * document as it was. The collection must be empty at the start, and the case documents are left
 * in it.
 */
#pragma once

#include "core/errors.h"
#include "core/value.h"
#include "db/database.h"

#include <gtest/gtest.h>

#include <optional>

// One table of updates with what a MongoDB server makes of each: the document
// before, the update, and the document after (nothing when the server refuses
// the update, which then changes nothing). The local store, the server
// stand-in and, when one is named, a real server all run it.

struct ServerUpdateCase {
    // Shown with each failure of the case, so it should tell the rows apart.
    const char* what;
    Document before;
    Document update;
    // No value is different from an empty document, which would mean an accepted update that left
    // no fields.
    std::optional<Document> after;  // nothing: refused
    // Read only when `after` has a value. Rows that set it to false have `after` equal to
    // `before`; the document still counts as matched.
    bool modified = true;           // whether the server counts the document as modified
};

inline std::vector<ServerUpdateCase> server_update_cases() {
    using D = Document;
    using A = Array;
    // Some rows differ only slightly but end differently. `$pull` through a missing field is
    // accepted and does nothing, while `$pull` through text, or through a list by a field name, is
    // refused. Paths conflict when they are equal and also when one contains the other, as `x` and
    // `x.y` do. An update is all or nothing: where `$set` would make `a` 2 but `$inc` then meets
    // the text "t" in `b`, `a` must still be 1 afterwards.
    return {
        {"$set and $unset in one update", D{{"a", 1}, {"b", 2}},
         D{{"$set", D{{"a", 5}}}, {"$unset", D{{"b", ""}}}}, D{{"a", 5}}},
        {"$set on a dotted path makes the sub-document", D{{"a", 1}}, D{{"$set", D{{"x.y", 3}}}},
         D{{"a", 1}, {"x", D{{"y", 3}}}}},
        {"$set on a dotted path keeps the siblings", D{{"x", D{{"y", 1}, {"z", 2}}}},
         D{{"$set", D{{"x.y", 5}}}}, D{{"x", D{{"y", 5}, {"z", 2}}}}},
        {"$unset on a dotted path", D{{"x", D{{"y", 1}, {"z", 2}}}}, D{{"$unset", D{{"x.y", ""}}}},
         D{{"x", D{{"z", 2}}}}},
        {"$set of the same value modifies nothing", D{{"a", 1}}, D{{"$set", D{{"a", 1}}}}, D{{"a", 1}},
         false},
        {"$inc adds to a number", D{{"qty", 5}}, D{{"$inc", D{{"qty", -2}}}}, D{{"qty", 3}}},
        {"$inc of a missing path starts from the amount", D{{"a", 1}}, D{{"$inc", D{{"stock.qty", 4}}}},
         D{{"a", 1}, {"stock", D{{"qty", 4}}}}},
        {"$inc and $set together", D{{"paid", 1}, {"status", "unpaid"}},
         D{{"$inc", D{{"paid", 1}}}, {"$set", D{{"status", "paid"}}}}, D{{"paid", 2}, {"status", "paid"}}},
        {"$addToSet adds a new value", D{{"tags", A{"x"}}}, D{{"$addToSet", D{{"tags", "y"}}}},
         D{{"tags", A{"x", "y"}}}},
        {"$addToSet does not add a duplicate", D{{"tags", A{"x", "y"}}}, D{{"$addToSet", D{{"tags", "x"}}}},
         D{{"tags", A{"x", "y"}}}, false},
        {"$addToSet with $each adds each new value once", D{{"tags", A{"x"}}},
         D{{"$addToSet", D{{"tags", D{{"$each", A{"x", "y", "y", "z"}}}}}}}, D{{"tags", A{"x", "y", "z"}}}},
        {"$addToSet makes a missing list", D{{"a", 1}}, D{{"$addToSet", D{{"tags", "x"}}}},
         D{{"a", 1}, {"tags", A{"x"}}}},
        {"$addToSet into a map entry", D{{"remarks", D{{"s1", A{"good"}}}}},
         D{{"$addToSet", D{{"remarks.s1", "late"}, {"remarks.s2", "absent"}}}},
         D{{"remarks", D{{"s1", A{"good", "late"}}, {"s2", A{"absent"}}}}}},
        {"$addToSet compares documents whole", D{{"items", A{D{{"k", 1}, {"n", 2}}}}},
         D{{"$addToSet", D{{"items", D{{"k", 1}, {"n", 2}}}}}}, D{{"items", A{D{{"k", 1}, {"n", 2}}}}},
         false},
        {"$addToSet compares numbers by value", D{{"nums", A{1, 2}}}, D{{"$addToSet", D{{"nums", 2.0}}}},
         D{{"nums", A{1, 2}}}, false},
        {"$push appends even a duplicate", D{{"tags", A{"x"}}}, D{{"$push", D{{"tags", "x"}}}},
         D{{"tags", A{"x", "x"}}}},
        {"$push with $each appends in order", D{{"tags", A{"x"}}},
         D{{"$push", D{{"tags", D{{"$each", A{"z", "y"}}}}}}}, D{{"tags", A{"x", "z", "y"}}}},
        {"$push makes a missing list", D{{"a", 1}}, D{{"$push", D{{"log", D{{"at", 1}}}}}},
         D{{"a", 1}, {"log", A{D{{"at", 1}}}}}},
        {"$pull removes every equal value", D{{"tags", A{"x", "y", "x"}}}, D{{"$pull", D{{"tags", "x"}}}},
         D{{"tags", A{"y"}}}},
        {"$pull with an operator condition", D{{"nums", A{1, 5, 9}}},
         D{{"$pull", D{{"nums", D{{"$gte", 5}}}}}}, D{{"nums", A{1}}}},
        {"$pull with $in", D{{"tags", A{"x", "y", "z"}}}, D{{"$pull", D{{"tags", D{{"$in", A{"x", "z"}}}}}}},
         D{{"tags", A{"y"}}}},
        {"$pull with a condition on document elements",
         D{{"payments", A{D{{"no", 1}, {"status", "void"}}, D{{"no", 2}, {"status", "ok"}}}}},
         D{{"$pull", D{{"payments", D{{"status", "void"}}}}}},
         D{{"payments", A{D{{"no", 2}, {"status", "ok"}}}}}},
        {"$pull with a range condition on document elements",
         D{{"scores", A{D{{"v", 3}}, D{{"v", 8}}, D{{"v", 6}}}}},
         D{{"$pull", D{{"scores", D{{"v", D{{"$lt", 7}}}}}}}}, D{{"scores", A{D{{"v", 8}}}}}},
        {"$pull that removes nothing modifies nothing", D{{"tags", A{"x"}}}, D{{"$pull", D{{"tags", "q"}}}},
         D{{"tags", A{"x"}}}, false},
        {"$pull of a missing list modifies nothing", D{{"a", 1}}, D{{"$pull", D{{"tags", "x"}}}}, D{{"a", 1}},
         false},
        {"$pull through a missing field modifies nothing", D{{"a", 1}}, D{{"$pull", D{{"x.y", "q"}}}},
         D{{"a", 1}}, false},
        {"$pull through text", D{{"tags", "x"}}, D{{"$pull", D{{"tags.a", "x"}}}}, std::nullopt},
        {"$pull through a list by a field name", D{{"kids", A{D{{"age", 3}}}}},
         D{{"$pull", D{{"kids.age", 3}}}}, std::nullopt},
        {"$pull from a map entry", D{{"students", D{{"s1", A{"a", "b"}}}}},
         D{{"$pull", D{{"students.s1", "a"}}}}, D{{"students", D{{"s1", A{"b"}}}}}},
        {"an empty update", D{{"a", 1}}, D{}, std::nullopt},
        {"an unknown operator", D{{"a", 1}}, D{{"$frobnicate", D{{"a", 2}}}}, std::nullopt},
        {"an unknown operator beside $set changes nothing", D{{"a", 1}},
         D{{"$set", D{{"a", 2}}}, {"$frobnicate", D{{"b", 2}}}}, std::nullopt},
        {"an operator beside a plain field", D{{"a", 1}}, D{{"$set", D{{"a", 2}}}, {"b", 3}}, std::nullopt},
        {"two operators on one path", D{{"a", 1}}, D{{"$set", D{{"a", 2}}}, {"$inc", D{{"a", 1}}}},
         std::nullopt},
        {"two operators on a path and its parent", D{{"x", D{{"y", 1}}}},
         D{{"$set", D{{"x", 2}}}, {"$unset", D{{"x.y", ""}}}}, std::nullopt},
        {"$inc of text", D{{"qty", "5"}}, D{{"$inc", D{{"qty", 1}}}}, std::nullopt},
        {"$inc by text", D{{"qty", 5}}, D{{"$inc", D{{"qty", "1"}}}}, std::nullopt},
        {"$addToSet on a value that is no list", D{{"tags", "x"}}, D{{"$addToSet", D{{"tags", "y"}}}},
         std::nullopt},
        {"$addToSet with $each of no list", D{{"tags", A{}}},
         D{{"$addToSet", D{{"tags", D{{"$each", "y"}}}}}}, std::nullopt},
        {"$push on a value that is no list", D{{"tags", "x"}}, D{{"$push", D{{"tags", "y"}}}}, std::nullopt},
        {"$pull on a value that is no list", D{{"tags", "x"}}, D{{"$pull", D{{"tags", "x"}}}}, std::nullopt},
        {"a later failing operator undoes an earlier one", D{{"a", 1}, {"b", "t"}},
         D{{"$set", D{{"a", 2}}}, {"$inc", D{{"b", 1}}}}, std::nullopt},
        {"an operator whose operand is no map", D{{"a", 1}}, D{{"$set", 5}}, std::nullopt},
    };
}

// Each case gets a document of its own in the collection (which must be
// empty); the update names it by its `case` number.
inline void check_server_update_table(Collection& collection) {
    // Built once and kept for the whole function, since the loop below holds references into it.
    const std::vector<ServerUpdateCase> cases = server_update_cases();
    // All documents go in before the first update, so each filter has to pick its own document
    // from among all the others.
    for (size_t i = 0; i < cases.size(); ++i) {
        // The row's index is the key that ties a document to its case, so no row may use a field
        // named `case`: the copy below would overwrite the number. The first row is stored as
        // {case: 0, a: 1, b: 2}.
        Document doc{{"case", qint64(i)}};
        for (const auto& [key, value] : cases[i].before)
            doc.set(key, value);
        collection.insert_one(doc);
    }
    // The table says nothing about `_id`, so it is dropped before comparing. The parameter is a
    // copy, which leaves the stored document untouched.
    const auto without_id = [](Document doc) {
        doc.remove(QStringLiteral("_id"));
        return doc;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ServerUpdateCase& c = cases[i];
        // The checks below are the same lines for every row; this adds the row's name to their
        // failure messages.
        SCOPED_TRACE(c.what);
        const Document filter{{"case", qint64(i)}};
        Document expected{{"case", qint64(i)}};
        // For a refused update the expected document is the one from before, so one comparison at
        // the end serves both outcomes.
        for (const auto& [key, value] : c.after.value_or(c.before))
            expected.set(key, value);
        if (!c.after) {
            // Another exception type fails the check too. The failure is not fatal, so the stored
            // document is still compared afterwards.
            EXPECT_THROW(collection.update_one(filter, c.update), DatabaseError);
        } else {
            const UpdateResult result = collection.update_one(filter, c.update);
            EXPECT_EQ(result.matched_count, 1);
            // An update that changes nothing, such as setting `a` to the 1 it already holds,
            // reports one match and no modification.
            EXPECT_EQ(result.modified_count, c.modified ? 1 : 0);
        }
        // Read back after refusals as well, which catches a store that applied part of an update
        // before it threw.
        const std::optional<Document> stored = collection.find_one(filter);
        // Fatal because the next line dereferences the result; it ends the whole function, so the
        // remaining rows are not run.
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(without_id(*stored), expected);
    }
    // A filter that matches nothing reports it, whatever the update.
    const UpdateResult none =
        collection.update_one(Document{{"case", -1}}, Document{{"$set", Document{{"a", 1}}}});
    // Case numbers start at 0, so -1 matches no document, and without upsert none is created.
    EXPECT_EQ(none.matched_count, 0);
    EXPECT_EQ(none.modified_count, 0);
}
