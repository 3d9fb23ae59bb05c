#pragma once

#include "access/actor_scope.h"
#include "services/branch_service.h"

#include <QString>

#include <vector>

// One campus as the dashboard's campus cards show it.
struct CampusSummary {
    QString branch_id;
    QString name;
    // Full names (else user names) of the campus's active owners and
    // administrators, joined by ", "; "—" when it has none.
    QString admin_label;
    qint64 staff_count = 0;
    qint64 teacher_count = 0;
    qint64 student_count = 0;
};

// Head counts of the campuses of the actor's own center, for those who look
// over several campuses at once. The campuses are those the actor may choose
// from (a campus-bound account sees its own alone); the counts read afresh.
class CampusOversightService {
public:
    CampusOversightService() = default;

    // Campuses by name, at most 500; none without a valid center. Profiles
    // are counted among the first 1000 of the center of each kind; students
    // of the campus are counted whatever their status.
    std::vector<CampusSummary> list_campuses(const ActorScope& actor) const;

private:
    BranchService _branches;
};
