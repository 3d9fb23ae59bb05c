#include "support/seams.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // The program makes its session at start-up; the tests run inside one too.
    const ScopedSession session;
    return RUN_ALL_TESTS();
}
