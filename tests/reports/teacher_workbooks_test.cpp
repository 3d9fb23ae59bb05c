/*
 * Checks two exports: a list of teachers on one sheet, and a workbook with one sheet of students
 * per teacher. The steps behind the second are first tested without files: deciding whether a
 * class belongs to a teacher, building and sorting the student rows, and making sheet titles. The
 * export tests then write real workbooks and read the values through the reader, while merges,
 * sizes and print settings are looked up in the XML. The fixture holds the clock, because the
 * teacher list prints the current date. At the end both writers go through the same failures, to
 * show that a file is either replaced whole or left out.
 */
#include "core/date_time.h"
#include "core/errors.h"
#include "reports/teacher_list_excel.h"
#include "reports/teacher_students_excel.h"
#include "reports/workbook_reader.h"
#include "support/fixed_times.h"
#include "support/printers.h"
#include "support/seams.h"
#include "support/test_env.h"
#include "xlsx_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Entries of extra are set after _id and name, so an extra with one of those keys would replace
// it.
Document class_doc(const ObjectId& id, const char* name, Document extra = {}) {
    Document doc{{"_id", id}, {"name", name}};
    for (const auto& [key, value] : extra)
        doc.set(key, value);
    return doc;
}

class TeacherWorkbooksTest : public TempEnvTest {
protected:
    QString out(const char* name) const { return root() + QStringLiteral("/out/") + QString::fromUtf8(name); }

    // As a member the clock holds for the whole test, from construction of the fixture to its end.
    // The dates 05/03/2026 and "Ngày 05 tháng 03 năm 2026" below depend on it.
    const ScopedClock _clock{[] { return MARCH_5_NOON; }};
};

// ---------------------------------------------------------------- teacher list

