/*
 * Checks how page reloads are put off, merged and covered by a loading overlay. A request without
 * a delay shows the cover at once and runs on a later turn of the event loop; a newer request
 * replaces a waiting one, and one made during a reload runs inside it. The tests turn the event
 * loop by hand, so they can look at the page before and after the reload. The fixture keeps the
 * host widget shown and records message boxes, which lets the failure test count system errors.
 */
#include "widgets/busy_refresh.h"

#include "config/settings.h"
#include "diagnostics/crash_log.h"
#include "support/automatic_dialogs.h"
#include "support/test_env.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include "widgets/loading_overlay.h"
#include "widgets/message_box.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Lets one zero-delay turn of the event loop (and nothing timed) happen.
void one_turn() {
    QCoreApplication::processEvents();
}

class BusyRefreshTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        // A failing reload writes the start-up trail; keep it in the temporary folder.
        set_base_dir_override(program_dir());
        // The record of shown boxes is static, so it is emptied before a test counts its own.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        install_system_error_presenter();
        host = std::make_unique<QWidget>();
        host->resize(640, 480);
        // A child widget counts as visible only while its parents are, so the overlay checks need
        // a shown host.
        host->show();
        busy = new BusyRefresh(host.get());
    }

    void TearDown() override {
        // The host goes first, while the presenter and the folder override still stand. From here
        // on busy must not be used.
        host.reset();
        set_system_error_presenter({});
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        set_base_dir_override(QString());
        TempEnvTest::TearDown();
    }

    bool overlay_visible() const { return busy->overlay()->isVisible(); }

    int system_errors() const {
        int count = 0;
        // Title and text must both match, so another box does not count as a system error.
        for (const auto& shown : MessageBoxSeam::shown())
            count += shown.title == SYSTEM_ERROR_TITLE && shown.text == system_error_message() ? 1 : 0;
        return count;
    }

    std::unique_ptr<QWidget> host;
    // Created for the host and never deleted here; a test that resets the host must not touch it
    // again.
    BusyRefresh* busy = nullptr;
};

TEST_F(BusyRefreshTest, WrappedReloadReturnsAtOnceAndRunsOnceWithTheLastArguments) {
    std::vector<int> calls;
    bool covered_while_running = false;
    // Wrapping replaces this function in place, so the calls below go through the wrapper and the
    // body runs later.
    std::function<void(int)> refresh = [&](int page) {
        calls.push_back(page);
        // Taken inside the reload, the only moment at which the cover can be seen in place while
        // the work runs.
        covered_while_running = overlay_visible() && busy->overlay()->geometry() == host->rect();
    };
    wrap_method_with_busy(refresh, *busy);

    refresh(1);
    refresh(2);
    // Nothing ran yet, but the cover is already on screen.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(overlay_visible());
    EXPECT_TRUE(busy->overlay()->spinner()->is_spinning());

    one_turn();
    // The second request replaced the first, argument included, so page 1 is never loaded.
    EXPECT_EQ(calls, std::vector<int>{2});
    EXPECT_TRUE(covered_while_running);
    EXPECT_FALSE(overlay_visible());
    EXPECT_FALSE(busy->overlay()->spinner()->is_spinning());

    // Later requests run again.
    refresh(3);
    one_turn();
    EXPECT_EQ(calls, (std::vector<int>{2, 3}));
}

TEST_F(BusyRefreshTest, TwoRequestsWithinTheDebounceTimeRefreshOnce) {
    int runs = 0;
    QElapsedTimer since_last;
    qint64 ran_after_ms = -1;
    const auto reload = [&] {
        ++runs;
        ran_after_ms = since_last.elapsed();
    };

    busy->run(reload, 350);
    QTest::qWait(200);
    busy->run(reload, 350);
    // Started after the second request. Had the first request's timer stayed in force, the reload
    // would come about 350 - 200 = 150 ms from here, well below the 300 ms checked later.
    since_last.start();
    // The debounce waits before covering the page.
    EXPECT_FALSE(overlay_visible());

    ASSERT_TRUE(wait_until([&] { return runs > 0; }));
    // Timed from the second request, not the first (Qt's coarse timers may
    // fire a few percent early).
    EXPECT_GE(ran_after_ms, 300);
    // Longer than the 350 ms delay, so a second reload still waiting would run and be counted.
    QTest::qWait(450);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(overlay_visible());
}

TEST_F(BusyRefreshTest, ARequestWithoutDebounceSupersedesAWaitingDebouncedOne) {
    std::vector<QString> ran;
    busy->run([&] { ran.push_back(QStringLiteral("debounced")); }, 200);
    busy->run([&] { ran.push_back(QStringLiteral("now")); });
    // Waits well past the 200 ms of the first request, which would have added its entry by then.
    QTest::qWait(400);
    EXPECT_EQ(ran, std::vector<QString>{QStringLiteral("now")});
}

