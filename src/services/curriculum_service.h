#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/attendance_repository.h"
#include "repositories/curriculum_repositories.h"
#include "repositories/teacher_profile_repository.h"
#include "services/audit_service.h"
#include "services/classroom_service.h"
#include "services/service_result.h"

#include <QSet>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

// Curriculum plans and their sessions: who may use and manage a plan, its
// template sessions, and each class's own copy of a plan's sessions, which
// the class's attendance sessions point at.
class CurriculumService {
public:
    CurriculumService() = default;

    static bool is_shared_plan(const Document& plan);
    // "Buổi 1. Chào hỏi", or the label alone without content.
    static QString display_label(const Document& session);

    bool can_manage_plan(const ActorScope& actor, const Document& plan) const;
    // The center's active plans the actor may list, each with `session_count`.
    std::vector<Document> list_plans(const ActorScope& actor) const;
    std::optional<Document> get_plan(const ActorScope& actor, const QString& plan_id) const;
    std::optional<Document> get_plan_for_manage(const ActorScope& actor, const QString& plan_id) const;
    std::vector<Document> list_plan_sessions(const ActorScope& actor, const QString& plan_id) const;

    // The class's own sessions by number. A class that names a plan but has
    // no copies yet gets them here (moving its attendance links onto them),
    // unless the read may not write: the group administrator and callers
    // that only read (`may_write` false) get the plan's templates instead.
    std::vector<Document> list_sessions(const ActorScope& actor, const QString& class_id,
                                        bool may_write = true);

    // Session rows: session_number, label, content, hours, file_ids/file_id.
    // The result's id is the new plan's.
    ServiceResult create_plan(const ActorScope& actor, const QString& name, const QString& description,
                              const std::vector<Document>& rows, const QString& teacher_profile_id = {});
    ServiceResult update_plan(const ActorScope& actor, const QString& plan_id, const QString& name,
                              const QString& description, const std::vector<Document>& rows,
                              const QString& teacher_profile_id = {});
    ServiceResult delete_plan(const ActorScope& actor, const QString& plan_id);

    // The number of attendance sessions that attaching a plan to the class
    // would delete, for the screen to confirm; 0 for a class the actor may not see.
    qint64 progress_lost_on_attach(const ActorScope& actor, const QString& class_id) const;
    // Copies the plan's sessions into the class, then deletes the class's
    // attendance sessions; a failure leaves the class as it was. The result's
    // count is the number of attendance sessions deleted.
    ServiceResult attach_plan_to_class(const ActorScope& actor, const QString& class_id,
                                       const QString& plan_id);

    // The first class session whose label is not among `used_labels`, else the first.
    std::optional<Document> suggest_next_session(const ActorScope& actor, const QString& class_id,
                                                 const QSet<QString>& used_labels = {});
    QString get_attached_plan_name(const ActorScope& actor, const QString& class_id) const;

private:
    struct CleanRows {
        std::vector<Document> rows;
        QString refusal;  // empty when the rows can be stored
    };
    CleanRows clean_sessions(const std::vector<Document>& rows) const;
    // The owner of a plan being written: empty for a shared plan.
    std::variant<QString, ServiceResult> resolve_plan_owner(const ActorScope& actor,
                                                            const QString& chosen) const;
    // Stores the rows as a new revision of the plan's sessions, not yet the
    // plan's own; returns the revision. On an error the rows stored so far
    // are taken away again and the error reaches the caller.
    QString stage_plan_sessions(const ActorScope& actor, const QString& plan_id,
                                const std::vector<Document>& rows, const QString& campus);
    // Makes the staged revision the plan's list in one write, replacing
    // whichever list the plan names by then (the last save wins whole), and
    // drops the list it replaced. False when the plan is gone.
    bool adopt_plan_sessions(const QString& plan_id, const QString& revision);
    // Replaces the class's copies with copies of the templates and names the
    // plan on the class; on failure the previous copies are put back. The
    // new copies, or nothing on failure.
    std::optional<std::vector<Document>> copy_plan_sessions_to_class(const ActorScope& actor,
                                                                     const Document& classroom,
                                                                     const QString& plan_id,
                                                                     const std::vector<Document>& templates,
                                                                     bool move_attendance_links);
    QString teacher_profile_id(const ActorScope& actor) const;

    CurriculumPlanRepository _plans;
    CurriculumSessionRepository _sessions;
    AttendanceRepository _attendance;
    TeacherProfileRepository _teacher_profiles;
    ClassroomService _classes;
    AuditService _audit;
};
