/*
 * Checks and builds one grade column: the day and the name first, then a record per incoming
 * document. build_grade_entry_doc passes each of them through build_grade_record, so a single bad
 * student id or score throws and no column is returned. Scores are read by read_score, the same
 * reader the averages use.
 */
#include "models/grade_column.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/attendance.h"
#include "models/grade_formula.h"

std::optional<DateTime> normalize_grade_date(const Value& value) {
    // A grade column's day follows the same rule as an attendance session's.
    return normalize_session_date(value);
}

Document build_grade_record(const QString& student_id, const Value& score, const QString& note) {
    const std::optional<ObjectId> id = to_object_id(QStringView(student_id));
    if (!id)
        throw ValidationError(QStringLiteral("Invalid student_id"));
    Value stored;
    // Null and blank text both mean "not graded" and leave the stored value null; a score of 0 is
    // a real score and is kept. The is_string test guards the as_string call after it.
    if (!score.is_null() && !(score.is_string() && score.as_string().trimmed().isEmpty())) {
        const std::optional<double> number = read_score(score);
        if (!number)
            throw ValidationError(QStringLiteral("Invalid score: ") + score.text());
        // Text is stored as the number it reads as, so "8.5" and 8.5 end up the same.
        stored = *number;
    }
    return Document{{QStringLiteral("student_id"), *id},
                    {QStringLiteral("score"), stored},
                    {QStringLiteral("note"), note.trimmed()}};
}

Document build_grade_entry_doc(const QString& center_id, const QString& class_id, const QString& grade_name,
                               const Value& grade_date, const std::vector<Document>& records,
                               const GradeEntryFields& fields) {
    const std::optional<DateTime> day = normalize_grade_date(grade_date);
    if (!day)
        throw ValidationError(QStringLiteral("Invalid grade_date"));
    const QString name = grade_name.trimmed();
    if (name.isEmpty())
        throw ValidationError(QStringLiteral("Grade name is required"));
    Array built;
    // The student id is trimmed here because build_grade_record converts it as given.
    for (const Document& record : records)
        built.push_back(build_grade_record(record.value(u"student_id").text().trimmed(),
                                           record.value(u"score"), record.value(u"note").text()));

    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("class_id"), to_object_id(QStringView(class_id)));
    doc.set(QStringLiteral("grade_name"), name);
    doc.set(QStringLiteral("grade_date"), *day);
    doc.set(QStringLiteral("records"), built);
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    if (fields.teacher_user_id)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(*fields.teacher_user_id)))
            doc.set(QStringLiteral("teacher_user_id"), *id);
    return doc;
}
