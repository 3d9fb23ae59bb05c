/*
 * Checks how curriculum lessons, taught sessions and weekly slots become teaching log rows, and
 * how those rows are exported to a workbook. The row tests pass in-memory documents to
 * build_teaching_log_rows and compare the resulting fields, while the date and sheet name helpers
 * are called directly. The fixture tests go further: they export through the real template into a
 * temporary folder, then reopen the result and read its cells. Expected positions there depend on
 * the template's layout of one header row, 48 numbered lines and a footer below them.
 */
#include "reports/teaching_log_excel.h"
#include "config/source_dir.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_reader.h"
#include "support/template_paths.h"
#include "support/test_env.h"

#include <QDate>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The label follows from the number, so a session can match this lesson by label as well as by id.
// Leaving content empty exercises the fallback to that label.
Document lesson(const QString& id, int number, const QString& content = {}) {
    return Document{{"_id", id},
                    {"session_number", number},
                    {"label", QStringLiteral("Buổi %1").arg(number)},
                    {"content", content}};
}

// Takes the date as a Value because sessions may hold either a date or text, and both forms are
// tested.
Document taught(const Value& date, const QString& curriculum_id, const QString& label = {},
                const Array& records = {}, const QString& notes = {}) {
    Document session{
        {"session_date", date}, {"session_label", label}, {"records", records}, {"notes", notes}};
    // The key is left out, not stored empty, so that such a session can match by its label alone.
    if (!curriculum_id.isEmpty())
        session.set(QStringLiteral("curriculum_session_id"), curriculum_id);
    return session;
}

// Weekdays count from 0 for Monday, so 4 is Friday.
Document log_slot(int day, const QString& start, const QString& end) {
    return Document{{"day_of_week", day}, {"start_time", start}, {"end_time", end}, {"is_active", true}};
}

Value day_value(int year, int month, int d) {
    return DateTime::from_civil(year, month, d, 0, 0, 0);
}

// Each mark carries the same student id, so the expected counts depend on the number of records
// and their status, not on distinct students.
Document mark(const QString& status) {
    return Document{{"student_id", "s"}, {"status", status}};
}

}  // namespace

class TeachingLogTest : public TempEnvTest {
protected:
    QString out(const QString& name) const { return root() + u'/' + name; }
    // Returns the exporter's own count, which the tests compare with the number of lesson rows
    // written.
    int write(const QString& name, std::vector<TeachingLogItem> logs) const {
        return export_teaching_logs(out(name), {.logs = std::move(logs),
                                                .template_path = teaching_log_template_path(),
                                                .center_name = QStringLiteral("Trung tâm A")});
    }
};

TEST(TeachingLogRows, MatchesLessonsByIdThenLabelAndCountsAttendance) {
    // Lessons given out of order: rows follow the lesson number.
    const std::vector<Document> lessons{lesson("c3", 3, "Phép chia"), lesson("c1", 1, "Phép cộng"),
                                        lesson("c2", 2), lesson("c4", 4)};
    const std::vector<Document> sessions{
        // Two sessions linked to lesson 1: the later one in the given order wins.
        taught(day_value(2024, 5, 6), "c1", "Buổi 1", {mark("present"), mark("trial"), mark("absent")},
               " tốt "),
        taught(day_value(2024, 5, 13), "c1", "Buổi 1", {mark("absent"), mark("excused")}),
        // Linked by label only, first one with the label is used.
        taught(QStringLiteral("2024-05-20T00:00:00"), {}, "Buổi 3"),
        taught(day_value(2024, 5, 27), {}, "Buổi 3", {mark("present")}),
        // A session matching no lesson gives no row.
        taught(day_value(2024, 6, 3), "zz", "Ôn tập"),
    };
    const std::vector<TeachingLogRow> rows = build_teaching_log_rows(lessons, sessions);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].buoi, 1);
    EXPECT_EQ(rows[0].ngay, "13/05/2024");
    // Zero and empty differ here: absent and excused records still prove that attendance was
    // taken, so the count is 0 and not null.
    EXPECT_EQ(rows[0].si_so, 0) << "records but nobody present shows 0";
    EXPECT_EQ(rows[0].noi_dung, "Phép cộng");
    EXPECT_EQ(rows[0].nhan_xet, "");
    EXPECT_EQ(rows[1].noi_dung, "Buổi 2") << "the label stands in for empty content";
    EXPECT_EQ(rows[1].ngay, "");
    EXPECT_FALSE(rows[1].si_so);
    EXPECT_EQ(rows[2].ngay, "20/05/2024");
    EXPECT_FALSE(rows[2].si_so) << "no records leaves the count empty";
    EXPECT_EQ(rows[3].ngay, "");

    // The same two sessions in reverse order: the 6 May one now comes last and wins despite its
    // earlier date. Its present and trial marks count while absent does not, giving 2, and its
    // note loses the outer spaces.
    const std::vector<TeachingLogRow> first =
        build_teaching_log_rows({lesson("c1", 1)}, {sessions[1], sessions[0]});
    EXPECT_EQ(first[0].ngay, "06/05/2024");
    EXPECT_EQ(first[0].si_so, 2);
    EXPECT_EQ(first[0].nhan_xet, "tốt");
}

