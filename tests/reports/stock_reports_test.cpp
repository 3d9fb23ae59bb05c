/*
 * Checks the stock reports from period arithmetic up to finished workbooks. Small builders make
 * product, receipt and issue documents in memory; the period tests pass them straight to the
 * calculating functions, while the workbook tests export them below a temporary root and reopen
 * the files. Stock at a date is worked back from the current quantity by undoing later movements,
 * so tests whose results depend on today fix the clock first. The movement workbook comes from a
 * template with twelve data rows, 8 to 19, and a total in row 20, which is why line counts of 12
 * and 13 are the interesting ones.
 */
#include "reports/stock_reports.h"
#include "config/source_dir.h"

#include "config/settings.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_editor.h"
#include "reports/workbook_reader.h"
#include "support/fake_platform.h"
#include "support/fixed_times.h"
#include "support/printers.h"
#include "support/seams.h"
#include "support/source_root.h"
#include "support/template_paths.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The total is always derived here, so 2 at 5000 stores 10000. A test that needs a total
// disagreeing with quantity and price has to build its line by hand, as the receipt list test
// does.
Document stock_line(const QString& product_id, const QString& name, qint64 quantity, qint64 price,
                    const QString& unit = QStringLiteral("cái")) {
    return Document{{"product_id", product_id}, {"product_name", name}, {"unit", unit},
                    {"quantity", quantity},     {"unit_price", price},  {"line_total", quantity * price}};
}

// The date is stored as the text given, with no check, so that tests can feed in several spellings
// and unreadable ones.
Document stock_receipt(const QString& date, std::vector<Value> lines,
                       const QString& supplier = QStringLiteral("NCC A"), const QString& notes = {}) {
    return Document{
        {"receipt_date", date}, {"supplier", supplier}, {"notes", notes}, {"lines", Array(lines)}};
}

// Differs from a receipt in its date key and in naming a recipient instead of a supplier. The
// fixed note is what the tests later look for in the flattened rows and in the exported sheet.
Document issue(const QString& date, std::vector<Value> lines,
               const QString& recipient = QStringLiteral("Lớp A1")) {
    return Document{{"issue_date", date},
                    {"recipient", recipient},
                    {"notes", QStringLiteral("ghi chú")},
                    {"lines", Array(lines)}};
}

// The "_id" given here is what a movement line's "product_id" must equal for the movement to count
// against this product's stock.
Document product(const QString& id, const QString& name, qint64 quantity, qint64 price = 1000) {
    return Document{{"_id", id},
                    {"name", name},
                    {"unit", QStringLiteral("cái")},
                    {"quantity", quantity},
                    {"unit_price", price},
                    {"notes", QStringLiteral("")}};
}

}  // namespace

