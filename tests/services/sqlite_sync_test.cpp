/*
 * Tests the copying of one center's data from the server, or from a ready payload, into the local
 * SQLite store, and the decisions around it: when a sync is due, when a center counts as large and
 * when the copy may serve reads. A sync stores the center, then one collection after another, each
 * in its own transaction, and writes the metadata once they are all in. The data version is
 * stamped last, and only if the server's version held still during the pull. Failures therefore
 * matter by position: collections already stored stay, the current one is kept as it was, and the
 * copy is not marked as synced. Tests prepare the server and the copy separately and then inspect
 * both.
 */
#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "jobs/background_jobs.h"
#include "services/sqlite_sync_service.h"
#include "support/collections.h"
#include "support/counting_database.h"
#include "support/object_ids.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "sync/backup_payload.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// A collection the payload does not carry: only the purge touches it.
const QString NOTES_COLLECTION = QStringLiteral("notes");

// The extra fields are set after the generated ones, so a caller can pass its own _id to replace
// the random one. The account tests use this to give one account to several stores.
Document doc_of(const QString& center_id, std::initializer_list<Document::Entry> fields = {}) {
    Document doc{{QStringLiteral("_id"), new_id()}, {QStringLiteral("center_id"), oid(center_id)}};
    for (const auto& [key, value] : fields)
        doc.set(key, value);
    return doc;
}

Array array_of(const std::vector<Document>& docs) {
    Array list;
    for (const Document& doc : docs)
        list.push_back(doc);
    return list;
}

}  // namespace

class SqliteSyncTest : public ServerTest {
protected:
    // The clock source and the stop of background jobs reach beyond the fixture. Left in place, a
    // fixed time or a stopped state would carry over into the next test.
    void TearDown() override {
        set_clock_source({});
        reset_background_jobs();
        ServerTest::TearDown();
    }

    // A sync needs this record on the server: for a center without one it answers that the center
    // was not found.
    void seed_server_center(const QString& center_id, const QString& code) {
        server_collection(QStringLiteral("centers"))
            ->insert_one(Document{{QStringLiteral("_id"), oid(center_id)},
                                  {QStringLiteral("name"), QString(QStringLiteral("Trung tâm ") + code)},
                                  {QStringLiteral("code"), code}});
    }
    // What reaches the server can differ from what the caller passed, because with_own_unique_keys
    // works on each document first. The caller's documents are not changed, so comparisons should
    // use ids or fields set by the test.
    void server_insert(const QString& collection, const std::vector<Document>& docs) {
        std::vector<Document> seeded;
        for (const Document& doc : docs)
            seeded.push_back(with_own_unique_keys(collection, doc));
        server_collection(collection)->insert_many(seeded);
    }
    // There is no filter by center, so a size checked with this also reveals rows of another
    // center that should have gone.
    std::vector<Document> local_docs(const QString& collection) {
        return local_db()->collection(collection)->find();
    }
    std::optional<Document> local_doc(const QString& collection, const Value& id) {
        return local_db()->collection(collection)->find_one(Document{{QStringLiteral("_id"), id}});
    }

    SqliteSyncService service;
};

