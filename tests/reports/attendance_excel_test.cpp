/*
 * Writes attendance workbooks below the test's root folder and reads them back: cell values
 * through WorkbookReader, and merges, formulas, filters and row heights from the sheet XML. Small
 * builders make sessions, records and students, and the fixture turns them into class exports and
 * output paths. Three layouts are covered: a flat history table, a sheet for a class and month,
 * and a sheet for a class over its whole period. The last two come from a template with personal
 * columns A to G, then the session columns, then the absence count, so cell positions below depend
 * on the number of sessions.
 */
#include "reports/attendance_excel.h"
#include "config/source_dir.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_editor.h"
#include "reports/workbook_reader.h"
#include "reports/xlsx_fixture.h"
#include "support/fixed_times.h"
#include "support/seams.h"
#include "support/template_paths.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The date is midnight of a civil day, held as a DateTime and not as text. With the default empty
// records nobody is marked, and a month sheet then counts the session as an absence: 15 bare
// sessions give a student 15 absences.
Document roll_session(int year, int month, int day, const QString& label, const Array& records = {}) {
    return Document{{"session_date", DateTime::from_civil(year, month, day, 0, 0, 0)},
                    {"session_label", label},
                    {"records", records}};
}

// On a month sheet present shows as X, excused as P, and absent as an empty filled cell. The
// student_id has to equal the _id of a student in the class for the mark to reach a row.
Document roll_record(const QString& student_id, const QString& status) {
    return Document{{"student_id", student_id}, {"status", status}};
}

// Only the id and the name are set. Without a joining date no day is shaded, so absences count
// from the first session.
Document roster_student(const QString& id, const QString& name) {
    return Document{{"_id", id}, {"full_name", name}};
}

// Sessions on days 1..count of the month, labelled "Buổi 1" upward.
std::vector<Document> month_sessions(int count, int month = 3, int year = 2025) {
    std::vector<Document> sessions;
    // Day and label both come from i, which also fixes the column on a month sheet: session i
    // stands in column 7 + i, so the 9th is in column 16 and the 15th in column 22. The count has
    // to fit the days of the month.
    for (int i = 1; i <= count; ++i)
        sessions.push_back(roll_session(year, month, i, QStringLiteral("Buổi %1").arg(i)));
    return sessions;
}

// Worksheet parts are numbered from 1. A number without a part gives empty bytes and no error, and
// contains() then finds nothing.
QByteArray sheet_part(const QString& path, int number = 1) {
    return entries_of(path).value(QStringLiteral("xl/worksheets/sheet%1.xml").arg(number).toUtf8());
}

}  // namespace

// Keeps no state of its own: paths derive from root(), and each test builds its classes, writes
// them and opens the file afterwards.
class AttendanceExcelTest : public TempEnvTest {
protected:
    QString out(const QString& name) const { return root() + QStringLiteral("/out/") + name; }

    // Sessions and students are taken by value and moved in, so one vector can serve several
    // classes, as march_only does below. Given months and joining dates are not set here; a test
    // that needs them changes the returned object.
    AttendanceClassExport one_class(const QString& name, std::vector<Document> sessions,
                                    std::vector<Document> students = {
                                        roster_student("s1", "Nguyễn Văn An")}) const {
        AttendanceClassExport cls;
        cls.class_name = name;
        cls.students = std::move(students);
        cls.sessions = std::move(sessions);
        return cls;
    }

    // The result is the exporter's count of students, taken once for a class and not once for a
    // sheet. Below, four month sheets for three classes of one student give 3, and a fourth class
    // that gets no sheet adds nothing.
    int export_classes(const QString& name, const std::vector<AttendanceClassExport>& classes,
                       bool per_class = false) const {
        return export_attendance_classes(
            out(name), classes,
            {.template_path = attendance_template_path(), .one_sheet_per_class = per_class});
    }
};

