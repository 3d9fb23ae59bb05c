/*
 * Runs the sync and the backup on low-priority threads tied to a heavy-job slot, and keeps track
 * of threads whose owner has gone. BackgroundWorker::run() pauses, calls the subclass's work(),
 * which reports through finished_ok, and then marks itself done. The owner of an attached worker
 * frees the slot on that signal; after detach() the worker frees it itself. Detached workers are
 * listed, and a hook on application quit stops and waits for them. The backup service comes from a
 * replaceable factory, with a fallback that refuses.
 */
#include "services/background_worker.h"

#include "core/errors.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"
#include "jobs/background_jobs.h"
#include "services/backup_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <exception>
#include <mutex>
#include <vector>

TESMORA_LOGGING_CATEGORY(lc_background, "tesmora.services.background")

namespace {

// Pause before a worker's first query, so the screens get the store first.
constexpr double WORKER_START_PAUSE_SEC = 0.05;
// How long quitting waits for workers that outlived their owner.
constexpr int EXIT_WAIT_MS = 5000;

const QString WORKER_STOPPED_MESSAGE = QStringLiteral("stopped before it began");

}  // namespace

ServiceResult AutoBackupService::backup_now(const ActorScope&, const QString&, const QString&) {
    return ServiceResult::failure(AUTO_BACKUP_NOT_AVAILABLE);
}

namespace {

// Used when no factory gives a service. The permission answer is the real one, so a user who may
// back up gets an explicit refusal as the outcome instead of silence.
class UnavailableAutoBackupService : public AutoBackupService {
public:
    bool can_backup(const ActorScope& actor) const override { return BackupService().can_backup(actor); }
    ServiceResult auto_backup_if_needed(const ActorScope&, const QString&, const QString&) override {
        return ServiceResult::failure(AUTO_BACKUP_NOT_AVAILABLE);
    }
};

std::mutex& factory_mutex() {
    static std::mutex mutex;
    return mutex;
}

AutoBackupServiceFactory& factory_slot() {
    static AutoBackupServiceFactory factory;
    return factory;
}

// Workers whose owner has gone; touched on the GUI thread only.
std::vector<QPointer<BackgroundWorker>>& detached_workers() {
    static std::vector<QPointer<BackgroundWorker>> workers;
    return workers;
}

void wait_for_detached_workers_at_exit() {
    static bool hooked = false;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the flag stays false, so a later detach() tries again.
    if (hooked || !app)
        return;
    hooked = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
        // Raise the process-wide stop first, so a running sync ends at its
        // next collection instead of being waited for to the end.
        stop_background_jobs(EXIT_WAIT_MS);
        if (!wait_for_detached_background_workers(EXIT_WAIT_MS))
            qCWarning(lc_background, "Background worker still running at exit");
    });
}

}  // namespace

SqliteSyncRunner default_sqlite_sync_runner() {
    return [](const QString& center_id, const AutoSyncOptions& options) {
        return SqliteSyncService().auto_sync_if_needed(center_id, options);
    };
}

void set_auto_backup_service_factory(AutoBackupServiceFactory factory) {
    std::lock_guard lock(factory_mutex());
    factory_slot() = std::move(factory);
}

std::unique_ptr<AutoBackupService> make_auto_backup_service() {
    AutoBackupServiceFactory factory;
    {
        // Only the copy is made under the lock. The factory runs after it is released, so one that
        // calls set_auto_backup_service_factory() does not deadlock on this mutex.
        std::lock_guard lock(factory_mutex());
        factory = factory_slot();
    }
    if (factory) {
        if (std::unique_ptr<AutoBackupService> service = factory())
            return service;
    }
    return std::make_unique<UnavailableAutoBackupService>();
}

// ---------------------------------------------------------------------------
// BackgroundWorker

BackgroundWorker::BackgroundWorker(QString job_name, QObject* parent)
    : QThread(parent), _job_name(std::move(job_name)) {
    setObjectName(QStringLiteral("bg-") + _job_name);
}

BackgroundWorker::~BackgroundWorker() {
    // Destroying a running thread object aborts the program; the scheduler
    // lets running workers go instead, so this only waits out the few
    // instructions after a worker's last signal.
    request_stop();
    wait();
    // Normally freed already; this only guards against a completion that
    // never reached the scheduler.
    release_slot();
}

void BackgroundWorker::release_slot() {
    // exchange() returns the old value, so only the first caller sees false and frees the slot.
    // The scheduler's handler, detach(), run() and the destructor may all get here for one worker.
    if (!_slot_released.exchange(true))
        release_heavy(_job_name);
}

