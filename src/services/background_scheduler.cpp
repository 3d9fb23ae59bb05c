/*
 * Turns timer ticks into sync and backup threads and their results into signals. A sync or backup
 * tick passes its checks on the scheduler's thread, takes the heavy slot and hands that slot to a
 * new worker. The worker's finished_ok returns as a queued call, which frees the slot, clears the
 * worker pointer and emits the outcome. The version poll starts no thread of its own: it compares
 * two numbers and goes through the same sync path. stop() sets a flag that the timer handlers
 * check first.
 */
#include "services/background_scheduler.h"

#include "access/actor_scope.h"
#include "db/connection.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"
#include "jobs/background_jobs.h"
#include "services/auth_service.h"
#include "services/sqlite_sync_service.h"
#include "sync/data_version.h"

TESMORA_LOGGING_CATEGORY(lc_scheduler, "tesmora.services.background_scheduler")

bool version_poll_wants_sync(qint64 local_version, qint64 server_version) {
    // The test is inequality, not greater-than: local 7 with server 5 asks for a sync just as
    // local 5 with server 7 does, while 7 with 7 does not.
    return local_version > 0 && server_version > 0 && server_version != local_version;
}

// Connects every timer but _first_sync_timer, whose handler needs the force flag that start()
// works out.
BackgroundScheduler::BackgroundScheduler(AuthService& auth, QObject* parent) : QObject(parent), _auth(auth) {
    _first_sync_timer.setSingleShot(true);
    _first_poll_timer.setSingleShot(true);
    _backup_timer.setSingleShot(true);
    connect(&_sync_timer, &QTimer::timeout, this, [this] { _start_sqlite_sync_worker(false); });
    connect(&_first_poll_timer, &QTimer::timeout, this, &BackgroundScheduler::_poll_center_data_version);
    connect(&_version_poll_timer, &QTimer::timeout, this, &BackgroundScheduler::_poll_center_data_version);
    connect(&_backup_timer, &QTimer::timeout, this, &BackgroundScheduler::_start_auto_backup_worker);
}

BackgroundScheduler::~BackgroundScheduler() {
    stop();
}

void BackgroundScheduler::start() {
    // _started keeps a second call from connecting _first_sync_timer twice; _stopped means a
    // stopped scheduler cannot be started again.
    if (_started || _stopped)
        return;
    _started = true;
    bool force_first_sync = false;
    try {
        force_first_sync = !SqliteSyncService::local_ready();
    } catch (...) {
        force_first_sync = false;
    }
    connect(&_first_sync_timer, &QTimer::timeout, this,
            [this, force_first_sync] { _start_sqlite_sync_worker(force_first_sync); });
    _sync_timer.setInterval(_schedule.sync_interval_ms);
    _version_poll_timer.setInterval(_schedule.poll_interval_ms);

    // All delays count from this moment. With the default schedule the first sync comes at 1.2 s,
    // polls at 8, 20 and 40 s, the backup attempt at 45 s and the repeated sync at 30 minutes.
    _first_sync_timer.start(_schedule.first_sync_delay_ms);
    _first_poll_timer.start(_schedule.first_poll_delay_ms);
    _version_poll_timer.start();
    _backup_timer.start(_schedule.backup_delay_ms);
    _sync_timer.start();
}

bool BackgroundScheduler::timers_active() const {
    return _first_sync_timer.isActive() || _sync_timer.isActive() || _first_poll_timer.isActive() ||
           _version_poll_timer.isActive() || _backup_timer.isActive();
}

void BackgroundScheduler::stop() {
    if (_stopped)
        return;
    _stopped = true;
    for (QTimer* timer :
         {&_first_sync_timer, &_sync_timer, &_first_poll_timer, &_version_poll_timer, &_backup_timer})
        timer->stop();
    // A sync may take minutes; nobody waits for it here. The worker keeps
    // copies of what it needs and frees its slot itself.
    for (BackgroundWorker* worker : {static_cast<BackgroundWorker*>(_sync_worker.data()),
                                     static_cast<BackgroundWorker*>(_backup_worker.data())}) {
        if (!worker)
            continue;
        // Cuts only the connections into this scheduler. The worker's own link from finished to
        // deleteLater stays, so the object still frees itself.
        disconnect(worker, nullptr, this, nullptr);
        worker->detach();
    }
    _sync_worker = nullptr;
    _backup_worker = nullptr;
}

QString BackgroundScheduler::_user_center_id() const {
    return _auth.get_center_id().trimmed();
}

