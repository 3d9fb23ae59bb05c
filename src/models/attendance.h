#pragma once

#include "core/date_time.h"
#include "core/value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Attendance is kept per taught session of a class (`attendance_sessions`):
// the day, a label, the teacher's comment and one record per student with a
// status and a note. Stored statuses are read leniently (aliases, marks);
// new records take only the four keys.

inline const QString ATTENDANCE_PRESENT = QStringLiteral("present");
inline const QString ATTENDANCE_EXCUSED = QStringLiteral("excused");
inline const QString ATTENDANCE_TRIAL = QStringLiteral("trial");
inline const QString ATTENDANCE_ABSENT = QStringLiteral("absent");
// Computed for a session held before the student joined the class; never stored.
inline const QString ATTENDANCE_NOT_ENROLLED = QStringLiteral("not_enrolled");
inline const QString DEFAULT_SESSION_LABEL = QStringLiteral("Buổi học");

// The four stored keys with their labels, in the order of every status choice.
inline const std::vector<std::pair<QString, QString>> ATTENDANCE_STATUSES = {
    {ATTENDANCE_PRESENT, QStringLiteral("Đi học")},
    {ATTENDANCE_EXCUSED, QStringLiteral("Nghỉ có phép")},
    {ATTENDANCE_TRIAL, QStringLiteral("Học thử")},
    {ATTENDANCE_ABSENT, QStringLiteral("Nghỉ không phép")},
};
// The order of per-status count columns.
inline const QStringList ATTENDANCE_COUNT_KEYS = {ATTENDANCE_PRESENT, ATTENDANCE_EXCUSED, ATTENDANCE_TRIAL,
                                                  ATTENDANCE_ABSENT};

// One of the four keys or not_enrolled: blank is absent; "late", "x" and
// any other unknown text read as present.
QString normalize_attendance_status(const Value& status);
QString attendance_status_label(const QString& key);
// The sheet mark: "X", "P", "T" or empty.
QString attendance_mark(const Value& status);
// The on-screen mark: the sheet mark, "—" for absent, empty for not_enrolled.
QString attendance_ui_mark(const Value& status);
// "#16A34A" and the like.
QString attendance_mark_color(const Value& status);
QString attendance_mark_bg_color(const Value& status);
// "Đi học (X)", "Nghỉ không phép"; empty for anything but the four keys.
QString attendance_status_choice_label(const QString& key);

// The day of a stored or given session date as a date-time at 00:00: a
// date-time's own day; ISO text with a "T" by the day as written (an offset
// is not converted); other text by its first ten characters as yyyy-mm-dd.
// Nothing for anything else (dd/mm/yyyy included).
std::optional<DateTime> normalize_session_date(const Value& value);

// One student's record. Throws ValidationError "Invalid student_id" or
// "Invalid status" (only the four keys are stored; blank is absent).
Document build_record(const QString& student_id, const QString& status = ATTENDANCE_PRESENT,
                      const QString& note = {});

struct AttendanceSessionFields {
    std::optional<QString> branch_id{};
    std::optional<QString> teacher_user_id{};
    QString notes{};
    std::optional<QString> curriculum_session_id{};
};
// A new session, not yet stored. Records are documents with student_id,
// status and note. Throws ValidationError for an unreadable date or a bad record.
Document build_attendance_session_doc(const QString& center_id, const QString& class_id,
                                      const Value& session_date, const QString& session_label,
                                      const std::vector<Document>& records,
                                      const AttendanceSessionFields& fields = {});

// A record's normalised status; a record without one counts as present.
QString attendance_record_status(const Document& record);
// The column heading of a session: "07/03", a line break and its label; "Ngày"
// without a readable day.
QString session_day_label(const Document& session);
// A student's status in a session: not_enrolled before its join day, the
// record's status, absent without a record; nothing for a blank id.
std::optional<QString> status_for_student(const Document& session, const QString& student_id,
                                          const Value& enrolled_from = {});

// The sessions of the month, by day and then by label in natural order
// ("Buổi 2" before "Buổi 10").
std::vector<Document> filter_sessions_by_month(const std::vector<Document>& sessions, int month, int year);
