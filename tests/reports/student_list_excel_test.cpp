/*
 * Checks the student list export, which fills a form workbook with one row per student and keeps
 * the footer below the last of them. Student documents are exported, and the saved file is read
 * back through the reader, the editor or the sheet's XML. The form has twenty student rows, 6 to
 * 25, so the expected footer position follows from the number of students. The clock is fixed
 * where the footer's year is checked. The last test covers how the form itself is found and what
 * happens when it is missing.
 */
#include "reports/student_list_excel.h"
#include "config/source_dir.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_editor.h"
#include "reports/workbook_reader.h"
#include "reports/xlsx_fixture.h"
#include "support/fake_platform.h"
#include "support/fixed_times.h"
#include "support/printers.h"
#include "support/seams.h"
#include "support/source_root.h"
#include "support/template_paths.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Has to equal the sheet name in the form, since the editor calls below address the sheet by this
// name.
const QString SHEET = QStringLiteral("Danh sách học viên");

// The last word of a name goes to the column for given names, so "Học Viên Số 21" puts "21" in
// column C, and a row can be told by its number.
std::vector<Document> numbered_students(int count) {
    std::vector<Document> students;
    for (int i = 1; i <= count; ++i)
        students.push_back(Document{{"full_name", QStringLiteral("Học Viên Số %1").arg(i)},
                                    {"admission_date", "01/09/2025"}});
    return students;
}

}  // namespace

class StudentListExcelTest : public TempEnvTest {
protected:
    QString out(const QString& name) const { return root() + QStringLiteral("/out/") + name; }

    // Passing the form's path skips the search for it. An empty center_name leaves the text in A1
    // alone.
    QString export_list(const std::vector<Document>& students, const QString& name,
                        const QString& center_name = {}) {
        StudentListOptions options;
        options.template_path = student_list_template_path();
        options.center_name = center_name;
        export_student_list(out(name), students, options);
        return out(name);
    }
};

TEST_F(StudentListExcelTest, StudentRowsTakeTheirColumns) {
    const ScopedClock clock([] { return APRIL_5_NOON; });
    // The three students differ in what they lack: the first has all the fields, the second has
    // one word as name, no guardian and no admission date, and the third has a guardian with an
    // empty phone.
    const std::vector<Document> students{
        Document{{"full_name", "  Nguyễn   Văn  An "},
                 {"date_of_birth", "12/03/2015"},
                 {"school_name", "THCS Lê Lợi"},
                 {"contact_phone", "0911111111"},
                 {"guardians", Array{Document{{"name", "Trần Thị Bình"}, {"phone", " 0922222222 "}}}},
                 {"admission_date", "2025-09-01"},
                 {"notes", "=1+1"}},
        Document{{"full_name", "Mai"},
                 {"contact_phone", "0933333333"},
                 {"created_at", DateTime::from_civil(2023, 1, 10, 23, 30)}},
        Document{{"full_name", "Lê Hà"},
                 {"guardians", Array{Document{{"name", "Lê Văn Cường"}, {"phone", ""}}}},
                 {"contact_phone", "0944444444"}},
    };
    const WorkbookReader reader(export_list(students, "three.xlsx"));
    const WorkbookSheet* sheet = reader.active_sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->name, SHEET);
    // No center name given: A1 keeps the form's text.
    EXPECT_EQ(sheet->cell("A1").text(), "TÊN CƠ SỞ: ………………");
    // Names lose their extra blanks and are split at the last word, for the guardian as for the
    // student. Of 12/03/2015 only the year is shown, the ISO date 2025-09-01 is turned into
    // 01/09/2025, and the note "=1+1" comes back as plain text.
    const QList<Value> first{1,          "Nguyễn Văn", "An",         "2015",       "THCS Lê Lợi",
                             "Trần Thị", "Bình",       "0922222222", "01/09/2025", "=1+1"};
    for (int c = 0; c < first.size(); ++c)
        EXPECT_EQ(sheet->cell(6, c + 1), first[c]) << c;
    // One word: no family part; no guardian: the student's phone; the creation day.
    EXPECT_EQ(sheet->cell("B7").text(), "");
    EXPECT_EQ(sheet->cell("C7").text(), "Mai");
    EXPECT_EQ(sheet->cell("F7").text(), "");
    EXPECT_EQ(sheet->cell("G7").text(), "");
    EXPECT_EQ(sheet->cell("H7").text(), "0933333333");
    // The creation time is 23:30, so this also shows that a late hour does not move the date to
    // the next day.
    EXPECT_EQ(sheet->cell("I7").text(), "10/01/2023");
    // A guardian without a phone gives way to the student's.
    EXPECT_EQ(sheet->cell("H8").text(), "0944444444");
    EXPECT_EQ(sheet->cell("A8"), Value(3));
    // Rows past the last student keep the form as it was.
    EXPECT_EQ(sheet->cell("A9"), Value());
    EXPECT_EQ(sheet->cell("A26").text(), "Danh sách này có 3 học viên./.");
    // The year comes from the clock; day and month stay as dots.
    EXPECT_EQ(sheet->cell("H27").text(), "…......, ngày …..tháng …. năm 2026");
    EXPECT_EQ(sheet->cell("A28").text(), "NGƯỜI LẬP");
    EXPECT_EQ(sheet->cell("H28").text(), "QUẢN LÝ");
}