// Row 1 holds the title, row 2 the export date, row 3 the headings, and data starts in row 4.
// Three lines fill rows 4 to 6 and put the totals in row 7; adding a line would shift the ranges,
// fills and heights checked here.
TEST_F(AttendanceExcelTest, HistoryTableWithTotals) {
    // The export date comes from the clock, so the clock is fixed for the whole test; otherwise
    // row 2 would change with the day it runs.
    const ScopedClock clock([] { return APRIL_5_NOON; });
    const std::vector<AttendanceHistoryLine> rows{
        {"6A", "01/03/2025", "Buổi 1", 10, 8, 1, 0, 1},
        {"6A", "03/03/2025", "Buổi 2", 10, 9, 0, 1, 0},
        {"=7B", "05/03/2025", "Buổi 1", 5, 5, 0, 0, 0},
    };
    const QString path = out("history.xlsx");
    export_attendance_history(path, rows);

    const WorkbookReader book(path);
    ASSERT_EQ(book.sheet_names(), QStringList{"DiemDanh"});
    const WorkbookSheet& sheet = book.sheets()[0];
    EXPECT_EQ(text_at(sheet, 1, 1), QStringLiteral("BẢNG TỔNG HỢP ĐIỂM DANH"));
    EXPECT_EQ(text_at(sheet, 2, 1), QStringLiteral("Ngày xuất: 05/04/2026"));
    EXPECT_EQ(text_at(sheet, 3, 8), QStringLiteral("Nghỉ không phép"));
    EXPECT_EQ(text_at(sheet, 6, 1), QStringLiteral("=7B")) << "a name stays text, never a formula";
    // Row 5 is the second line and column 7 its seventh field, the 1 in 10, 9, 0, 1, 0. It is
    // compared as a number, which the SUM formulas need.
    EXPECT_EQ(sheet.cell(5, 7), Value(1));
    EXPECT_EQ(text_at(sheet, 7, 1), QStringLiteral("Tổng"));

    const QByteArray xml = sheet_part(path);
    // The totals are formulas over the data rows alone, so they follow later edits in the
    // spreadsheet. D and H are the first and last count columns.
    EXPECT_TRUE(xml.contains("<f>SUM(D4:D6)</f>"));
    EXPECT_TRUE(xml.contains("<f>SUM(H4:H6)</f>"));
    EXPECT_TRUE(has_merge(xml, "A1:H1"));
    EXPECT_TRUE(has_merge(xml, "A7:C7"));
    // The filter spans the headings and the data but stops before row 7, so filtering or sorting
    // leaves the totals in place.
    EXPECT_TRUE(xml.contains("<autoFilter ref=\"A3:H6\"/>"));
    EXPECT_TRUE(xml.contains("topLeftCell=\"A4\""));
    // Banding starts with an unfilled row: only the second of the three lines is shaded. fill_of
    // gives an empty string for a cell without a fill.
    EXPECT_EQ(fill_of(path, QStringLiteral("B5")), QStringLiteral("FFF8FAFC"));
    EXPECT_EQ(fill_of(path, QStringLiteral("B4")), QString());
    EXPECT_EQ(fill_of(path, QStringLiteral("B6")), QString());
    EXPECT_EQ(fill_of(path, QStringLiteral("D7")), QStringLiteral("FFEFF6FF"));
    EXPECT_EQ(row_height(xml, 1), 28);
    EXPECT_EQ(row_height(xml, 3), 24);
    EXPECT_EQ(row_height(xml, 7), 22);

    // Without rows: the heading rows alone.
    const QString empty = out("history_empty.xlsx");
    export_attendance_history(empty, {});
    const WorkbookReader empty_book(empty);
    // With no data a range such as D4:D3 would run backwards, so the totals row, its formulas and
    // the filter are all left out.
    EXPECT_EQ(empty_book.sheets()[0].max_row(), 3);
    EXPECT_FALSE(sheet_part(empty).contains("<autoFilter"));
    EXPECT_FALSE(sheet_part(empty).contains("<f>"));
}

