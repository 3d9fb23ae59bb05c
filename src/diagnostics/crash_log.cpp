#include "diagnostics/crash_log.h"

#include "core/errors.h"
#include "diagnostics/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <cxxabi.h>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

QMutex& trail_mutex() {
    static QMutex m;
    return m;
}

// Entries written before the logs folder was known; guarded by trail_mutex.
QByteArray& pending_entries() {
    static QByteArray* entries = new QByteArray;  // may be used while statics are torn down
    return *entries;
}

QByteArray entry_of(const QString& text) {
    QByteArray entry = text.toUtf8();
    if (!entry.endsWith('\n'))
        entry.append('\n');
    return entry;
}

// Appends to the trail file; the caller holds trail_mutex.
void append_to_trail(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()),
                        file.error() == QFileDevice::PermissionsError);
    if (file.write(bytes) != bytes.size())
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

struct PresenterSlot {
    QMutex mutex;
    std::function<void()> presenter;
};

PresenterSlot& presenter_slot() {
    static PresenterSlot* slot = new PresenterSlot;  // may be used while statics are torn down
    return *slot;
}

QString demangle(const char* name) {
    if (!name)
        return QStringLiteral("unknown exception");
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                    std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

// The missing-slot case is a wiring fault that the user cannot act on, so it
// is only recorded.
bool is_missing_slot_error(const QString& description) {
    return description.contains(QStringLiteral("Slot")) && description.contains(QStringLiteral("not found"));
}

void show_system_error_later() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    std::function<void()> presenter;
    {
        PresenterSlot& slot = presenter_slot();
        QMutexLocker lock(&slot.mutex);
        presenter = slot.presenter;
    }
    if (!presenter)
        return;
    // Queued on the application object: it runs on the main thread as soon as
    // its event loop does, whichever thread failed.
    QMetaObject::invokeMethod(
        app,
        [presenter] {
            try {
                presenter();
            } catch (...) {
            }
        },
        Qt::QueuedConnection);
}

[[noreturn]] void terminate_handler() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        if (std::exception_ptr error = std::current_exception()) {
            log_unhandled_exception(error);
        } else {
            try {
                write_crash_log(QStringLiteral("Terminated without an active exception"));
            } catch (...) {
            }
        }
        flush_pending_crash_log(true);
    }
    std::abort();
}

}  // namespace

QString crash_log_path() {
    return QDir(logs_folder()).filePath(QStringLiteral("startup.log"));
}

QString write_crash_log(const QString& text) {
    const QString path = crash_log_path();
    QMutexLocker lock(&trail_mutex());
    if (!logs_folder_known()) {
        pending_entries().append(entry_of(text));
        return path;
    }
    // Held entries stay held until they are on disk.
    append_to_trail(path, pending_entries() + entry_of(text));
    pending_entries().clear();
    return path;
}

void flush_pending_crash_log(bool anywhere) {
    try {
        QMutexLocker lock(&trail_mutex());
        if (pending_entries().isEmpty() || (!anywhere && !logs_folder_known()))
            return;
        append_to_trail(crash_log_path(), pending_entries());
        pending_entries().clear();
    } catch (...) {
        // A trail that cannot be written must not change what the program does.
    }
}

QString describe_exception(std::exception_ptr error) {
    if (!error)
        return QStringLiteral("unknown exception");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name()) + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return demangle(type ? type->name() : nullptr);
    }
}

void log_unhandled_exception(std::exception_ptr error) {
    try {
        const QString description = describe_exception(error);
        try {
            write_crash_log(description);
        } catch (...) {
        }
        try {
            qCCritical(lc_app, "Unhandled exception:\n%s", qUtf8Printable(description));
        } catch (...) {
        }
        if (is_missing_slot_error(description))
            return;
        show_system_error_later();
    } catch (...) {
    }
}

void set_system_error_presenter(std::function<void()> presenter) {
    PresenterSlot& slot = presenter_slot();
    QMutexLocker lock(&slot.mutex);
    slot.presenter = std::move(presenter);
}

void install_exception_hooks() {
    static std::once_flag once;
    std::call_once(once, [] { std::set_terminate(terminate_handler); });
}