TEST_F(TeacherWorkbooksTest, TeacherListHeadingMovesDownARowWithAnAddress) {
    struct Case {
        const char* address;
        int title_row;
        int header_row;
    };
    // The address takes row 2 when there is one, so title and header each move down a row: 2 and 5
    // become 3 and 6.
    const Case cases[] = {{"", 2, 5}, {"  12 Lê Lợi, Huế  ", 3, 6}};
    const std::vector<Document> teachers = {
        {{"full_name", "Nguyễn Văn An"}},
        {{"full_name", "Trần Thị Bình"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Both cases write to the same file, so the second also shows that an existing list is
        // replaced by the new layout.
        const QString path = out("list.xlsx");
        ASSERT_EQ(export_teacher_list(path, teachers,
                                      {.center_name = "  Trung tâm Ánh Dương ",
                                       .center_address = c.address,
                                       .exported_by = " Lê Hoa "}),
                  path);
        const WorkbookReader reader(path);
        ASSERT_EQ(reader.sheet_names(), QStringList{"Danh sách GV"});
        const WorkbookSheet& sheet = reader.sheets().first();
        const QByteArray xml = sheet_xml(path);

        // The center's name is trimmed and put in capitals. The address below it is trimmed but
        // keeps its case.
        EXPECT_EQ(text_at(sheet, 1, 1), "TRUNG TÂM ÁNH DƯƠNG");
        EXPECT_TRUE(has_merge(xml, "A1:N1"));
        EXPECT_EQ(row_height(xml, 1), 26);
        if (c.title_row == 3) {
            EXPECT_EQ(text_at(sheet, 2, 1), "12 Lê Lợi, Huế");
            EXPECT_TRUE(has_merge(xml, "A2:N2"));
        }
        const int t = c.title_row;
        EXPECT_EQ(text_at(sheet, t, 1), "DANH SÁCH GIÁO VIÊN");
        EXPECT_EQ(row_height(xml, t), 22);
        // The exporter's part is appended because a name was given; the empty list below has none
        // and its line ends after the count.
        EXPECT_EQ(text_at(sheet, t + 1, 1),
                  "Ngày xuất: 05/03/2026  ·  Tổng số: 2 giáo viên  ·  Người xuất: Lê Hoa");
        for (int row : {t, t + 1})
            EXPECT_TRUE(has_merge(xml, QStringLiteral("A%1:N%1").arg(row).toUtf8().constData())) << row;
        // One blank row separates the date line from the header, which is why the header is three
        // rows below the title.
        EXPECT_TRUE(sheet.cell(t + 2, 1).is_null());

        const int h = c.header_row;
        const QStringList headers = {"STT",           "Mã GV",
                                     "Họ và tên đệm", "Tên",
                                     "Chuyên môn",    "Đơn vị công tác",
                                     "Số điện thoại", "Email",
                                     "Địa chỉ",       "Trình độ / bằng cấp",
                                     "Chứng chỉ",     "Mức lương",
                                     "Trạng thái",    "Ghi chú"};
        for (int col = 1; col <= 14; ++col)
            EXPECT_EQ(text_at(sheet, h, col), headers[col - 1]);
        EXPECT_EQ(row_height(xml, h), 32);
        EXPECT_EQ(sheet.cell(h + 1, 1), Value(1));
        // The second teacher is two rows below the header, and column 4 holds the given name, the
        // last word of "Trần Thị Bình".
        EXPECT_EQ(text_at(sheet, h + 2, 4), "Bình");
        EXPECT_EQ(row_height(xml, h + 1), 20);

        // Frozen below the header, heading repeated on every printed page.
        EXPECT_TRUE(xml.contains(QStringLiteral("topLeftCell=\"A%1\"").arg(h + 1).toUtf8()))
            << xml.toStdString();
        // Repeated print rows are a defined name of the workbook, not a part of the sheet, so they
        // are looked up in another entry of the file. With the header in row 5 the range is $1:$5.
        EXPECT_TRUE(
            entries_of(path).value("xl/workbook.xml").contains(QStringLiteral("$1:$%1").arg(h).toUtf8()));
        EXPECT_TRUE(xml.contains("orientation=\"landscape\""));
        EXPECT_TRUE(xml.contains("<pageSetUpPr fitToPage=\"1\"/>"));

        // The signature block starts three rows below the last teacher.
        const int d = h + 2 + 3;
        EXPECT_EQ(text_at(sheet, d, 10), "Ngày 05 tháng 03 năm 2026");
        // The block has three rows: the date, the roles and the hint to sign. With the header in
        // row 5 the last teacher is in row 7, the date in row 10 and the last filled cell in row
        // 12.
        EXPECT_EQ(sheet.max_row(), d + 2);
    }
}

TEST_F(TeacherWorkbooksTest, EmptyTeacherListHasOneNoticeRowAndTheSignatureBlockBelowIt) {
    const QString path = out("empty.xlsx");
    // Options are left out here, so the headings checked below are the defaults.
    export_teacher_list(path, {});
    const WorkbookReader reader(path);
    const WorkbookSheet& sheet = reader.sheets().first();
    const QByteArray xml = sheet_xml(path);

    EXPECT_EQ(text_at(sheet, 1, 1), "CƠ SỞ DẠY HỌC");
    EXPECT_EQ(text_at(sheet, 2, 1), "DANH SÁCH GIÁO VIÊN");
    EXPECT_EQ(text_at(sheet, 3, 1), "Ngày xuất: 05/03/2026  ·  Tổng số: 0 giáo viên");
    EXPECT_EQ(text_at(sheet, 5, 1), "STT");
    EXPECT_EQ(text_at(sheet, 6, 1), "Không có giáo viên trong phạm vi xuất.");
    EXPECT_TRUE(has_merge(xml, "A6:N6"));
    // The notice takes row 6 as a single teacher would, two rows stay blank, and the signature
    // block begins in row 9, the same distance as in a filled list.
    EXPECT_TRUE(sheet.cell(7, 1).is_null());
    EXPECT_TRUE(sheet.cell(8, 1).is_null());

    EXPECT_EQ(text_at(sheet, 9, 10), "Ngày 05 tháng 03 năm 2026");
    EXPECT_TRUE(has_merge(xml, "J9:N9"));
    EXPECT_EQ(text_at(sheet, 10, 1), "Người lập biểu");
    EXPECT_EQ(text_at(sheet, 10, 6), "Phụ trách chuyên môn");
    EXPECT_EQ(text_at(sheet, 10, 11), "Thủ trưởng đơn vị");
    for (const char* range : {"A10:D10", "F10:I10", "K10:N10", "A11:D11", "F11:I11", "K11:N11"})
        EXPECT_TRUE(has_merge(xml, range)) << range;
    for (int col : {1, 6, 11})
        EXPECT_EQ(text_at(sheet, 11, col), "(Ký, họ tên)");
    EXPECT_EQ(sheet.max_row(), 11);
    // Below the last filled row four rows still get a height, as room for the signatures. They
    // hold no cells, so max_row stays at 11. Row 16 is the first without a set height, which is
    // expected as 0.
    for (int row = 12; row <= 15; ++row)
        EXPECT_EQ(row_height(xml, row), 16) << row;
    EXPECT_EQ(row_height(xml, 16), 0);

    // Column widths as the layout gives them (stored as width + 0.7109375).
    const int widths[] = {6, 10, 18, 10, 16, 16, 13, 22, 22, 20, 18, 14, 14, 22};
    for (int col = 1; col <= 14; ++col)
        EXPECT_TRUE(xml.contains(QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2.7109375\"")
                                     .arg(col)
                                     .arg(widths[col - 1])
                                     .toUtf8()))
            << col;
}

// The cases share one export, with one teacher for each case, and a case looks at a single column
// of its own row. What the other columns show for such a sparse teacher does not matter to it.
TEST_F(TeacherWorkbooksTest, TeacherRowsShowEachFieldByItsRule) {
    struct Case {
        const char* what;
        Document teacher;
        int column;
        Value expected;
    };
    // Missing, null and blank fields show a dash, but a salary of 0 is an amount and gives "0 đ".
    // A teacher is inactive for the Boolean false alone, so a 0 still counts as active. Text that
    // begins with = or + is stored with an apostrophe in front, and list entries are trimmed,
    // blank ones dropped and the rest joined with semicolons.
    const Case cases[] = {
        {"three-word name: family and middle", {{"full_name", " Nguyễn  Văn An "}}, 3, "Nguyễn Văn"},
        {"three-word name: given", {{"full_name", "Nguyễn Văn An"}}, 4, "An"},
        {"one-word name: no family name", {{"full_name", "Hùng"}}, 3, "—"},
        {"one-word name: given", {{"full_name", "Hùng"}}, 4, "Hùng"},
        {"salary", {{"salary", 10000000}}, 12, "10,000,000 đ"},
        {"salary zero", {{"salary", 0}}, 12, "0 đ"},
        {"salary as text", {{"salary", "2500000"}}, 12, "2,500,000 đ"},
        {"salary missing", {{"full_name", "Hà"}}, 12, "—"},
        {"salary null", {{"salary", Value()}}, 12, "—"},
        {"salary blank text", {{"salary", "  "}}, 12, "—"},
        {"active when the field is missing", {{"full_name", "Hà"}}, 13, "Đang hoạt động"},
        {"active", {{"is_active", true}}, 13, "Đang hoạt động"},
        {"inactive only when exactly false", {{"is_active", false}}, 13, "Ngừng hoạt động"},
        {"inactive not for zero", {{"is_active", 0}}, 13, "Đang hoạt động"},
        {"code trimmed", {{"teacher_code", " GV01 "}}, 2, "GV01"},
        {"empty text shows a dash", {{"specialty", "   "}}, 5, "—"},
        {"missing text shows a dash", {{"full_name", "Hà"}}, 14, "—"},
        {"qualifications list",
         {{"qualifications", Array{" Cử nhân ", "", "Thạc sĩ"}}},
         10,
         "Cử nhân; Thạc sĩ"},
        {"certificates as one text", {{"certificates", " IELTS 8.0 "}}, 11, "IELTS 8.0"},
        {"empty list shows a dash", {{"certificates", Array{" "}}}, 11, "—"},
        {"phone that looks like a formula", {{"phone", "+84 912 000 111"}}, 7, "'+84 912 000 111"},
        {"notes that look like a formula",
         {{"professional_notes", "=HYPERLINK(\"x\")"}},
         14,
         "'=HYPERLINK(\"x\")"},
        {"number-like text stays text", {{"phone", "0912345678"}}, 7, "0912345678"},
    };
    std::vector<Document> teachers;
    for (const Case& c : cases)
        teachers.push_back(c.teacher);
    const QString path = out("rows.xlsx");
    export_teacher_list(path, teachers);
    const WorkbookReader reader(path);
    const WorkbookSheet& sheet = reader.sheets().first();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Without an address the header is in row 5, so case i stands in row 6 + i and carries the
        // running number i + 1.
        const int row = 6 + int(i);
        const Value got = sheet.cell(row, c.column);
        // Salaries are text too, already formatted with separators and currency. The running
        // number in column A is the one real number checked here.
        EXPECT_TRUE(got.is_string()) << c.what;
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(sheet.cell(row, 1), Value(int(i) + 1)) << c.what;
    }
    // Rows with an even running number get the alternate fill, the others none.
    for (const char* col : {"A", "C", "L"}) {
        // Number n is in row 5 + n, so the filled rows are 7 and 9 for the numbers 2 and 4. An
        // empty string means no fill. Four rows show the change twice, and three columns show that
        // it is not limited to the first one.
        for (int number = 1; number <= 4; ++number) {
            const QString fill = fill_of(path, QString::fromLatin1(col) + QString::number(5 + number));
            EXPECT_EQ(fill, number % 2 == 0 ? "FFF8FAFC" : "") << col << number;
        }
    }
}

