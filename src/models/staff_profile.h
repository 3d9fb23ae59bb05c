#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <vector>

// A center's personnel record of one non-teaching employee
// (`staff_profiles`). A STAFF account points back at it through the
// profile's `user_id`, which only account management writes.

// The paper documents every employee hands in, in display order.
inline const QStringList STAFF_CHECKLIST_KEYS = {
    QStringLiteral("cv"),           QStringLiteral("id_copy"),         QStringLiteral("contract"),
    QStringLiteral("health_check"), QStringLiteral("job_description"),
};

// The checklist's captions, key by key in display order.
inline const QStringList STAFF_CHECKLIST_LABELS = {
    QStringLiteral("Sơ yếu lý lịch"),     QStringLiteral("CMND/CCCD"),       QStringLiteral("Hợp đồng"),
    QStringLiteral("Giấy khám sức khỏe"), QStringLiteral("Mô tả công việc"),
};

// The monthly salary of an employee whose position names no known keyword.
inline constexpr qint64 DEFAULT_STAFF_SALARY = 8'000'000;

struct PositionSalary {
    QString keyword;  // lower case, matched inside the case-folded position
    qint64 amount;
};
// Walked in this order: the first keyword found in the position wins.
inline const std::vector<PositionSalary> DEFAULT_SALARY_BY_POSITION = {
    {QStringLiteral("lễ tân"), 7'000'000},     {QStringLiteral("kế toán"), 9'000'000},
    {QStringLiteral("tư vấn"), 8'000'000},     {QStringLiteral("nhân viên tư vấn"), 8'000'000},
    {QStringLiteral("hành chính"), 7'500'000},
};

struct StaffProfileFields {
    // Stored only when it is a valid id.
    QString branch_id{};
    // Left out unless it is a valid id: a new profile is normally free.
    QString user_id{};
    QString phone{};
    QString email{};
    // Whole đồng through parse_money; 0 means the position's default applies.
    Value salary{};
    QStringList assignments{};
    Array work_tracking{};
    Array work_reports{};
    // Merged over every checklist key set to false; extra keys stay.
    Document document_checklist{};
    // Only the checklist keys are taken, as text.
    Document document_files{};
    bool is_active = true;
};

// A new profile of the center, not yet stored; texts are trimmed.
Document build_staff_profile_doc(const QString& center_id, const QString& full_name, const QString& position,
                                 const StaffProfileFields& fields = {});

// The stored amount when it reads as more than 0 đồng (parse_money); else the
// amount of the first keyword of DEFAULT_SALARY_BY_POSITION that the trimmed,
// case-folded position contains (accents count); else DEFAULT_STAFF_SALARY.
qint64 salary_for_position(const QString& position = {}, const Value& stored = {});
