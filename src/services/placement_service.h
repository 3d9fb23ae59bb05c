#pragma once

#include "access/actor_scope.h"
#include "repositories/placement_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"
#include "services/student_service.h"

#include <QString>

#include <optional>
#include <vector>

// Entrance and exit assessments of students. Every call checks its actor:
// records are reached only through a student or a center the actor may see,
// and the group administrator only reads.
class PlacementService {
public:
    PlacementService() = default;

    // A student's records (at most 50) when the student is visible to the
    // actor; else the center's records (at most 300) that lie in the actor's
    // campus scope. An empty type lists both.
    std::vector<Document> list_records(const ActorScope& actor, const QString& placement_type = {},
                                       const QString& student_id = {}) const;
    std::optional<Document> get_record(const ActorScope& actor, const QString& record_id) const;

    // `data` holds the form: `student_id`, `placement_type`, `subject_scores`,
    // `overall_score`, `level`, `teacher_comment`, `teacher_id`,
    // `teacher_name`, `assessment_date`, `notes`. A new record's id comes
    // back in the result. An edit keeps the record's student: a record
    // never moves to another student.
    ServiceResult save_record(const ActorScope& actor, const Document& data, const QString& record_id = {});
    ServiceResult delete_record(const ActorScope& actor, const QString& record_id);

private:
    std::optional<QString> _write_denied(const ActorScope& actor, const QString& action) const;

    PlacementRepository _repo;
    StudentService _students;
    AuditService _audit;
};
