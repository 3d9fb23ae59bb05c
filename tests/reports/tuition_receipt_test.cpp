/*
 * Exports cash receipts to xlsx files, reads them back and compares cell text, and for layout
 * searches the raw sheet XML. Most tests start from RECEIPT_BILL and a paid_line with a few fields
 * replaced, so each case shows just what it changes. The fixture pins the clock, because today's
 * date is the fallback when a payment date is absent or unreadable. Times without a zone are read
 * as UTC and printed in the process's time zone, so a test that changes the zone has to put it
 * back.
 */
#include "reports/tuition_receipt.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_reader.h"
#include "support/fixed_times.h"
#include "support/printers.h"
#include "support/seams.h"
#include "support/test_env.h"
#include "xlsx_fixture.h"

#include <QFileInfo>

#include <ctime>

#include <gtest/gtest.h>

namespace {

// The bill's month appears in the reason for payment, while the receipt date and the book year
// follow paid_at. The two can differ, as in the case paid in December 2024 for March 2025.
const Document RECEIPT_BILL = {{"year", 2025}, {"month", 3}, {"class_name", "Anh văn 1"}};

// The spaces around the name and the receipt number are deliberate: the receipt must print both
// trimmed. Fields in extra are set last, so they replace the defaults of the same key.
Document paid_line(Document extra = {}) {
    Document line{{"student_name", " Nguyễn Văn An "},
                  {"amount_due", 1500000},
                  {"amount_paid", 1500000},
                  {"receipt_number", " PT-007 "},
                  {"paid_at", "2025-03-05T09:30:00"}};
    for (const auto& [key, value] : extra)
        line.set(key, value);
    return line;
}

QString print_area(const QString& path) {
    // Takes the text between the opening tag of the first sheet's print area and the next closing
    // tag. Without such a tag the result is empty, so a comparison with a real range fails.
    const QString workbook = QString::fromUtf8(entries_of(path).value("xl/workbook.xml"));
    return workbook.section(QStringLiteral("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">"), 1)
        .section(QStringLiteral("</definedName>"), 0, 0);
}

class TuitionReceiptTest : public TempEnvTest {
protected:
    QString out(const char* name) const { return root() + QStringLiteral("/out/") + QString::fromUtf8(name); }

    // Held as a member so the fixed time lasts for the whole test. The fallback dates expected
    // below, 05/03/2026, depend on it.
    const ScopedClock _clock{[] { return MARCH_5_NOON; }};
};

// Pins the full layout for one item. The table starts at row 15 and keeps at least three rows, so
// a single item leaves rows 16 and 17 blank and the total lands on row 18. The amount in words,
// the signatures and the print area are all placed relative to that total.
TEST_F(TuitionReceiptTest, OneItemReceiptHasItsTotalWordsAndPrintAreaInPlace) {
    const QString path = out("phieu_thu.xlsx");
    const Document center{{"name", "Trung tâm Ánh Dương"},
                          {"representative", "Lê Thị Hoa"},
                          {"tax_code", "0101234567"},
                          {"address", "12 Lê Lợi, Huế"}};
    ASSERT_EQ(
        export_tuition_cash_receipt(
            path,
            {.center = center, .bill = RECEIPT_BILL, .line = paid_line(), .payer_address = " 5 Trần Phú "}),
        path);

    const WorkbookReader reader(path);
    ASSERT_EQ(reader.sheet_names(), QStringList{"Phieu thu"});
    const WorkbookSheet& sheet = reader.sheets().first();
    // The representative's name, in capitals, takes precedence over the center's name in A1.
    // Labels and values share one cell, so each text is compared whole.
    const struct {
        const char* cell;
        const char* text;
    } expected[] = {
        {"A1", "HỘ, CÁ NHÂN KINH DOANH: LÊ THỊ HOA"},
        {"E1", "Quyển số: 1/2025"},
        {"A2", "Mã số thuế: 0101234567"},
        {"E2", "Số: PT-007"},
        {"A3", "Địa chỉ: 12 Lê Lợi, Huế"},
        {"A5", "PHIẾU THU"},
        {"A6", "Ngày 05 tháng 03 năm 2025"},
        {"A8", "Họ tên người nộp tiền (Phụ huynh/Học sinh): Nguyễn Văn An"},
        {"A9", "Địa chỉ: 5 Trần Phú"},
        {"A10", "Lý do nộp: Thu học phí tháng 03/2025"},
        {"A11", "Hình thức thanh toán: ☑ Tiền mặt     ☐ Chuyển khoản"},
        {"A13", "Bảng kê chi tiết học phí/dịch vụ:"},
        {"B14", "Nội dung (Tên khóa học/Học viên)"},
        {"F14", "Thành tiền"},
        {"A15", "1"},
        {"B15", "Học phí tháng 03/2025\nNguyễn Văn An\n(Anh văn 1)"},
        {"C15", "Tháng"},
        {"D15", "1"},
        {"E15", "1.500.000"},
        {"F15", "1.500.000"},
        {"A18", "TỔNG CỘNG"},
        {"F18", "1.500.000"},
        {"A20", "Đã nhận đủ số tiền (viết bằng chữ): Một triệu năm trăm nghìn đồng chẵn."},
        {"D22", "Ngày 05 tháng 03 năm 2025"},
        {"A23", "Người lập"},
        {"B23", "Người nộp tiền"},
        {"C23", "Thủ quỹ"},
        {"E23", "Đại diện hộ kinh doanh"},
        {"A24", "(Ký, họ tên)"},
        {"E24", "(Ký, họ tên)"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(sheet.cell(e.cell).text(), QString::fromUtf8(e.text)) << e.cell;
    // Money is text with dots, never a number a spreadsheet would regroup.
    EXPECT_TRUE(sheet.cell("F18").is_string());
    // A16 and F17 are in the blank filler rows; A19 and A21 are the spacer rows around the amount
    // in words.
    for (const char* empty : {"A16", "F17", "A19", "A21"})
        EXPECT_TRUE(sheet.cell(empty).is_null()) << empty;
    // The last text is on row 24, yet the print area checked below runs to row 28, which leaves
    // blank space under the signature captions.
    EXPECT_EQ(sheet.max_row(), 24);

    const QByteArray xml = entries_of(path).value("xl/worksheets/sheet1.xml");
    for (const char* range : {"A1:D1", "E1:F1", "A3:F3", "A5:F5", "A18:E18", "A20:F20", "D22:F22", "C23:D23",
                              "E23:F23", "C24:D24", "E24:F24"})
        EXPECT_TRUE(has_merge(xml, range)) << range;
    EXPECT_EQ(row_height(xml, 5), 28);
    EXPECT_EQ(row_height(xml, 14), 36);
    EXPECT_EQ(row_height(xml, 15), 51);  // three lines of content
    EXPECT_EQ(row_height(xml, 16), 22);
    EXPECT_EQ(row_height(xml, 18), 24);
    EXPECT_EQ(row_height(xml, 28), 18);
    EXPECT_EQ(print_area(path), "'Phieu thu'!$A$1:$F$28");
    // The two settings work together: fitToPage turns scaling on, and a fitToHeight of 0 leaves
    // the number of pages down free, so only the width is fitted.
    EXPECT_TRUE(xml.contains("<pageSetUpPr fitToPage=\"1\"/>"));
    EXPECT_TRUE(xml.contains("<pageSetup paperSize=\"9\" fitToHeight=\"0\" orientation=\"portrait\"/>"))
        << xml.toStdString();
    EXPECT_TRUE(
        xml.contains("<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.5\" bottom=\"0.5\" header=\"0.2\" "
                     "footer=\"0.2\"/>"));
}

// Each case gives the inputs and the five header texts they must produce. Unknown text prints as a
// dash, whereas an unknown date falls back to the fixed clock, and the book year follows whichever
// date was used.
TEST_F(TuitionReceiptTest, MissingValuesPrintAsDashesOrFallBack) {
    struct Case {
        const char* label;
        std::optional<Document> center;
        Document bill;
        Document line;
        const char* business;
        const char* book;
        const char* number;
        const char* date;
        const char* reason;
    };
    // A positive amount_paid is all a line needs to get a receipt; the name, number and date may
    // be absent.
    const Document bare_line{{"amount_paid", 800000}};
    const Case cases[] = {
        {"nothing known: today and dashes", std::nullopt, Document{}, bare_line, "HỘ, CÁ NHÂN KINH DOANH: —",
         "Quyển số: 1/2026", "Số: —", "Ngày 05 tháng 03 năm 2026", "Lý do nộp: Thu học phí tháng 03/2026"},
        {"name without representative, stored date", Document{{"name", "Trung tâm Ánh Dương"}}, RECEIPT_BILL,
         paid_line({{"paid_at", DateTime::from_civil(2024, 12, 31, 23, 0, 0)}, {"receipt_number", ""}}),
         "HỘ, CÁ NHÂN KINH DOANH: TRUNG TÂM ÁNH DƯƠNG", "Quyển số: 1/2024", "Số: —",
         "Ngày 31 tháng 12 năm 2024", "Lý do nộp: Thu học phí tháng 03/2025"},
        {"unreadable date", std::nullopt, RECEIPT_BILL, paid_line({{"paid_at", "hôm qua"}}),
         "HỘ, CÁ NHÂN KINH DOANH: —", "Quyển số: 1/2026", "Số: PT-007", "Ngày 05 tháng 03 năm 2026",
         "Lý do nộp: Thu học phí tháng 03/2025"},
    };
    // The cases share one path, so each export must replace the workbook of the previous one. The
    // 23:00 case stays on 31 December only while the process runs in UTC; seven hours further east
    // it would already be 2025.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = out("receipt.xlsx");
        export_tuition_cash_receipt(path, {.center = c.center, .bill = c.bill, .line = c.line});
        // Copied by value because the reader is a temporary that is gone at the end of this
        // statement.
        const WorkbookSheet sheet = WorkbookReader(path).sheets().first();
        EXPECT_EQ(sheet.cell("A1").text(), QString::fromUtf8(c.business));
        EXPECT_EQ(sheet.cell("E1").text(), QString::fromUtf8(c.book));
        EXPECT_EQ(sheet.cell("E2").text(), QString::fromUtf8(c.number));
        EXPECT_EQ(sheet.cell("A6").text(), QString::fromUtf8(c.date));
        EXPECT_EQ(sheet.cell("A10").text(), QString::fromUtf8(c.reason));
        // The payer's address is left out in these cases too, so A9 shows a dash like the center's
        // own lines.
        if (!c.center) {
            EXPECT_EQ(sheet.cell("A2").text(), "Mã số thuế: —");
            EXPECT_EQ(sheet.cell("A3").text(), "Địa chỉ: —");
            EXPECT_EQ(sheet.cell("A9").text(), "Địa chỉ: —");
        }
    }
}

// Cash taken at 01:30 on 1 January in the center is 18:30 on 31 December in
// UTC: the receipt carries the center's day and that year's book.
TEST_F(TuitionReceiptTest, TheReceiptIsDatedByTheCentersDay) {
    qputenv("TZ", "Asia/Ho_Chi_Minh");
    // The C library takes up a changed TZ when tzset runs, so setting the variable alone is not
    // enough.
    tzset();
    const QString path = out("receipt_local.xlsx");
    // The same moment as a DateTime and as zoneless text: both count as UTC and must give the same
    // local day.
    for (const Value& paid_at : {Value(DateTime::from_civil(2024, 12, 31, 18, 30, 0)),
                                 Value(QStringLiteral("2024-12-31T18:30:00"))}) {
        export_tuition_cash_receipt(
            path, {.center = std::nullopt, .bill = RECEIPT_BILL, .line = paid_line({{"paid_at", paid_at}})});
        const WorkbookSheet sheet = WorkbookReader(path).sheets().first();
        EXPECT_EQ(sheet.cell("E1").text(), "Quyển số: 1/2025");
        EXPECT_EQ(sheet.cell("A6").text(), "Ngày 01 tháng 01 năm 2025");
    }
    // Later tests in this process expect UTC dates.
    qputenv("TZ", "UTC");
    tzset();
}

// Separates building items from exporting. The item list falls back to the amount due, 800000,
// when nothing was paid, but the export refuses such a line, so no receipt can claim money that
// was never received.
TEST_F(TuitionReceiptTest, LineWithoutPaymentGetsNoReceipt) {
    const Document unpaid = paid_line({{"amount_paid", 0}, {"amount_due", 800000}});
    // On its own the item list still prices the line at what is due.
    const std::vector<TuitionReceiptItem> items = build_tuition_receipt_items(RECEIPT_BILL, unpaid);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].unit_price, Value(800000));
    EXPECT_EQ(items[0].amount, Value(800000));

    // Zero, negative, unreadable and null amounts all count as no payment.
    for (const Value& paid : {Value(0), Value(-5), Value("abc"), Value()}) {
        SCOPED_TRACE(paid.text().toStdString());
        const QString path = out("unpaid.xlsx");
        Document line = unpaid;
        line.set("amount_paid", paid);
        EXPECT_THROW(export_tuition_cash_receipt(path, {.bill = RECEIPT_BILL, .line = line}),
                     ValidationError);
        // The refusal must come before anything is written, so no file is left at the path.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// The items passed in replace the one derived from the line: the total is 1500000 + 120000 + 50000
// + 0 = 1670000, not the 1500000 in amount_paid. An empty unit becomes "Tháng", and a missing or
// zero quantity becomes 1.
TEST_F(TuitionReceiptTest, GivenItemsFillTheirLeftOutValuesAndGrowTheTable) {
    const std::vector<TuitionReceiptItem> items = {
        {"Học phí", "", 2, 750000, Value()},          // amount = price × quantity
        {"Giáo trình", "Quyển", 0, Value(), 120000},  // quantity 1, price = amount
        {"Đồng phục", "Bộ", Value(), "50000.5", Value()},
        {"Miễn giảm", "", Value(), Value(), Value()},
    };
    const QString path = out("items.xlsx");
    export_tuition_cash_receipt(path, {.bill = RECEIPT_BILL, .line = paid_line(), .items = items});
    const WorkbookSheet sheet = WorkbookReader(path).sheets().first();
    // The price given as the text "50000.5" is read as a number and printed as 50.000, not 50.001.
    const QStringList rows[] = {{"1", "Học phí", "Tháng", "2", "750.000", "1.500.000"},
                                {"2", "Giáo trình", "Quyển", "1", "120.000", "120.000"},
                                {"3", "Đồng phục", "Bộ", "1", "50.000", "50.000"},
                                {"4", "Miễn giảm", "Tháng", "1", "0", "0"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(sheet.cell(15 + r, c + 1).text(), rows[r][c]) << 15 + r << "," << c + 1;
    // Four items fill rows 15 to 18, one more than the minimum table, so the total and everything
    // below it move down one row and the print area ends at 29 instead of 28.
    EXPECT_EQ(sheet.cell("A19").text(), "TỔNG CỘNG");
    EXPECT_EQ(sheet.cell("F19").text(), "1.670.000");
    EXPECT_EQ(sheet.cell("A21").text(),
              "Đã nhận đủ số tiền (viết bằng chữ): Một triệu sáu trăm bảy mươi nghìn đồng chẵn.");
    EXPECT_EQ(print_area(path), "'Phieu thu'!$A$1:$F$29");

    // A total of zero is accepted when the items say so, since the line itself was paid. The
    // wording then has no "chẵn" at the end.
    const QString zero = out("zero.xlsx");
    export_tuition_cash_receipt(zero, {.bill = RECEIPT_BILL,
                                       .line = paid_line(),
                                       .items = std::vector<TuitionReceiptItem>{{"Quà tặng", "", 1, 0, 0}}});
    const WorkbookSheet zero_sheet = WorkbookReader(zero).sheets().first();
    EXPECT_EQ(zero_sheet.cell("F18").text(), "0");
    EXPECT_EQ(zero_sheet.cell("A20").text(), "Đã nhận đủ số tiền (viết bằng chữ): Không đồng.");
}

// The expected heights fit 15 points a line plus 6, held between the smallest and largest values.
// One line gives 21, which is raised to 24 for the blank text and to 22 for the empty one; three
// lines give 51.
TEST_F(TuitionReceiptTest, RowHeightFollowsTheLinesOfTheText) {
    const struct {
        const char* text;
        double width;
        double smallest;
        double largest;
        double height;
    } rows[] = {
        {"   ", 104, 24, 120, 24},
        {"ngắn", 104, 18, 120, 21},
        {"a\n\nb", 40, 28, 140, 51},  // an empty line counts as a line
        {"", 4, 22, 120, 22},
    };
    for (const auto& row : rows)
        EXPECT_EQ(
            estimate_receipt_row_height(QString::fromUtf8(row.text), row.width, row.smallest, row.largest),
            row.height)
            << row.text;
    // 42 characters a line at width 40; 8 at least however narrow the span.
    EXPECT_EQ(estimate_receipt_row_height(QString(43, u'x'), 40, 0, 1000), 36);
    EXPECT_EQ(estimate_receipt_row_height(QString(9, u'x'), 2, 0, 1000), 36);
    // At 42 characters a line this needs 24 lines, or 366 points, so the upper limit of 140
    // applies.
    EXPECT_EQ(estimate_receipt_row_height(QString(1000, u'x'), 40, 28, 140), 140);
}

}  // namespace