// Covers the forgiving side of the period choice: odd modes and numbers out of range still have to
// give a valid period.
TEST(StockPeriodTest, PeriodBoundsByMode) {
    struct Case {
        QString mode;
        int year;
        // Month and quarter are optional so that a case can leave out the one its mode needs, or
        // supply one its mode must ignore.
        std::optional<int> month;
        std::optional<int> quarter;
        QDate start;
        QDate end;
        QString label;
    };
    // The mode is matched without regard to case or outer spaces, and an empty or unknown one
    // means a month. Numbers are pulled into range: quarter 7 becomes 4, quarter 0 becomes 1,
    // month 13 becomes 12, and a missing month becomes 1. February 2024 checks the leap day, and
    // the year case shows that a supplied month and quarter change nothing.
    const std::vector<Case> cases = {
        {"QUARTER ", 2026, {}, 7, QDate(2026, 10, 1), QDate(2026, 12, 31), "Quý 4/2026 (10–12/2026)"},
        {"quarter", 2026, {}, 2, QDate(2026, 4, 1), QDate(2026, 6, 30), "Quý 2/2026 (04–06/2026)"},
        {"quarter", 2026, {}, 0, QDate(2026, 1, 1), QDate(2026, 3, 31), "Quý 1/2026 (01–03/2026)"},
        {"month", 2024, 2, {}, QDate(2024, 2, 1), QDate(2024, 2, 29), "Tháng 02/2024"},
        {"", 2026, 3, {}, QDate(2026, 3, 1), QDate(2026, 3, 31), "Tháng 03/2026"},
        {"tuần", 2026, 13, {}, QDate(2026, 12, 1), QDate(2026, 12, 31), "Tháng 12/2026"},
        {"month", 2026, {}, {}, QDate(2026, 1, 1), QDate(2026, 1, 31), "Tháng 01/2026"},
        {"Year", 2025, 5, 2, QDate(2025, 1, 1), QDate(2025, 12, 31), "Năm 2025"},
    };
    for (const Case& c : cases) {
        const PeriodBounds bounds = period_bounds(c.mode, c.year, c.month, c.quarter);
        EXPECT_EQ(bounds.start, c.start) << c.mode.toStdString();
        EXPECT_EQ(bounds.end, c.end) << c.mode.toStdString();
        EXPECT_EQ(bounds.label, c.label);
    }
}

TEST(StockPeriodTest, FlattenKeepsDatedLinesOfThePeriodSorted) {
    // Eight of these lines are for the filters and the sort to work on besides the plain one:
    // three date spellings that are read, one with dots that is not, days just outside March, a
    // quantity of zero, untrimmed text, and a negative price.
    const std::vector<Document> receipts = {
        stock_receipt("2026-03-05", {stock_line("p1", "Vở", 2, 5000)}, "NCC B", " mới "),
        stock_receipt("5/3/2026", {stock_line("p2", "Bút", 1, 3000), stock_line("p3", "Thước", 0, 100)},
                      "NCC A"),
        stock_receipt("05.03.2026", {stock_line("p1", "Vở", 9, 5000)}),
        stock_receipt("01/04/2026", {stock_line("p1", "Vở", 9, 5000)}),
        stock_receipt("28/02/2026", {stock_line("p1", "Vở", 9, 5000)}),
        stock_receipt("01-03-2026", {stock_line("", " Sách ", 3, 20000, " quyển ")}),
        stock_receipt("31/03/2026", {stock_line("p1", "Áo", 1, -5), stock_line("p1", "Bảng", 1, 10)}),
    };
    const auto rows = flatten_receipt_lines(receipts, QDate(2026, 3, 1), QDate(2026, 3, 31));
    // Five lines remain: one from 1 March, two from 5 March and two from 31 March, so both ends of
    // the period are included. The zero quantity, the dotted date, 1 April and 28 February drop
    // out.
    ASSERT_EQ(rows.size(), 5u);
    // The source wrote this date with dashes; rows carry one spelling whatever the input used.
    EXPECT_EQ(rows[0].date_text, "01/03/2026");
    EXPECT_EQ(rows[0].product_name, "Sách");
    EXPECT_EQ(rows[0].unit, "quyển");
    // A line without a product id is kept, since the listing only needs its text and numbers.
    EXPECT_EQ(rows[0].product_id, "");
    // Same day: by name, "Bút" before "Vở" whatever the documents' order.
    EXPECT_EQ(rows[1].product_name, "Bút");
    EXPECT_EQ(rows[1].supplier, "NCC A");
    EXPECT_EQ(rows[2].product_name, "Vở");
    EXPECT_EQ(rows[2].date_text, "05/03/2026");
    EXPECT_EQ(rows[2].notes, "mới");
    EXPECT_EQ(rows[2].unit_price, 5000);
    // Character codes: "B" sorts before the accented "Á"; a negative price is 0.
    EXPECT_EQ(rows[3].product_name, "Bảng");
    EXPECT_EQ(rows[4].product_name, "Áo");
    EXPECT_EQ(rows[4].unit_price, 0);

    // Issues give the same kind of row, with the recipient in its own field and the supplier left
    // empty, so one is never reported as the other.
    const auto issues =
        flatten_issue_lines({issue("20/03/2026", {stock_line("p1", "Vở", 3, 6000)}, "Lớp B2")},
                            QDate(2026, 3, 1), QDate(2026, 3, 31));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].recipient, "Lớp B2");
    EXPECT_EQ(issues[0].supplier, "");
    EXPECT_EQ(issues[0].notes, "ghi chú");
}

