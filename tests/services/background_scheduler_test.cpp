/*
 * Drives a real scheduler with shortened timers against a test server and a local copy, and checks
 * when it syncs, polls and backs up, and when it holds back. Syncs run through a recorder with a
 * gate that can hold a worker, and backups go to a log shared by the services the factory makes.
 * Most cases sign in, shorten the delays they need on an otherwise quiet schedule, start the
 * scheduler, run the event loop and read the records. One process-wide job slot is shared by syncs
 * and backups, so a case must end its workers before the next one starts.
 */
#include "services/background_scheduler.h"

#include "access/passwords.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "files/file_manager.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/background_test_doubles.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace background_test {
namespace {

class BackgroundSchedulerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        FileManager::instance().reload_from_config();
        const FileResult folder = FileManager::instance().set_data_folder(root() + QStringLiteral("/data"));
        ASSERT_TRUE(folder.ok) << folder.message.toStdString();
        // Reads that find the copy behind ask for syncs of their own; only the
        // scheduler's syncs are under test.
        set_background_sync_requester([](const QString&) {});
        // The lambda holds its own share of the log, so a service still running on a worker has a
        // valid log to write to.
        set_auto_backup_service_factory(
            [log = backups] { return std::make_unique<RecordingBackupService>(log); });

        // Three accounts belong to the center and the fourth has none. The first-sync test counts
        // on exactly three, so another account of this center would change its result.
        center = add_center(QStringLiteral("Trung tâm Ánh Dương"));
        add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("quantri"), UserRole::CENTER_ADMIN, center);
        add_user(QStringLiteral("vanhanh"), UserRole::SUPER_ADMIN);
    }

    // The gate opens first, because a worker held there would never end and the wait below would
    // run out. The factory and the sync requester are reset only after the workers have ended. The
    // last release keeps a slot left behind by a case that stopped early from reaching the next
    // test.
    void TearDown() override {
        syncs.set_gate(true);
        scheduler.reset();
        EXPECT_TRUE(wait_for_detached_background_workers(5000));
        settle();
        set_auto_backup_service_factory({});
        set_background_sync_requester({});
        release_heavy();
        ServerTest::TearDown();
        FileManager::instance().reload_from_config();
    }

    // Another account may be signed in from the case before.
    void sign_in(const QString& username) {
        if (auth.is_logged_in())
            auth.logout();
        ServerTest::sign_in(username);
    }

    // Sets the schedule and the runner before start(), so no timer runs with the default delays or
    // the default sync. Call finish() before starting again: the assignment builds the new
    // scheduler before it destroys the old one.
    BackgroundScheduler& start(const BackgroundSchedule& schedule) {
        scheduler = std::make_unique<BackgroundScheduler>(auth);
        scheduler->set_schedule(schedule);
        scheduler->set_sqlite_sync_runner(syncs.runner());
        scheduler->start();
        return *scheduler;
    }

    // Ends the scheduler as a closing window does and lets its workers end.
    void finish() {
        // Here the scheduler goes before the gate opens, the reverse of TearDown, so a worker held
        // at the gate outlives its scheduler and ends detached.
        scheduler.reset();
        syncs.set_gate(true);
        EXPECT_TRUE(wait_for_detached_background_workers(5000));
        settle();
    }

    // Leaves at most one version document on the server. Zero or less leaves none, which is how a
    // case gets a server without a version.
    void set_server_version(qint64 version) {
        const auto state = server_collection(CENTER_SYNC_STATE_COLLECTION);
        state->delete_many(Document{});
        if (version > 0)
            state->insert_one(Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                                       {QStringLiteral("data_version"), version}});
    }

    // The runner keeps a plain pointer to this recorder, so no worker may outlive the fixture.
    // TearDown's wait for detached workers keeps that rule.
    SyncRecorder syncs;
    std::shared_ptr<BackupLog> backups = std::make_shared<BackupLog>();
    std::unique_ptr<BackgroundScheduler> scheduler;
    QString center;
};

