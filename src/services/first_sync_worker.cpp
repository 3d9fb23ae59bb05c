#include "services/first_sync_worker.h"

#include "core/errors.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"
#include "jobs/background_jobs.h"
#include "services/sqlite_sync_service.h"
#include "sync/gateway_client.h"

FirstSyncWorker::FirstSyncWorker(const QString& center_id, const FirstSyncWorkerOptions& options,
                                 QObject* parent)
    : QThread(parent),
      _center_id(center_id),
      _actor_name(options.actor_name),
      _via_gateway(options.via_gateway),
      _gateway_username(options.gateway_username),
      _gateway_password(options.gateway_password) {}

FirstSyncWorker::~FirstSyncWorker() {
    // Destroying a running QThread ends the process; waiting is the only safe way out.
    wait();
}

void FirstSyncWorker::run() {
    try {
        _run_sync();
    } catch (...) {
        const QString text = describe_exception(std::current_exception());
        qCCritical(lc_sync, "First SQLite sync failed: %s", qUtf8Printable(text));
        emit finished_ok(false, exception_text(std::current_exception()));
    }
    // The password is needed for the download only.
    _gateway_password.clear();
}

void FirstSyncWorker::_run_sync() {
    const auto report = [this](const QString& text) { emit progress(text); };
    SqliteSyncService sync;
    ServiceResult result;
    if (_via_gateway) {
        const GatewayPullResult pulled = gateway_pull_snapshot(_gateway_username, _gateway_password, report);
        if (!pulled.ok) {
            emit finished_ok(false, pulled.message.isEmpty() ? FIRST_SYNC_GATEWAY_FAILED : pulled.message);
            return;
        }
        emit progress(FIRST_SYNC_STORING_TEXT);
        result = sync.sync_from_backup_payload(pulled.payload, report);
    } else {
        SyncCenterOptions options;
        options.actor_name = _actor_name;
        options.progress = report;
        result = sync.sync_center(_center_id, options);
    }
    // The download's documents are gone by now: the memory they took goes back to the system.
    return_freed_memory();
    // Without an account in the copy the next offline sign-in fails, so a
    // download that stored none has not done its job.
    if (result.ok && !SqliteSyncService::local_ready())
        result = ServiceResult::failure(FIRST_SYNC_NO_ACCOUNTS);
    emit finished_ok(result.ok, result.message);
}
