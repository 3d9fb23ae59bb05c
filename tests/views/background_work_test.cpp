/*
 * Opens main windows with shortened timers and checks when the periodic sync, the version poll and
 * the automatic backup may run. Recorders take the place of the sync and the backup service, so a
 * test can count requests or hold a worker in the middle of a sync. Both jobs compete for one
 * process-wide heavy-job slot, which the tests also take themselves to make it busy. A test signs
 * in, sets versions or the slot, opens a window, lets events run and closes the window, after
 * which the workers must have ended. The last tests run the two workers directly, without a
 * window.
 */
#include "views/background_work.h"

#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "files/file_manager.h"
#include "jobs/background_jobs.h"
#include "services/backup_service.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"
#include "views/main_window.h"

#include <QSignalSpy>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One hour, far longer than these tests run, so a timer set to it does not fire during one.
constexpr int NEVER_MS = 3600000;

// Stands in for the snapshot sync: records each call and can hold the worker
// until the test lets it go, or hand the call on to the real sync.
class SyncRecorder {
public:
    struct Call {
        QString center_id;
        bool force = false;
    };

    // The returned function keeps a pointer to this recorder, so the recorder must outlive every
    // worker that may call it. The call is recorded before the gate is reached, which lets a test
    // see count() rise to 1 while the worker is still held.
    SqliteSyncRunner runner() {
        return [this](const QString& center_id, const AutoSyncOptions& options) {
            {
                std::lock_guard lock(_mutex);
                _calls.push_back({center_id, options.force});
            }
            std::unique_lock lock(_mutex);
            // The predicate covers a gate that is already open and spurious wake-ups alike.
            // Waiting releases the mutex, so the test thread can still read the calls or open the
            // gate.
            _gate_changed.wait(lock, [this] { return _gate_open; });
            const bool real = _real;
            // The real sync must run without the mutex; otherwise calls() and set_gate() would
            // block the test thread until it ended.
            lock.unlock();
            if (real)
                return default_sqlite_sync_runner()(center_id, options);
            return ServiceResult::success(QStringLiteral("recorded"));
        };
    }

    void use_real_sync() {
        std::lock_guard lock(_mutex);
        _real = true;
    }
    // The flag changes under the mutex so that a worker about to wait cannot miss it. Closing the
    // gate holds back later calls as well as those still waiting.
    void set_gate(bool open) {
        {
            std::lock_guard lock(_mutex);
            _gate_open = open;
        }
        _gate_changed.notify_all();
    }
    // Returns a copy, so the caller can go through it while a worker adds further calls.
    std::vector<Call> calls() {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    int count() { return static_cast<int>(calls().size()); }
    void clear() {
        std::lock_guard lock(_mutex);
        _calls.clear();
    }

private:
    std::mutex _mutex;
    std::condition_variable _gate_changed;
    std::vector<Call> _calls;
    // Open by default, so a sync is held only in tests that close the gate first.
    bool _gate_open = true;
    bool _real = false;
};

// What the automatic-backup stand-in was asked.
struct BackupLog {
    // Guards the counter and the list, since the service's methods and the test may run on
    // different threads.
    std::mutex mutex;
    int permission_checks = 0;
    struct Call {
        ActorScope actor;
        QString actor_id;
        QString actor_name;
    };
    std::vector<Call> calls;

