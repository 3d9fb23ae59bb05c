/*
 * Turns Qt log records into text lines, appends them to one file and copies the more severe ones
 * to standard output. setup_logging opens the file and swaps in message_handler, which filters by
 * level, formats the line and writes it under the LogState lock; shutdown_logging puts the earlier
 * handler back. The folder is kept apart, under its own lock, and is read when the log file is
 * opened, so set_logs_folder has to run before setup_logging for the log to land there. Naming the
 * folder also releases the crash entries held in memory.
 */
#include "diagnostics/logging.h"

#include "diagnostics/crash_log.h"

#include "core/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <atomic>
#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lc_app, "tesmora")
Q_LOGGING_CATEGORY(lc_config, "tesmora.config")
Q_LOGGING_CATEGORY(lc_database, "tesmora.database")
Q_LOGGING_CATEGORY(lc_sqlite, "tesmora.sqlite")
Q_LOGGING_CATEGORY(lc_sync, "tesmora.sync")
Q_LOGGING_CATEGORY(lc_gateway, "tesmora.gateway")
Q_LOGGING_CATEGORY(lc_files, "tesmora.files")

namespace {

struct LogState {
    QMutex mutex;
    QFile file;
    bool installed = false;
    QtMessageHandler previous = nullptr;
    // Atomic because message_handler tests it before taking the mutex, so records below the level
    // cost no locking.
    std::atomic<int> level{int(LogLevel::Info)};
};

// Never destroyed: records may still arrive while static objects are torn down.
LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

// One flag per thread: a nested record on the same thread bypasses the lock, while records from
// other threads still wait their turn.
thread_local bool in_handler = false;

void write_stdout(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const LogLevel level = log_level_of(type);
    LogState& s = state();
    if (int(level) < s.level.load())
        return;
    const char* category = context.category;
    const QString logger = (!category || std::strcmp(category, "default") == 0) ? QStringLiteral("tesmora")
                                                                                : QString::fromUtf8(category);
    const QByteArray line = (format_log_line(clock_now_ms(), level, logger, message) + u'\n').toUtf8();
    if (in_handler) {
        // A record raised while writing a record (a file error, say) would
        // deadlock on the lock; the terminal still gets it.
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return;
    }
    in_handler = true;
    {
        QMutexLocker lock(&s.mutex);
        // Closed when setup could not open the file, or when shutdown_logging ran while this
        // thread waited for the lock.
        if (s.file.isOpen()) {
            s.file.write(line);
            // Flushed per record, so lines logged before a crash have already left the process.
            s.file.flush();
        }
        if (level >= LogLevel::Warning)
            write_stdout(line);
    }
    in_handler = false;
}

}  // namespace

LogLevel log_level_of(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return LogLevel::Debug;
        case QtInfoMsg:
            return LogLevel::Info;
        case QtWarningMsg:
            return LogLevel::Warning;
        case QtCriticalMsg:
            return LogLevel::Error;
        case QtFatalMsg:
            return LogLevel::Critical;
    }
    return LogLevel::Info;
}

QString log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return QStringLiteral("DEBUG");
        case LogLevel::Info:
            return QStringLiteral("INFO");
        case LogLevel::Warning:
            return QStringLiteral("WARNING");
        case LogLevel::Error:
            return QStringLiteral("ERROR");
        case LogLevel::Critical:
            return QStringLiteral("CRITICAL");
    }
    return QStringLiteral("INFO");
}

LogLevel log_level() {
    return LogLevel(state().level.load());
}

// Milliseconds are cut off, not rounded. With local time equal to UTC, 1999, Warning,
// "tesmora.sync" and "x" give "1970-01-01 00:00:01 [WARNING] tesmora.sync: x".
QString format_log_line(qint64 time_ms, LogLevel level, const QString& logger, const QString& message) {
    const QString time = QDateTime::fromMSecsSinceEpoch(time_ms, Qt::LocalTime)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return time + QStringLiteral(" [") + log_level_name(level) + QStringLiteral("] ") + logger +
           QStringLiteral(": ") + message;
}

namespace {

// Needs a lock of its own: setup_logging reads the path while holding the LogState mutex, which is
// not recursive.
struct LogsFolder {
    QMutex mutex;
    QString path;
};

LogsFolder& logs_folder_state() {
    static LogsFolder folder;
    return folder;
}

}  // namespace

void set_logs_folder(const QString& folder) {
    {
        LogsFolder& f = logs_folder_state();
        // Released before the flush below, which calls logs_folder_known and logs_folder; both
        // take this same mutex and would deadlock.
        QMutexLocker lock(&f.mutex);
        f.path = folder;
    }
    // The trail entries made before the folder was known go where the rest will.
    flush_pending_crash_log();
}

bool logs_folder_known() {
    LogsFolder& f = logs_folder_state();
    QMutexLocker lock(&f.mutex);
    return !f.path.isEmpty();
}

QString logs_folder() {
    LogsFolder& f = logs_folder_state();
    QMutexLocker lock(&f.mutex);
    return f.path.isEmpty() ? QStringLiteral("logs") : f.path;
}

QString log_file_path() {
    return QDir(logs_folder()).filePath(QStringLiteral("tesmora.log"));
}

void setup_logging(LogLevel level) {
    LogState& s = state();
    // Comes before the installed check so that a repeat call still changes the level.
    s.level.store(int(level));
    QMutexLocker lock(&s.mutex);
    if (s.installed)
        return;
    const QString path = log_file_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    s.file.setFileName(path);
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // Without the file the terminal still gets the warnings.
        const QByteArray note =
            (u"Could not open the log file " + path + u": " + s.file.errorString() + u'\n').toLocal8Bit();
        std::fwrite(note.constData(), 1, size_t(note.size()), stderr);
    }
    s.previous = qInstallMessageHandler(message_handler);
    s.installed = true;
}

void shutdown_logging() {
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.installed)
        return;
    // The handler goes first, so a message raised while closing the file does not reach
    // message_handler and wait for the mutex held here.
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
    s.file.close();
    s.installed = false;
    s.level.store(int(LogLevel::Info));
}
