/*
 * Runs the SQLite-backed collections through the same find, insert, update, replace and delete
 * calls their users make, and checks both the returned counts and what a later find reads back.
 * The first fixture seeds three students into a fresh store and keeps hold of that store, so a
 * test can set its center id and see which writes are then refused. Further tests race two threads
 * on one document, and run one table of guarded updates against the local database and a file
 * server database to hold both to the same answers. A second fixture covers the process-wide
 * database that is opened on demand and can be closed and reopened.
 */
#include "db/local/sqlite_database.h"
#include "config/settings.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/file_server/file_server.h"
#include "db/local/store_centers.h"
#include "support/object_ids.h"
#include "support/server_update_table.h"
#include "support/test_env.h"

#include <thread>

namespace {

// Gives one field of each document as text, in result order, so a comparison with a list checks
// which documents came back and their order at once. Numbers come out as text too: a session
// number of 10 is compared as "10".
QStringList field_of(const std::vector<Document>& docs, const char* field) {
    QStringList out;
    for (const Document& d : docs)
        out << d[QString::fromLatin1(field)].text();
    return out;
}

class SqliteDatabaseTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        // The test and the database share this store. A center id set through _store therefore
        // governs the writes made through _students.
        _store = std::make_shared<SqliteStore>(root() + QStringLiteral("/db.sqlite"));
        _db = std::make_unique<SqliteDatabase>(_store);
        _students = _db->collection("students");
        // Row order is id order: s1, s2, s3.
        for (const auto& [n, name, status, session] :
             {std::tuple{1, "Lan", "studying", 10}, {2, "Minh", "reserved", 2}, {3, "An", "studying", 7}}) {
            // center_id goes in as an ObjectId, not as hex text, which lets UpdateResults check
            // that an update leaves the type alone.
            _students->insert_one({{"_id", oid(n)},
                                   {"full_name", name},
                                   {"status", status},
                                   {"session_number", session},
                                   {"center_id", *ObjectId::from_hex(STORE_CENTER_A)}});
        }
    }
    // Members are destroyed in reverse order: the collection goes first, then the database, and
    // this reference to the store last.
    std::shared_ptr<SqliteStore> _store;
    std::unique_ptr<SqliteDatabase> _db;
    std::shared_ptr<Collection> _students;
};

}  // namespace

TEST_F(SqliteDatabaseTest, FindCountAndCursorOptions) {
    EXPECT_EQ(_students->count_documents({{"status", "studying"}}), 2);
    EXPECT_EQ(_students->count_documents(), 3);
    FindOptions by_session;
    by_session.sort = {{"session_number", 1}};
    // Sessions are 10, 2 and 7 for Lan, Minh and An, so ascending order differs from the row order
    // and a sort that did nothing would fail here.
    EXPECT_EQ(field_of(_students->find({}, by_session), "full_name"), (QStringList{"Minh", "An", "Lan"}));
    // Skip and limit count in the sorted list: of Minh, An, Lan the skip drops Minh and the limit
    // keeps An. Counted in row order they would pick Minh.
    by_session.skip = 1;
    by_session.limit = 1;
    EXPECT_EQ(field_of(_students->find({}, by_session), "full_name"), (QStringList{"An"}));
    // find_one takes the first match in row order and ignores the sort.
    FindOptions by_name;
    // Sorted by name An would come before Lan, and both are studying, so getting Lan shows that
    // the sort had no effect.
    by_name.sort = {{"full_name", 1}};
    EXPECT_EQ((*_students->find_one({{"status", "studying"}}, by_name))[u"full_name"].text(), "Lan");
    EXPECT_FALSE(_students->find_one({{"status", "left"}}));
    // An unclosed group is no valid pattern. The find must report that instead of answering with
    // no documents.
    EXPECT_THROW(_students->find({{"full_name", Document{{"$regex", "("}}}}), QueryError);
}