// Checks the rule as a plain function, without timers or a server. The poll test further down runs
// the same rule through the scheduler.
TEST(VersionPollRule, SyncsOnlyWhenBothVersionsAreAboveZeroAndDiffer) {
    struct Case {
        qint64 local;
        qint64 server;
        bool syncs;
    };
    // The test is for a difference, not for a newer server: 6 against 5 syncs just as 3 against 5
    // does. A zero or negative version on either side means no sync, even though 0 and 5 differ.
    const Case cases[] = {{3, 5, true},  {6, 5, true},   {5, 5, false},  {0, 5, false},
                          {3, 0, false}, {-1, 5, false}, {3, -1, false}, {0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(version_poll_wants_sync(c.local, c.server), c.syncs) << c.local << " / " << c.server;
}

TEST_F(BackgroundSchedulerTest, TheFirstSyncFillsAnEmptyCopyAboutOneSecondAfterTheStart) {
    sign_in(QStringLiteral("giaovien"));
    // Whatever the sign-in left in the copy, it holds no accounts of the center yet.
    local_db()->collection(QStringLiteral("users"))->delete_many(Document{});
    ASSERT_FALSE(SqliteSyncService::local_ready());
    ASSERT_EQ(local_data_version(), 0);
    // From here the recorder still notes each call but then passes it on to the default runner, so
    // the copy is really filled.
    syncs.use_real_sync();

    // The spy is attached after start(), yet misses nothing: the timers need the event loop, which
    // first runs below.
    QSignalSpy reported(&start(BackgroundSchedule{}),
                        &BackgroundScheduler::sync_finished);  // the real timings

    run_events_ms(900);
    EXPECT_EQ(syncs.count(), 0) << "not before 1.2 s";
    EXPECT_FALSE(SqliteSyncService::local_ready());

    // Waits for the version stamp and not for the recorded call, because the recorder counts a
    // call before the sync has done its work.
    ASSERT_TRUE(run_events_until([] { return local_data_version() > 0; })) << "the copy was never stamped";
    const std::vector<SyncRecorder::Call> calls = syncs.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].center_id, center);
    EXPECT_TRUE(calls[0].force) << "a copy without accounts is synced regardless of versions";
    EXPECT_EQ(local_db()->collection(QStringLiteral("users"))->count_documents(Document{}), 3)
        << "the center's three accounts";
    EXPECT_EQ(get_meta(QStringLiteral("center_id")), center);
    EXPECT_EQ(local_data_version(), mongo_data_version(center, false));
    // The stamp can be seen before the scheduler has handled the end of the worker, so the slot
    // needs a wait of its own.
    ASSERT_TRUE(run_events_until(slot_is_free)) << "the completion frees the slot";
    ASSERT_EQ(reported.size(), 1) << "the outcome is reported once";
    EXPECT_TRUE(reported[0][0].toBool());
    finish();
}

