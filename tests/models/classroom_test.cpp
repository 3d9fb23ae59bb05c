/*
 * Checks class documents from creation to the questions asked of them later. build_classroom_doc
 * clamps and cleans what was typed, while the period and join-date functions must also cope with
 * stored documents that have missing, older or unreadable fields, so those tests write their
 * documents by hand. The period tests turn dates, status and class month into a range and compare
 * it with a filter. The last test covers the records written when a student leaves or changes
 * class.
 */
#include "models/classroom.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "models/class_leave.h"
#include "models/class_transfer.h"
#include "support/object_ids.h"
#include "utils/display_dates.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

const QString TEACHER_1 = QStringLiteral("65c000000000000000000001");
const QString TEACHER_2 = QStringLiteral("65c000000000000000000002");
const QString TEACHER_3 = QStringLiteral("65c000000000000000000003");

// Skips the builder on purpose, so a test can hold values that the builder would have corrected,
// such as month 0 or the text "?".
Document classroom(std::initializer_list<Document::Entry> fields) {
    return Document(fields);
}

}  // namespace

// A month outside 1 to 12 becomes 1, and an unreadable or too early year becomes 2026, while 2031
// is kept. Fees are cut, not rounded (99.9 gives 99), and a negative or unreadable fee becomes 0.
// Numbers given as text are accepted.
TEST(ClassroomBuilder, ClampsMonthYearAndFee) {
    const struct {
        const char* name;
        Value month, year, fee;
        qint64 class_month, class_year, monthly_fee;
        const char* semester;
        const char* school_year;
    } rows[] = {
        {"month 13, year abc, fee 99.9", 13, "abc", 99.9, 1, 2026, 99, "Tháng 01", "2026"},
        {"month as text, year 1999, fee text", "7", 1999, "abc", 7, 2026, 0, "Tháng 07", "2026"},
        {"month 0, year 0, negative fee", 0, 0, -5, 1, 2026, 0, "Tháng 01", "2026"},
        {"no upper bound on the year", 3, 2031, "150000.75", 3, 2031, 150000, "Tháng 03", "2031"},
    };
    for (const auto& row : rows) {
        const Document doc = build_classroom_doc(CENTER_A, QStringLiteral(" Toán 10 "), row.month, row.year,
                                                 {.monthly_fee = row.fee});
        EXPECT_EQ(doc["class_month"], Value(row.class_month)) << row.name;
        EXPECT_EQ(doc["class_year"], Value(row.class_year)) << row.name;
        EXPECT_EQ(doc["monthly_fee"], Value(row.monthly_fee)) << row.name;
        // Semester and school year are built from the corrected month and year, not from what was
        // typed: month 13 gives "Tháng 01".
        EXPECT_EQ(doc["semester"], Value(row.semester)) << row.name;
        EXPECT_EQ(doc["school_year"], Value(row.school_year)) << row.name;
        EXPECT_EQ(doc["name"], Value("Toán 10")) << row.name;
    }
}