// One month with two students: s1 goes through each kind of mark, and s2 joins late. Headings take
// rows 1 to 4, so s1 is in row 5 and s2 in row 6.
TEST_F(AttendanceExcelTest, MonthSheetMarksStatusesAndCountsAbsences) {
    std::vector<Document> sessions = month_sessions(9);
    sessions[0].set(QStringLiteral("records"),
                    Array{roll_record("s1", "present"), roll_record("s2", "present")});
    sessions[1].set(QStringLiteral("records"),
                    Array{roll_record("s1", "excused"), roll_record("s2", "present")});
    sessions[2].set(QStringLiteral("records"), Array{roll_record("s2", "present")});  // s1 without a record
    sessions[3].set(QStringLiteral("records"),
                    Array{roll_record("s1", "absent"), roll_record("s2", "present")});
    // Both students are present on the remaining days, so only days 2 to 4 shape the absence count
    // of s1.
    for (size_t i = 4; i < sessions.size(); ++i)
        sessions[i].set(QStringLiteral("records"),
                        Array{roll_record("s1", "present"), roll_record("s2", "present")});
    // The first student exercises the clean-up of personal data: spaces around the guardian's
    // name, an empty guardian phone beside a filled contact phone, and an admission date in ISO
    // form.
    AttendanceClassExport cls =
        one_class("6A", sessions,
                  {Document{{"_id", "s1"},
                            {"full_name", "Nguyễn Văn An"},
                            {"date_of_birth", "12/03/2015"},
                            {"contact_phone", "0911111111"},
                            {"guardians", Array{Document{{"name", " Trần Thị Bình "}, {"phone", ""}}}},
                            {"admission_date", "2025-01-02"}},
                   roster_student("s2", "Lê Hà")});
    // s2 joined after the first two sessions.
    cls.classroom = Document{{"student_joined_at", Document{{"s2", "03/03/2025"}}}};
    const QString path = out("month.xlsx");
    EXPECT_EQ(export_classes("month.xlsx", {cls}), 2);

    const WorkbookReader book(path);
    ASSERT_EQ(book.sheet_names(), QStringList{"T03_2025"});
    const WorkbookSheet& sheet = book.sheets()[0];
    EXPECT_TRUE(
        text_at(sheet, 1, 1).startsWith(QStringLiteral("DANH SÁCH ĐIỂM DANH LỚP 6A | THÁNG 03 2025\n")));
    EXPECT_TRUE(text_at(sheet, 1, 1).endsWith(QStringLiteral("Giáo viên phụ trách: ………………")));
    EXPECT_EQ(text_at(sheet, 3, 8), QStringLiteral("01/03\nBuổi 1"));
    EXPECT_EQ(text_at(sheet, 3, 16), QStringLiteral("09/03\nBuổi 9"));
    // The template has room for 12 sessions, columns 8 to 19. Nine sessions fill columns 8 to 16,
    // and the three spare ones keep their placeholder heading, so the absence count stays in
    // column 20.
    for (int column : {17, 18, 19})
        EXPECT_EQ(text_at(sheet, 3, column), QStringLiteral("Ngày")) << column;
    EXPECT_EQ(text_at(sheet, 2, 20), QStringLiteral("Số buổi vắng"));

    // Columns 1 to 7 in order. The last word of the full name becomes the given name, the birth
    // date is cut to its year, the guardian's name is trimmed, the contact phone stands in for the
    // empty guardian phone, and 2025-01-02 is turned into 02/01/2025.
    const QList<Value> personal{1, "Nguyễn Văn", "An", "2015", "Trần Thị Bình", "0911111111", "02/01/2025"};
    for (int c = 0; c < personal.size(); ++c)
        EXPECT_EQ(sheet.cell(5, c + 1), personal[c]) << c;
    EXPECT_EQ(text_at(sheet, 5, 8), QStringLiteral("X"));
    EXPECT_EQ(text_at(sheet, 5, 9), QStringLiteral("P"));
    EXPECT_EQ(text_at(sheet, 5, 10), QString());
    EXPECT_EQ(text_at(sheet, 5, 11), QString());
    // Day 2 is excused and does not count. Day 3 has no record and day 4 is marked absent, and
    // both count, which makes 2.
    EXPECT_EQ(sheet.cell(5, 20), Value(2));
    EXPECT_EQ(fill_of(path, QStringLiteral("H5")), QStringLiteral("FFDCFCE7"));
    EXPECT_EQ(fill_of(path, QStringLiteral("I5")), QStringLiteral("FFFDE68A"));
    // A missing record and an explicit absence look alike: no text and the same fill.
    EXPECT_EQ(fill_of(path, QStringLiteral("J5")), QStringLiteral("FFFEE2E2"));
    EXPECT_EQ(fill_of(path, QStringLiteral("K5")), QStringLiteral("FFFEE2E2"));

    // Days before joining are shaded and are no absences.
    EXPECT_EQ(text_at(sheet, 6, 8), QString());
    EXPECT_EQ(text_at(sheet, 6, 9), QString());
    // The records mark s2 present on days 1 and 2, yet the joining date of 03/03 takes precedence
    // and the marks are not shown.
    EXPECT_EQ(fill_of(path, QStringLiteral("H6")), QStringLiteral("FFFEF3C7"));
    EXPECT_EQ(fill_of(path, QStringLiteral("I6")), QStringLiteral("FFFEF3C7"));
    // The joining day itself is an ordinary day, so the session of 03/03 shows its mark.
    EXPECT_EQ(text_at(sheet, 6, 10), QStringLiteral("X"));
    EXPECT_EQ(sheet.cell(6, 20), Value(0));

    const QByteArray xml = sheet_part(path);
    EXPECT_TRUE(has_merge(xml, "A1:T1"));
    EXPECT_TRUE(has_merge(xml, "T2:T4"));
    EXPECT_TRUE(xml.contains("topLeftCell=\"A5\""));
    EXPECT_EQ(row_height(xml, 1), 78);
    EXPECT_EQ(row_height(xml, 6), 22);
}

