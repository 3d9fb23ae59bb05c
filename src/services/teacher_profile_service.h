#pragma once

#include "repositories/teacher_profile_repository.h"
#include "services/personnel_profiles.h"

#include <QString>

#include <optional>
#include <vector>

struct ListTeachersOptions {
    // Narrows an owner's, administrator's or branch manager's list to one
    // campus; it never widens a campus-bound actor's view.
    QString branch_id{};
    // Leaves out the profiles whose `is_active` is false.
    bool active_only = false;
};

// The teacher profiles (`teacher_profiles`). Classes name their teachers by
// these ids, so a profile that a class still names cannot be deleted.
class TeacherProfileService : public PersonnelProfileService {
public:
    TeacherProfileService();

    // By full name, at most 500. Database errors reach the caller.
    std::vector<Document> list_teachers(const ActorScope& actor,
                                        const ListTeachersOptions& options = {}) const;
    // Nothing for a malformed id, a missing profile or one outside the actor's
    // center or campus.
    std::optional<Document> get_teacher(const ActorScope& actor, const QString& profile_id) const {
        return get_profile(actor, profile_id);
    }
    // `data` holds the form's keys (full_name, teacher_code, phone, email,
    // specialty, work_unit, salary, qualifications, certificates,
    // professional_notes, document_checklist) and may hold `branch_id`.
    ServiceResult create_teacher(const ActorScope& actor, const Document& data) {
        return create_profile(actor, data);
    }
    ServiceResult update_teacher(const ActorScope& actor, const QString& profile_id,
                                 const Document& updates) {
        return update_profile(actor, profile_id, updates);
    }
    ServiceResult delete_teacher(const ActorScope& actor, const QString& profile_id) {
        return delete_profile(actor, profile_id);
    }
    // For the profiles of list_teachers.
    std::vector<ChecklistSummary> checklist_summary(const ActorScope& actor) const {
        return PersonnelProfileService::checklist_summary(actor);
    }

private:
    Document _build(const QString& center_id, const QString& branch_id, const Document& data) const override;
    std::optional<QString> _delete_guard(const ActorScope& actor, const Document& profile) const override;
};
