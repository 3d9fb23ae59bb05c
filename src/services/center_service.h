#pragma once

#include "access/permissions.h"
#include "core/value.h"
#include "repositories/center_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>

#include <optional>
#include <vector>

// Who acts on a center. No role has no rights; no center id never matches a
// center.
struct CenterActor {
    QString actor_id{};
    QString actor_name{};
    std::optional<UserRole> actor_role{};
    QString actor_center_id{};
};

// The operator's management of centers (tenants), and the reads every other
// area makes of a center. Refusals and failed writes come back as results;
// reads let database errors reach the caller. Keeps no state between calls.
class CenterService {
public:
    CenterService() = default;

    // The center, the server first when online (CenterRepository::find_by_id).
    std::optional<Document> get_center(const QString& center_id) const;
    // Every center by name, at most 2000.
    std::vector<Document> get_all_centers() const;

    // The fields the center information and edit screens change; the code,
    // the lock and the campus flag have calls of their own. The operator may
    // change any center, a center owner or administrator only their own.
    ServiceResult update_center(const QString& center_id, const Document& changes, const CenterActor& actor);
    // Stored when the tuition area issues a cash receipt. The payment is
    // already stored by then, so a failure here is only logged.
    void remember_last_receipt_number(const QString& center_id, const QString& receipt_number) noexcept;
    // Operator only: locks an unlocked center, unlocks a locked one.
    ServiceResult toggle_lock(const QString& center_id, const CenterActor& actor);

    // See services/center_codes.h.
    QString allocate_unique_code(const QString& name, const QString& fallback) const;
    QString ensure_unique_code(const QString& code, const QString& name, const QString& fallback) const;

    // The refusal for anyone but the operator; nothing for the operator.
    static std::optional<QString> _require_super_admin(std::optional<UserRole> actor_role);

private:
    CenterRepository _center_repo;
    AuditService _audit;
};