TEST(StockPeriodTest, StockAsOfUndoesLaterMovementsOnlyInThePast) {
    // Whether a date lies in the past is decided against this clock. With the real one, the
    // results expected for 5 April and 1 May would change as time passes.
    const ScopedClock clock([] { return APRIL_5_NOON; });
    const std::vector<Document> products = {product("p1", "Vở", 10), product("p2", "Bút", 2),
                                            product("p3", "Thước", 15), product("p4", "", 0)};
    // Two entries must have no effect. The line for "gone" matches no product and must not create
    // a row, and the receipt of 100 has a date that cannot be read; undoing it would have pushed
    // "Vở" down to 0.
    const std::vector<Document> receipts = {
        stock_receipt("20/03/2026", {stock_line("p1", "Vở", 4, 1000)}),
        stock_receipt("2026-03-22", {stock_line("p2", "Bút", 5, 1000), stock_line("gone", "Cũ", 50, 1)}),
        stock_receipt("21.03.2026", {stock_line("p1", "Vở", 100, 1000)}),
    };
    const std::vector<Document> issues = {issue("25/03/2026", {stock_line("p1", "Vở", 3, 1000)})};

    // Keyed by name for easy lookup, which loses the order of the rows and would merge products
    // sharing a name. The order is therefore checked on the raw rows at the end.
    const auto at = [&](const QDate& date) {
        QMap<QString, qint64> quantities;
        for (const StockRow& row : stock_as_of(products, receipts, issues, date))
            quantities.insert(row.product_name, row.quantity);
        return quantities;
    };
    // In the past: 10 − 4 + 3; 2 − 5 stops at 0; an edit with no movement stays.
    const auto past = at(QDate(2026, 3, 15));
    EXPECT_EQ(past.value("Vở"), 9);
    EXPECT_EQ(past.value("Bút"), 0);
    // The map also gives 0 for a missing key, so this is what proves that a product with no stock
    // left still has its row.
    EXPECT_TRUE(past.contains("Bút"));
    EXPECT_EQ(past.value("Thước"), 15);
    // A product with neither name nor stock is dropped.
    EXPECT_EQ(past.size(), 3);
    // Today and later: the stock as it is now.
    EXPECT_EQ(at(QDate(2026, 4, 5)).value("Vở"), 10);
    EXPECT_EQ(at(QDate(2026, 5, 1)).value("Vở"), 10);

    const auto rows = stock_as_of(products, receipts, issues, QDate(2026, 3, 15));
    ASSERT_EQ(rows.size(), 3u);
    // The products were given with "Vở" first, so the result is sorted by name. Id and price are
    // those of the product document, not of its movements.
    EXPECT_EQ(rows[0].product_name, "Bút");
    EXPECT_EQ(rows[0].product_id, "p2");
    EXPECT_EQ(rows[0].unit_price, 1000);
}

// Works in the temporary environment, with each export written to a path of its own below the
// root.
class StockWorkbookTest : public TempEnvTest {
protected:
    // No test here creates these two nested folders, so an export succeeds only if missing parent
    // folders are made on the way.
    QString out(const QString& name) const { return root() + QStringLiteral("/out/sub/") + name; }
};

