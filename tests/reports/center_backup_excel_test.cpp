/*
 * Exports one payload document to a backup workbook and reads it back, to check which sheets
 * exist, what their rows hold and what is kept out. Lists nested in a record, such as attendance
 * records or receipt lines, are expected on detail sheets where each row repeats its parent's id.
 * The returned counts are compared with the rows on the sheets and the summary page. One test uses
 * a rich payload, one a center with nothing but a name, and the last checks the date text of
 * detail sheets on its own.
 */
#include "reports/center_backup_excel.h"
#include "core/document_helpers.h"
#include "reports/workbook_reader.h"
#include "support/list_helpers.h"
#include "support/printers.h"
#include "support/test_env.h"
#include "xlsx_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The order is part of what is tested: it has to match the workbook exactly, and a sheet's
// position here plus one is the number of its XML part. A new sheet in the export needs its entry
// at the same place.
const QStringList SHEETS = {
    "Thông tin",
    "Trung tâm",
    "Chi nhánh",
    "Người dùng",
    "Học viên",
    "Giáo viên",
    "Nhân sự",
    "Lớp học",
    "Giáo trình",
    "Buổi giáo trình",
    "Lịch học",
    "Phòng học",
    "Lịch nghỉ",
    "Chuyển lớp",
    "Bảng học phí",
    "Phát sinh HP",
    "Thông báo HP",
    "Đề xuất mở lớp",
    "Báo cáo bất thường",
    "Placement",
    "Buổi điểm danh",
    "Cột điểm",
    "Đánh giá",
    "Tệp tin",
    "Cài đặt",
    "Chi phí",
    "Nhật ký",
    "Chi tiết điểm danh",
    "Chi tiết điểm",
    "Nhận xét điểm",
    "Chi tiết học phí",
    "ĐX HV đề xuất",
    "ĐX lịch đề xuất",
    "Sản phẩm kho",
    "Nhập kho",
    "Xuất kho",
    "Nghỉ học",
    "Chi tiết nhập kho",
    "Chi tiết xuất kho",
};

// The column of a sheet whose header is `name`; 0 when there is none.
int column_of(const WorkbookSheet& sheet, const char* name) {
    // Headers are looked up by name in row 1, so most checks survive a column being added or
    // moved. Columns count from 1.
    for (int c = 1; c <= sheet.max_column(); ++c)
        if (sheet.cell(1, c) == Value(name))
            return c;
    // Since 0 is no real column, the tests also use it to assert that a field was left out.
    return 0;
}

// The width a sheet gives its column, or 0 when it sets none.
double column_width(const QByteArray& xml, int column) {
    // Both placeholders take the same number, so only an element that describes this single column
    // matches. A width shared by a span of columns reads as 0.
    const QRegularExpression re(QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"([0-9.]+)\"").arg(column));
    const auto match = re.match(QString::fromUtf8(xml));
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

// Gives the tests one output path, two folders below root().
class CenterBackupWorkbookTest : public TempEnvTest {
protected:
    QString path() const { return root() + QStringLiteral("/out/sub/sao_luu.xlsx"); }
};

}  // namespace

