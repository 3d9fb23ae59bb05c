/*
 * Exports lists of unpaid tuition and reads the workbooks back, comparing whole rows by value. The
 * layout under test is fixed at the top, with titles in rows 1 to 3 and the header in row 5, and
 * grows below: students start at row 6 and the total follows directly. Raw XML is searched for
 * what cell values can't show, such as number formats, frozen panes and formulas.
 */
#include "reports/unpaid_tuition_excel.h"

#include "reports/workbook_reader.h"
#include "support/test_env.h"
#include "xlsx_fixture.h"

#include <gtest/gtest.h>

namespace {

using UnpaidTuitionExcelTest = TempEnvTest;

// Its order is also the column order that the rows below are compared in.
const QList<Value> HEADER{"STT",     "Học viên", "Lớp",        "Tháng",  "Phải đóng",
                          "Đã đóng", "Còn lại",  "Trạng thái", "Ghi chú"};

// Reads a fixed nine columns, starting at 1, and keeps empty cells as null values. A comparison
// therefore also catches text in a cell that should be blank.
QList<Value> row_values(const WorkbookSheet& sheet, int row) {
    QList<Value> values;
    for (int column = 1; column <= 9; ++column)
        values << sheet.cell(row, column);
    return values;
}

// With two students the total is on row 8. It sums the three money columns separately: 1000000 +
// 800000 due, 400000 + 0 paid and 600000 + 800000 remaining, giving 1800000, 400000 and 1400000.
TEST_F(UnpaidTuitionExcelTest, WritesHeaderRowsAndATotalUnderTheLastStudent) {
    const std::vector<UnpaidTuitionListRow> rows{
        {QStringLiteral("Nguyễn An"), QStringLiteral("Toán 6A"), QStringLiteral("Tháng 09/2025"), 1'000'000,
         400'000, 600'000, QStringLiteral("partial"), QStringLiteral("Trừ 1 buổi")},
        // A status the labels do not know is written as stored; a name that
        // looks like a formula stays text.
        {QStringLiteral("=Trần Chi"),
         QStringLiteral("Văn 7"),
         QStringLiteral("Tháng 10/2025"),
         800'000,
         0,
         800'000,
         QStringLiteral("overdue"),
         {}},
    };
    // Neither folder in this path has been made by the test, so the export must create them.
    const QString path = root() + QStringLiteral("/new/folder/chua_dong.xlsx");
    ASSERT_EQ(export_unpaid_tuition_list(path, rows,
                                         {.center_name = QStringLiteral("Trung tâm Sao Mai"),
                                          .period_label = QStringLiteral("Tháng 09/2025")}),
              path);

    const WorkbookReader reader(path);
    EXPECT_EQ(reader.sheet_names(), QStringList{QStringLiteral("Chưa đóng HP")});
    const WorkbookSheet& sheet = *reader.sheet(QStringLiteral("Chưa đóng HP"));
    EXPECT_EQ(sheet.cell(QStringLiteral("A1")), Value("Trung tâm Sao Mai"));
    EXPECT_EQ(sheet.cell(QStringLiteral("A2")), Value("DANH SÁCH HỌC VIÊN CHƯA ĐÓNG HỌC PHÍ"));
    EXPECT_EQ(sheet.cell(QStringLiteral("A3")), Value("Tháng 09/2025"));
    EXPECT_EQ(row_values(sheet, 5), HEADER);
    // The row number in the first column is counted by the export, not taken from the input. The
    // stored status "partial" is replaced by its label.
    EXPECT_EQ(row_values(sheet, 6), (QList<Value>{1, "Nguyễn An", "Toán 6A", "Tháng 09/2025", 1000000, 400000,
                                                  600000, "Đóng một phần", "Trừ 1 buổi"}));
    EXPECT_EQ(row_values(sheet, 7), (QList<Value>{2, "=Trần Chi", "Văn 7", "Tháng 10/2025", 800000, 0, 800000,
                                                  "overdue", Value()}));
    EXPECT_EQ(row_values(sheet, 8),
              (QList<Value>{"Tổng", Value(), Value(), Value(), 1800000, 400000, 1400000, Value(), Value()}));
    EXPECT_EQ(sheet.max_row(), 8);

    const QMap<QString, QByteArray> entries = entries_of(path);
    // Amounts are stored as plain numbers, so the thousands grouping has to come from a cell
    // format.
    EXPECT_TRUE(entries.value(QStringLiteral("xl/styles.xml")).contains("formatCode=\"#,##0\""));
    const QByteArray xml = entries.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_FALSE(xml.contains("<pane")) << "no frozen panes";
    EXPECT_TRUE(xml.contains("<f>") == false) << "a typed name never becomes a formula";
}

// Without options the center name falls back to "Trung tâm" and the period cell stays empty, but
// the header doesn't move up. With no students the total takes the first data row and shows zeros
// rather than blanks.
TEST_F(UnpaidTuitionExcelTest, AnEmptyListStillHasItsHeaderAndAZeroTotalAtRowSix) {
    const QString path = root() + QStringLiteral("/trong.xlsx");
    export_unpaid_tuition_list(path, {});

    const WorkbookReader reader(path);
    const WorkbookSheet& sheet = *reader.active_sheet();
    EXPECT_EQ(sheet.cell(QStringLiteral("A1")), Value("Trung tâm"));
    EXPECT_EQ(sheet.cell(QStringLiteral("A3")), Value());
    EXPECT_EQ(row_values(sheet, 5), HEADER);
    EXPECT_EQ(row_values(sheet, 6),
              (QList<Value>{"Tổng", Value(), Value(), Value(), 0, 0, 0, Value(), Value()}));
}

}  // namespace
