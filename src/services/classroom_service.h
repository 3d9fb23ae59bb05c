#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "models/classroom.h"
#include "repositories/class_leave_repository.h"
#include "repositories/class_transfer_repository.h"
#include "repositories/classroom_repository.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

struct ListClassesOptions {
    // Older period fields, exact text; each yields to class_year / class_month when those are given.
    QString school_year{};
    QString semester{};
    // Narrows an owner's, administrator's or branch manager's list to one
    // campus; it never widens a campus-bound actor's view.
    QString branch_id{};
    // 0 counts as not given.
    int class_month = 0;
    int class_year = 0;
    // CLASS_STATUS_ACTIVE: running classes; CLASS_STATUS_FINISHED: finished
    // ones; nothing or any other text: both.
    std::optional<QString> class_status = CLASS_STATUS_ACTIVE;
};

// The day, reason and notes of a leave or a move; an empty day means today.
struct RosterEventDetails {
    QString date{};
    QString reason{};
    QString notes{};
};

// The one gate to classes. Every call takes the acting user's scope and
// decides from it which classes exist for that user: the whole center, one
// campus, or (for a teacher) the classes naming its teacher profile. Every
// change first finds the class through that view, so a class the actor cannot
// see cannot be changed either. The service keeps no state between calls;
// refusals come back as results and database errors reach the caller.
class ClassroomService {
public:
    ClassroomService() = default;

    // At most 500 classes, newest school year first, then semester and name;
    // the cap applies before the month/year filter.
    std::vector<Document> list_classes(const ActorScope& actor, const ListClassesOptions& options = {}) const;
    std::vector<Document> list_finished_classes(const ActorScope& actor) const;
    // The classes of the actor's list whose roster holds the student.
    std::vector<Document> list_classes_for_student(const ActorScope& actor, const QString& student_id,
                                                   bool active_only = true) const;
    // Nothing for a malformed id, a missing class or one the actor may not see.
    std::optional<Document> get_class(const ActorScope& actor, const QString& class_id) const;
    // The roster's students (in store order) of a class the actor may see;
    // with active_only, those whose is_active is not false.
    std::vector<Document> get_class_students(const ActorScope& actor, const QString& class_id,
                                             bool active_only = false) const;

    // The class form's keys are those of build_classroom_doc; `name`,
    // `class_month` and `class_year` are required. Other keys are ignored.
    // The result's id is the new class's id.
    ServiceResult create_class(const ActorScope& actor, const Document& data);
    // Writes only the class form's fields (and the tuition account); the
    // class's center, campus, roster, status and history never change here.
    ServiceResult update_class(const ActorScope& actor, const QString& class_id, const Document& updates);

    // Sets the class finished with the trimmed note, and deactivates every
    // active schedule slot of the class. Roster, students, attendance, grades
    // and bills stay as they are.
    ServiceResult finish_class(const ActorScope& actor, const QString& class_id,
                               const QString& finish_note = {});
    // Permanent. Roster students whose current class is this one lose it and
    // its teacher; the class's schedule slots, curriculum sessions and
    // attendance sessions go with it. Leave and transfer records, bills and
    // grades stay.
    ServiceResult delete_class(const ActorScope& actor, const QString& class_id);

    // Undoes a class created moments ago whose schedule could not be saved:
    // its slots and the class document, nothing else.
    ServiceResult discard_new_class(const ActorScope& actor, const QString& class_id);
    // Teachers may attach and detach plans on their own classes. The plan is
    // not looked up; the curriculum area copies its sessions.
    ServiceResult attach_curriculum_plan(const ActorScope& actor, const QString& class_id,
                                         const QString& plan_id);
    ServiceResult detach_curriculum_plan(const ActorScope& actor, const QString& class_id);