TEST(ClassroomBuilder, WritesFieldsInOrderWithTeachersRosterAndDefaults) {
    const Document bare = build_classroom_doc(CENTER_A, QStringLiteral("Lý"), 5, 2026, {});
    // The order of the keys is checked too. teacher_ids, student_ids and student_joined_at are
    // written even when empty, whereas teacher_id appears only with a valid id.
    EXPECT_EQ(bare.keys(), (QStringList{"created_at",
                                        "updated_at",
                                        "center_id",
                                        "class_code",
                                        "name",
                                        "class_month",
                                        "class_year",
                                        "school_year",
                                        "semester",
                                        "teacher_ids",
                                        "student_ids",
                                        "student_joined_at",
                                        "notes",
                                        "is_active",
                                        "class_status",
                                        "finish_note",
                                        "monthly_fee",
                                        "expected_start_date",
                                        "expected_end_date",
                                        "course_level",
                                        "transfer_note_parts"}))
        << "no teacher, campus or plan fields without valid ids";
    EXPECT_EQ(bare["class_status"], Value("active"));
    EXPECT_EQ(bare["transfer_note_parts"], Value(Array{"name", "phone", "class"}));

    // The id that cannot be read is dropped and the other two keep their order. The note parts may
    // be separated by "|", ";" or ","; "bogus" is not a known part, and the second "code" is a
    // repeat, which leaves code and month.
    const Document listed =
        build_classroom_doc(CENTER_A, QStringLiteral("Lý"), 5, 2026,
                            {.teacher_id = TEACHER_1,
                             .teacher_ids = Array{TEACHER_2, TEACHER_1, "not-an-id"},
                             .transfer_note_parts = QStringLiteral(" code | bogus ; code, month")});
    EXPECT_EQ(listed["teacher_id"], oid(TEACHER_1));
    EXPECT_EQ(listed["teacher_ids"], Value(Array{oid(TEACHER_2), oid(TEACHER_1)}))
        << "a listed main teacher keeps its place";
    EXPECT_EQ(listed["transfer_note_parts"], Value(Array{"code", "month"}));

    // A main teacher missing from the list is put in front of it, so teacher_ids always contains
    // teacher_id in these cases.
    const Document unlisted = build_classroom_doc(CENTER_A, QStringLiteral("Lý"), 5, 2026,
                                                  {.teacher_id = TEACHER_3, .teacher_ids = Array{TEACHER_2}});
    EXPECT_EQ(unlisted["teacher_ids"], Value(Array{oid(TEACHER_3), oid(TEACHER_2)}));

    const QString s1 = new_id().hex(), s2 = new_id().hex(), s3 = new_id().hex();
    // "x" is dropped from the roster and gets no join date either. With no expected start date,
    // each remaining student joins today.
    const Document roster =
        build_classroom_doc(CENTER_A, QStringLiteral("Lý"), 5, 2026, {.student_ids = Array{s1, "x", s2, s3}});
    // Today is the local calendar day of the clock, written in the same text form that the builder
    // stores.
    const QString today =
        format_admission_date(QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toLocalTime().date());
    EXPECT_EQ(roster["student_ids"], Value(Array{oid(s1), oid(s2), oid(s3)}));
    EXPECT_EQ(roster["student_joined_at"], Value(Document{{s1, today}, {s2, today}, {s3, today}}));
    // An expected start date, once trimmed, takes the place of today as the join date.
    const Document dated =
        build_classroom_doc(CENTER_A, QStringLiteral("Lý"), 5, 2026,
                            {.student_ids = Array{s1}, .expected_start_date = " 02/05/2026 "});
    EXPECT_EQ(dated["student_joined_at"], Value(Document{{s1, "02/05/2026"}}));
}

