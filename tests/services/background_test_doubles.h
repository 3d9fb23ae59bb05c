#pragma once

#include "support/wait.h"

// Stand-ins for the background work's sync and backup, shared by the
// scheduler's own tests and the main window's wiring tests.

#include "jobs/background_jobs.h"
#include "services/background_scheduler.h"
#include "services/backup_service.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace background_test {

constexpr int NEVER_MS = 3600000;

// Stands in for the snapshot sync: records each call and can hold the worker
// until the test lets it go, or hand the call on to the real sync.
class SyncRecorder {
public:
    struct Call {
        QString center_id;
        bool force = false;
    };

    SqliteSyncRunner runner() {
        return [this](const QString& center_id, const AutoSyncOptions& options) {
            {
                std::lock_guard lock(_mutex);
                _calls.push_back({center_id, options.force});
            }
            std::unique_lock lock(_mutex);
            _gate_changed.wait(lock, [this] { return _gate_open; });
            const bool real = _real;
            lock.unlock();
            if (real)
                return default_sqlite_sync_runner()(center_id, options);
            return ServiceResult::success(QStringLiteral("recorded"));
        };
    }

    void use_real_sync() {
        std::lock_guard lock(_mutex);
        _real = true;
    }
    void set_gate(bool open) {
        {
            std::lock_guard lock(_mutex);
            _gate_open = open;
        }
        _gate_changed.notify_all();
    }
    std::vector<Call> calls() {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    int count() { return static_cast<int>(calls().size()); }
    void clear() {
        std::lock_guard lock(_mutex);
        _calls.clear();
    }

private:
    std::mutex _mutex;
    std::condition_variable _gate_changed;
    std::vector<Call> _calls;
    bool _gate_open = true;
    bool _real = false;
};

// What the automatic-backup stand-in was asked.
struct BackupLog {
    std::mutex mutex;
    int permission_checks = 0;
    struct Call {
        ActorScope actor;
        QString actor_id;
        QString actor_name;
    };
    std::vector<Call> calls;

    int count() {
        std::lock_guard lock(mutex);
        return static_cast<int>(calls.size());
    }
    int checks() {
        std::lock_guard lock(mutex);
        return permission_checks;
    }
};

// Applies the real permission rule and records the backups asked for.
class RecordingBackupService : public AutoBackupService {
public:
    explicit RecordingBackupService(std::shared_ptr<BackupLog> log) : _log(std::move(log)) {}
    bool can_backup(const ActorScope& actor) const override {
        std::lock_guard lock(_log->mutex);
        ++_log->permission_checks;
        return BackupService().can_backup(actor);
    }
    ServiceResult auto_backup_if_needed(const ActorScope& actor, const QString& actor_id,
                                        const QString& actor_name) override {
        std::lock_guard lock(_log->mutex);
        _log->calls.push_back({actor, actor_id, actor_name});
        ServiceResult result = ServiceResult::success(QStringLiteral("backed up"));
        result.path = QStringLiteral("/tmp/backup.json");
        return result;
    }

private:
    std::shared_ptr<BackupLog> _log;
};

// Nothing fires unless a test shortens it.
inline BackgroundSchedule quiet_schedule() {
    BackgroundSchedule schedule;
    schedule.first_sync_delay_ms = NEVER_MS;
    schedule.sync_interval_ms = NEVER_MS;
    schedule.first_poll_delay_ms = NEVER_MS;
    schedule.poll_interval_ms = NEVER_MS;
    schedule.backup_delay_ms = NEVER_MS;
    schedule.backup_retry_ms = NEVER_MS;
    return schedule;
}

inline bool slot_is_free() {
    if (!try_acquire_heavy(QStringLiteral("probe")))
        return false;
    release_heavy(QStringLiteral("probe"));
    return true;
}

// Runs the event loop for a while: only to prove that nothing happens.
inline void run_events_ms(int ms) {
    run_events_for(ms);
}

// Runs the event loop until done() holds; fails after the time-out.
inline ::testing::AssertionResult run_events_until(const std::function<bool()>& done,
                                                   int timeout_ms = WAIT_TIMEOUT_MS) {
    return wait_until(done, timeout_ms);
}

}  // namespace background_test