TEST_F(SqliteSyncTest, FullSyncCopiesTheCenterStampsTheCopyAndReportsEachStep) {
    set_hybrid_session(user_id, center_a);
    // The second center and its student are there to be left out: without them a sync that ignored
    // the center would pass as well.
    seed_server_center(center_a, QStringLiteral("TTA"));
    seed_server_center(center_b, QStringLiteral("TTB"));
    const Document owner = doc_of(center_a, {{QStringLiteral("username"), "owner"},
                                             {QStringLiteral("password_hash"), "$2b$12$hash"},
                                             {QStringLiteral("remember_token_hash"), "token"}});
    server_insert(USERS, {owner});
    server_insert(STUDENTS, {doc_of(center_a), doc_of(center_a), doc_of(center_a), doc_of(center_b)});
    server_insert(QStringLiteral("classrooms"), {doc_of(center_a)});
    server_insert(QStringLiteral("tuition_bills"), {doc_of(center_a), doc_of(center_a)});
    server_insert(QStringLiteral("grade_entries"), {doc_of(center_a)});
    server_insert(QStringLiteral("audit_logs"), {doc_of(center_a)});
    // An arbitrary version, different from the copy's starting value, so finding 12 in the copy
    // proves that it was taken from the server.
    set_server_version(center_a, 12);

    QStringList texts;
    // Both start as true and are combined with the state at every progress text, so a single wrong
    // moment during the run stays visible at the end.
    bool flag_raised = true;
    bool reads_local = true;
    SyncCenterOptions options;
    options.actor_name = QStringLiteral("Chủ");
    options.progress = [&](const QString& text) {
        texts << text;
        flag_raised = flag_raised && is_sync_in_progress();
        reads_local = reads_local && should_read_sqlite();
    };
    const ServiceResult result = service.sync_center(center_a, options);

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    // The total counts the center too: 1 center, 1 account, 3 students, 1 class, 2 bills, 1 grade
    // and 1 audit entry make 10. The brackets name only four of these groups.
    EXPECT_EQ(result.message,
              QStringLiteral("Đã đồng bộ đầy đủ sang SQLite local: 10 bản ghi (HV 3, lớp 1, HP 2, điểm 1)."));
    // Each collection is read when its turn comes and stored before the
    // next is read: a group's loading line comes before its first collection.
    QStringList expected = {
        QStringLiteral("Đang lấy dữ liệu từ máy chủ…"),
        QStringLiteral("Đang tải thông tin trung tâm…"),
        QStringLiteral("Đang ghi backup local (SQLite)…"),
        QStringLiteral("Đang lưu trung tâm vào SQLite…"),
    };
    // The keys are the first collection of each group, in the payload's naming. Collections that
    // are not listed get no loading line of their own and fall under the one before.
    const std::map<QString, QString> loading = {
        {QStringLiteral("branches"), QStringLiteral("Đang tải chi nhánh & tài khoản…")},
        {QStringLiteral("students"), QStringLiteral("Đang tải học viên & nhân sự…")},
        {QStringLiteral("classrooms"), QStringLiteral("Đang tải lớp học & lịch…")},
        {QStringLiteral("tuition_bills"), QStringLiteral("Đang tải học phí…")},
        {QStringLiteral("attendance_sessions"), QStringLiteral("Đang tải điểm danh & điểm số…")},
        {QStringLiteral("files"), QStringLiteral("Đang tải kho & chi phí…")},
        {QStringLiteral("audit_logs"), QStringLiteral("Đang tải nhật ký hệ thống…")},
    };
    // The expected lines follow the program's own table, so both the order and the numbering come
    // from it. The center is stored before this list and has no number.
    for (qsizetype i = 0; i < BACKUP_KEY_TO_COLLECTION.size(); ++i) {
        if (const auto text = loading.find(BACKUP_KEY_TO_COLLECTION[i].key); text != loading.end())
            expected << text->second;
        expected
            << QStringLiteral("Đang lưu %1 (%2/29)…").arg(BACKUP_KEY_TO_COLLECTION[i].collection).arg(i + 1);
    }
    EXPECT_EQ(texts, expected);
    // A fixed name and position, since the loop above would follow a reordered table without
    // noticing.
    EXPECT_TRUE(texts.contains(QStringLiteral("Đang lưu class_curriculum_sessions (8/29)…")));
    EXPECT_TRUE(flag_raised) << "the flag is up for the whole run";
    EXPECT_FALSE(reads_local) << "meanwhile routed reads go to the server";
    EXPECT_FALSE(is_sync_in_progress());

    EXPECT_EQ(local_docs(STUDENTS).size(), 3u) << "only the center's own documents";
    const auto user = local_doc(USERS, owner[u"_id"]);
    ASSERT_TRUE(user);
    EXPECT_EQ((*user)[u"password_hash"], Value("$2b$12$hash")) << "the sync collects the hashes";
    // Password hashes are copied so that sign-in works on the local data. Remember tokens are not:
    // they are dropped on the way into the copy.
    EXPECT_FALSE(user->contains("remember_token_hash"));
    EXPECT_TRUE(local_doc(QStringLiteral("centers"), oid(center_a)));

    EXPECT_EQ(get_meta(QStringLiteral("center_id")), center_a);
    EXPECT_EQ(get_meta(QStringLiteral("center_code")), QStringLiteral("TTA"));
    EXPECT_EQ(get_meta(QStringLiteral("center_name")), QStringLiteral("Trung tâm TTA"));
    // The text must parse as a date, because the age of the last snapshot is later worked out from
    // it.
    EXPECT_TRUE(DateTime::from_iso(get_meta(QStringLiteral("last_sync_at"))));
    const auto counts = parse_json_document(get_meta(QStringLiteral("last_sync_counts")).toUtf8());
    ASSERT_TRUE(counts);
    // 29 collections and the center make 30 counts. The center comes first, as it is stored first.
    EXPECT_EQ(counts->keys().size(), 30);
    EXPECT_EQ(counts->keys().first(), QStringLiteral("centers"));
    EXPECT_EQ((*counts)[u"students"].as_int(), 3);

    EXPECT_EQ(local_data_version(), 12);
    // Two records are kept: the version of the copy itself, and the version up to which this user
    // is synced. A full sync brings both to the server's 12.
    EXPECT_EQ(user_synced_version(center_a, user_id, false), 12);
    // The same question was answered with no during the run. Reads move to the copy only when the
    // flag is down again and the copy is complete.
    EXPECT_TRUE(should_read_sqlite()) << "the copy now serves reads";
}