    int count() {
        std::lock_guard lock(mutex);
        return static_cast<int>(calls.size());
    }
    int checks() {
        std::lock_guard lock(mutex);
        return permission_checks;
    }
};

// Applies the real permission rule and records the backups asked for.
class RecordingBackupService : public AutoBackupService {
public:
    explicit RecordingBackupService(std::shared_ptr<BackupLog> log) : _log(std::move(log)) {}
    // Counts the question before answering it, so a refusal shows up in checks() too. Tests use
    // that to know that the decision point has been reached.
    bool can_backup(const ActorScope& actor) const override {
        std::lock_guard lock(_log->mutex);
        ++_log->permission_checks;
        return BackupService().can_backup(actor);
    }
    ServiceResult auto_backup_if_needed(const ActorScope& actor, const QString& actor_id,
                                        const QString& actor_name) override {
        std::lock_guard lock(_log->mutex);
        _log->calls.push_back({actor, actor_id, actor_name});
        // Reports success with a path, but no file is written.
        ServiceResult result = ServiceResult::success(QStringLiteral("backed up"));
        result.path = QStringLiteral("/tmp/backup.json");
        return result;
    }

private:
    // Shared with the fixture, so the record can still be read after a service and its worker are
    // gone.
    std::shared_ptr<BackupLog> _log;
};

// Base schedule in which no timer falls due. A test then lowers just the delays it is about, which
// keeps the other jobs from taking the slot or adding calls.
BackgroundSchedule quiet_schedule() {
    BackgroundSchedule schedule;
    schedule.first_sync_delay_ms = NEVER_MS;
    schedule.sync_interval_ms = NEVER_MS;
    schedule.first_poll_delay_ms = NEVER_MS;
    schedule.poll_interval_ms = NEVER_MS;
    schedule.backup_delay_ms = NEVER_MS;
    schedule.backup_retry_ms = NEVER_MS;
    return schedule;
}

// Tests the slot by taking it and giving it back at once. A false answer leaves the current holder
// untouched, so it can be polled through wait_until.
bool slot_is_free() {
    if (!try_acquire_heavy(QStringLiteral("probe")))
        return false;
    release_heavy(QStringLiteral("probe"));
    return true;
}

class BackgroundWorkTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        FileManager::instance().reload_from_config();
        MainWindow::set_data_folder_prompt({});
        const FileResult folder = FileManager::instance().set_data_folder(root() + QStringLiteral("/data"));
        ASSERT_TRUE(folder.ok) << folder.message.toStdString();
        // Reads that find the copy behind ask for syncs of their own; only the
        // window's syncs are under test.
        set_background_sync_requester([](const QString&) {});
        // The closure holds its own reference to the log, and each request gets a fresh service
        // writing to that same log.
        set_auto_backup_service_factory(
            [log = backups] { return std::make_unique<RecordingBackupService>(log); });

        center = add_center(QStringLiteral("Trung tâm Ánh Dương"));
        // Three accounts belong to the center and the operator to none. The first test relies on
        // this when it expects three users in the copy.
        teacher_id = add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
        owner_id = add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("quantri"), UserRole::CENTER_ADMIN, center);
        add_user(QStringLiteral("vanhanh"), UserRole::SUPER_ADMIN);
    }

    void TearDown() override {
        // The gate opens first: a worker still held there could not end, and the wait below would
        // run out. The factory and the requester are reset after that wait, when no worker should
        // need them.
        syncs.set_gate(true);
        EXPECT_TRUE(wait_for_detached_background_workers(5000));
        settle();
        set_auto_backup_service_factory({});
        set_background_sync_requester({});
        // Names no holder, because a test that stopped at a failed assertion may have left the
        // slot taken under any name.
        release_heavy();
        MainWindow::set_data_folder_prompt({});
        ServerTest::TearDown();
        FileManager::instance().reload_from_config();
    }

    std::unique_ptr<MainWindow> open_window(const BackgroundSchedule& schedule) {
        auto window = std::make_unique<MainWindow>(auth);
        // The schedule and the runner are set before initialize(), so that no timer starts with
        // the default delays or reaches the real sync.
        window->set_background_schedule(schedule);
        window->set_sqlite_sync_runner(syncs.runner());
        EXPECT_TRUE(window->initialize());
        return window;
    }

    // Destroys the window and lets its workers end.
    void close_window(std::unique_ptr<MainWindow>& window) {
        window->close();
        window.reset();
        // Opened after the window is destroyed, so a worker held at the gate finishes without its
        // window. The gate stays open afterwards; a test that needs it closed must close it again
        // before the next window.
        syncs.set_gate(true);
        EXPECT_TRUE(wait_for_detached_background_workers(5000));
        settle();
    }

    // Replaces whatever the collection held. With version 0 no document is inserted, which is how
    // a server without a version is set up.
    void set_server_version(qint64 version) {
        const auto state = server_collection(CENTER_SYNC_STATE_COLLECTION);
        state->delete_many(Document{});
        if (version > 0)
            state->insert_one(Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                                       {QStringLiteral("data_version"), version}});
    }

    // Workers reach this through a plain pointer, which is why TearDown waits for them before the
    // fixture goes away.
    SyncRecorder syncs;
    std::shared_ptr<BackupLog> backups = std::make_shared<BackupLog>();
    QString center;
    QString teacher_id;
    QString owner_id;
};

