#pragma once

#include "core/errors.h"
#include "core/value.h"
#include "db/database.h"

#include <gtest/gtest.h>

// One table of filters with what a MongoDB server answers to each. The server
// stand-in's tests run it, and so does the integration suite against a real
// server when one is named, so the two are known to agree.

struct ServerFilterCase {
    const char* what;
    Document filter;
    QStringList names;   // the matching documents' names, sorted
    bool error = false;  // the server refuses the filter
};

inline ObjectId server_filter_ref() {
    return *ObjectId::from_hex(QStringLiteral("65d0000000000000000000aa"));
}

inline std::vector<Document> server_filter_documents() {
    const ObjectId ref = server_filter_ref();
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
    };
}

inline std::vector<ServerFilterCase> server_filter_cases() {
    const ObjectId ref = server_filter_ref();
    using D = Document;
    return {
        {"hex text never equals an ObjectId", D{{"ref", ref.hex()}}, {"b"}},
        {"an ObjectId never equals its hex text", D{{"ref", ref}}, {"a"}},
        {"$in with an ObjectId", D{{"ref", D{{"$in", Array{ref}}}}}, {"a"}},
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
        {"$not holds where the field is missing", D{{"n", D{{"$not", D{{"$gt", 5}}}}}}, {"a", "b"}},
        {"$exists holds for a null", D{{"note", D{{"$exists", true}}}}, {"a"}},
        {"$nor", D{{"$nor", Array{D{{"name", "a"}}, D{{"name", "b"}}}}}, {"c"}},
        {"embedded document equality", D{{"scores", Array{D{{"sub", "math"}, {"v", 4}}}}}, {"b"}},
        {"an unknown field operator", D{{"n", D{{"$foo", 1}}}}, {}, true},
        {"an unknown top-level operator", D{{"$foo", Array{D{{"n", 3}}}}}, {}, true},
        {"$not of a plain value", D{{"n", D{{"$not", 5}}}}, {}, true},
        {"$size of text", D{{"tags", D{{"$size", "2"}}}}, {}, true},
    };
}

// Seeds the collection (which must be empty) and checks every case.
inline void check_server_filter_table(Collection& collection) {
    collection.insert_many(server_filter_documents());
    for (const ServerFilterCase& c : server_filter_cases()) {
        SCOPED_TRACE(c.what);
        if (c.error) {
            EXPECT_THROW(collection.find(c.filter), DatabaseError);
            EXPECT_THROW(collection.delete_many(c.filter), DatabaseError);
            continue;
        }
        QStringList names;
        for (const Document& doc : collection.find(c.filter, FindOptions{{}, {SortKey{"name", 1}}, 0, 0}))
            names << doc.string(QStringLiteral("name"));
        EXPECT_EQ(names, c.names);
    }
    // The refused filters deleted nothing.
    EXPECT_EQ(collection.count_documents({}), 3);
}