void BackgroundScheduler::_start_sqlite_sync_worker(bool force) {
    bool took_slot = false;
    try {
        if (_stopped || is_local_mode())
            return;
        const QString center_id = _user_center_id();
        if (center_id.isEmpty())
            return;
        // Requests are not queued: the running sync covers them.
        if (_sync_worker)
            return;
        // Taken after the other checks, so none of the early returns above has a slot to give
        // back.
        if (!try_acquire_heavy(SQLITE_SYNC_JOB))
            return;
        took_slot = true;
        const std::optional<Document>& user = _auth.current_user();
        const QString actor_name = user ? (*user)[u"full_name"].text() : QString();
        auto* worker = new SqliteSyncWorker(center_id, actor_name, force, _sync_runner, this);
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        // finished_ok is emitted on the worker's thread, so the queued connection moves the
        // handler to the scheduler's thread. The guard skips the handler if the worker was deleted
        // before the call arrived; its destructor has freed the slot by then.
        connect(
            worker, &SqliteSyncWorker::finished_ok, this,
            [this, guard = QPointer<SqliteSyncWorker>(worker)](bool ok, const QString& message) {
                if (guard)
                    _on_sqlite_sync_finished(guard, ok, message);
            },
            Qt::QueuedConnection);
        _sync_worker = worker;
        // From here the worker owns the slot and frees it through release_slot(); clearing the
        // flag keeps the catch block from releasing it a second time.
        took_slot = false;
        worker->start(QThread::LowestPriority);
    } catch (...) {
        qCCritical(lc_scheduler).noquote() << QStringLiteral("SQLite sync schedule failed\n%1")
                                                  .arg(describe_exception(std::current_exception()));
        if (took_slot)
            release_heavy(SQLITE_SYNC_JOB);
    }
}

void BackgroundScheduler::_on_sqlite_sync_finished(SqliteSyncWorker* worker, bool ok,
                                                   const QString& message) {
    // Freed before the signal goes out, so a listener that starts other heavy work does not find
    // this job in the way.
    worker->release_slot();
    if (_sync_worker == worker)
        _sync_worker = nullptr;
    emit sync_finished(ok, message);
}

void BackgroundScheduler::_start_auto_backup_worker() {
    bool took_slot = false;
    try {
        if (_stopped)
            return;
        const ActorScope actor = ActorScope::from_user(_auth.current_user());
        if (is_local_mode())
            return;
        std::unique_ptr<AutoBackupService> service = make_auto_backup_service();
        if (!service->can_backup(actor))
            return;
        if (_backup_worker)
            return;
        // A busy slot is the one outcome that sets this single-shot timer again. With the defaults
        // the attempts come at about 45 s, 165 s and 285 s. Any other return, or an exception,
        // ends the attempts.
        if (!try_acquire_heavy(AUTO_BACKUP_JOB)) {
            _backup_timer.start(_schedule.backup_retry_ms);
            return;
        }
        took_slot = true;
        const std::optional<Document>& user = _auth.current_user();
        const QString actor_id = user ? (*user)[u"_id"].text() : QString();
        const QString actor_name = user ? (*user)[u"full_name"].text() : QString();
        auto* worker = new AutoBackupWorker(actor, actor_id, actor_name, make_auto_backup_service(), this);
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        connect(
            worker, &AutoBackupWorker::finished_ok, this,
            [this, guard = QPointer<AutoBackupWorker>(worker)](bool ok, const QString& message,
                                                               const QString& path) {
                if (guard)
                    _on_auto_backup_finished(guard, ok, message, path);
            },
            Qt::QueuedConnection);
        _backup_worker = worker;
        took_slot = false;
        worker->start(QThread::LowestPriority);
    } catch (...) {
        qCCritical(lc_scheduler).noquote() << QStringLiteral("Auto backup failed to start\n%1")
                                                  .arg(describe_exception(std::current_exception()));
        if (took_slot)
            release_heavy(AUTO_BACKUP_JOB);
    }
}

void BackgroundScheduler::_on_auto_backup_finished(AutoBackupWorker* worker, bool ok, const QString& message,
                                                   const QString& path) {
    worker->release_slot();
    if (_backup_worker == worker)
        _backup_worker = nullptr;
    emit backup_finished(ok, message, path);
}

void BackgroundScheduler::_poll_center_data_version() {
    try {
        if (_stopped || is_local_mode())
            return;
        const QString center_id = _user_center_id();
        if (center_id.isEmpty())
            return;
        const qint64 server = mongo_data_version(center_id, false);
        const qint64 local = local_data_version();
        // A request dropped because a sync is running or the slot is busy is made up for: while
        // the versions still differ, a later poll asks again.
        if (version_poll_wants_sync(local, server))
            _start_sqlite_sync_worker(true);
    } catch (...) {
        qCDebug(lc_scheduler).noquote() << QStringLiteral("Center version poll failed: %1")
                                               .arg(describe_exception(std::current_exception()));
    }
}