// Runs the real sync once, from an empty copy to a stamped one, on the default schedule.
TEST_F(BackgroundWorkTest, TheFirstSyncFillsAnEmptyCopyAboutOneSecondAfterTheWindowOpens) {
    sign_in(QStringLiteral("giaovien"));
    // Whatever the sign-in left in the copy, it holds no accounts of the center yet.
    local_db()->collection(QStringLiteral("users"))->delete_many(Document{});
    // Both preconditions matter: without accounts the copy is not ready, and at version 0 the wait
    // further down cannot succeed before a sync has stamped it.
    ASSERT_FALSE(SqliteSyncService::local_ready());
    ASSERT_EQ(local_data_version(), 0);
    syncs.use_real_sync();

    BackgroundSchedule schedule;  // the real timings, backup and poll included
    std::unique_ptr<MainWindow> window = open_window(schedule);

    // Stops 300 ms short of the 1.2 s delay, which leaves room for a slow event loop.
    run_events_for(900);
    EXPECT_EQ(syncs.count(), 0) << "not before 1.2 s";
    EXPECT_FALSE(SqliteSyncService::local_ready());

    // Waits for the stamp and not for count(), because the recorder counts a call before the real
    // sync has done anything.
    ASSERT_TRUE(wait_until([] { return local_data_version() > 0; })) << "the copy was never stamped";
    const std::vector<SyncRecorder::Call> calls = syncs.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].center_id, center);
    EXPECT_TRUE(calls[0].force) << "a copy without accounts is synced regardless of versions";
    EXPECT_EQ(local_db()->collection(QStringLiteral("users"))->count_documents(Document{}), 3)
        << "the center's three accounts";
    EXPECT_EQ(get_meta(QStringLiteral("center_id")), center);
    EXPECT_EQ(local_data_version(), mongo_data_version(center, false));
    // The stamp is written while the worker still runs, so the slot may be freed a little later
    // and has to be waited for.
    ASSERT_TRUE(wait_until(slot_is_free)) << "the completion frees the slot";
    close_window(window);
}

TEST_F(BackgroundWorkTest, ThePollSyncsOnlyWhenBothVersionsAreAboveZeroAndDiffer) {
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
    BackgroundSchedule schedule = quiet_schedule();
    schedule.first_poll_delay_ms = 10;
    schedule.poll_interval_ms = 25;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sign_in(QStringLiteral("giaovien"));  // closing the previous window signed out
        syncs.clear();
        FileServerFaults::clear();
        // The unreadable case still stores version 5 against a local 3. The versions would call
        // for a sync, so the failed read alone is what prevents it.
        set_server_version(c.server < 0 ? 5 : c.server);
        if (c.server < 0)
            FileServerFaults::fail_reads(CENTER_SYNC_STATE_COLLECTION);
        set_local_data_version(c.local);

        std::unique_ptr<MainWindow> window = open_window(schedule);
        if (c.syncs) {
            ASSERT_TRUE(wait_until([this] { return syncs.count() > 0; })) << "the poll never synced";
        } else {
            run_events_for(200);  // several polls, none of which may sync
        }
        const std::vector<SyncRecorder::Call> calls = syncs.calls();
        if (c.syncs) {
            ASSERT_FALSE(calls.empty());
            // There may be several calls: the recorder changes neither version, so they go on
            // differing and later polls ask again.
            for (const SyncRecorder::Call& call : calls) {
                EXPECT_TRUE(call.force);
                EXPECT_EQ(call.center_id, center);
            }
        } else {
            EXPECT_TRUE(calls.empty());
        }
        close_window(window);
    }
    // The last case leaves its read fault set, and the clear at the top of the loop does not run
    // again.
    FileServerFaults::clear();
}

