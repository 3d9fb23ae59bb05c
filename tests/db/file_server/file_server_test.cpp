/*
 * Drives the file-backed document store through its collection interface and pins down what it
 * stores, returns and refuses. Tests write to the fixture's users collection or to one they name
 * themselves, then read the result back and compare typed values or whole documents. After an
 * operation that must throw, many tests read again, because what remains stored matters as much as
 * the exception. Some open further clients on the same file to show that handles share data, and
 * one arms process-wide faults that have to be cleared between stages.
 */
#include "db/file_server/file_server.h"
#include "config/settings.h"
#include "core/errors.h"
#include "support/list_helpers.h"
#include "support/object_ids.h"
#include "support/server_filter_table.h"
#include "support/server_fixture.h"
#include "support/server_update_table.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for every test, so no handle carries over. The flag is
// set in the constructor because that runs before SetUp, where the base class does its own
// preparation.
class FileServerTest : public ServerTest {
protected:
    // The stand-in's own rules, on collections without the program's indexes.
    FileServerTest() { with_index_set = false; }

    // The base must have finished its setup before a collection is requested from it.
    void SetUp() override {
        ServerTest::SetUp();
        _users = server_collection(QStringLiteral("users"));
    }
    // Undoes SetUp in reverse: the collection handle is let go before the base cleans up, so this
    // fixture no longer holds it at that point.
    void TearDown() override {
        _users.reset();
        ServerTest::TearDown();
    }
    // Handle to the users collection of the tesmora database. Tests that open their own client and
    // name the same database and collection reach the same documents.
    std::shared_ptr<Collection> _users;
};

}  // namespace

// Writes one document with each kind of value at the top level, in a list and in a sub-document,
// then reads it through another client, so that the values compared come from the store and not
// from the objects passed in.
TEST_F(FileServerTest, TypesSurviveTheFile) {
    // The 250 milliseconds matter: a store that kept whole seconds would fail the equality checks
    // below.
    const DateTime when = DateTime::from_civil(2026, 3, 1, 8, 30, 0, 250);
    // This text looks exactly like an object id. It must come back as text, so the store cannot
    // decide a type from the look of a value.
    const QString text_center = oid(7).hex();
    _users->insert_one({{"_id", oid(1)},
                        {"center_id", text_center},  // an id kept as text stays text
                        {"branch_id", oid(2)},
                        {"created_by", oid(3)},
                        {"created_at", when},
                        {"score", 2.0},
                        {"count", 2},
                        {"tags", Array{oid(4), when, "x"}},
                        {"profile", Document{{"teacher_id", oid(5)}, {"since", when}}}});

    // A second client on the same file shares the store and decodes afresh.
    const Document doc = *FileServerClient(server_uri()).database("tesmora")->collection("users")->find_one();
    EXPECT_EQ(doc[u"_id"], Value(oid(1)));
    EXPECT_EQ(doc[u"center_id"], Value(text_center));
    EXPECT_EQ(doc[u"branch_id"], Value(oid(2)));
    EXPECT_EQ(doc[u"created_by"], Value(oid(3)));
    EXPECT_EQ(doc[u"created_at"], Value(when));
    // The kind is checked here, not the amount: 2.0 must not return as an integer, nor 2 as a
    // double, although the numbers are equal.
    EXPECT_TRUE(doc[u"score"].is_double());
    EXPECT_TRUE(doc[u"count"].is_int());
    EXPECT_EQ(doc[u"tags"], Value(Array{oid(4), when, "x"}));
    EXPECT_EQ(doc[u"profile"], Value(Document{{"teacher_id", oid(5)}, {"since", when}}));
    // Filters compare typed values.
    EXPECT_EQ(_users->count_documents({{"created_at", when}}), 1);
    // The bound lies one millisecond after the stored time, so $gte finds nothing, while the
    // equality filter above finds the document.
    EXPECT_EQ(_users->count_documents({{"created_at", Document{{"$gte", DateTime(when.msecs() + 1)}}}}), 0);
}

