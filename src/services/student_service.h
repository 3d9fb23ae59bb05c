#pragma once

#include "access/actor_scope.h"
#include "repositories/student_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// How a student list is narrowed beyond the actor's scope.
struct StudentListFilter {
    // A campus; ignored for teachers and for actors whose scope fixes a campus.
    QString branch_id{};
    // The students last added to the class (`current_class_id`), not its roster.
    QString class_id{};
    // Leaves out students with `is_active` false; a record without it is active.
    bool active_only = false;
    std::optional<int> year_from{};
    std::optional<int> year_to{};
};

// Steps done, total steps, the text to show.
using StudentDeleteProgress = std::function<void(qint64 done, qint64 total, const QString& label)>;

// The rules over student records. Every call checks its actor; expected
// refusals come back as results with the message to show, storage errors
// reach the caller. One instance per screen; the bulk-delete worker makes its own.
class StudentService {
public:
    StudentService() = default;

    // Newest first; `limit` is kept within 1..10000 so exports are not held to the page cap.
    std::vector<Document> list_students(const ActorScope& actor, const QString& keyword = {},
                                        const StudentListFilter& filter = {}, qint64 limit = 2000) const;
    // Every match, newest first, read a bounded page at a time: a list
    // export must hold the whole center, whatever the screens' caps.
    std::vector<Document> list_all_students(const ActorScope& actor, const QString& keyword = {},
                                            const StudentListFilter& filter = {}) const;
    // One page (page size kept within 1..200 by the repository) and the number of all matches.
    StudentPageResult list_students_page(const ActorScope& actor, const QString& keyword = {},
                                         const StudentListFilter& filter = {}, qint64 page = 0,
                                         qint64 page_size = DEFAULT_PAGE_SIZE) const;
    // The student when it exists and lies in the actor's center and campus.
    std::optional<Document> get_student(const ActorScope& actor, const QString& student_id) const;

    // `data` holds the fields of the student form, plus an optional `branch_id`.
    // The result carries the new id.
    ServiceResult create_student(const ActorScope& actor, const Document& data);
    // Only the fields of the student form change.
    ServiceResult update_student(const ActorScope& actor, const QString& student_id, const Document& changes);
    ServiceResult toggle_active(const ActorScope& actor, const QString& student_id);

    // Appends a dated note of the actor to the student's learning history; an empty note is kept too.
    ServiceResult add_learning_note(const ActorScope& actor, const QString& student_id, const QString& note);

    // Deletes the student for good and takes it out of every class roster;
    // other records naming the student keep its id.
    ServiceResult delete_student(const ActorScope& actor, const QString& student_id);
    // The same for many, reporting every step; `count` holds the number
    // deleted. Some failures still give success, with the partial count.
    ServiceResult delete_students(const ActorScope& actor, const QStringList& student_ids,
                                  const StudentDeleteProgress& progress = {});

private:
    // The scope query plus the list filter; nothing when the actor may see no row.
    std::optional<Document> _list_query(const ActorScope& actor, const StudentListFilter& filter) const;

    // A refusal of deletion for the actor's role, if any.
    static std::optional<QString> _deletion_denied(const ActorScope& actor);
    // Logs a failure instead of raising: the documents are deleted regardless.
    static bool _remove_from_class_rosters(const QStringList& student_ids);
    ServiceResult _purge_student_record(const ActorScope& actor, const QString& student_id,
                                        const QString& name);

    StudentRepository _repo;
    AuditService _audit;
};
