/*
 * Runs center backups against a test server and a scratch data folder, checking who may back up,
 * what lands on disk and when an automatic backup is due. The fixture puts one center, its owner
 * and one student on the server at version 5. Tests go through the shared service object, then
 * look at its result, the folder tree and the local copy. Two plain tests at the end cover the
 * naming helpers and the check for collections that hit the row cap, with no server behind them.
 */
#include "services/backup_service.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "files/file_manager.h"
#include "reports/workbook_reader.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString NO_RIGHT = QStringLiteral("Bạn không có quyền sao lưu dữ liệu trung tâm.");

// Sets the modification time to so many hours before now, not before the file's last time, so
// repeated calls don't add up. ReadWrite matters: a write-only open would empty the file. A failed
// assertion in here returns from the helper alone, and the test goes on.
void age_file(const QString& path, double hours) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime when = QDateTime::currentDateTime().addMSecs(-qint64(hours * 3600 * 1000));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

}  // namespace

class BackupServiceTest : public ServerTest {
protected:
    // The base set-up comes first, since root() and the server calls lean on it. The file manager
    // is one shared instance, so each test sets the folder again instead of relying on what an
    // earlier test left.
    void SetUp() override {
        ServerTest::SetUp();
        FileManager::instance().reload_from_config();
        data = root() + QStringLiteral("/data");
        ASSERT_TRUE(FileManager::instance().set_data_folder(data).ok);
        // The code is blank on purpose: a code with nothing left after trimming falls back to
        // CENTER, the folder name used in the paths below.
        center = add_center(QStringLiteral("Trung tâm Ánh Dương"), false,
                            Document{{QStringLiteral("code"), "  "}});
        owner_id = add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        server_collection(QStringLiteral("students"))
            ->insert_one(Document{{QStringLiteral("_id"), new_id()},
                                  {QStringLiteral("center_id"), oid(center)},
                                  {QStringLiteral("full_name"), QStringLiteral("Lê Bình")}});
        // The online test expects the local copy to carry this same number once the backup is
        // done.
        set_server_version(center, 5);
    }
    // The clock source and runtime mode are global, so a test that changes them would affect later
    // ones if they weren't put back here.
    void TearDown() override {
        set_clock_source({});
        set_runtime_mode(RuntimeMode::ONLINE);
        ServerTest::TearDown();
    }

    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, owner_id}; }
    QString year_dir() const {
        return data + QStringLiteral("/backups/CENTER/Nam_") + QString::number(QDate::currentDate().year());
    }
    // With center_id left empty the service falls back on the actor's own center, which is how
    // owner() can back up without naming one.
    ServiceResult backup(const ActorScope& actor, const QString& center_id = {}) {
        ExportCenterOptions options;
        options.center_id = center_id;
        options.actor_id = actor.user_id;
        options.actor_name = QStringLiteral("Chủ trung tâm");
        return service.export_center(actor, options);
    }

    BackupService service;
    QString data;
    QString center;
    QString owner_id;
};

// Each refusal must come before anything is written. The two operator rows pass the rights check
// and fail later, on a center that is not given or not found, so their messages differ from
// NO_RIGHT.
TEST_F(BackupServiceTest, RefusesWhoMayNotBackUpAndWhatCannotBeFound) {
    const struct {
        const char* name;
        ActorScope actor;
        QString center_id;
        QString message;
    } cases[] = {
        {"teacher", {UserRole::TEACHER, center}, {}, NO_RIGHT},
        {"accountant", {UserRole::ACCOUNTANT, center}, {}, NO_RIGHT},
        {"staff", {UserRole::STAFF, center}, {}, NO_RIGHT},
        {"branch manager", {UserRole::BRANCH_MANAGER, center}, {}, NO_RIGHT},
        {"group administrator", {UserRole::GROUP_ADMIN, center}, {}, NO_RIGHT},
        {"owner without a center", {UserRole::CENTER_OWNER}, {}, NO_RIGHT},
        {"owner of another center", {UserRole::CENTER_OWNER, center_b}, center, NO_RIGHT},
        {"operator without a center",
         {UserRole::SUPER_ADMIN},
         {},
         "Không xác định được trung tâm cần sao lưu."},
        {"unknown center", {UserRole::SUPER_ADMIN}, center_b, "Không tìm thấy trung tâm."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ServiceResult result = backup(c.actor, c.center_id);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.path.has_value());
    }
    EXPECT_FALSE(QDir(data + QStringLiteral("/backups/CENTER")).exists());

    // The owner does have the right, so this call gets as far as the folder check. A configured
    // folder that is gone from disk is answered as if none were set.
    QDir(data).removeRecursively();
    EXPECT_EQ(backup(owner()).message,
              QStringLiteral("Chưa cấu hình thư mục dữ liệu. Vui lòng thiết lập trong Cài đặt."));
}

