/*
 * Exports the leave history of students to a workbook and reads it back, checking cell values by
 * position, the header's fill and the raw sheet XML. The documents' fields must land in a fixed
 * column order after a running number, and an empty history still has to give a usable file.
 */
#include "reports/class_leave_excel.h"

#include "reports/workbook_reader.h"
#include "support/test_env.h"
#include "xlsx_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using ClassLeaveExcelTest = TempEnvTest;

TEST_F(ClassLeaveExcelTest, WritesNumberedTextRowsUnderTheColouredHeader) {
    const std::vector<Document> rows{
        Document{{"leave_date", "02/03/2026"},
                 {"student_name", "Nguyễn Văn An"},
                 {"class_name", "Toán 6"},
                 {"reason", "Chuyển trường"},
                 {"notes", "Gia đình chuyển nhà"}},
        // A missing field writes an empty cell; a reason that looks like a
        // formula stays the text that was typed.
        Document{{"leave_date", "01/03/2026"}, {"student_name", "Trần Bình"}, {"reason", "=1+1"}},
    };
    const QString path = root() + QStringLiteral("/out/sub/lich_su.xlsx");
    // The folders out/sub are not made here, so the export must create them. It returns the path
    // it was given.
    ASSERT_EQ(export_class_leaves_excel(rows, path), path);

    const WorkbookReader reader(path);
    EXPECT_EQ(reader.sheet_names(), QStringList{QStringLiteral("HV nghỉ học")});
    const WorkbookSheet& sheet = *reader.sheet(QStringLiteral("HV nghỉ học"));
    // The running number is a numeric cell, while the dates stay text in the form they were given.
    // The rows keep their input order: 02/03 comes before 01/03.
    const QList<QList<Value>> expected{
        {"STT", "Ngày nghỉ", "Học viên", "Lớp", "Lý do", "Ghi chú"},
        {1, "02/03/2026", "Nguyễn Văn An", "Toán 6", "Chuyển trường", "Gia đình chuyển nhà"},
        {2, "01/03/2026", "Trần Bình", Value(), "=1+1", Value()},
    };
    EXPECT_EQ(sheet.max_row(), 3);
    for (int r = 0; r < expected.size(); ++r)
        for (int c = 0; c < expected[r].size(); ++c)
            EXPECT_EQ(sheet.cell(r + 1, c + 1), expected[r][c]) << r << "," << c;

    // A1 and F1 are the two ends of the six header cells; B2 shows that the fill stops at the
    // header.
    EXPECT_EQ(fill_of(path, QStringLiteral("A1")), QStringLiteral("FF126DA6"));
    EXPECT_EQ(fill_of(path, QStringLiteral("F1")), QStringLiteral("FF126DA6"));
    EXPECT_TRUE(fill_of(path, QStringLiteral("B2")).isEmpty());
    // A formula would be stored in an <f> element, so "=1+1" has to appear without one.
    const QByteArray xml = entries_of(path).value("xl/worksheets/sheet1.xml");
    EXPECT_FALSE(xml.contains("<f>")) << "no cell is a formula";
    EXPECT_FALSE(xml.contains("<pane")) << "no frozen panes";
    const QByteArray styles = entries_of(path).value("xl/styles.xml");
    EXPECT_TRUE(styles.contains("<b/>"));
    EXPECT_TRUE(styles.contains("FFFFFFFF"));
}

TEST_F(ClassLeaveExcelTest, AnEmptyHistoryStillGivesTheHeaderRow) {
    const QString path = root() + QStringLiteral("/trong.xlsx");
    export_class_leaves_excel({}, path);
    const WorkbookReader reader(path);
    // One row means the header was written with no numbered line below it.
    EXPECT_EQ(reader.sheet(QStringLiteral("HV nghỉ học"))->max_row(), 1);
}

}  // namespace
