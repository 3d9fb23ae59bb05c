/*
 * Exports class grade reports to real workbooks and reads them back, once as one sheet per class
 * and once as one sheet per student and class. Cell values come through WorkbookReader, while
 * fills, merges, filters and row heights are looked up in the stored parts. A report's entries
 * define the grade columns, and each student's scores are tied to them by entry id. The fixture
 * fixes the clock because the sheets print the export date. Sheet naming and column collection are
 * also tested on their own, without files.
 */
#include "reports/grade_report_excel.h"

#include "core/date_time.h"
#include "reports/teacher_students_excel.h"
#include "reports/workbook_reader.h"
#include "support/fixed_times.h"
#include "support/seams.h"
#include "support/test_env.h"
#include "xlsx_fixture.h"

#include <gtest/gtest.h>

namespace {

// An average of nullopt stands for a student without one, which must stay an empty cell and not
// become 0. Scores are passed as text, while the average is a number.
GradeReportRow student(const char* id, const char* name, const char* phone, std::optional<double> average,
                       std::vector<GradeReportScore> scores = {}, const char* remark = "") {
    return {QString::fromUtf8(id),
            QString::fromUtf8(name),
            QString::fromUtf8(phone),
            std::move(scores),
            average,
            QString::fromUtf8(remark)};
}

// A class with the columns Miệng and 15 phút and three students.
ClassGradeReport math_class() {
    ClassGradeReport report;
    report.class_id = QStringLiteral("c1");
    report.class_name = QStringLiteral("Toán 6A");
    report.school_year = QStringLiteral("2025-2026");
    report.semester = QStringLiteral("Học kỳ 1");
    report.teacher_name = QStringLiteral("Cô Hoa");
    report.entries = {{"e1", "Miệng (05/03/2026)", "Miệng", "05/03/2026"},
                      {"e2", "15 phút (06/03/2026)", "15 phút", "06/03/2026"}};
    // The rows cover the variants the sheets must handle: averages in two different colour bands
    // and one missing, scores listed in reverse order, an empty score, no scores at all, and a
    // missing phone.
    report.rows = {
        student("s1", "Nguyễn An", "0901", 8.5, {{"e1", "Miệng", "8.5"}, {"e2", "15 phút", "8.5"}},
                "Chăm chỉ"),
        student("s2", "Trần Bình", "+84 902", 7.25, {{"e2", "15 phút", "7.25"}, {"e1", "Miệng", ""}}),
        student("s3", "Lê Chi", "", std::nullopt),
    };
    return report;
}

class GradeReportExcelTest : public TempEnvTest {
protected:
    // Only builds the path and creates nothing on disk.
    QString out(const char* name) const { return root() + QStringLiteral("/out/") + QString::fromUtf8(name); }

    // Held as a member so that it covers the whole test body. The expected export date 05/03/2026
    // rests on it.
    const ScopedClock _clock{[] { return MARCH_5_NOON; }};
};

}  // namespace

TEST(GradeReportSheetNames, CleanedCutAndMadeUnique) {
    // Each call adds the name it returns to this list, so the order of the rows below matters: a
    // later name is made unique against the earlier ones.
    QStringList used;
    const QString long_name = QStringLiteral("Lớp tiếng Anh giao tiếp nâng cao buổi tối");
    // Names are compared without regard to case, so "anh văn 1" collides with "Anh văn 1" and gets
    // _2. Characters Excel forbids become underscores one for one, and so do the outer
    // apostrophes. Cutting at 28 characters leaves room for a suffix within Excel's limit of 31:
    // 28 + 2 makes 30 here.
    const struct {
        QString given;
        QString name;
    } rows[] = {
        {QStringLiteral("Anh văn 1"), QStringLiteral("Anh văn 1")},
        {QStringLiteral("anh văn 1"), QStringLiteral("anh văn 1_2")},
        {QStringLiteral("ANH VĂN 1"), QStringLiteral("ANH VĂN 1_3")},
        {QStringLiteral(" Lớp 6/1: Toán "), QStringLiteral("Lớp 6_1_ Toán")},
        {QStringLiteral("'[Ôn thi]*?'"), QStringLiteral("__Ôn thi____")},
        {QStringLiteral("   "), QStringLiteral("Lop")},
        {QStringLiteral("/"), QStringLiteral("_")},
        {long_name, long_name.left(28)},
        {long_name, long_name.left(28) + QStringLiteral("_2")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given.toStdString());
        EXPECT_EQ(grade_sheet_name(row.given, used), row.name);
    }
    // The blank row in the table already took "Lop", so the fallback name needs a number too.
    EXPECT_EQ(grade_sheet_name(QStringLiteral("  "), used), QStringLiteral("Lop_2"));
    // Nine table rows plus the call above leave ten names, so every result was recorded, the
    // unchanged ones included.
    EXPECT_EQ(used.size(), qsizetype(std::size(rows)) + 1);

    // The teachers' workbook keeps its own look on the shared rule.
    QStringList titles;
    // A fresh list, so names used above cannot affect this. The clash is again found without
    // regard to case, but the suffix is written " (2)" instead of "_2".
    EXPECT_EQ(safe_sheet_name(QStringLiteral("Cô Hoa"), titles), QStringLiteral("Cô Hoa"));
    EXPECT_EQ(safe_sheet_name(QStringLiteral("cô hoa"), titles), QStringLiteral("cô hoa (2)"));
}

