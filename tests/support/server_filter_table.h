/*
 * Pairs filters and sort orders with the document names they should give over one fixed set of
 * seven documents, and checks a collection against them. The builders make new objects on each
 * call and share a fixed ObjectId, so documents and filters built separately still hold the same
 * id. The check inserts the documents, runs the filters and then the sorts, and finally counts the
 * documents to show that none was deleted. Expected names follow from the documents' contents, so
 * changing a document means working out the cases again.
 */
#pragma once

#include "core/date_time.h"
#include "core/errors.h"
#include "core/value.h"
#include "db/database.h"

#include <gtest/gtest.h>

#include <optional>

// One table of filters with what a MongoDB server answers to each. The server
// stand-in's tests run it, and so does the integration suite against a real
// server when one is named, so the two are known to agree. The local store's
// rules run it too (without a server): where its lenient rules give another
// answer, the case says so in `local` and why in `why_local`.

struct ServerFilterCase {
    // Goes into the failure trace, so it should identify the case by itself.
    const char* what;
    Document filter;
    // Kept in ascending order, because the check sorts by name and compares the lists position by
    // position.
    QStringList names;                                // the matching documents' names, sorted
    // When set, names is not compared and stays empty.
    bool error = false;                               // the server refuses the filter
    // No value means that the local rules give the same names; an empty list is different and
    // means that they match nothing.
    std::optional<QStringList> local = std::nullopt;  // the local rules' answer, where it differs
    const char* why_local = nullptr;
    // With this set, local stays without a value, as a refused filter has no names to give.
    bool local_error = false;  // the local rules refuse the filter
};

// Document a stores this id itself and document b its hex text, which is what separates strict
// from lenient id comparison.
inline ObjectId server_filter_ref() {
    return *ObjectId::from_hex(QStringLiteral("65d0000000000000000000aa"));
}

// Fields are left out of some documents on purpose, so that rules for missing fields have
// something to match. The field v shows the spread: the list 0, 2 in d, the number 1 in e, the
// text "5" in f, an empty list in g, and missing in a, b and c, where a and b have a v only inside
// scores.
inline std::vector<Document> server_filter_documents() {
    const ObjectId ref = server_filter_ref();
    // Stored as a datetime in d, while e holds the same moment as text, so a date range tells the
    // two kinds apart.
    const DateTime march = DateTime::from_civil(2024, 3, 1);
    return {
        Document{{"name", "a"},
                 {"ref", ref},
                 {"tags", Array{"x", "y"}},
                 {"scores", Array{Document{{"sub", "math"}, {"v", 8}}, Document{{"sub", "art"}, {"v", 5}}}},
                 {"nums", Array{1, 5, 9}},
                 {"note", Value()}},
        Document{{"name", "b"},
                 {"ref", ref.hex()},
                 {"tags", Array{"x"}},
                 {"scores", Array{Document{{"sub", "math"}, {"v", 4}}}},
                 {"nums", Array{}},
                 {"n", 3}},
        Document{{"name", "c"}, {"tags", "x"}, {"n", 7}},
        // Mixed kinds under one name, embedded documents and lists of them.
        Document{{"name", "d"},
                 {"v", Array{0, 2}},
                 {"p", Document{{"q", 1}, {"r", "x"}}},
                 {"s", "ab"},
                 {"flag", false},
                 {"when", march}},
        Document{{"name", "e"},
                 {"v", 1},
                 {"p", Array{Document{{"q", 2}}, Document{{"q", 5}, {"r", "y"}}}},
                 {"s", "5"},
                 {"flag", true},
                 {"when", "2024-03-01T00:00:00.000"}},
        Document{{"name", "f"},
                 {"v", "5"},
                 {"p", Array{Document{{"r", "z"}}}},
                 {"s", ""},
                 {"flag", 1},
                 {"when", Value()}},
        Document{{"name", "g"}, {"v", Array{}}, {"flag", 0}},
    };
}

