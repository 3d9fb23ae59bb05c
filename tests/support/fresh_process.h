#pragma once

#include <QProcessEnvironment>

#include <gtest/gtest.h>

// A test executable runs many tests in one process. After each test this puts
// back what the next test would find in a fresh process: every injection point
// of the program (reset_process_state) and the environment as the process
// started with it (fixtures point HOME and the XDG folders at temporary
// folders, settings tests set connection strings).
class FreshProcessBetweenTests : public ::testing::EmptyTestEventListener {
public:
    FreshProcessBetweenTests();
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    QProcessEnvironment _environment;
};