TEST_F(BusyRefreshTest, AReloadAskingForAnotherRunsItNestedUnderTheSameCover) {
    std::vector<QString> steps;
    bool covered_after_nested = false;
    std::function<void()> refresh;
    refresh = [&] {
        steps.push_back(QStringLiteral("outer"));
        // Kept to show that a nested request is not counted as a new one.
        const int generation = busy->generation();
        busy->run([&] {
            steps.push_back(overlay_visible() ? QStringLiteral("nested, covered") : QStringLiteral("nested"));
        });
        // Ran at once and left the generation and the cover alone.
        EXPECT_EQ(busy->generation(), generation);
        // The nested run must leave the cover up, because the outer reload is still at work.
        covered_after_nested = overlay_visible();
        steps.push_back(QStringLiteral("outer done"));
    };
    busy->run(refresh);
    one_turn();

    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("outer"), QStringLiteral("nested, covered"),
                                           QStringLiteral("outer done")}));
    EXPECT_TRUE(covered_after_nested);
    EXPECT_FALSE(overlay_visible());
    EXPECT_FALSE(busy->is_executing());
}

TEST_F(BusyRefreshTest, AFailingReloadHidesTheCoverAndShowsTheSystemErrorOnce) {
    int runs = 0;
    std::function<void()> refresh = [&] {
        ++runs;
        // The exception has to be caught by the code that runs the reload: Qt does not support
        // exceptions that pass through its event loop.
        throw std::runtime_error("reload failed");
    };
    wrap_method_with_busy(refresh, *busy);

    // The wrapper only schedules here, so nothing can be thrown yet.
    EXPECT_NO_THROW(refresh());
    EXPECT_NO_THROW(one_turn());
    // The box is queued on the application object: let it show.
    QTest::qWait(20);

    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(overlay_visible());
    EXPECT_FALSE(busy->is_executing());
    EXPECT_EQ(system_errors(), 1);
    // No other box appeared beside the system error.
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(first_box().kind, MessageBoxSeam::Kind::Critical);

    QFile trail(crash_log_path());
    ASSERT_TRUE(trail.open(QIODevice::ReadOnly));
    // The exception's own text goes to the trail, while the box shows the general message.
    EXPECT_TRUE(trail.readAll().contains("reload failed"));

    // The page is not stuck: the next request reloads (and fails) again.
    refresh();
    one_turn();
    QTest::qWait(20);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(system_errors(), 2);
}

TEST_F(BusyRefreshTest, WrappingTwiceWrapsOnceAndAnEmptyMethodStaysEmpty) {
    int runs = 0;
    std::function<void()> refresh = [&] { ++runs; };
    wrap_method_with_busy(refresh, *busy);
    wrap_method_with_busy(refresh, *busy);
    const auto* wrapper = refresh.target<BusyWrappedMethod<>>();
    ASSERT_NE(wrapper, nullptr);
    // target() returns null when the stored callable is of another type, so the wrapped method is
    // the plain lambda and not a second wrapper.
    EXPECT_EQ(wrapper->method.target<BusyWrappedMethod<>>(), nullptr);
    refresh();
    one_turn();
    EXPECT_EQ(runs, 1);

    std::function<void()> missing;
    wrap_method_with_busy(missing, *busy);
    // An empty function stays testable as empty; wrapped, it would look callable.
    EXPECT_FALSE(missing);
}

TEST_F(BusyRefreshTest, TheCoverFollowsTheHostSize) {
    host->resize(900, 700);
    one_turn();
    EXPECT_EQ(busy->overlay()->geometry(), host->rect());
}

TEST_F(BusyRefreshTest, AHostClosedBeforeTheReloadRanDropsIt) {
    int runs = 0;
    busy->run([&] { ++runs; });
    // Destroyed before the event loop turns, so the reload is still waiting at this point.
    host.reset();
    QTest::qWait(20);
    EXPECT_EQ(runs, 0);
}

TEST(PageLoadingOverlayTest, ShowsTheWaitingTextsAndTurnsOnlyWhileShown) {
    QWidget host;
    host.resize(300, 300);
    auto* overlay = new PageLoadingOverlay(&host);
    // Showing a parent also shows its children unless they were hidden explicitly, so the overlay
    // has to hide itself when it is created.
    host.show();
    EXPECT_EQ(overlay->objectName(), QStringLiteral("pageLoadingOverlay"));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->title_label()->text(), QStringLiteral("Đang tải dữ liệu…"));
    EXPECT_EQ(overlay->hint_label()->text(), QStringLiteral("Vui lòng đợi trong giây lát"));
    EXPECT_EQ(overlay->spinner()->size(), QSize(44, 44));
    EXPECT_FALSE(overlay->spinner()->is_spinning());

    overlay->show();
    EXPECT_TRUE(overlay->spinner()->is_spinning());
    // The spinner turns by a timer, so a change of angle needs the event loop, which the check
    // below keeps running.
    const int before = overlay->spinner()->angle();
    // A busy machine may hold the timer back for a while; it must turn in the end.
    QTRY_VERIFY_WITH_TIMEOUT(overlay->spinner()->angle() != before, 5000);
    overlay->hide();
    EXPECT_FALSE(overlay->spinner()->is_spinning());

    // 36 steps of 10 degrees make one full turn.
    LoadingSpinner spinner;
    // This spinner is never shown, so only these calls move it: 36 * 10 = 360 wraps to 0, and one
    // more step gives 10.
    for (int i = 0; i < 36; ++i)
        spinner.advance();
    EXPECT_EQ(spinner.angle(), 0);
    spinner.advance();
    EXPECT_EQ(spinner.angle(), 10);
}

}  // namespace
