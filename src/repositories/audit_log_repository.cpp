/*
 * Queries the audit trail newest first. An empty center id leaves the filter empty, which matches
 * the entries of every center, and skip and limit then page through them.
 */
#include "repositories/audit_log_repository.h"

#include "core/document_helpers.h"

AuditLogRepository::AuditLogRepository() : BaseRepository(QStringLiteral("audit_logs")) {}

std::vector<Document> AuditLogRepository::find_by_center(const QString& center_id, qint64 skip,
                                                         qint64 limit) const {
    Document filter;
    if (!center_id.isEmpty())
        filter.set(QStringLiteral("center_id"), to_object_id(QStringView(center_id)));
    return find_all(filter, skip, limit, {{QStringLiteral("created_at"), -1}});
}