// The payload puts one awkward case into each area: secrets at the top level and nested, text that
// looks like a formula, a record that is no map, a blank remark, and lists that need their own
// sheets.
TEST_F(CenterBackupWorkbookTest, WritesEverySheetInOrderWithDetailsAndNoSecrets) {
    // These two ids are kept in variables because the detail rows are later checked against their
    // parents.
    const ObjectId session_id = new_id();
    const ObjectId proposal_id = new_id();
    // Hashes sit both directly in a user and inside the data of an audit entry, so dropping them
    // from the user columns alone would not pass. The sessions carry three records, of which two
    // are maps, and the proposal has three students and two slots to tell the two detail sheets
    // apart.
    Document payload{
        {"center", Document{{"_id", new_id().hex()},
                            {"name", "Trung tâm Ánh Dương"},
                            {"code", "TTAD"},
                            {"bank_accounts", Array{Value("ẩn")}}}},
        {"backup_time", "10/03/2025 08:15:30"},
        {"actor_name", "Nguyễn Văn A"},
        {"users", list({{{"_id", new_id()},
                         {"username", "admin"},
                         {"password_hash", "$2b$12$secrethash"},
                         {"remember_token_hash", "tokenhash123"},
                         {"permissions", Array{Value("học_viên")}}}})},
        {"students",
         list({{{"_id", new_id()}, {"full_name", "=1+1"}, {"guardians", Array{Document{{"ten", "Mẹ"}}}}},
               {{"_id", new_id()}, {"full_name", "Lê Bình"}, {"fee_exemption", true}}})},
        {"attendance_sessions",
         list({{{"_id", session_id},
                {"class_id", new_id()},
                {"session_date", DateTime::from_civil(2025, 3, 10)},
                {"session_label", "Buổi 1"},
                {"records", Array{Document{{"student_id", "s1"}, {"status", "present"}, {"note", "tốt"}},
                                  Value("not a map"),
                                  Document{{"student_id", "s2"}, {"status", "absent"}, {"notes", "ốm"}}}}}})},
        {"classrooms", list({{{"_id", new_id()},
                              {"name", "Lớp A"},
                              {"grade_report_remarks", Document{{"s1", "Chăm"}, {"s2", "   "}}}}})},
        {"class_proposals",
         list({{{"_id", proposal_id},
                {"class_name", "Lớp mới"},
                {"status", "pending"},
                {"students", Array{Document{{"full_name", "X"}}, Document{{"full_name", "Y"}},
                                   Document{{"full_name", "Z"}}}},
                {"schedule_slots", Array{Document{{"day_of_week", 0}}, Document{{"day_of_week", 2}}}}}})},
        {"audit_logs",
         list({{{"_id", new_id()},
                {"action", "Đổi mật khẩu"},
                {"data", Document{{"password_hash", "$2b$12$auditleak"}, {"ghi_chú", "ổn"}}}}})},
        {"inventory_products", list({{{"_id", new_id()}, {"name", "Sách A1"}, {"quantity", 5}}})},
        {"inventory_receipts",
         list({{{"_id", new_id()},
                {"receipt_date", "01/03/2025"},
                {"supplier", "NXB"},
                {"total_amount", 300000},
                {"lines",
                 Array{Document{{"product_name", "Sách A1"}, {"quantity", 10}, {"line_total", 300000}}}}}})},
        {"inventory_issues", list({{{"_id", new_id()},
                                    {"issue_date", "02/03/2025"},
                                    {"recipient", "Lê Bình"},
                                    {"lines", Array{Document{{"product_name", "Sách A1"}, {"quantity", 1}},
                                                    Document{{"product_name", "Vở"}, {"quantity", 2}}}}}})},
        {"class_leaves",
         list({{{"_id", new_id()}, {"student_name", "Lê Bình"}, {"leave_date", "05/03/2025"}}})},
        {"counts", Document{{"students", 2},
                            {"audit_logs", 1},
                            {"inventory_products", 1},
                            {"inventory_receipts", 1},
                            {"inventory_issues", 1}}},
    };

    const BackupSheetCounts counts = export_center_backup(payload, path());

    const WorkbookReader reader(path());
    EXPECT_EQ(reader.sheet_names(), SHEETS);
    // A fatal check, because the counts are read by position and by name from here on.
    ASSERT_EQ(counts.size(), SHEETS.size());
    // An id stays on one line: wrapped, it runs over the row below.
    for (const char* sheet : {"Xuất kho", "Chi tiết xuất kho"}) {
        // The list index is turned into the part number, which starts at 1: the 36th sheet is
        // sheet36.xml. Column 1 holds the record's own id on the first sheet and the parent's id
        // on the detail sheet.
        const QByteArray xml = sheet_xml(path(), int(SHEETS.indexOf(QString::fromUtf8(sheet))) + 1);
        // An id is 24 hex characters, and two more leave a margin at the cell's edges.
        EXPECT_GE(column_width(xml, 1), 24.0 + 2) << sheet;
    }
    // The summary page counts its rows below the first one: it ends at row 39, which gives 38.
    EXPECT_EQ(counts.front(), std::make_pair(QStringLiteral("Thông tin"), 38));

    // Each part of the package is searched as raw bytes, because cell text may be stored outside
    // the worksheet, for instance in the shared strings.
    for (const auto& [name, data] : entries_of(path()).asKeyValueRange()) {
        EXPECT_FALSE(data.contains("$2b$")) << name.toStdString();
        EXPECT_FALSE(data.contains("tokenhash")) << name.toStdString();
        // Formulas can stand only in worksheet parts, so other parts are not searched for them.
        if (name.startsWith(u"xl/worksheets/")) {
            EXPECT_FALSE(data.contains("<f>")) << name.toStdString();
        }
    }

    // Every record the summary counts has its rows.
    const auto rows_on = [&counts](const char* sheet) {
        for (const auto& [name, rows] : counts)
            if (name == QString::fromUtf8(sheet))
                return rows;
        // An unknown sheet gives -1, which cannot be mistaken for a sheet with 0 rows.
        return -1;
    };
    EXPECT_EQ(rows_on("Sản phẩm kho"), 1);
    EXPECT_EQ(rows_on("Nhập kho"), 1);
    EXPECT_EQ(rows_on("Xuất kho"), 1);
    EXPECT_EQ(rows_on("Nghỉ học"), 1);
    EXPECT_EQ(rows_on("Chi tiết nhập kho"), 1);
    // The single issue has two lines, and each line becomes a row.
    EXPECT_EQ(rows_on("Chi tiết xuất kho"), 2);
    const WorkbookSheet& issues = *reader.sheet(QStringLiteral("Xuất kho"));
    EXPECT_EQ(issues.cell(2, column_of(issues, "recipient")), Value("Lê Bình"));
    EXPECT_EQ(column_of(issues, "lines"), 0) << "the lines have their own sheet";
    const WorkbookSheet& issue_lines = *reader.sheet(QStringLiteral("Chi tiết xuất kho"));
    EXPECT_EQ(issue_lines.cell(3, column_of(issue_lines, "product_name")), Value("Vở"));
    // Row 3 is the second line. The date belongs to the issue and is repeated beside each of its
    // lines, so a row can be read alone.
    EXPECT_EQ(issue_lines.cell(3, column_of(issue_lines, "issue_date")), Value("02/03/2025"));

    const WorkbookSheet& info = *reader.sheet(QStringLiteral("Thông tin"));
    EXPECT_EQ(info.cell(QStringLiteral("B2")), Value("Trung tâm Ánh Dương"));
    EXPECT_EQ(info.cell(QStringLiteral("A7")), Value("Mục"));
    EXPECT_EQ(info.cell(QStringLiteral("B7")), Value("Số bản ghi"));
    EXPECT_EQ(info.cell(QStringLiteral("A10")), Value("Học viên"));
    // The counts block has its heading in row 7 and runs from row 8 to row 39, so the students are
    // its third entry.
    EXPECT_EQ(info.cell(QStringLiteral("B10")), Value(2));
    EXPECT_EQ(info.cell(QStringLiteral("A39")), Value("Nhật ký hoạt động"));
    EXPECT_EQ(info.max_row(), 39);

    const WorkbookSheet& users = *reader.sheet(QStringLiteral("Người dùng"));
    // The field is left out as a column, not just emptied.
    EXPECT_EQ(column_of(users, "password_hash"), 0);
    // A list without a detail sheet is written as compact JSON in one cell, with Vietnamese
    // letters kept readable.
    EXPECT_EQ(users.cell(2, column_of(users, "permissions")), Value("[\"học_viên\"]"));

    const WorkbookSheet& students = *reader.sheet(QStringLiteral("Học viên"));
    // Text beginning with an equals sign gets an apostrophe in front, so it stays text even if the
    // cell is edited or copied elsewhere.
    EXPECT_EQ(students.cell(2, 2), Value("'=1+1"));
    EXPECT_EQ(students.cell(2, column_of(students, "guardians")), Value("[{\"ten\":\"Mẹ\"}]"));
    // A boolean stays a boolean cell and is not turned into text.
    EXPECT_EQ(students.cell(3, column_of(students, "fee_exemption")), Value(true));

    const WorkbookSheet& sessions = *reader.sheet(QStringLiteral("Buổi điểm danh"));
    // The main sheet keeps the full ISO form, while the detail sheet below shows the same moment
    // as day, month, year and minutes.
    EXPECT_EQ(sessions.cell(2, 3), Value("2025-03-10T00:00:00.000"));
    const WorkbookSheet& records = *reader.sheet(QStringLiteral("Chi tiết điểm danh"));
    // Header plus two rows: the entry that is no map is skipped without stopping the export.
    EXPECT_EQ(records.max_row(), 3);
    EXPECT_EQ(records.cell(2, 1), Value(session_id.hex()));
    EXPECT_EQ(records.cell(2, 3), Value("10/03/2025 00:00"));
    EXPECT_EQ(records.cell(2, 7), Value("tốt"));
    EXPECT_EQ(records.cell(3, 7), Value("ốm"));  // older sessions keep it under `notes`

    const WorkbookSheet& remarks = *reader.sheet(QStringLiteral("Nhận xét điểm"));
    // The remark of s2 is only spaces and gets no row, which leaves the header and the one for s1.
    EXPECT_EQ(remarks.max_row(), 2);
    EXPECT_EQ(remarks.cell(2, 4), Value("Chăm"));

    const WorkbookSheet& proposals = *reader.sheet(QStringLiteral("Đề xuất mở lớp"));
    EXPECT_EQ(proposals.max_row(), 2);
    // As with the issue lines, the nested list is no column here; its three students give rows 2
    // to 4 of their own sheet.
    EXPECT_EQ(column_of(proposals, "students"), 0);
    EXPECT_EQ(reader.sheet(QStringLiteral("ĐX HV đề xuất"))->max_row(), 4);
    const WorkbookSheet& slot_rows = *reader.sheet(QStringLiteral("ĐX lịch đề xuất"));
    EXPECT_EQ(slot_rows.max_row(), 3);
    // Row 3 is the second slot. It carries the id of its proposal, and the day stays a number.
    EXPECT_EQ(slot_rows.cell(3, 1), Value(proposal_id.hex()));
    EXPECT_EQ(slot_rows.cell(3, 3), Value(2));

    const WorkbookSheet& audit = *reader.sheet(QStringLiteral("Nhật ký"));
    // The hash is removed from inside the nested data while the neighbouring entry is kept.
    EXPECT_EQ(audit.cell(2, column_of(audit, "data")), Value("{\"ghi_chú\":\"ổn\"}"));
}