void BackgroundWorker::detach() {
    request_stop();
    setParent(nullptr);
    connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    // Either this side or the worker's own end sees the other: the slot is
    // freed whichever comes last.
    _detached.store(true);
    // run() stores _done and then reads _detached, while this side stores _detached and then reads
    // _done. If either pair were swapped, both sides could read false and the slot would stay
    // taken until the destructor.
    if (_done.load())
        release_slot();
    // finished may have been emitted before the connection above was made, so the deletion is
    // asked for directly.
    if (isFinished()) {
        deleteLater();
        return;
    }
    std::vector<QPointer<BackgroundWorker>>& workers = detached_workers();
    std::erase_if(workers, [](const QPointer<BackgroundWorker>& worker) { return worker.isNull(); });
    workers.emplace_back(this);
    wait_for_detached_workers_at_exit();
}

void BackgroundWorker::run() {
    lower_thread_priority();
    soft_yield(WORKER_START_PAUSE_SEC);
    work();
    _done.store(true);
    // While attached, the slot stays taken until the owner handles finished_ok, which may be some
    // time after work() returned.
    if (_detached.load())
        release_slot();
}

bool wait_for_detached_background_workers(int timeout_ms) {
    std::vector<QPointer<BackgroundWorker>>& workers = detached_workers();
    std::erase_if(workers, [](const QPointer<BackgroundWorker>& worker) { return worker.isNull(); });
    // All are told to stop before any is waited for, so they wind down side by side.
    for (const QPointer<BackgroundWorker>& worker : workers)
        worker->request_stop();
    // One deadline covers the whole list: with 5000 ms, a first worker that takes 3000 leaves 2000
    // for the next. Negative input becomes 0, since QDeadlineTimer takes -1 as no limit.
    QDeadlineTimer deadline(std::max(timeout_ms, 0));
    bool all_ended = true;
    for (const QPointer<BackgroundWorker>& worker : workers) {
        if (!worker->wait(deadline)) {
            all_ended = false;
            qCWarning(lc_background).noquote()
                << QStringLiteral("Background worker still running: %1").arg(worker->job_name());
        }
    }
    std::erase_if(workers, [](const QPointer<BackgroundWorker>& worker) { return worker->isFinished(); });
    return all_ended;
}

// ---------------------------------------------------------------------------
// Workers

SqliteSyncWorker::SqliteSyncWorker(const QString& center_id, const QString& actor_name, bool force,
                                   SqliteSyncRunner runner, QObject* parent)
    : BackgroundWorker(SQLITE_SYNC_JOB, parent),
      _center_id(center_id),
      _actor_name(actor_name),
      _force(force),
      _runner(runner ? std::move(runner) : default_sqlite_sync_runner()) {}

void SqliteSyncWorker::work() {
    try {
        // A stop can arrive during the pause before work(); the runner is then not called, but the
        // outcome is still reported.
        if (stop_requested()) {
            emit finished_ok(false, WORKER_STOPPED_MESSAGE);
            return;
        }
        AutoSyncOptions options;
        options.actor_name = _actor_name;
        options.force = _force;
        const ServiceResult result = _runner(_center_id, options);
        emit finished_ok(result.ok, result.message);
    } catch (...) {
        // An exception must not leave a thread's run(), which would end the program. It becomes a
        // failed result instead, so the owner still gets the signal on which it frees the slot.
        const std::exception_ptr error = std::current_exception();
        qCCritical(lc_background).noquote()
            << QStringLiteral("SQLite sync worker failed\n%1").arg(describe_exception(error));
        emit finished_ok(false, exception_text(error));
    }
}

AutoBackupWorker::AutoBackupWorker(const ActorScope& actor, const QString& actor_id,
                                   const QString& actor_name, std::unique_ptr<AutoBackupService> service,
                                   QObject* parent)
    : BackgroundWorker(AUTO_BACKUP_JOB, parent),
      _actor(actor),
      _actor_id(actor_id),
      _actor_name(actor_name),
      _service(service ? std::move(service) : make_auto_backup_service()) {}

void AutoBackupWorker::work() {
    try {
        if (stop_requested()) {
            emit finished_ok(false, WORKER_STOPPED_MESSAGE, QString());
            return;
        }
        const ServiceResult result = _service->auto_backup_if_needed(_actor, _actor_id, _actor_name);
        // A result without a path is sent with an empty string, the same as after a stop or an
        // exception.
        emit finished_ok(result.ok, result.message, result.path.value_or(QString()));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCCritical(lc_background).noquote()
            << QStringLiteral("Auto backup worker failed\n%1").arg(describe_exception(error));
        emit finished_ok(false, exception_text(error), QString());
    }
}