// Entries fill the struct by position, so a case with a local answer must spell out the error flag
// before it. One that stops after names expects the server and the local rules to agree.
inline std::vector<ServerFilterCase> server_filter_cases() {
    const ObjectId ref = server_filter_ref();
    // Three cases on s share this as their local answer. It leaves out d, whose s is "ab", and e,
    // whose s is "5".
    const QStringList missing_s{"a", "b", "c", "f", "g"};  // f's s is empty, the others have none
    using D = Document;
    // Makes both a and b match wherever the server picks just one of them.
    const char* const LENIENT_ID = "locally an id equals its hex text";
    // This can add or remove matches. For v above 1 the server finds d through its element 2, and
    // the local rules add f, whose "5" counts as 5. For s above "5" the server finds "ab" in d,
    // and the local rules find nothing.
    const char* const NUMBER_TEXT = "locally text that reads as a number compares as that number";
    // So a condition that empty text satisfies also picks the documents without the field, while
    // the server picks only f.
    const char* const EMPTY_TEXT = "locally a missing field reads as empty text";
    // The flags are false in d, true in e, 1 in f and 0 in g. Below 1 the server finds only g, and
    // the local rules add d; for "not true" the local rules also drop f, because its 1 equals
    // true.
    const char* const BOOL_NUMBER = "locally a boolean counts as the number 1 or 0";
    // Negated operators also match documents without the field: "$not above 5" on n keeps b with 3
    // and the five that have no n, and drops only c with 7. A path across a list looks into its
    // elements: null at p.q matches f, whose one element has no q, but not e, where both elements
    // have one. With $elemMatch a single element must meet all the conditions, as 5 does in the
    // list 1, 5, 9 for above 4 and below 6.
    return {
        {"hex text never equals an ObjectId",
         D{{"ref", ref.hex()}},
         {"b"},
         false,
         QStringList{"a", "b"},
         LENIENT_ID},
        {"an ObjectId never equals its hex text",
         D{{"ref", ref}},
         {"a"},
         false,
         QStringList{"a", "b"},
         LENIENT_ID},
        {"$in with an ObjectId",
         D{{"ref", D{{"$in", Array{ref}}}}},
         {"a"},
         false,
         QStringList{"a", "b"},
         LENIENT_ID},
        {"$eq", D{{"n", D{{"$eq", 3}}}}, {"b"}},
        {"$eq matches a list element", D{{"tags", D{{"$eq", "y"}}}}, {"a"}},
        {"$size 2", D{{"tags", D{{"$size", 2}}}}, {"a"}},
        {"$size 0", D{{"nums", D{{"$size", 0}}}}, {"b"}},
        {"$all of two", D{{"tags", D{{"$all", Array{"x", "y"}}}}}, {"a"}},
        {"$all of one also holds for a plain value", D{{"tags", D{{"$all", Array{"x"}}}}}, {"a", "b", "c"}},
        {"$all of none matches nothing", D{{"tags", D{{"$all", Array{}}}}}, {}},
        {"$elemMatch on documents",
         D{{"scores", D{{"$elemMatch", D{{"sub", "math"}, {"v", D{{"$gte", 5}}}}}}}},
         {"a"}},
        {"$elemMatch on plain elements", D{{"nums", D{{"$elemMatch", D{{"$gt", 4}, {"$lt", 6}}}}}}, {"a"}},
        {"$not holds where the field is missing",
         D{{"n", D{{"$not", D{{"$gt", 5}}}}}},
         {"a", "b", "d", "e", "f", "g"}},
        {"$exists holds for a null",
         D{{"note", D{{"$exists", true}}}},
         {"a"},
         false,
         QStringList{},
         "locally a stored null counts as missing"},
        {"$nor", D{{"$nor", Array{D{{"name", "a"}}, D{{"name", "b"}}}}}, {"c", "d", "e", "f", "g"}},
        {"embedded document equality", D{{"scores", Array{D{{"sub", "math"}, {"v", 4}}}}}, {"b"}},
        {"an unknown field operator", D{{"n", D{{"$foo", 1}}}}, {}, true},
        {"an unknown top-level operator", D{{"$foo", Array{D{{"n", 3}}}}}, {}, true},
        {"$not of a plain value", D{{"n", D{{"$not", 5}}}}, {}, true},
        {"$size of text", D{{"tags", D{{"$size", "2"}}}}, {}, true},

        // Dotted paths
        {"a path into an embedded document", D{{"p.q", 1}}, {"d"}},
        {"a path across a list of documents", D{{"p.q", 5}}, {"e"}},
        {"a position in a list of documents", D{{"p.1.q", 5}}, {"e"}},
        {"a position in a list of values", D{{"v.0", 0}}, {"d"}},
        {"a position past the end", D{{"v.2", D{{"$exists", true}}}}, {}},
        {"null across a list: an element without the field", D{{"p.q", Value()}}, {"a", "b", "c", "f", "g"}},
        {"$exists across a list", D{{"p.r", D{{"$exists", true}}}}, {"d", "e", "f"}},
        {"a range across a list of documents", D{{"p.q", D{{"$gt", 4}}}}, {"e"}},

        // Lists: an element or the whole list
        {"$gt holds for an element",
         D{{"v", D{{"$gt", 1}}}},
         {"d"},
         false,
         QStringList{"d", "f"},
         NUMBER_TEXT},
        {"$lt holds for an element", D{{"v", D{{"$lt", 1}}}}, {"d"}},
        {"$in holds for an element", D{{"v", D{{"$in", Array{2, "x"}}}}}, {"d"}},
        {"$ne fails when an element is equal", D{{"v", D{{"$ne", 2}}}}, {"a", "b", "c", "e", "f", "g"}},
        {"$nin fails when an element is in the set",
         D{{"v", D{{"$nin", Array{0}}}}},
         {"a", "b", "c", "e", "f", "g"}},
        {"the whole list", D{{"v", Array{0, 2}}}, {"d"}},
        {"the empty list", D{{"v", Array{}}}, {"g"}},
        {"$regex holds for an element", D{{"tags", D{{"$regex", "^y"}}}}, {"a"}},

        // Kinds never compare across
        {"a boolean is no number",
         D{{"flag", D{{"$lt", 1}}}},
         {"g"},
         false,
         QStringList{"d", "g"},
         BOOL_NUMBER},
        {"$ne true holds for the number 1",
         D{{"flag", D{{"$ne", true}}}},
         {"a", "b", "c", "d", "f", "g"},
         false,
         QStringList{"a", "b", "c", "d", "g"},
         BOOL_NUMBER},
        {"$eq 0 does not match false", D{{"flag", 0}}, {"g"}, false, QStringList{"d", "g"}, BOOL_NUMBER},
        {"text above a number-like text",
         D{{"s", D{{"$gt", "5"}}}},
         {"d"},
         false,
         QStringList{},
         NUMBER_TEXT},
        {"text that looks like a number stays text",
         D{{"v", D{{"$gte", 5}}}},
         {},
         false,
         QStringList{"f"},
         NUMBER_TEXT},
        {"text that looks like a date stays text",
         D{{"when", D{{"$gte", DateTime::from_civil(2024, 1, 1)}}}},
         {"d"},
         false,
         QStringList{"d", "e"},
         "locally ISO text compares with datetimes, as the copy stores datetimes as text"},
        {"$regex matches only text",
         D{{"v", D{{"$regex", "^[0-9]$"}}}},
         {"f"},
         false,
         QStringList{"d", "e", "f"},
         "locally $regex reads a number as its text"},

        // Null and missing
        {"$lt text does not match a missing field",
         D{{"s", D{{"$lt", "a"}}}},
         {"e", "f"},
         false,
         missing_s,
         "locally a missing field reads as empty text and text that reads as a number compares as one"},
        {"$lte empty text does not match a missing field",
         D{{"s", D{{"$lte", ""}}}},
         {"f"},
         false,
         missing_s,
         EMPTY_TEXT},
        {"$regex ^$ does not match a missing field",
         D{{"s", D{{"$regex", "^$"}}}},
         {"f"},
         false,
         missing_s,
         EMPTY_TEXT},
        {"$gte null matches null or missing", D{{"when", D{{"$gte", Value()}}}}, {"a", "b", "c", "f", "g"}},
        {"$lte null matches null or missing", D{{"when", D{{"$lte", Value()}}}}, {"a", "b", "c", "f", "g"}},
        {"$gt null matches nothing", D{{"when", D{{"$gt", Value()}}}}, {}},

        // Embedded documents compare field by field, in order
        {"an embedded document in its order",
         D{{"p", D{{"q", 1}, {"r", "x"}}}},
         {"d"},
         false,
         std::nullopt,
         "locally every map holds operators",
         true},
        {"an embedded document in another order",
         D{{"p", D{{"r", "x"}, {"q", 1}}}},
         {},
         false,
         std::nullopt,
         "locally every map holds operators",
         true},
    };
}

