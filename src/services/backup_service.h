#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/center_repository.h"
#include "services/sqlite_sync_service.h"

#include <QString>

// The documents of a center, whichever form its id was stored in: the
// ObjectId or its hex text in `center_id`, or the older `centerId`.
Document center_data_filter(const ObjectId& center_id);

struct CollectCenterDataOptions {
    QString actor_name;
    ProgressCb progress;
    // The snapshot sync asks for them so that offline sign-in works from the copy.
    bool include_password_hashes = false;
};

// Backups of a center's whole data set.
class BackupService {
public:
    // At most this many documents of one collection go into a snapshot.
    static constexpr qint64 BACKUP_LIMIT = 50000;
    // The newest audit entries a snapshot keeps.
    static constexpr qint64 AUDIT_LOG_LIMIT = 2000;

    BackupService() = default;

    // CENTER_OWNER and CENTER_ADMIN of a center, and the operator.
    bool can_backup(const ActorScope& actor) const;

    // Reads the center's whole data set into one payload: online from the
    // server, in local mode from the copy. Throws ValidationError
    // "Không tìm thấy trung tâm." when the center is found nowhere; errors
    // of the database reach the caller, so no partial payload is returned.
    // The progress callback may fail without stopping the collection.
    BackupPayload collect_center_data(const QString& center_id, const CollectCenterDataOptions& options = {});

private:
    CenterRepository _center_repo;
};
