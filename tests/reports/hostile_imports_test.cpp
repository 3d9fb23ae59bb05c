// The three imports against files made to crash, freeze or exhaust them:
// each is read or refused with a message, quickly and without a copy of a
// long text per cell.
#include "reports/center_import_excel.h"
#include "reports/grade_templates.h"
#include "reports/student_import_excel.h"
#include "reports/workbook_reader.h"
#include "support/hostile_workbooks.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

// A cell with a value past the last row an import reads.
hostile::Entries past_the_last_row() {
    // Row 200001 is one past the 200,000 named in the expected refusal, so this is the smallest
    // overrun. Only two cells are stored, so it is the row number and not the file's size that
    // must be caught.
    return hostile::workbook(
        R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="200001"><c r="A200001"><v>1</v></c></row>)");
}

struct Case {
    const char* name;
    hostile::Entries entries;
    const char* message;  // a part of the refusal
};

// Each message is matched as a substring, so it holds only the telling words of the refusal. Both
// entity cases expect the same words: the DTD itself is refused, even when the entity is used in a
// formula.
std::vector<Case> refused_by_every_import() {
    return {
        {"nested shared string", hostile::nested_shared_string(60000), "lồng nhau quá sâu"},
        {"nested inline string", hostile::nested_inline_string(60000), "lồng nhau quá sâu"},
        {"cell longer than a cell holds", hostile::long_shared_string(100000, 10), "Ô A1 của trang"},
        {"value past the last row read", past_the_last_row(), "có dữ liệu quá dòng 200.000"},
        {"entity declared in the sheet", hostile::entity_workbook(hostile::EntityPlace::Cell, 4000, 100),
         "khai báo DTD"},
        {"entity in a skipped formula", hostile::entity_workbook(hostile::EntityPlace::Formula, 4000, 100),
         "khai báo DTD"},
        {"long number format", hostile::long_number_format(64 * 1024, 100), "định dạng số dài hơn 255"},
        {"blanks after the data", hostile::after_sheet_data(hostile::repeated(" ", 2 * MAX_XML_TOKEN_BYTES)),
         "đoạn XML quá dài"},
    };
}

class HostileImportsTest : public TempEnvTest {
protected:
    // Calls that give no name reuse one path, so a workbook must be read before the next is
    // written. A failed write is recorded by EXPECT, but the path is still returned and the test
    // goes on.
    QString write(const hostile::Entries& entries, const char* name = "hostile.xlsx") {
        const QString path = root() + QStringLiteral("/") + QString::fromUtf8(name);
        EXPECT_TRUE(hostile::write_workbook(path, entries));
        return path;
    }
};

TEST_F(HostileImportsTest, EveryImportRefusesWhatTheReaderRefusesWithAShortMessage) {
    for (const Case& c : refused_by_every_import()) {
        // The same file goes to all three imports, which report a refusal in a field and not by an
        // exception: fatal in the first two, failure in the third.
        const QString path = write(c.entries);
        const QString expected = QString::fromUtf8(c.message);
        const QString student = parse_student_import_excel(path).fatal;
        const QString center = parse_center_import_excel(path).fatal;
        const QString grade = read_grade_upload(path).failure;
        for (const QString& message : {student, center, grade}) {
            EXPECT_TRUE(message.contains(expected)) << c.name << ": " << message.toStdString();
            // Quoting an oversized text back whole would break this bound, which counts UTF-16
            // units.
            EXPECT_LT(message.size(), 300) << c.name;
        }
    }
}

TEST_F(HostileImportsTest, CellsNamingOneLongTextShareItInTheRows) {
    // Ten thousand characters with blanks around them, so that trimming has
    // work to do: done once per text, not once per cell.
    const QString name = QStringLiteral(" ") + QString(10000, u'\u00EA') + QStringLiteral(" ");
    const QString trimmed = name.trimmed();

    const CenterImportParseResult centers =
        parse_center_import_excel(write(hostile::center_sheet(name, 300)));
    ASSERT_TRUE(centers.fatal.isEmpty()) << centers.fatal.toStdString();
    // The row count is asserted first because the checks below index row 299.
    ASSERT_EQ(centers.rows.size(), 300);
    EXPECT_EQ(centers.rows[0].values.value(QStringLiteral("name")), trimmed);
    // constData() gives the address of the characters, so this compares buffers and not text. Two
    // different columns, in the first and last rows, must point to one trimmed string; a copy made
    // per cell would hold equal text at another address.
    EXPECT_EQ(centers.rows[0].values.value(QStringLiteral("name")).constData(),
              centers.rows[299].values.value(QStringLiteral("admin_full_name")).constData());

    const StudentImportParseResult students =
        parse_student_import_excel(write(hostile::student_sheet(name, 300)));
    ASSERT_TRUE(students.fatal.isEmpty()) << students.fatal.toStdString();
    ASSERT_EQ(students.rows.size(), 300);
    EXPECT_EQ(students.rows[0].values.value(QStringLiteral("full_name")).constData(),
              students.rows[299].values.value(QStringLiteral("notes")).constData());

    const GradeUpload grades = read_grade_upload(write(hostile::grade_sheet(name, 300)));
    ASSERT_TRUE(grades.failure.isEmpty()) << grades.failure.toStdString();
    ASSERT_EQ(grades.single.rows.size(), 300u);
    EXPECT_EQ(grades.single.rows[0].full_name.constData(), grades.single.rows[299].full_name.constData());
}

TEST_F(HostileImportsTest, AScoreErrorQuotesOnlyTheStartOfTheCell) {
    const QString long_score = QStringLiteral("chín ") + QString(30000, u'x');
    const GradeUpload upload =
        read_grade_upload(write(hostile::grade_sheet(QStringLiteral("An"), 2, long_score)));
    // The opening word keeps the cell from being a number, and the whole cell is 30,005 characters
    // long. The message names the cell, quotes its start and marks the cut with an ellipsis.
    EXPECT_TRUE(upload.failure.startsWith(QStringLiteral("Điểm không hợp lệ ở ô C6: \"chín xxx")))
        << upload.failure.toStdString();
    EXPECT_TRUE(upload.failure.contains(QStringLiteral("…")));
    EXPECT_LT(upload.failure.size(), 100);
}

TEST_F(HostileImportsTest, ThousandsOfTabsOverOneSheetAreReadOnce) {
    QStringList tabs;
    for (int i = 1; i <= 1000; ++i)
        tabs << QStringLiteral("Trang %1").arg(i);
    // A tab name far longer than any label is looked at without being folded whole.
    tabs[0] = QString(400000, u'\u00EA');
    const QString path = write(hostile::center_sheet(QStringLiteral("Trung tâm Sao Mai"), 20, tabs));
    const CenterImportParseResult centers = parse_center_import_excel(path);
    ASSERT_TRUE(centers.fatal.isEmpty()) << centers.fatal.toStdString();
    // 20 rows and not 20 × 1000 show that the sheet behind the tabs was taken once. Row 21 for the
    // last record leaves row 1 to the headings.
    EXPECT_EQ(centers.rows.size(), 20);
    EXPECT_EQ(centers.rows.last().excel_row, 21);
}

}  // namespace
