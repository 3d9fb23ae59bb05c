#include "views/centers/centers_view.h"

#include "config/settings.h"
#include "db/database_client.h"
#include "jobs/background_jobs.h"
#include "services/background_worker.h"
#include "services/mongo_local_backup_service.h"
#include "services/mongo_local_backup_worker.h"
#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"
#include "support/wait.h"

#include <QLabel>
#include <QPushButton>

#include <stdexcept>

namespace {

// The operator's centers page with the local copy going into a file server
// of the test folder and reading the stand-in, so no real server is reached.
class CentersMongoBackupTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        add_user(QStringLiteral("root"), UserRole::SUPER_ADMIN);
        local_uri = QStringLiteral("file://") + root() + QStringLiteral("/local.db");
        qputenv("LOCAL_MONGODB_URI", local_uri.toUtf8());
        qputenv("MONGO_BACKUP_SOURCE_DBS", "tesmora");
        load_settings();
    }
    void TearDown() override {
        view.reset();
        MongoLocalBackupService::set_client_maker({});
        qunsetenv("LOCAL_MONGODB_URI");
        qunsetenv("MONGO_BACKUP_SOURCE_DBS");
        ServerTest::TearDown();
    }

    void open_page() {
        sign_in(QStringLiteral("root"));
        view = std::make_unique<CentersView>(auth);
        view->refresh();
        ASSERT_TRUE(wait_until([this] {
            return !view->mongo_status_pending() && !view->mongo_status_label()->text().isEmpty();
        })) << "status read";
    }

    // Accepts the confirmation and waits for the copy to end.
    void run_copy() {
        MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
        view->mongo_backup_button()->click();
        ASSERT_TRUE(wait_until([this] { return !view->mongo_backup_running(); })) << "copy ended";
        ASSERT_TRUE(wait_until([this] { return !view->mongo_status_pending(); })) << "status read";
    }

    QString local_uri;
    std::unique_ptr<CentersView> view;
};

TEST_F(CentersMongoBackupTest, CopyRefusedWhileAnotherHeavyJobRuns) {
    open_page();
    ASSERT_TRUE(try_acquire_heavy(SQLITE_SYNC_JOB));
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    view->mongo_backup_button()->click();
    EXPECT_EQ(boxes_titled(QStringLiteral("Backup Mongo local (2 ngày)")), 1);
    ASSERT_EQ(boxes_titled(QStringLiteral("Đang bận")), 1);
    EXPECT_EQ(last_box().text, QStringLiteral("Có tác vụ nặng khác đang chạy. Thử lại sau."));
    EXPECT_FALSE(view->mongo_backup_running());
    EXPECT_TRUE(view->mongo_backup_button()->isEnabled());
    // The slot still belongs to the sync.
    release_heavy(MONGO_LOCAL_BACKUP_JOB);
    EXPECT_FALSE(try_acquire_heavy(MONGO_LOCAL_BACKUP_JOB));
    release_heavy(SQLITE_SYNC_JOB);
}

TEST_F(CentersMongoBackupTest, FailedCopyFreesTheSlotAndReportsTheError) {
    const QString server = server_uri();
    MongoLocalBackupService::set_client_maker([server](const QString& uri, int) {
        if (uri == server)
            throw std::runtime_error("mất kết nối tới máy chủ");
        return make_database_client(uri);
    });
    open_page();
    run_copy();
    ASSERT_EQ(boxes_titled(QStringLiteral("Backup lỗi")), 1);
    EXPECT_TRUE(last_box().text.contains(QStringLiteral("mất kết nối tới máy chủ")))
        << last_box().text.toStdString();
    EXPECT_TRUE(view->mongo_backup_button()->isEnabled());
    EXPECT_TRUE(try_acquire_heavy(SQLITE_SYNC_JOB)) << "the slot was freed";
    release_heavy(SQLITE_SYNC_JOB);
    EXPECT_TRUE(try_acquire_heavy(MONGO_LOCAL_BACKUP_JOB));
    release_heavy(MONGO_LOCAL_BACKUP_JOB);
}

TEST_F(CentersMongoBackupTest, SuccessfulCopyShowsTheRunAndHidesTheConnectionString) {
    open_page();
    const QLabel* status = view->mongo_status_label();
    EXPECT_TRUE(status->isVisibleTo(view.get()));
    EXPECT_FALSE(status->text().contains(QStringLiteral("Lần backup gần nhất")));
    run_copy();
    ASSERT_EQ(boxes_titled(QStringLiteral("Backup xong")), 1) << last_box().text.toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral("Lần backup gần nhất")))
        << status->text().toStdString();
    EXPECT_FALSE(status->text().contains(local_uri));
    EXPECT_TRUE(try_acquire_heavy(MONGO_LOCAL_BACKUP_JOB));
    release_heavy(MONGO_LOCAL_BACKUP_JOB);
}

TEST_F(CentersMongoBackupTest, ConfirmationNamesTheConfiguredDatabasesAndServer) {
    const QString configured = QStringLiteral("mongodb://sao:matkhau@192.168.1.20:27018");
    qputenv("LOCAL_MONGODB_URI", configured.toUtf8());
    qputenv("MONGO_BACKUP_SOURCE_DBS", "tesmora, tesmora_cu");
    load_settings();
    // The configured server is the file server of the test folder.
    const QString file_server = local_uri;
    MongoLocalBackupService::set_client_maker([configured, file_server](const QString& uri, int) {
        return make_database_client(uri == configured ? file_server : uri);
    });
    open_page();

    MessageBoxSeam::set_next_answer(QStringLiteral("Không"));
    view->mongo_backup_button()->click();

    ASSERT_EQ(boxes_titled(QStringLiteral("Backup Mongo local (2 ngày)")), 1);
    const QString text = last_box().text;
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Sao lưu TOÀN BỘ Atlas «tesmora» + «tesmora_cu"
                                       "» (mọi")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("(tesmora_homnay / tesmora_homqua, tesmora_cu_homnay / tesmora_cu_homqua)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Mongo local: 192.168.1.20:27018.")));
    EXPECT_FALSE(text.contains(QStringLiteral("varneth")));
    EXPECT_FALSE(text.contains(QStringLiteral("27017")));
    EXPECT_FALSE(text.contains(QStringLiteral("matkhau")));
    EXPECT_FALSE(view->mongo_backup_running());
}

TEST_F(CentersMongoBackupTest, ControlsOnlyForTheOperator) {
    add_user(QStringLiteral("ql"), UserRole::CENTER_ADMIN, add_center(QStringLiteral("Sao Mai"), false));
    sign_in(QStringLiteral("ql"));
    view = std::make_unique<CentersView>(auth);
    view->refresh();
    settle();
    EXPECT_FALSE(view->mongo_status_pending());
    EXPECT_FALSE(view->mongo_backup_button()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->mongo_status_label()->isVisibleTo(view.get()));
}

}  // namespace
