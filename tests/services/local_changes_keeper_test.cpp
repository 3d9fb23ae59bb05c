#include "services/local_changes_keeper.h"
#include "core/document_helpers.h"
#include "core/json_codec.h"
#include "db/connection.h"
#include "db/local/sqlite_database.h"
#include "db/local/sqlite_store.h"
#include "repositories/attendance_repository.h"
#include "repositories/student_repository.h"
#include "services/sqlite_sync_service.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {}  // namespace

// Writes made in local mode survive the snapshot that replaces the copy: they
// go to a file first, or the copy is not replaced.
class LocalChangesKeeperTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        set_hybrid_session(user_id, center_a);
        server_collection(QStringLiteral("centers"))
            ->insert_one(Document{{QStringLiteral("_id"), oid(center_a)},
                                  {QStringLiteral("name"), QStringLiteral("Trung tâm A")},
                                  {QStringLiteral("code"), QStringLiteral("TTA")}});
        server_student = Document{{QStringLiteral("_id"), new_id()},
                                  {QStringLiteral("center_id"), oid(center_a)},
                                  {QStringLiteral("full_name"), QStringLiteral("Trên máy chủ")}};
        server_collection(QStringLiteral("students"))->insert_one(server_student);
        seed_copy(center_a, 1);
        listener =
            set_kept_changes_listener([this](const KeptLocalChanges& kept) { notices.push_back(kept); });
    }
    void TearDown() override {
        clear_kept_changes_listener(listener);
        take_kept_changes_notice();
        set_runtime_mode(RuntimeMode::ONLINE);
        ServerTest::TearDown();
    }

    // A student and an attendance session written the way screens write
    // them while the server cannot be reached.
    void write_in_local_mode() {
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        student = Document{
            {QStringLiteral("center_id"), oid(center_a)},
            {QStringLiteral("full_name"), QStringLiteral("Nguyễn Văn Local")},
            {QStringLiteral("date_of_birth"), *DateTime::from_iso(QStringLiteral("2015-03-04T00:00:00Z"))}};
        StudentRepository().insert(student);
        session =
            Document{{QStringLiteral("center_id"), oid(center_a)},
                     {QStringLiteral("class_id"), new_id()},
                     {QStringLiteral("session_label"), QStringLiteral("Buổi 3")},
                     {QStringLiteral("records"), Array{Document{{QStringLiteral("status"), "present"}}}}};
        AttendanceRepository().insert(session);
        // Signing in on the device stamps the account.
        Document account{{QStringLiteral("_id"), new_id()},
                         {QStringLiteral("center_id"), oid(center_a)},
                         {QStringLiteral("username"), QStringLiteral("local")},
                         {QStringLiteral("password_hash"), QStringLiteral("$2b$12$secret")},
                         {QStringLiteral("remember_token_hash"), QStringLiteral("token")}};
        get_local_mode_database()->collection(QStringLiteral("users"))->insert_one(account);
        set_runtime_mode(RuntimeMode::ONLINE);
    }

    QString keep_folder() const { return QDir(data_root()).filePath(QStringLiteral("local_changes")); }
    QString data_root() const {
        QDir root = QFileInfo(get_sqlite_connection()->path()).absoluteDir();
        root.cdUp();
        return root.absolutePath();
    }
    QStringList kept_files() const {
        return QDir(keep_folder()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    }

    // The server's data arriving another way than a sync (the gateway, a
    // backup), which sends nothing before it replaces the copy.
    ServiceResult store_server_snapshot() {
        const BackupPayload payload{
            {QStringLiteral("center"), Document{{QStringLiteral("_id"), center_a},
                                                {QStringLiteral("name"), QStringLiteral("Trung tâm A")},
                                                {QStringLiteral("code"), QStringLiteral("TTA")}}},
            {QStringLiteral("students"), Array{server_student}}};
        return service.sync_from_backup_payload(payload);
    }

    SqliteSyncService service;
    Document server_student;
    Document student;
    Document session;
    std::vector<KeptLocalChanges> notices;
    int listener = 0;
};