TEST_F(GradeReportExcelTest, ClassSheetsWithAndWithoutACenterName) {
    // The twin's name differs from the first class only by case, which forces the _2 suffix. It
    // has neither teacher nor grade columns, so it also serves for the shorter layout further
    // down.
    ClassGradeReport twin = math_class();
    twin.class_id = QStringLiteral("c2");
    twin.class_name = QStringLiteral("toán 6a");
    twin.teacher_name.clear();
    twin.entries.clear();
    twin.rows = {student("s9", "Phạm Dung", "", std::nullopt)};

    const QString path =
        export_reports_by_class(out("lop.xlsx"), {math_class(), twin}, QStringLiteral("Trung tâm Sao"));
    const WorkbookReader book(path);
    EXPECT_EQ(book.sheet_names(), (QStringList{"Toán 6A", "toán 6a_2"}));
    const WorkbookSheet& sheet = book.sheets()[0];
    EXPECT_EQ(text_at(sheet, 1, 1), QStringLiteral("BẢNG ĐIỂM LỚP TOÁN 6A"));
    EXPECT_EQ(text_at(sheet, 2, 1), QStringLiteral("Cơ sở: Trung tâm Sao"));
    EXPECT_EQ(text_at(sheet, 3, 1), QStringLiteral("Năm học: 2025-2026  |  Học kỳ: Học kỳ 1"));
    EXPECT_EQ(text_at(sheet, 4, 1), QStringLiteral("Giáo viên phụ trách: Cô Hoa"));
    EXPECT_EQ(text_at(sheet, 5, 1), QStringLiteral("Ngày xuất: 05/03/2026"));
    // Five information lines are followed by one blank row, which puts the header in row 7 and the
    // first student in row 8.
    EXPECT_TRUE(sheet.cell(6, 1).is_null());
    QStringList header;
    // Three fixed columns, the two grade columns, then the average and the remark make seven.
    for (int c = 1; c <= 7; ++c)
        header << text_at(sheet, 7, c);
    EXPECT_EQ(header, (QStringList{"STT", "Họ tên", "Liên hệ", "Miệng (05/03/2026)", "15 phút (06/03/2026)",
                                   "ĐTB", "Nhận xét GV"}));
    // Scores stay the report's text, matched by column whatever their order.
    EXPECT_EQ(sheet.cell(8, 1), Value(1));
    EXPECT_EQ(sheet.cell(8, 4), Value("8.5"));
    EXPECT_EQ(sheet.cell(9, 3), Value("+84 902"));
    // The score for this entry is an empty string, which must leave an empty cell.
    EXPECT_EQ(sheet.cell(9, 4), Value());
    EXPECT_EQ(sheet.cell(9, 5), Value("7.25"));
    EXPECT_EQ(sheet.cell(8, 6), Value(8.5));
    EXPECT_EQ(sheet.cell(9, 6), Value(7.25));
    EXPECT_TRUE(sheet.cell(10, 6).is_null());
    EXPECT_EQ(text_at(sheet, 8, 7), QStringLiteral("Chăm chỉ"));

    // The bands, the remark tint and every second student's tint.
    EXPECT_EQ(fill_of(path, QStringLiteral("F8")), QStringLiteral("FFBBF7D0"));
    EXPECT_EQ(fill_of(path, QStringLiteral("F9")), QStringLiteral("FFFEF08A"));
    EXPECT_EQ(fill_of(path, QStringLiteral("F10")), QString()) << "no average, no band, odd row";
    EXPECT_EQ(fill_of(path, QStringLiteral("B9")), QStringLiteral("FFF8FAFC"));
    EXPECT_EQ(fill_of(path, QStringLiteral("B8")), QString());
    // Row 9 belongs to the second student and carries the row tint, yet the remark column keeps
    // its own colour there, even with no remark written.
    EXPECT_EQ(fill_of(path, QStringLiteral("G9")), QStringLiteral("FFFFFBEB"));

    const QByteArray xml = sheet_xml(path);
    EXPECT_TRUE(has_merge(xml, "A1:G1"));
    EXPECT_TRUE(has_merge(xml, "A5:G5"));
    // The filter runs from the header in row 7 to the third student in row 10. The frozen part
    // ends above A8, so the header stays in view.
    EXPECT_TRUE(xml.contains("<autoFilter ref=\"A7:G10\"/>"));
    EXPECT_TRUE(xml.contains("topLeftCell=\"A8\""));
    EXPECT_EQ(row_height(xml, 1), 28);
    EXPECT_EQ(row_height(xml, 7), 32);
    EXPECT_EQ(row_height(xml, 10), 22);
    // Rows 1 to 7 are set as print titles, so the information lines and the header repeat on each
    // printed page.
    EXPECT_TRUE(entries_of(path).value("xl/workbook.xml").contains("'Toán 6A'!$1:$7"));

    // Without grade columns, a center or a teacher, everything moves up.
    const WorkbookSheet& bare = book.sheets()[1];
    // This sheet was exported with a center name, so its header is still in row 7. Only the
    // columns move: with no grade columns the average follows the contact in column 4.
    EXPECT_EQ(text_at(bare, 7, 4), QStringLiteral("ĐTB"));
    const QString unnamed = export_reports_by_class(out("lop2.xlsx"), {twin});
    const WorkbookReader unnamed_book(unnamed);
    const WorkbookSheet& moved = unnamed_book.sheets()[0];
    EXPECT_EQ(text_at(moved, 3, 1), QStringLiteral("Giáo viên phụ trách: —"));
    QStringList short_header;
    // Reads one column beyond the five expected, so a stray sixth header would show up.
    for (int c = 1; c <= 6; ++c)
        short_header << text_at(moved, 6, c);
    EXPECT_EQ(short_header, (QStringList{"STT", "Họ tên", "Liên hệ", "ĐTB", "Nhận xét GV", ""}));
    // Without the center line the header rises to row 6, and the single student ends the range in
    // row 7.
    EXPECT_TRUE(sheet_xml(unnamed).contains("<autoFilter ref=\"A6:E7\"/>"));
}

