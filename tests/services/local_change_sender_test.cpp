/*
 * Drives the repositories, the sync service and LocalChangeSender between a test server and the
 * SQLite copy, switching the runtime mode to make changes offline and send them later. Setup puts
 * a student and an unpaid bill on the server and syncs them at data version 5; offline work then
 * leaves three marks in the copy, which a sync or a direct send works off. Results are judged by
 * the server's documents, the marks left, the kept JSON files, the notices and the versions on
 * both sides. The mode, faults, hook and listener outlive a test, so teardown resets them. The
 * last test uses no server and opens a SQLite file built by hand.
 */
#include "services/local_change_sender.h"

#include "core/document_helpers.h"
#include "core/json_codec.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "repositories/student_repository.h"
#include "repositories/tuition_repository.h"
#include "services/local_changes_keeper.h"
#include "services/sqlite_sync_service.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

// Offline sign-in, work in local mode, back online: what was done offline
// reaches the server, each change once, and what the server moved past waits
// for the user's choice.
class LocalChangeSenderTest : public ServerTest {
protected:
    // The order matters: documents first, then the version, then the sync that copies both. Tests
    // start signed out, with a current copy and no marks.
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Ánh Dương"), false,
                            Document{{QStringLiteral("code"), QStringLiteral("TTAD")}});
        owner = add_user(QStringLiteral("chu_a"), UserRole::CENTER_OWNER, center);
        old_student = Document{{QStringLiteral("_id"), new_id()},
                               {QStringLiteral("center_id"), oid(center)},
                               {QStringLiteral("full_name"), QStringLiteral("Lê Văn Cũ")},
                               {QStringLiteral("phone"), QStringLiteral("0903000111")},
                               {QStringLiteral("created_at"), DateTime::now_utc()},
                               {QStringLiteral("updated_at"), DateTime::now_utc()}};
        server_collection(QStringLiteral("students"))->insert_one(old_student);
        bill = Document{{QStringLiteral("_id"), new_id()},
                        {QStringLiteral("center_id"), oid(center)},
                        {QStringLiteral("student_id"), old_student[u"_id"]},
                        {QStringLiteral("student_name"), QStringLiteral("Lê Văn Cũ")},
                        {QStringLiteral("amount"), 1500000},
                        {QStringLiteral("paid_amount"), 0},
                        {QStringLiteral("status"), QStringLiteral("unpaid")},
                        {QStringLiteral("created_at"), DateTime::now_utc()}};
        server_collection(QStringLiteral("tuition_bills"))->insert_one(bill);
        // Set after the inserts, so the copy is known to stand at exactly 5 and later checks can
        // tell whether the version moved.
        set_server_version(center, 5);

        // The copy, whole and current, as a day online leaves it.
        set_hybrid_session(owner, center);
        ASSERT_TRUE(SqliteSyncService().sync_center(center).ok);
        ASSERT_EQ(local_data_version(), 5);
        clear_hybrid_session();
        // Registered after the sync, so notices holds what the test itself causes. The callback
        // captures this and must be removed before the fixture is destroyed.
        listener =
            set_kept_changes_listener([this](const KeptLocalChanges& kept) { notices.push_back(kept); });
    }
    void TearDown() override {
        clear_kept_changes_listener(listener);
        // The result is thrown away on purpose: a notice still pending would otherwise turn up in
        // the next test.
        take_kept_changes_notice();
        // A test's hook refers to a local variable of its body, which no longer exists by now.
        set_local_change_sent_hook({});
        FileServerFaults::clear();
        set_runtime_mode(RuntimeMode::ONLINE);
        ServerTest::TearDown();
    }

    // The server cannot be reached: the owner signs in on the copy and adds a
    // student, changes another's phone and takes a cash payment.
    void work_offline() {
        // Refusing connections comes before the sign-in, so the sign-in has to work from the copy.
        FileServerFaults::refuse_connections(true);
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        sign_in(QStringLiteral("chu_a"));
        ASSERT_TRUE(is_local_mode());
        // Has no _id yet; the insert fills it in, and later checks read it from new_student.
        new_student = Document{{QStringLiteral("center_id"), oid(center)},
                               {QStringLiteral("full_name"), QStringLiteral("Phạm Thị Mới")},
                               {QStringLiteral("created_at"), DateTime::now_utc()}};
        StudentRepository().insert(new_student);
        ASSERT_TRUE(StudentRepository().update(
            old_student[u"_id"].text(), Document{{QStringLiteral("phone"), QStringLiteral("0912345678")}}));
        ASSERT_TRUE(TuitionRepository().update(
            bill[u"_id"].text(), Document{{QStringLiteral("paid_amount"), 1500000},
                                          {QStringLiteral("payment_method"), QStringLiteral("cash")},
                                          {QStringLiteral("status"), QStringLiteral("paid")}}));
        // A document has one mark however many fields changed: the bill's three fields count once,
        // beside the added student and the edited one.
        ASSERT_EQ(get_sqlite_connection()->local_changes().size(), 3u);
    }
    // The faults must go before the sign-in, which would otherwise end in local mode again.
    void come_back_online() {
        FileServerFaults::clear();
        set_runtime_mode(RuntimeMode::ONLINE);
        sign_in(QStringLiteral("chu_a"));
        ASSERT_FALSE(is_local_mode());
    }

    std::optional<Document> on_server(const QString& collection, const Value& id) {
        return server_collection(collection)->find_one(Document{{QStringLiteral("_id"), id}});
    }
    // Picks entries by the opening words of their action, since the audit log may hold entries of
    // other kinds.
    std::vector<Document> sent_entries() {
        std::vector<Document> entries;
        for (const Document& entry : server_collection(QStringLiteral("audit_logs"))->find({}))
            if (entry[u"action"].text().startsWith(QStringLiteral("Gửi lên máy chủ")))
                entries.push_back(entry);
        return entries;
    }
    // Kept files lie in local_changes beside the folder that holds the copy, hence the step up
    // from the copy's directory. A folder that does not exist gives an empty list.
    QStringList kept_files() const {
        QDir root = QFileInfo(get_sqlite_connection()->path()).absoluteDir();
        root.cdUp();
        return QDir(root.filePath(QStringLiteral("local_changes")))
            .entryList({QStringLiteral("*.json")}, QDir::Files);
    }
    // Looks at the added student and the paid bill. The phone edit is left to the caller, because
    // whether it arrives depends on what the server did meanwhile.
    void expect_all_three_on_server() {
        const std::optional<Document> added = on_server(QStringLiteral("students"), new_student[u"_id"]);
        ASSERT_TRUE(added);
        EXPECT_EQ((*added)[u"full_name"], Value(QStringLiteral("Phạm Thị Mới")));
        EXPECT_TRUE((*added)[u"center_id"].is_object_id()) << "ids go back typed, as the server keeps them";
        EXPECT_TRUE((*added)[u"created_at"].is_date_time());
        const std::optional<Document> paid = on_server(QStringLiteral("tuition_bills"), bill[u"_id"]);
        ASSERT_TRUE(paid);
        EXPECT_EQ((*paid)[u"paid_amount"].as_int(), 1500000);
        EXPECT_EQ((*paid)[u"payment_method"], Value(QStringLiteral("cash")));
        // The student id and the creation time were no part of the offline edit, so they must come
        // through the update with their types unchanged.
        EXPECT_TRUE((*paid)[u"student_id"].is_object_id());
        EXPECT_TRUE((*paid)[u"created_at"].is_date_time());
    }

    QString center;
    QString owner;
    Document old_student;
    Document bill;
    Document new_student;
    // Filled by the listener whenever changes are kept back; an empty list means that the user was
    // told nothing.
    std::vector<KeptLocalChanges> notices;
    int listener = 0;
};

