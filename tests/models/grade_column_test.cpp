/*
 * Checks how a grade column is built: how its date is cut to a day, in which order bad input is
 * refused, and what a stored record looks like. `column_refusal` runs a build passed as a callable
 * and returns the refusal text, so the builders for a whole entry and for a single record share
 * one check.
 */
#include "models/grade_column.h"

#include "core/document_helpers.h"
#include "core/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Returns an empty string when nothing is refused, so a comparison with a message also fails if
// the build succeeds.
QString column_refusal(const std::function<void()>& build) {
    try {
        build();
    } catch (const ValidationError& e) {
        return e.message();
    }
    return {};
}

}  // namespace

// The day is taken as written, without conversion between zones: 17:30Z would already be 6 March
// at +07:00, yet it stays the 5th. A stored time of 23:59 is cut back to midnight. Slashed dates
// are not read here.
TEST(GradeColumn, TheDayIsTheOneWrittenOrStored) {
    const DateTime fifth = DateTime::from_civil(2025, 3, 5);
    const struct {
        Value given;
        std::optional<DateTime> day;
    } rows[] = {
        {Value("2025-03-05T17:30:00Z"), fifth},
        {Value("2025-03-05T23:30:00+07:00"), fifth},
        {Value(DateTime::from_civil(2025, 3, 5, 23, 59)), fifth},
        {Value(" 2025-03-05 "), fifth},
        {Value("2025-03-05 08:00"), fifth},
        {Value("05/03/2025"), std::nullopt},
        {Value("   "), std::nullopt},
        {Value(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given.text().toStdString());
        EXPECT_EQ(normalize_grade_date(row.given), row.day);
    }
}

TEST(GradeColumn, TheBuilderChecksDayNameAndRecordsInOrder) {
    const QString student = new_id().hex();
    const Document good{{"student_id", student}, {"score", 8}, {"note", " tốt "}};
    const Document bad_id{{"student_id", "12"}};
    const auto build = [&](const char* name, const Value& day, std::vector<Document> records) {
        // Captured by value because the arguments of the outer lambda are gone by the time
        // `column_refusal` calls this one.
        return [=] {
            build_grade_entry_doc(new_id().hex(), new_id().hex(), QString::fromUtf8(name), day, records);
        };
    };
    // Day, name and record are all bad here; each following call mends the part just reported,
    // which exposes the order of the checks.
    EXPECT_EQ(column_refusal(build("", Value("bad"), {bad_id})), QStringLiteral("Invalid grade_date"));
    EXPECT_EQ(column_refusal(build("  ", Value("2025-03-05"), {bad_id})),
              QStringLiteral("Grade name is required"));
    // One bad record refuses the whole column, even after a good one.
    EXPECT_EQ(column_refusal(build("Miệng", Value("2025-03-05"), {good, bad_id})),
              QStringLiteral("Invalid student_id"));
    // A decimal comma, a value that is not finite and a boolean are all refused rather than stored
    // as null. 1e999 is too large for a double.
    for (const Value& score : {Value("8,5"), Value("nan"), Value("inf"), Value("1e999"),
                               Value(std::numeric_limits<double>::infinity()), Value(true)})
        EXPECT_TRUE(column_refusal([&] { build_grade_record(student, score); }).startsWith(u"Invalid score"))
            << score.text().toStdString();

    GradeEntryFields fields;
    fields.branch_id = new_id().hex();
    fields.teacher_user_id = QStringLiteral("không phải id");
    fields.notes = QStringLiteral("  ");
    const QString class_id = new_id().hex();
    const Document doc = build_grade_entry_doc(
        new_id().hex(), class_id, QStringLiteral(" Miệng "), Value("2025-03-05T09:00:00"),
        {good, Document{{"student_id", student}, {"score", " "}}}, fields);
    // An invalid teacher id is left out without a refusal, while blank notes still get their key.
    // The order of the keys is compared too.
    EXPECT_EQ(doc.keys(), (QStringList{"created_at", "updated_at", "center_id", "branch_id", "class_id",
                                       "grade_name", "grade_date", "records", "notes"}))
        << "no saver without a valid id";
    EXPECT_EQ(doc.value(u"class_id"), Value(*to_object_id(QStringView(class_id))));
    EXPECT_EQ(doc.value(u"grade_name"), Value("Miệng"));
    EXPECT_EQ(doc.value(u"grade_date"), Value(DateTime::from_civil(2025, 3, 5)));
    const Array& records = doc[u"records"].as_array();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(
        records[0].as_document(),
        (Document{{"student_id", *to_object_id(QStringView(student))}, {"score", 8.0}, {"note", "tốt"}}));
    // The score went in as the integer 8, so the stored type is checked apart from the value.
    EXPECT_TRUE(records[0].as_document().value(u"score").is_double());
    // A blank score means not graded yet and must not turn into 0.
    EXPECT_TRUE(records[1].as_document().value(u"score").is_null());
}