TEST_F(GradeReportExcelTest, OneSheetPerStudent) {
    ClassGradeReport empty_columns = math_class();
    empty_columns.class_id = QStringLiteral("c2");
    empty_columns.class_name = QStringLiteral("Văn");
    empty_columns.entries.clear();
    // The same student id appears in both classes. Sheets are made per class and student, so this
    // gives a fourth sheet and does not merge with the first.
    empty_columns.rows = {student("s1", "Nguyễn An", "0901", std::nullopt, {}, "Tốt")};

    const QString path = export_reports_by_student(out("hv.xlsx"), {math_class(), empty_columns},
                                                   QStringLiteral("Trung tâm Sao"));
    const WorkbookReader book(path);
    EXPECT_EQ(book.sheet_names(),
              (QStringList{"Nguyễn An_Toán 6A", "Trần Bình_Toán 6A", "Lê Chi_Toán 6A", "Nguyễn An_Văn"}));
    const WorkbookSheet& an = book.sheets()[0];
    EXPECT_EQ(text_at(an, 1, 1), QStringLiteral("BÁO CÁO ĐIỂM EM NGUYỄN AN"));
    EXPECT_EQ(text_at(an, 3, 1), QStringLiteral("Lớp: Toán 6A"));
    EXPECT_EQ(text_at(an, 5, 1), QStringLiteral("Liên hệ: 0901"));
    EXPECT_EQ(text_at(an, 6, 1), QStringLiteral("Ngày xuất: 05/03/2026"));
    // Grade columns start at column 1 here, since the student's name and contact stand in the
    // lines above. Two entries put the average in column 3 and the remark in column 4.
    EXPECT_EQ(text_at(an, 8, 1), QStringLiteral("Miệng (05/03/2026)"));
    EXPECT_EQ(text_at(an, 8, 3), QStringLiteral("ĐTB"));
    EXPECT_EQ(an.cell(9, 2), Value("8.5"));
    EXPECT_EQ(an.cell(9, 3), Value(8.5));
    EXPECT_EQ(text_at(an, 9, 4), QStringLiteral("Chăm chỉ"));
    EXPECT_EQ(fill_of(path, QStringLiteral("C9")), QStringLiteral("FFBBF7D0"));
    EXPECT_EQ(fill_of(path, QStringLiteral("D9")), QStringLiteral("FFFFFBEB"));
    EXPECT_TRUE(sheet_xml(path).contains("<autoFilter ref=\"A8:D9\"/>"));

    // A class without grade columns still fills four styled columns.
    const WorkbookSheet& bare = book.sheets()[3];
    EXPECT_EQ(text_at(bare, 8, 1), QStringLiteral("ĐTB"));
    EXPECT_EQ(text_at(bare, 8, 2), QStringLiteral("Nhận xét GV"));
    EXPECT_TRUE(bare.cell(9, 1).is_null());
    // The sheet number counts from 1 here, while sheets() above is indexed from 0, so both refer
    // to the fourth sheet.
    const QByteArray xml = sheet_xml(path, 4);
    EXPECT_TRUE(has_merge(xml, "A1:D1"));
    EXPECT_TRUE(xml.contains("<c r=\"D8\" s=")) << "the empty header cells are styled";
    EXPECT_TRUE(xml.contains("<c r=\"D9\" s="));

    const QString unnamed = export_reports_by_student(out("hv2.xlsx"), {math_class()});
    // Without a center name the lines move up by one, and the header is found in row 7 instead of
    // 8.
    EXPECT_EQ(text_at(WorkbookReader(unnamed).sheets()[0], 7, 1), QStringLiteral("Miệng (05/03/2026)"));
}