// Sorts on the same documents and the order the server gives (the name
// breaks ties, which the server leaves open).
struct ServerSortCase {
    const char* what;
    // The name is the last key in these cases, ascending even where the first key descends, so one
    // order is right.
    SortSpec sort;
    // All seven names, since the sorts run without a filter.
    QStringList names;
};

// A list sorts by its least element going up and by its greatest going down. Ascending on v gives
// the empty list of g, then a, b and c without the field, d by its 0, e with 1, and the text of f.
// Descending, d counts as 2 and still comes before e with 1, while g moves to the end.
inline std::vector<ServerSortCase> server_sort_cases() {
    // The same reading explains p.q: a, b, c, f and g have no value there and tie as null, then d
    // follows with 1 and e with 2, the lesser of its 2 and 5.
    return {
        {"an empty list, null or missing, numbers by their least element, text",
         {{"v", 1}, {"name", 1}},
         {"g", "a", "b", "c", "d", "e", "f"}},
        {"descending: text, numbers by their greatest element, null or missing, an empty list",
         {{"v", -1}, {"name", 1}},
         {"f", "d", "e", "a", "b", "c", "g"}},
        {"numbers before booleans", {{"flag", 1}, {"name", 1}}, {"a", "b", "c", "g", "f", "d", "e"}},
        {"text before datetimes", {{"when", -1}, {"name", 1}}, {"d", "e", "a", "b", "c", "f", "g"}},
        {"a path across a list of documents", {{"p.q", 1}, {"name", 1}}, {"a", "b", "c", "f", "g", "d", "e"}},
    };
}

