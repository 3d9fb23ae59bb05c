/*
 * Builds assessment records and reads and shows their scores. Subject scores pass through the same
 * reader that tells blank from unreadable, but the stored record keeps null for both. Type keys
 * are checked against one small table, which also supplies the labels and the fallback type.
 */
#include "models/placement.h"

#include "core/document_helpers.h"

// The order matters beyond display: the first entry is the type a record gets when its key is
// unknown.
const std::vector<std::pair<QString, QString>> PLACEMENT_TYPES{
    {QStringLiteral("entrance"), QStringLiteral("Đầu vào")},
    {QStringLiteral("exit"), QStringLiteral("Đầu ra")},
};

QString placement_type_label(const QString& key) {
    for (const auto& [type, label] : PLACEMENT_TYPES)
        if (type == key)
            return label;
    return key;
}

bool is_placement_type(const QString& key) {
    for (const auto& type : PLACEMENT_TYPES)
        if (type.first == key)
            return true;
    return false;
}

// The result has three cases: a null value inside the optional for a blank score, a number for a
// readable one, and an empty optional for text such as "abc". A caller must test the optional
// before the value, or it will take bad input for a missing score.
std::optional<Value> read_placement_score(const Value& value) {
    if (value.is_null() || (value.is_string() && value.as_string().trimmed().isEmpty()))
        return Value();
    if (const std::optional<double> number = read_finite_number(value))
        return Value(*number);
    return std::nullopt;
}

QString format_placement_score(const Value& score) {
    if (score.is_number())
        return format_double(score.as_double());
    return score.is_string() ? score.as_string().trimmed() : QString();
}

namespace {

// Entries are rebuilt from three fields, so any other field is dropped. An entry with a subject
// but an unreadable score is kept with a null score, so the subject and its note survive.
Array subject_entries(const Array& entries) {
    Array kept;
    for (const Value& entry : entries) {
        const Document& item = entry.as_document();
        const QString subject = trimmed_field(item, u"subject");
        if (subject.isEmpty())
            continue;
        kept.push_back(
            Document{{QStringLiteral("subject"), subject},
                     {QStringLiteral("score"), read_placement_score(item.value(u"score")).value_or(Value())},
                     {QStringLiteral("note"), trimmed_field(item, u"note")}});
    }
    return kept;
}

// Blank or malformed ids give null, so the record still carries the field.
Value object_id_or_null(const QString& id) {
    if (const std::optional<ObjectId> parsed = to_object_id(QStringView(id.trimmed())))
        return *parsed;
    return {};
}

}  // namespace

Document build_placement_doc(const QString& center_id, const QString& student_id,
                             const QString& placement_type, const PlacementFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("student_id"), object_id_or_null(student_id));
    doc.set(QStringLiteral("placement_type"),
            is_placement_type(placement_type) ? placement_type : PLACEMENT_TYPES.front().first);
    doc.set(QStringLiteral("subject_scores"), subject_entries(fields.subject_scores));
    doc.set(QStringLiteral("overall_score"), fields.overall_score);
    doc.set(QStringLiteral("level"), fields.level.trimmed());
    doc.set(QStringLiteral("teacher_comment"), fields.teacher_comment.trimmed());
    doc.set(QStringLiteral("teacher_id"), object_id_or_null(fields.teacher_id));
    doc.set(QStringLiteral("teacher_name"), fields.teacher_name.trimmed());
    doc.set(QStringLiteral("assessment_date"), fields.assessment_date.trimmed());
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    return doc;
}
