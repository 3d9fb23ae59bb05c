#include "widgets/yearly_finance_panel.h"

#include "widgets/styles.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTableWidget>

#include <set>

#include <gtest/gtest.h>

namespace {

// A year with a loss in May and a single large amount in August.
YearlyFinanceMatrix sample_year() {
    YearlyFinanceMatrix matrix;
    matrix.year = 2025;
    matrix.revenue[3] = 1'500'000;
    matrix.expense[3] = 500'000;
    matrix.revenue[4] = 2'000'000;
    matrix.expense[4] = 3'000'000;
    matrix.revenue[7] = 999'999'999;
    for (size_t i = 0; i < 12; ++i)
        matrix.profit[i] = matrix.revenue[i] - matrix.expense[i];
    matrix.quarter_profit = {0, 0, 999'999'999, 0};
    matrix.year_revenue = 1'003'499'999;
    matrix.year_expense = 3'500'000;
    matrix.year_profit = 999'999'999;
    return matrix;
}

QString cell(const YearlyFinanceTable& table, int row, int column) {
    const QTableWidgetItem* item = table.inner_table()->item(row, column);
    return item ? item->text() : QString();
}

QString colour(const YearlyFinanceTable& table, int row, int column) {
    return table.inner_table()->item(row, column)->foreground().color().name().toUpper();
}

void move_to(QWidget& widget, const QPointF& at) {
    QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

const MonthlyCompareChart::Bar* bar_of(const MonthlyCompareChart& chart, int month_index,
                                       const QString& series) {
    for (const MonthlyCompareChart::Bar& bar : chart.bars())
        if (bar.month_index == month_index && bar.series == series)
            return &bar;
    return nullptr;
}

}  // namespace

TEST(YearlyFinanceTableTest, GridTextsColoursAndFooter) {
    YearlyFinanceTable table;
    EXPECT_EQ(table.inner_table()->rowCount(), YearlyFinanceTable::_ROW_COUNT);
    EXPECT_EQ(table.inner_table()->columnCount(), YearlyFinanceTable::_COL_COUNT);
    EXPECT_EQ(table.footer_label(), nullptr);
    EXPECT_EQ(cell(table, 0, 1), QStringLiteral("Quý I"));
    EXPECT_EQ(cell(table, 1, 12), QStringLiteral("T12"));
    EXPECT_EQ(table.inner_table()->columnSpan(0, 4), 3);
    EXPECT_EQ(table.inner_table()->rowSpan(0, YearlyFinanceTable::_COL_TOTAL), 2);

    table.set_data(sample_year());
    EXPECT_TRUE(table.title_label()->text().contains(QStringLiteral("LỢI NHUẬN 2025")));
    EXPECT_EQ(cell(table, 2, 4), QStringLiteral("1,5 tr"));
    EXPECT_EQ(cell(table, 4, 5), QStringLiteral("-1 tr"));
    EXPECT_EQ(colour(table, 4, 5), Palette::current().DANGER_COLOR.toUpper());
    // A loss in the cost row would not be one: only profit turns red.
    EXPECT_EQ(colour(table, 3, 5), Palette::current().TEXT_PRIMARY.toUpper());
    EXPECT_EQ(cell(table, 2, 8), QStringLiteral("1000 tr"));
    EXPECT_EQ(table.inner_table()->item(2, 8)->toolTip(), QStringLiteral("999.999.999 ₫"));
    EXPECT_EQ(cell(table, 2, 1), QStringLiteral("-"));
    EXPECT_TRUE(table.inner_table()->item(2, 1)->toolTip().isEmpty());
    EXPECT_EQ(cell(table, 4, YearlyFinanceTable::_COL_TOTAL), QStringLiteral("999.999.999"));
    EXPECT_EQ(cell(table, 3, YearlyFinanceTable::_COL_TOTAL), QStringLiteral("3.500.000"));
    auto* label = qobject_cast<QLabel*>(table.inner_table()->cellWidget(4, 0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("  LỢI NHUẬN"));
    ASSERT_NE(table.footer_label(), nullptr);
    EXPECT_EQ(
        table.footer_label()->text(),
        QStringLiteral("Lợi nhuận theo quý — Quý I: -  ·  Quý II: -  ·  Quý III: 999.999.999  ·  Quý IV: -"));
    EXPECT_EQ(table.title_label()->toolTip(),
              QStringLiteral("Lợi nhuận quý: QI - · QII - · QIII 999.999.999 · QIV -"));

    // A second fill rebuilds the grid; a zero year leaves the title without one.
    QLabel* footer = table.footer_label();
    table.set_data(YearlyFinanceMatrix{});
    EXPECT_EQ(table.footer_label(), footer);
    EXPECT_FALSE(table.title_label()->text().contains(QStringLiteral("2025")));
    for (int row = 2; row <= 4; ++row)
        for (int column = 1; column <= YearlyFinanceTable::_COL_TOTAL; ++column)
            EXPECT_EQ(cell(table, row, column), QStringLiteral("-")) << row << "," << column;
    EXPECT_EQ(table.inner_table()->columnSpan(0, 1), 3);
}

TEST(MonthlyCompareChartTest, QuarterGroupsAndLossBar) {
    MonthlyCompareChart chart;
    chart.resize(900, 380);
    EXPECT_EQ(chart.title(), QStringLiteral("Biểu đồ tài chính"));

    YearlyFinanceMatrix quarter = filter_matrix_by_quarter(sample_year(), 2);
    chart.set_data(quarter);
    EXPECT_EQ(chart.title(), QStringLiteral("Biểu đồ tài chính 2025"));
    EXPECT_EQ(chart.visible_months(), (std::vector<int>{4, 5, 6}));
    chart.grab();
    // April and May have bars; June, all zero, has none.
    std::set<int> months;
    for (const MonthlyCompareChart::Bar& bar : chart.bars())
        months.insert(bar.month_index);
    EXPECT_EQ(months, (std::set<int>{3, 4}));

    const MonthlyCompareChart::Bar* cost = bar_of(chart, 4, QStringLiteral("Chi phí"));
    const MonthlyCompareChart::Bar* loss = bar_of(chart, 4, QStringLiteral("Lợi nhuận"));
    ASSERT_TRUE(cost && loss);
    EXPECT_NEAR(loss->rect.height() * 3, cost->rect.height(), 1.0);
    EXPECT_EQ(loss->rect.bottom(), cost->rect.bottom());
    EXPECT_EQ(loss->color.name().toUpper(), Palette::current().DANGER_COLOR.toUpper());

    // Three groups with 18 px gaps: the plot (26 .. 882) holds them exactly.
    const double group_width = (856 - 18 * 4) / 3.0;
    const MonthlyCompareChart::Bar* may_revenue = bar_of(chart, 4, QStringLiteral("Doanh thu"));
    ASSERT_NE(may_revenue, nullptr);
    EXPECT_NEAR(may_revenue->rect.left(), 26 + 18 + (group_width + 18), 0.01);

    // However narrow the chart, a bar keeps 6 px.
    chart.set_data(sample_year());
    chart.resize(120, 380);
    chart.grab();
    ASSERT_FALSE(chart.bars().empty());
    for (const MonthlyCompareChart::Bar& bar : chart.bars())
        EXPECT_GE(bar.rect.width(), 6.0);
}

TEST(MonthlyCompareChartTest, HoverBoxOnBarAndLabelBand) {
    MonthlyCompareChart chart;
    chart.resize(900, 380);
    chart.set_data(filter_matrix_by_quarter(sample_year(), 2));
    chart.grab();
    const MonthlyCompareChart::Bar* cost = bar_of(chart, 4, QStringLiteral("Chi phí"));
    ASSERT_NE(cost, nullptr);

    move_to(chart, cost->rect.center());
    EXPECT_EQ(chart.hovered_month(), 4);
    EXPECT_EQ(
        chart.info_lines(),
        (QStringList{QStringLiteral("Tháng 05"), QStringLiteral("Chi phí: 3.000.000 ₫"), QStringLiteral("—"),
                     QStringLiteral("Doanh thu: 2.000.000 ₫"), QStringLiteral("Chi phí: 3.000.000 ₫"),
                     QStringLiteral("Lợi nhuận: -1.000.000 ₫")}));

    // The month label under the group: the month without a series.
    const QPointF label(cost->rect.center().x(), cost->rect.bottom() + 12);
    move_to(chart, label);
    EXPECT_EQ(chart.hovered_month(), 4);
    EXPECT_TRUE(chart.hovered_series().isEmpty());
    EXPECT_EQ(chart.info_lines().size(), 4);
    chart.grab();
    // The box sits above and to the right of the pointer.
    EXPECT_NEAR(chart.info_box().left(), label.x() + 14, 0.5);
    EXPECT_NEAR(chart.info_box().bottom(), label.y() - 8, 0.5);

    // June has no bars: its group cannot be hovered.
    move_to(chart, QPointF(800, cost->rect.bottom() + 12));
    EXPECT_FALSE(chart.hovered_month());
    EXPECT_TRUE(chart.info_lines().isEmpty());

    QEvent leave(QEvent::Leave);
    move_to(chart, cost->rect.center());
    QApplication::sendEvent(&chart, &leave);
    EXPECT_FALSE(chart.hovered_month());
}

TEST(MonthlyCompareChartTest, BoxStaysInsideTheWidget) {
    YearlyFinanceMatrix matrix;
    matrix.year = 2025;
    matrix.revenue[11] = 50'000'000;
    matrix.profit[11] = 50'000'000;
    MonthlyCompareChart chart;
    chart.resize(600, 380);
    chart.set_data(matrix);
    chart.grab();
    const MonthlyCompareChart::Bar* december = bar_of(chart, 11, QStringLiteral("Doanh thu"));
    ASSERT_NE(december, nullptr);
    // The tallest bar reaches the plot's top: a box above the pointer would
    // leave the widget, and one to its right would pass the right edge.
    const QPointF at(december->rect.center().x(), december->rect.top() + 2);
    move_to(chart, at);
    chart.grab();
    const QRectF box = chart.info_box();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(box.right(), 600 - 8, 0.5);
    EXPECT_NEAR(box.top(), at.y() + 16, 0.5);

    // An all-zero year draws no bars and nothing can be hovered.
    chart.set_data(YearlyFinanceMatrix{});
    chart.grab();
    EXPECT_TRUE(chart.bars().empty());
    move_to(chart, QPointF(300, 330));
    EXPECT_FALSE(chart.hovered_month());
}

// Each month's figure is painted whole, as the table's own style paints it
// (padding and text margins included), at the width the dashboard gives the
// panel on a laptop screen and at a narrower one, where the table scrolls
// sideways rather than cut a figure.
TEST(YearlyFinanceTableTest, EveryFigureHasTheRoomItsStyleNeeds) {
    YearlyFinanceMatrix matrix;
    matrix.year = 2026;
    for (size_t i = 0; i < 12; ++i) {
        matrix.revenue[i] = i == 11 ? 104'400'000 : 4'300'000;
        matrix.expense[i] = i == 11 ? 266'900'000 : 12'500'000;
        matrix.profit[i] = matrix.revenue[i] - matrix.expense[i];
    }
    matrix.year_revenue = 151'700'000;
    matrix.year_expense = 404'400'000;
    matrix.year_profit = -252'700'000;
    for (const int width : {985, 700}) {
        YearlyFinanceTable table;
        table.resize(width, 400);
        table.set_data(matrix);
        table.show();
        QApplication::processEvents();
        const QTableWidget& grid = *table.inner_table();
        for (int row = 2; row <= 4; ++row)
            for (int column = 1; column <= YearlyFinanceTable::_COL_TOTAL; ++column) {
                const QModelIndex index = grid.model()->index(row, column);
                EXPECT_GE(grid.columnWidth(column), grid.sizeHintForIndex(index).width())
                    << "width " << width << ", row " << row << ", column " << column << ": "
                    << grid.item(row, column)->text().toStdString();
            }
    }
}
