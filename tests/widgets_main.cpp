#include "support/automatic_dialogs.h"
#include "support/event_loops.h"

#include "support/fresh_process.h"
#include "support/seams.h"
#include "support/test_env.h"
#include "widgets/accessible_names.h"
#include "widgets/accessible_table.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Controls are named as the program's own application names them.
    install_accessible_names(&app);
    install_accessible_tables();
    // No test reads or writes the real home or the development run's folder.
    enter_process_sandbox();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessSandboxListener);
    // No widget test may ever wait on a message box: one without a queued
    // answer is dismissed at once.
    AutomaticDialogs::reset();
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(new EventLoopsRunAfterEachTest);
    listeners.Append(new AutomaticDialogs);
    listeners.Append(new FreshProcessBetweenTests);
    // The program makes its session at start-up; the tests run inside one too.
    const ScopedSession session;
    return RUN_ALL_TESTS();
}
