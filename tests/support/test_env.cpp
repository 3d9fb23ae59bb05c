/*
 * Points the process at temporary home and XDG folders through environment variables, which the
 * whole process shares. A fixture enters its own folder before a test and resets process state
 * after it, while the process sandbox keeps one folder and can be entered again whenever a test
 * has moved the variables.
 */
#include "support/test_env.h"

#include "support/seams.h"

#include "config/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void TempEnv::enter() const {
    QDir().mkpath(home());
    QDir().mkpath(program_dir());
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_DATA_HOME", (home() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home() + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DESKTOP_DIR", (home() + QStringLiteral("/Desktop")).toUtf8());
}

// An existing file is overwritten; an empty result means the file could not be opened.
QString TempEnv::write_file(const QString& relative, const QByteArray& content) const {
    const QString path = root() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(content);
    return path;
}

void TempEnvTest::SetUp() {
    ASSERT_TRUE(valid());
    enter();
}

void TempEnvTest::TearDown() {
    // Whatever a test installed or left signed in ends with it.
    reset_process_state();
}

void enter_process_sandbox() {
    // Static, so the first call makes the folder and later calls only point the process back at
    // it.
    static const TempEnv sandbox;
    if (!sandbox.valid())
        qFatal("cannot make a temporary folder for the process");
    sandbox.enter();
    qputenv("XDG_RUNTIME_DIR", (sandbox.root() + QStringLiteral("/runtime")).toUtf8());
    QDir().mkpath(sandbox.root() + QStringLiteral("/runtime"));
    QFile::setPermissions(sandbox.root() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set_base_dir_override(sandbox.program_dir());
}