// Three sessions more than the template holds: columns 8 to 22 carry sessions and the absence
// count moves from column 20 (T) to 23 (W).
TEST_F(AttendanceExcelTest, FifteenSessionsWidenTheSheet) {
    const QString path = out("wide.xlsx");
    export_classes("wide.xlsx", {one_class("6A", month_sessions(15))});

    const WorkbookReader book(path);
    const WorkbookSheet& sheet = book.sheets()[0];
    EXPECT_EQ(text_at(sheet, 3, 22), QStringLiteral("15/03\nBuổi 15"));
    EXPECT_EQ(text_at(sheet, 2, 8), QStringLiteral("Điểm danh theo từng buổi học"));
    EXPECT_EQ(text_at(sheet, 2, 23), QStringLiteral("Số buổi vắng"));
    EXPECT_EQ(text_at(sheet, 2, 20), QString()) << "the former absence heading is cleared";
    EXPECT_EQ(sheet.cell(5, 23), Value(15));

    const QByteArray xml = sheet_part(path);
    // Merges that reach the right edge have to be rewritten for the new width. The old ones must
    // also go, since overlapping merges make a workbook that Excel wants to repair.
    EXPECT_TRUE(has_merge(xml, "A1:W1"));
    EXPECT_TRUE(has_merge(xml, "H2:V2"));
    EXPECT_TRUE(has_merge(xml, "W2:W4"));
    EXPECT_FALSE(has_merge(xml, "A1:T1"));
    EXPECT_FALSE(has_merge(xml, "T2:T4"));
    EXPECT_FALSE(has_merge(xml, "H2:S2"));

    const WorkbookEditor editor(path);
    const QString name = editor.sheet_names().value(0);
    // Columns 8 and 22 are the first and last sessions, so the added columns are as wide as the
    // template's own. Column 23 has the width of the absence count, and column 2 shows that the
    // personal columns keep theirs.
    EXPECT_EQ(editor.column_width(name, 8), 11);
    EXPECT_EQ(editor.column_width(name, 22), 11);
    EXPECT_EQ(editor.column_width(name, 23), 12);
    EXPECT_EQ(editor.column_width(name, 2), 18);
}

