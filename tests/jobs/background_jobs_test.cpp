/*
 * These tests drive a single slot that lets one heavy job run at a time, in two ways:
 * try_run_heavy runs a callable on its own thread while holding the slot, and try_acquire_heavy
 * with release_heavy holds it without starting a thread. Jobs report back through shared atomic
 * flags, and the test thread polls these with wait_until instead of guessing at timing. The
 * fixture resets the slot's state around each test, because a stop leaves it refusing new jobs.
 */
#include "jobs/background_jobs.h"
#include "support/log_capture.h"
#include "support/seams.h"
#include "support/wait.h"

#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Takes the slot and hands it straight back, so a true answer leaves it as it was found. The probe
// must release under the name it acquired with, since a release under another name is ignored.
bool slot_is_free() {
    if (!try_acquire_heavy(QStringLiteral("probe")))
        return false;
    release_heavy(QStringLiteral("probe"));
    return true;
}

// Records what the program logs while a test runs, from any thread.

// Each test starts with a free slot that accepts jobs, and ends with every
// job it started joined.
class BackgroundJobTest : public ::testing::Test {
protected:
    void SetUp() override { reset_background_jobs(); }
    // The stop comes before the reset so that no job from this test is still running when the
    // state is cleared for the next one.
    void TearDown() override {
        EXPECT_TRUE(stop_background_jobs(5000));
        reset_background_jobs();
    }
};

TEST_F(BackgroundJobTest, BusySlotSkipsRequestsAtOnceWithoutQueueing) {
    // The job holds its own shared_ptr copies, so the flags stay alive even if a failed ASSERT
    // leaves the test body while the job is still running.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto go = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(try_run_heavy(QStringLiteral("sqlite-sync"), [started, go] {
        *started = true;
        // Watching the stop request as well lets TearDown join this job when an assertion fails
        // before go is set.
        while (!*go && !heavy_job_should_stop())
            std::this_thread::sleep_for(1ms);
    }));
    ASSERT_TRUE(wait_until([&] { return started->load(); }));
    EXPECT_EQ(running_background_jobs(), QStringList{QStringLiteral("sqlite-sync")});

    // The running job never lets go here, so a request that waited would hang.
    auto second_ran = std::make_shared<std::atomic<bool>>(false);
    // second_ran is set only if a refused job runs after all, and is checked once at the end for
    // both refused requests.
    EXPECT_FALSE(try_run_heavy(QStringLiteral("manual-backup"), [second_ran] { *second_ran = true; }));
    EXPECT_FALSE(try_acquire_heavy(QStringLiteral("auto-backup")));

    *go = true;
    ASSERT_TRUE(wait_until([] { return running_background_jobs().isEmpty(); }));
    // This check does not poll, so it holds only if the slot is already free by the time the job
    // disappears from the running list.
    EXPECT_TRUE(slot_is_free());

    // Held through try_acquire_heavy, the slot refuses try_run_heavy too, and
    // nothing is remembered for later.
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("auto-backup")));
    EXPECT_FALSE(try_run_heavy(QStringLiteral("sqlite-sync"), [second_ran] { *second_ran = true; }));
    release_heavy(QStringLiteral("auto-backup"));
    // The pause gives a wrongly queued job time to start now that the slot is free. Without it the
    // check of second_ran could pass too early.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(*second_ran);
    EXPECT_TRUE(running_background_jobs().isEmpty());
}

TEST_F(BackgroundJobTest, FailingJobIsLoggedAndFreesTheSlot) {
    // The logged field is the exception's text that must appear in the log line. It is null when
    // the thrown value carries no text.
    struct Case {
        const char* label;
        std::function<void()> job;
        QString logged;
    };
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("mất kết nối"); }, QStringLiteral("mất kết nối")},
        {"other exception", [] { throw 42; }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture per case keeps the first case's failure line from satisfying the second.
        // It has to exist before the job starts.
        LogCapture log;
        ASSERT_TRUE(try_run_heavy(QStringLiteral("manual-backup"), c.job));
        // The log is read as soon as the slot is free, so the failure must be logged before the
        // slot is released.
        ASSERT_TRUE(wait_until(slot_is_free));

        const QStringList lines = log.lines();
        const auto failure = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith(u"tesmora.jobs: Background job failed: manual-backup");
        });
        ASSERT_NE(failure, lines.end()) << lines.join(u'\n').toStdString();
        // For the thrown int the expected text is a null QString, which any line contains, so that
        // case rests on the prefix found above.
        EXPECT_TRUE(failure->contains(c.logged));

        auto ran = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(try_run_heavy(QStringLiteral("manual-backup"), [ran] { *ran = true; }));
        // The flag is set inside the job, before its slot is released, so both conditions are
        // needed before the next case may ask for the slot.
        EXPECT_TRUE(wait_until([&] { return ran->load() && slot_is_free(); }));
    }
}

TEST_F(BackgroundJobTest, ReleaseWithAnotherNameLeavesTheSlotHeld) {
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("manual-backup")));
    // The name does not match the holder, so nothing is released and the next request is still
    // refused.
    release_heavy(QStringLiteral("sqlite-sync"));
    EXPECT_FALSE(try_acquire_heavy(QStringLiteral("auto-backup")));

    // Without a name, the release frees the slot whoever holds it.
    release_heavy();
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("sqlite-sync")));
    release_heavy(QStringLiteral("sqlite-sync"));
    EXPECT_TRUE(slot_is_free());

    release_heavy();  // a free slot stays free
    EXPECT_TRUE(slot_is_free());
}