// A write lands while the snapshot is read: one more pull, and the copy is
// stamped only when that pull saw the version hold still.
TEST_F(SqliteSyncTest, VersionMovingDuringThePullTriggersExactlyOneMorePull) {
    struct Case {
        const char* name;
        int writes;  // one write during each of the first `writes` pulls
        qint64 stamped;
    };
    // The server starts at 12. With one write the first pull sees 12 and then 13, and the second
    // sees 13 both times, so 13 is stamped. With two writes the second pull sees 13 and then 14,
    // so nothing is stamped and the copy stays at 0.
    const Case cases[] = {
        {"moved once", 1, 13},
        {"moved during both pulls", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its raised version and its center record behind. The record goes
        // too, because the same _id is inserted again below.
        server_collection(CENTER_SYNC_STATE_COLLECTION)->delete_many({});
        server_collection(QStringLiteral("centers"))->delete_many({});
        seed_server_center(center_a, QStringLiteral("TTA"));
        set_server_version(center_a, 12);
        // With the copy at 0, a stamp that was withheld can be told from one that was written.
        set_local_data_version(0);
        set_hybrid_session(user_id, center_a);

        int writes_left = c.writes;
        QStringList texts;
        SyncCenterOptions options;
        options.progress = [&](const QString& text) {
            texts << text;
            // Between the two version reads of a pull.
            if (text == QStringLiteral("Đang tải thông tin trung tâm…") && writes_left > 0) {
                --writes_left;
                BumpOptions bump;
                bump.collection_name = STUDENTS;
                // Stands for another user's change: only the version moves, which is what the sync
                // watches. No student has to change for it.
                bump_data_version(center_a, bump);
            }
        };
        const ServiceResult result = service.sync_center(center_a, options);

        // The sync succeeds even when the version moved in both pulls. The data is stored, only
        // not vouched for, and a copy without a stamp counts as due at the next check.
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        // Two pulls in both cases: a second movement does not start a third, so steady writing on
        // the server cannot keep the sync going forever.
        EXPECT_EQ(texts.count(QStringLiteral("Đang lấy dữ liệu từ máy chủ…")), 2);
        EXPECT_EQ(texts.count(QStringLiteral("Phát hiện dữ liệu mới — đồng bộ lại…")), 1);
        EXPECT_EQ(server_version(center_a), 12 + c.writes);
        EXPECT_EQ(local_data_version(), c.stamped);
    }
}

TEST_F(SqliteSyncTest, StoredAccountsKeepTheCopysPasswordHashAndLoseRememberTokens) {
    seed_copy(center_a, 3, false);
    struct Account {
        const char* name;
        Value local_hash;    // null: not in the copy
        Value payload_hash;  // null: field missing
        Value stored_hash;   // null: no hash stored
    };
    // The payload's hash wins if it has one; missing and empty both count as having none, and then
    // the hash in the copy is kept. So old1 and old2 survive, while old3 gives way to new3. The
    // last account has no hash on either side and is stored without one.
    const Account accounts[] = {
        {"hash missing in the payload", "old1", Value(), "old1"},
        {"hash empty in the payload", "old2", "", "old2"},
        {"payload brings its own hash", "old3", "new3", "new3"},
        {"new account without a hash", Value(), Value(), Value()},
    };
    std::vector<Document> payload_users;
    std::vector<ObjectId> ids;
    for (const Account& a : accounts) {
        const ObjectId id = new_id();
        ids.push_back(id);
        // An account without a local hash is not put into the copy at all, which makes it a new
        // account for the sync.
        if (!a.local_hash.is_null()) {
            Document local = doc_of(
                center_a, {{QStringLiteral("_id"), id}, {QStringLiteral("password_hash"), a.local_hash}});
            upsert_document(USERS, local);
        }
        // As the gateway delivers them: ids and dates as text.
        Document sent{{QStringLiteral("_id"), id.hex()},
                      {QStringLiteral("center_id"), center_a},
                      {QStringLiteral("username"), QString::fromUtf8(a.name)},
                      {QStringLiteral("remember_token_hash"), "token"}};
        if (!a.payload_hash.is_null())
            sent.set(QStringLiteral("password_hash"), a.payload_hash);
        payload_users.push_back(sent);
    }
    const BackupPayload payload{{QStringLiteral("center"), Document{{QStringLiteral("_id"), center_a}}},
                                {QStringLiteral("users"), array_of(payload_users)}};
    ASSERT_TRUE(service.sync_from_backup_payload(payload).ok);

    for (size_t i = 0; i < std::size(accounts); ++i) {
        SCOPED_TRACE(accounts[i].name);
        // The payload carried the id as text, but the lookup uses the ObjectId. Finding the
        // account shows that ids are converted before they are stored, and matching it with its
        // old hash depends on the same conversion.
        const auto user = local_doc(USERS, ids[i]);
        ASSERT_TRUE(user);
        EXPECT_FALSE(user->contains("remember_token_hash"));
        const Value* hash = user->find(u"password_hash");
        if (accounts[i].stored_hash.is_null()) {
            // A missing field and an empty one are equally good here; what matters is that no hash
            // was made up.
            EXPECT_TRUE(!hash || !hash->truthy());
        } else {
            ASSERT_TRUE(hash);
            EXPECT_EQ(*hash, accounts[i].stored_hash);
        }
    }
    // One row for each account: the known ones were replaced rather than stored a second time
    // under a text id.
    EXPECT_EQ(local_docs(USERS).size(), std::size(accounts));
}

TEST_F(SqliteSyncTest, StoringIntoAnotherStoreLeavesTheProgramsCopyAlone) {
    seed_copy(center_a, 3, false);
    // Center and student count are taken before the store runs, to be compared with the program's
    // copy at the end.
    const QString copy_center = get_meta(QStringLiteral("center_id"));
    const size_t copy_students = local_docs(STUDENTS).size();
    // The same account in both stores, each with its own hash: the one kept
    // must come from the store being written.
    const ObjectId user_id = new_id();
    // Here user_id is the id just made for this test, which hides the fixture's member of the same
    // name.
    Document program_user =
        doc_of(center_a, {{QStringLiteral("_id"), user_id}, {QStringLiteral("password_hash"), "program"}});
    upsert_document(USERS, program_user);

    // An in-memory SQLite database belongs to its own connection, so this store shares nothing
    // with the program's copy.
    SqliteStore other(QStringLiteral(":memory:"));
    Document other_user =
        doc_of(center_b, {{QStringLiteral("_id"), user_id}, {QStringLiteral("password_hash"), "other"}});
    other.upsert_document(USERS, other_user);
    // A row of center_a in a collection that the payload does not carry. It can disappear only
    // through the purge that follows the change to center_b.
    Document other_note = doc_of(center_a);
    other.upsert_document(NOTES_COLLECTION, other_note);

    const BackupPayload payload{
        {QStringLiteral("center"),
         Document{{QStringLiteral("_id"), center_b}, {QStringLiteral("code"), "TTB"}}},
        {QStringLiteral("users"),
         Array{Document{{QStringLiteral("_id"), user_id.hex()}, {QStringLiteral("center_id"), center_b}}}},
        {QStringLiteral("students"), Array{doc_of(center_b)}}};
    StorePayloadOptions options;
    options.yield_between = false;
    // The target store is passed in, so everything it reads or writes, including old hashes and
    // metadata, has to go through that argument and not through the program's connection.
    ASSERT_TRUE(SqliteSyncService::store_backup_payload(other, payload, options).ok);

    EXPECT_EQ(other.get_meta(QStringLiteral("center_id")), center_b);
    EXPECT_EQ(other.get_meta(QStringLiteral("center_code")), QStringLiteral("TTB"));
    ASSERT_EQ(other.documents(USERS)->size(), 1u);
    // The payload brings no hash, so the old one is kept. Finding "program" here would mean that
    // it was looked up in the wrong store.
    EXPECT_EQ(other.documents(USERS)->front()[u"password_hash"], Value("other"));
    EXPECT_EQ(other.documents(STUDENTS)->size(), 1u);
    EXPECT_TRUE(other.documents(NOTES_COLLECTION)->empty()) << "the other center's rows are purged";

    EXPECT_EQ(get_meta(QStringLiteral("center_id")), copy_center);
    EXPECT_EQ(local_docs(STUDENTS).size(), copy_students);
    // The program's account keeps its own hash, and the checks above it cover the center and the
    // students.
    EXPECT_EQ(local_doc(USERS, user_id)->value(u"password_hash"), Value("program"));
}

TEST_F(SqliteSyncTest, PayloadWithoutCenterReplacesCollectionsButNeitherClaimsNorPurges) {
    // One note for each of two centers: a purge for either center would remove at least one of
    // them, so both must still be there at the end.
    Document a_note = doc_of(center_a);
    Document b_note = doc_of(center_b);
    upsert_document(NOTES_COLLECTION, a_note);
    upsert_document(NOTES_COLLECTION, b_note);
    Document old_student = doc_of(center_a);
    upsert_document(STUDENTS, old_student);

    const Document student = doc_of(center_b);
    // Without a center the store cannot tell whose data this is, so it may replace the collections
    // it was given but has no ground for removing other rows.
    const BackupPayload payload{{QStringLiteral("students"), Array{student}}};
    const ServiceResult result = service.sync_from_backup_payload(payload);

    ASSERT_TRUE(result.ok);
    // The total is 1, as there is no center to add to the single student.
    EXPECT_EQ(result.message,
              QStringLiteral("Đã đồng bộ đầy đủ sang SQLite local: 1 bản ghi (HV 1, lớp 0, HP 0, điểm 0)."));
    // The whole collection is replaced, whichever center its rows belonged to: the student of
    // center_a is gone although nothing was purged.
    ASSERT_EQ(local_docs(STUDENTS).size(), 1u);
    EXPECT_EQ(local_docs(STUDENTS).front()[u"_id"], student[u"_id"]);
    EXPECT_EQ(get_meta(QStringLiteral("center_id")), QString());
    EXPECT_EQ(local_docs(NOTES_COLLECTION).size(), 2u) << "nothing purged";
    // The time is recorded even when no center is named, so the age check has a snapshot to go by.
    EXPECT_FALSE(get_meta(QStringLiteral("last_sync_at")).isEmpty());
}

TEST_F(SqliteSyncTest, PayloadOfAnotherCenterReplacesTheCopyOfTheFirst) {
    // The copy starts at version 9, so a number wrongly kept for the new center would show at the
    // end.
    seed_copy(center_a, 9);
    set_meta(QStringLiteral("center_code"), QStringLiteral("AAA"));
    Document a_note = doc_of(center_a);
    // Three kinds of rows of the first center have to go: this note through the purge, the student
    // through replacement, and the center's own record, which would otherwise stand beside the new
    // one.
    upsert_document(NOTES_COLLECTION, a_note);
    Document a_student = doc_of(center_a);
    upsert_document(STUDENTS, a_student);
    Document a_center{{QStringLiteral("_id"), oid(center_a)}};
    upsert_document(QStringLiteral("centers"), a_center);

    const Document b_student = doc_of(center_b);
    const Document b_user = doc_of(center_b, {{QStringLiteral("username"), "b"}});
    const BackupPayload payload{
        {QStringLiteral("center"), Document{{QStringLiteral("_id"), center_b},
                                            {QStringLiteral("code"), "BBB"},
                                            {QStringLiteral("name"), "Trung tâm B"}}},
        {QStringLiteral("backup_time"), ""},
        {QStringLiteral("students"), Array{b_student}},
        {QStringLiteral("users"), Array{b_user}},
    };
    ASSERT_TRUE(service.sync_from_backup_payload(payload).ok);

    EXPECT_EQ(get_meta(QStringLiteral("center_id")), center_b);
    // Code and name have to change together with the id, or the copy would show the first center's
    // label over the second one's data.
    EXPECT_EQ(get_meta(QStringLiteral("center_code")), QStringLiteral("BBB"));
    EXPECT_EQ(get_meta(QStringLiteral("center_name")), QStringLiteral("Trung tâm B"));
    ASSERT_EQ(local_docs(STUDENTS).size(), 1u);
    EXPECT_EQ(local_docs(STUDENTS).front()[u"_id"], b_student[u"_id"]);
    ASSERT_EQ(local_docs(USERS).size(), 1u);
    EXPECT_EQ(local_docs(USERS).front()[u"_id"], b_user[u"_id"]);
    // Only one center record remains, so the first center's did not survive next to the new one.
    ASSERT_EQ(local_docs(QStringLiteral("centers")).size(), 1u);
    EXPECT_EQ(local_docs(QStringLiteral("centers")).front()[u"_id"], Value(oid(center_b)));
    EXPECT_TRUE(local_docs(NOTES_COLLECTION).empty())
        << "A's rows in collections the payload does not carry are purged";
    EXPECT_EQ(local_data_version(), 0) << "B's copy never carries A's version; only a caller that knows "
                                          "B's version stamps it";
}

TEST_F(SqliteSyncTest, FailingStoreKeepsWhatWasReplacedAndLeavesMetaAlone) {
    // Both interruptions come at the progress text named: a failing callback
    // before `students` is stored, a stop before the collection after `users`.
    struct Case {
        const char* name;
        const char* at;
        std::function<void()> interrupt;
        const char* message;
    };
    // Each text is announced before its collection is stored. Throwing at students therefore
    // leaves them untouched, while a stop raised at users still lets the accounts be stored and
    // takes effect before the students. Both cases end in the same state: new accounts, old
    // students.
    const Case cases[] = {
        {"progress callback fails", "Đang lưu students (3/29)…",
         [] { throw std::runtime_error("hộp thoại đã đóng"); }, "hộp thoại đã đóng"},
        {"program exits", "Đang lưu users (2/29)…", [] { stop_background_jobs(0); },
         "Đồng bộ đã dừng vì chương trình đang đóng."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stop lasts until it is reset, so each case begins with jobs allowed to run.
        reset_background_jobs();
        // Both values start empty, so anything written by a run that failed would show up below.
        set_meta(QStringLiteral("last_sync_at"), QString());
        set_meta(QStringLiteral("center_id"), QString());
        Document old_student = doc_of(center_a);
        // The old student belongs to another center than the payload, and the accounts start out
        // empty. Each collection then shows by its content whether it was replaced.
        replace_collection(STUDENTS, {old_student});
        replace_collection(USERS, {});

        const Document user = doc_of(center_b);
        const BackupPayload payload{{QStringLiteral("center"), Document{{QStringLiteral("_id"), center_b}}},
                                    {QStringLiteral("users"), Array{user}},
                                    {QStringLiteral("students"), Array{doc_of(center_b)}}};
        const QString at = QString::fromUtf8(c.at);
        const ServiceResult result = service.sync_from_backup_payload(payload, [&](const QString& text) {
            if (text == at)
                c.interrupt();
        });

        EXPECT_FALSE(result.ok);
        // Collections were replaced: the message says the copy is now part new.
        EXPECT_TRUE(result.message.startsWith(QStringLiteral("Đồng bộ dừng giữa chừng: ") +
                                              QString::fromUtf8(c.message)))
            << result.message.toStdString();
        // There is no transaction around the whole run, so a later failure does not bring back
        // accounts that were already replaced.
        ASSERT_EQ(local_docs(USERS).size(), 1u) << "replaced before the interruption";
        ASSERT_EQ(local_docs(STUDENTS).size(), 1u);
        EXPECT_EQ(local_docs(STUDENTS).front()[u"_id"], old_student[u"_id"]) << "untouched";
        // Without a sync time or center the mixed copy does not pass for a finished snapshot.
        EXPECT_EQ(get_meta(QStringLiteral("last_sync_at")), QString());
        EXPECT_EQ(get_meta(QStringLiteral("center_id")), QString());
    }
}

TEST_F(SqliteSyncTest, StoreErrorIsLogged) {
    LogCapture log;
    // The callback fails at the first text, when no collection has been replaced yet. The message
    // is therefore the bare cause, without the opening that warns of a copy that is part new.
    const ServiceResult result = service.sync_from_backup_payload(
        BackupPayload{}, [](const QString&) { throw std::runtime_error("boom"); });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, QStringLiteral("boom"));
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("SQLite sync from backup failed")));
}

