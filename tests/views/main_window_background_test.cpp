/*
 * Opens real main windows with very short or quiet schedules and counts the syncs and backups that
 * start while the event loop runs. The fixture swaps the process-wide hooks for recorders and puts
 * them back afterwards; a window gets its schedule and runner before initialize(), which starts
 * the timers. A gate in the recorder can hold a sync in progress, so a window can be destroyed
 * under its own worker. The last test looks at the box that reports kept local changes.
 */
#include "views/main_window.h"

#include "db/local/sqlite_store.h"
#include "files/file_manager.h"
#include "jobs/background_jobs.h"
#include "services/background_test_doubles.h"
#include "services/local_changes_keeper.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"
#include "widgets/message_box.h"

#include <memory>

#include <gtest/gtest.h>

// How the main window drives its background work; what the work does and
// when is tested on the scheduler itself (tests/services).

namespace background_test {
namespace {

class MainWindowBackgroundTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        FileManager::instance().reload_from_config();
        MainWindow::set_data_folder_prompt({});
        // initialize() refuses a window without a data folder, so one is configured before any
        // test opens a window.
        const FileResult folder = FileManager::instance().set_data_folder(root() + QStringLiteral("/data"));
        ASSERT_TRUE(folder.ok) << folder.message.toStdString();
        set_background_sync_requester([](const QString&) {});
        // The factory holds its own share of the log, so a backup service can still write to it
        // whatever the fixture does.
        set_auto_backup_service_factory(
            [log = backups] { return std::make_unique<RecordingBackupService>(log); });

        center = add_center(QStringLiteral("Trung tâm Ánh Dương"));
        add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    }

    void TearDown() override {
        // The gate is opened first: a sync held behind it could not end, and the wait would run
        // out its five seconds. The hooks are taken away after the workers have finished with
        // them.
        syncs.set_gate(true);
        EXPECT_TRUE(wait_for_detached_background_workers(5000));
        settle();
        set_auto_backup_service_factory({});
        set_background_sync_requester({});
        release_heavy();
        MainWindow::set_data_folder_prompt({});
        ServerTest::TearDown();
        FileManager::instance().reload_from_config();
    }

    std::unique_ptr<MainWindow> open_window(const BackgroundSchedule& schedule) {
        auto window = std::make_unique<MainWindow>(auth);
        // Schedule and runner have to be in place before initialize(), which starts the timers
        // with them.
        window->set_background_schedule(schedule);
        window->set_sqlite_sync_runner(syncs.runner());
        EXPECT_TRUE(window->initialize());
        return window;
    }

    // Destroys the window and lets its workers end.
    void close_window(std::unique_ptr<MainWindow>& window) {
        // Takes the caller's pointer by reference and leaves it null. The window goes before the
        // gate opens, so a held worker ends without it.
        window->close();
        window.reset();
        syncs.set_gate(true);
        EXPECT_TRUE(wait_for_detached_background_workers(5000));
        settle();
    }

    ::testing::AssertionResult wait_until_count(int calls) {
        // Waits for exactly this number of syncs; a count that has already gone past it is a
        // failure too.
        return run_events_until([this, calls] { return syncs.count() == calls; });
    }

    SyncRecorder syncs;
    std::shared_ptr<BackupLog> backups = std::make_shared<BackupLog>();
    QString center;
};

TEST_F(MainWindowBackgroundTest, InitializeStartsTheWorkWithTheWindowsScheduleAndRunner) {
    sign_in(QStringLiteral("giaovien"));
    auto window = std::make_unique<MainWindow>(auth);
    BackgroundSchedule schedule = quiet_schedule();
    // A timer started too early would fire after 10 ms, well inside the 100 ms waited below.
    schedule.first_sync_delay_ms = 10;
    window->set_background_schedule(schedule);
    window->set_sqlite_sync_runner(syncs.runner());
    run_events_for(100);  // nothing may start before initialize
    EXPECT_FALSE(window->background_timers_active()) << "nothing runs before initialize";
    EXPECT_EQ(syncs.count(), 0);

    ASSERT_TRUE(window->initialize());
    EXPECT_TRUE(window->background_timers_active());
    ASSERT_TRUE(wait_until_count(1));
    EXPECT_EQ(syncs.calls()[0].center_id, center);
    close_window(window);
}

