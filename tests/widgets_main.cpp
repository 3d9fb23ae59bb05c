#include "support/automatic_dialogs.h"

#include "support/fresh_process.h"
#include "support/seams.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Painted icons go to the cache folder: never the real one of whoever runs the tests.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QApplication app(argc, argv);
    // No widget test may ever wait on a message box: one without a queued
    // answer is dismissed at once.
    AutomaticDialogs::reset();
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new AutomaticDialogs);
    listeners.Append(new FreshProcessBetweenTests);
    // The program makes its session at start-up; the tests run inside one too.
    const ScopedSession session;
    return RUN_ALL_TESTS();
}
