#pragma once

#include <QLoggingCategory>
#include <QString>

// The program's log: every module writes through Qt's logging with its own
// category, and one message handler puts the records into logs/tesmora.log in
// the program folder, as
//   2026-05-01 10:20:30 [INFO] tesmora.config: text
// with local time. Warnings and worse also go to standard output. Records of
// Qt's "default" category (plain qWarning() and friends) are named "tesmora".
// Never log a password, a token, an API key or a connection string.

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// Creates the logs folder and installs the message handler. A second call only
// changes the level, so records are never written twice.
void setup_logging(LogLevel level = LogLevel::Info);

// The level that records need to reach the log, and its name ("INFO").
LogLevel log_level();
QString log_level_name(LogLevel level);
// qDebug is DEBUG, qInfo INFO, qWarning WARNING, qCritical ERROR, qFatal CRITICAL.
LogLevel log_level_of(QtMsgType type);

// One line of the log, without the line break; the time is UTC milliseconds
// and is written in local time.
QString format_log_line(qint64 time_ms, LogLevel level, const QString& logger, const QString& message);

// The folder of the log and of the start-up trail: "logs" in the program
// folder, which the start-up names as soon as the settings are read. Until
// then it is "logs" in the working folder.
void set_logs_folder(const QString& folder);
QString logs_folder();

// The log file (tesmora.log in the logs folder).
QString log_file_path();

// The teardown at exit: removes the handler and closes the file; logging can be set up again after.
void shutdown_logging();

// The categories of the program, one per module. A module without an entry
// here declares its own with TESMORA_LOGGING_CATEGORY in its .cpp file.
Q_DECLARE_LOGGING_CATEGORY(lc_app)       // "tesmora": the entry point and the exception hook
Q_DECLARE_LOGGING_CATEGORY(lc_config)    // "tesmora.config": settings, settings file, resources
Q_DECLARE_LOGGING_CATEGORY(lc_database)  // "tesmora.database": connection and runtime mode
Q_DECLARE_LOGGING_CATEGORY(lc_sqlite)    // "tesmora.sqlite": the local document store
Q_DECLARE_LOGGING_CATEGORY(lc_sync)      // "tesmora.sync": data version, routing, snapshot sync
Q_DECLARE_LOGGING_CATEGORY(lc_gateway)   // "tesmora.gateway": the HTTPS gateway client
Q_DECLARE_LOGGING_CATEGORY(lc_files)     // "tesmora.files": data folder and file records

// Defines a category private to one .cpp file, e.g.
//   TESMORA_LOGGING_CATEGORY(lc_students, "tesmora.services.students")
#define TESMORA_LOGGING_CATEGORY(ident, name)          \
    namespace {                                        \
    [[maybe_unused]] const QLoggingCategory& ident() { \
        static const QLoggingCategory category(name);  \
        return category;                               \
    }                                                  \
    }