    // Class id text to the number of distinct roster students that exist
    // (and, with active_only, are not inactive), read in one query. Checks no
    // rights: it counts whatever classes it is given.
    std::map<QString, qint64> roster_student_counts(const std::vector<Document>& classes,
                                                    bool active_only = true) const;
    // Class id text to its roster's students (in store order; with
    // active_only, those whose is_active is not false), read in one query for
    // all the classes. Checks no rights: it reads whatever classes it is given.
    std::map<QString, std::vector<Document>> roster_students(const std::vector<Document>& classes,
                                                             bool active_only = false) const;

    // --- Rosters -------------------------------------------------------
    // Teachers and the group administrator change no roster. Each change is
    // made of single atomic writes, so concurrent changes to one roster are
    // all kept.

    // Puts the student on the roster with a join day (the trimmed `joined_at`
    // as given, else today) unless it already has one, and, even when it was
    // on the roster already, points its current class and teacher here.
    ServiceResult add_student(const ActorScope& actor, const QString& class_id, const QString& student_id,
                              const QString& joined_at = {});
    // Takes the student off the roster with its join day; its current class
    // is cleared only when it is this one.
    ServiceResult remove_student(const ActorScope& actor, const QString& class_id, const QString& student_id);
    // remove_student plus a leave record and an audit entry.
    ServiceResult leave_student(const ActorScope& actor, const QString& class_id, const QString& student_id,
                                const RosterEventDetails& details = {});
    // Adds the student to the target (joining it today), then takes it off
    // the source, then records the move: a failure on the way never leaves
    // the student in neither class. The record keeps the given day.
    ServiceResult transfer_student(const ActorScope& actor, const QString& student_id,
                                   const QString& source_class_id, const QString& target_class_id,
                                   const RosterEventDetails& details = {});

    // Newest first: a student's records (in the actor's center), a visible
    // class's records, or else those of the actor's center that it may see.
    std::vector<Document> list_leave_history(const ActorScope& actor, const QString& student_id = {},
                                             const QString& class_id = {}) const;
    // The same cases; a class's history holds moves out of it and into it.
    std::vector<Document> list_transfer_history(const ActorScope& actor, const QString& student_id = {},
                                                const QString& class_id = {}) const;

    // The form fields update_class writes; every other key is dropped.
    static const QStringList& editable_fields();

private:
    // The class's records kept by the schedule, curriculum and attendance
    // areas. They reach those collections through the base repository until
    // those areas have repositories of their own; each is guarded by its
    // caller, so one failing does not stop the others.
    void _deactivate_schedule_slots(const QString& class_id) const;
    void _delete_schedule_slots(const ActorScope& actor, const QString& class_id) const;
    void _delete_curriculum_sessions(const ActorScope& actor, const QString& class_id) const;
    void _delete_attendance_sessions(const ActorScope& actor, const QString& class_id) const;

    // What one add changed, so that a transfer that cannot finish takes
    // back exactly that and leaves every other writer's change.
    struct RosterAddition {
        bool appended = false;                 // this add put the student on the roster
        std::optional<ClassPointer> replaced;  // the class pointers it overwrote
    };

    // add_student with the record of what it changed in `done` (when given).
    ServiceResult _add_student(const ActorScope& actor, const QString& class_id, const QString& student_id,
                               const QString& joined_at, RosterAddition* done);
    // The roster steps, after the rights and look-ups of their callers.
    RosterAddition _add_to_roster(const Document& classroom, const ObjectId& student_id,
                                  const QString& joined_at);
    ServiceResult _remove_from_roster(const Document& classroom, const QString& student_id);
    // Takes back an add to the class: the student leaves the roster when the
    // add put it there, and its class pointers return to what they were
    // while they still name the class.
    void _undo_addition(const ObjectId& class_id, const ObjectId& student_id, const RosterAddition& done);

    // The teacher profile of the actor's account, as hex text; empty when none.
    QString _teacher_profile_id(const ActorScope& actor) const;

    ClassroomRepository _repo;
    ClassLeaveRepository _leaves;
    ClassTransferRepository _transfers;
    StudentRepository _students;
    TeacherProfileRepository _teacher_profiles;
    AuditService _audit;
};
