#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

// One student moved from one class to another (`class_transfers`). As with
// leaves, the names are copies taken at the time and records are never edited.

struct ClassTransferFields {
    QString student_name{};
    QString from_class_name{};
    QString to_class_name{};
    QString reason{};
    QString notes{};
    // The campus of the source class.
    std::optional<QString> branch_id{};
    // The account that made the move; the field is left out unless valid.
    std::optional<QString> transferred_by{};
};

// A new transfer record, not yet stored: scope fields, student_id,
// from_class_id, to_class_id (null when not a valid id), transfer_date, the
// three names, reason, notes (all trimmed), is_active true, transferred_by.
Document build_class_transfer_doc(const QString& center_id, const QString& student_id,
                                  const QString& from_class_id, const QString& to_class_id,
                                  const QString& transfer_date, const ClassTransferFields& fields = {});
