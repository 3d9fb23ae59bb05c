#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A test that runs with a temporary program folder and home: HOME and the
// XDG folders point into a fresh temporary folder, so nothing the code under
// test writes reaches the source tree or the real home.
class TempEnvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return _dir.path(); }
    QString home() const { return _dir.path() + QStringLiteral("/home"); }
    QString program_dir() const { return _dir.path() + QStringLiteral("/program"); }
    // Writes a file (creating its folder) and returns its path.
    QString write_file(const QString& relative, const QByteArray& content) const;

private:
    QTemporaryDir _dir;
};