TEST_F(FileServerTest, UpdateOperators) {
    _users->insert_one({{"_id", oid(1)}, {"name", "Lan"}, {"count", 1}, {"ratio", 0.5}, {"drop", true}});

    // Four operators act in one update. They are accepted together because no path is named twice
    // and none is a parent of another.
    const UpdateResult r = _users->update_one(
        {{"_id", oid(1)}}, {{"$set", Document{{"profile.address.city", "Huế"}, {"name", "Lan Anh"}}},
                            {"$unset", Document{{"drop", ""}}},
                            {"$inc", Document{{"count", 2}, {"ratio", 1}, {"visits", 1}}},
                            {"$setOnInsert", Document{{"created", true}}}});
    EXPECT_EQ(r.matched_count, 1);
    EXPECT_EQ(r.modified_count, 1);
    // An id is reported here only when an upsert inserts; this call matched an existing document.
    EXPECT_TRUE(r.upserted_id.is_null());

    Document doc = *_users->find_one({{"_id", oid(1)}});
    EXPECT_EQ(doc[u"name"].text(), "Lan Anh");
    // The document had no profile, so the dotted $set made both parents, profile and address, on
    // the way to city.
    EXPECT_EQ(doc[u"profile"], Value(Document{{"address", Document{{"city", "Huế"}}}}));
    EXPECT_FALSE(doc.contains("drop"));
    // Integer plus integer stays an integer, 1 + 2 = 3, while a double raised by an integer stays
    // a double, 0.5 + 1 = 1.5.
    EXPECT_TRUE(doc[u"count"].is_int());
    EXPECT_EQ(doc[u"count"].as_int(), 3);
    EXPECT_TRUE(doc[u"ratio"].is_double());
    EXPECT_DOUBLE_EQ(doc[u"ratio"].as_double(), 1.5);
    EXPECT_EQ(doc[u"visits"], Value(1));    // a missing field counts as 0
    EXPECT_FALSE(doc.contains("created"));  // no insert happened

    // Dotted $unset removes the leaf only; a numeric segment indexes a list.
    _users->update_one({{"_id", oid(1)}}, {{"$set", Document{{"items", Array{Document{{"q", 1}}}}}}});
    // The value given to $unset has no effect: 1 removes the field here just as the empty text did
    // above.
    _users->update_one({{"_id", oid(1)}}, {{"$unset", Document{{"profile.address.city", 1}}},
                                           {"$set", Document{{"items.0.q", 5}}}});
    doc = *_users->find_one({{"_id", oid(1)}});
    // The parent is left as an empty document; removing its last field does not remove address or
    // profile.
    EXPECT_EQ(doc[u"profile"], Value(Document{{"address", Document{}}}));
    EXPECT_EQ(doc[u"items"], Value(Array{Document{{"q", 5}}}));

    // Writing the same values again matches without modifying.
    const UpdateResult same =
        _users->update_one({{"_id", oid(1)}}, {{"$set", Document{{"name", "Lan Anh"}}}});
    // The two counts differ on purpose: matched says the filter found the document, modified says
    // its content really changed.
    EXPECT_EQ(same.matched_count, 1);
    EXPECT_EQ(same.modified_count, 0);
}

