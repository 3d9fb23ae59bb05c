#pragma once

#include "access/actor_scope.h"
#include "services/service_result.h"
#include "services/sqlite_sync_service.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// The workers of the background work that runs while a user works in the
// main window (BackgroundScheduler decides when): snapshot syncs of the
// center and one automatic backup. They run off the GUI thread and report
// only through queued signals; they never touch their owner.

// Heavy-slot names; the sync shares its name with the background sync
// requests of read routing, so the two never run together.
inline const QString SQLITE_SYNC_JOB = QStringLiteral("sqlite-sync");
inline const QString AUTO_BACKUP_JOB = QStringLiteral("auto-backup");

// Runs one sync of the center for the sync worker, on the worker's thread.
using SqliteSyncRunner =
    std::function<ServiceResult(const QString& center_id, const AutoSyncOptions& options)>;
// auto_sync_if_needed of a new SqliteSyncService.
SqliteSyncRunner default_sqlite_sync_runner();

// The automatic backup of a center, as the background work asks for it. The
// backups themselves register the real implementation; until then the
// default one applies the backup permission and answers that no automatic
// backup is available.
class AutoBackupService {
public:
    virtual ~AutoBackupService() = default;
    // Who may back up a center (owners and administrators of a center, the operator).
    virtual bool can_backup(const ActorScope& actor) const = 0;
    // Backs the actor's center up when one is due. Runs on a worker thread;
    // the result's path names the backup file when one was written.
    virtual ServiceResult auto_backup_if_needed(const ActorScope& actor, const QString& actor_id,
                                                const QString& actor_name) = 0;
    // Backs the actor's center up now, due or not (the settings page's
    // "Sao lưu ngay"). Runs on a worker thread.
    virtual ServiceResult backup_now(const ActorScope& actor, const QString& actor_id,
                                     const QString& actor_name);
};

// The result text of the default service.
inline const QString AUTO_BACKUP_NOT_AVAILABLE = QStringLiteral("automatic backup not available");

using AutoBackupServiceFactory = std::function<std::unique_ptr<AutoBackupService>()>;
// Installs the service the background work asks; an empty function restores the default.
void set_auto_backup_service_factory(AutoBackupServiceFactory factory);
// A new service from the installed factory.
std::unique_ptr<AutoBackupService> make_auto_backup_service();

// A background worker thread holding the heavy slot under its job name. The
// slot is taken on the GUI thread before start; it is freed exactly once: by
// the owner when the completion arrives, or, once the owner let the worker
// go (detach), by whichever side sees the other finish last.
class BackgroundWorker : public QThread {
    Q_OBJECT
public:
    ~BackgroundWorker() override;

    const QString& job_name() const { return _job_name; }

    // The worker skips its work when asked before it begins; work already
    // under way runs to its end (the services stop only at program exit).
    void request_stop() { _stop_requested.store(true); }
    bool stop_requested() const { return _stop_requested.load(); }

    // Frees the job's heavy slot; only the first call does anything.
    void release_slot();
    bool slot_released() const { return _slot_released.load(); }

    // Lets the worker outlive its owner (the scheduler of a closed window): no parent, deleted when its
    // thread ends, its slot freed when it finishes. GUI thread only.
    void detach();

protected:
    BackgroundWorker(QString job_name, QObject* parent);
    // Lowers the thread's priority, pauses before the first query, then runs
    // the job. Must not throw: it reports its errors through its signal.
    void run() final;
    virtual void work() = 0;

private:
    const QString _job_name;
    std::atomic<bool> _stop_requested{false};
    std::atomic<bool> _slot_released{false};
    std::atomic<bool> _detached{false};
    std::atomic<bool> _done{false};
};

// One snapshot sync of the center, unforced unless asked.
class SqliteSyncWorker : public BackgroundWorker {
    Q_OBJECT
public:
    SqliteSyncWorker(const QString& center_id, const QString& actor_name, bool force, SqliteSyncRunner runner,
                     QObject* parent = nullptr);

    bool force() const { return _force; }

signals:
    void finished_ok(bool ok, const QString& message);

protected:
    void work() override;

private:
    const QString _center_id;
    const QString _actor_name;
    const bool _force;
    const SqliteSyncRunner _runner;
};

// One automatic backup of the actor's center.
class AutoBackupWorker : public BackgroundWorker {
    Q_OBJECT
public:
    AutoBackupWorker(const ActorScope& actor, const QString& actor_id, const QString& actor_name,
                     std::unique_ptr<AutoBackupService> service, QObject* parent = nullptr);

signals:
    void finished_ok(bool ok, const QString& message, const QString& path);

protected:
    void work() override;

private:
    const ActorScope _actor;
    const QString _actor_id;
    const QString _actor_name;
    std::unique_ptr<AutoBackupService> _service;
};

// Asks every worker that outlived its owner to stop and waits up to the
// time-out in total for them to end; true when none is left running. The
// program does this before it quits, so no worker writes into a closed store.
bool wait_for_detached_background_workers(int timeout_ms = 5000);