TEST_F(SqliteSyncTest, NeedsAutoSyncComparesVersionsForACenter) {
    struct Case {
        const char* name;
        QString copy_center;
        qint64 local;
        qint64 server;  // -1: server unreachable
        bool due;
    };
    // With a center the versions decide. A server that cannot be reached never makes a sync due,
    // since there would be nothing to pull from. Versions are counted for each center separately,
    // so 5 against 5 means nothing when the copy belongs to another center, and the last case is
    // due.
    const Case cases[] = {
        {"versions agree", center_a, 5, 5, false},
        {"copy behind", center_a, 5, 6, true},
        {"copy never stamped", center_a, 0, 0, true},
        {"server unreachable, copy stamped", center_a, 5, -1, false},
        {"server unreachable, copy never stamped", center_a, 0, -1, false},
        {"copy of another center with the same number", center_b, 5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the server version is set: the refusal left by an unreachable case
        // would make that write fail.
        FileServerFaults::clear();
        set_meta(QStringLiteral("center_id"), c.copy_center);
        set_local_data_version(c.local);
        if (c.server >= 0)
            set_server_version(center_a, c.server);
        else
            FileServerFaults::refuse_connections();
        // A recent snapshot would not make it due by age.
        set_meta(QStringLiteral("last_sync_at"), DateTime::now_utc().to_iso());
        EXPECT_EQ(service.needs_auto_sync({.center_id = center_a}), c.due);
    }
}

TEST_F(SqliteSyncTest, NeedsAutoSyncWithoutCenterGoesByTheAgeOfTheLastSnapshot) {
    // The time is fixed at 09:00, so the ages in the table are exact: 08:31 is 29 minutes old and
    // 08:30 is 30.
    const qint64 now = DateTime::from_civil(2026, 3, 10, 9, 0).msecs();
    set_clock_source([now] { return now; });
    struct Case {
        QString last_sync_at;
        int max_age;
        bool due;
    };
    // A sync is due once the age reaches the limit, so 30 minutes of 30 is due and 29 is not. A
    // missing or unreadable time is due as well. With its offset applied, 08:31+07:00 would be
    // 01:31 and 449 minutes old; it is read as 08:31, 29 minutes old, and is not due. At 08:51 the
    // age is 9 minutes, within a limit of 10 but past one of 5.
    const Case cases[] = {
        {QString(), 30, true},
        {QStringLiteral("2026-03-10T08:31:00.000"), 30, false},  // 29 minutes
        {QStringLiteral("2026-03-10T08:30:00.000"), 30, true},   // 30 minutes
        {QStringLiteral("2026-03-10T08:31:00Z"), 30, false},
        {QStringLiteral("2026-03-10T08:30:00Z"), 30, true},
        {QStringLiteral("2026-03-10T08:31:00+07:00"), 30, false},  // the offset is dropped
        {QStringLiteral("2026-03-10T08:51:00"), 10, false},
        {QStringLiteral("2026-03-10T08:51:00"), 5, true},
        {QStringLiteral("hôm qua"), 30, true},
    };
    for (const Case& c : cases) {
        set_meta(QStringLiteral("last_sync_at"), c.last_sync_at);
        // An empty center turns the version comparison off, and the age alone decides.
        EXPECT_EQ(service.needs_auto_sync({.center_id = {}, .max_age_minutes = c.max_age}), c.due)
            << c.last_sync_at.toStdString() << " / " << c.max_age;
    }
}

TEST_F(SqliteSyncTest, AutoSyncSkipsACurrentCopyUnlessForced) {
    set_hybrid_session(user_id, center_a);
    seed_server_center(center_a, QStringLiteral("TTA"));
    seed_copy(center_a, 4);
    // The same number as in the seeded copy, so there is nothing to fetch until the version is
    // raised below.
    set_server_version(center_a, 4);

    const ServiceResult skipped = service.auto_sync_if_needed(center_a);
    // Skipping is answered with ok false although nothing went wrong. A caller that treats every
    // false as an error would report a current copy as a failure.
    EXPECT_FALSE(skipped.ok);
    EXPECT_EQ(skipped.message, QStringLiteral("SQLite local đã khớp data_version trên Mongo."));
    EXPECT_EQ(user_synced_version(center_a, user_id, false), 4) << "the user is marked current";
    // The seeded account is not on the server, so it serves as a marker: it survives a skipped
    // sync and vanishes in a real one.
    EXPECT_EQ(local_docs(USERS).size(), 1u) << "the copy was left alone";

    AutoSyncOptions force;
    // Forcing passes over the comparison of versions, so the copy is pulled again although both
    // stand at 4.
    force.force = true;
    const ServiceResult forced = service.auto_sync_if_needed(center_a, force);
    EXPECT_TRUE(forced.ok) << forced.message.toStdString();
    EXPECT_TRUE(local_docs(USERS).empty()) << "replaced by the server's (no accounts there)";
    EXPECT_EQ(local_data_version(), 4);

    // The server is now one ahead, 5 against 4, and the same call that was skipped before runs
    // without being forced.
    set_server_version(center_a, 5);
    EXPECT_TRUE(service.auto_sync_if_needed(center_a).ok) << "due: the copy is behind";
    EXPECT_EQ(local_data_version(), 5);
}

TEST_F(SqliteSyncTest, SyncCenterRefusalsAndFailures) {
    // An id of nothing but spaces counts as missing and is refused before anything else is looked
    // at.
    EXPECT_EQ(service.sync_center(QStringLiteral("  ")).message, QStringLiteral("Thiếu mã trung tâm."));

    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    EXPECT_EQ(service.sync_center(center_a).message,
              QStringLiteral("Đang ở chế độ SQLite local — không đồng bộ từ Mongo."));
    // A refusal must not leave the flag up, because routed reads go to the server for as long as
    // it is.
    EXPECT_FALSE(is_sync_in_progress());
    // The next call has to get past the check of the mode to reach the search for the center.
    set_runtime_mode(RuntimeMode::ONLINE);

    LogCapture log;
    // This center was never put on the server, so the sync starts and then fails. Unlike the
    // refusals above, that is logged as an error.
    const ServiceResult missing = service.sync_center(center_b);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, QStringLiteral("Không tìm thấy trung tâm."));
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("SQLite full sync failed")));
    // The flag comes down after a failure too; a flag left up would keep reads away from the copy.
    EXPECT_FALSE(is_sync_in_progress());
    EXPECT_EQ(local_data_version(), 0);
}

