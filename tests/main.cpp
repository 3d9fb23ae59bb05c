#include "support/fresh_process.h"
#include "support/seams.h"
#include "support/test_env.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Painted images need fonts, which need a GUI application; it never shows a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // No test reads or writes the real home or the development run's folder.
    enter_process_sandbox();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessSandboxListener);
    // The program makes its session at start-up; the tests run inside one too.
    const ScopedSession session;
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessBetweenTests);
    return RUN_ALL_TESTS();
}