// Thirteen receipt lines are one more than the template holds, so a row has to be added and the
// total moves from row 20 to 21. The other two sheets keep their size, which shows that each sheet
// grows on its own.
TEST_F(StockWorkbookTest, MovementWorkbookGrowsPastTheTemplateRows) {
    const ScopedClock clock([] { return APRIL_5_NOON; });
    std::vector<Value> lines;
    for (int i = 0; i < 13; ++i)
        lines.push_back(
            stock_line("p1", QStringLiteral("SP %1").arg(i, 2, 10, QLatin1Char('0')), i + 1, 1000));
    XntExportOptions options;
    // No address is given, which must leave a dotted blank in the heading instead of an empty
    // line.
    options.center = Document{{"name", QStringLiteral("Trung tâm Hoa Sen")}};
    // The product's current stock is deliberately unrelated to the receipt's quantities, so the
    // stock sheet cannot pass by adding up movements.
    options.products = {product("p1", "SP 00", 500, 2000)};
    options.receipts = {stock_receipt("10/03/2026", lines, "NCC A", "đợt 1")};
    options.date_from = QDate(2026, 3, 1);
    options.date_to = QDate(2026, 3, 31);
    options.period_label = QStringLiteral("Tháng 03/2026");
    options.template_path = stock_template_path();
    const QString path = export_inventory_xnt(out("xnt.xlsx"), options);
    EXPECT_EQ(path, out("xnt.xlsx"));

    const WorkbookEditor editor(path);
    const QString in = QStringLiteral("Nhập");
    EXPECT_EQ(editor.value(in, "A1").text(), "CƠ SỞ DẠY HỌC: Trung tâm Hoa Sen\nĐịa chỉ: ………………");
    EXPECT_EQ(editor.value(in, "A3").text(), "PHIẾU THEO DÕI NHẬP HÀNG HÓA");
    EXPECT_EQ(editor.value(in, "A4").text(), "Từ ngày 01/03/2026 đến ngày 31/03/2026 (Tháng 03/2026)");
    // Data begins in row 8, so the line with index 12 lands in row 20, where the template had its
    // total, and is numbered 13.
    EXPECT_EQ(editor.value(in, "A20"), Value(13));
    EXPECT_EQ(editor.value(in, "C20").text(), "SP 12");
    EXPECT_EQ(editor.value(in, "B8").text(), "10/03/2026");
    EXPECT_EQ(editor.value(in, "E9"), Value(2));
    EXPECT_EQ(editor.value(in, "H8").text(), "NCC A");
    EXPECT_EQ(editor.value(in, "J8").text(), "đợt 1");
    EXPECT_EQ(editor.formula(in, "G8"), "E8*F8");
    // The added row needs its own product formula, pointing at its own row and not copied
    // unchanged from row 8.
    EXPECT_EQ(editor.formula(in, "G20"), "E20*F20");
    EXPECT_EQ(editor.value(in, "C21").text(), "Tổng cộng ");
    // The summed range has to grow with the data; left at G19 it would silently omit the last
    // line.
    EXPECT_EQ(editor.formula(in, "G21"), "SUBTOTAL(9,G8:G20)");
    // Checked at the total's new place, because the format has to move down together with the
    // cell.
    EXPECT_EQ(editor.cell_format(in, "G21").number_format_code, XNT_MONEY_FORMAT);
    EXPECT_EQ(editor.cell_format(in, "F8").number_format_code, XNT_MONEY_FORMAT);
    // The added row 20 must take the look of a data row and not keep that of the total which used
    // to stand there.
    for (int row = 9; row <= 20; ++row)
        EXPECT_EQ(editor.style_index(in, "B" + QString::number(row)), editor.style_index(in, "B8")) << row;
    EXPECT_EQ(editor.row_height(in, 20), editor.row_height(in, 8));

    // No issue in the period: empty data rows, 0 in the total.
    const QString outs = QStringLiteral("Xuất");
    EXPECT_EQ(editor.value(outs, "A3").text(), "PHIẾU THEO DÕI XUẤT HÀNG HÓA");
    // The template's blank lines stay in place when there is nothing to list, so the total remains
    // in row 20.
    for (int row = 8; row <= 19; ++row)
        EXPECT_TRUE(editor.value(outs, row, 3).is_null()) << row;
    EXPECT_EQ(editor.value(outs, "G20"), Value(0));
    // With no rows to sum, the total is a plain 0 and the template's SUBTOTAL formula is gone.
    EXPECT_EQ(editor.formula(outs, "G20"), "");

    const QString stock = QStringLiteral("Tồn (Nhập-Xuất)");
    EXPECT_EQ(editor.value(stock, "A4").text(), "Thời điểm báo cáo: Ngày 31/03/2026 — Kỳ: Tháng 03/2026");
    EXPECT_EQ(editor.value(stock, "B8").text(), "SP 00");
    // The receipt of 10 March is not later than the report date of 31 March, so nothing is undone
    // and all 500 remain.
    EXPECT_EQ(editor.value(stock, "D8"), Value(500));
    EXPECT_EQ(editor.formula(stock, "F8"), "D8*E8");
    EXPECT_EQ(editor.value(stock, "B20").text(), "Tổng cộng ");
    // The total keeps its place in row 20, but its range ends at the last filled row. One product
    // therefore gives D8:D8, unlike the fixed D8:D19 of the blank form.
    EXPECT_EQ(editor.formula(stock, "D20"), "SUBTOTAL(9,D8:D8)");
    EXPECT_EQ(editor.formula(stock, "F20"), "SUBTOTAL(9,F8:F8)");
}