TEST_F(GradeReportExcelTest, NothingToReportGivesOneSheetSayingSo) {
    // A class that has grade columns but no students counts as nothing to report, just like an
    // empty list of classes.
    ClassGradeReport no_students = math_class();
    no_students.rows.clear();
    const QStringList paths{export_reports_by_class(out("a.xlsx"), {}),
                            export_reports_by_student(out("b.xlsx"), {}, QStringLiteral("Trung tâm Sao")),
                            export_reports_by_student(out("c.xlsx"), {no_students})};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const WorkbookReader book(path);
        EXPECT_EQ(book.sheet_names(), QStringList{"BaoCao"});
        EXPECT_EQ(text_at(book.sheets()[0], 1, 1), QStringLiteral("Không có dữ liệu điểm."));
        // The message is the only row, even for the export that was given a center name.
        EXPECT_EQ(book.sheets()[0].max_row(), 1);
    }
}

TEST(GradeReportColumns, OneColumnPerClassAndEntry) {
    ClassGradeReport math = math_class();
    math.entries.push_back({"e1", "Miệng lại", "Miệng", "05/03/2026"});  // the same pair again
    // An entry without an id is left out, as no score could be matched to it.
    math.entries.push_back({"", "Không id", "", ""});
    // The header falls back step by step: the full label if there is one, then the grade name, and
    // finally the plain word "Điểm" for e4.
    math.entries.push_back({"e3", "", "Nói", ""});
    math.entries.push_back({"e4", "", "", ""});
    const std::vector<GradeEntryColumn> one = collect_entry_columns({math});
    // Six entries went in. The repeated e1 and the one without an id drop out, which leaves e1,
    // e2, e3 and e4 in their first order.
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(one[0].header, QStringLiteral("Miệng (05/03/2026)"));
    EXPECT_EQ(one[2].header, QStringLiteral("Nói"));
    EXPECT_EQ(one[3].header, QStringLiteral("Điểm"));

    ClassGradeReport other = math_class();
    other.class_id = QStringLiteral("c2");
    other.class_name = QStringLiteral("Văn");
    const std::vector<GradeEntryColumn> two = collect_entry_columns({math, other});
    // Both classes use the ids e1 and e2, but a column is identified by class and entry together,
    // so 4 + 2 columns remain. With more than one class each header is prefixed with the class
    // name to tell them apart.
    ASSERT_EQ(two.size(), 6u);
    EXPECT_EQ(two[0].header, QStringLiteral("Toán 6A — Miệng (05/03/2026)"));
    EXPECT_EQ(two[4].class_id, QStringLiteral("c2"));
    EXPECT_EQ(two[4].entry_id, QStringLiteral("e1"));
    EXPECT_EQ(two[5].header, QStringLiteral("Văn — 15 phút (06/03/2026)"));
}