TEST(ClassroomPeriod, OpenEndedFinishedAndMonthOnlyClasses) {
    // Starts on 15/09/2025 and has no end, so it counts as running in every later period, even
    // January 2030.
    const Document open_ended = classroom({{"class_month", 9},
                                           {"class_year", 2025},
                                           {"class_status", "active"},
                                           {"expected_start_date", "15/09/2025"}});
    // The status is matched after trimming and without regard to case. Having no dates, this
    // finished class is held to its class month, March 2026.
    const Document finished_no_dates =
        classroom({{"class_month", 3}, {"class_year", 2026}, {"class_status", " Finished "}});
    // There is no expected end date, so the day in finished_at closes the range: the class runs
    // from February to May 2026.
    const Document finished_at = classroom({{"class_month", 2},
                                            {"class_year", 2026},
                                            {"class_status", "finished"},
                                            {"expected_start_date", "01/02/2026"},
                                            {"finished_at", DateTime::from_civil(2026, 5, 10, 8)}});
    // Start and end use different date forms, and both must be readable for the range to come out
    // right.
    const Document june_only = classroom({{"class_month", 6},
                                          {"class_year", 2026},
                                          {"expected_start_date", "2026-06-01"},
                                          {"expected_end_date", "30/06/2026"}});
    const Document across_new_year = classroom({{"class_month", 11},
                                                {"class_year", 2025},
                                                {"expected_start_date", "01/11/2025"},
                                                {"expected_end_date", "31/01/2026"}});
    // 31/02 does not exist, so the start is treated as missing and the class month, April 2026,
    // decides instead.
    const Document impossible_start =
        classroom({{"class_month", 4}, {"class_year", 2026}, {"expected_start_date", "31/02/2026"}});
    const Document undated_no_month = classroom({{"class_month", "?"}});

    const struct {
        const char* name;
        // A reference, so each row must point to a named document above. A temporary would be gone
        // before the loop reads it.
        const Document& doc;
        // A filter part left out does not restrict anything. Without a year, a month matches if
        // the class runs in that month of some year: November 2025 to January 2026 matches month
        // 12 but not month 2.
        ClassPeriodFilter period;
        bool runs;
    } rows[] = {
        {"open-ended, no filter", open_ended, {}, true},
        {"open-ended, its year", open_ended, {.year = 2025}, true},
        {"open-ended, the year before", open_ended, {.year = 2024}, false},
        {"open-ended, a month before it starts", open_ended, {.year = 2025, .month = 3}, false},
        {"open-ended, years later", open_ended, {.year = 2030, .month = 1}, true},
        {"open-ended, any month", open_ended, {.month = 2}, true},
        {"open-ended, any listed months", open_ended, {.months = {4, 5}}, true},
        {"finished without dates, its month", finished_no_dates, {.year = 2026, .month = 3}, true},
        {"finished without dates, the month after", finished_no_dates, {.year = 2026, .month = 4}, false},
        {"finished without dates, the month before", finished_no_dates, {.year = 2026, .month = 2}, false},
        {"finished without dates, month-only its month", finished_no_dates, {.month = 3}, true},
        {"finished without dates, month-only another", finished_no_dates, {.month = 4}, false},
        {"finished_at ends it, May", finished_at, {.year = 2026, .month = 5}, true},
        {"finished_at ends it, June", finished_at, {.year = 2026, .month = 6}, false},
        {"finished_at ends it, January", finished_at, {.year = 2026, .month = 1}, false},
        {"months 1 and 12 span the year", june_only, {.year = 2026, .months = {12, 1}}, true},
        {"months decide over month", june_only, {.year = 2026, .month = 6, .months = {1, 2}}, false},
        {"month-only across new year, February", across_new_year, {.month = 2}, false},
        {"month-only across new year, December", across_new_year, {.month = 12}, true},
        {"impossible start falls back to the class month",
         impossible_start,
         {.year = 2026, .month = 3},
         false},
        {"impossible start, its class month", impossible_start, {.year = 2026, .month = 4}, true},
        {"no dates and no readable month, any month", undated_no_month, {.month = 7}, true},
    };
    // A list of months together with a year is read as one span from the lowest to the highest:
    // {12, 1} covers January to December and so includes a class held only in June. When the list
    // is given, the single month is ignored, so {1, 2} rejects that class although month 6 is set.
    for (const auto& row : rows)
        EXPECT_EQ(class_operating_in_period(row.doc, row.period), row.runs) << row.name;

    // Both ends of the range are included, so the class month ends on its own last day, 31 March.
    EXPECT_EQ(class_date_range(finished_no_dates),
              std::make_pair(std::optional(QDate(2026, 3, 1)), std::optional(QDate(2026, 3, 31))));
    EXPECT_EQ(class_date_range(open_ended).second, std::nullopt);
    EXPECT_TRUE(is_class_finished(finished_no_dates));
    EXPECT_FALSE(is_class_finished(open_ended));
}

// A valid class month gives "Tháng MM/YYYY", and the year may be stored as text. Otherwise the
// older semester and school_year fields are trimmed and joined with " / ", then school_year stands
// alone, and a dash is the last resort.
TEST(ClassroomPeriod, LabelsFromMonthOrOlderFields) {
    EXPECT_EQ(format_class_period(classroom({{"class_month", 3}, {"class_year", "2026"}})), "Tháng 03/2026");
    EXPECT_EQ(format_class_period(
                  classroom({{"class_month", 0}, {"school_year", " 2025 "}, {"semester", "Tháng 09"}})),
              "Tháng 09 / 2025");
    EXPECT_EQ(format_class_period(classroom({{"school_year", "2025"}})), "2025");
    EXPECT_EQ(format_class_period(Document{}), "—");
}

