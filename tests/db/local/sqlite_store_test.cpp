/*
 * Drives SqliteStore through its public methods against a real database file in a temporary
 * folder, then the free functions that work on the program's one local store, and the codec that
 * turns documents into stored JSON. Many tests ask the same question twice: once of the store that
 * did the writing, which answers from its cache, and once of a second SqliteStore opened on the
 * same path, which has to decode the rows from disk. A difference between the two means the cache
 * and the file have drifted apart. Failure tests take the ids or documents beforehand and expect
 * them unchanged after the exception.
 */
#include "db/local/sqlite_store.h"
#include "config/settings.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "core/store_codec.h"
#include "db/local/store_centers.h"
#include "files/file_manager.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Builds a small document whose name is the last four characters of its id, so hex_id(7) gives
// "0007". The result of from_hex is dereferenced unchecked, so both arguments must be valid
// 24-digit ids. An empty center leaves center_id out altogether instead of storing an empty value.
Document doc_of(const QString& id, const QString& center = {}) {
    Document d{{"_id", *ObjectId::from_hex(id)}, {"name", id.right(4)}};
    if (!center.isEmpty())
        d.set("center_id", *ObjectId::from_hex(center));
    return d;
}

// Pads n with zeros to six decimal digits behind a fixed prefix, which makes a 24-digit id.
// Because the width is fixed, text order equals numeric order for 0 to 999999, and the tests lean
// on this when they expect results in id order.
QString hex_id(int n) {
    return QStringLiteral("65b000000000000000%1").arg(n, 6, 10, QChar(u'0'));
}

// Keeps the order of the snapshot, so comparing two results checks sorting as well as membership.
QStringList ids_of(const SqliteStore::Snapshot& docs) {
    QStringList out;
    for (const Document& d : *docs)
        out << d[u"_id"].text();
    return out;
}

// Gives each test its own store on a fresh file. Tests open further SqliteStore objects or raw
// sqlite3 handles on db_path() to act as another connection.
class SqliteStoreTest : public TempEnvTest {
protected:
    void SetUp() override {
        // The base has to be set up first, since db_path() is built from root().
        TempEnvTest::SetUp();
        _store = std::make_unique<SqliteStore>(db_path());
    }
    QString db_path() const { return root() + QStringLiteral("/store.db"); }
    SqliteStore& store() { return *_store; }
    // Takes the document by value, so an id generated by the upsert would be lost with the copy.
    // Use it for documents that already have an _id.
    void put(const QString& collection, Document doc) { store().upsert_document(collection, doc); }

    std::unique_ptr<SqliteStore> _store;
};

}  // namespace

TEST_F(SqliteStoreTest, UpsertWithoutIdGivesTheCallerTheNewId) {
    // Has no _id on purpose: the store generates one and writes it into the caller's object, so
    // the document read back can be compared with doc directly.
    Document doc{{"name", u"Nguyễn Văn An"}};
    store().upsert_document("students", doc);
    ASSERT_TRUE(doc[u"_id"].is_object_id());
    const auto docs = store().documents("students");
    ASSERT_EQ(docs->size(), 1u);
    EXPECT_EQ(docs->front(), doc);
}

// Runs each case twice, first with center A recorded as the local center and then with none. With
// a local center, an upsert of another center's document is dropped without an exception; a
// document that names no center is accepted.
TEST_F(SqliteStoreTest, UpsertKeepsTheFileToOneCenter) {
    struct Case {
        const char* what;
        QString collection;
        Document doc;
        bool stored_with_local_a;
    };
    // The owning center is found in three ways here: from center_id, from the older centerId held
    // as plain text, and, in the "centers" collection, from the document's own _id.
    const Case cases[] = {
        {"other center", "students", doc_of(hex_id(1), STORE_CENTER_B), false},
        {"local center", "students", doc_of(hex_id(2), STORE_CENTER_A), true},
        {"no center", "students", doc_of(hex_id(3)), true},
        {"legacy centerId of another center", "students",
         Document{{"_id", *ObjectId::from_hex(hex_id(4))}, {"centerId", STORE_CENTER_B}}, false},
        {"center document of the local center", "centers", doc_of(STORE_CENTER_A), true},
        {"center document of another center", "centers", doc_of(STORE_CENTER_B), false},
    };
    for (const Case& c : cases) {
        // A copy, because upsert_document takes a document it may modify and the cases are const.
        Document doc = c.doc;
        // The spaces around the id are deliberate: the stored value has to be trimmed before it is
        // compared with a document's center.
        store().set_meta("center_id", QStringLiteral("  %1 ").arg(STORE_CENTER_A));
        store().upsert_document(c.collection, doc);
        store().set_meta("center_id", "");
        const bool stored = !store().documents(c.collection)->empty();
        EXPECT_EQ(stored, c.stored_with_local_a) << c.what;
        // Empties the collection so that the size of 1 expected below can come from the second
        // upsert alone.
        store().replace_collection(c.collection, {});
        // Without a local center everything is stored.
        store().upsert_document(c.collection, doc);
        EXPECT_EQ(store().documents(c.collection)->size(), 1u) << c.what;
        store().replace_collection(c.collection, {});
    }
}