// The exact fit: twelve lines fill rows 8 to 19 without adding a row. An off-by-one in the growth
// rule would show here as a moved or overwritten total.
TEST_F(StockWorkbookTest, MovementWorkbookWithTwelveRowsKeepsTheTotalRow) {
    const ScopedClock clock([] { return APRIL_5_NOON; });
    std::vector<Value> lines;
    for (int i = 0; i < 12; ++i)
        lines.push_back(stock_line("p1", QStringLiteral("SP %1").arg(i, 2, 10, QLatin1Char('0')), 1, 1000));
    // Centre, products and period label are left out on purpose, so the same export also shows the
    // fallback texts and an empty stock sheet.
    XntExportOptions options;
    options.issues = {issue("10/03/2026", lines)};
    options.date_from = QDate(2026, 3, 1);
    options.date_to = QDate(2026, 3, 31);
    options.template_path = stock_template_path();
    const QString path = export_inventory_xnt(out("xnt12.xlsx"), options);

    const WorkbookEditor editor(path);
    const QString outs = QStringLiteral("Xuất");
    EXPECT_EQ(editor.value(outs, "C19").text(), "SP 11");
    EXPECT_EQ(editor.value(outs, "C20").text(), "Tổng cộng ");
    EXPECT_EQ(editor.formula(outs, "G20"), "SUBTOTAL(9,G8:G19)");
    // The issue sheet has its notes in column I, one column before the receipt sheet's J, so the
    // two layouts cannot share a column table unchanged.
    EXPECT_EQ(editor.value(outs, "I8").text(), "ghi chú");
    const QString stock = QStringLiteral("Tồn (Nhập-Xuất)");
    // Without a label, the period is described by its two dates.
    EXPECT_EQ(editor.value(stock, "A4").text(),
              "Thời điểm báo cáo: Ngày 31/03/2026 — Kỳ: 01/03/2026 → 31/03/2026");
    EXPECT_EQ(editor.value(stock, "D20"), Value(0));
    EXPECT_EQ(editor.value(stock, "F20"), Value(0));
    EXPECT_EQ(editor.value(stock, "A1").text(), "CƠ SỞ DẠY HỌC: ………………\nĐịa chỉ: ………………");
}