// Lists missing from the payload count as empty: each sheet is still written, so a backup has the
// same structure whatever the center holds.
TEST_F(CenterBackupWorkbookTest, EmptyCenterWithoutCountsGivesHeaderOnlySheetsAndZeroCounts) {
    const Document payload{{"center", Document{{"name", "Trống"}}}};
    const BackupSheetCounts counts = export_center_backup(payload, path());

    const WorkbookReader reader(path());
    EXPECT_EQ(reader.sheet_names(), SHEETS);
    const WorkbookSheet& info = *reader.sheet(QStringLiteral("Thông tin"));
    // The summary rows are present even though the payload has no counts, and each shows 0 instead
    // of an empty cell.
    for (int row = 8; row <= 39; ++row)
        EXPECT_EQ(info.cell(row, 2), Value(0)) << row;
    // The first two sheets are left out because they do have rows: the summary, and the center
    // itself with its name. From the third on, only the header remains.
    for (qsizetype i = 2; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i].second, 0) << counts[i].first.toStdString();
        EXPECT_EQ(reader.sheet(counts[i].first)->max_row(), 1) << counts[i].first.toStdString();
    }
    // The third sheet is one of the empty ones, which shows that freezing the header does not
    // depend on data.
    const QByteArray sheet = entries_of(path()).value(QStringLiteral("xl/worksheets/sheet3.xml"));
    EXPECT_TRUE(sheet.contains("topLeftCell=\"A2\"")) << "header row frozen";
}

// Text is reformatted only when it holds both a date and a time. The offset is not applied: 23:30
// with Z and 23:30 with +07:00 both give 23:30, so the hour stays as it was recorded.
TEST(BackupDetailDate, FormatsDateTimesAndIsoTextAsWrittenAndLeavesTheRest) {
    // The later rows cover what is handed back unchanged: a date without a time, words that merely
    // contain a T, and a number as its digits. A null value becomes empty text.
    const struct {
        Value value;
        QString expected;
    } cases[] = {
        {DateTime::from_civil(2025, 3, 10, 7, 5), "10/03/2025 07:05"},
        {"2025-03-10T23:30:00Z", "10/03/2025 23:30"},
        {"2025-03-10T23:30:00+07:00", "10/03/2025 23:30"},
        {"2025-03-10", "2025-03-10"},
        {"Tuesday", "Tuesday"},
        {"bad T text", "bad T text"},
        {Value(), ""},
        {42, "42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_backup_detail_date(c.value), c.expected) << c.value.text().toStdString();
}
