#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A temporary program folder and home: once entered, HOME and the XDG
// folders point into a fresh temporary folder, so nothing the code under
// test writes reaches the source tree or the real home. The folder goes with
// the object.
class TempEnv {
public:
    bool valid() const { return _dir.isValid(); }
    // Creates the home and program folders and points HOME and XDG there.
    void enter() const;

    QString root() const { return _dir.path(); }
    QString home() const { return _dir.path() + QStringLiteral("/home"); }
    QString program_dir() const { return _dir.path() + QStringLiteral("/program"); }
    // Writes a file (creating its folder) and returns its path.
    QString write_file(const QString& relative, const QByteArray& content) const;

private:
    QTemporaryDir _dir;
};

// A test that runs inside a TempEnv.
class TempEnvTest : public ::testing::Test, public TempEnv {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The whole process inside one temporary home and program folder, made on the
// first call: HOME, the XDG folders and the program folder point there. Test
// mains and the screenshot tool call it before anything reads a setting, and
// again after each test or screen, so that a test that cleared its own folders
// never falls back to the real home or to the development run's settings.
void enter_process_sandbox();

// Enters the process sandbox again after every test.
class ProcessSandboxListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { enter_process_sandbox(); }
};
