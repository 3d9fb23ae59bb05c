#pragma once

#include <QString>

#include <exception>
#include <functional>

// The start-up trail logs/startup.log in the program folder: plain entries,
// appended and never truncated, written straight to the file at any time
// (also before logging is set up).

// Appends the text (and a line break when it has none) to the trail,
// creating the logs folder when missing; returns the trail's path. Throws
// FileError when the trail cannot be written. Until the start-up knows the
// program folder, entries are held in memory and written, in order, as soon
// as the logs folder is named (set_logs_folder), so that one file holds the
// whole start.
QString write_crash_log(const QString& text);
QString crash_log_path();

// Writes the held entries into the trail. With `anywhere`, an unknown logs
// folder is taken to be "logs" in the working folder: the last resort of a
// process that ends before it learnt the program folder. Never throws.
void flush_pending_crash_log(bool anywhere = false);

// Whether the start-up has named the logs folder yet (set_logs_folder).
bool logs_folder_known();

// The type and message of an exception, as written to the trail and the log.
QString describe_exception(std::exception_ptr error);

// Records an exception that nobody caught: start-up trail, log, and the
// generic system error box when a Qt application exists. Never throws.
void log_unhandled_exception(std::exception_ptr error);

// What shows the generic system error box. The UI layer registers it; it is
// called on the Qt main thread, once per recorded exception.
void set_system_error_presenter(std::function<void()> presenter);

// Makes std::terminate record the exception that ended the process before
// it aborts. Installs once.
void install_exception_hooks();

// Runs the body of a worker thread; an exception that escapes it is recorded
// like any uncaught exception instead of ending the process.
template <typename Fn>
void run_reporting_exceptions(Fn&& fn) noexcept {
    try {
        fn();
    } catch (...) {
        log_unhandled_exception(std::current_exception());
    }
}