// Everything else invites work: versions 5 and 3 differ and an owner may back up. The local mode
// is thus the one thing that can hold the jobs back.
TEST_F(BackgroundWorkTest, NothingRunsInLocalModeThoughTheTimersTick) {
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
    std::unique_ptr<MainWindow> window = open_window(schedule);
    run_events_for(200);  // every timer ticks several times meanwhile

    EXPECT_EQ(syncs.count(), 0);
    EXPECT_EQ(backups->count(), 0);
    // Zero checks show that the backup is dropped before the service is even asked about
    // permission.
    EXPECT_EQ(backups->permission_checks, 0);
    // The timers are still active, so the silence comes from what a tick decides and not from
    // stopped timers.
    EXPECT_TRUE(window->background_timers_active());
    EXPECT_TRUE(slot_is_free());
    close_window(window);
}

TEST_F(BackgroundWorkTest, OneAutomaticBackupForThoseWhoMayBackUpAndNoneForOthers) {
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
        // One log serves all four cases. The calls are emptied here but the permission counter is
        // not, which is why each case compares it with checks_before.
        backups->calls.clear();
        syncs.clear();
        sign_in(QString::fromUtf8(c.username));
        // Read while the user is signed in, since closing the window at the end of the case signs
        // them out.
        const QString user_id = auth.current_user()->value(u"_id").text();

        const int checks_before = backups->checks();
        std::unique_ptr<MainWindow> window = open_window(schedule);
        // For the teacher this is the sign that the backup was considered and refused; without it,
        // a count of 0 could just mean that the timer had not fired yet.
        ASSERT_TRUE(wait_until([&] { return backups->checks() > checks_before; }))
            << "the backup service was never asked";
        if (c.backs_up) {
            ASSERT_TRUE(wait_until([this] { return backups->count() == 1; }));
        }
        if (c.syncs) {
            ASSERT_TRUE(wait_until([this] { return syncs.count() > 0; })) << "the first sync never ran";
        } else {
            // The sync would be due at 150 ms, so 350 ms without a call shows that none is coming.
            run_events_for(350);  // past the first sync's delay
        }
        if (c.backs_up) {
            ASSERT_EQ(backups->count(), 1) << "one automatic backup per window";
            EXPECT_EQ(backups->calls[0].actor_id, user_id);
            EXPECT_EQ(backups->calls[0].actor_name, QStringLiteral("Người dùng ") + c.username);
            EXPECT_EQ(backups->calls[0].actor.user_id, user_id);
        } else {
            EXPECT_EQ(backups->count(), 0);
        }
        EXPECT_EQ(syncs.count() > 0, c.syncs);
        close_window(window);  // signs the user out too
        EXPECT_TRUE(slot_is_free());
    }
}

TEST_F(BackgroundWorkTest, ABusySlotPostponesTheBackupUntilItIsFree) {
    sign_in(QStringLiteral("chu"));
    // Taken before the window opens, so the first attempt at 10 ms already finds the slot busy.
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("manual-backup")));
    BackgroundSchedule schedule = quiet_schedule();
    schedule.backup_delay_ms = 10;
    schedule.backup_retry_ms = 40;
    std::unique_ptr<MainWindow> window = open_window(schedule);

    // With a try at about 10 ms and one every 40 ms after it, roughly five attempts fall into this
    // time.
    run_events_for(200);  // several retries, none of which may back up
    EXPECT_EQ(backups->count(), 0);
    EXPECT_TRUE(window->background_timers_active()) << "the retry is set";

    release_heavy(QStringLiteral("manual-backup"));
    ASSERT_TRUE(wait_until([this] { return backups->count() == 1; }));
    // Five retry periods pass, so a retry timer left running after the backup would show up as a
    // second call.
    run_events_for(200);
    EXPECT_EQ(backups->count(), 1) << "no second backup in the same window";
    EXPECT_TRUE(slot_is_free());
    close_window(window);
}

