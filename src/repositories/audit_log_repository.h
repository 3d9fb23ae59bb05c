#pragma once

#include "repositories/base_repository.h"

// The audit trail. Its writes are mirrored into the local copy like any
// other but never counted in a center's data version.
class AuditLogRepository : public BaseRepository {
public:
    AuditLogRepository();

    // Entries of the center, or of every center when none is given, newest first.
    std::vector<Document> find_by_center(const QString& center_id = {}, qint64 skip = 0,
                                         qint64 limit = 50) const;
};
