#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/staff_profile_repository.h"

#include <QString>

#include <optional>
#include <vector>

// The staff profiles of the actor's scope. Only the reads that account
// management and its dialogs need are here for now; creating, editing,
// switching, deleting and the checklist come with the staff screen.
class StaffProfileService {
public:
    StaffProfileService() = default;

    // Active or not, by full name, at most 500. `branch_id` narrows an
    // owner's, administrator's or branch manager's list to one campus; it
    // never widens a campus-bound actor's view. Database errors reach the caller.
    std::vector<Document> list_staff(const ActorScope& actor, const QString& branch_id = {}) const;
    // Nothing for a malformed id, a missing profile or one outside the actor's
    // center or campus.
    std::optional<Document> get_staff(const ActorScope& actor, const QString& profile_id) const;

private:
    StaffProfileRepository _repo;
};