// Seeds the collection (which must be empty) and checks every case.
inline void check_server_filter_table(Collection& collection) {
    // Nothing is cleared first: documents already in the collection would add names and upset the
    // final count.
    collection.insert_many(server_filter_documents());
    // Only names and error are used here, so this checks the server's answers; the fields for the
    // local rules are not read.
    for (const ServerFilterCase& c : server_filter_cases()) {
        SCOPED_TRACE(c.what);
        if (c.error) {
            // A refusal must be a DatabaseError; an empty result or another exception type fails
            // the case.
            EXPECT_THROW(collection.find(c.filter), DatabaseError);
            // Deleting is tried with the same filter, because an operator that was ignored instead
            // of refused could remove documents. That would also spoil the cases that follow.
            EXPECT_THROW(collection.delete_many(c.filter), DatabaseError);
            continue;
        }
        QStringList names;
        // Sorting by name makes the result independent of the order in which the collection stores
        // its documents.
        for (const Document& doc : collection.find(c.filter, FindOptions{{}, {SortKey{"name", 1}}, 0, 0}))
            names << doc.string(QStringLiteral("name"));
        EXPECT_EQ(names, c.names);
        // Counting is a separate call on the collection, so it has to agree with find() on the
        // same filter.
        EXPECT_EQ(collection.count_documents(c.filter), c.names.size());
    }
    for (const ServerSortCase& c : server_sort_cases()) {
        SCOPED_TRACE(c.what);
        QStringList names;
        // The empty filter takes in all the documents, so a sort that loses or repeats one fails
        // too.
        for (const Document& doc : collection.find({}, FindOptions{{}, c.sort, 0, 0}))
            names << doc.string(QStringLiteral("name"));
        EXPECT_EQ(names, c.names);
    }
    // The refused filters deleted nothing.
    EXPECT_EQ(collection.count_documents({}), qint64(server_filter_documents().size()));
}