// A slot on the session's own weekday comes first. Failing that, the active slots are ordered by
// weekday and the lesson number picks one in rotation, at (number - 1) mod slot count.
TEST(TeachingLogRows, ShiftFromTheWeekdaySlotOrTheLessonPosition) {
    struct Case {
        const char* what;
        std::vector<Document> slot_list;
        int lesson_number;
        Value date;
        QString shift;
    };
    const Document monday_late = log_slot(0, "14:00", "15:30");
    const Document monday_early = log_slot(0, "08:00", "09:30");
    const Document friday = log_slot(4, "18:00", "19:30");
    // Falls on Wednesday, the weekday of 8 May, so it would win the weekday match if the inactive
    // flag were not honoured.
    const Document inactive{{"day_of_week", 2}, {"start_time", "07:00"}, {"is_active", false}};
    // 6 May 2024 is a Monday, 8 May a Wednesday.
    const std::vector<Case> cases{
        {"earliest slot of the weekday",
         {monday_late, monday_early},
         1,
         day_value(2024, 5, 6),
         "08:00-09:30"},
        {"lesson 5 on a slot-less day takes position 4 mod 2",
         {friday, monday_early},
         5,
         day_value(2024, 5, 8),
         "08:00-09:30"},
        {"lesson 6 takes the Friday slot", {friday, monday_early}, 6, day_value(2024, 5, 8), "18:00-19:30"},
        {"inactive slot_list are ignored", {inactive, friday}, 1, day_value(2024, 5, 8), "18:00-19:30"},
        {"a slot without times shows its weekday",
         {Document{{"day_of_week", 0}}},
         1,
         day_value(2024, 5, 6),
         "Thứ 2"},
        {"start time alone",
         {Document{{"day_of_week", 0}, {"start_time", "08:00"}}},
         1,
         day_value(2024, 5, 6),
         "08:00"},
        {"unreadable date falls back to the position",
         {monday_early, friday},
         2,
         QStringLiteral("hôm qua"),
         "18:00-19:30"},
        {"no slot_list", {}, 1, day_value(2024, 5, 6), ""},
    };
    for (const Case& c : cases) {
        const std::vector<TeachingLogRow> rows =
            build_teaching_log_rows({lesson("c", c.lesson_number)}, {taught(c.date, "c")}, c.slot_list);
        // Stops the test on a wrong size, since rows[0] below would otherwise read past the end.
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].ca_day, c.shift) << c.what;
    }
}