// Pins down which types survive storage. _id, center_id and class_id come back as object ids,
// while current_class_id, the entries of teacher_ids and the nested branch_id come back as hex
// text, and a date comes back as ISO text. Code reading from the store must expect these forms,
// not the ones it wrote.
TEST_F(SqliteStoreTest, StoredValuesReadBackAsTheCodecSays) {
    const DateTime created = DateTime::from_civil(2024, 9, 15, 8, 30);
    const ObjectId klass = new_id();
    // The same klass value goes into four differently placed fields, so any difference on reading
    // comes from the field's name or position and not from the value.
    Document doc{{"_id", new_id()},
                 {"center_id", *ObjectId::from_hex(STORE_CENTER_A)},
                 {"current_class_id", klass},
                 {"class_id", klass},
                 {"created_at", created},
                 {"teacher_ids", Array{klass}},
                 {"fee", qint64(1500000)},
                 {"score", 8.5},
                 {"address", Document{{"city", u"Hà Nội"}, {"branch_id", klass}}}};
    store().upsert_document("students", doc);
    const Document back = store().documents("students")->front();
    EXPECT_EQ(back[u"created_at"], Value(created.to_iso()));
    EXPECT_EQ(back[u"center_id"], Value(*ObjectId::from_hex(STORE_CENTER_A)));
    EXPECT_EQ(back[u"class_id"], Value(klass));
    EXPECT_EQ(back[u"current_class_id"], Value(klass.hex()));
    EXPECT_EQ(back[u"teacher_ids"], Value(Array{klass.hex()}));
    EXPECT_EQ(back[u"fee"], Value(qint64(1500000)));
    EXPECT_EQ(back[u"score"], Value(8.5));
    EXPECT_EQ(back[u"address"], Value(Document{{"city", u"Hà Nội"}, {"branch_id", klass.hex()}}));
    // A fresh store on the same file (a cold read) decodes the same document.
    SqliteStore other(db_path());
    EXPECT_EQ(other.documents("students")->front(), back);
}

TEST_F(SqliteStoreTest, ReplaceCollectionReplacesEveryRow) {
    put("students", doc_of(hex_id(1), STORE_CENTER_A));
    put("classes", doc_of(hex_id(9), STORE_CENTER_A));
    const std::vector<Document> fresh{doc_of(hex_id(2), STORE_CENTER_A), doc_of(hex_id(3), STORE_CENTER_B),
                                      Document{{"name", "no id"}}};
    // The return value counts the documents handed in, not the rows readable afterwards: three go
    // in, but the one without an _id does not show up in the read, which lists two.
    EXPECT_EQ(store().replace_collection("students", fresh), 3);
    EXPECT_EQ(ids_of(store().documents("students")), (QStringList{hex_id(2), hex_id(3)}));
    EXPECT_EQ(store().documents("classes")->size(), 1u);  // other collections untouched
    EXPECT_EQ(store().replace_collection("students", {}), 0);
    EXPECT_TRUE(store().documents("students")->empty());
}

// A duplicate id inside the new list makes the whole replacement fail, and the old rows, already
// being replaced by then, must come back both in this store's cache and in the file.
TEST_F(SqliteStoreTest, ReplaceCollectionIsAtomic) {
    std::vector<Document> before;
    for (int i = 0; i < 5; ++i)
        before.push_back(doc_of(hex_id(i), STORE_CENTER_A));
    store().replace_collection("students", before);
    const QStringList ids_before = ids_of(store().documents("students"));

    // Enough documents for the encoding to run beside the writing, with the
    // duplicate far into the list.
    std::vector<Document> bad;
    // Ids 100 to 2999 make 2900 valid documents; the repeated id 100 comes after them as number
    // 2901, so the failure strikes when there is plenty to undo.
    for (int i = 100; i < 3000; ++i)
        bad.push_back(doc_of(hex_id(i), STORE_CENTER_A));
    bad.push_back(doc_of(hex_id(100), STORE_CENTER_A));
    EXPECT_THROW(store().replace_collection("students", bad), DatabaseError);
    EXPECT_EQ(ids_of(store().documents("students")), ids_before);
    SqliteStore other(db_path());
    EXPECT_EQ(ids_of(other.documents("students")), ids_before);
    // The store is still usable for writes afterwards.
    Document more = doc_of(hex_id(7));
    store().upsert_document("students", more);
    // The five original rows plus id 7 make six; any other number would mean leftovers from the
    // failed replacement.
    EXPECT_EQ(store().documents("students")->size(), 6u);
}