// A renamed tab is accepted as long as the number of sheets is right; too few sheets must be
// refused.
TEST_F(StockWorkbookTest, TemplateSheetsAreTakenByPositionWhenRenamed) {
    WorkbookEditor renamed(stock_template_path());
    renamed.rename_sheet(QStringLiteral("Xuất"), QStringLiteral("Bán ra"));
    const QString two_named = renamed.save(out("renamed.xlsx"));
    XntExportOptions options;
    options.issues = {issue("10/03/2026", {stock_line("p1", "Vở", 1, 1000)})};
    options.date_from = QDate(2026, 3, 1);
    options.date_to = QDate(2026, 3, 31);
    options.template_path = two_named;
    const WorkbookEditor filled(export_inventory_xnt(out("filled.xlsx"), options));
    // The row is looked up under the new name, so the exporter filled the renamed sheet and
    // neither failed nor restored the old title.
    EXPECT_EQ(filled.value(QStringLiteral("Bán ra"), QStringLiteral("C8")).text(), "Vở");

    // The editor still holds the renamed workbook after the first save, so this second copy has
    // two of the three sheets and no third position to fall back on.
    renamed.remove_sheet(QStringLiteral("Tồn (Nhập-Xuất)"));
    options.template_path = renamed.save(out("short.xlsx"));
    EXPECT_THROW(export_inventory_xnt(out("fails.xlsx"), options), ValidationError);
    // The refusal must come before anything is saved, or a half-filled report would be left
    // behind.
    EXPECT_FALSE(QFile::exists(out("fails.xlsx")));
}

TEST_F(StockWorkbookTest, MissingTemplateIsReportedBeforeAnythingIsWritten) {
    FakePlatformScope fake;
    // The lookup now searches a folder with no templates in it. The options name no template path,
    // so the exporter has to do its own search and fail.
    const ScopedSourceRoot source_root(root() + QStringLiteral("/source"));
    XntExportOptions options;
    options.date_from = QDate(2026, 3, 1);
    options.date_to = QDate(2026, 3, 31);
    // Written as a try block because the message itself is checked: it is shown to the user and
    // must name the file and the folder.
    try {
        export_inventory_xnt(out("none.xlsx"), options);
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(), "Không tìm thấy mẫu «Xuất nhập tồn.xlsx» trong thư mục mau/.");
    }
    EXPECT_FALSE(QFile::exists(out("none.xlsx")));

    // A copy whose name only starts like the template is found by the pattern.
    QDir().mkpath(root() + QStringLiteral("/source/mau"));
    // Placed below the same overridden root, which is still in force, so the earlier failure and
    // this success differ only by the presence of the file.
    const QString copy = root() + QStringLiteral("/source/mau/Xuất nhập tồn (2).xlsx");
    ASSERT_TRUE(QFile::copy(stock_template_path(), copy));
    EXPECT_EQ(QFileInfo(resolve_xnt_template()).fileName(), QFileInfo(copy).fileName());
}

