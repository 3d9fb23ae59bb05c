#pragma once

#include "access/actor_scope.h"
#include "services/background_worker.h"

#include <QString>

// The heavy-slot name of the copy of whole databases into the local server.
inline const QString MONGO_LOCAL_BACKUP_JOB = QStringLiteral("mongo-local-backup");

// One copy of whole databases into the local server, with the configured
// settings. The slot is taken by the owner before start; the worker emits
// exactly one finished_ok per run, whatever happens inside the copy.
class MongoLocalBackupWorker : public BackgroundWorker {
    Q_OBJECT
public:
    explicit MongoLocalBackupWorker(const ActorScope& actor, QObject* parent = nullptr);

signals:
    void progress(const QString& line);
    void finished_ok(bool ok, const QString& message);

protected:
    void work() override;

private:
    const ActorScope _actor;
};