// Excel wants sheet titles unique regardless of case, at most 31 characters long and without
// characters such as a slash. The range, monthly and per-class exports are each checked against
// the titles they produce.
TEST_F(AttendanceExcelTest, SheetTitles) {
    // One class over a range: every month gets a sheet; a reversed range is the same.
    const std::vector<Document> february{roll_session(2025, 2, 10, "Buổi 1")};
    AttendanceRangeExport range{.class_name = "6A",
                                .from_month = 1,
                                .from_year = 2025,
                                .to_month = 3,
                                .to_year = 2025,
                                .students = {roster_student("s1", "An")},
                                .sessions = february,
                                .template_path = attendance_template_path()};
    export_class_attendance_report_range(out("range.xlsx"), range);
    const QStringList months{"T01_2025", "T02_2025", "T03_2025"};
    EXPECT_EQ(WorkbookReader(out("range.xlsx")).sheet_names(), months);
    const WorkbookReader range_book(out("range.xlsx"));
    // January has no session, so its placeholder heading stays and the absence count is 0.
    // February has one session without records, which counts as 1.
    EXPECT_EQ(text_at(range_book.sheets()[0], 3, 8), QStringLiteral("Ngày"));
    EXPECT_EQ(range_book.sheets()[0].cell(5, 20), Value(0));
    EXPECT_EQ(range_book.sheets()[1].cell(5, 20), Value(1));
    // Swapping the months alone asks for March to January of the same year.
    std::swap(range.from_month, range.to_month);
    export_class_attendance_report_range(out("reversed.xlsx"), range);
    EXPECT_EQ(WorkbookReader(out("reversed.xlsx")).sheet_names(), months);

    // Several classes: class name in front, months without sessions skipped,
    // names differing only in case kept apart.
    const QString long_name(40, u'L');
    const std::vector<Document> march_only{roll_session(2025, 3, 3, "Buổi 1")};
    const std::vector<Document> both{roll_session(2025, 2, 3, "Buổi 1"), roll_session(2025, 3, 3, "Buổi 1")};
    AttendanceClassExport with_months = one_class("6a", march_only);
    // February is asked for but has no session in this class, so it gets no sheet. In the range
    // export above, an empty month does get one.
    with_months.months = std::vector<MonthYear>{{2, 2025}, {3, 2025}};
    EXPECT_EQ(export_classes("several.xlsx", {one_class("6A", both), with_months,
                                              one_class(long_name, march_only), one_class("Lớp 6/1", {})}),
              3);
    EXPECT_EQ(WorkbookReader(out("several.xlsx")).sheet_names(),
              (QStringList{"6A_T02_2025", "6A_T03_2025", "6a_T03_2025_2", QString(22, u'L') + "_T03_2025"}));

    // One sheet per class: the whole period, "_2" for a name taken in any case, Lop_1 for no name.
    EXPECT_EQ(export_classes("per_class.xlsx",
                             {one_class("", march_only), one_class("6A", both), one_class("6a", {}),
                              one_class("6A", march_only), one_class("Lớp 6/1", {})},
                             true),
              5);
    const WorkbookReader per_class(out("per_class.xlsx"));
    // The second 6A finds both 6A and 6a_2 taken and becomes 6A_3. The slash turns into an
    // underscore, and classes without sessions keep their sheet here, unlike in the monthly
    // layout.
    EXPECT_EQ(per_class.sheet_names(), (QStringList{"Lop_1", "6A", "6a_2", "6A_3", "Lớp 6_1"}));
    // The heading cell holds several lines; only the first names the class and the period.
    for (const WorkbookSheet& sheet : per_class.sheets())
        EXPECT_TRUE(text_at(sheet, 1, 1).section(u'\n', 0, 0).endsWith(QStringLiteral(" | TOÀN BỘ")))
            << sheet.name.toStdString();
    EXPECT_TRUE(
        text_at(per_class.sheets()[0], 1, 1).startsWith(QStringLiteral("DANH SÁCH ĐIỂM DANH LỚP Lop_1 |")));
}