TEST_F(BackgroundSchedulerTest, ThePollSyncsOnlyWhenBothVersionsAreAboveZeroAndDiffer) {
    struct Case {
        const char* name;
        qint64 local;
        qint64 server;  // -1: the server cannot be read
        bool syncs;
    };
    const Case cases[] = {
        {"server moved on", 3, 5, true},
        {"copy ahead of the server", 6, 5, true},
        {"versions agree", 5, 5, false},
        {"first sync not done yet", 0, 5, false},
        {"server has no version yet", 3, 0, false},
        {"server unreadable", 3, -1, false},
    };
    // Only the poll timers are shortened. The first sync and the regular sync stay an hour away,
    // so a recorded call can only come from a poll.
    BackgroundSchedule schedule = quiet_schedule();
    schedule.first_poll_delay_ms = 10;
    schedule.poll_interval_ms = 25;

    sign_in(QStringLiteral("giaovien"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The faults are cleared before the version is written, since they may concern the very
        // collection that set_server_version empties and fills.
        syncs.clear();
        FileServerFaults::clear();
        // The unreadable case stores 5 against a local 3, a pair that would sync if it could be
        // read. So the missing sync comes from the failed read and not from the numbers.
        set_server_version(c.server < 0 ? 5 : c.server);
        if (c.server < 0)
            FileServerFaults::fail_reads(CENTER_SYNC_STATE_COLLECTION);
        set_local_data_version(c.local);

        start(schedule);
        if (c.syncs) {
            ASSERT_TRUE(run_events_until([this] { return syncs.count() > 0; })) << "the poll never synced";
        } else {
            run_events_ms(200);  // several polls, none of which may sync
        }
        const std::vector<SyncRecorder::Call> calls = syncs.calls();
        if (c.syncs) {
            ASSERT_FALSE(calls.empty());
            // The recorder does not change the local version, so 3 and 5 keep differing and later
            // polls may sync again. The number of calls is therefore left open and each one is
            // checked.
            for (const SyncRecorder::Call& call : calls) {
                EXPECT_TRUE(call.force);
                EXPECT_EQ(call.center_id, center);
            }
        } else {
            EXPECT_TRUE(calls.empty());
        }
        finish();
    }
    FileServerFaults::clear();
}

// Everything else invites work: the versions 3 and 5 differ, the owner may back up and all delays
// are short. Only the local mode can hold the jobs back.
TEST_F(BackgroundSchedulerTest, NothingRunsInLocalModeThoughTheTimersTick) {
    sign_in(QStringLiteral("chu"));
    set_server_version(5);
    set_local_data_version(3);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);

    BackgroundSchedule schedule;
    schedule.first_sync_delay_ms = 10;
    schedule.sync_interval_ms = 20;
    schedule.first_poll_delay_ms = 10;
    schedule.poll_interval_ms = 20;
    schedule.backup_delay_ms = 10;
    schedule.backup_retry_ms = 20;
    BackgroundScheduler& started = start(schedule);
    run_events_ms(200);

    EXPECT_EQ(syncs.count(), 0);
    EXPECT_EQ(backups->count(), 0);
    // Zero checks means the backup stops at the mode, before the service is even asked for
    // permission.
    EXPECT_EQ(backups->permission_checks, 0);
    EXPECT_TRUE(started.timers_active());
    EXPECT_TRUE(slot_is_free());
    finish();
}

TEST_F(BackgroundSchedulerTest, OneAutomaticBackupForThoseWhoMayBackUpAndNoneForOthers) {
    struct Case {
        const char* username;
        bool backs_up;
        bool syncs;
    };
    const Case cases[] = {
        {"chu", true, true},
        {"quantri", true, true},
        {"giaovien", false, true},
        // The operator has no center: no sync, but the backup service is asked.
        {"vanhanh", true, false},
    };
    BackgroundSchedule schedule = quiet_schedule();
    schedule.backup_delay_ms = 10;
    // After the backup, which would otherwise wait two minutes for the slot.
    schedule.first_sync_delay_ms = 150;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.username);
        // The list is changed without its lock, which works because finish() has ended the workers
        // of the previous round. The number of permission checks is not reset, so the wait below
        // compares it with its value before the start.
        backups->calls.clear();
        syncs.clear();
        sign_in(QString::fromUtf8(c.username));
        const QString user_id = auth.current_user()->value(u"_id").text();

        const int checks_before = backups->checks();
        QSignalSpy reported(&start(schedule), &BackgroundScheduler::backup_finished);
        // Waiting for the question gives the teacher's case its meaning: no backup follows because
        // permission was refused, not because the timer had yet to fire.
        ASSERT_TRUE(run_events_until([&] { return backups->checks() > checks_before; }))
            << "the backup service was never asked";
        if (c.backs_up) {
            ASSERT_TRUE(run_events_until([&] { return reported.size() == 1; }));
        }
        if (c.syncs) {
            ASSERT_TRUE(run_events_until([this] { return syncs.count() > 0; })) << "the first sync never ran";
        } else {
            run_events_ms(350);  // past the first sync's delay
        }
        if (c.backs_up) {
            ASSERT_EQ(backups->count(), 1) << "one automatic backup per start";
            EXPECT_EQ(backups->calls[0].actor_id, user_id);
            EXPECT_EQ(backups->calls[0].actor_name, QStringLiteral("Người dùng ") + c.username);
            EXPECT_EQ(backups->calls[0].actor.user_id, user_id);
            ASSERT_EQ(reported.size(), 1);
            // The third argument of the signal carries the path that the recording service put in
            // its result.
            EXPECT_EQ(reported[0][2].toString(), QStringLiteral("/tmp/backup.json"));
        } else {
            EXPECT_EQ(backups->count(), 0);
            EXPECT_EQ(reported.size(), 0);
        }
        EXPECT_EQ(syncs.count() > 0, c.syncs);
        finish();
        EXPECT_TRUE(slot_is_free());
    }
}