TEST_F(BackupServiceTest, OnlineBackupWritesBothWorkbooksTheTreeAndStampsTheCopy) {
    const ServiceResult result = backup(owner());

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.path, year_dir());
    EXPECT_TRUE(result.message.startsWith(
        QStringLiteral("Đã sao lưu trung tâm Trung tâm Ánh Dương.\nHọc viên: 1 · Lớp: 0")))
        << result.message.toStdString();
    // The flat workbook carries the time of the backup in its name, so it is looked up by pattern.
    const QStringList flat = QDir(data + QStringLiteral("/backups/CENTER"))
                                 .entryList({QStringLiteral("sao_luu_*.xlsx")}, QDir::Files);
    ASSERT_EQ(flat.size(), 1);
    EXPECT_EQ(WorkbookReader(data + QStringLiteral("/backups/CENTER/") + flat[0]).sheet_names().size(), 39);
    EXPECT_TRUE(QFileInfo(year_dir() + QStringLiteral("/00_Tong_hop/sao_luu_moi_nhat.xlsx")).isFile());
    EXPECT_EQ(service.list_recent_backups(QString()).size(), 2);

    // The copy is the server's at its version, hashes kept for offline sign-in.
    EXPECT_EQ(local_data_version(), 5);
    const std::optional<Document> account = local_db()
                                                ->collection(QStringLiteral("users"))
                                                ->find_one(Document{{QStringLiteral("username"), "chu"}});
    ASSERT_TRUE(account);
    EXPECT_FALSE(account->value(u"password_hash").text().isEmpty());

    // Due again from the twelfth hour on.
    const QString meta = year_dir() + QStringLiteral("/_meta.json");
    // The age of _meta.json decides whether a backup is due, and it was written moments ago. The
    // empty code leads to the CENTER folder again.
    EXPECT_FALSE(service.needs_auto_backup(QString()));
    // The margins leave room for a slow run: 11.9 hours is six minutes short of the limit, 12.01
    // is 36 seconds past it.
    age_file(meta, 11.9);
    EXPECT_FALSE(service.needs_auto_backup(QString()));
    age_file(meta, 12.01);
    EXPECT_TRUE(service.needs_auto_backup(QString()));
    // With no _meta.json there is no finished backup to count from, so one is due.
    QFile::remove(meta);
    EXPECT_TRUE(service.needs_auto_backup(QString()));
}

TEST_F(BackupServiceTest, AFlatWorkbookThatCannotBeWrittenFailsTheBackupAndLeavesTheYearUnmarked) {
    // The flat workbook is written beside the tree: its failure must still
    // fail the backup, before the tree's copy and _meta.json.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A fixed clock makes the workbook's name, which is exact to the second, known before the
    // backup runs.
    set_clock_source([now] { return now; });
    const QString flat =
        data + QStringLiteral("/backups/CENTER/sao_luu_") +
        QDateTime::fromMSecsSinceEpoch(now).toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
        QStringLiteral(".xlsx");
    ASSERT_TRUE(QDir().mkpath(flat));  // a folder where the workbook would go

    const ServiceResult result = backup(owner());

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Sao lưu thất bại: ")))
        << result.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(year_dir() + QStringLiteral("/_meta.json")));
    EXPECT_FALSE(QFileInfo::exists(year_dir() + QStringLiteral("/00_Tong_hop/sao_luu_moi_nhat.xlsx")));
    // A failed run leaves no fresh _meta.json, so the next automatic check tries again.
    EXPECT_TRUE(service.needs_auto_backup(QString()));
    EXPECT_NE(local_data_version(), 5);
}