TEST_F(MainWindowBackgroundTest, ClosingTheWindowLetsARunningSyncFinishOnItsOwn) {
    sign_in(QStringLiteral("giaovien"));
    // Closed before the window opens, so the first sync starts and then stays in progress.
    syncs.set_gate(false);
    BackgroundSchedule schedule = quiet_schedule();
    schedule.first_sync_delay_ms = 10;
    schedule.sync_interval_ms = 30;
    schedule.poll_interval_ms = 30;
    std::unique_ptr<MainWindow> window = open_window(schedule);
    ASSERT_TRUE(wait_until_count(1));

    window->close();
    EXPECT_FALSE(window->background_timers_active());
    window.reset();
    EXPECT_FALSE(slot_is_free()) << "the worker still runs and holds the slot";

    // The worker ends after its window is gone, touching nothing of it.
    syncs.set_gate(true);
    EXPECT_TRUE(wait_for_detached_background_workers(5000));
    settle();
    EXPECT_TRUE(slot_is_free()) << "the worker freed its slot itself";
    // 150 ms is five of the 30 ms intervals, time enough for a surviving timer to start a second
    // sync.
    run_events_for(150);
    EXPECT_EQ(syncs.count(), 1) << "no timer of the closed window fires";
}

TEST_F(MainWindowBackgroundTest, ClosingBeforeAnyWorkerStartedStopsEveryTimer) {
    sign_in(QStringLiteral("chu"));
    BackgroundSchedule schedule;
    schedule.first_sync_delay_ms = 50;
    schedule.first_poll_delay_ms = 50;
    schedule.backup_delay_ms = 50;
    std::unique_ptr<MainWindow> window = open_window(schedule);
    EXPECT_TRUE(window->background_timers_active());
    window->close();
    EXPECT_FALSE(window->background_timers_active());
    // Four times the 50 ms delays, so any timer that outlived close() would have fired by now.
    run_events_for(200);
    EXPECT_EQ(syncs.count(), 0);
    EXPECT_EQ(backups->count(), 0);
    close_window(window);
}

}  // namespace

// A sync that kept local-mode changes is told about once, in a box, whether
// it ran before the window opened or while it is open.
TEST_F(MainWindowBackgroundTest, KeptLocalChangesAreToldInABoxOnce) {
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    // Writes one student as a local-mode change and has it set aside at once. The result carries
    // the path that the box must name.
    const auto keep_one_change = [this] {
        Document student{{QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                         {QStringLiteral("full_name"), QStringLiteral("Học viên local")}};
        get_sqlite_connection()->upsert_document(QStringLiteral("students"), student,
                                                 SqliteStore::WriteOrigin::LOCAL_MODE);
        KeptLocalChanges kept;
        EXPECT_TRUE(keep_local_changes(&kept).ok);
        return kept;
    };
    // Filters by title, so other boxes do not disturb the count, and returns copies that stay
    // valid while more boxes are recorded.
    const auto boxes = [] {
        std::vector<MessageBoxSeam::Shown> kept_boxes;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            if (shown.title == QStringLiteral("Thay đổi trên máy đã được giữ lại"))
                kept_boxes.push_back(shown);
        return kept_boxes;
    };
    sign_in(QStringLiteral("chu"));
    // Kept while no window exists: the window has to report it when it opens.
    const KeptLocalChanges before = keep_one_change();

    auto window = open_window(quiet_schedule());
    ASSERT_TRUE(run_events_until([&] { return boxes().size() == 1; }));
    EXPECT_EQ(boxes()[0].kind, MessageBoxSeam::Kind::Information);
    EXPECT_TRUE(boxes()[0].text.contains(before.path));
    EXPECT_TRUE(boxes()[0].text.contains(QStringLiteral("Đã giữ 1 thay đổi")));

    const KeptLocalChanges during = keep_one_change();
    ASSERT_TRUE(run_events_until([&] { return boxes().size() == 2; }));
    EXPECT_TRUE(boxes()[1].text.contains(during.path));
    // Gives a repeated box the chance to appear before the final count.
    settle();
    EXPECT_EQ(boxes().size(), 2u);
    close_window(window);
    MessageBoxSeam::reset();
}

}  // namespace background_test
