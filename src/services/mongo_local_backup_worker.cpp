/*
 * Turns one backup run into a single result pair, filled by either the service or the catch block,
 * and emits it after both.
 */
#include "services/mongo_local_backup_worker.h"

#include "core/errors.h"
#include "services/mongo_local_backup_service.h"

MongoLocalBackupWorker::MongoLocalBackupWorker(const ActorScope& actor, QObject* parent)
    : BackgroundWorker(MONGO_LOCAL_BACKUP_JOB, parent), _actor(actor) {}

void MongoLocalBackupWorker::work() {
    CheckResult result;
    try {
        // Built inside the try so that a throwing constructor also ends as a failed result.
        MongoLocalBackupService service;
        result = service.run_backup(_actor, [this](const QString& line) { emit progress(line); });
    } catch (...) {
        result = {false, QStringLiteral("Backup thất bại: ") + exception_text(std::current_exception())};
    }
    emit finished_ok(result.first, result.second);
}
