#include "support/test_env.h"

#include "support/seams.h"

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