// The join date comes from the student's own entry in the class, then from the expected start
// date, then from the student's record. The first one present wins.
TEST(ClassroomJoinDate, EntryThenStartThenAdmission) {
    const QString joined = new_id().hex(), other = new_id().hex();
    const Document with_entry =
        classroom({{"student_joined_at", Document{{joined, "2026-03-05"}, {" ", "01/01/2026"}}},
                   {"expected_start_date", "01/03/2026"}});
    // The id is trimmed before the lookup, and a date stored as 2026-03-05 comes back as
    // 05/03/2026.
    EXPECT_EQ(class_student_join_date(with_entry, QStringLiteral(" %1 ").arg(joined)), "05/03/2026");
    EXPECT_EQ(class_student_join_date(with_entry, other), "01/03/2026");

    // The two functions differ here: the text one passes on what was typed, while the date one
    // reports no date. Code that compares days must use the second.
    const Document unreadable_start = classroom({{"expected_start_date", "sắp khai giảng"}});
    EXPECT_EQ(class_student_join_date(unreadable_start, other), "sắp khai giảng");
    EXPECT_EQ(student_class_join_as_date(unreadable_start, other), std::nullopt);

    const Document no_start = classroom({});
    // The null admission date is passed over, and the day of created_at is used in its place.
    const Document student{{"admission_date", Value()}, {"created_at", DateTime::from_civil(2025, 8, 20, 3)}};
    EXPECT_EQ(class_student_join_date(no_start, other, &student), "20/08/2025");
    // The student record is optional. Without it no source is left, and the answer is an empty
    // text rather than an error.
    EXPECT_EQ(class_student_join_date(no_start, other), "");
    EXPECT_TRUE(is_student_enrolled_on(no_start, other, "01/01/2000")) << "no join day: always enrolled";

    // The join day itself counts as enrolled, and the day before does not.
    EXPECT_TRUE(is_student_enrolled_on(with_entry, joined, "05/03/2026"));
    EXPECT_FALSE(is_student_enrolled_on(with_entry, joined, "04/03/2026"));
    // A timestamp is judged by its day, so even 23:00 on 04/03 lies before the join day.
    EXPECT_FALSE(is_student_enrolled_on(with_entry, joined, DateTime::from_civil(2026, 3, 4, 23)));
    // If the day asked about is unreadable or null there is nothing to compare, and the student
    // counts as enrolled.
    EXPECT_TRUE(is_student_enrolled_on(with_entry, joined, "không rõ"));
    EXPECT_TRUE(is_student_enrolled_on(with_entry, joined, Value()));
    // A stored value of the wrong type is read as an empty map, so callers can look up entries
    // without checking the type first.
    EXPECT_EQ(normalize_student_joined_at("not a map"), Document{});
}

TEST(ClassHistoryRecords, LeaveOptionalFieldsOutUnlessValid) {
    const QString student = new_id().hex(), from = new_id().hex(), to = new_id().hex(),
                  account = new_id().hex();
    // An unreadable class id does not remove class_id: the key stays, with a null value. In the
    // same way a missing date is stored as empty text, and class_name is written although none was
    // given. Only recorded_by and the campus field are left out.
    const Document leave =
        build_class_leave_doc(CENTER_A, student, "not-an-id", QString(),
                              {.student_name = QStringLiteral(" An "), .reason = " chuyển nhà "});
    EXPECT_EQ(leave.keys(),
              (QStringList{"created_at", "updated_at", "center_id", "student_id", "class_id", "leave_date",
                           "student_name", "class_name", "reason", "notes", "event_type", "is_active"}));
    EXPECT_TRUE(leave["class_id"].is_null());
    EXPECT_EQ(leave["leave_date"], Value(""));
    EXPECT_EQ(leave["reason"], Value("chuyển nhà"));
    EXPECT_EQ(leave["event_type"], Value("leave"));

    const Document recorded =
        build_class_leave_doc(CENTER_A, student, from, "01/04/2026", {.recorded_by = account});
    EXPECT_EQ(recorded["recorded_by"], oid(account));

    // The transfer date and the class name are trimmed. transferred_by and branch_id were not
    // given, so their keys must be absent, not null.
    const Document transfer = build_class_transfer_doc(CENTER_A, student, from, to, " 02/04/2026 ",
                                                       {.to_class_name = QStringLiteral(" Lý 11 ")});
    EXPECT_FALSE(transfer.contains("transferred_by"));
    EXPECT_FALSE(transfer.contains("branch_id"));
    EXPECT_EQ(transfer["from_class_id"], oid(from));
    EXPECT_EQ(transfer["transfer_date"], Value("02/04/2026"));
    EXPECT_EQ(transfer["to_class_name"], Value("Lý 11"));
}