TEST_F(StudentListExcelTest, FooterFollowsTheLastRow) {
    const ScopedClock clock([] { return APRIL_5_NOON; });
    struct Case {
        int students;
        int footer;
    };
    // Student n stands in row 5 + n, and the footer takes the row after the last one but not
    // before 26. 20 students end in row 25 and leave it at 26, 21 push it to 27, and 23 to 29.
    for (const Case& c : std::vector<Case>{{0, 26}, {20, 26}, {21, 27}, {23, 29}}) {
        const QString file =
            export_list(numbered_students(c.students), QStringLiteral("n%1.xlsx").arg(c.students),
                        QStringLiteral("Trung tâm Sao Mai"));
        const WorkbookReader reader(file);
        const WorkbookSheet* sheet = reader.active_sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->cell("A1").text(), "Trung tâm Sao Mai");
        const int f = c.footer;
        EXPECT_EQ(sheet->cell(f, 1).text(), QStringLiteral("Danh sách này có %1 học viên./.").arg(c.students))
            << c.students;
        EXPECT_EQ(sheet->cell(f + 1, 8).text(), "…......, ngày …..tháng …. năm 2026") << c.students;
        EXPECT_EQ(sheet->cell(f + 2, 1).text(), "NGƯỜI LẬP") << c.students;
        EXPECT_EQ(sheet->cell(f + 2, 8).text(), "QUẢN LÝ") << c.students;
        // The row after the footer must be empty in all ten columns, so that no piece of the
        // form's old footer is left behind when it moves.
        for (int column = 1; column <= 10; ++column)
            EXPECT_EQ(sheet->cell(f + 3, column), Value()) << c.students << " " << column;
        if (c.students > 0) {
            // With 21 students this is row 26, where the form had its footer before the insert.
            EXPECT_EQ(sheet->cell(5 + c.students, 2).text(), "Học Viên Số") << c.students;
            EXPECT_EQ(sheet->cell(5 + c.students, 3).text(), QString::number(c.students)) << c.students;
        } else {
            // Nothing written over the form's first student row.
            EXPECT_EQ(sheet->cell(6, 2), Value()) << c.students;
        }

        const QByteArray xml = entries_of(file).value(QStringLiteral("xl/worksheets/sheet1.xml"));
        // has_merge takes a C string. The byte array lives until the end of the full expression,
        // so its constData() stays valid during the call.
        const auto merge = [](const QString& range) { return range.toLatin1(); };
        // Merges are stored as fixed ranges apart from the cells, so moving the footer means
        // moving them too: for 21 students they are A27:D27, H28:J28, A29:C29 and H29:J29.
        EXPECT_TRUE(has_merge(xml, merge(QStringLiteral("A%1:D%1").arg(f)).constData())) << c.students;
        EXPECT_TRUE(has_merge(xml, merge(QStringLiteral("H%1:J%1").arg(f + 1)).constData())) << c.students;
        EXPECT_TRUE(has_merge(xml, merge(QStringLiteral("A%1:C%1").arg(f + 2)).constData())) << c.students;
        EXPECT_TRUE(has_merge(xml, merge(QStringLiteral("H%1:J%1").arg(f + 2)).constData())) << c.students;
        // The heading's merges above the rows stay.
        EXPECT_TRUE(has_merge(xml, "B4:C4")) << c.students;
    }

    // The inserted row looks like the form's last row.
    const WorkbookEditor editor(out("n21.xlsx"));
    for (const QString column : {"A", "B", "I", "J"})
        EXPECT_EQ(editor.style_index(SHEET, column + "26"), editor.style_index(SHEET, column + "25"))
            << column.toStdString();
    EXPECT_EQ(editor.row_height(SHEET, 26), editor.row_height(SHEET, 25));
    // The fixed number matters: comparing rows 25 and 26 alone would also pass if both had lost
    // their height.
    EXPECT_EQ(editor.row_height(SHEET, 26), 22);
    EXPECT_EQ(editor.value(SHEET, "C26").text(), "21");
    EXPECT_EQ(editor.value(SHEET, "A26"), Value(21));
}

TEST_F(StudentListExcelTest, MissingTemplateIsNamed) {
    StudentListOptions options;
    options.template_path = root() + QStringLiteral("/khong_co.xlsx");
    // The exception is caught by hand because its message is compared, which EXPECT_THROW does not
    // do. ADD_FAILURE covers the case that nothing is thrown.
    try {
        export_student_list(out("x.xlsx"), {}, options);
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(), "Không tìm thấy mẫu Excel: " + *options.template_path);
    }

    FakePlatformScope fake;
    // The options below name no form, so the export looks in the mau folder. Pointing the source
    // root at a folder without one keeps the project's own form from being found.
    const ScopedSourceRoot source_root(root() + QStringLiteral("/source"));
    try {
        export_student_list(out("y.xlsx"), {});
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(),
                  "Không tìm thấy mẫu Excel '8a. Mẫu danh sách học viên.xlsx'. Vui lòng đặt "
                  "file trong thư mục mau/ của ứng dụng.");
    }
    // The failed export must not leave a target file, or the check at the end would pass without a
    // second export.
    EXPECT_FALSE(QFile::exists(out("y.xlsx")));
    // Once the form lies there under the expected name, the same kind of call succeeds, so the
    // earlier miss is not remembered.
    QDir().mkpath(root() + QStringLiteral("/source/mau"));
    ASSERT_TRUE(QFile::copy(student_list_template_path(),
                            root() + QStringLiteral("/source/mau/8a. Mẫu danh sách học viên.xlsx")));
    export_student_list(out("y.xlsx"), numbered_students(1));
    EXPECT_TRUE(QFile::exists(out("y.xlsx")));
}
