/*
 * Checks the profit report at two levels. The first tests feed bills, refunds, receipts and
 * expenses, built as stored documents, to the row builders, then pass the rows to monthly_totals,
 * which gives revenue, cost and profit by month. The workbook tests hand such documents to
 * export_profit_report and read the finished file back cell by cell. The as-of date runs through
 * both: entries after it are left out, and a month not yet begun has no figure, which differs from
 * a zero.
 */
#include "reports/profit_report.h"

#include "core/date_time.h"
#include "reports/workbook_reader.h"
#include "reports/xlsx_fixture.h"
#include "support/printers.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The bill's month and the day of payment are set separately, because a bill can be paid in a
// later month than the one it is for.
Document paid_bill(int year, int month, qint64 amount, const DateTime& paid_at) {
    return Document{{"year", year},
                    {"month", month},
                    {"class_name", QStringLiteral("A1")},
                    {"status", QStringLiteral("completed")},
                    {"lines", Array{Document{{"student_name", QStringLiteral("Lê Văn An")},
                                             {"amount_paid", amount},
                                             {"line_status", QStringLiteral("paid")},
                                             {"paid_at", paid_at}}}}};
}

Document profit_receipt(const QString& date, qint64 quantity, qint64 price) {
    return Document{{"receipt_date", date},
                    {"supplier", QStringLiteral("NCC Minh Anh")},
                    {"notes", QStringLiteral("đợt 1")},
                    {"lines", Array{Document{{"product_name", QStringLiteral("Vở")},
                                             {"unit", QStringLiteral("quyển")},
                                             {"quantity", quantity},
                                             {"unit_price", price}}}}};
}

Document expense(const Value& date, qint64 amount, const QString& category, const Document& extra = {}) {
    Document doc{{"expense_date", date},
                 {"amount", amount},
                 {"category", category},
                 {"title", QStringLiteral("Khoản chi")}};
    // Applied last, so a key in extra replaces a default, such as the title, or adds a field, such
    // as is_active.
    for (const auto& [key, value] : extra)
        doc.set(key, value);
    return doc;
}

}  // namespace

TEST(ProfitReportTest, CostRowsFromReceiptLinesAndExpenses) {
    const std::vector<Document> receipts = {profit_receipt("10/03/2025", 4, 25000),
                                            profit_receipt("10/03/2025", 0, 99),
                                            profit_receipt("10/03/2024", 1, 1)};
    const std::vector<Document> expenses = {
        expense(QStringLiteral("10/03/2025"), 700000, QStringLiteral(" luong ")),
        expense(QStringLiteral("10/03/2025"), 300000, QString(),
                {{"title", QString()}, {"party", QStringLiteral(" Điện lực ")}}),
        expense(QStringLiteral("ngày mười"), 50000, QStringLiteral("Văn phòng"),
                {{"year", 2025}, {"month", 3}}),
        expense(QStringLiteral("2025-02-01"), 80000, QStringLiteral("Khác"),
                {{"payroll_items", Array{Document{{"full_name", QStringLiteral("Cô Hà")}}}}}),
        expense(QStringLiteral("01/02/2025"), 1, QStringLiteral("Khác"), {{"is_active", false}}),
        expense(QStringLiteral("16/05/2025"), 1, QStringLiteral("Khác")),
        expense(QStringLiteral("??"), 1, QStringLiteral("Khác"), {{"year", 2024}, {"month", 3}}),
    };
    // Four of the seven expenses count: the inactive one, the one dated a day after the as-of date
    // and the undated one of 2024 drop out. So do the receipt with quantity 0 and the receipt of
    // 2024. One receipt is left, which makes five rows.
    const auto rows = build_expense_rows(receipts, 2025, QDate(2025, 5, 15), expenses);
    ASSERT_EQ(rows.size(), 5u);
    // The payroll items decide the kind here although the category says Khác. In rows[2] the
    // category luong, trimmed and without accents, gives the same kind.
    EXPECT_EQ(rows[0].kind, "Lương");  // by payroll items
    EXPECT_EQ(rows[0].date, QDate(2025, 2, 1));
    // Same day: "Chi phí" before "Lương" before "Nhập hàng".
    EXPECT_EQ(rows[1].kind, "Chi phí");
    EXPECT_EQ(rows[1].description, "Chi phí");
    EXPECT_EQ(rows[1].party, "Điện lực");
    EXPECT_EQ(rows[2].kind, "Lương");
    EXPECT_EQ(rows[3].kind, "Nhập hàng");
    EXPECT_EQ(rows[3].description, "Nhập kho — Vở × 4 quyển");
    EXPECT_EQ(rows[3].amount, 100000);
    EXPECT_EQ(rows[3].party, "NCC Minh Anh");
    EXPECT_EQ(rows[3].note, "đợt 1");
    // An unreadable date of March: the month's last day.
    EXPECT_EQ(rows[4].date, QDate(2025, 3, 31));
    EXPECT_EQ(rows[4].kind, "Văn phòng");

    EXPECT_TRUE(build_expense_rows(receipts, 2026, QDate(2025, 5, 15), expenses).empty());
}

