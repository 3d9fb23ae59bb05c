/*
 * Exercises the MongoDB database layer end to end through a shared fixture. SetUp builds a client
 * and then a database handle from it; the test bodies take collections from that handle, and
 * TearDown drops the database. The first two tests follow one set of documents through inserts,
 * queries, updates, deletes and index rules, so later counts depend on what earlier steps left
 * behind. The next two hand a fresh collection to table-driven checks defined elsewhere. The last
 * works below the document classes and compares raw BSON bytes.
 */
#include "core/document_helpers.h"
#include "db/mongo/bson_codec.h"
#include "db/mongo/bson_documents.h"
#include "db/mongo/mongo_database.h"
#include "support/server_filter_table.h"
#include "support/server_update_table.h"

#include <gtest/gtest.h>

// Runs against a real server only when TESMORA_TEST_MONGODB_URI names one;
// every test works in a database of its own and drops it at the end.

namespace {

// Both members stay null when SetUp skips. GoogleTest still calls TearDown after a skip, so
// anything added there must allow for a null database.
class MongoIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString uri = qEnvironmentVariable("TESMORA_TEST_MONGODB_URI").trimmed();
        if (uri.isEmpty())
            GTEST_SKIP() << "TESMORA_TEST_MONGODB_URI is not set";
        client = std::make_unique<MongoClient>(uri, QString(), MongoClientOptions{10000, 10000, 20000, true});
        // The fresh id in the name keeps concurrent or repeated runs on one server from sharing
        // collections, which the exact counts in the tests rely on.
        database = client->mongo_database(QStringLiteral("tesmora_it_") + new_id().hex());
    }
    void TearDown() override {
        if (database) {
            try {
                database->drop_database();
            } catch (const DatabaseError& e) {
                // A failed drop is recorded as a test failure that names the database, so whoever
                // runs the tests can find and remove what was left on the server.
                ADD_FAILURE() << "could not drop " << database->name().toStdString() << ": " << e.what();
            }
        }
    }

    // Declared before database, so it is destroyed after it: members are destroyed in reverse
    // order.
    std::unique_ptr<MongoClient> client;
    std::shared_ptr<MongoDatabase> database;
};

// Collects the names the server currently reports. Callers look for one name with contains, so
// other indexes on the collection do not affect the result.
QStringList collection_index_names(Collection& collection) {
    QStringList names;
    for (const Document& index : collection.list_indexes())
        names << index.string("name");
    return names;
}

}  // namespace

