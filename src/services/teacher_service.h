#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/teacher_profile_repository.h"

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

// The teacher profiles of the actor's scope. Only the reads that account
// management and its dialogs need are here for now; creating, editing,
// switching, deleting and the checklist come with the teachers screen.
class TeacherProfileService {
public:
    TeacherProfileService() = default;

    // By full name, at most 500. Database errors reach the caller.
    std::vector<Document> list_teachers(const ActorScope& actor,
                                        const ListTeachersOptions& options = {}) const;
    // Nothing for a malformed id, a missing profile or one outside the actor's
    // center or campus.
    std::optional<Document> get_teacher(const ActorScope& actor, const QString& profile_id) const;

private:
    TeacherProfileRepository _repo;
};

// The scope filter of the actor, narrowed to the campus an owner,
// administrator or branch manager asks for when the filter has none yet.
Document profile_scope_filter(const ActorScope& actor, const QString& branch_id);