TEST_F(LocalChangeSenderTest, OfflineWorkReachesTheServerAndTheCopyIsCurrentAfterTheSync) {
    work_offline();
    // An ASSERT inside a helper leaves the helper alone, so the test has to ask whether it failed
    // and stop by itself. The other tests do the same after each helper.
    ASSERT_FALSE(HasFatalFailure());
    come_back_online();
    ASSERT_FALSE(HasFatalFailure());

    // Back online with changes marked: the copy is not the server's.
    EXPECT_FALSE(should_read_sqlite());
    // The student exists in the copy but has not been sent, so finding nothing proves where the
    // read went.
    EXPECT_FALSE(StudentRepository().find_by_id(new_student[u"_id"])) << "read from the server, not the copy";

    // One sync does both jobs: it sends the marks and then brings the copy up to the version which
    // those writes produced.
    const ServiceResult synced = SqliteSyncService().sync_center(center);
    ASSERT_TRUE(synced.ok) << synced.message.toStdString();
    expect_all_three_on_server();
    EXPECT_EQ((*on_server(QStringLiteral("students"), old_student[u"_id"]))[u"phone"],
              Value(QStringLiteral("0912345678")));

    EXPECT_TRUE(get_sqlite_connection()->local_changes().empty());
    EXPECT_TRUE(kept_files().isEmpty()) << "nothing is kept";
    EXPECT_TRUE(notices.empty());
    EXPECT_GT(local_data_version(), 5) << "the server's version moved for the other devices";
    // Beyond having moved, the two must be equal; a copy left behind the server would not be read
    // from.
    EXPECT_EQ(local_data_version(), server_version(center));
    EXPECT_TRUE(should_read_sqlite()) << "the copy is current after the sync";
    EXPECT_TRUE(StudentRepository().find_by_id(new_student[u"_id"]));

    const std::vector<Document> entries = sent_entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const Document& entry : entries) {
        // The entries carry the person who made the change offline, one for each of the three
        // changes.
        EXPECT_EQ(entry[u"user_name"], Value(QStringLiteral("Người dùng chu_a"))) << "who made it offline";
        EXPECT_EQ(entry[u"user_id"].text(), owner);
    }
}