TEST_F(SqliteSyncTest, EstimateCountsTheMainCollectionsAndStopsOnceLarge) {
    std::vector<Document> many;
    for (int i = 0; i < 5000; ++i)
        many.push_back(doc_of(center_a));
    server_insert(STUDENTS, many);
    server_insert(QStringLiteral("classrooms"), {doc_of(center_a), doc_of(center_a)});
    // The count stops at one more than the limit of 4,000, which is enough to call the center
    // large: 5,000 students give 4,001, and the two classrooms add nothing.
    EXPECT_EQ(SqliteSyncService::estimate_center_docs(center_a), 4001) << "stops after students";
    EXPECT_TRUE(SqliteSyncService::is_large_first_sync(center_a));

    // A small center, beside documents of others; a failing count is skipped.
    server_insert(STUDENTS, {doc_of(center_b)});
    server_insert(QStringLiteral("classrooms"), {doc_of(center_b), doc_of(center_b)});
    server_insert(USERS, {doc_of(center_b)});
    server_insert(QStringLiteral("schedule_slots"), {doc_of(center_b)});
    server_insert(QStringLiteral("expenses"), {doc_of(center_b)});  // not a main collection
    // 1 student, 2 classrooms, 1 account and 1 schedule slot make 5. The expense is not counted,
    // and neither are the thousands of students of the other center.
    EXPECT_EQ(SqliteSyncService::estimate_center_docs(center_b), 5);
    EXPECT_FALSE(SqliteSyncService::is_large_first_sync(center_b));
    FileServerFaults::fail_reads(QStringLiteral("classrooms"));
    // The two classrooms drop out and the other 3 are still counted, so one failing collection
    // lowers the estimate instead of ending it.
    EXPECT_EQ(SqliteSyncService::estimate_center_docs(center_b), 3);
    FileServerFaults::clear();

    // A malformed id gives 0 without an error, so such a center is never called large.
    EXPECT_EQ(SqliteSyncService::estimate_center_docs(QStringLiteral("bad")), 0);
    close_connection();
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    // Having no server at all is different from one failing count: it throws, because a returned 0
    // would pass for a small center.
    EXPECT_THROW(SqliteSyncService::estimate_center_docs(center_b), std::exception) << "no server to ask";
    set_runtime_mode(RuntimeMode::ONLINE);
}