// The first try comes at 10 ms and retries follow every 40 ms, so several of them meet the busy
// slot before it is released.
TEST_F(BackgroundSchedulerTest, ABusySlotPostponesTheBackupUntilItIsFree) {
    sign_in(QStringLiteral("chu"));
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("manual-backup")));
    BackgroundSchedule schedule = quiet_schedule();
    schedule.backup_delay_ms = 10;
    schedule.backup_retry_ms = 40;
    BackgroundScheduler& started = start(schedule);

    run_events_ms(200);
    EXPECT_EQ(backups->count(), 0);
    EXPECT_TRUE(started.timers_active()) << "the retry is set";

    release_heavy(QStringLiteral("manual-backup"));
    ASSERT_TRUE(run_events_until([this] { return backups->count() == 1; }));
    // Five more retry intervals pass here, enough to show a retry timer that kept running after
    // the backup.
    run_events_ms(200);
    EXPECT_EQ(backups->count(), 1) << "no second backup from the same start";
    EXPECT_TRUE(slot_is_free());
    finish();
}

TEST_F(BackgroundSchedulerTest, SyncRequestsAreDroppedWhileTheSlotIsBusyOrASyncRuns) {
    sign_in(QStringLiteral("giaovien"));

    // The slot is busy when the first sync is due: that request is lost, not queued.
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("manual-backup")));
    // The regular sync stays an hour away, so the request at 10 ms is the only one and nothing
    // later can make up for it.
    BackgroundSchedule schedule = quiet_schedule();
    schedule.first_sync_delay_ms = 10;
    start(schedule);
    run_events_ms(100);
    release_heavy(QStringLiteral("manual-backup"));
    run_events_ms(100);
    EXPECT_EQ(syncs.count(), 0);
    finish();

    // A running sync swallows the ticks that come meanwhile.
    syncs.set_gate(false);
    schedule.sync_interval_ms = 30;
    start(schedule);
    ASSERT_TRUE(run_events_until([this] { return syncs.count() == 1; }));
    // About six ticks of 30 ms fall due while the worker waits at the gate, and none of them may
    // add a call.
    run_events_ms(200);
    EXPECT_EQ(syncs.count(), 1);
    EXPECT_FALSE(slot_is_free()) << "the running sync holds the slot";
    syncs.set_gate(true);
    ASSERT_TRUE(run_events_until([this] { return syncs.count() >= 2; })) << "the next tick syncs again";
    finish();
}

// The short intervals are there so that a timer surviving stop() would show up as a second call.
TEST_F(BackgroundSchedulerTest, StoppingLetsARunningSyncFinishOnItsOwnAndNothingStartsAgain) {
    sign_in(QStringLiteral("giaovien"));
    syncs.set_gate(false);
    BackgroundSchedule schedule = quiet_schedule();
    schedule.first_sync_delay_ms = 10;
    schedule.sync_interval_ms = 30;
    schedule.poll_interval_ms = 30;
    BackgroundScheduler& started = start(schedule);
    QSignalSpy reported(&started, &BackgroundScheduler::sync_finished);
    ASSERT_TRUE(run_events_until([this] { return syncs.count() == 1; }));

    // The gate is still closed, so stop() must return without waiting for the worker. If it
    // waited, this thread would never reach the line that opens the gate.
    started.stop();
    EXPECT_TRUE(started.stopped());
    EXPECT_FALSE(started.timers_active());
    started.start();
    EXPECT_FALSE(started.timers_active()) << "a stopped scheduler stays stopped";
    EXPECT_FALSE(slot_is_free()) << "the worker still runs and holds the slot";

    // The worker ends on its own and reports to nobody.
    syncs.set_gate(true);
    EXPECT_TRUE(wait_for_detached_background_workers(5000));
    settle();
    EXPECT_TRUE(slot_is_free()) << "the worker freed its slot itself";
    run_events_ms(150);
    EXPECT_EQ(syncs.count(), 1) << "no timer of the stopped scheduler fires";
    // The runner returned a success, but the stopped scheduler no longer passes it on.
    EXPECT_EQ(reported.size(), 0);
    finish();
}

}  // namespace

}  // namespace background_test
