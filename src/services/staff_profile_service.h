#pragma once

#include "repositories/staff_profile_repository.h"
#include "services/personnel_profiles.h"

#include <QString>

#include <optional>
#include <vector>

// The non-teaching employees' profiles (`staff_profiles`).
class StaffProfileService : public PersonnelProfileService {
public:
    StaffProfileService();

    // Active or not, by full name, at most 500. `branch_id` narrows an
    // owner's, administrator's or branch manager's list to one campus; it
    // never widens a campus-bound actor's view. Database errors reach the caller.
    std::vector<Document> list_staff(const ActorScope& actor, const QString& branch_id = {}) const {
        return _list(actor, branch_id, false);
    }
    // Nothing for a malformed id, a missing profile or one outside the actor's
    // center or campus.
    std::optional<Document> get_staff(const ActorScope& actor, const QString& profile_id) const {
        return get_profile(actor, profile_id);
    }
    // `data` holds the form's keys (full_name, position, phone, email, salary,
    // assignments, document_checklist) and may hold `branch_id`.
    ServiceResult create_staff(const ActorScope& actor, const Document& data) {
        return create_profile(actor, data);
    }
    ServiceResult update_staff(const ActorScope& actor, const QString& profile_id, const Document& updates) {
        return update_profile(actor, profile_id, updates);
    }
    ServiceResult delete_staff(const ActorScope& actor, const QString& profile_id) {
        return delete_profile(actor, profile_id);
    }

private:
    Document _build(const QString& center_id, const QString& branch_id, const Document& data) const override;
};
