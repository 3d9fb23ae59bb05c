#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

// Installed by the widget tests' main. QCoreApplication::exit called while
// the application's loop is not running (a stray time-out of a test that ran
// the program's loop) leaves the thread told to quit: every event loop after
// it, each modal dialog's included, returns at once, and the tests that
// follow in the process fail for no fault of their own. After each test this
// fails the test during which it happened (the time-out may be an earlier
// test's) and puts the loops back in order.
class EventLoopsRunAfterEachTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (loops_run())
            return;
        ADD_FAILURE() << "during " << test.test_suite_name() << '.' << test.name()
                      << " the application was told to quit while its loop was not running (a "
                         "stray time-out?): every later event loop would return at once";
        // The application's own loop is the one that clears the request.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

private:
    static bool loops_run() {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop] { loop.exit(0); });
        return loop.exec() == 0;
    }
};