// ---------------------------------------------------------- students by teacher

TEST(ClassTaughtByTest, MatchesTheTeacherIdOrAnEntryOfTheTeacherList) {
    // The test needs both forms of one id, since documents hold it as an ObjectId or as hex text
    // while the id to look for comes as text.
    const ObjectId teacher = ObjectId::generate();
    const QString hex = teacher.hex();
    struct Case {
        const char* what;
        Document classroom;
        QString teacher_id;
        bool expected;
    };
    // A blank id must match nothing; otherwise it would equal the empty entries that some classes
    // carry. Ids match whether stored as ObjectId or as text, and blanks around the wanted id are
    // ignored. teacher_ids counts as a list alone: the right id stored there as plain text gives
    // no match.
    const Case cases[] = {
        {"blank id, class without teacher", {{"name", "10A1"}}, "   ", false},
        {"empty id, class with empty teacher entries",
         {{"teacher_id", ""}, {"teacher_ids", Array{""}}},
         "",
         false},
        {"teacher_id as an ObjectId", {{"teacher_id", teacher}}, hex, true},
        {"teacher_id as text, id with blanks", {{"teacher_id", hex}}, "  " + hex + " ", true},
        {"entry of teacher_ids",
         {{"teacher_id", Value()}, {"teacher_ids", Array{"", ObjectId::generate(), teacher}}},
         hex,
         true},
        {"entry of teacher_ids as text", {{"teacher_ids", Array{hex}}}, hex, true},
        {"another teacher",
         {{"teacher_id", ObjectId::generate()}, {"teacher_ids", Array{ObjectId::generate()}}},
         hex,
         false},
        {"teacher_ids not a list", {{"teacher_ids", hex}}, hex, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(class_taught_by(c.classroom, c.teacher_id), c.expected) << c.what;
}

TEST(TeacherStudentRowsTest, ClassLabelsCarryThePeriodAndTheFinishedMark) {
    struct Case {
        Document extra;
        const char* name;
        const char* expected;
    };
    // A label is the name, then the period in brackets, then the mark for a finished class. Month
    // 3 becomes "Tháng 03/2025", also when month and year are text; the other form of period is
    // semester and school year. Without a name the period stands alone and without brackets, and
    // with nothing to show the label is empty.
    const Case cases[] = {
        {{{"class_month", 3}, {"class_year", 2025}, {"class_status", "finished"}},
         "10A1",
         "10A1 (Tháng 03/2025) — Đã kết thúc"},
        {{{"class_month", "3"}, {"class_year", "2025"}, {"class_status", " Finished "}},
         " 10A1 ",
         "10A1 (Tháng 03/2025) — Đã kết thúc"},
        {{{"semester", "HK1"}, {"school_year", "2025-2026"}, {"class_status", "active"}},
         "Toán 7",
         "Toán 7 (HK1 / 2025-2026)"},
        {{}, "Toán 7", "Toán 7"},
        {{{"class_month", 1}, {"class_year", 2026}}, "", "Tháng 01/2026"},
        {{{"class_status", "FINISHED"}}, "", "Đã kết thúc"},
        {{}, "", ""},
    };
    const QString teacher = ObjectId::generate().hex();
    for (const Case& c : cases) {
        const ObjectId id = ObjectId::generate();
        Document classroom = class_doc(id, c.name, c.extra);
        classroom.set("teacher_id", teacher);
        // Students are looked up by the hex text of the class id. One student is needed here,
        // since a class yields rows for its students and the label can be read from a row alone.
        const auto rows =
            build_teacher_student_rows(teacher, {classroom}, {{id.hex(), {{{"full_name", "An"}}}}});
        ASSERT_EQ(rows.size(), 1u) << c.expected;
        EXPECT_EQ(rows[0].class_name, QString::fromUtf8(c.expected));
    }
}

TEST(TeacherStudentRowsTest, RowsOfTheTeachersClassesSortedByLabelThenName) {
    const QString teacher = ObjectId::generate().hex();
    const ObjectId a = ObjectId::generate(), b = ObjectId::generate(), other = ObjectId::generate(),
                   missing = ObjectId::generate();
    // The classes come in the order B, C, A, D, so the result has to be sorted. B is found through
    // teacher_ids and A through teacher_id, C belongs to another teacher, and D has no entry in
    // the student map and must add no row.
    const std::vector<Document> classes = {
        class_doc(b, "lớp B", {{"teacher_ids", Array{teacher}}}),
        class_doc(other, "Lớp C", {{"teacher_id", ObjectId::generate()}}),
        class_doc(a, "Lớp A", {{"teacher_id", teacher}}),
        class_doc(missing, "Lớp D", {{"teacher_id", teacher}}),
    };
    // This student is in both classes and gets one row in each; rows are counted by class, not by
    // person.
    const Document twice{{"full_name", "Bình Lê"}, {"contact_phone", " 0901 "}};
    const StudentsByClass students = {
        {a.hex(),
         {twice,
          {{"full_name", "an Trần"},
           {"date_of_birth", "15/08/2010"},
           {"school_name", " THCS Lê Lợi "},
           {"school_class", "7A"},
           {"contact_phone", "0902"},
           {"guardians", Array{Document{{"full_name", " Trần Mẹ "}, {"phone", " 0903 "}},
                               Document{{"full_name", "Bố"}}}}}}},
        {b.hex(),
         {twice, {{"full_name", "Cường"}, {"contact_phone", "0904"}, {"guardians", Array{"Mẹ Cường"}}}}},
        {other.hex(), {{{"full_name", "Không phải"}}}},
    };
    // The blanks around the id are deliberate: they must be trimmed before classes are matched.
    const auto rows = build_teacher_student_rows(" " + teacher + " ", classes, students);

    QStringList order;
    for (const auto& row : rows)
        order << row.class_name + " / " + row.full_name;
    // Both keys are compared case-folded: "an" before "Bình", "lớp B" after "Lớp A".
    EXPECT_EQ(order, (QStringList{"Lớp A / an Trần", "Lớp A / Bình Lê", "lớp B / Bình Lê", "lớp B / Cường"}));

    // The first of the two guardians is used and the second ignored. The guardian's name is read
    // from full_name here.
    const TeacherStudentRow& an = rows[0];
    EXPECT_EQ(an.date_of_birth, "15/08/2010");
    EXPECT_EQ(an.school_name, "THCS Lê Lợi");
    EXPECT_EQ(an.school_class, "7A");
    EXPECT_EQ(an.guardian_name, "Trần Mẹ");
    EXPECT_EQ(an.guardian_phone, "0903");
    // Without guardians, or with a first guardian that is no record: no name,
    // the student's own phone.
    EXPECT_EQ(rows[1].guardian_name, "");
    EXPECT_EQ(rows[1].guardian_phone, "0901");
    EXPECT_EQ(rows[3].guardian_name, "");
    EXPECT_EQ(rows[3].guardian_phone, "0904");

    // A blank teacher id gives no rows at all, in line with class_taught_by, which matches nothing
    // for it.
    EXPECT_TRUE(build_teacher_student_rows("", classes, students).empty());
}

TEST(SafeSheetNameTest, TitlesAreCleanedCutAndNumberedWithoutRegardToCase) {
    const QString forty = "Nguyễn Thị Thanh Hương Lan Anh Minh Ngọc Châu";
    // Makes sure the sample is longer than the cut at 28 characters; a shorter name would let the
    // case for long names pass without testing it.
    ASSERT_GE(forty.size(), 40);
    struct Case {
        const char* what;
        QStringList names;  // given in turn to one list of used titles
        QStringList expected;
    };
    // Forbidden characters turn into blanks, and runs of blanks shrink to one. A name is cut to 28
    // characters, and a numbered repeat to 27 plus the four of " (2)", which makes 31, the longest
    // sheet name Excel takes. Excel also refuses an apostrophe at either end, so those are
    // removed, and a name with nothing left becomes "Giao vien".
    const Case cases[] = {
        {"repeated name",
         {"Phạm Thị Mai", "Phạm Thị Mai", "Phạm Thị Mai"},
         {"Phạm Thị Mai", "Phạm Thị Mai (2)", "Phạm Thị Mai (3)"}},
        {"names differing in case only",
         {"Phạm Thị Mai", "PHẠM THỊ MAI"},
         {"Phạm Thị Mai", "PHẠM THỊ MAI (2)"}},
        {"forbidden characters", {"Lê/Văn:Tâm", " a\\b*c?d[e]f "}, {"Lê Văn Tâm", "a b c d e f"}},
        {"blanks collapse", {"  Hồ \t  Xuân\n Hương "}, {"Hồ Xuân Hương"}},
        {"long name", {forty, forty}, {forty.left(28), forty.left(27) + " (2)"}},
        {"nothing left", {"/ : * ?", "[ ]", ""}, {"Giao vien", "Giao vien (2)", "Giao vien (3)"}},
        {"apostrophes at the ends", {"'Ngọc'", "''"}, {"Ngọc", "Giao vien"}},
        {"apostrophe inside stays", {"O'Neil"}, {"O'Neil"}},
    };
    for (const Case& c : cases) {
        // The list starts empty for each case and is then shared by its names. safe_sheet_name
        // adds the title it returns, which is why used must equal got at the end. Without that a
        // repeated name would get the same title twice.
        QStringList used;
        QStringList got;
        for (const QString& name : c.names)
            got << safe_sheet_name(name, used);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(used, c.expected) << c.what;
        for (const QString& title : got)
            EXPECT_LE(title.size(), 31) << c.what;
    }
}

TEST_F(TeacherWorkbooksTest, StudentsWorkbookHasOneSheetPerTeacherWithItsStudents) {
    const ObjectId mai = ObjectId::generate(), mai2 = ObjectId::generate(), tam = ObjectId::generate(),
                   lan = ObjectId::generate(), cls = ObjectId::generate();
    const QString forty = "Nguyễn Thị Thanh Hương Lan Anh Minh Ngọc Châu";
    // Six documents give four sheets: the one without an _id and the one with an empty _id are
    // left out. Two teachers share a name but not an id, so each keeps a sheet of their own.
    const std::vector<Document> teachers = {
        {{"_id", mai},
         {"full_name", "Phạm Thị Mai"},
         {"phone", "0912 345 678"},
         {"email", "mai@example.vn"},
         {"specialty", "Toán"},
         {"work_unit", "THPT Quốc Học"}},
        {{"full_name", "Không có mã"}},
        {{"_id", mai2}, {"full_name", "Phạm Thị Mai"}},
        {{"_id", tam}, {"full_name", "Lê/Văn:Tâm"}},
        {{"_id", lan}, {"full_name", forty}},
        {{"_id", ""}, {"full_name", "Mã rỗng"}},
    };
    // The one class belongs to the first teacher. The other three sheets therefore have no
    // students, and the second one is checked for its notice.
    const std::vector<Document> classes = {
        class_doc(
            cls, "10A1",
            {{"teacher_id", mai}, {"class_month", 3}, {"class_year", 2025}, {"class_status", "finished"}}),
    };
    // "An" is given last but sorts first. Her birth date holds no full year and her guardian is
    // plain text instead of a record, which tries the fallbacks in the written row.
    const StudentsByClass students = {
        {cls.hex(),
         {{{"full_name", "Trần Văn Bình"},
           {"date_of_birth", "15/08/2010"},
           {"school_name", "=THCS"},
           {"school_class", "7A"},
           {"contact_phone", "0901"},
           {"guardians", Array{Document{{"full_name", "Trần Văn Ba"}, {"phone", "0902"}}}}},
          {{"full_name", "An"},
           {"date_of_birth", "khoảng 09"},
           {"contact_phone", "0903"},
           {"guardians", Array{"Mẹ"}}}}},
    };
    const QString path = out("by_teacher.xlsx");
    ASSERT_EQ(export_teacher_students_workbook(path, {.center_name = " Trung tâm Ánh Dương ",
                                                      .period_label = "Toàn bộ thời gian",
                                                      .teachers = teachers,
                                                      .classes = classes,
                                                      .students_by_class = students}),
              path);

    const WorkbookReader reader(path);
    // Sheets follow the order of the given teachers. The slash and the colon in "Lê/Văn:Tâm"
    // become blanks, and the long name is cut at 28 characters.
    EXPECT_EQ(reader.sheet_names(),
              (QStringList{"Phạm Thị Mai", "Phạm Thị Mai (2)", "Lê Văn Tâm", forty.left(28)}));

    const WorkbookSheet& first = reader.sheets()[0];
    // The number for sheet_xml counts from 1 and sheets() from 0, so 1 here belongs to
    // sheets()[0], and 2 further down to sheets()[1].
    const QByteArray xml = sheet_xml(path, 1);
    EXPECT_EQ(text_at(first, 1, 1), "Trung tâm Ánh Dương");
    EXPECT_EQ(text_at(first, 2, 1), "DANH SÁCH HỌC VIÊN THEO GIÁO VIÊN");
    EXPECT_EQ(text_at(first, 3, 1), "Toàn bộ thời gian");
    for (const char* range : {"A1:J1", "A2:J2", "A3:J3"})
        EXPECT_TRUE(has_merge(xml, range)) << range;
    EXPECT_EQ(text_at(first, 5, 1), "Thông tin giáo viên");
    EXPECT_EQ(text_at(first, 6, 1), "Họ tên: Phạm Thị Mai");
    EXPECT_EQ(text_at(first, 7, 1), "SĐT: 0912 345 678    ·    Email: mai@example.vn");
    EXPECT_EQ(text_at(first, 8, 1), "Chuyên môn: Toán    ·    Đơn vị: THPT Quốc Học");
    const QStringList headers = {"STT",        "Họ và tên đệm", "Tên",       "Năm sinh", "Trường",
                                 "Lớp trường", "SĐT HV",        "Phụ huynh", "SĐT PH",   "Lớp"};
    for (int col = 1; col <= 10; ++col)
        EXPECT_EQ(text_at(first, 10, col), headers[col - 1]);
    EXPECT_EQ(row_height(xml, 10), 28);

    const QString label = "10A1 (Tháng 03/2025) — Đã kết thúc";
    const QList<QList<Value>> rows = first.rows();
    // rows() is an index from 0, so rows[10] is sheet row 11. With the header in row 10, two
    // students and the total, the sheet ends at row 13.
    ASSERT_EQ(rows.size(), 13);
    // A single word is the given name, so the family part stays empty. A birth date without a year
    // to take is shown as written. With no usable guardian the student's phone fills both phone
    // columns.
    EXPECT_EQ(rows[10], (QList<Value>{Value(1), Value(), "An", "khoảng 09", Value(), Value(), "0903", Value(),
                                      "0903", label}));
    // The full name is split when written, 15/08/2010 is reduced to its year, and the school
    // "=THCS" gets an apostrophe, as formula-like text does in the teacher list.
    EXPECT_EQ(rows[11], (QList<Value>{Value(2), "Trần Văn", "Bình", "2010", "'=THCS", "7A", "0901",
                                      "Trần Văn Ba", "0902", label}));
    EXPECT_EQ(text_at(first, 13, 1), "Tổng số học viên (theo lớp): 2");

    // A teacher without students: a notice and no total row.
    const WorkbookSheet& second = reader.sheets()[1];
    EXPECT_EQ(text_at(second, 6, 1), "Họ tên: Phạm Thị Mai");
    EXPECT_EQ(text_at(second, 7, 1), "SĐT: —    ·    Email: —");
    // The work unit is left out when it is empty, while phone, email and subject show a dash in
    // its place.
    EXPECT_EQ(text_at(second, 8, 1), "Chuyên môn: —");
    EXPECT_EQ(text_at(second, 11, 1), "Không có học viên trong phạm vi đã chọn.");
    EXPECT_TRUE(has_merge(sheet_xml(path, 2), "A11:J11"));
    // The notice in row 11 is the last filled row, which shows that no total is written for a
    // teacher without students.
    EXPECT_EQ(second.max_row(), 11);

    const int widths[] = {6, 20, 12, 10, 22, 12, 14, 18, 14, 22};
    for (int col = 1; col <= 10; ++col)
        EXPECT_TRUE(xml.contains(QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"%2.7109375\"")
                                     .arg(col)
                                     .arg(widths[col - 1])
                                     .toUtf8()))
            << col;
}

TEST_F(TeacherWorkbooksTest, StudentsWorkbookWithoutTeachersSaysSo) {
    // An empty list and a list whose one teacher has no id must end the same way, as both leave no
    // teacher to write. The workbook still needs a sheet, so it gets one with a notice.
    const std::vector<std::vector<Document>> inputs = {{}, {{{"full_name", "Không có mã"}}}};
    for (const auto& teachers : inputs) {
        const QString path = out("none.xlsx");
        export_teacher_students_workbook(path, {.center_name = {},
                                                .period_label = {},
                                                .teachers = teachers,
                                                .classes = {},
                                                .students_by_class = {}});
        const WorkbookReader reader(path);
        ASSERT_EQ(reader.sheet_names(), QStringList{"Khong co GV"});
        // Compares the whole sheet, so a heading or table header next to the notice would fail as
        // well.
        EXPECT_EQ(reader.sheets()[0].rows(), (QList<QList<Value>>{{"Không có giáo viên để xuất."}}));
    }
    // An unnamed teacher's sheet is called after "GV", and its heading falls back too.
    const QString path = out("unnamed.xlsx");
    export_teacher_students_workbook(
        path,
        {.center_name = {},
         .period_label = {},
         .teachers = {{{"_id", ObjectId::generate()}}, {{"_id", ObjectId::generate()}, {"full_name", "gv"}}},
         .classes = {},
         .students_by_class = {}});
    const WorkbookReader reader(path);
    // The title used for an unnamed teacher goes through the same numbering as real names: "gv"
    // differs from "GV" in case alone and becomes "gv (2)".
    EXPECT_EQ(reader.sheet_names(), (QStringList{"GV", "gv (2)"}));
    // The default heading keeps its normal case here, while the teacher list prints it in
    // capitals.
    EXPECT_EQ(text_at(reader.sheets()[0], 1, 1), "Cơ sở dạy học");
    EXPECT_EQ(text_at(reader.sheets()[0], 6, 1), "Họ tên: —");
}

// ------------------------------------------------------------------- failures

TEST_F(TeacherWorkbooksTest, BothWritersReplaceWholeFilesAndLeaveNothingOnFailure) {
    // One teacher with an id makes both writers produce exactly one sheet, so the same checks
    // below fit either of them.
    const std::vector<Document> teachers = {{{"_id", ObjectId::generate()}, {"full_name", "Phạm Thị Mai"}}};
    // Wrapping both exports in one signature lets the loop put them through the same steps. The
    // lambdas refer to teachers, which outlives them in this scope.
    const std::function<QString(const QString&)> writers[] = {
        [&](const QString& path) { return export_teacher_list(path, teachers); },
        [&](const QString& path) {
            return export_teacher_students_workbook(path, {.center_name = {},
                                                           .period_label = {},
                                                           .teachers = teachers,
                                                           .classes = {},
                                                           .students_by_class = {}});
        },
    };
    for (size_t i = 0; i < std::size(writers); ++i) {
        SCOPED_TRACE(i);
        // Each writer gets a folder of its own, so a file left by the first cannot be mistaken for
        // one of the second.
        const QString folder = root() + QStringLiteral("/w%1/deeper").arg(i);
        const QString path = folder + "/out.xlsx";
        write_file(QStringLiteral("w%1/deeper/out.xlsx").arg(i), "old content");
        EXPECT_EQ(writers[i](path), path);  // the folder exists; the old file is replaced
        // The old content was no workbook, so opening the file at all shows that it was replaced
        // and not added to.
        EXPECT_EQ(WorkbookReader(path).sheets().size(), 1);
        // Hidden files are listed too, because a temporary file may have a name that starts with a
        // dot.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"out.xlsx"});

        // A target that is a folder cannot be replaced: the error reaches the
        // caller and no temporary file stays behind.
        QDir().mkpath(folder + "/taken.xlsx/inside");
        // The folder in the way is not empty, so it cannot simply be removed or renamed over. The
        // write then fails at its last step, when the finished file should take the target's
        // place.
        EXPECT_THROW(writers[i](folder + "/taken.xlsx"), FileError);
        EXPECT_TRUE(QFileInfo(folder + "/taken.xlsx/inside").isDir());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"out.xlsx"});

        // A plain file stands where a parent folder is needed, so the folder "sub" cannot be made.
        // This failure comes before anything is written, unlike the one above, and has to reach
        // the caller as the same error type.
        const QString blocker = write_file(QStringLiteral("blocker%1").arg(i), "x");
        EXPECT_THROW(writers[i](blocker + "/sub/out.xlsx"), FileError);
    }
}

}  // namespace
