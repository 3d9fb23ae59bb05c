#pragma once

#include "repositories/audit_log_repository.h"

#include <QString>

#include <vector>

// Writes the audit trail for the services. Writing an entry must never make
// the change it records fail, so `log` never throws.
class AuditService {
public:
    AuditService() = default;

    // Builds the entry and stores it; any error only reaches the program log.
    // Without a name, the entry carries the acting account's (looked up by
    // its id), so that every entry names who acted.
    void log(const QString& user_id, const QString& user_name, const QString& action, const QString& module,
             const Document& data = {}, const QString& center_id = {}) noexcept;

    // The newest entries of the center, or of every center when none is given.
    // Read errors reach the caller.
    std::vector<Document> get_logs(const QString& center_id = {}, qint64 limit = 50) const;

private:
    AuditLogRepository _repo;
};