TEST_F(MongoIntegrationTest, WritesAndReadsDocuments) {
    client->ping();
    const std::shared_ptr<Collection> students = database->collection(QStringLiteral("students"));
    const ObjectId center = new_id();
    // The values cover cases that are easily lost in conversion: text outside ASCII, a date before
    // 1970 and so negative as a Unix time, an integer too large for 32 bits, and an array that
    // mixes a string with a nested document.
    const Document first{
        {QStringLiteral("center_id"), center},
        {QStringLiteral("full_name"), QStringLiteral("Nguyễn Thị Ánh")},
        {QStringLiteral("admission_date"), DateTime::from_civil(1969, 7, 20, 20, 17)},
        {QStringLiteral("fee"), qint64(5000000000LL)},
        {QStringLiteral("tags"), Array{QStringLiteral("a"), Document{{QStringLiteral("z"), 1}}}}};
    const InsertOneResult inserted = students->insert_one(first);
    ASSERT_TRUE(inserted.inserted_id.is_object_id());

    const std::optional<Document> stored =
        students->find_one(Document{{QStringLiteral("_id"), inserted.inserted_id}});
    // Must be a fatal check, because the lines below dereference the optional.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->keys().first(), QStringLiteral("_id"));
    Document expected = first;
    expected.set(QStringLiteral("_id"), inserted.inserted_id);
    EXPECT_EQ(*stored, expected);
    EXPECT_TRUE((*stored)["fee"].is_int());

    std::vector<Document> more;
    for (int i = 0; i < 5; ++i) {
        // Ranks run from 0 to 4 and share the center of the first document, which has no rank.
        // That makes six documents for this center.
        more.push_back(Document{{QStringLiteral("center_id"), center}, {QStringLiteral("rank"), i}});
    }
    EXPECT_EQ(students->insert_many(more, false).inserted_ids.size(), 5u);
    EXPECT_EQ(students->count_documents(Document{{QStringLiteral("center_id"), center}}), 6);

    FindOptions options;
    // Descending ranks are 4, 3, 2, 1, 0; skipping one and taking two leaves 3 and 2. The $exists
    // filter keeps the rankless first document out, and dropping _id lets each result equal a
    // document holding rank alone.
    options.sort = {{QStringLiteral("rank"), -1}};
    options.skip = 1;
    options.limit = 2;
    options.projection = Document{{QStringLiteral("rank"), 1}, {QStringLiteral("_id"), 0}};
    const std::vector<Document> page = students->find(
        Document{{QStringLiteral("rank"), Document{{QStringLiteral("$exists"), true}}}}, options);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0], (Document{{QStringLiteral("rank"), 3}}));
    EXPECT_EQ(page[1], (Document{{QStringLiteral("rank"), 2}}));

    const Document set_flag{{QStringLiteral("$set"), Document{{QStringLiteral("flag"), true}}}};
    UpdateResult updated = students->update_many(
        Document{{QStringLiteral("rank"), Document{{QStringLiteral("$gte"), 3}}}}, set_flag);
    EXPECT_EQ(updated.matched_count, 2);
    EXPECT_EQ(updated.modified_count, 2);
    // Rank 4 already got the flag from the update above, so it matches but nothing changes: the
    // two counts must be reported separately.
    updated = students->update_one(Document{{QStringLiteral("rank"), 4}}, set_flag);
    EXPECT_EQ(updated.matched_count, 1);
    EXPECT_EQ(updated.modified_count, 0);

    // No document has this code, so the upsert inserts one, taking code from the filter and flag
    // from $set. An insert counts as no match and is seen through upserted_id.
    updated = students->update_one(Document{{QStringLiteral("code"), QStringLiteral("HV99")}}, set_flag,
                                   UpdateOptions{true});
    EXPECT_EQ(updated.matched_count, 0);
    ASSERT_TRUE(updated.upserted_id.is_object_id());
    EXPECT_EQ(students->count_documents(Document{{QStringLiteral("_id"), updated.upserted_id}}), 1);

    const Document replacement{{QStringLiteral("code"), QStringLiteral("HV99")},
                               {QStringLiteral("note"), QStringLiteral("mới")}};
    updated = students->replace_one(Document{{QStringLiteral("_id"), updated.upserted_id}}, replacement);
    EXPECT_EQ(updated.modified_count, 1);

    EXPECT_EQ(students->delete_one(Document{{QStringLiteral("rank"), 0}}).deleted_count, 1);
    // Rank 0 is gone, leaving the first document and ranks 1 to 4, five in all. The upserted
    // document has no center_id, so it survives as the single one counted next.
    EXPECT_EQ(students->delete_many(Document{{QStringLiteral("center_id"), center}}).deleted_count, 5);
    EXPECT_EQ(students->count_documents(), 1);

    EXPECT_TRUE(database->list_collection_names().contains(QStringLiteral("students")));
    // Checked before the drop because MongoDB lists a database only while it holds something.
    EXPECT_TRUE(client->list_database_names().contains(database->name()));
    database->drop_collection(QStringLiteral("students"));
    database->drop_collection(QStringLiteral("students"));  // already gone: no error
    EXPECT_FALSE(database->list_collection_names().contains(QStringLiteral("students")));
}

TEST_F(MongoIntegrationTest, IndexesAndDuplicateKeys) {
    const std::shared_ptr<Collection> users = database->collection(QStringLiteral("users"));
    IndexModel username;
    // No direction is given for the key, and the expected name username_1 shows that it defaults
    // to ascending.
    username.keys = {{QStringLiteral("username")}};
    username.unique = true;
    EXPECT_EQ(users->create_index(username), QStringLiteral("username_1"));
    EXPECT_EQ(users->create_index(username),
              QStringLiteral("username_1"));  // the same index again changes nothing

    IndexModel email;
    email.keys = {{QStringLiteral("email")}};
    email.unique = true;
    // A plain unique index treats a missing field as null, so the second user without an email
    // would be refused as a duplicate.
    email.sparse = true;
    users->create_index(email);

    users->insert_one(Document{{QStringLiteral("username"), QStringLiteral("an")}});
    users->insert_one(Document{{QStringLiteral("username"), QStringLiteral("binh")}});  // no email: sparse
    EXPECT_THROW(users->insert_one(Document{{QStringLiteral("username"), QStringLiteral("an")}}),
                 DuplicateKeyError);
    // Of chi, an and dung only an clashes. With an and binh already stored, the two that get
    // through bring the total to four.
    EXPECT_THROW(users->insert_many({Document{{QStringLiteral("username"), QStringLiteral("chi")}},
                                     Document{{QStringLiteral("username"), QStringLiteral("an")}},
                                     Document{{QStringLiteral("username"), QStringLiteral("dung")}}},
                                    false),
                 DuplicateKeyError);
    // Unordered: the documents around the duplicate were still written.
    EXPECT_EQ(users->count_documents(), 4);
    EXPECT_THROW(users->update_one(Document{{QStringLiteral("username"), QStringLiteral("binh")}},
                                   Document{{QStringLiteral("$set"),
                                             Document{{QStringLiteral("username"), QStringLiteral("an")}}}}),
                 DuplicateKeyError);

    const std::shared_ptr<Collection> sessions =
        database->collection(QStringLiteral("class_curriculum_sessions"));
    IndexModel per_class;
    per_class.keys = {{QStringLiteral("class_id"), 1}, {QStringLiteral("session_number"), 1}};
    per_class.name = QStringLiteral("curriculum_class_session_unique");
    per_class.unique = true;
    // Only documents with a class_id enter this index. The two identical plan documents below are
    // therefore both accepted, while a second document for the same class and session is refused.
    per_class.partial_filter =
        Document{{QStringLiteral("class_id"), Document{{QStringLiteral("$exists"), true}}}};
    sessions->create_index(per_class);
    const ObjectId plan = new_id();
    sessions->insert_one(Document{{QStringLiteral("plan_id"), plan}, {QStringLiteral("session_number"), 1}});
    // This repeated pair is also what makes the unique index on plan_id and session_number fail at
    // the end of the test.
    sessions->insert_one(Document{{QStringLiteral("plan_id"), plan}, {QStringLiteral("session_number"), 1}});
    const ObjectId klass = new_id();
    sessions->insert_one(
        Document{{QStringLiteral("class_id"), klass}, {QStringLiteral("session_number"), 1}});
    EXPECT_THROW(sessions->insert_one(
                     Document{{QStringLiteral("class_id"), klass}, {QStringLiteral("session_number"), 1}}),
                 DuplicateKeyError);

    IndexModel order;
    order.keys = {{QStringLiteral("class_id"), 1}, {QStringLiteral("session_date"), -1}};
    // With no name set, the name is built from each field and its direction joined by underscores.
    EXPECT_EQ(sessions->create_index(order), QStringLiteral("class_id_1_session_date_-1"));
    EXPECT_TRUE(collection_index_names(*sessions).contains(QStringLiteral("class_id_1_session_date_-1")));
    for (const Document& index : sessions->list_indexes()) {
        if (index.string("name") == per_class.name) {
            EXPECT_EQ(index["partialFilterExpression"], Value(*per_class.partial_filter));
            EXPECT_EQ(index["unique"], Value(true));
        }
    }
    sessions->drop_index(QStringLiteral("class_id_1_session_date_-1"));
    EXPECT_FALSE(collection_index_names(*sessions).contains(QStringLiteral("class_id_1_session_date_-1")));

    // A unique index over data that repeats a key is refused.
    IndexModel plan_unique;
    plan_unique.keys = {{QStringLiteral("plan_id"), 1}, {QStringLiteral("session_number"), 1}};
    plan_unique.unique = true;
    EXPECT_THROW(sessions->create_index(plan_unique), DatabaseError);
}