TEST_F(SqliteSyncTest, LocalReadyWithAccountsOfAnyCenter) {
    // A copy without accounts is not ready, as nobody could sign in on it.
    EXPECT_FALSE(SqliteSyncService::local_ready());
    seed_copy(center_a, 1, false);
    Document other = doc_of(center_b);
    replace_collection(USERS, {other});  // the copy's own center has no accounts
    EXPECT_TRUE(SqliteSyncService::local_ready());
}

// The sync reads a collection only once the one before it is stored, so the
// program never holds the whole center: when the server is asked for the
// students, the accounts are in the copy already, and the students are not.
TEST_F(SqliteSyncTest, EachCollectionIsStoredBeforeTheNextIsRead) {
    set_hybrid_session(user_id, center_a);
    seed_server_center(center_a, QStringLiteral("TTA"));
    server_insert(USERS, {doc_of(center_a, {{QStringLiteral("username"), "owner"}})});
    server_insert(STUDENTS, {doc_of(center_a), doc_of(center_a)});
    set_server_version(center_a, 3);

    // The first number shows whether the collection before was already stored, the second whether
    // the students were still to come.
    std::vector<std::pair<size_t, size_t>> seen;  // users and students in the copy at each read of students
    set_database_client_factory([&](const QString& uri) {
        // The hook runs at every access to a collection on the server and looks into the local
        // copy at that moment. Writes are left out, as only the order of reads matters.
        return std::make_unique<CountingClient>(uri, [&](const QString& name, bool write) {
            if (!write && name == STUDENTS)
                seen.emplace_back(local_docs(USERS).size(), local_docs(STUDENTS).size());
        });
    });
    // A connection that is already open would go on using the ordinary client, so it is dropped to
    // let the counting one take its place.
    reset_connection_state();
    const ServiceResult result = service.sync_center(center_a);
    // The hook refers to variables of this test. Both the factory and the client it made have to
    // be gone before they are, hence the second reset.
    set_database_client_factory({});
    reset_connection_state();

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    ASSERT_FALSE(seen.empty());
    // Only the first read of the students is compared: one account in the copy and no student yet.
    // Reading the whole center ahead would give 0 and 0.
    EXPECT_EQ(seen.front(), (std::pair<size_t, size_t>{1, 0}));
    EXPECT_EQ(local_docs(STUDENTS).size(), 2u);
    EXPECT_EQ(local_data_version(), 3);
}

