#include "platform/platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

// The base class is the platform of the running build. The program is built
// for Linux only; the Windows-only calls answer "nothing there" so the code
// above them takes its non-Windows path.

Platform::Os Platform::os() const {
#if defined(Q_OS_WIN)
    return Os::Windows;
#elif defined(Q_OS_MACOS)
    return Os::MacOS;
#else
    return Os::Linux;
#endif
}

QString Platform::executable_dir() const {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists Qt cannot tell; the kernel can.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty())
        return QFileInfo(exe).absolutePath();
    return QDir::currentPath();
}

QString Platform::unpacked_dir() const {
    return {};
}

QString Platform::home_dir() const {
    return QDir::homePath();
}

QString Platform::user_program_dir() const {
    if (is_macos())
        return home_dir() + QStringLiteral("/Library/Application Support/Tesmora");
    // XDG base directories: a relative XDG_DATA_HOME is invalid and ignored.
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    if (data_home.isEmpty() || QDir::isRelativePath(data_home))
        data_home = home_dir() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data_home + QStringLiteral("/Tesmora"));
}

quint32 Platform::windows_build_number() const {
    return 0;
}

std::optional<Platform::RegistryString> Platform::read_env_path(EnvScope) {
    return std::nullopt;
}

bool Platform::write_env_path(EnvScope, const RegistryString&) {
    return false;
}

bool Platform::delete_env_path(EnvScope) {
    return false;
}

void Platform::broadcast_environment_change() {}

void Platform::reset_dll_directory() {}

// The dynamic loader of Linux reads its search path once at process start;
// a running process cannot extend it.
void Platform::add_library_dir(const QString&) {}

void Platform::show_native_error(const QString& title, const QString& text) {
    // No toolkit-free message box exists here; the terminal gets the text.
    const QByteArray out = (title + QStringLiteral("\n\n") + text + u'\n').toLocal8Bit();
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}

void Platform::exit_process(int code) {
    std::exit(code);
}

bool Platform::open_with_default_app(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        if (error)
            *error = QStringLiteral("File not found: %1").arg(path);
        return false;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
        return true;
    if (error)
        *error = QStringLiteral("No application could open %1").arg(path);
    return false;
}

bool Platform::reveal_in_folder(const QString& path, QString* error) {
    // Linux file managers have no common "select this file" call: open the
    // folder that holds it.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (error)
            *error = QStringLiteral("Folder not found: %1").arg(folder);
        return false;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return true;
    if (error)
        *error = QStringLiteral("No application could open %1").arg(folder);
    return false;
}

Platform::CommandResult Platform::run_command(const QString& program, const QStringList& arguments,
                                              int timeout_ms) {
    CommandResult result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeout_ms)) {
        result.error = process.errorString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(1000);
        result.timed_out = true;
        result.error = QStringLiteral("%1 timed out after %2 s").arg(program).arg(timeout_ms / 1000);
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.error_output = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit) {
        result.error = process.errorString();
        return result;
    }
    result.exit_code = process.exitCode();
    return result;
}

QString Platform::executable_path() const {
    QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                               : QStringLiteral("/proc/self/exe");
    const QString resolved = QFileInfo(exe).canonicalFilePath();
    return resolved.isEmpty() ? exe : resolved;
}

QString Platform::desktop_dir() {
    const QString fallback = home_dir() + QStringLiteral("/Desktop");
    if (os() != Os::Linux)
        return fallback;
    // xdg-user-dir knows a renamed or translated desktop folder; it answers
    // the home folder itself when none is configured.
    const CommandResult answer =
        run_command(QStringLiteral("xdg-user-dir"), {QStringLiteral("DESKTOP")}, 5000);
    const QString dir = answer.started && answer.exit_code == 0 ? answer.output.trimmed() : QString();
    if (dir.isEmpty() || QDir::isRelativePath(dir) || QDir::cleanPath(dir) == QDir::cleanPath(home_dir()))
        return fallback;
    return QDir::cleanPath(dir);
}

QString Platform::applications_dir() const {
    switch (os()) {
        case Os::Windows:
            return home_dir() + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu/Programs");
        case Os::MacOS:
            return QStringLiteral("/Applications");
        case Os::Linux:
            break;
    }
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    if (data_home.isEmpty() || QDir::isRelativePath(data_home))
        data_home = home_dir() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data_home + QStringLiteral("/applications"));
}

// Linux window managers draw the caption themselves; there is nothing to colour.
void Platform::set_window_caption_color(quintptr, quint32, quint32) {}

namespace {
std::unique_ptr<Platform>& platform_override() {
    static std::unique_ptr<Platform> replacement;
    return replacement;
}
}  // namespace

Platform& platform() {
    if (auto& replacement = platform_override())
        return *replacement;
    static Platform real;
    return real;
}

void install_platform(std::unique_ptr<Platform> replacement) {
    platform_override() = std::move(replacement);
}
