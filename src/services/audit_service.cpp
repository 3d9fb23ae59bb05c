#include "services/audit_service.h"

#include "diagnostics/logging.h"
#include "models/audit_log.h"

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_audit, "tesmora.services.audit")

void AuditService::log(const QString& user_id, const QString& user_name, const QString& action,
                       const QString& module, const Document& data, const QString& center_id) noexcept {
    try {
        Document doc = build_audit_doc(user_id, user_name, action, module, data, center_id);
        _repo.insert(doc);
    } catch (const std::exception& e) {
        qCCritical(lc_audit, "Failed to write audit log: %s", e.what());
    } catch (...) {
        qCCritical(lc_audit, "Failed to write audit log: %s", "unknown error");
    }
}

std::vector<Document> AuditService::get_logs(const QString& center_id, qint64 limit) const {
    return _repo.find_by_center(center_id, 0, limit);
}