TEST_F(LocalChangeSenderTest, AChangeTheServerMovedPastWaitsForTheUsersChoice) {
    work_offline();
    ASSERT_FALSE(HasFatalFailure());
    // Meanwhile another installation changes the same student.
    FileServerFaults::clear();
    // The phone on the server is now neither the 0903000111 that the offline edit started from nor
    // the 0912345678 it set, so sending the edit would wipe out someone else's.
    server_collection(QStringLiteral("students"))
        ->update_one(Document{{QStringLiteral("_id"), old_student[u"_id"]}},
                     Document{{QStringLiteral("$set"),
                               Document{{QStringLiteral("phone"), QStringLiteral("0987000111")},
                                        {QStringLiteral("updated_at"), DateTime::now_utc()}}}});
    come_back_online();
    ASSERT_FALSE(HasFatalFailure());

    const ServiceResult synced = SqliteSyncService().sync_center(center);
    // A change that has to wait does not make the sync fail; the other two are sent in the same
    // run.
    ASSERT_TRUE(synced.ok) << synced.message.toStdString();
    expect_all_three_on_server();
    EXPECT_EQ((*on_server(QStringLiteral("students"), old_student[u"_id"]))[u"phone"],
              Value(QStringLiteral("0987000111")))
        << "the edit is not sent over the other installation's";
    EXPECT_EQ(sent_entries().size(), 2u);
    ASSERT_EQ(notices.size(), 1u) << "the user is told once";
    EXPECT_EQ(notices[0].reason, KeepReason::NOT_SENT);
    EXPECT_EQ(kept_files().size(), 1) << "kept in the file";
    // The waiting change has moved from its mark in the copy to the file, so the sync can bring
    // the copy in line with the server without losing it.
    EXPECT_TRUE(get_sqlite_connection()->local_changes().empty());

    LocalChangeSender sender;
    std::vector<UnsentChange> unsent = sender.unsent_changes(center);
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(describe_change(unsent[0].change), QStringLiteral("Học viên «Lê Văn Cũ»"));
    const std::vector<ChangedField> fields = changed_fields(unsent[0]);
    // The server's updated_at moved as well, yet the phone is the one field shown to the user.
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].field, QStringLiteral("phone"));
    EXPECT_EQ(fields[0].local_value, QStringLiteral("0912345678"));
    EXPECT_EQ(fields[0].server_value, QStringLiteral("0987000111"));

    // A second sync neither sends it nor tells again, and a change that
    // only waits moves no version: no device syncs over and over for it.
    const qint64 version = server_version(center);
    ASSERT_TRUE(SqliteSyncService().sync_center(center).ok);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(server_version(center), version);
    EXPECT_EQ(local_data_version(), version);
    ASSERT_EQ(sender.unsent_changes(center).size(), 1u);

    // Read-only or foreign accounts do not decide; the owner sends it anyway.
    ActorScope group_admin{UserRole::GROUP_ADMIN, center, {}, new_id().hex()};
    // The group admin is of the right center but has the wrong role; the foreign owner has the
    // right role but another center. One tries to send and the other to drop, and both changes of
    // mind are refused.
    EXPECT_FALSE(sender.send_anyway(group_admin, unsent[0]).ok);
    ActorScope foreign{UserRole::CENTER_OWNER, new_id().hex(), {}, new_id().hex()};
    EXPECT_FALSE(sender.drop(foreign, unsent[0]).ok);
    const ActorScope actor{UserRole::CENTER_OWNER, center, {}, owner};
    // Overwrites the phone set by the other installation, on the owner's explicit choice.
    const ServiceResult sent = sender.send_anyway(actor, unsent[0]);
    ASSERT_TRUE(sent.ok) << sent.message.toStdString();
    EXPECT_EQ((*on_server(QStringLiteral("students"), old_student[u"_id"]))[u"phone"],
              Value(QStringLiteral("0912345678")));
    EXPECT_TRUE(sender.unsent_changes(center).empty());
    // The file goes once its single change is settled, and the audit log gains the third entry.
    EXPECT_TRUE(kept_files().isEmpty());
    EXPECT_EQ(sent_entries().size(), 3u);
    EXPECT_FALSE(should_read_sqlite()) << "the copy is behind until the next sync";
}

