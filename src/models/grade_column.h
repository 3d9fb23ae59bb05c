#pragma once

#include "core/date_time.h"
#include "core/value.h"

#include <QString>

#include <optional>
#include <vector>

// A grade column (`grade_entries`): one named assessment of a class on one
// day, holding one record per student {student_id, score (a double or null),
// note}. A class has at most one column per day and trimmed name.

// The column's day at 00:00: a date-time's own day; ISO text with a "T" by
// the day as written (an offset is not converted); other text by its first
// ten characters as yyyy-mm-dd. Nothing for nothing, blank or unreadable text.
std::optional<DateTime> normalize_grade_date(const Value& value);

// A record of the student's score. No score, null or blank text stores null;
// otherwise a finite number or plain decimal text ("8.5", not "8,5": callers
// turn decimal commas into points). Throws ValidationError "Invalid
// student_id" or "Invalid score: " with the text.
Document build_grade_record(const QString& student_id, const Value& score = {}, const QString& note = {});

struct GradeEntryFields {
    std::optional<QString> branch_id{};
    // Stored only when it is a valid id.
    std::optional<QString> teacher_user_id{};
    QString notes{};
};

// A new column, not yet stored. Records are documents with student_id,
// score and note. Throws ValidationError, checking in this order: "Invalid
// grade_date", "Grade name is required", then each record.
Document build_grade_entry_doc(const QString& center_id, const QString& class_id, const QString& grade_name,
                               const Value& grade_date, const std::vector<Document>& records,
                               const GradeEntryFields& fields = {});
