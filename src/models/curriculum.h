#pragma once

#include "core/value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A curriculum plan (`curriculum_plans`) is a named, ordered list of teaching
// sessions (`class_curriculum_sessions`). The same session document is a
// template of a plan (with `plan_id`) or a class's own copy (with `class_id`).

// A plan's sessions are replaced as a whole: a new list is stored beside the
// old one under a new `plan_revision`, then the plan's `sessions_revision` is
// pointed at it in one write. The templates of a plan are those of the
// revision it names (those with none while it names none).
//
// The server keeps a plan's session numbers unique among the templates that
// carry `plan_id`, so a new list cannot be stored beside the old one under
// that field: it is staged with its plan under `staged_plan_id` and gets
// `plan_id` back once the old list is gone. A staged template belongs to its
// plan as fully as one with `plan_id`.
inline const QString PLAN_SESSIONS_REVISION = QStringLiteral("sessions_revision");
inline const QString SESSION_PLAN_REVISION = QStringLiteral("plan_revision");
inline const QString SESSION_STAGED_PLAN_ID = QStringLiteral("staged_plan_id");

// "Buổi 12".
QString default_session_label(int session_number);

struct ParsedCurriculumLine {
    int session_number = 1;
    QString label;
    QString content;
};
// Pasted text to sessions, one per non-empty line: "Buổi 7. Ôn tập" (any
// letter case, blanks optional, only a full stop taken after the number) is
// session 7 "Ôn tập"; any other line takes the next number and is all content.
QList<ParsedCurriculumLine> parse_curriculum_lines(const QString& text);

// A session's lecture-file ids as text: the non-empty `file_ids` when there
// are any entries, else `file_id`, else none.
QStringList normalize_file_ids(const Document& session);

struct CurriculumPlanFields {
    std::optional<QString> teacher_profile_id{};  // a private plan's owner; none for a shared plan
    std::optional<QString> branch_id{};
    QString description{};
    std::optional<QString> created_by{};
    bool is_active = true;
};
Document build_curriculum_plan_doc(const QString& center_id, const QString& name,
                                   const CurriculumPlanFields& fields = {});

// Teaching hours as stored: a number or numeric text, at least 0; anything
// else is 0.
double curriculum_hours(const Value& value);

struct CurriculumSessionFields {
    QString content{};
    std::optional<QString> branch_id{};
    QString label{};
    Value hours{};  // read as a number; empty, unreadable or negative is 0
    QString file_id{};
    QStringList file_ids{};
    std::optional<QString> class_id{};
    std::optional<QString> plan_id{};
};
// Numbers below 1 are stored as 1; the label defaults to "Buổi N".
Document build_curriculum_session_doc(const QString& center_id, int session_number,
                                      const CurriculumSessionFields& fields = {});