TEST_F(AttendanceExcelTest, NothingToWriteAndMissingTemplate) {
    const QString path = out("none.xlsx");
    // The message is compared word for word, so the exception is caught by hand; FAIL() is reached
    // only when nothing was thrown.
    try {
        export_classes("none.xlsx", {one_class("6A", {})});
        FAIL() << "no months";
    } catch (const ValidationError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("Không có buổi điểm danh trong phạm vi đã chọn."));
    }
    // Several classes with given months but no sessions in them: no sheet, no file.
    AttendanceClassExport a = one_class("6A", {});
    a.months = std::vector<MonthYear>{{3, 2025}};
    AttendanceClassExport b = a;
    b.class_name = "6B";
    EXPECT_THROW(export_classes("none.xlsx", {a, b}), ValidationError);
    EXPECT_THROW(export_classes("none.xlsx", {}, true), ValidationError);
    // The three failed exports share this path, so one check shows that none of them left a file
    // behind.
    EXPECT_FALSE(QFile::exists(path));

    try {
        // The class has a session, so the empty-data error cannot come first and the template is
        // what fails.
        export_attendance_classes(path, {one_class("6A", month_sessions(1))},
                                  {.template_path = root() + "/missing.xlsx"});
        FAIL() << "missing template";
    } catch (const FileError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Không tìm thấy mẫu Excel: " + root() + "/missing.xlsx");
    }
}

// Ranges include both ends, cross the year and come out in ascending order even when given
// backwards.
TEST(AttendanceMonths, RangesAndSessionMonths) {
    EXPECT_EQ(iter_months_in_range(11, 2024, 2, 2025),
              (std::vector<MonthYear>{{11, 2024}, {12, 2024}, {1, 2025}, {2, 2025}}));
    EXPECT_EQ(iter_months_in_range(2, 2025, 11, 2024), iter_months_in_range(11, 2024, 2, 2025));
    EXPECT_EQ(iter_months_in_range(5, 2025, 5, 2025), (std::vector<MonthYear>{{5, 2025}}));
    // The two January sessions give one entry, the result is sorted although the input is not, and
    // the session whose date cannot be read is passed over.
    EXPECT_EQ(months_from_sessions({roll_session(2025, 1, 4, "b"), roll_session(2024, 12, 30, "a"),
                                    roll_session(2025, 1, 9, "c"), Document{{"session_date", "không rõ"}}}),
              (std::vector<MonthYear>{{12, 2024}, {1, 2025}}));
}

// The spreadsheet program must open every workbook as written, without repairing it.
// A developer's check: the office suite's first start can take minutes, so CI leaves it out.
TEST_F(AttendanceExcelTest, WorkbooksOpenInTheOfficeSuite) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "no office suite installed";
    if (!qEnvironmentVariableIsEmpty("CI"))
        GTEST_SKIP() << "left to developers' machines";
    export_attendance_history(out("history.xlsx"), {{"6A", "01/03/2025", "Buổi 1", 1, 1, 0, 0, 0}});
    export_classes("wide.xlsx", {one_class("6A", month_sessions(15)), one_class("6a", month_sessions(2))});
    // Thirteen sessions are one more than the template holds, so this file has a widened sheet
    // beside a plain one, with names that differ only in case.
    export_classes("classes.xlsx", {one_class("6A", month_sessions(3)), one_class("6a", month_sessions(13))},
                   true);
    for (const QString name : {"history", "wide", "classes"}) {
        QProcess process;
        // A profile folder of its own keeps the run apart from the user's settings and from an
        // office suite that is already open.
        process.start(soffice,
                      {QStringLiteral("-env:UserInstallation=file://") + root() + QStringLiteral("/lo"),
                       QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
                       QStringLiteral("--outdir"), root() + QStringLiteral("/csv"), out(name + ".xlsx")});
        // Two minutes are allowed for each file. On a timeout the test ends here, and the QProcess
        // destructor kills the program if it still runs.
        ASSERT_TRUE(process.waitForFinished(120000)) << name.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << name.toStdString();
        // The converted file is checked too, since the exit code alone does not show that anything
        // was written.
        EXPECT_TRUE(QFile::exists(root() + "/csv/" + name + ".csv")) << name.toStdString();
    }
}