TEST_F(BackgroundWorkTest, SyncRequestsAreDroppedWhileTheSlotIsBusyOrASyncRuns) {
    sign_in(QStringLiteral("giaovien"));

    // The slot is busy when the first sync is due: that request is lost, not queued.
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("manual-backup")));
    // The interval stays at one hour, so no later tick can make up for the lost request. A count
    // of 0 after the release therefore proves that it was not kept.
    BackgroundSchedule schedule = quiet_schedule();
    schedule.first_sync_delay_ms = 10;
    std::unique_ptr<MainWindow> window = open_window(schedule);
    run_events_for(100);  // the first sync falls due while the slot is busy
    release_heavy(QStringLiteral("manual-backup"));
    run_events_for(100);
    EXPECT_EQ(syncs.count(), 0);
    close_window(window);

    // A running sync swallows the ticks that come meanwhile.
    sign_in(QStringLiteral("giaovien"));
    // Must be closed before the window opens, because the first sync starts after 10 ms and would
    // otherwise run straight through.
    syncs.set_gate(false);
    schedule.sync_interval_ms = 30;
    window = open_window(schedule);
    ASSERT_TRUE(wait_until([this] { return syncs.count() == 1; }));
    // At 30 ms an interval, about six ticks find the sync still running. Had they been queued,
    // they would not show here but would follow once the gate opens.
    run_events_for(200);  // several ticks while the sync runs
    EXPECT_EQ(syncs.count(), 1);
    EXPECT_FALSE(slot_is_free()) << "the running sync holds the slot";
    syncs.set_gate(true);
    ASSERT_TRUE(wait_until([this] { return syncs.count() >= 2; })) << "the next tick syncs again";
    close_window(window);
}

// Closes and destroys the window by hand, not through close_window, because that helper opens the
// gate at once and the checks in between need the worker held.
TEST_F(BackgroundWorkTest, ClosingTheWindowLetsARunningSyncFinishOnItsOwn) {
    sign_in(QStringLiteral("giaovien"));
    syncs.set_gate(false);
    BackgroundSchedule schedule = quiet_schedule();
    schedule.first_sync_delay_ms = 10;
    schedule.sync_interval_ms = 30;
    schedule.poll_interval_ms = 30;
    std::unique_ptr<MainWindow> window = open_window(schedule);
    // From here the worker sits at the gate and holds the slot, so the window is closed in the
    // middle of a sync.
    ASSERT_TRUE(wait_until([this] { return syncs.count() == 1; }));

    window->close();
    EXPECT_FALSE(window->background_timers_active());
    window.reset();
    EXPECT_FALSE(slot_is_free()) << "the worker still runs and holds the slot";

    // The worker ends after its window is gone, touching nothing of it.
    syncs.set_gate(true);
    EXPECT_TRUE(wait_for_detached_background_workers(5000));
    settle();
    EXPECT_TRUE(slot_is_free()) << "the worker freed its slot itself";
    // Five sync intervals of 30 ms, enough for a surviving timer to add a second call.
    run_events_for(150);
    EXPECT_EQ(syncs.count(), 1) << "no timer of the closed window fires";
}