TEST_F(MongoIntegrationTest, FiltersMeanWhatTheStandInMeans) {
    check_server_filter_table(*database->collection(QStringLiteral("filters")));
}

TEST_F(MongoIntegrationTest, UpdatesMeanWhatTheStandInMeans) {
    check_server_update_table(*database->collection(QStringLiteral("updates")));
}

TEST_F(MongoIntegrationTest, DocumentsCopiedAsBsonKeepEveryKind) {
    bson_t* doc = bson_new();
    bson_oid_t oid;
    bson_oid_init(&oid, nullptr);
    BSON_APPEND_OID(doc, "_id", &oid);
    bson_decimal128_t fee;
    // Decimal128 stores the exponent, so 1250000.50 and 1250000.5 are equal in value but differ in
    // bytes. The trailing zero reveals a copy that normalises the number.
    bson_decimal128_from_string("1250000.50", &fee);
    BSON_APPEND_DECIMAL128(doc, "fee", &fee);
    const uint8_t uuid[16] = {1, 2, 3, 4, 5, 6, 0x47, 8, 0x89, 10, 11, 12, 13, 14, 15, 16};
    BSON_APPEND_BINARY(doc, "token", BSON_SUBTYPE_UUID, uuid, 16);
    BSON_APPEND_REGEX(doc, "code", "^HV", "i");
    // Five would fit in 32 bits, so a copy that narrows the integer shows up in the byte
    // comparison.
    BSON_APPEND_INT64(doc, "visits", 5);
    // Must be taken before bson_destroy releases the document.
    const QByteArray bytes = bson_bytes(doc);
    bson_destroy(doc);

    const auto source =
        std::dynamic_pointer_cast<MongoCollection>(database->collection(QStringLiteral("from")));
    const auto target =
        std::dynamic_pointer_cast<MongoCollection>(database->collection(QStringLiteral("to")));
    // The casts give null if the collections are of another class, so this stops the test before
    // either pointer is used.
    ASSERT_TRUE(source && target);
    source->insert_many_bson({bytes}, true);
    QStringList not_kept;
    write_bson(*target, read_bson(*source, {}, {}), false, not_kept);
    EXPECT_TRUE(not_kept.isEmpty());
    // Comparing bytes is stricter than comparing values: field order, number types, binary subtype
    // and regex options must all match.
    EXPECT_EQ(target->find_bson({}, {}), (std::vector<QByteArray>{bytes}));
    // Updates without operators never reach the server.
    EXPECT_THROW(target->update_one({}, {}), QueryError);
    // Reads the collection again to show that the refused update left the stored document
    // untouched.
    EXPECT_EQ(target->find_bson({}, {}), (std::vector<QByteArray>{bytes}));
}