TEST_F(SqliteDatabaseTest, InsertResults) {
    // A null _id counts as a missing one: the insert makes a new ObjectId and returns it.
    Document fresh{{"full_name", "Hoa"}, {"_id", nullptr}};
    const InsertOneResult one = _students->insert_one(fresh);
    ASSERT_TRUE(one.inserted_id.is_object_id());
    EXPECT_TRUE(fresh[u"_id"].is_null());  // the caller's map is not changed
    EXPECT_EQ((*_students->find_one({{"_id", one.inserted_id}}))[u"full_name"].text(), "Hoa");

    // An existing id is overwritten.
    _students->insert_one({{"_id", oid(1)}, {"full_name", "Lan 2"}});
    // The document was stored under an ObjectId and is found here by the hex text of that id, so
    // both forms name the same document.
    EXPECT_EQ((*_students->find_one({{"_id", oid(1).hex()}}))[u"full_name"].text(), "Lan 2");
    // Three seeded students and Hoa make four; the second insert under id 1 replaced Lan and added
    // no row.
    EXPECT_EQ(_students->count_documents(), 4);

    // Another center's document is skipped while the result still reports it.
    _store->set_meta("center_id", STORE_CENTER_A);
    const InsertOneResult skipped =
        _students->insert_one({{"full_name", "B"}, {"center_id", STORE_CENTER_B}});
    EXPECT_TRUE(skipped.inserted_id.is_object_id());
    EXPECT_EQ(_students->count_documents(), 4);

    // The ids are reported in input order, not id order, with a generated one for the middle
    // document. None of the three names a center, and all are stored though the copy belongs to
    // center A, which takes the count from 4 to 7.
    const InsertManyResult many = _students->insert_many({{{"_id", oid(8)}}, {{"x", 1}}, {{"_id", oid(7)}}});
    ASSERT_EQ(many.inserted_ids.size(), 3u);
    EXPECT_EQ(many.inserted_ids[0], Value(oid(8)));
    EXPECT_TRUE(many.inserted_ids[1].is_object_id());
    EXPECT_EQ(many.inserted_ids[2], Value(oid(7)));
    EXPECT_EQ(_students->count_documents(), 7);
}

TEST_F(SqliteDatabaseTest, UpdateResults) {
    UpdateOptions upsert;
    upsert.upsert = true;
    // With no match, the upsert option inserts nothing: the count stays at the three seeded
    // students.
    const UpdateResult none =
        _students->update_one({{"status", "left"}}, {{"$set", Document{{"x", 1}}}}, upsert);
    EXPECT_EQ(none.matched_count, 0);
    EXPECT_EQ(none.modified_count, 0);
    EXPECT_EQ(_students->count_documents(), 3);

    const UpdateResult one =
        _students->update_one({{"status", "studying"}}, {{"$set", Document{{"level", "A1"}}}});
    // Lan and An are both studying, but only the first in row order is updated and counted.
    EXPECT_EQ(one.matched_count, 1);
    EXPECT_EQ(one.modified_count, 1);
    EXPECT_EQ(field_of(_students->find({{"level", "A1"}}), "full_name"), (QStringList{"Lan"}));

    // As on the server, a document that already held the values is matched
    // but not modified.
    const UpdateResult many = _students->update_many({}, {{"$set", Document{{"level", "A1"}}}});
    EXPECT_EQ(many.matched_count, 3);
    // Lan already holds level A1 from the update above, so all three match and only Minh and An
    // are modified.
    EXPECT_EQ(many.modified_count, 2);
    _students->update_many({{"status", "studying"}}, {{"$unset", Document{{"level", ""}}}});
    EXPECT_EQ(field_of(_students->find({{"level", Document{{"$exists", true}}}}), "full_name"),
              (QStringList{"Minh"}));
    // A stored document keeps its id types after an update.
    EXPECT_TRUE((*_students->find_one({{"full_name", "Minh"}}))[u"center_id"].is_object_id());
}

TEST_F(SqliteDatabaseTest, WritesRefusedForAnotherCenterCountNothing) {
    // The copy now belongs to center B; the students stored earlier are A's.
    _store->set_meta("center_id", STORE_CENTER_B);
    const Document set{{"$set", Document{{"level", "A1"}}}};
    const UpdateResult one = _students->update_one({{"_id", oid(1)}}, set);
    // A refused write is not reported as a match either, so a caller can't take the filter's hit
    // for a stored change.
    EXPECT_EQ(one.matched_count, 0);
    EXPECT_EQ(one.modified_count, 0);
    EXPECT_EQ(_students->update_many({}, set).modified_count, 0);
    // Here the replacement itself names center A, so it is refused as well and the stored student
    // stays.
    EXPECT_EQ(_students->replace_one({{"_id", oid(2)}}, {{"full_name", "X"}, {"center_id", STORE_CENTER_A}})
                  .modified_count,
              0);
    EXPECT_EQ(_students->count_documents({{"level", "A1"}}), 0);

    // A document of the copy's own center among them is written and counted.
    _students->insert_one({{"_id", oid(4)}, {"full_name", "Own"}, {"center_id", STORE_CENTER_B}});
    // The filter matches four documents, but only the one of center B is written. Refusing the
    // others neither stops the batch nor adds to its count.
    EXPECT_EQ(_students->update_many({}, set).modified_count, 1);
}