TEST_F(BackupServiceTest, AutomaticBackupRunsOnlyWhenDue) {
    const ServiceResult first = service.auto_backup_if_needed(owner(), owner_id, QStringLiteral("Chủ"));
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    const ServiceResult second = service.auto_backup_if_needed(owner(), owner_id, QStringLiteral("Chủ"));
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.message, QStringLiteral("Đã có bản sao lưu gần đây."));
    // The backup just made is still recent, yet the teacher gets an empty message and not the
    // "recent" one: rights are checked before age, and an automatic run is refused silently.
    const ServiceResult teacher =
        service.auto_backup_if_needed({UserRole::TEACHER, center}, owner_id, QStringLiteral("Chủ"));
    EXPECT_FALSE(teacher.ok);
    EXPECT_TRUE(teacher.message.isEmpty());
}

// The server stands at version 5 and the copy at 7. The server holds one student too, so it is the
// unchanged version and the student's name, not the count, that show the copy wasn't replaced.
TEST_F(BackupServiceTest, LocalModeBacksUpFromTheCopyAndLeavesItUntouched) {
    seed_copy(center, 7);
    Document student{{QStringLiteral("_id"), new_id()},
                     {QStringLiteral("center_id"), oid(center)},
                     {QStringLiteral("full_name"), QStringLiteral("Chỉ trên máy")}};
    local_db()->collection(QStringLiteral("students"))->insert_one(student);
    local_db()
        ->collection(QStringLiteral("centers"))
        ->insert_one(
            Document{{QStringLiteral("_id"), oid(center)}, {QStringLiteral("name"), "Trung tâm Ánh Dương"}});
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);

    const ServiceResult result = backup(owner());

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains(QStringLiteral("Học viên: 1 ·"))) << result.message.toStdString();
    EXPECT_EQ(local_data_version(), 7);
    EXPECT_EQ(local_db()->collection(QStringLiteral("students"))->count_documents({}), 1);
    EXPECT_TRUE(local_db()
                    ->collection(QStringLiteral("students"))
                    ->find_one(Document{{QStringLiteral("full_name"), "Chỉ trên máy"}}));
}

// The code is upper-cased and each character outside plain letters and digits becomes an
// underscore. The folder name keeps case and accents and joins runs of blanks: "../x" gives "__x",
// one underscore for the two dots and one for the slash.
TEST(BackupNames, CodesAndNamesBecomeSafeFolderNames) {
    const struct {
        QString input;
        QString code;
        QString folder;
    } cases[] = {
        {"", "CENTER", "Muc"},
        {"  tt01 ", "TT01", "tt01"},
        {"../x", "___X", "__x"},
        {"A/B: C..", "A_B__C__", "A_B_ C_"},
        {"  Lớp   3\tA. ", "L_P___3_A_", "Lớp 3 A"},
        {"...", "___", "_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(backup_center_folder_code(c.input), c.code) << c.input.toStdString();
        EXPECT_EQ(backup_folder_name(c.input), c.folder) << c.input.toStdString();
    }
    EXPECT_EQ(backup_folder_name(QString(100, u'x')).size(), 80);
    // Names are cut by their bytes, whole letters only, blanks and dots at
    // the cut dropped.
    EXPECT_EQ(backup_folder_name(QString(80, QChar(0x1EC7)), 100), QString(33, QChar(0x1EC7)));
    // The first four bytes are "ab. " and the three-byte letter would end at seven, past the limit
    // of five. Dropping the blank and then the dot leaves "ab".
    EXPECT_EQ(backup_folder_name(QStringLiteral("ab. ệ"), 5), QStringLiteral("ab"));
    // The emoji takes four bytes in UTF-8 and two QChars in the string. With "a" it needs five
    // bytes, so a limit of four must drop both halves together.
    EXPECT_EQ(backup_folder_name(QStringLiteral("a\U0001F600"), 4), QStringLiteral("a"));
    EXPECT_EQ(backup_folder_name(QStringLiteral("a\U0001F600"), 5), QStringLiteral("a\U0001F600"));
}

// A collection holding exactly the cap is reported, since a read that stopped there may have left
// rows behind. One row fewer is complete.
TEST(BackupCap, ListsTheCollectionsThatReachedTheCapButNotTheAuditLog) {
    Array full;
    full.reserve(BackupService::BACKUP_LIMIT);
    for (qint64 i = 0; i < BackupService::BACKUP_LIMIT; ++i)
        full.push_back(Value());
    Array almost = full;
    almost.mutable_values().pop_back();
    const Document payload{{"students", full}, {"classrooms", almost}, {"audit_logs", full}};
    EXPECT_EQ(capped_backup_keys(payload), QStringList{"students"});
}
