#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

// A center's personnel record of one non-teaching employee
// (`staff_profiles`). A STAFF account points back at it through the
// profile's `user_id`, which only account management writes.

// The paper documents every employee hands in, in display order.
inline const QStringList STAFF_CHECKLIST_KEYS = {
    QStringLiteral("cv"),           QStringLiteral("id_copy"),         QStringLiteral("contract"),
    QStringLiteral("health_check"), QStringLiteral("job_description"),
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
