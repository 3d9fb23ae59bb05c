#pragma once

#include "core/value.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// One assessment of one student (`placement_records`): an entrance assessment
// when the student joins or an exit assessment when a course ends. A record
// stays when its student is deleted.

// (key, label) in offering order: `entrance` "Đầu vào", `exit` "Đầu ra".
extern const std::vector<std::pair<QString, QString>> PLACEMENT_TYPES;
// The type's label; the key itself when it names none.
QString placement_type_label(const QString& key);
bool is_placement_type(const QString& key);

// A score as typed: null when missing or blank, the number it reads as, or
// nothing when it does not read as a number.
std::optional<Value> read_placement_score(const Value& value);
// A score as screens and sheets show it: a number in its shortest decimal
// form with at least one decimal (8 shows as "8.0"), other text trimmed, and
// empty text for none.
QString format_placement_score(const Value& score);

struct PlacementFields {
    std::optional<QString> branch_id{};
    // Records of `subject`, `score` and `note`.
    Array subject_scores{};
    Value overall_score{};
    QString level{};
    QString teacher_comment{};
    QString teacher_id{};
    QString teacher_name{};
    // As typed (dd/mm/yyyy); not checked.
    QString assessment_date{};
    QString notes{};
};

// A new record, not yet stored. An unknown type becomes `entrance`; subject
// entries without a subject are dropped and a score that does not read as a
// number becomes null; texts are trimmed.
Document build_placement_doc(const QString& center_id, const QString& student_id,
                             const QString& placement_type, const PlacementFields& fields = {});
