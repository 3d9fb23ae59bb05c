#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/branch_repository.h"
#include "repositories/staff_profile_repository.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "repositories/user_repository.h"

#include <QString>

#include <optional>
#include <vector>

// One campus as the group administrator oversees it: its people (active
// ones only, each list in its read order) and its student count (every
// student of the campus, active or not).
struct CampusSummary {
    Document branch;
    QString branch_id;
    QString name;
    QString code;
    QString address;
    QString phone;
    std::vector<Document> admins;
    std::vector<Document> staff;
    std::vector<Document> teachers;
    // The administrators' display names joined by ", ", or "—" for none.
    QString admin_label;
    qint64 admin_count = 0;
    qint64 staff_count = 0;
    qint64 teacher_count = 0;
    qint64 student_count = 0;
};

// Read-only summaries of a multi-campus center's campuses. A caller sees only
// its own center (the operator any); any other center reads as having no
// campuses.
class CampusOversightService {
public:
    CampusOversightService() = default;

    // One row per campus of the center, active or not, by name, at most 500.
    std::vector<CampusSummary> list_campuses(const ActorScope& actor, const QString& center_id) const;
    std::optional<CampusSummary> get_campus(const ActorScope& actor, const QString& center_id,
                                            const QString& campus_id) const;

    // The label of the account's role; a text that names no role comes back
    // as it is.
    static QString user_role_label(const Document& account);

private:
    BranchRepository _branches;
    UserRepository _users;
    StaffProfileRepository _staff;
    TeacherProfileRepository _teachers;
    StudentRepository _students;
};
