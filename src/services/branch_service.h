#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/branch_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>

#include <vector>

// Campuses of a multi-campus center. The listing fills the campus pickers of
// the sidebar, the account screens and the other areas; the changes are for
// those who run the whole center.
//
// Who may change campuses: the operator acting for a center (its campus
// dialogs build an actor with the chosen center), and an owner or
// administrator of the center who is bound to no campus. Nobody else, the
// group administrator included. Every change reaches only campuses of the
// actor's own center; a change whose write matches no campus fails.
//
// Refusals come back as results; database errors reach the caller. Only
// creation writes an audit entry. The service keeps no state between calls.
class BranchService {
public:
    BranchService() = default;

    // The branches the actor may choose from: none without a center; a
    // campus-bound owner, administrator or branch manager sees that campus
    // alone (none when it is missing or belongs to another center); everyone
    // else every branch of the center, active or not, by name, at most 500.
    std::vector<Document> list_branches(const ActorScope& actor) const;

    // The result's id is the new campus's id. The code is stored trimmed and
    // in upper case and must be new within the center; name and code are not
    // required.
    ServiceResult create_branch(const ActorScope& actor, const QString& name, const QString& code,
                                const QString& address = {}, const QString& phone = {},
                                const QString& manager_name = {});
    // Writes only what the campus forms edit: `name`, `address`, `phone` and
    // `manager_name`, trimmed. Every other key, the code included, is ignored.
    ServiceResult update_branch(const ActorScope& actor, const QString& branch_id, const Document& changes);
    ServiceResult set_active(const ActorScope& actor, const QString& branch_id, bool active);
    // Accounts, students, classes and profiles that pointed to the campus keep
    // their `branch_id`.
    ServiceResult delete_branch(const ActorScope& actor, const QString& branch_id);

    // The rule above: the operator with a center, or an owner or administrator
    // bound to no campus.
    static bool can_manage_branches(const ActorScope& actor);

private:
    // The campus when it exists and belongs to the actor's center.
    std::optional<Document> _own_center_branch(const ActorScope& actor, const QString& branch_id) const;

    BranchRepository _repo;
    AuditService _audit;
};
