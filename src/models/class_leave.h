#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

// One student leaving one class (`class_leaves`). The names are copies taken
// when the leave is recorded: the history shows them as they were, without
// looking the student or class up again. Records are never edited; they go
// with their center.

struct ClassLeaveFields {
    QString student_name{};
    QString class_name{};
    QString reason{};
    QString notes{};
    std::optional<QString> branch_id{};
    // The account that recorded the leave; the field is left out unless valid.
    std::optional<QString> recorded_by{};
};

// A new leave record, not yet stored: scope fields, student_id and class_id
// (null when not a valid id), leave_date, student_name, class_name, reason,
// notes (all trimmed), event_type "leave", is_active true, recorded_by.
Document build_class_leave_doc(const QString& center_id, const QString& student_id, const QString& class_id,
                               const QString& leave_date, const ClassLeaveFields& fields = {});
