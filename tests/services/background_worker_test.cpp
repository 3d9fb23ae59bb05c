/*
 * Runs the two background workers directly on their own threads, without a scheduler, and checks
 * what they report and how the backup worker gives back the job slot. Each worker is started,
 * waited for and then judged by the single signal it sent. The default backup service is also
 * asked for its permission rule.
 */
#include "services/background_worker.h"

#include "jobs/background_jobs.h"
#include "support/test_env.h"

#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

class BackgroundWorkerTest : public TempEnvTest {};

TEST_F(BackgroundWorkerTest, ASyncWorkerReportsItsResultAnErrorOrAStopThroughItsSignal) {
    struct Case {
        const char* name;
        // What the runner does when called: return a result or throw. A null message in the last
        // case means that the text is not checked.
        std::function<ServiceResult()> outcome;
        bool stop_first;
        bool ok;
        QString message;
        bool runs;
    };
    const Case cases[] = {
        {"success", [] { return ServiceResult::success(QStringLiteral("xong")); }, false, true,
         QStringLiteral("xong"), true},
        {"failure", [] { return ServiceResult::failure(QStringLiteral("lỗi")); }, false, false,
         QStringLiteral("lỗi"), true},
        {"error", []() -> ServiceResult { throw std::runtime_error("boom"); }, false, false,
         QStringLiteral("boom"), true},
        {"stopped before it began", [] { return ServiceResult::success(); }, true, false, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The runner counts on the worker's thread, hence the atomic. The plain flag beside it is
        // enough because it is read only after wait() has seen the thread end.
        std::atomic<int> runs{0};
        bool force_seen = false;
        SqliteSyncWorker worker(QStringLiteral("c1"), QStringLiteral("An"), true,
                                [&](const QString&, const AutoSyncOptions& options) {
                                    ++runs;
                                    force_seen = options.force;
                                    // An exception from here must not leave the thread. The worker
                                    // turns it into a failed result with the exception's text,
                                    // here "boom".
                                    return c.outcome();
                                });
        QSignalSpy finished(&worker, &SqliteSyncWorker::finished_ok);
        // A worker stopped before its start still sends its signal once, with false, but never
        // calls the runner.
        if (c.stop_first)
            worker.request_stop();
        worker.start();
        ASSERT_TRUE(worker.wait(5000));
        // The spy records on the worker's thread, so the signal is in by now.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toBool(), c.ok);
        if (!c.message.isNull()) {
            EXPECT_EQ(finished[0][1].toString(), c.message);
        }
        EXPECT_EQ(runs.load(), c.runs ? 1 : 0);
        if (c.runs) {
            EXPECT_TRUE(force_seen);
        }
    }
}

TEST_F(BackgroundWorkerTest, TheDefaultBackupAppliesThePermissionAndReportsNotAvailable) {
    // An empty factory brings back the default service, whatever an earlier test had set.
    set_auto_backup_service_factory({});
    std::unique_ptr<AutoBackupService> service = make_auto_backup_service();
    ActorScope owner{UserRole::CENTER_OWNER, QStringLiteral("c1"), {}, QStringLiteral("u1")};
    ActorScope ownerless{UserRole::CENTER_OWNER, {}, {}, QStringLiteral("u1")};
    ActorScope teacher{UserRole::TEACHER, QStringLiteral("c1"), {}, QStringLiteral("u2")};
    ActorScope operator_{UserRole::SUPER_ADMIN, {}, {}, QStringLiteral("u3")};
    EXPECT_TRUE(service->can_backup(owner));
    // An owner needs a center, while the operator below is allowed without one.
    EXPECT_FALSE(service->can_backup(ownerless));
    EXPECT_FALSE(service->can_backup(teacher));
    EXPECT_TRUE(service->can_backup(operator_));

    AutoBackupWorker worker(owner, QStringLiteral("u1"), QStringLiteral("An"), make_auto_backup_service());
    QSignalSpy finished(&worker, &AutoBackupWorker::finished_ok);
    // The slot is taken here under the job's own name, because the worker only gives it back.
    ASSERT_TRUE(try_acquire_heavy(AUTO_BACKUP_JOB));
    worker.start();
    ASSERT_TRUE(worker.wait(5000));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_EQ(finished[0][1].toString(), AUTO_BACKUP_NOT_AVAILABLE);
    EXPECT_EQ(finished[0][2].toString(), QString());

    // The slot is freed once, however many sides ask.
    worker.release_slot();
    // Another job now holds the slot, so a repeated release by the old worker would show up as a
    // free slot.
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("manual-backup")));
    worker.release_slot();
    EXPECT_FALSE(try_acquire_heavy(QStringLiteral("probe"))) << "a second release frees nothing";
    release_heavy();
}

}  // namespace