TEST_F(SqliteDatabaseTest, ReplaceResults) {
    // The replacement carries no _id, so it is stored under the id of the document it replaces.
    const UpdateResult kept = _students->replace_one({{"full_name", "Lan"}}, {{"full_name", "Lan B"}});
    EXPECT_EQ(kept.matched_count, 1);
    const auto lan = _students->find_one({{"_id", oid(1)}});
    ASSERT_TRUE(lan);
    EXPECT_EQ((*lan)[u"full_name"].text(), "Lan B");
    // A replacement drops the fields it doesn't name, unlike an update without operators, which
    // merges them.
    EXPECT_FALSE(lan->contains("status"));

    // Another id: stored under it, the matched document stays.
    _students->replace_one({{"_id", oid(2)}}, {{"_id", oid(9)}, {"full_name", "Copy"}});
    EXPECT_TRUE(_students->find_one({{"_id", oid(2)}}));
    EXPECT_TRUE(_students->find_one({{"_id", oid(9)}}));
    EXPECT_EQ(_students->replace_one({{"_id", oid(5)}}, {{"a", 1}}).matched_count, 0);
}

TEST_F(SqliteDatabaseTest, DeleteResults) {
    EXPECT_EQ(_students->delete_one({{"status", "studying"}}).deleted_count, 1);
    EXPECT_FALSE(_students->find_one({{"_id", oid(1)}}));
    EXPECT_EQ(_students->delete_one({{"status", "left"}}).deleted_count, 0);
    // Only the first studying student was deleted above, so An is still there beside Minh and two
    // remain to delete.
    EXPECT_EQ(_students->delete_many({}).deleted_count, 2);
    EXPECT_EQ(_students->count_documents(), 0);
}

TEST_F(SqliteDatabaseTest, AnUnknownOperatorIsAnErrorAndDeletesNothing) {
    // An operator that was silently skipped would leave an empty condition, and delete_many could
    // then take every student. Hence each call must throw and the count at the end must still be
    // 3.
    const Document unknown{{"status", Document{{"$foo", 1}}}};
    EXPECT_THROW(_students->find(unknown), DatabaseError);
    EXPECT_THROW(_students->delete_many(unknown), DatabaseError);
    EXPECT_THROW(_students->update_many(unknown, {{"$set", Document{{"x", 1}}}}), DatabaseError);
    EXPECT_THROW(_students->delete_many({{"$where", "true"}}), DatabaseError);
    EXPECT_EQ(_students->count_documents(), 3);
}

TEST_F(SqliteDatabaseTest, UpdatesMeanWhatTheServerMeans) {
    check_server_update_table(*_db->collection("updates"));
}

TEST_F(SqliteDatabaseTest, AnUpdateWithoutOperatorsIsMergedAsFields) {
    const UpdateResult merged =
        _students->update_one({{"_id", oid(2)}}, {{"level", "B1"}, {"status", "left"}});
    EXPECT_EQ(merged.matched_count, 1);
    // full_name was not named in the update and must survive it, while status is overwritten and
    // level is added.
    const Document minh = *_students->find_one({{"_id", oid(2)}});
    EXPECT_EQ(minh[u"full_name"].text(), "Minh");
    EXPECT_EQ(minh[u"level"].text(), "B1");
    EXPECT_EQ(minh[u"status"].text(), "left");
}