// The copy is written a page at a time inside each collection's one
// transaction. The server's cursor brings a large collection in several
// pages, all stored; a source that fails at any page of a collection, or
// after its last, leaves that collection as it was, keeps the collections
// stored before it, and leaves the copy naming no center.
TEST_F(SqliteSyncTest, ACollectionReadInPagesIsStoredWholeOrNotAtAll) {
    set_hybrid_session(user_id, center_a);
    seed_server_center(center_a, QStringLiteral("TTA"));
    server_insert(USERS, {doc_of(center_a, {{QStringLiteral("username"), "owner"}})});
    std::vector<Document> many;
    // Two full pages and 300 more, so the cursor has to deliver at least three pages, the last of
    // them partly filled.
    const qint64 count = 2 * SqliteSyncService::SYNC_PAGE_DOCS + 300;
    for (qint64 i = 0; i < count; ++i)
        many.push_back(doc_of(center_a, {{QStringLiteral("n"), i}}));
    server_collection(STUDENTS)->insert_many(many);
    set_server_version(center_a, 4);
    const ServiceResult synced = service.sync_center(center_a);
    ASSERT_TRUE(synced.ok) << synced.message.toStdString();
    const std::vector<Document> copied = local_docs(STUDENTS);
    // Were each page to replace the one before it, only the last would remain; the full count
    // shows that they add up.
    ASSERT_EQ(qint64(copied.size()), count);
    EXPECT_EQ(local_data_version(), 4);

    const Document old_student = doc_of(center_a);
    // 0, 1 and 2 fail before the page of that number, and 3 fails after the last. With 2, for
    // example, two pages of two students have been handed over, and all four must be taken back.
    for (int fail_at = 0; fail_at <= 3; ++fail_at) {
        SCOPED_TRACE(fail_at);
        replace_collection(STUDENTS, {old_student});
        replace_collection(USERS, {});
        // The copy starts out as that of center_a, so the empty id at the end shows that the name
        // was removed and not merely never written.
        set_meta(QStringLiteral("center_id"), center_a);
        PayloadSource source;
        source.center = Document{{QStringLiteral("_id"), center_b}};
        // Called with the key of each collection in turn and hands over its pages through take.
        // Returning without a page means that the collection is empty, as for all keys but these
        // two.
        source.pages = [&](const QString& key, const Collection::PageTaker& take) {
            if (key == u"users") {
                std::vector<Document> one{doc_of(center_b)};
                take(one);
            }
            if (key != u"students")
                return;
            for (int page = 0; page < 3; ++page) {
                if (page == fail_at)
                    throw DatabaseError(QStringLiteral("mất kết nối"));
                std::vector<Document> docs{doc_of(center_b), doc_of(center_b)};
                take(docs);
            }
            // By now all six students have been handed over, yet the collection may be committed
            // only when the source returns without an error.
            if (fail_at == 3)
                throw DatabaseError(QStringLiteral("mất kết nối"));
        };
        StorePayloadOptions options;
        options.yield_between = false;
        const ServiceResult result =
            SqliteSyncService::store_payload_source(*get_sqlite_connection(), source, options);
        EXPECT_FALSE(result.ok);
        // The opening about stopping midway is expected even for a failure at the first page,
        // since the accounts had already been replaced.
        EXPECT_TRUE(result.message.startsWith(QStringLiteral("Đồng bộ dừng giữa chừng: mất kết nối")))
            << result.message.toStdString();
        ASSERT_EQ(local_docs(STUDENTS).size(), 1u);
        // The old student is back whichever page failed: its removal belongs to the same
        // transaction as the new pages.
        EXPECT_EQ(local_docs(STUDENTS).front()[u"_id"], old_student[u"_id"]);
        EXPECT_EQ(local_docs(USERS).size(), 1u) << "stored before the students";
        // The copy now mixes new accounts of one center with an old student of another, so it must
        // not be named after either.
        EXPECT_EQ(get_meta(QStringLiteral("center_id")), QString());
    }
}