TEST_F(LocalChangesKeeperTest, SnapshotSyncKeepsLocalWritesInAFileAndTellsOnce) {
    write_in_local_mode();
    ASSERT_EQ(get_sqlite_connection()->local_changes().size(), 3u);

    const ServiceResult result = store_server_snapshot();
    ASSERT_TRUE(result.ok) << result.message.toStdString();

    // The copy is the server's now.
    const auto students = local_db()->collection(QStringLiteral("students"))->find();
    ASSERT_EQ(students.size(), 1u);
    EXPECT_EQ(students[0][u"full_name"], Value(QStringLiteral("Trên máy chủ")));
    EXPECT_TRUE(local_db()->collection(QStringLiteral("attendance_sessions"))->find().empty());

    // The file holds both documents exactly as written.
    const QStringList files = kept_files();
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(keep_folder()).filePath(files[0]));
    // The center's people are in it: for the owner alone, from the start.
    EXPECT_EQ(QFileInfo(keep_folder()).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    EXPECT_EQ(file.permissions() & 0x0777, QFileDevice::Permissions(0x0600));
    EXPECT_EQ(QDir(keep_folder()).entryList(QDir::Files).size(), 1) << "no temporary file is left";
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("{\n  \"")) << "two-space indent";
    const auto kept = parse_json_document(text);
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)[u"center_id"], Value(center_a));
    const Array changes = (*kept)[u"changes"].as_array();
    ASSERT_EQ(changes.size(), 3);
    QHash<QString, Document> by_collection;
    for (const Value& change : changes) {
        const Document entry = change.as_document();
        EXPECT_FALSE(entry[u"deleted"].truthy());
        EXPECT_TRUE(DateTime::from_iso(entry[u"written_at"].text()));
        EXPECT_EQ(entry[u"id"], entry[u"document"].as_document()[u"_id"]);
        EXPECT_TRUE(entry.contains(u"before") && entry[u"before"].is_null())
            << "new documents: no before-image";
        by_collection.insert(entry[u"collection"].text(), entry[u"document"].as_document());
    }
    EXPECT_EQ(by_collection.value(QStringLiteral("students")), serialize_doc(student));
    EXPECT_EQ(by_collection.value(QStringLiteral("attendance_sessions")), serialize_doc(session));
    EXPECT_FALSE(text.contains("password_hash")) << "an account changed in local mode keeps its hash out";

    // Told once, with the count and the file; the marks are gone.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].count, 3);
    EXPECT_EQ(QFileInfo(notices[0].path).fileName(), files[0]);
    EXPECT_TRUE(kept_changes_message(notices[0]).contains(notices[0].path));
    EXPECT_TRUE(get_sqlite_connection()->local_changes().empty());
    ASSERT_TRUE(store_server_snapshot().ok);
    EXPECT_EQ(kept_files().size(), 1) << "a second sync has nothing to keep";
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(LocalChangesKeeperTest, SyncWithoutLocalChangesWritesNoFileAndShowsNoBox) {
    // Online writes are the server's own: they mirror into the copy unmarked.
    set_hybrid_session(user_id, center_a);
    Document online{{QStringLiteral("center_id"), oid(center_a)}, {QStringLiteral("full_name"), "Online"}};
    StudentRepository().insert(online);
    EXPECT_TRUE(get_sqlite_connection()->local_changes().empty());

    ASSERT_TRUE(service.sync_center(center_a).ok);
    EXPECT_FALSE(QFileInfo::exists(keep_folder()));
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(take_kept_changes_notice());
}

TEST_F(LocalChangesKeeperTest, UnwritableFileLeavesTheCopyAndItsMarks) {
    write_in_local_mode();
    // A plain file where the folder must go: no folder, whoever runs the test.
    QFile blocker(keep_folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const ServiceResult result = store_server_snapshot();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains(QStringLiteral("Không lưu được"))) << result.message.toStdString();
    EXPECT_TRUE(local_db()
                    ->collection(QStringLiteral("students"))
                    ->find_one(Document{{QStringLiteral("_id"), student[u"_id"]}}))
        << "the copy was not replaced";
    EXPECT_EQ(get_sqlite_connection()->local_changes().size(), 3u);
    EXPECT_TRUE(notices.empty());
}

// The marks live beside the documents: replacing a collection keeps them, a
// deletion keeps the last content, and clearing spares a change written again.
TEST_F(LocalChangesKeeperTest, MarksSurviveReplacementAndNewerWrites) {
    write_in_local_mode();
    const std::shared_ptr<SqliteStore> store = get_sqlite_connection();
    store->replace_collection(QStringLiteral("students"), {server_student});
    std::vector<SqliteStore::LocalChange> read = store->local_changes();
    ASSERT_EQ(read.size(), 3u);

    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    AttendanceRepository().remove(session[u"_id"]);
    set_runtime_mode(RuntimeMode::ONLINE);
    EXPECT_EQ(store->clear_local_changes(read), 2) << "the deleted session was written again since";
    const std::vector<SqliteStore::LocalChange> left = store->local_changes();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].deleted);
    EXPECT_EQ(left[0].collection, QStringLiteral("attendance_sessions"));
    EXPECT_EQ(left[0].doc[u"session_label"], Value(QStringLiteral("Buổi 3")));
}
