#pragma once

#include "access/actor_scope.h"
#include "access/permissions.h"
#include "core/object_id.h"
#include "core/value.h"
#include "db/database.h"
#include "models/center.h"
#include "repositories/branch_repository.h"
#include "repositories/center_repository.h"
#include "repositories/user_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QMap>
#include <QString>
#include <QStringList>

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
// What deleting a center's documents did: the documents deleted per
// collection (only where some were) and the collections that failed.
struct ScopedDeletion {
    QMap<QString, qint64> deleted;
    QStringList failed;
};

// Deletes every document of the center, in every stored id form, from each of
// CENTER_ID_COLLECTIONS in turn, straight on the database (nothing mirrored,
// nothing counted). A failing collection is recorded and the next one tried.
ScopedDeletion delete_center_scoped_data(Database& database, const ObjectId& center_id);

class CenterService {
public:
    CenterService() = default;

    // The center, the server first when online (CenterRepository::find_by_id).
    std::optional<Document> get_center(const QString& center_id) const;
    // Every center by name, at most 2000.
    std::vector<Document> get_all_centers() const;

    // Operator only: the center with its first administrator (CENTER_ADMIN)
    // and its data version record at 1. The new id comes back in the result.
    ServiceResult create_center(const QString& name, const QString& code, const QString& admin_username,
                                const QString& admin_password, const QString& admin_full_name,
                                const CenterDocFields& fields, const CenterActor& actor);

    // The fields the center information and edit screens change; the code,
    // the lock and the campus flag have calls of their own. The operator may
    // change any center, a center owner or administrator only their own.
    ServiceResult update_center(const QString& center_id, const Document& changes, const CenterActor& actor);
    // Stored when the tuition area issues a cash receipt. The payment is
    // already stored by then, so a failure here is only logged. Only the
    // actor's own center is written (the operator's any).
    void remember_last_receipt_number(const ActorScope& actor, const QString& center_id,
                                      const QString& receipt_number) noexcept;
    // Operator only: locks an unlocked center, unlocks a locked one.
    ServiceResult toggle_lock(const QString& center_id, const CenterActor& actor);

    // Operator only, online only: locks the center, deletes its documents from
    // every center collection and then the center itself. Files in the data
    // folder stay.
    ServiceResult delete_center(const QString& center_id, const CenterActor& actor);
    // Operator only, once per center: the center gets campuses; its admins
    // without a campus are bound to the main one.
    ServiceResult upgrade_to_multi_campus(const QString& center_id, const CenterActor& actor);
    // The dashboard counts of the center (of one campus when given); every
    // value 0 for an id that is not valid.
    QMap<QString, qint64> get_center_stats(const QString& center_id, const QString& branch_id = {}) const;

    // See services/center_codes.h.
    QString allocate_unique_code(const QString& name, const QString& fallback) const;
    QString ensure_unique_code(const QString& code, const QString& name, const QString& fallback) const;

    // The refusal for anyone but the operator; nothing for the operator.
    static std::optional<QString> _require_super_admin(std::optional<UserRole> actor_role);

private:
    // The new center's data version and, online, its documents in the local
    // copy when the copy is free or already this center's. Never fails the
    // creation: errors are logged.
    void _bootstrap_new_center(const QString& center_id) noexcept;

    CenterRepository _center_repo;
    BranchRepository _branch_repo;
    UserRepository _user_repo;
    AuditService _audit;
};