// A replacement handed over in pages is one transaction: whichever page the
// filler fails at (or after the last one, or by a write refused inside a
// later page), the collection stays as it was, to this store, to its cache
// and to another connection; a read the filler makes of the half-written
// collection does not outlive it.
TEST_F(SqliteStoreTest, ReplacementInPagesIsOneTransactionWhereverItStops) {
    std::vector<Document> before;
    for (int i = 0; i < 5; ++i)
        before.push_back(doc_of(hex_id(i), STORE_CENTER_A));
    store().replace_collection("students", before);
    const QStringList ids_before = ids_of(store().documents("students"));
    std::vector<std::vector<Document>> pages(3);
    QStringList ids_after;
    // 900 documents with ids 100 to 999, cut into three pages of 300. None of these ids overlaps
    // the 0 to 4 of the old content, so a mixture of old and new would be visible.
    for (int i = 0; i < 900; ++i) {
        pages[size_t(i / 300)].push_back(doc_of(hex_id(100 + i), STORE_CENTER_A));
        ids_after << hex_id(100 + i);
    }

    enum class Stop { THROW_BEFORE_PAGE, REFUSED_WRITE_IN_PAGE, THROW_AFTER_LAST, NONE };
    struct Case {
        Stop stop;
        // Read only by THROW_BEFORE_PAGE and REFUSED_WRITE_IN_PAGE; the other two kinds stop after
        // the last page, whatever is given here.
        size_t at;  // the page
    };
    // The NONE case has to stay last: it leaves the 900 new documents in place, while the cases
    // before it expect to start from the five original ones.
    const Case cases[] = {{Stop::THROW_BEFORE_PAGE, 0},
                          {Stop::THROW_BEFORE_PAGE, 1},
                          {Stop::THROW_BEFORE_PAGE, 2},
                          {Stop::REFUSED_WRITE_IN_PAGE, 1},
                          {Stop::REFUSED_WRITE_IN_PAGE, 2},
                          {Stop::THROW_AFTER_LAST, 3},
                          {Stop::NONE, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stop " << int(c.stop) << " at page " << c.at);
        size_t seen_inside = 0;
        const auto run = [&] {
            // The filler gets a writer and may call it any number of times; the transaction ends
            // when the filler returns or throws. It also reads through the same store, so that
            // read must work while the replacement is still open.
            return store().replace_collection_in_pages("students", [&](const SqliteStore::PageWriter& write) {
                for (size_t p = 0; p < pages.size(); ++p) {
                    if (c.stop == Stop::THROW_BEFORE_PAGE && p == c.at)
                        throw std::runtime_error("the server went away");
                    if (c.stop == Stop::REFUSED_WRITE_IN_PAGE && p == c.at) {
                        std::vector<Document> twice = pages[p];
                        // The duplicate sits at the end of its page, behind 300 acceptable
                        // documents, so undoing only the refused statement would leave both those
                        // rows and the earlier pages behind.
                        twice.push_back(pages[0].front());  // already written in page 0
                        write(twice);
                    } else {
                        write(pages[p]);
                    }
                    // Reading here could leave a half-written snapshot in the cache. The
                    // comparison with ids_before after a failed run would then show the new ids
                    // instead of the old ones.
                    seen_inside = store().documents("students")->size();
                }
                if (c.stop == Stop::THROW_AFTER_LAST)
                    throw std::runtime_error("the cursor failed at its end");
            });
        };
        if (c.stop == Stop::NONE) {
            // The count is the total over the three pages, not the size of the last one.
            EXPECT_EQ(run(), 900);
            EXPECT_EQ(seen_inside, 900u) << "the filler reads what was written so far";
            EXPECT_EQ(ids_of(store().documents("students")), ids_after);
            EXPECT_EQ(ids_of(SqliteStore(db_path()).documents("students")), ids_after);
            continue;
        }
        if (c.stop == Stop::REFUSED_WRITE_IN_PAGE)
            EXPECT_THROW(run(), DatabaseError);
        else
            EXPECT_THROW(run(), std::runtime_error);
        EXPECT_EQ(ids_of(store().documents("students")), ids_before);
        // A new store for each check, so the answer comes from the file and cannot be helped by
        // the first store's cache.
        EXPECT_EQ(ids_of(SqliteStore(db_path()).documents("students")), ids_before);
        // Still usable for writes of either kind.
        Document more = doc_of(hex_id(7), STORE_CENTER_A);
        store().upsert_document("students", more);
        EXPECT_EQ(store().documents("students")->size(), 6u);
        // Returns the collection to its five original rows, which the next case takes as its
        // starting point.
        store().delete_document("students", hex_id(7));
    }
}

// A write that fails halfway is rolled back whole: a trigger added by another
// connection makes one statement of the write fail.
TEST_F(SqliteStoreTest, FailedWritesLeaveNothingBehind) {
    // The rows and both meta keys must exist before the triggers are added. These fire on UPDATE,
    // so writing a key or id for the first time would be an insert and pass them by.
    store().replace_collection("students",
                               {doc_of(hex_id(1), STORE_CENTER_A), doc_of(hex_id(2), STORE_CENTER_A)});
    store().set_meta("center_id", STORE_CENTER_A);
    store().set_meta("center_name", "A");
    const auto before = store().documents("students");

    // RAISE(ABORT) undoes just the statement that hit the trigger and leaves the surrounding
    // transaction open. Whatever earlier statements changed is therefore undone only if the store
    // rolls back itself.
    const std::string triggers =
        "CREATE TRIGGER refuse_name BEFORE UPDATE ON meta WHEN NEW.key = 'center_name'"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER refuse_doc BEFORE UPDATE ON documents WHEN NEW.doc_id = '" +
        hex_id(2).toStdString() + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, triggers.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The refusal comes at center_name, so center_id must still read as A afterwards: a wipe that
    // had kept part of its work could have emptied it.
    EXPECT_THROW(store().wipe_local_center(STORE_CENTER_A), DatabaseError);
    EXPECT_EQ(store().get_meta("center_id"), STORE_CENTER_A);
    std::vector<Document> changed = *before;
    for (Document& d : changed)
        d.set("name", "changed");
    // Only the second document is refused. The first one's update would succeed alone, so finding
    // its old name shows that the batch stands or falls as one.
    EXPECT_THROW(store().upsert_documents("students", changed), DatabaseError);
    // Covers both failures at once: the rows the wipe would have removed and the names the batch
    // would have changed.
    EXPECT_EQ(*store().documents("students"), *before);
    SqliteStore cold(db_path());
    EXPECT_EQ(*cold.documents("students"), *before);
}

TEST_F(SqliteStoreTest, WipeAndPurgeByCenter) {
    // Also shows a difference between the two ways of writing: from the second call on, center A
    // is already the local center, yet replace_collection still stores the rows of center B, which
    // a single upsert would drop.
    auto fill = [&] {
        store().replace_collection("students", {doc_of(hex_id(1), STORE_CENTER_A),
                                                doc_of(hex_id(2), STORE_CENTER_B), doc_of(hex_id(3))});
        store().replace_collection("centers", {doc_of(STORE_CENTER_A), doc_of(STORE_CENTER_B)});
        for (const char* key : {"center_id", "center_code", "center_name", "last_sync_counts", "last_sync_at",
                                "local_data_version"})
            store().set_meta(key, QLatin1String(key) == u"center_id" ? STORE_CENTER_A : QStringLiteral("v"));
    };
    fill();
    // A blank id purges nothing. Taken literally, it would match no center and make all the rows
    // that name one look foreign.
    EXPECT_EQ(store().purge_other_centers(" "), 0);
    // Two rows go: student 2 and the document of center B. Student 3 names no center and is kept.
    EXPECT_EQ(store().purge_other_centers(STORE_CENTER_A), 2);
    EXPECT_EQ(ids_of(store().documents("students")), (QStringList{hex_id(1), hex_id(3)}));
    EXPECT_EQ(ids_of(store().documents("centers")), (QStringList{STORE_CENTER_A}));

    fill();
    EXPECT_EQ(store().wipe_local_center(""), 0);
    EXPECT_EQ(store().wipe_local_center(STORE_CENTER_B), 2);  // not the local center: its rows only
    EXPECT_EQ(store().get_meta("center_code"), "v");
    EXPECT_EQ(store().documents("students")->size(), 2u);

    fill();
    // Wiping the local center clears more than its own rows: all five go, three students and two
    // centers, including those of center B and the student without a center. The padded id shows
    // that the argument is trimmed.
    EXPECT_EQ(store().wipe_local_center(QStringLiteral(" %1 ").arg(STORE_CENTER_A)), 5);
    EXPECT_TRUE(store().documents("students")->empty());
    EXPECT_TRUE(store().documents("centers")->empty());
    // The keys are emptied, not removed: get_meta returns the stored "" and not the default. A
    // caller testing for "no local center" must therefore treat an empty value like an absent one.
    for (const char* key : {"center_id", "center_code", "center_name", "last_sync_counts"})
        EXPECT_EQ(store().get_meta(key, "default"), "") << key;
    // Last sync time and data version outlive the wipe, unlike the center's identity and sync
    // counts.
    EXPECT_EQ(store().get_meta("last_sync_at"), "v");
    EXPECT_EQ(store().get_meta("local_data_version"), "v");
    EXPECT_EQ(store().get_meta("never_set", "fallback"), "fallback");
}

// Usernames match without regard to case or surrounding spaces, on the stored side (" Admin ") as
// well as in the question ("  aDMIN"). A blank name matches nobody.
TEST_F(SqliteStoreTest, LocalUsers) {
    EXPECT_FALSE(store().has_local_center_users());
    Document no_center{{"_id", new_id()}, {"username", " Admin "}};
    store().upsert_document("users", no_center);
    EXPECT_TRUE(store().has_local_center_users());
    ASSERT_TRUE(store().find_local_user_by_username("  aDMIN"));
    EXPECT_EQ((*store().find_local_user_by_username("admin"))[u"_id"], no_center[u"_id"]);
    EXPECT_FALSE(store().find_local_user_by_username("   "));

    store().delete_document("users", no_center[u"_id"].text());
    Document of_b{
        {"_id", *ObjectId::from_hex(hex_id(1))}, {"username", "teacher"}, {"center_id", STORE_CENTER_B}};
    Document of_a{
        {"_id", *ObjectId::from_hex(hex_id(2))}, {"username", "Teacher"}, {"center_id", STORE_CENTER_A}};
    // Both users match "teacher". The one of center B comes first in the list and in id order, so
    // when the lookup later returns the one of center A, the local center must have decided it.
    store().replace_collection("users", {of_b, of_a});
    EXPECT_EQ((*store().find_local_user_by_username("TEACHER"))[u"_id"],
              of_b[u"_id"]);  // no local center yet
    store().set_meta("center_id", STORE_CENTER_A);
    EXPECT_EQ((*store().find_local_user_by_username("TEACHER"))[u"_id"], of_a[u"_id"]);
    store().delete_document("users", hex_id(2));
    // Center B's teacher is still stored, but with A as the local center it is not offered as a
    // substitute.
    EXPECT_FALSE(store().find_local_user_by_username("teacher"));
}

// Guards against a copied document sharing its nested array or subdocument with the cache.
// Changing the top-level name alone would not reveal that, so tags and info are altered in place
// as well.
TEST_F(SqliteStoreTest, ReturnedDocumentsAreTheCallersOwn) {
    Document doc{{"_id", new_id()}, {"name", "A"}, {"tags", Array{"x"}}, {"info", Document{{"k", 1}}}};
    store().upsert_document("students", doc);
    const auto first = store().documents("students");
    Document mine = first->front();
    mine.set("name", "changed");
    mine.find_mutable(u"tags")->array_ptr()->push_back("y");
    mine.find_mutable(u"info")->document_ptr()->set("k", 2);
    EXPECT_EQ(store().documents("students")->front(), doc);
    EXPECT_EQ(first->front(), doc);
}

TEST_F(SqliteStoreTest, SnapshotStaysWhileWritesAreSeenByTheNextRead) {
    for (int i = 0; i < 3; ++i)
        put("students", doc_of(hex_id(i)));
    // Taken before the writes, so the cache is filled and the changes below have to be applied to
    // it while someone still holds the old snapshot.
    const auto held = store().documents("students");
    Document changed = doc_of(hex_id(1));
    changed.set("name", "new");
    store().upsert_document("students", changed);
    Document added = doc_of(QStringLiteral("05b000000000000000000000"));  // sorts first
    store().upsert_document("students", added);
    store().delete_document("students", hex_id(2));

    EXPECT_EQ(ids_of(held), (QStringList{hex_id(0), hex_id(1), hex_id(2)}));
    EXPECT_EQ((*held)[1][u"name"].text(), hex_id(1).right(4));
    const auto now = store().documents("students");
    EXPECT_EQ(ids_of(now), (QStringList{added[u"_id"].text(), hex_id(0), hex_id(1)}));
    // Id 1 has moved from index 1 to index 2 because the added document sorts in front of it.
    EXPECT_EQ((*now)[2][u"name"].text(), "new");
    // The warm answer equals a cold one.
    SqliteStore cold(db_path());
    EXPECT_EQ(*cold.documents("students"), *now);
}

// A store may keep its cached collection only while nobody else has committed. Checked against
// another SqliteStore, with an upsert and a replacement, and against plain SQL.
TEST_F(SqliteStoreTest, CommitsOfAnotherConnectionDropTheCache) {
    Document doc = doc_of(hex_id(1));
    store().upsert_document("students", doc);
    ASSERT_EQ(store().documents("students")->size(), 1u);  // now cached

    SqliteStore second(db_path());
    Document other = doc_of(hex_id(2));
    second.upsert_document("students", other);
    EXPECT_EQ(store().documents("students")->size(), 2u);
    second.replace_collection("students", {});
    EXPECT_TRUE(store().documents("students")->empty());

    // A program that writes with plain SQL is seen as well.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().toUtf8().constData(), &db), SQLITE_OK);
    // The text 'not json' cannot be decoded. One such row must neither make the whole read fail
    // nor vanish from the count.
    ASSERT_EQ(
        sqlite3_exec(
            db, "INSERT INTO documents VALUES ('students', 'zz', NULL, 'not json', '2024-01-01T00:00:00')",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    const auto docs = store().documents("students");
    ASSERT_EQ(docs->size(), 1u);
    EXPECT_TRUE(docs->front().empty());  // an undecodable row reads as an empty document
}

// After close(), operations throw DatabaseError; they neither reopen the file nor return defaults,
// so get_meta does not answer with an empty string here.
TEST_F(SqliteStoreTest, ClosedStoreRefusesWork) {
    store().close();
    EXPECT_FALSE(store().is_open());
    EXPECT_THROW(store().get_meta("center_id"), DatabaseError);
    EXPECT_THROW(store().documents("students"), DatabaseError);
}

// The constructor does not create missing parent folders, so whoever picks the path has to provide
// them.
TEST_F(SqliteStoreTest, UnwritableLocationRaises) {
    EXPECT_THROW(SqliteStore(root() + QStringLiteral("/missing/folder/x.db")), DatabaseError);
}

// ---- The program's local store ----

class LocalStoreTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        // The base folder is redirected before FileManager reloads its configuration; the other
        // way round, the reload would run without the override.
        set_base_dir_override(program_dir());
        FileManager::instance().reload_from_config();
    }
    void TearDown() override {
        // The shared connection does not belong to the fixture, so it is closed explicitly, and
        // before the override and the temporary environment that its file depends on are taken
        // down.
        close_sqlite();
        set_base_dir_override({});
        TempEnvTest::TearDown();
    }
};

TEST_F(LocalStoreTest, HomeFolderUntilTheDataFolderIsConfigured) {
    // Asking for the path also creates the folder, which matters because opening the database does
    // not.
    const QString home_file = home() + QStringLiteral("/TesmoraData/sqlite/tesmora_local.db");
    EXPECT_EQ(resolve_sqlite_path(), home_file);
    EXPECT_TRUE(QFileInfo(home_file).dir().exists());

    Document in_home{{"name", "home"}};
    upsert_document("students", in_home);
    set_meta("center_id", STORE_CENTER_A);
    EXPECT_EQ(get_sqlite_connection()->path(), home_file);

    const QString data = root() + QStringLiteral("/data");
    // Moves the store while a connection to the home file is still open. The path is looked up
    // again for the next operation, so no explicit close is needed to switch files.
    ASSERT_TRUE(FileManager::instance().set_data_folder(data).ok);
    const QString data_file = data + QStringLiteral("/sqlite/tesmora_local.db");
    EXPECT_EQ(resolve_sqlite_path(), data_file);
    // The next operation works on the new file; nothing is copied over.
    EXPECT_EQ(get_meta("center_id", "none"), "none");
    EXPECT_EQ(get_sqlite_connection()->path(), data_file);
    EXPECT_TRUE(QFileInfo::exists(data_file));
    EXPECT_TRUE(get_sqlite_connection()->documents("students")->empty());

    close_sqlite();
    EXPECT_EQ(get_meta("center_id", "none"), "none");  // opened again after close
}

// After a sync the copy holds every account's password hash: its folder and
// files are its owner's alone, a new copy's from the start and an older
// copy's once it is opened.
TEST_F(LocalStoreTest, TheCopyIsReadableByItsOwnerOnly) {
    // Qt keeps permissions as hex digits, one each for owner, user, group and other. The mask
    // drops the first, so printing the rest in base 16 reads like a Unix mode: 0x7755 gives "755".
    // An absent file yields "missing" and fails the comparison.
    const auto modes = [](const QString& path) {
        const QFileInfo info(path);
        return info.exists() ? QString::number(int(info.permissions() & 0x0777), 16)
                             : QStringLiteral("missing");
    };
    const QString data = root() + QStringLiteral("/data");
    ASSERT_TRUE(FileManager::instance().set_data_folder(data).ok);
    const QString file = data + QStringLiteral("/sqlite/tesmora_local.db");
    // The new copy has to come first, since the second round loosens the permissions of the file
    // the first one leaves behind.
    for (const bool older_copy : {false, true}) {
        SCOPED_TRACE(older_copy ? "older copy" : "new copy");
        close_sqlite();
        if (older_copy) {
            // As earlier releases left it: folder 0755, files 0644.
            QFile::setPermissions(QFileInfo(file).absolutePath(), QFileDevice::Permissions(0x7755));
            // The results are ignored on purpose: SQLite normally removes the -wal and -shm files
            // when the last connection closes, so they may not be there to change.
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::setPermissions(file + QLatin1String(suffix), QFileDevice::Permissions(0x6644));
        } else {
            QDir(data).removeRecursively();
            ASSERT_TRUE(FileManager::instance().set_data_folder(data).ok);
        }
        Document user{{"username", "admin"}, {"password_hash", "$2b$12$..."}};
        upsert_document("users", user);
        EXPECT_EQ(get_sqlite_connection()->path(), file);
        EXPECT_EQ(modes(QFileInfo(file).absolutePath()), "700");
        // Checked while the connection is open, when the two side files exist; they carry recently
        // written rows, so they need the same protection as the main file.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modes(file + QLatin1String(suffix)), "600") << suffix;
    }
}

TEST_F(LocalStoreTest, FreeFunctionsWorkOnTheLocalStore) {
    Document user{{"username", "admin"}};
    upsert_document("users", user);
    EXPECT_TRUE(has_local_center_users());
    EXPECT_TRUE(find_local_user_by_username("ADMIN"));
    EXPECT_EQ(
        replace_collection("classes", {doc_of(hex_id(1), STORE_CENTER_A), doc_of(hex_id(2), STORE_CENTER_B)}),
        2);
    // Only class 2 belongs to another center. Class 1 stays and is the single row the wipe below
    // still counts, the user having been deleted by then.
    EXPECT_EQ(purge_other_centers(STORE_CENTER_A), 1);
    delete_document("users", user[u"_id"].text());
    EXPECT_FALSE(has_local_center_users());
    set_meta("center_id", STORE_CENTER_A);
    EXPECT_EQ(wipe_local_center(STORE_CENTER_A), 1);
    EXPECT_EQ(get_meta("center_id"), "");
}

TEST(StoreCodec, DumpMatchesSerializeThenJson) {
    const ObjectId id = new_id();
    const DateTime at = DateTime::from_civil(2025, 1, 2, 3, 4, 5, 6);
    const Document doc{{"_id", id},
                       {"at", at},
                       {"list", Array{id, at, Array{id}, Document{{"x", id}}}},
                       {"nested", Document{{"y", at}}},
                       {"n", nullptr},
                       {"d", 2.0},
                       {"s", u"chữ"}};
    // _dump must give exactly the bytes of the two-step route, so ids and dates are placed at the
    // top level, inside lists and in nested documents, where a shortcut could treat them
    // differently.
    EXPECT_EQ(store_codec::_dump(doc), dump_json(serialize_doc(doc)));
    // The _id is written as a bare hex string, not as a wrapped object, and keeps its place as the
    // first field.
    EXPECT_TRUE(store_codec::_dump(doc).startsWith(QByteArray("{\"_id\":\"" + id.hex().toUtf8() + "\"")));

    // Text of every shape comes back as it went in.
    const Document texts{{"ascii", QString(300, u'x')},
                         {"escapes", "tab\tquote\"back\\slash\nline\u0001"},
                         {QStringLiteral("tên"), u"Nguyễn Thị Ánh Tuyết 😀"},
                         {"empty", ""},
                         {QString(200, u'k'), Value(1)}};
    EXPECT_EQ(store_codec::_load(store_codec::_dump(texts)), texts);
}

TEST_F(SqliteStoreTest, ThreadsShareOneStore) {
    constexpr int WRITERS = 3, PER_WRITER = 60;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w) {
        // w is captured by value because the loop changes it while the threads start. Each writer
        // uses its own id range (0 to 59, 1000 to 1059, 2000 to 2059), so no two of them touch the
        // same document.
        threads.emplace_back([&, w] {
            try {
                for (int i = 0; i < PER_WRITER; ++i) {
                    Document d = doc_of(hex_id(w * 1000 + i));
                    store().upsert_document("students", d);
                    if (i % 10 == 0)
                        store().delete_document("students", hex_id(w * 1000 + i));
                }
            } catch (...) {
                // An exception leaving a thread function would end the whole process, so it is
                // turned into a flag that the main thread checks after joining.
                failed = true;
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            try {
                for (int i = 0; i < 200; ++i) {
                    const auto docs = store().documents("students");
                    // A snapshot is always in id order and never changes under the reader.
                    const QStringList ids = ids_of(docs);
                    QStringList sorted = ids;
                    sorted.sort();
                    // The ids are extracted a second time from the same snapshot, while the
                    // writers go on, to catch a change made under the reader.
                    if (ids != sorted || ids_of(docs) != ids)
                        failed = true;
                }
            } catch (...) {
                failed = true;
            }
        });
    }
    // All threads must be finished before the checks, and before the locals they captured by
    // reference go out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(failed);
    // Each writer deletes again the documents with i = 0, 10, 20, 30, 40 and 50, so 54 of its 60
    // remain, 162 in all.
    const int expected = WRITERS * (PER_WRITER - PER_WRITER / 10);
    EXPECT_EQ(store().documents("students")->size(), size_t(expected));
    SqliteStore cold(db_path());
    EXPECT_EQ(*cold.documents("students"), *store().documents("students"));
}

TEST(StoreCodec, LoadKeepsEveryFieldName) {
    // Repeated names keep the last value; long and many distinct names all survive.
    const Document repeated = store_codec::_load(R"({"a": 1, "b": 2, "a": 3})");
    EXPECT_EQ(repeated, (Document{{"a", 3}, {"b", 2}}));
    // The repeated "a" takes the last value but keeps its first position, hence a before b.
    EXPECT_EQ(repeated.keys(), (QStringList{"a", "b"}));
    Document many;
    for (int i = 0; i < 3000; ++i)
        many.set(QStringLiteral("k%1").arg(i), i);
    many.set(QString(100, u'ư'), "long");
    const Document back = store_codec::_load(store_codec::_dump(many));
    EXPECT_EQ(back, many);
    EXPECT_EQ(back.keys(), many.keys());
}

// A cold read of a collection larger than one decoding batch: every
// document, decoded, in id order; the cache built from it then takes writes
// in the middle and at the ends like any other.
TEST_F(SqliteStoreTest, ALargeColdReadKeepsOrderAndTakesLaterWrites) {
    std::vector<Document> docs;
    for (int i = 0; i < 5000; ++i) {
        // Handed over in descending order, from 4999 down to 0, so the ascending order of the read
        // must come from the store. The field n repeats the number in the id and ties each
        // document's content to its position.
        Document d = doc_of(hex_id(4999 - i), STORE_CENTER_A);
        d.set(QStringLiteral("n"), 4999 - i);
        docs.push_back(d);
    }
    store().replace_collection("students", docs);

    SqliteStore cold(db_path());
    const auto read = cold.documents("students");
    ASSERT_EQ(read->size(), 5000u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ((*read)[size_t(i)][u"n"], Value(i)) << i;
    EXPECT_TRUE((*read)[0][u"_id"].is_object_id());

    // These writes follow the cold read, so they go into the cache it built: one replacement in
    // the middle, a removal at each end and an addition behind the last id.
    Document changed = doc_of(hex_id(2500), STORE_CENTER_A);
    changed.set(QStringLiteral("n"), -1);
    cold.upsert_document("students", changed);
    cold.delete_documents("students", {hex_id(0), hex_id(4999)});
    Document added = doc_of(hex_id(6000), STORE_CENTER_A);
    cold.upsert_document("students", added);
    const auto after = cold.documents("students");
    // 5000 minus the two deleted plus the one added. With id 0 gone, id 2500 has moved up to index
    // 2499.
    ASSERT_EQ(after->size(), 4999u);
    EXPECT_EQ(after->front()[u"n"], Value(1));
    EXPECT_EQ((*after)[2499][u"n"], Value(-1));
    EXPECT_EQ(after->back()[u"_id"].text(), hex_id(6000));
    EXPECT_EQ(*after, *SqliteStore(db_path()).documents("students"));
}