TEST_F(SqliteDatabaseTest, ConcurrentIncrementsAreNotLost) {
    auto stock = _db->collection("inventory");
    stock->insert_one({{"_id", oid(9)}, {"qty", 0}, {"center_id", *ObjectId::from_hex(STORE_CENTER_A)}});
    // Each thread works through a collection object of its own, as two
    // services would.
    const auto add_500 = [this] {
        auto own = _db->collection("inventory");
        for (int i = 0; i < 500; ++i)
            own->update_one({{"_id", oid(9)}}, {{"$inc", Document{{"qty", 1}}}});
    };
    // Two threads of 500 increments must end at 1000. If reading and writing back were not one
    // step across both collection objects, two threads could read the same quantity and one
    // increment would vanish.
    std::thread a(add_500), b(add_500);
    a.join();
    b.join();
    EXPECT_EQ((*stock->find_one({{"_id", oid(9)}}))[u"qty"], Value(1000));
}

TEST_F(SqliteDatabaseTest, AConditionalUpdateHasOneWinner) {
    // Many bills, two payers racing on each: exactly one wins every bill.
    auto bills = _db->collection("bills");
    constexpr int BILLS = 40;
    for (int n = 0; n < BILLS; ++n)
        bills->insert_one({{"_id", oid(100 + n)}, {"status", "unpaid"}});
    // Each payer adds to its own slot, and the sums are read only after both threads are joined.
    std::atomic<int> wins[2] = {0, 0};
    const auto pay = [&](int payer) {
        auto own = _db->collection("bills");
        for (int n = 0; n < BILLS; ++n) {
            // The filter asks for the unpaid status again besides the id. Whoever comes second
            // finds the bill paid and gets a matched count of 0, so matched_count tells a payer
            // whether it won.
            const UpdateResult r =
                own->update_one({{"_id", oid(100 + n)}, {"status", "unpaid"}},
                                {{"$set", Document{{"status", "paid"}, {"payer", payer}}}});
            wins[payer] += int(r.matched_count);
        }
    };
    std::thread a(pay, 0), b(pay, 1);
    a.join();
    b.join();
    EXPECT_EQ(wins[0] + wins[1], BILLS);
    EXPECT_EQ(bills->count_documents({{"status", "paid"}}), BILLS);
    // Each bill names the payer whose update reported the win.
    const qint64 paid_by_first = bills->count_documents({{"payer", 0}});
    // The total alone would not show a win credited to the wrong payer, so the stored payer is
    // compared with the wins that payer counted.
    EXPECT_EQ(paid_by_first, wins[0].load());
}

TEST_F(SqliteDatabaseTest, ARefusedUpdateChangesNoDocument) {
    // The second student's value is no number: the whole update_many fails
    // before anything is written.
    _students->update_one({{"_id", oid(2)}}, {{"$set", Document{{"session_number", "many"}}}});
    EXPECT_THROW(_students->update_many({}, {{"$inc", Document{{"session_number", 1}}}}), DatabaseError);
    // Lan comes before the failing student in row order. Her session number would read 11 had the
    // increments been written one by one.
    EXPECT_EQ(field_of(_students->find(), "session_number"), (QStringList{"10", "many", "7"}));
    EXPECT_THROW(_students->update_many({}, {{"$rename", Document{{"status", "state"}}}}), QueryError);
    EXPECT_EQ(_students->count_documents({{"status", Document{{"$exists", true}}}}), 3);
}

TEST_F(SqliteDatabaseTest, DocumentsHandedOutAreCopies) {
    // Results are changed in memory without any write, and the reads afterwards must still give
    // the stored values.
    std::vector<Document> docs = _students->find();
    docs[0].set("full_name", "changed");
    auto one = _students->find_one();
    one->remove(u"status");
    EXPECT_EQ(field_of(_students->find(), "full_name"), (QStringList{"Lan", "Minh", "An"}));
    EXPECT_EQ((*_students->find_one())[u"status"].text(), "studying");
}

TEST_F(SqliteDatabaseTest, CollectionsAndIndexes) {
    _db->collection("classes")->insert_one({{"name", "A1"}});
    EXPECT_EQ(_db->list_collection_names(), (QStringList{"classes", "students"}));
    EXPECT_EQ((*_db)["students"]->name(), _db->collection("students")->name());
    IndexModel index;
    index.keys = {{"center_id", 1}, {"created_at", -1}};
    // The name is built from each key and its direction joined by underscores, and drop_index
    // takes that same name.
    EXPECT_EQ(_students->create_index(index), "center_id_1_created_at_-1");
    _students->drop_index("center_id_1_created_at_-1");
    EXPECT_TRUE(_students->list_indexes().empty());
    EXPECT_EQ(_db->name(), "local");
}

class LocalDatabaseTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        // The override is in place before a test first asks for the process-wide database.
        set_base_dir_override(program_dir());
    }
    void TearDown() override {
        // Undone in reverse order of the set-up: the database is closed while the override and the
        // test environment still stand.
        close_sqlite();
        set_base_dir_override({});
        TempEnvTest::TearDown();
    }
};

TEST_F(LocalDatabaseTest, FacadeFollowsTheLocalStore) {
    auto db = get_sqlite_database();
    // Repeated calls hand out the same object until the store is closed.
    EXPECT_EQ(db.get(), get_sqlite_database().get());
    db->collection("users")->insert_one({{"username", "admin"}});
    EXPECT_TRUE(has_local_center_users());
    close_sqlite();
    // Reopened on the next call, on the same file.
    EXPECT_EQ(db->collection("users")->count_documents(), 1);
}

TEST_F(SqliteDatabaseTest, AnAtomicUpdatesFilterAnswersAsTheServersWould) {
    // Which stored quantities a guarded update matches: the server's answer.
    struct Case {
        const char* what;
        Value stored;
        // The operators applied to the quantity field; run() joins them with the document's id in
        // one filter.
        Document condition;
        bool matches;
        // What the server holds where the copy keeps its own form.
        std::optional<Value> on_server = std::nullopt;
    };
    // A range condition matches only values of its own kind, so numbers, text, booleans and null
    // never match across. Text goes character by character, which puts "10" before "9". The
    // datetime case differs between the two databases only in how the value is stored.
    const Case cases[] = {
        {"a number at the bound", 2, {{"$gte", 2}}, true},
        {"a number above it", 5.5, {{"$gte", 2}}, true},
        {"a number below it", 1, {{"$gte", 2}}, false},
        {"text that looks like a number", "5", {{"$gte", 2}}, false},
        {"text below a number", "1", {{"$lt", 2}}, false},
        {"a boolean against a number", true, {{"$gte", 0}}, false},
        {"a number against text", 5, {{"$gte", "2"}}, false},
        {"text against text compares as text", "10", {{"$gt", "9"}}, false},
        {"null against a number", Value(), {{"$gte", 2}}, false},
        {"the copy's ISO text against a datetime",
         "2026-12-19T08:00:00",
         {{"$gte", DateTime::from_civil(2026, 12, 1)}},
         true,
         DateTime::from_civil(2026, 12, 19, 8)},
    };
    const auto run = [&](Collection& stock, bool local) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(local ? "local: " : "stand-in: ") + c.what);
            const Value stored = local ? c.stored : c.on_server.value_or(c.stored);
            // Each case has an id of its own, 100 plus its index, so its matched count can only be
            // 0 or 1.
            stock.insert_one({{"_id", oid(int(100 + i))}, {"quantity", stored}});
            Document filter{{"_id", oid(int(100 + i))}, {"quantity", c.condition}};
            // A $set that every kind takes, then the $inc a stock change sends.
            EXPECT_EQ(stock.update_one(filter, {{"$set", Document{{"seen", true}}}}).matched_count,
                      c.matches ? 1 : 0);
            // Only numbers can take the $inc, so the matching datetime case stops after the $set.
            // The filter is judged on the value before the write: a quantity of 2 still meets the
            // bound of 2 and then drops to 1.
            if (c.matches && stored.is_number()) {
                EXPECT_EQ(stock.update_one(filter, {{"$inc", Document{{"quantity", -1}}}}).matched_count, 1);
            } else if (!c.matches) {
                // No match is an answer, never an error.
                EXPECT_NO_THROW(EXPECT_EQ(
                    stock.update_many(filter, {{"$inc", Document{{"quantity", -1}}}}).matched_count, 0));
            }
        }
    };
    // This run must come before the last check, which reads the document with id 103 it leaves
    // behind: the text "5". A find with $gte 2 counts that document, while the guarded update
    // above did not match it.
    run(*_db->collection("stock"), true);
    FileServerClient server(QStringLiteral("file://") + root() + QStringLiteral("/server.db"));
    run(*server.database("tesmora")->collection("stock"), false);

    // Finds keep the store's typed comparisons.
    EXPECT_EQ(
        _db->collection("stock")->count_documents({{"_id", oid(103)}, {"quantity", Document{{"$gte", 2}}}}),
        1);
}
