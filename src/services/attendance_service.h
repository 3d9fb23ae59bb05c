#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "models/attendance.h"
#include "repositories/attendance_repository.h"
#include "repositories/student_repository.h"
#include "services/audit_service.h"
#include "services/classroom_service.h"
#include "services/curriculum_service.h"
#include "services/service_result.h"

#include <QString>

#include <optional>
#include <vector>

struct SessionSummary {
    qint64 present = 0;
    qint64 excused = 0;
    qint64 trial = 0;
    qint64 absent = 0;
    qint64 total = 0;
    qint64 late = 0;  // always 0: late reads as present
};

// One attendance session as the history lists it.
struct AttendanceHistoryRow {
    QString id;
    QString class_id;
    QString class_name;
    QString session_date;  // dd/mm/yyyy
    QString session_label;
    QString notes;
    SessionSummary summary;
};

struct SaveSessionInput {
    Value session_date{};
    QString session_label{};
    std::vector<Document> records{};  // student_id, status, note
    QString notes{};
    QString session_id{};
    QString curriculum_session_id{};
    bool is_ended = false;
};

// The one writer of attendance sessions and the reader every screen uses,
// for the classes the actor may see. A session is found again by class, day
// and label; a comment or an ending closes it, and a closed session takes
// only ending saves.
class AttendanceService {
public:
    AttendanceService() = default;

    std::vector<Document> list_classes(const ActorScope& actor, const QString& school_year = {},
                                       const QString& semester = {}) const;
    std::optional<Document> get_class(const ActorScope& actor, const QString& class_id) const;
    std::vector<Document> get_class_students(const ActorScope& actor, const QString& class_id,
                                             bool active_only = false) const;
    // Newest day first, at most 200.
    std::vector<Document> list_sessions(const ActorScope& actor, const QString& class_id) const;
    // One class's, or every active class's of the term, at most 500.
    std::vector<AttendanceHistoryRow> list_all_sessions(const ActorScope& actor, const QString& class_id = {},
                                                        const QString& school_year = {},
                                                        const QString& semester = {}) const;
    std::optional<Document> get_session(const ActorScope& actor, const QString& session_id) const;
    std::optional<Document> get_session_for_date(const ActorScope& actor, const QString& class_id,
                                                 const Value& session_date,
                                                 const QString& session_label) const;
    // The class's curriculum sessions (made from its plan on a first read that may write).
    std::vector<Document> list_curriculum_sessions(const ActorScope& actor, const QString& class_id);
    QString suggest_session_label(const ActorScope& actor, const QString& class_id);
    std::optional<Document> suggest_curriculum_session(const ActorScope& actor, const QString& class_id);

    // The result's id is the attendance session's. A student whose join day
    // in the class comes after the session's day has no place in it: its
    // record is left out, the message names such students and the result's
    // count is their number; a save that would record nobody is refused.
    ServiceResult save_session(const ActorScope& actor, const QString& class_id,
                               const SaveSessionInput& input);

    static bool is_session_closed(const std::optional<Document>& session);
    static SessionSummary summarize_session(const Document& session);
    static QString format_session_date(const Value& value);

private:
    QSet<QString> used_labels(const QString& class_id) const;

    AttendanceRepository _repo;
    StudentRepository _students;
    ClassroomService _classes;
    CurriculumService _curriculum;
    AuditService _audit;
};