// Unlike the movement workbook's stock sheet, this list is not sorted: "Vở" stays ahead of "Bút"
// because it was passed first.
TEST_F(StockWorkbookTest, StockListHasOneRowPerProductInTheOrderGiven) {
    const QString path = export_inventory_products(
        out("ton.xlsx"), {product("p2", "Vở", 3, 5000), product("p1", "Bút", 0, 2000)}, QString(),
        QStringLiteral("Tháng 03/2026"));
    const WorkbookReader reader(path);
    const WorkbookSheet* sheet = reader.sheet(QStringLiteral("Tồn kho"));
    ASSERT_NE(sheet, nullptr);
    // The centre name was passed as an empty string, so the general word stands in for it.
    EXPECT_EQ(sheet->cell("A1").text(), "Trung tâm");
    EXPECT_EQ(sheet->cell("A2").text(), "BÁO CÁO TỒN KHO SẢN PHẨM");
    EXPECT_EQ(sheet->cell("A3").text(), "Tháng 03/2026");
    EXPECT_EQ(sheet->cell("F5").text(), "Thành tiền");
    EXPECT_EQ(sheet->cell("A6"), Value(1));
    EXPECT_EQ(sheet->cell("B6").text(), "Vở");
    EXPECT_EQ(sheet->cell("F6"), Value(15000));
    EXPECT_EQ(sheet->cell("B7").text(), "Bút");
    // A product with no stock keeps its row and shows an amount of 0.
    EXPECT_EQ(sheet->cell("F7"), Value(0));
    // Headings are in row 5 and data starts in row 6, so two products end at row 7 and no total
    // row follows.
    EXPECT_EQ(sheet->max_row(), 7);

    const WorkbookReader empty(export_inventory_products(out("ton0.xlsx"), {}, QStringLiteral("Hoa Sen")));
    EXPECT_EQ(empty.sheets().first().cell("A1").text(), "Hoa Sen");
    EXPECT_TRUE(empty.sheets().first().cell("A3").is_null());
    // An empty list still gives a valid workbook that ends at its heading row, and an omitted
    // period leaves A3 blank.
    EXPECT_EQ(empty.sheets().first().max_row(), 5);
}

TEST_F(StockWorkbookTest, ReceiptListWritesTheReceiptOnItsFirstLineOnly) {
    // The third line is built by hand so that its stored total of 0 disagrees with 4 at 500, which
    // the exporter must turn into 2000.
    Document three = stock_receipt("05/03/2026",
                                   {stock_line("p1", "Vở", 2, 5000), stock_line("p2", "Bút", 3, 1000),
                                    Document{{"product_name", QStringLiteral("Thước")},
                                             {"quantity", 4},
                                             {"unit_price", 500},
                                             {"line_total", 0}}},
                                   "NCC A", "đợt 1");
    const QString path =
        export_inventory_receipts(out("nhap.xlsx"), {three, stock_receipt("06/03/2026", {}, "NCC B")},
                                  QStringLiteral("Hoa Sen"), QStringLiteral("Tháng 03/2026"));
    const WorkbookReader reader(path);
    const WorkbookSheet* sheet = reader.sheet(QStringLiteral("Phiếu nhập"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->cell("A2").text(), "BÁO CÁO PHIẾU NHẬP KHO");
    EXPECT_EQ(sheet->cell("H5").text(), "Ghi chú phiếu");
    // The running number counts printed rows, not receipts, so the three lines of the first
    // receipt take 1 to 3.
    for (int row = 6; row <= 8; ++row)
        EXPECT_EQ(sheet->cell(row, 1), Value(row - 5));
    EXPECT_EQ(sheet->cell("B6").text(), "05/03/2026");
    EXPECT_EQ(sheet->cell("C6").text(), "NCC A");
    EXPECT_EQ(sheet->cell("H6").text(), "đợt 1");
    // Date and supplier are left blank on the following lines, which marks them as belonging to
    // the receipt above.
    EXPECT_TRUE(sheet->cell("B7").is_null());
    EXPECT_TRUE(sheet->cell("C8").is_null());
    EXPECT_EQ(sheet->cell("G6"), Value(10000));
    // No stored total: quantity × price.
    EXPECT_EQ(sheet->cell("G8"), Value(2000));
    // A receipt without lines still has its row.
    EXPECT_EQ(sheet->cell("A9"), Value(4));
    EXPECT_EQ(sheet->cell("C9").text(), "NCC B");
    // Its quantity is written as 0 and not left blank, and the numbering carries on from the
    // receipt before it.
    EXPECT_EQ(sheet->cell("E9"), Value(0));

    const WorkbookReader empty(export_inventory_receipts(out("nhap0.xlsx"), {}));
    // Here an empty period gets a sentence in the first data row, whereas the product list just
    // ends after its headings.
    EXPECT_EQ(empty.sheets().first().cell("A6").text(), "Không có phiếu nhập trong kỳ.");
}