TEST(ProfitReportTest, MonthlyTotalsStopAtTheAsOfDate) {
    const QDate as_of(2025, 5, 15);
    // The payment of 15 May falls on the as-of date and counts; the one a day later does not. The
    // bill paid in December 2024 lies outside the year. Three payments and one refund give the
    // four income rows.
    const std::vector<Document> bills = {
        paid_bill(2025, 4, 1000000, DateTime::from_civil(2025, 4, 5, 3)),
        paid_bill(2025, 5, 2000000, DateTime::from_civil(2025, 5, 15, 3)),
        paid_bill(2025, 5, 9000000, DateTime::from_civil(2025, 5, 16, 3)),
        // December's bill paid on 2 January counts in January.
        paid_bill(2024, 12, 400000, DateTime::from_civil(2025, 1, 2, 3)),
        paid_bill(2024, 12, 111, DateTime::from_civil(2024, 12, 20, 3)),
    };
    const std::vector<Document> refunds = {
        Document{{"refund_status", QStringLiteral("done")},
                 {"refund_amount", 600000},
                 {"year", 2025},
                 {"month", 1},
                 {"refunded_at", DateTime::from_civil(2025, 1, 20)}},
    };
    const auto income = build_income_rows(bills, {}, 2025, as_of, refunds);
    ASSERT_EQ(income.size(), 4u);
    EXPECT_EQ(income[0].date, QDate(2025, 1, 2));
    // A refund becomes a row of its own with a negative amount, sorted among the payments by its
    // date, 20 January.
    EXPECT_EQ(income[1].amount, -600000);

    const auto costs = build_expense_rows({profit_receipt("01/02/2025", 5, 100000)}, 2025, as_of, {});
    const MonthlyTotals totals = monthly_totals(income, costs, 2025, as_of);
    // Index 0 is January, which gets 400,000 - 600,000 = -200,000. February has no income, yet it
    // has begun, so its revenue is 0 and not empty.
    EXPECT_EQ(totals.revenue[0], -200000);  // refunds beyond receipts
    EXPECT_EQ(totals.revenue[1], 0);
    EXPECT_EQ(totals.cost[1], 500000);
    EXPECT_EQ(totals.profit[1], -500000);
    EXPECT_EQ(totals.revenue[3], 1000000);
    EXPECT_EQ(totals.revenue[4], 2000000);
    for (int m = 5; m < 12; ++m) {
        EXPECT_FALSE(totals.revenue[size_t(m)]) << m;
        EXPECT_FALSE(totals.profit[size_t(m)]) << m;
    }
    // The arguments are profit and revenue. A loss over negative revenue still divides and gives
    // 100; 1 ÷ 3 is rounded to one decimal; a revenue of 0 gives no margin, so nothing is divided
    // by it.
    EXPECT_EQ(profit_margin(-200000, -200000), 100.0);
    EXPECT_EQ(profit_margin(1, 8), 12.5);
    EXPECT_EQ(profit_margin(1, 3), 33.3);
    EXPECT_EQ(profit_margin(-500000, 0), std::nullopt);
}