// Readable dates become dd/MM/yyyy, with slashed input read day first. Text that is no real date,
// such as 30 February, comes back as it was instead of being moved to a neighbouring day or
// dropped.
TEST(TeachingLogRows, DateTextForms) {
    const std::vector<std::pair<Value, QString>> cases{
        {Value(), ""},
        {day_value(2024, 5, 6), "06/05/2024"},
        {QStringLiteral(" 2024-05-06 "), "06/05/2024"},
        {QStringLiteral("2024-05-06T00:00:00"), "06/05/2024"},
        {QStringLiteral("2024-05-06T07:30:00.123456"), "06/05/2024"},
        {QStringLiteral("6/5/2024"), "06/05/2024"},
        {QStringLiteral("2024-02-30"), "2024-02-30"},
        {QStringLiteral("thứ hai"), "thứ hai"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(teaching_log_date_text(value), expected) << value.text().toStdString();
}

TEST(TeachingLogRows, SheetNamesAreSafeAndUnique) {
    // Shared by the calls below, so their order matters: each name handed out limits the later
    // ones.
    QSet<QString> used;
    EXPECT_EQ(safe_log_sheet_name("10A1", used), "10A1");
    EXPECT_EQ(safe_log_sheet_name("10A1", used), "10A1_2");
    // Ignoring case, 10a1 clashes with 10A1 and 10a1_2 with 10A1_2, so 3 is the first free suffix.
    EXPECT_EQ(safe_log_sheet_name("10a1", used), "10a1_3") << "the spreadsheet folds case";
    EXPECT_EQ(safe_log_sheet_name("Toán 6/1", used), "Toán 6_1");
    EXPECT_EQ(safe_log_sheet_name("  ", used), "Lop");
    const QString long_name(40, u'x');
    // Cutting at 28 characters leaves room for a suffix within Excel's limit of 31: the second
    // name comes to 30.
    EXPECT_EQ(safe_log_sheet_name(long_name, used), QString(28, u'x'));
    EXPECT_EQ(safe_log_sheet_name(long_name, used), QString(28, u'x') + "_2");
}

TEST_F(TeachingLogTest, FiftyLessonsPushTheFooterDownAndPlaceTheTeacher) {
    std::vector<Document> lessons;
    std::vector<Document> sessions;
    for (int n = 1; n <= 50; ++n) {
        lessons.push_back(lesson(QStringLiteral("c%1").arg(n), n, QStringLiteral("Bài %1").arg(n)));
        // Lesson 50 lands 49 days after 1 January, on 19 February 2024, which is checked in the
        // last row below.
        const QDate date = QDate(2024, 1, 1).addDays(n - 1);
        sessions.push_back(taught(day_value(date.year(), date.month(), date.day()),
                                  QStringLiteral("c%1").arg(n), {}, {mark("present")}));
    }
    const std::vector<TeachingLogRow> rows = build_teaching_log_rows(lessons, sessions);
    // The second log has no rows and no class name, so it covers the untouched template layout and
    // the substitute sheet name. It adds nothing to the count, which stays at 50.
    const int written = write("log.xlsx", {{rows, "6A", "Cô Lan"}, {{}, "", "Thầy Minh"}});
    EXPECT_EQ(written, 50);

    const WorkbookReader book(out("log.xlsx"));
    ASSERT_EQ(book.sheet_names(), (QStringList{"6A", "Lop_2"}));
    const WorkbookSheet& sheet = *book.sheet("6A");
    EXPECT_EQ(sheet.cell(1, 1).text(), "Buổi") << "the header stays";
    // Row 1 holds the header, so lesson n sits on row n + 1 and lesson 50 on row 51, two past the
    // template's last line at row 49.
    for (int line = 1; line <= 50; ++line) {
        EXPECT_EQ(sheet.cell(1 + line, 1).as_int(), line);
        EXPECT_EQ(sheet.cell(1 + line, 5).text(), QStringLiteral("Bài %1").arg(line));
    }
    EXPECT_EQ(sheet.cell(51, 2).text(), "19/02/2024");
    EXPECT_EQ(sheet.cell(51, 4).as_int(), 1);
    // The footer moved from row 50 to 52: its signature lines sit two rows lower.
    EXPECT_EQ(sheet.cell(54, 6).text(), "GIÁO VIÊN");
    // The teacher's name must move with the footer: row 55 in the template plus the two added
    // rows.
    EXPECT_EQ(sheet.cell(57, 6).text(), "Cô Lan");

    // A class without lessons: the 48 template lines are numbered, the rest empty.
    const WorkbookSheet& empty = *book.sheet("Lop_2");
    for (int line = 1; line <= 48; ++line) {
        EXPECT_EQ(empty.cell(1 + line, 1).as_int(), line);
        for (int column = 2; column <= 7; ++column)
            EXPECT_TRUE(empty.cell(1 + line, column).is_null());
    }
    // With no rows added the footer keeps its place, which gives the base positions for the
    // shifted sheet above.
    EXPECT_EQ(empty.cell(52, 6).text(), "GIÁO VIÊN");
    EXPECT_EQ(empty.cell(55, 6).text(), "Thầy Minh");
}

TEST_F(TeachingLogTest, RefusesAMissingTemplateOrNoLogs) {
    const auto missing = [&] {
        // One default log is passed so that the missing template, not an empty log list, is what
        // causes the error.
        export_teaching_logs(out("x.xlsx"),
                             {.logs = {{}}, .template_path = out("none.xlsx"), .center_name = {}});
    };
    EXPECT_THROW(missing(), FileError);
    EXPECT_THROW(write("x.xlsx", {}), ValidationError);
    // Both refusals must happen before any output is created, or a partial workbook would be left
    // behind.
    EXPECT_FALSE(QFileInfo::exists(out("x.xlsx")));
}