// The three first delays are 50 ms and the window closes right after opening, so the 200 ms that
// follow would show any timer that survived.
TEST_F(BackgroundWorkTest, ClosingBeforeAnyWorkerStartedStopsEveryTimer) {
    sign_in(QStringLiteral("chu"));
    BackgroundSchedule schedule;
    schedule.first_sync_delay_ms = 50;
    schedule.first_poll_delay_ms = 50;
    schedule.backup_delay_ms = 50;
    std::unique_ptr<MainWindow> window = open_window(schedule);
    EXPECT_TRUE(window->background_timers_active());
    window->close();
    EXPECT_FALSE(window->background_timers_active());
    run_events_for(200);
    EXPECT_EQ(syncs.count(), 0);
    EXPECT_EQ(backups->count(), 0);
    // The window is already closed; this destroys it and runs the same wait for workers as the
    // other tests.
    close_window(window);
}

// ---------------------------------------------------------------------------
// The workers on their own

class BackgroundWorkerTest : public TempEnvTest {};

// Each case builds a worker with its own runner and checks the one signal it sends. A thrown
// exception must arrive as a failure carrying its what() text, and a stop requested before the
// start must still send the signal, with false, without calling the runner.
TEST_F(BackgroundWorkerTest, ASyncWorkerReportsItsResultAnErrorOrAStopThroughItsSignal) {
    struct Case {
        const char* name;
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
        std::atomic<int> runs{0};
        // A plain bool is enough: the worker's thread writes it, and it is read after wait() has
        // returned, when that thread has ended.
        bool force_seen = false;
        SqliteSyncWorker worker(QStringLiteral("c1"), QStringLiteral("An"), true,
                                [&](const QString&, const AutoSyncOptions& options) {
                                    ++runs;
                                    force_seen = options.force;
                                    return c.outcome();
                                });
        QSignalSpy finished(&worker, &SqliteSyncWorker::finished_ok);
        if (c.stop_first)
            worker.request_stop();
        worker.start();
        ASSERT_TRUE(worker.wait(5000));
        // The spy records on the worker's thread, so the signal is in by now.
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toBool(), c.ok);
        // A null message marks the stopped case, whose text is left unchecked.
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
    // An empty factory brings back the default service in place of any recorder.
    set_auto_backup_service_factory({});
    std::unique_ptr<AutoBackupService> service = make_auto_backup_service();
    ActorScope owner{UserRole::CENTER_OWNER, QStringLiteral("c1"), {}, QStringLiteral("u1")};
    // An owner without a center is refused, while the operator further down has none either and is
    // allowed: the center counts for the owner's role only.
    ActorScope ownerless{UserRole::CENTER_OWNER, {}, {}, QStringLiteral("u1")};
    ActorScope teacher{UserRole::TEACHER, QStringLiteral("c1"), {}, QStringLiteral("u2")};
    ActorScope operator_{UserRole::SUPER_ADMIN, {}, {}, QStringLiteral("u3")};
    EXPECT_TRUE(service->can_backup(owner));
    EXPECT_FALSE(service->can_backup(ownerless));
    EXPECT_FALSE(service->can_backup(teacher));
    EXPECT_TRUE(service->can_backup(operator_));

    AutoBackupWorker worker(owner, QStringLiteral("u1"), QStringLiteral("An"), make_auto_backup_service());
    QSignalSpy finished(&worker, &AutoBackupWorker::finished_ok);
    // No window is there to take the slot for the worker, so the test takes it under the job's own
    // name, the one release_slot() is to free.
    ASSERT_TRUE(try_acquire_heavy(AUTO_BACKUP_JOB));
    worker.start();
    ASSERT_TRUE(worker.wait(5000));
    ASSERT_EQ(finished.size(), 1);
    // The owner has the permission, so the failure comes from the default service offering no
    // backup. The path in the third argument stays empty.
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_EQ(finished[0][1].toString(), AUTO_BACKUP_NOT_AVAILABLE);
    EXPECT_EQ(finished[0][2].toString(), QString());

    // The slot is freed once, however many sides ask.
    worker.release_slot();
    // The slot now belongs to another job. If the worker's second release were not ignored, it
    // would take the slot from that job, and the probe below would succeed.
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("manual-backup")));
    worker.release_slot();
    EXPECT_FALSE(try_acquire_heavy(QStringLiteral("probe"))) << "a second release frees nothing";
    release_heavy();
}

}  // namespace
