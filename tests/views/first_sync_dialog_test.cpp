/*
 * Exercises the first-sync dialog on its own, then its download worker on its own against the
 * server fixture. The dialog must ignore attempts to close it until finish() is called. The worker
 * runs in its own thread and reports through signals, so the spies are connected before start()
 * and read after wait() and settle(). The last test destroys a worker that may still be
 * downloading.
 */
#include "views/login/first_sync_dialog.h"

#include "services/sqlite_sync_service.h"
#include "support/server_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class FirstSyncTest : public ServerTest {};

TEST_F(FirstSyncTest, DialogCannotBeClosedUntilTheDownloadIsOver) {
    FirstSyncDialog dialog(/*via_gateway=*/false);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Đồng bộ dữ liệu thiết bị"));
    EXPECT_EQ(dialog.labelText(), QStringLiteral("Đang kết nối máy chủ và tải dữ liệu trung tâm…"));
    // In Qt a progress range with a maximum of 0 shows a busy indicator instead of a percentage.
    EXPECT_EQ(dialog.maximum(), 0);

    dialog.set_progress_text(QString());
    EXPECT_EQ(dialog.labelText(), QStringLiteral("Đang đồng bộ…"));

    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());

    dialog.finish();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FirstSyncTest, ServerDownloadReportsOutcomeThroughQueuedSignals) {
    struct Case {
        const char* name;
        bool with_account;
        bool ok;
        QString message;
    } cases[] = {
        {"center with an account", true, true, {}},
        {"center without accounts", false, false,
         QStringLiteral("Đồng bộ xong nhưng chưa có tài khoản trung tâm trên máy này.")},
    };
    for (const Case& c : cases) {
        const QString center = add_center(QStringLiteral("Trung tâm"));
        if (c.with_account)
            add_user(QStringLiteral("u") + center.right(6), UserRole::CENTER_OWNER, center);
        FirstSyncWorkerOptions options;
        options.actor_name = QStringLiteral("lan");
        FirstSyncWorker worker(center, options);
        QSignalSpy progress(&worker, &FirstSyncWorker::progress);
        QSignalSpy finished(&worker, &FirstSyncWorker::finished_ok);
        worker.start();
        // wait() returns false if the thread still runs after 60,000 ms; ASSERT then ends the
        // whole test, later cases included.
        ASSERT_TRUE(worker.wait(60000)) << c.name;
        settle();
        ASSERT_EQ(finished.count(), 1) << c.name;
        EXPECT_EQ(finished.at(0).at(0).toBool(), c.ok) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(finished.at(0).at(1).toString(), c.message) << c.name;
        }
        EXPECT_GT(progress.count(), 0) << c.name;
        // The second center has no account, so local_ready() must be false again after the first
        // case left it true.
        EXPECT_EQ(SqliteSyncService::local_ready(), c.with_account) << c.name;
    }
}

TEST_F(FirstSyncTest, WorkerDestroyedWhileRunningWaitsForItsEnd) {
    const QString center = add_center(QStringLiteral("Trung tâm"));
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    bool finished = false;
    {
        auto* receiver = new QObject;
        FirstSyncWorker worker(center);
        // The flag lives outside the block because the lambda writes to it by reference. Deleting
        // the receiver disconnects the lambda and drops a call still queued for it.
        QObject::connect(&worker, &FirstSyncWorker::finished_ok, receiver, [&finished] { finished = true; });
        worker.start();
        delete receiver;  // the receiver goes first, as a closed screen would
    }
    // Reaching here without a crash means the thread ended before its object.
    settle();
    EXPECT_FALSE(finished);
}

}  // namespace