// Each refused update is tried against one known document, which is compared with its earlier copy
// at the end. A partial write by any of the cases would show up there.
TEST_F(FileServerTest, RefusedUpdatesWriteNothing) {
    _users->insert_one({{"_id", oid(1)}, {"name", "Lan"}, {"title", "x"}});
    const Document before = *_users->find_one();
    // The label is printed through SCOPED_TRACE, so a failure inside the loop tells which update
    // was wrongly accepted.
    struct Case {
        const char* what;
        Document update;
    };
    // The first cases are wrong in form, whatever is stored. Others depend on the document: title
    // holds text, so it can neither be incremented nor have a field inside it. The document has no
    // count, so "$inc by text" is refused for its amount. Setting a.b while removing a is refused
    // because the two paths overlap.
    const Case cases[] = {
        {"plain map", {{"name", "Minh"}}},
        {"empty update", {}},
        {"unknown operator", {{"$frobnicate", Document{{"tags", "a"}}}}},
        {"operator without a map", {{"$set", 5}}},
        {"conflicting paths", {{"$set", Document{{"a.b", 1}}}, {"$unset", Document{{"a", 1}}}}},
        {"changed _id", {{"$set", Document{{"_id", oid(2)}}}}},
        {"$inc on text", {{"$inc", Document{{"title", 1}}}}},
        {"$inc by text", {{"$inc", Document{{"count", "1"}}}}},
        {"field inside text", {{"$set", Document{{"title.sub", 1}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(_users->update_one({{"_id", oid(1)}}, c.update), DatabaseError);
        // The empty filter matches the single stored document, so update_many meets the same data
        // and must refuse in the same way.
        EXPECT_THROW(_users->update_many({}, c.update), DatabaseError);
    }
    EXPECT_EQ(*_users->find_one(), before);
    // Replacement has the opposite rule to an update: it takes plain fields and refuses operators.
    // It also refuses an _id other than that of the document it matched, since a replacement keeps
    // the id.
    EXPECT_THROW(_users->replace_one({{"_id", oid(1)}}, {{"$set", Document{{"name", "A"}}}}), DatabaseError);
    EXPECT_THROW(_users->replace_one({{"_id", oid(1)}}, {{"_id", oid(2)}, {"name", "A"}}), DatabaseError);
    EXPECT_EQ(_users->count_documents(), 1);
    EXPECT_EQ(*_users->find_one(), before);
}

// Follows an upsert through both of its outcomes, insert and match, and then covers the ways in
// which the new document gets its _id.
TEST_F(FileServerTest, UpsertBuildsTheDocumentFromTheFilter) {
    auto state = server_collection(QStringLiteral("center_sync_state"));
    // The equality entries supply fields for the inserted document. The $gte entry only tests and
    // gives no value, so level is missing from the expected keys below, and the dotted meta.region
    // becomes a nested document.
    const Document filter{
        {"center_id", oid(9)}, {"kind", "main"}, {"level", Document{{"$gte", 1}}}, {"meta.region", "north"}};
    const Document bump{{"$inc", Document{{"data_version", 1}}},
                        {"$set", Document{{"user_sync.u1", Document{{"version", 4}}}}},
                        {"$setOnInsert", Document{{"created", true}}}};
    UpdateOptions upsert;
    upsert.upsert = true;

    const UpdateResult first = state->update_one(filter, bump, upsert);
    // An insert counts as neither matched nor modified; the id in the result is the only sign of
    // it.
    EXPECT_EQ(first.matched_count, 0);
    EXPECT_EQ(first.modified_count, 0);
    // Neither the filter nor the update names an _id, so the store makes an object id. The
    // assertion stops the test here if there is none, as the next lookup depends on it.
    ASSERT_TRUE(first.upserted_id.is_object_id());
    Document doc = *state->find_one({{"_id", first.upserted_id}});
    // The filter's fields first, then the new fields in name order.
    EXPECT_EQ(doc.keys(),
              (QStringList{"_id", "center_id", "kind", "meta", "created", "data_version", "user_sync"}));
    EXPECT_EQ(doc[u"center_id"], Value(oid(9)));
    EXPECT_EQ(doc[u"meta"], Value(Document{{"region", "north"}}));
    // The counter did not exist before, so $inc starts from 0 and stores 1.
    EXPECT_EQ(doc[u"data_version"], Value(1));
    EXPECT_EQ(doc[u"user_sync"], Value(Document{{"u1", Document{{"version", 4}}}}));

    // The operator entry keeps the second call from matching; a plain filter matches.
    const UpdateResult second = state->update_one(
        {{"center_id", oid(9)}},
        {{"$inc", Document{{"data_version", 1}}}, {"$setOnInsert", Document{{"created", false}}}}, upsert);
    EXPECT_EQ(second.matched_count, 1);
    EXPECT_TRUE(second.upserted_id.is_null());
    doc = *state->find_one({{"center_id", oid(9)}});
    // The match raises the counter from 1 to 2 and skips $setOnInsert, so created keeps the true
    // from the first call even though this one passed false.
    EXPECT_EQ(doc[u"data_version"], Value(2));
    EXPECT_EQ(doc[u"created"], Value(true));

    // Without upsert nothing is inserted; an _id in the filter becomes the new id.
    EXPECT_EQ(state->update_one({{"center_id", oid(8)}}, bump).matched_count, 0);
    EXPECT_EQ(state->count_documents(), 1);
    const UpdateResult with_id =
        state->update_many({{"_id", oid(3)}}, {{"$set", Document{{"x", 1}}}}, upsert);
    EXPECT_EQ(with_id.upserted_id, Value(oid(3)));
    // A replacing upsert takes only the _id from the filter. The x entry is dropped, and the
    // stored document is the _id plus the replacement's own field.
    const UpdateResult replaced = state->replace_one({{"_id", oid(4)}, {"x", 2}}, {{"y", 1}}, upsert);
    EXPECT_EQ(replaced.upserted_id, Value(oid(4)));
    EXPECT_EQ(*state->find_one({{"_id", oid(4)}}), (Document{{"_id", oid(4)}, {"y", 1}}));
}

// Uses three documents of uneven shape: one with a list of sub-documents, one without the list and
// one with only a name, so that missing paths take part in sorting, filtering and projection.
TEST_F(FileServerTest, ProjectionsFiltersAndSortsWithPaths) {
    _users->insert_many(
        {{{"_id", oid(1)},
          {"name", "Lan"},
          {"addr", Document{{"city", "Huế"}, {"zip", 5}}},
          {"kids", Array{Document{{"age", 3}}, Document{{"age", 9}}}}},
         {{"_id", oid(2)}, {"name", "Minh"}, {"addr", Document{{"city", "Vinh"}, {"zip", 2}}}},
         {{"_id", oid(3)}, {"name", "An"}}});

    FindOptions options;
    options.projection = Document{{"name", 1}, {"addr.city", 1}};
    // The sort uses addr.zip although the projection leaves it out, so ordering has to work on the
    // full documents and not on the projected ones.
    options.sort = {{"addr.zip", 1}};
    const std::vector<Document> found = _users->find({}, options);
    ASSERT_EQ(found.size(), 3u);
    // Missing sort values come first, then 2 before 5.
    EXPECT_EQ(found[0], (Document{{"_id", oid(3)}, {"name", "An"}}));
    // Projecting addr.city keeps the parent with only that field in it. The document without addr
    // gets no empty parent, and _id is returned although it was not asked for.
    EXPECT_EQ(found[1], (Document{{"_id", oid(2)}, {"name", "Minh"}, {"addr", Document{{"city", "Vinh"}}}}));

    options.projection = Document{{"addr", 0}, {"kids", 0}, {"_id", 0}};
    // Descending names give Minh, Lan, An. Skipping one and taking one leaves Lan, and the three
    // exclusions leave only her name.
    options.sort = {{"name", -1}};
    options.skip = 1;
    options.limit = 1;
    EXPECT_EQ(_users->find({}, options), (std::vector<Document>{{{"name", "Lan"}}}));

    FindOptions only_name;
    // Leaving out _id is the one exclusion allowed beside included fields; the mixed projection at
    // the end of this test shows that another field is refused.
    only_name.projection = Document{{"name", 1}, {"_id", 0}};
    EXPECT_EQ(*_users->find_one({{"addr.city", "Vinh"}}, only_name), (Document{{"name", "Minh"}}));
    // A path through a list gathers the values of its documents.
    EXPECT_EQ(names_of(_users->find({{"kids.age", 9}})), (QStringList{"Lan"}));
    // A numeric segment picks one element: kids.1 is the second entry, whose age is 9.
    EXPECT_EQ(names_of(_users->find({{"kids.1.age", 9}})), (QStringList{"Lan"}));
    // One branch finds Minh by zip 2 and the other finds An by name, so the count is 2.
    EXPECT_EQ(_users->count_documents({{"$or", Array{Document{{"addr.zip", 2}}, Document{{"name", "An"}}}}}),
              2);

    FindOptions mixed;
    mixed.projection = Document{{"name", 1}, {"addr", 0}};
    EXPECT_THROW(_users->find({}, mixed), DatabaseError);
}

// Tries to break a unique index through every kind of write: insert, update, replacement, upsert,
// update of many and bulk insert. The reads at the end show which of the changes remained.
TEST_F(FileServerTest, UniqueIndexesRefuseDuplicatesAndWriteNothing) {
    IndexModel username;
    username.keys = {{"username", 1}};
    username.unique = true;
    // No name was given, so one is made from the field and its direction.
    EXPECT_EQ(_users->create_index(username), "username_1");
    IndexModel email;
    email.keys = {{"email", 1}};
    email.unique = true;
    // A sparse index does not hold documents that lack the field, so many documents may have no
    // email and still satisfy uniqueness.
    email.sparse = true;
    _users->create_index(email);

    _users->insert_one({{"_id", oid(1)}, {"username", "lan"}});
    _users->insert_one({{"_id", oid(2)}, {"username", "minh"}});  // no email twice: sparse

    try {
        _users->insert_one({{"_id", oid(3)}, {"username", "lan"}});
        FAIL() << "duplicate accepted";
    } catch (const DuplicateKeyError& e) {
        // The whole message is compared, so the collection with its database, the index name and
        // the offending key all have to appear in this form.
        EXPECT_EQ(e.message(),
                  "E11000 duplicate key error collection: tesmora.users index: username_1 dup key: { "
                  "username: \"lan\" }");
    }
    // The _id is unique without any index having been created for it; the new username is free, so
    // only the id can cause the refusal.
    EXPECT_THROW(_users->insert_one({{"_id", oid(1)}, {"username", "new"}}), DuplicateKeyError);
    EXPECT_THROW(_users->update_one({{"_id", oid(2)}}, {{"$set", Document{{"username", "lan"}}}}),
                 DuplicateKeyError);
    EXPECT_THROW(_users->replace_one({{"_id", oid(2)}}, {{"username", "lan"}}), DuplicateKeyError);
    UpdateOptions upsert;
    upsert.upsert = true;
    // The stored lan has no x, so the filter matches nothing and the upsert tries to insert. The
    // new document takes username lan from the filter and then meets the unique index.
    EXPECT_THROW(_users->update_one({{"username", "lan"}, {"x", 1}}, {{"$set", Document{{"y", 1}}}}, upsert),
                 DuplicateKeyError);
    // Two documents without a username both count as null under a plain unique index.
    _users->insert_one({{"_id", oid(4)}});
    EXPECT_THROW(_users->insert_one({{"_id", oid(5)}}), DuplicateKeyError);
    // As on a server, the documents changed before the refused one stay changed.
    EXPECT_THROW(_users->update_many({}, {{"$set", Document{{"email", "same@x.vn"}}}}), DuplicateKeyError);

    // The three usernames are as they were inserted; the empty entry stands for the document
    // without one. Only lan has an email, because the second document was refused the same address
    // and the update stopped there.
    EXPECT_EQ(names_of(_users->find({}, {}), "username"), (QStringList{"lan", "minh", ""}));
    EXPECT_EQ(names_of(_users->find({{"email", Document{{"$exists", true}}}}), "username"),
              (QStringList{"lan"}));

    // Ordered bulk inserts stop at the first refusal; unordered ones store the rest.
    auto bulk = server_collection(QStringLiteral("bulk"));
    bulk->create_index(username);
    // The last argument asks for ordered work. The first "a" is stored, the second is refused and
    // "b" is not tried, which leaves one document.
    EXPECT_THROW(bulk->insert_many({{{"username", "a"}}, {{"username", "a"}}, {{"username", "b"}}}, true),
                 DuplicateKeyError);
    EXPECT_EQ(bulk->count_documents(), 1);
    // Unordered work goes on after a refusal: "a" clashes with the stored one, the first "c" goes
    // in and the second "c" is refused. The call still throws although it stored something.
    EXPECT_THROW(bulk->insert_many({{{"username", "a"}}, {{"username", "c"}}, {{"username", "c"}}}, false),
                 DuplicateKeyError);
    FindOptions by_username;
    by_username.sort = {{"username", 1}};
    EXPECT_EQ(names_of(bulk->find({}, by_username), "username"), (QStringList{"a", "c"}));
}

TEST_F(FileServerTest, CompoundAndPartialIndexes) {
    auto sessions = server_collection(QStringLiteral("class_curriculum_sessions"));
    IndexModel by_class;
    // Only the pair has to be unique. The same class may have several numbers, and the same number
    // may occur in several classes.
    by_class.keys = {{"class_id", 1}, {"session_number", 1}};
    by_class.name = "curriculum_class_session_unique";
    by_class.unique = true;
    // Limits the index to documents that have a class_id. Without this, the two equal plan
    // sessions below would both count as a missing class with number 1 and clash.
    by_class.partial_filter = Document{{"class_id", Document{{"$exists", true}}}};
    sessions->create_index(by_class);

    sessions->insert_one({{"class_id", oid(1)}, {"session_number", 1}});
    sessions->insert_one({{"class_id", oid(1)}, {"session_number", 2}});
    sessions->insert_one({{"class_id", oid(2)}, {"session_number", 1}});
    // Plan sessions have no class: the index does not hold them.
    sessions->insert_one({{"plan_id", oid(5)}, {"session_number", 1}});
    sessions->insert_one({{"plan_id", oid(5)}, {"session_number", 1}});
    EXPECT_THROW(sessions->insert_one({{"class_id", oid(1)}, {"session_number", 2}}), DuplicateKeyError);
    // 1 and 1.0 are the same key.
    EXPECT_THROW(sessions->insert_one({{"class_id", oid(2)}, {"session_number", 1.0}}), DuplicateKeyError);
    // Three class sessions and two plan sessions were stored; the two refused inserts added
    // nothing.
    EXPECT_EQ(sessions->count_documents(), 5);

    // A unique index over existing duplicates is refused and not stored.
    IndexModel by_plan;
    by_plan.keys = {{"plan_id", 1}, {"session_number", 1}};
    by_plan.unique = true;
    EXPECT_THROW(sessions->create_index(by_plan), DuplicateKeyError);
    // Two indexes remain, the one on _id and the partial one. The refused index must not appear,
    // or later inserts would be checked against it.
    EXPECT_EQ(sessions->list_indexes().size(), 2u);

    const std::vector<Document> indexes = sessions->list_indexes();
    // Whole definitions are compared, so an option that was not set must not be listed. The _id
    // index has no unique entry, although it refuses duplicates.
    EXPECT_EQ(indexes[0], (Document{{"v", 2}, {"key", Document{{"_id", 1}}}, {"name", "_id_"}}));
    EXPECT_EQ(indexes[1],
              (Document{{"v", 2},
                        {"key", Document{{"class_id", 1}, {"session_number", 1}}},
                        {"name", "curriculum_class_session_unique"},
                        {"unique", true},
                        {"partialFilterExpression", Document{{"class_id", Document{{"$exists", true}}}}}}));
}

// Covers when creating an index again is harmless, when it conflicts, and what dropping an index
// leaves behind.
TEST_F(FileServerTest, IndexDefinitionsAndRemoval) {
    IndexModel compound;
    compound.keys = {{"center_id", 1}, {"created_at", -1}};
    // The direction is part of the made-up name, so a descending key gives -1 in it.
    EXPECT_EQ(_users->create_index(compound), "center_id_1_created_at_-1");
    EXPECT_EQ(_users->create_index(compound),
              "center_id_1_created_at_-1");  // the same again: nothing changes

    // The copy has no name of its own either, so it gets the same made-up name as the first index
    // while asking for uniqueness.
    IndexModel clash = compound;
    clash.unique = true;
    EXPECT_THROW(_users->create_index(clash), DatabaseError);  // same name, other options
    clash.name = "other_name";
    clash.unique = false;
    EXPECT_THROW(_users->create_index(clash), DatabaseError);  // same keys, other name
    // The _id index and the compound one: neither the repeated call nor the two refused ones added
    // another.
    EXPECT_EQ(_users->list_indexes().size(), 2u);

    try {
        _users->drop_index("missing_1");
        FAIL() << "dropping a missing index succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), "index not found with name [missing_1]");
    }
    _users->drop_index("center_id_1_created_at_-1");
    // The collection stays, with the index every collection has.
    EXPECT_EQ(_users->list_indexes(),
              (std::vector<Document>{{{"v", 2}, {"key", Document{{"_id", 1}}}, {"name", "_id_"}}}));
    // The collection never held a document here, yet it stays listed after its last added index is
    // gone.
    EXPECT_TRUE(server_db()->list_collection_names().contains("users"));
}

// An update of many documents is atomic for each document and not for the whole call. The test
// shows this first with a refusal half way and then with the order in which documents are visited.
TEST_F(FileServerTest, AnUpdateManyRefusedHalfWayKeepsWhatItChangedBefore) {
    IndexModel code;
    code.keys = {{"code", 1}};
    code.unique = true;
    auto rooms = server_collection(QStringLiteral("rooms"));
    rooms->create_index(code);
    rooms->insert_many({{{"_id", oid(1)}, {"code", "A"}, {"n", 1}},
                        {{"_id", oid(2)}, {"code", "B"}, {"n", 2}},
                        {{"_id", oid(3)}, {"code", "C"}, {"n", 3}}});
    // Document by document: the first takes "X", the second would repeat it.
    EXPECT_THROW(rooms->update_many({}, {{"$set", Document{{"code", "X"}}}, {"$inc", Document{{"n", 10}}}}),
                 DuplicateKeyError);
    FindOptions by_id;
    by_id.sort = {{"_id", 1}};
    // The first document keeps its new code and its n went from 1 to 11. The second was refused as
    // a whole, so its n stays 2 too, and the third was not reached.
    EXPECT_EQ(names_of(rooms->find({}, by_id), "code"), (QStringList{"X", "B", "C"}));
    EXPECT_EQ(rooms->find_one({{"_id", oid(1)}})->value(u"n"), Value(11));
    EXPECT_EQ(rooms->find_one({{"_id", oid(2)}})->value(u"n"), Value(2));

    // Each document meets the others as they stand when its turn comes: a
    // number freed by one may be taken by the next, not one still held.
    IndexModel rank;
    rank.keys = {{"rank", 1}};
    rank.unique = true;
    for (const bool freed_first : {true, false}) {
        SCOPED_TRACE(freed_first ? "highest first" : "lowest first");
        auto ranks = server_collection(QStringLiteral("ranks"));
        // Both rounds use the same collection, so the first round's documents have to go. The
        // index is still there in the second round, and creating it again changes nothing.
        ranks->delete_many({});
        ranks->create_index(rank);
        // The update visits documents in the order they were inserted, so this order decides the
        // outcome. Inserted as 3, 2, 1, they become 4, 3, 2, each taking a number that is already
        // free.
        for (const int r : freed_first ? QList<int>{3, 2, 1} : QList<int>{1, 2, 3})
            ranks->insert_one({{"rank", r}});
        if (freed_first) {
            EXPECT_EQ(ranks->update_many({}, {{"$inc", Document{{"rank", 1}}}}).modified_count, 3);
        } else {
            // Starting from the lowest, 1 would become 2 while another document still holds 2. The
            // first change is already refused, so all three numbers stay as they were.
            EXPECT_THROW(ranks->update_many({}, {{"$inc", Document{{"rank", 1}}}}), DuplicateKeyError);
        }
        FindOptions by_rank;
        by_rank.sort = {{"rank", 1}};
        QStringList stored;
        for (const Document& doc : ranks->find({}, by_rank))
            stored << doc.value(u"rank").text();
        EXPECT_EQ(stored, freed_first ? QStringList({"2", "3", "4"}) : QStringList({"1", "2", "3"}));
    }
}

// Checks the kind of error and part of its wording, for updates that do not fit the stored types
// and for projections whose paths overlap.
TEST_F(FileServerTest, RefusesWhatAServerRefuses) {
    _users->insert_one({{"_id", oid(1)},
                        {"name", "Lan"},
                        {"tags", "x"},
                        {"scores", Array{1, 2}},
                        {"kids", Array{Document{{"age", 3}}}},
                        {"addr", Document{{"city", "Huế"}}}});
    const Document before = *_users->find_one();
    struct Case {
        const char* what;
        Document update;
        const char* message;  // a part of the server's words
    };
    // The same path can be valid in a filter and refused in an update. A filter on kids.age
    // gathers values from the list's documents, but an update has to name one element by number,
    // so the field name age cannot lead through the list.
    const Case cases[] = {
        {"$pull on text", {{"$pull", Document{{"tags", "x"}}}}, "Cannot apply $pull to a non-array value"},
        {"$pull on a sub-document",
         {{"$pull", Document{{"addr", "x"}}}},
         "Cannot apply $pull to a non-array value"},
        {"$pull on a number in a list",
         {{"$pull", Document{{"scores.0", 1}}}},
         "Cannot apply $pull to a non-array value"},
        {"$pull through text", {{"$pull", Document{{"tags.a", "x"}}}}, "Cannot use the part (a) of (tags.a)"},
        {"$pull through a list by a field name",
         {{"$pull", Document{{"kids.age", 3}}}},
         "Cannot use the part (age) of (kids.age) to traverse the element ({kids: "},
        {"$inc into a list", {{"$inc", Document{{"scores", 1}}}}, "non-numeric"},
        {"$inc of a field across a list", {{"$inc", Document{{"kids.age", 1}}}}, "Cannot create field 'age'"},
        {"$inc of a field of a number in a list",
         {{"$inc", Document{{"scores.0.x", 1}}}},
         "Cannot create field 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            _users->update_one({{"_id", oid(1)}}, c.update);
            // Records the failure and goes on, so one accepted update does not hide the results of
            // the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
    }
    EXPECT_EQ(*_users->find_one(), before);

    // A projection naming a path and one of its parents, in either order.
    for (const Document& projection :
         {Document{{"addr.city", 1}, {"addr", 1}}, Document{{"addr", 1}, {"addr.city", 1}},
          Document{{"addr.city", 0}, {"addr", 0}}}) {
        // Both entries agree on including or excluding, so the refusal comes only from one path
        // lying inside the other.
        FindOptions options;
        options.projection = projection;
        try {
            _users->find({}, options);
            ADD_FAILURE() << "accepted " << projection.keys().join(u' ').toStdString();
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().startsWith(u"Path collision at ")) << e.message().toStdString();
        }
    }
}

// Works with two databases in one file to show that listing, dropping and counting keep them
// apart.
TEST_F(FileServerTest, DatabasesAndCollections) {
    FileServerClient client(server_uri());
    client.database("tesmora")->collection("users")->insert_one({{"name", "a"}});
    client.database("tesmora")->collection("audit_logs")->insert_one({{"name", "b"}});
    IndexModel only_index;
    only_index.keys = {{"code", 1}};
    // Creating an index is enough to make a collection: centers holds no document, yet it is
    // listed below.
    client.database("tesmora")->collection("centers")->create_index(only_index);
    client.database("archive")->collection("users")->insert_one({{"name", "c"}});

    // Names come back sorted and not in the order of creation; archive was made last.
    EXPECT_EQ(client.list_database_names(), (QStringList{"archive", "tesmora"}));
    EXPECT_EQ(client.database("tesmora")->list_collection_names(),
              (QStringList{"audit_logs", "centers", "users"}));

    client.server_database("tesmora")->drop_collection("audit_logs");
    // Dropping a collection that does not exist is not an error.
    client.server_database("tesmora")->drop_collection("never_made");
    EXPECT_EQ(client.database("tesmora")->list_collection_names(), (QStringList{"centers", "users"}));

    client.drop_database("tesmora");
    EXPECT_EQ(client.list_database_names(), (QStringList{"archive"}));
    // Nothing survives the drop, not even the _id index that an existing collection lists. The
    // users collection in archive shares only its name and keeps its document.
    EXPECT_TRUE(client.database("tesmora")->collection("centers")->list_indexes().empty());
    EXPECT_EQ(client.database("archive")->collection("users")->count_documents(), 1);
    // A dot is refused in a database name; full collection names such as tesmora.users use it as
    // the separator.
    EXPECT_THROW(client.database("bad.name"), DatabaseError);
}

// Alternates writes and reads between two stores that are both open, so a store that answered from
// its own outdated copy would fail.
TEST_F(FileServerTest, ProgramsSharingTheFileSeeEachOthersWrites) {
    // Another path to the same file gives a second store with its own
    // SQLite connection, as a second program would have.
    server_db();
    const QString link = root() + QStringLiteral("/link.db");
    // Everything after this relies on the link, so the test ends here if it cannot be made.
    ASSERT_TRUE(QFile::link(server_path(), link));
    FileServerClient other(QStringLiteral("file:") + link);
    auto other_users = other.database("tesmora")->collection("users");

    _users->insert_one({{"_id", oid(1)}, {"username", "lan"}});
    EXPECT_EQ(other_users->count_documents(), 1);
    other_users->update_one({{"_id", oid(1)}}, {{"$set", Document{{"username", "lan2"}}}});
    EXPECT_EQ((*_users->find_one())[u"username"].text(), "lan2");

    IndexModel username;
    username.keys = {{"username", 1}};
    username.unique = true;
    // The index is created through one store and enforced by the other on its next insert, so
    // index definitions must not be remembered from the time of opening.
    other_users->create_index(username);
    EXPECT_THROW(_users->insert_one({{"username", "lan2"}}), DuplicateKeyError);
}

// Checks how a connection string becomes a file path: absolute forms lead to the same file, a
// relative path starts from the program's folder, and anything else is a connection failure.
TEST_F(FileServerTest, ConnectionStringForms) {
    const QString abs = root() + QStringLiteral("/forms/a.db");
    EXPECT_EQ(file_server_path(QStringLiteral("file://") + abs), abs);
    EXPECT_EQ(file_server_path(QStringLiteral("file://localhost") + abs), abs);
    // Blanks around the string are ignored, and the slashes before an absolute path may be left
    // out.
    EXPECT_EQ(file_server_path(QStringLiteral("  file:") + abs + QStringLiteral("  ")), abs);
    EXPECT_EQ(file_server_path(QStringLiteral("file:data/server.db")),
              QDir(program_dir()).filePath(QStringLiteral("data/server.db")));
    // Refused in turn are a host other than localhost, a string with no path and a scheme other
    // than file.
    EXPECT_THROW(file_server_path(QStringLiteral("file://otherhost/x.db")), ConnectionFailure);
    EXPECT_THROW(file_server_path(QStringLiteral("file:")), ConnectionFailure);
    EXPECT_THROW(file_server_path(QStringLiteral("mongodb://localhost")), ConnectionFailure);

    // A missing folder is made when the file is opened.
    FileServerClient client(QStringLiteral("file:data/server.db"));
    // Ping makes the client open its file, which is when the folder and the file come into being.
    client.ping();
    EXPECT_TRUE(QFile::exists(QDir(program_dir()).filePath(QStringLiteral("data/server.db"))));
}

// The faults are static and act on clients and collections that already exist. Each stage arms one
// kind, shows which calls it reaches and which it leaves alone, and is followed by a return to
// normal work.
TEST_F(FileServerTest, Faults) {
    FileServerClient client(server_uri());
    auto audit = server_collection(QStringLiteral("audit_logs"));
    _users->insert_one({{"_id", oid(1)}, {"name", "a"}});

    FileServerFaults::refuse_connections();
    try {
        client.ping();
        FAIL() << "ping succeeded";
    } catch (const ConnectionFailure& e) {
        EXPECT_TRUE(e.message().endsWith("Connection refused"));
    }
    EXPECT_THROW(_users->find(), ConnectionFailure);
    EXPECT_THROW(_users->insert_one({{"name", "b"}}), ConnectionFailure);
    IndexModel by_name;
    by_name.keys = {{"name", 1}};
    EXPECT_THROW(_users->create_index(by_name), ConnectionFailure);
    EXPECT_THROW(client.list_database_names(), ConnectionFailure);
    // Connections have to work again before the next stage, which expects a refusal of another
    // type.
    FileServerFaults::clear();

    FileServerFaults::refuse_authentication();
    try {
        client.ping();
        FAIL() << "ping succeeded";
    } catch (const AuthenticationFailed& e) {
        EXPECT_EQ(e.message(), "Authentication failed.");
    }
    EXPECT_THROW(_users->count_documents(), AuthenticationFailed);
    // One ping was made since the faults were last cleared, and it counts although it was refused.
    // The refused count_documents adds nothing, and clearing sets the number back to 0.
    EXPECT_EQ(FileServerFaults::pings(), 1);
    FileServerFaults::clear();
    EXPECT_EQ(FileServerFaults::pings(), 0);

    // Two writes on users will fail. The insert into audit_logs succeeds and uses up neither of
    // them, so the insert and the delete below both fail and the next insert works.
    FileServerFaults::fail_next_writes(2, QStringLiteral("users"));
    audit->insert_one({{"name", "other collection"}});
    EXPECT_THROW(_users->insert_one({{"name", "b"}}), DatabaseError);
    EXPECT_THROW(_users->delete_many({}), DatabaseError);
    _users->insert_one({{"name", "c"}});
    // The document from the start and "c"; the failed insert stored nothing and the failed delete
    // removed nothing.
    EXPECT_EQ(_users->count_documents(), 2);

    // Only updates with $inc on users fail from here on. A $set on the same collection and a $inc
    // on another one go through.
    FileServerFaults::fail_inc_writes(QStringLiteral("users"));
    EXPECT_THROW(_users->update_one({}, {{"$inc", Document{{"n", 1}}}}), DatabaseError);
    _users->update_one({}, {{"$set", Document{{"n", 1}}}});
    audit->update_one({}, {{"$inc", Document{{"n", 1}}}});
    FileServerFaults::fail_inc_writes({});
    _users->update_one({{"_id", oid(1)}}, {{"$inc", Document{{"n", 1}}}});
    // The $set stored 1 while $inc was failing, and the one $inc that was let through made it 2.
    // The refused one left no trace.
    EXPECT_EQ((*_users->find_one({{"_id", oid(1)}}))[u"n"], Value(2));

    // Read faults are tied to a collection as well, so audit_logs can still be counted while all
    // three kinds of read on users fail.
    FileServerFaults::fail_reads(QStringLiteral("users"));
    EXPECT_THROW(_users->find(), DatabaseError);
    EXPECT_THROW(_users->find_one(), DatabaseError);
    EXPECT_THROW(_users->count_documents(), DatabaseError);
    EXPECT_EQ(audit->count_documents(), 1);
}

// The cases come from a shared table; a collection of its own keeps its documents apart from those
// of other tests.
TEST_F(FileServerTest, FiltersMeanWhatTheServerMeans) {
    check_server_filter_table(*server_collection(QStringLiteral("filters")));
}

TEST_F(FileServerTest, UpdatesMeanWhatTheServerMeans) {
    check_server_update_table(*server_collection(QStringLiteral("updates")));
}

// Putting the expected state in the filter makes the update a test and a change in one step. The
// first caller turns unpaid into paid, so the second finds no match and can tell from
// matched_count that it came too late.
TEST_F(FileServerTest, AConditionalUpdateHasOneWinner) {
    auto bills = server_collection(QStringLiteral("bills"));
    const Value id = bills->insert_one({{"status", "unpaid"}}).inserted_id;
    const Document unpaid{{"_id", id}, {"status", "unpaid"}};
    const Document pay{{"$set", Document{{"status", "paid"}}}};
    EXPECT_EQ(bills->update_one(unpaid, pay).matched_count, 1);
    EXPECT_EQ(bills->update_one(unpaid, pay).matched_count, 0);
}

// A read in pages gives what find gives, in its order, a page of at most the
// size asked at a time, whatever the filter, order, skip and limit; an error
// of the taker ends the read and reaches the caller.
TEST_F(FileServerTest, PagesOfAFindAreTheFindInPieces) {
    // 23 is not a multiple of 5, so the last page is a short one. The n values repeat after 11
    // documents, which gives the sorted case real ties, and the tag "b" falls on every third
    // document, 8 in all.
    std::vector<Document> docs;
    for (int i = 0; i < 23; ++i)
        docs.push_back(Document{{QStringLiteral("_id"), oid(i)},
                                {QStringLiteral("n"), qint64((i * 7) % 11)},
                                {QStringLiteral("tag"), i % 3 ? QStringLiteral("a") : QStringLiteral("b")}});
    _users->insert_many(docs);
    FindOptions sorted;
    // The second key settles ties in n, so the order is fully determined and the two reads can be
    // compared document by document.
    sorted.sort = {{QStringLiteral("n"), -1}, {QStringLiteral("_id"), 1}};
    sorted.skip = 2;
    sorted.limit = 15;
    FindOptions projected;
    projected.projection = Document{{QStringLiteral("n"), 1}};
    const struct {
        const char* label;
        Document filter;
        FindOptions options;
        qint64 page_size;
    } cases[] = {
        {"everything in pages of 5", {}, {}, 5},
        {"a filter, in pages larger than its answer",
         Document{{QStringLiteral("tag"), QStringLiteral("b")}},
         {},
         50},
        {"sorted, skipped and limited, in pages of 4", {}, sorted, 4},
        {"projected, one at a time", {}, projected, 1},
        {"nothing found", Document{{QStringLiteral("tag"), QStringLiteral("c")}}, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<Document> whole = _users->find(c.filter, c.options);
        std::vector<Document> joined;
        size_t pages = 0;
        // The page is handed over by a reference that can be changed, so the documents can be
        // moved out of it instead of being copied.
        _users->find_pages(c.filter, c.options, c.page_size, [&](std::vector<Document>& page) {
            ++pages;
            EXPECT_FALSE(page.empty());
            EXPECT_LE(qint64(page.size()), c.page_size);
            for (Document& doc : page)
                joined.push_back(std::move(doc));
        });
        EXPECT_EQ(joined, whole);
        // Division rounded up: 23 documents in pages of 5 give 27 / 5 = 5 pages, and 15 in pages
        // of 4 give 18 / 4 = 4. An empty result gives 2 / 3 = 0, so the callback is not called at
        // all.
        EXPECT_EQ(pages, (whole.size() + size_t(c.page_size) - 1) / size_t(c.page_size));
    }
    size_t taken = 0;
    EXPECT_THROW(_users->find_pages({}, {}, 5,
                                    [&](std::vector<Document>&) {
                                        // Failing on the second page shows that the read had
                                        // really begun and that it stops there: 23 documents would
                                        // otherwise have brought three more pages.
                                        if (++taken == 2)
                                            throw DatabaseError(QStringLiteral("disk full"));
                                    }),
                 DatabaseError);
    EXPECT_EQ(taken, 2u) << "no page after the failing one";
}