TEST_F(LocalChangeSenderTest, StoppedAfterTheFirstOfThreeSendsTheNextStartSendsTheOtherTwoAndNoneTwice) {
    work_offline();
    ASSERT_FALSE(HasFatalFailure());
    come_back_online();
    ASSERT_FALSE(HasFatalFailure());

    // Counts writes by document id across both runs, which is how a second sending of the same
    // change would show.
    QHash<QString, int> writes;
    // The hook runs after a change has reached the server and before its mark is removed. Throwing
    // there on the first document mimics a program stopped between the two steps.
    set_local_change_sent_hook([&](const SqliteStore::LocalChange& change) {
        writes[change.doc_id] += 1;
        if (writes.size() == 1)
            throw std::runtime_error("chương trình bị tắt");
    });
    EXPECT_FALSE(SqliteSyncService().sync_center(center).ok);
    ASSERT_EQ(writes.size(), 1);
    // All three marks remain, although one change is already on the server. The next run has to
    // recognise that one by the server's state.
    EXPECT_EQ(get_sqlite_connection()->local_changes().size(), 3u) << "the first mark outlived its write";

    // The next start.
    close_sqlite();
    set_local_change_sent_hook([&](const SqliteStore::LocalChange& change) { writes[change.doc_id] += 1; });
    const SendOutcome outcome = LocalChangeSender().send_pending(center);
    // The change written before the stop is not counted as sent, yet its mark is cleared below
    // along with the other two.
    EXPECT_EQ(outcome.sent, 2);
    EXPECT_TRUE(outcome.unsent.empty());
    ASSERT_EQ(writes.size(), 3);
    for (auto it = writes.cbegin(); it != writes.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "sent twice: " << it.key().toStdString();
    EXPECT_TRUE(get_sqlite_connection()->local_changes().empty());
    // The interrupted change has its entry too, and just one, although the second run reported 2
    // sent.
    EXPECT_EQ(sent_entries().size(), 3u) << "one entry per change";
    expect_all_three_on_server();
}

// Files kept by older versions carry no before-image: their changes are
// never sent on a guess, but listed for the user.
TEST_F(LocalChangeSenderTest, FilesOfOlderVersionsLoadAndWaitForTheUsersChoice) {
    QDir root = QFileInfo(get_sqlite_connection()->path()).absoluteDir();
    root.cdUp();
    // The folder has to be made here because nothing has been kept in this test yet.
    ASSERT_TRUE(root.mkpath(QStringLiteral("local_changes")));
    const QString path =
        root.filePath(QStringLiteral("local_changes/thay_doi_local_20261201_080000_000.json"));
    // The change has neither a before-image nor an author. The two ids are filled in by one arg
    // call, which replaces the markers in a single pass and so cannot touch text it has just
    // inserted.
    const QByteArray old_file = QStringLiteral(R"({
  "kept_at": "2026-12-01T08:00:00",
  "center_id": "%1",
  "count": 1,
  "changes": [
    {
      "collection": "students",
      "id": "%2",
      "written_at": "2026-11-30T09:15:00",
      "deleted": false,
      "document": {"_id": "%2", "center_id": "%1", "full_name": "Lê Văn Cũ", "phone": "0911222333"}
    }
  ]
})")
                                    .arg(center, old_student[u"_id"].text())
                                    .toUtf8();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(old_file);
    // Closing flushes the content to disk before the sender reads the file.
    file.close();

    // No offline work is done here, so the file is the sole source of changes.
    set_hybrid_session(owner, center);
    const SendOutcome outcome = LocalChangeSender().send_pending(center);
    EXPECT_EQ(outcome.sent, 0);
    EXPECT_EQ(server_version(center), 5) << "nothing written, nothing counted";
    EXPECT_EQ(local_data_version(), 5) << "the copy holds nothing of the file";
    ASSERT_EQ(outcome.unsent.size(), 1u);
    EXPECT_FALSE(outcome.unsent[0].change.before_known);
    EXPECT_EQ((*on_server(QStringLiteral("students"), old_student[u"_id"]))[u"phone"],
              Value(QStringLiteral("0903000111")));
    // The phone differs, and so does what the old file's document lacks.
    const std::vector<ChangedField> fields = changed_fields(outcome.unsent[0]);
    // Searched by field name because the list has more entries than the phone.
    const auto phone =
        std::find_if(fields.begin(), fields.end(), [](const ChangedField& f) { return f.field == u"phone"; });
    ASSERT_NE(phone, fields.end());
    EXPECT_EQ(phone->local_value, QStringLiteral("0911222333"));
    EXPECT_EQ(phone->server_value, QStringLiteral("0903000111"));

    const ActorScope actor{UserRole::CENTER_OWNER, center, {}, owner};
    // Dropping leaves the server's phone alone and removes the file, whose only change it was.
    ASSERT_TRUE(LocalChangeSender().drop(actor, outcome.unsent[0]).ok);
    EXPECT_FALSE(QFileInfo::exists(path)) << "dropped by choice, the file goes";
    EXPECT_EQ((*on_server(QStringLiteral("students"), old_student[u"_id"]))[u"phone"],
              Value(QStringLiteral("0903000111")));
}

