/*
 * Waits by running the Qt event loop of the calling thread, until a condition holds or a timer
 * ends a local loop.
 */
#include "support/wait.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

::testing::AssertionResult wait_until(const std::function<bool()>& condition, int timeout_ms) {
    if (QTest::qWaitFor(condition, timeout_ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the condition did not hold within " << timeout_ms << " ms";
}

void settle() {
    run_events_for(0);
}

void run_events_for(int ms) {
    QEventLoop loop;
    // Armed before exec(), which blocks until quit() reaches the loop.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
