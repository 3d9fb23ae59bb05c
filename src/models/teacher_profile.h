#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

// A center's personnel record of one teacher (`teacher_profiles`). Classes
// name their teachers by its id; a TEACHER account points back at it through
// the profile's `user_id`, which only account management writes.

// The paper documents every teacher hands in, in display order.
inline const QStringList TEACHER_CHECKLIST_KEYS = {
    QStringLiteral("cv"),       QStringLiteral("degree"),       QStringLiteral("certificate"),
    QStringLiteral("contract"), QStringLiteral("health_check"),
};

// The checklist's captions, key by key in display order.
inline const QStringList TEACHER_CHECKLIST_LABELS = {
    QStringLiteral("Sơ yếu lý lịch"), QStringLiteral("Bằng cấp"),           QStringLiteral("Chứng chỉ"),
    QStringLiteral("Hợp đồng"),       QStringLiteral("Giấy khám sức khỏe"),
};

// The monthly salary of a teacher whose profile holds none.
inline constexpr qint64 DEFAULT_TEACHER_SALARY = 10'000'000;

struct TeacherProfileFields {
    // Stored only when it is a valid id.
    QString branch_id{};
    QString teacher_code{};
    // Left out unless it is a valid id: a new profile is normally free.
    QString user_id{};
    QString phone{};
    QString email{};
    QString address{};
    QString specialty{};
    QString work_unit{};
    // Whole đồng through parse_money; 0 means the default salary applies.
    Value salary{};
    QStringList qualifications{};
    QStringList certificates{};
    QString professional_notes{};
    // Ids that are not valid are dropped.
    QStringList class_ids{};
    QString schedule_notes{};
    Array teaching_reports{};
    // Merged over every checklist key set to false; extra keys stay.
    Document document_checklist{};
    // Only the checklist keys are taken, as text.
    Document document_files{};
    bool is_active = true;
};

// A new profile of the center, not yet stored; texts are trimmed.
Document build_teacher_profile_doc(const QString& center_id, const QString& full_name,
                                   const TeacherProfileFields& fields = {});

// The stored amount when it reads as more than 0 đồng (parse_money), else
// DEFAULT_TEACHER_SALARY.
qint64 salary_for_teacher(const Value& stored = {});

// Shared by the teacher and staff builders: every key false (or empty text),
// then the given values.
Document build_checklist(const QStringList& keys, const Document& given);
Document build_document_files(const QStringList& keys, const Document& given);