// A stored 1e30 reads as the largest amount; adding more to it, or taking
// the costs from it, stops at the limit instead of wrapping.
TEST(ProfitReportTest, HugeStoredAmountsStopAtTheLimit) {
    constexpr qint64 MAX = std::numeric_limits<qint64>::max();
    const QDate as_of(2025, 12, 31);
    // Built with 0 and changed below, because paid_bill takes a qint64, which cannot hold 1e30.
    Document huge = paid_bill(2025, 3, 0, DateTime::from_civil(2025, 3, 5, 3));
    Array lines = huge.value(u"lines").as_array();
    lines.mutable_values()[0].document_ptr()->set(QStringLiteral("amount_paid"), 1e30);
    huge.set(QStringLiteral("lines"), lines);
    // The huge bill is given twice, so the sum of two capped amounts must itself stay at the
    // limit.
    const auto income = build_income_rows(
        {huge, huge, paid_bill(2025, 3, 5, DateTime::from_civil(2025, 3, 6, 3))}, {}, 2025, as_of, {});
    const auto costs = build_expense_rows(
        {profit_receipt("01/03/2025", 1, 1), profit_receipt("02/04/2025", MAX, MAX)}, 2025, as_of, {});
    const MonthlyTotals totals = monthly_totals(income, costs, 2025, as_of);
    EXPECT_EQ(totals.revenue[2], MAX);
    // March costs 1 × 1, so the profit is one below the limit. In April MAX × MAX stops at MAX for
    // the line itself, and with no revenue the profit is 0 - MAX, which still fits a qint64.
    EXPECT_EQ(totals.profit[2], MAX - 1);
    EXPECT_EQ(totals.cost[3], MAX);
    EXPECT_EQ(totals.profit[3], -MAX);
}

class ProfitWorkbookTest : public TempEnvTest {
protected:
    // The path lies two folders below the root, which this class does not make, so the export has
    // to.
    QString out(const QString& name) const { return root() + QStringLiteral("/out/sub/") + name; }
};