// A store file of an older version has marks without before-images or
// authors: it opens, gains the columns, and its marks read as not known.
TEST(LocalChangesStoreFile, AFileOfAnOlderVersionOpensAndItsMarksLoad) {
    // The random id keeps parallel or repeated runs from sharing a file.
    const QString path = QDir::temp().filePath(QStringLiteral("tesmora_old_marks_%1.db").arg(new_id().hex()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // Written through plain SQLite calls, so the table has just the five old columns when
    // SqliteStore first sees it.
    const char* old_schema =
        "CREATE TABLE local_changes (collection TEXT NOT NULL, doc_id TEXT NOT NULL, written_at TEXT NOT "
        "NULL,"
        " deleted INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY (collection, doc_id));"
        "INSERT INTO local_changes VALUES ('students', 'abc', '2026-11-30T09:15:00', 0, "
        "'{\"_id\":\"abc\"}');";
    ASSERT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
    // The handle is closed before SqliteStore opens the same file, so that no second connection is
    // in play.
    sqlite3_close(db);
    {
        SqliteStore store(path);
        const std::vector<SqliteStore::LocalChange> marks = store.local_changes();
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_FALSE(marks[0].before_known);
        EXPECT_TRUE(marks[0].author_id.isEmpty());
        EXPECT_TRUE(store.has_local_changes());
        // A new change on the old file gets its before-image.
        Document doc{{QStringLiteral("_id"), new_id()}, {QStringLiteral("full_name"), QStringLiteral("Mới")}};
        // The LOCAL_MODE origin is what leaves a mark. The document is new, so nothing stood there
        // before, and that counts as known, unlike the old mark whose past was not recorded.
        store.upsert_document(QStringLiteral("students"), doc, SqliteStore::WriteOrigin::LOCAL_MODE);
        EXPECT_EQ(store.local_changes().size(), 2u);
        EXPECT_TRUE(store.local_changes().back().before_known);
    }
    QFile::remove(path);
    // In write-ahead mode SQLite keeps these two files beside the database. A remove that finds
    // nothing returns false, which is ignored.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}