TEST_F(BackgroundJobTest, SimultaneousAcquiresAdmitExactlyOne) {
    // One round may run the two threads one after the other, so the race is repeated to give them
    // many chances to overlap.
    for (int round = 0; round < 200; ++round) {
        std::latch start(2);
        std::atomic<int> admitted{0};
        // Capturing by reference is fine here because both threads are joined before the latch and
        // the counter go out of scope.
        auto contender = [&](const QString& name) {
            start.arrive_and_wait();
            if (try_acquire_heavy(name))
                ++admitted;
        };
        std::thread a(contender, QStringLiteral("sqlite-sync"));
        std::thread b(contender, QStringLiteral("auto-backup"));
        a.join();
        b.join();
        ASSERT_EQ(admitted.load(), 1) << "round " << round;
        // Either thread may have won, so the slot is released without a name.
        release_heavy();
    }
}

TEST_F(BackgroundJobTest, JobRunsOnANamedThreadAtLoweredPriority) {
    // getpriority can return -1 as a real nice value, so only an errno cleared beforehand tells an
    // error from a result.
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, id_t(gettid()));
    ASSERT_EQ(errno, 0);
    for (const QString& name : {QStringLiteral("sqlite-sync"), QStringLiteral("mongo-local-backup")}) {
        SCOPED_TRACE(name.toStdString());
        // The job writes these plain fields before it sets done, and the test reads them only
        // after seeing done, so the atomic flag orders the accesses. on_test_thread starts true,
        // so a job that never filled it in would fail the test.
        struct Seen {
            QString object_name;
            QByteArray os_name;
            int nice = 0;
            bool on_test_thread = true;
        };
        auto seen = std::make_shared<Seen>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        const QThread* test_thread = QThread::currentThread();
        ASSERT_TRUE(try_run_heavy(name, [seen, done, test_thread] {
            seen->object_name = QThread::currentThread()->objectName();
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
            seen->os_name = buffer;
            seen->nice = getpriority(PRIO_PROCESS, id_t(gettid()));
            seen->on_test_thread = QThread::currentThread() == test_thread;
            *done = true;
        }));
        ASSERT_TRUE(wait_until([&] { return done->load(); }));
        // The next name in the loop needs the slot, and done is set while the job still holds it.
        ASSERT_TRUE(wait_until(slot_is_free));

        const QString expected = QStringLiteral("bg-") + name;
        EXPECT_EQ(seen->object_name, expected);
        // The system keeps at most 15 bytes of a thread's name.
        EXPECT_EQ(seen->os_name, expected.toUtf8().left(15));
        // Nice values end at 19 on Linux: a base of 0 gives 5, but a base of 16 gives 19 and not
        // 21.
        EXPECT_EQ(seen->nice, std::min(base + 5, 19));
        EXPECT_FALSE(seen->on_test_thread);
    }
    // Only the job's thread was lowered.
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), base);
}

TEST_F(BackgroundJobTest, StopAsksRunningJobsToStopAndJoinsThem) {
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(try_run_heavy(QStringLiteral("sqlite-sync"), [started, finished] {
        *started = true;
        while (!heavy_job_should_stop())
            soft_yield(0.005);
        // The step in hand still finishes before the job returns.
        std::this_thread::sleep_for(50ms);
        *finished = true;
    }));
    ASSERT_TRUE(wait_until([&] { return started->load(); }));
    EXPECT_FALSE(heavy_job_should_stop());
    EXPECT_EQ(running_background_jobs(), QStringList{QStringLiteral("sqlite-sync")});

    EXPECT_TRUE(stop_background_jobs(5000));
    // There is no wait here: the stop returned true, so the job must already be joined, including
    // its last 50 ms step.
    EXPECT_TRUE(*finished);
    EXPECT_TRUE(running_background_jobs().isEmpty());
    EXPECT_TRUE(slot_is_free());

    // No new job may start once the stores are about to close.
    auto late = std::make_shared<std::atomic<bool>>(false);
    // The slot itself is free, as the probe has just shown, so this refusal comes from the stop
    // and not from a busy slot.
    EXPECT_FALSE(try_run_heavy(QStringLiteral("manual-backup"), [late] { *late = true; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(*late);
}

TEST_F(BackgroundJobTest, StopWaitsNoLongerThanItsTimeOut) {
    auto go = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(try_run_heavy(QStringLiteral("manual-backup"), [go, started] {
        *started = true;
        while (!*go)  // ignores the stop request
            std::this_thread::sleep_for(1ms);
    }));
    ASSERT_TRUE(wait_until([&] { return started->load(); }));

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(stop_background_jobs(150));
    // The bound is far above the 150 ms asked for, so a slow machine does not fail the test, yet
    // an endless join would.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // A stop that timed out keeps the job listed, which lets the second call below join it once go
    // is set.
    EXPECT_EQ(running_background_jobs(), QStringList{QStringLiteral("manual-backup")});

    *go = true;
    EXPECT_TRUE(stop_background_jobs(5000));
    EXPECT_TRUE(running_background_jobs().isEmpty());
}

}  // namespace