TEST_F(ProfitWorkbookTest, MidMayReportShowsDashesAfterMayAndQuarterTwoFromAprilAndMay) {
    ProfitReportOptions options;
    options.year = 2025;
    options.center = Document{{"name", QStringLiteral("Trung tâm Hoa Sen")}};
    options.bills = {paid_bill(2025, 4, 1000000, DateTime::from_civil(2025, 4, 5, 3)),
                     paid_bill(2025, 5, 2000000, DateTime::from_civil(2025, 5, 10, 3)),
                     paid_bill(2025, 5, 9000000, DateTime::from_civil(2025, 5, 20, 3))};
    options.receipts = {profit_receipt("01/02/2025", 5, 100000), profit_receipt("02/05/2025", 2, 100000)};
    options.as_of = QDate(2025, 5, 15);
    const QString path = export_profit_report(out("loi_nhuan.xlsx"), options);
    EXPECT_EQ(path, out("loi_nhuan.xlsx"));

    const WorkbookReader reader(path);
    EXPECT_EQ(reader.sheet_names(), (QStringList{"Tổng hợp", "Chi", "Thu"}));
    // The months start in column C, so a month stands in column month + 2. Rows 6 to 9 hold
    // revenue, cost, profit and margin. February has begun and shows a real 0 as revenue, but for
    // that reason its margin is a dash.
    const WorkbookSheet& summary = *reader.sheet("Tổng hợp");
    EXPECT_EQ(summary.cell("A1").text(), "THỐNG KÊ DOANH THU, CHI PHÍ LỢI NHUẬN — NĂM 2025");
    EXPECT_EQ(summary.cell("A2").text(), "Cơ sở: Trung tâm Hoa Sen  ·  Tính đến 15/05/2025");
    EXPECT_EQ(summary.cell("F4").text(), "Quý II");
    EXPECT_EQ(summary.cell("N5").text(), "Tháng 12");
    EXPECT_EQ(summary.cell("O4").text(), "Toàn niên");
    EXPECT_EQ(summary.cell("A9").text(), "TỶ SUẤT LỢI NHUẬN");
    // February: cost without revenue; April and May with revenue.
    EXPECT_EQ(summary.cell("D6"), Value(0));
    EXPECT_EQ(summary.cell("D8"), Value(-500000));
    EXPECT_EQ(summary.cell("D9").text(), "-");
    EXPECT_EQ(summary.cell("F6"), Value(1000000));
    EXPECT_EQ(summary.cell("G6"), Value(2000000));
    EXPECT_EQ(summary.cell("G7"), Value(200000));
    EXPECT_DOUBLE_EQ(summary.cell("G9").as_double(), 90.0);
    // Columns 8 to 14 are H to N, June to December. They lie wholly after the as-of date, so even
    // costs show a dash and not 0.
    for (int column = 8; column <= 14; ++column)
        for (int row = 6; row <= 9; ++row)
            EXPECT_EQ(summary.cell(row, column).text(), "-") << row << ":" << column;
    EXPECT_EQ(summary.cell("O6"), Value(3000000));
    EXPECT_EQ(summary.cell("O7"), Value(700000));
    EXPECT_EQ(summary.cell("O8"), Value(2300000));
    // February's loss stays out of the year's margin: 2,800,000 ÷ 3,000,000.
    EXPECT_DOUBLE_EQ(summary.cell("O9").as_double(), 93.3);
    EXPECT_EQ(summary.cell("C10"), Value(-500000));
    EXPECT_EQ(summary.cell("F10"), Value(2800000));
    EXPECT_EQ(summary.cell("I10").text(), "-");
    EXPECT_EQ(summary.cell("L10").text(), "-");
    EXPECT_EQ(summary.cell("O10"), Value(2300000));

    const WorkbookSheet& costs = *reader.sheet("Chi");
    EXPECT_EQ(costs.cell("A1").text(), "CHI TIẾT CHI PHÍ NĂM 2025");
    EXPECT_EQ(costs.cell("F4").text(), "Số tiền (VNĐ)");
    EXPECT_EQ(costs.cell("B5").text(), "01/02/2025");
    EXPECT_EQ(costs.cell("C6").text(), "Nhập hàng");
    EXPECT_EQ(costs.cell("D7").text(), "Tổng cộng");
    EXPECT_EQ(costs.cell("F7"), Value(700000));

    const WorkbookSheet& income = *reader.sheet("Thu");
    EXPECT_EQ(income.cell("C4").text(), "Người / HV");
    EXPECT_EQ(income.cell("B5").text(), "05/04/2025");
    EXPECT_EQ(income.cell("E6").text(), "Thu học phí Tháng 05/2025 — A1");
    EXPECT_EQ(income.cell("E7").text(), "Tổng cộng");
    EXPECT_EQ(income.cell("H7"), Value(3000000));
    EXPECT_EQ(fill_of(path, "A6"), "FFC6EFCE");
}

TEST_F(ProfitWorkbookTest, AFutureYearHasNoFigures) {
    ProfitReportOptions options;
    options.year = 2026;
    options.bills = {paid_bill(2026, 1, 1000000, DateTime::from_civil(2026, 1, 5, 3))};
    options.as_of = QDate(2025, 5, 15);
    const WorkbookReader reader(export_profit_report(out("tuong_lai.xlsx"), options));
    const WorkbookSheet& summary = *reader.sheet("Tổng hợp");
    EXPECT_EQ(summary.cell("A2").text(), "Cơ sở: —  ·  Tính đến 15/05/2025");
    for (int column = 3; column <= 14; ++column)
        EXPECT_EQ(summary.cell(6, column).text(), "-");
    // The bill is dated after the as-of date and is left out. The year's revenue and profit are
    // then sums of nothing, 0, while the months, the margin and the last row show dashes.
    EXPECT_EQ(summary.cell("O6"), Value(0));
    EXPECT_EQ(summary.cell("O8"), Value(0));
    EXPECT_EQ(summary.cell("O9").text(), "-");
    EXPECT_EQ(summary.cell("O10").text(), "-");
    EXPECT_EQ(reader.sheet("Chi")->cell("D5").text(), "Tổng cộng");
    EXPECT_EQ(reader.sheet("Chi")->cell("F5"), Value(0));
    EXPECT_EQ(reader.sheet("Thu")->cell("H5"), Value(0));
    // With no entries the total row moves up to row 5, right under the headings, and is the last
    // row of the sheet.
    EXPECT_EQ(reader.sheet("Thu")->max_row(), 5);
}
