/*
 * Shows one year's finance matrix as a table of months with a year total, and as a bar chart
 * painted by hand. Each widget takes the matrix through its own set_data: the table rebuilds its
 * cells and then measures its columns from them, while the chart copies the amounts and asks for a
 * repaint. Painting records the bars it drew, mouse moves are tested against that record, and a
 * new hover target leads to another paint. Hit testing therefore follows the last paint, not the
 * data directly.
 */
#include "widgets/yearly_finance_panel.h"

#include "utils/finance_text.h"
#include "widgets/colored_item_delegate.h"
#include "widgets/styles.h"

#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Green and orange mark revenue and expense in both the table and the chart. Blue is used for the
// table's profit label alone, as the chart colours profit by its sign.
const QString _GREEN = QStringLiteral("#16A34A");
const QString _ORANGE = QStringLiteral("#F59E0B");
const QString _BLUE = QStringLiteral("#38BDF8");

// These names are also keys: the chart finds the hovered bar by comparing them, so they must stay
// different from each other.
const QString SERIES_REVENUE = QStringLiteral("Doanh thu");
const QString SERIES_EXPENSE = QStringLiteral("Chi phí");
const QString SERIES_PROFIT = QStringLiteral("Lợi nhuận");
const QString CHART_TITLE = QStringLiteral("Biểu đồ tài chính");

// Year 0 stands for no year and leaves the title without a number.
QString year_suffix(int year) {
    return year == 0 ? QString() : QString::number(year);
}

// The item has no owner until setItem hands it to the table.
QTableWidgetItem* header_item(const QString& text, const QString& background, const QString& color) {
    auto* item = new QTableWidgetItem(text);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(QColor(background));
    item->setForeground(QColor(color));
    return item;
}

// Zero gives an empty string, so the cell has no tooltip.
QString tooltip_of(qint64 value) {
    return value == 0 ? QString() : format_vnd(Value(value));
}

}  // namespace

// --- YearlyFinanceTable ----------------------------------------------------

YearlyFinanceTable::YearlyFinanceTable(QWidget* parent) : QFrame(parent) {
    const Palette& palette = Palette::current();
    setObjectName(QStringLiteral("yearlyFinanceTable"));
    // The object name limits the rule to this frame. QLabel derives from QFrame, so a bare QFrame
    // rule would put the border and rounded corners on the labels inside as well.
    setStyleSheet(QStringLiteral("QFrame#yearlyFinanceTable { background: %1; border: 1px solid %2; "
                                 "border-radius: 12px; }")
                      .arg(palette.CARD_BG, palette.BORDER_COLOR));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    _title = new QLabel(this);
    _title->setTextFormat(Qt::RichText);
    _title->setAlignment(Qt::AlignCenter);
    // The title and the quarters line wrap on a narrow page rather than widen it.
    _title->setWordWrap(true);
    _title->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    _set_title_year(0);
    layout->addWidget(_title);

    // Rows 0 and 1 hold the headings and rows 2 to 4 the figures. Column 0 names the row, columns
    // 1 to 12 are the months and the last one is the year.
    _table = new QTableWidget(_ROW_COUNT, _COL_COUNT, this);
    _table->setObjectName(QStringLiteral("yearlyFinanceInner"));
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->setMouseTracking(true);
    _table->horizontalHeader()->hide();
    _table->verticalHeader()->hide();
    _table->setShowGrid(true);
    _table->setWordWrap(false);
    _table->setTextElideMode(Qt::ElideRight);
    // The fixed height set below has room for the rows. The horizontal bar keeps its default
    // policy, because _fit_figures may need more width than the page gives.
    _table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _table->setStyleSheet(
        QStringLiteral(
            "QTableWidget#yearlyFinanceInner { background: %1; gridline-color: %2; border: 1px solid "
            "%2; border-radius: 6px; font-size: 10px; selection-background-color: transparent; "
            "selection-color: %3; alternate-background-color: %1; }"
            // The cells' own colours (header fills, red losses) live on the
            // items: an item rule with a colour or background would hide them.
            // The item view keeps a text margin of its own on both sides, so the
            // figures need little padding beside it to fit twelve months.
            "QTableWidget#yearlyFinanceInner::item { padding: 2px 1px; border: none; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR, palette.TEXT_PRIMARY));
    _table->setItemDelegate(new ColoredItemDelegate(_table));
    _table->setMinimumHeight(220);
    _table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QHeaderView* columns = _table->horizontalHeader();
    // A starting floor; _fit_figures raises it once there are figures to measure.
    columns->setMinimumSectionSize(24);
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    _table->setColumnWidth(0, 110);
    for (int column = 1; column <= 12; ++column) {
        // The twelve months share what the two fixed columns leave, so they grow and shrink
        // together with the page.
        columns->setSectionResizeMode(column, QHeaderView::Stretch);
        _table->setColumnWidth(column, 72);
    }
    columns->setSectionResizeMode(_COL_TOTAL, QHeaderView::Fixed);
    _table->setColumnWidth(_COL_TOTAL, 128);
    QHeaderView* rows = _table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    for (int row = 0; row < _ROW_COUNT; ++row)
        _table->setRowHeight(row, row < 2 ? 28 : 36);
    // The grid's own height plus its frame: the table never scrolls.
    const int grid_height = 2 * 28 + 3 * 36 + 2 * _table->frameWidth() + 2;
    // The rows take 56 + 108 = 164; with a frame of 1 pixel and the extra 2 that makes 168, so the
    // floor of 220 decides.
    _table->setFixedHeight(std::max(220, grid_height));
    layout->addWidget(_table);

    // Gives the table its headings before the first set_data, with the figure rows still blank.
    _build_headers();
}

void YearlyFinanceTable::_set_title_year(int year) {
    const Palette& palette = Palette::current();
    // One label shows two text sizes through its markup, which is why its format is set to rich
    // text.
    _title->setText(QStringLiteral("<span style=\"font-size:15px; font-weight:800; color:%1;\">"
                                   "DOANH THU, CHI PHÍ, LỢI NHUẬN %2</span> "
                                   "<span style=\"font-size:13px; font-weight:500; font-style:italic; "
                                   "color:#94A3B8;\">(ĐVT: Đồng)</span>")
                        .arg(palette.PRIMARY_DARK, year_suffix(year)));
}

void YearlyFinanceTable::_build_headers() {
    const Palette& palette = Palette::current();
    // Starts again from a bare grid, so a second call leaves no labels, spans or figures of the
    // previous year. Row heights and column widths are kept. Since the figures are wiped too, the
    // rows must be filled after this, not before.
    for (int row = 0; row < _ROW_COUNT; ++row)
        for (int column = 0; column < _COL_COUNT; ++column)
            _table->removeCellWidget(row, column);
    _table->clearSpans();
    _table->clearContents();

    _table->setItem(0, 0,
                    header_item(QStringLiteral("THÔNG SỐ"), QStringLiteral("#E2E8F0"), palette.PRIMARY_DARK));
    // Covers both heading rows, as the label column has no month name beneath it.
    _table->setSpan(0, 0, 2, 1);
    const QStringList quarters{QStringLiteral("Quý I"), QStringLiteral("Quý II"), QStringLiteral("Quý III"),
                               QStringLiteral("Quý IV")};
    for (int q = 0; q < 4; ++q) {
        // Quarter q starts at column 1 + 3q: the first covers 1 to 3 and the last, with q = 3,
        // covers 10 to 12.
        _table->setItem(0, 1 + 3 * q,
                        header_item(quarters[q], QStringLiteral("#DBEAFE"), palette.PRIMARY_DARK));
        _table->setSpan(0, 1 + 3 * q, 1, 3);
    }
    _table->setItem(
        0, _COL_TOTAL,
        header_item(QStringLiteral("Toàn niên"), QStringLiteral("#FFEDD5"), QStringLiteral("#9A3412")));
    _table->setSpan(0, _COL_TOTAL, 2, 1);
    for (int month = 1; month <= 12; ++month) {
        QTableWidgetItem* item =
            header_item(QStringLiteral("T%1").arg(month), QStringLiteral("#F1F5F9"), palette.PRIMARY_DARK);
        // font() returns a copy, so the smaller size takes effect through setFont. The bold set by
        // header_item is kept.
        QFont font = item->font();
        font.setPointSize(9);
        item->setFont(font);
        _table->setItem(1, month, item);
    }
}

// Expects the row to have just been cleared by _build_headers. The name goes in as a label widget
// with its own style sheet, the figures as items, whose colours the table's style sheet leaves
// alone.
void YearlyFinanceTable::_fill_row(int row, const QString& label, const QString& background,
                                   const QString& color, const std::array<qint64, 12>& months, qint64 total,
                                   bool is_profit) {
    const Palette& palette = Palette::current();
    auto* metric = new QLabel(QStringLiteral("  ") + label);
    metric->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    metric->setStyleSheet(QStringLiteral("background: %1; color: %2; font-weight: 800; font-size: 11px; "
                                         "padding: 6px 8px; border: none;")
                              .arg(background, color));
    // The table takes ownership of the label.
    _table->setCellWidget(row, 0, metric);

    for (int month = 0; month < 12; ++month) {
        const qint64 value = months[size_t(month)];
        // The narrow month cell shows the num_compact text, and the tooltip gives the same amount
        // through format_vnd.
        auto* item = new QTableWidgetItem(yearly_finance::num_compact(value));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font = item->font();
        font.setPointSize(9);
        item->setFont(font);
        // Red is kept for losses: a negative revenue or expense stays in the normal text colour.
        item->setForeground(QColor(is_profit && value < 0 ? palette.DANGER_COLOR : palette.TEXT_PRIMARY));
        item->setToolTip(tooltip_of(value));
        // The array counts months from 0 and the columns from 1, so January at index 0 lands in
        // column 1.
        _table->setItem(row, month + 1, item);
    }

    // The year's figure uses num instead of num_compact; _fit_figures later widens this column
    // when the text needs it.
    auto* item = new QTableWidgetItem(yearly_finance::num(total));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = item->font();
    font.setBold(true);
    font.setPointSize(10);
    item->setFont(font);
    item->setBackground(QColor(QStringLiteral("#FFF7ED")));
    item->setForeground(QColor(is_profit && total < 0 ? palette.DANGER_COLOR : QStringLiteral("#9A3412")));
    item->setToolTip(tooltip_of(total));
    _table->setItem(row, _COL_TOTAL, item);
}

void YearlyFinanceTable::set_data(const YearlyFinanceMatrix& matrix) {
    _set_title_year(matrix.year);
    // Has to come before the rows, because it empties the whole grid.
    _build_headers();
    _fill_row(2, QStringLiteral("DOANH THU"), _GREEN, QStringLiteral("#FFFFFF"), matrix.revenue,
              matrix.year_revenue, false);
    _fill_row(3, QStringLiteral("CHI PHÍ"), _ORANGE, QStringLiteral("#FFFFFF"), matrix.expense,
              matrix.year_expense, false);
    _fill_row(4, QStringLiteral("LỢI NHUẬN"), _BLUE, QStringLiteral("#0F172A"), matrix.profit,
              matrix.year_profit, true);
    // Has to come after the three rows, since the widths are measured from the items just set.
    _fit_figures();

    QStringList q;
    // Four values are needed here, as q[0] to q[3] are read below for both the tooltip and the
    // footer.
    for (const qint64 value : matrix.quarter_profit)
        q << yearly_finance::num(value);
    _title->setToolTip(
        QStringLiteral("Lợi nhuận quý: QI %1 · QII %2 · QIII %3 · QIV %4").arg(q[0], q[1], q[2], q[3]));
    // The footer is made with the first data, so an unfilled table shows no empty line. Later
    // calls reuse it and change just its text.
    if (!_footer) {
        _footer = new QLabel(this);
        _footer->setWordWrap(true);
        _footer->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; background: transparent; border: none;")
                .arg(Palette::current().TEXT_SECONDARY));
        layout()->addWidget(_footer);
    }
    _footer->setText(
        QStringLiteral("Lợi nhuận theo quý — Quý I: %1  ·  Quý II: %2  ·  Quý III: %3  ·  Quý IV: %4")
            .arg(q[0], q[1], q[2], q[3]));
}

// Every figure is read whole: the months share the room left, but none
// narrower than its widest figure (the table scrolls sideways before that),
// and the year's column is as wide as its widest total.
void YearlyFinanceTable::_fit_figures() {
    // What the table's own style needs to paint each figure whole: its text,
    // the cells' padding and the item view's text margins, and a grid line.
    // The style sheet is applied first, or its padding would not count.
    _table->ensurePolished();
    const auto needed = [this](int column) {
        int width = 0;
        // Row 0 is left out: a quarter heading spans three columns, so its text must not widen the
        // single month it starts in.
        for (int row = 1; row < _ROW_COUNT; ++row)
            width =
                std::max(width, _table->sizeHintForIndex(_table->model()->index(row, column)).width() + 1);
        return width;
    };
    int month = 24;
    for (int column = 1; column <= 12; ++column)
        month = std::max(month, needed(column));
    // The header has one minimum for all its sections, so the widest month sets it for the twelve.
    // If that is 61, the months need 12 * 61 = 732 and, with 110 and 128 beside them, the grid
    // needs 970; with less room the table scrolls sideways.
    _table->horizontalHeader()->setMinimumSectionSize(month);
    // A total that needs 150 gets 150, and one that needs 90 still gets 128.
    _table->setColumnWidth(_COL_TOTAL, std::max(128, needed(_COL_TOTAL)));
}

// --- MonthlyCompareChart ---------------------------------------------------

namespace {

constexpr int MARGIN = 18;
constexpr int TITLE_HEIGHT = 28;
// Leaves room for the title and for the legend, whose text boxes end at 74.
constexpr int PLOT_TOP = 80;
constexpr int PLOT_LEFT = 26;

// Edges are widget coordinates. Width and height are at least 1, so a widget smaller than its
// margins gives no zero or negative size to the sums in paintEvent.
struct PlotArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return std::max(1, right - left); }
    int height() const { return std::max(1, bottom - top); }
};

// The 46 pixels at the bottom hold the month names. At 800 by 380 the plot runs from 26 to 782
// across and from 80 to 334 down, so it is 756 wide and 254 high.
PlotArea plot_area(int width, int height) {
    return PlotArea{PLOT_LEFT, PLOT_TOP, width - MARGIN, height - 46};
}

}  // namespace

MonthlyCompareChart::MonthlyCompareChart(QWidget* parent) : QFrame(parent), _title(CHART_TITLE) {
    const Palette& palette = Palette::current();
    setObjectName(QStringLiteral("monthlyCompareChart"));
    setStyleSheet(QStringLiteral("QFrame#monthlyCompareChart { background: %1; border: 1px solid %2; "
                                 "border-radius: 12px; }")
                      .arg(palette.CARD_BG, palette.BORDER_COLOR));
    setMinimumHeight(340);
    setFixedHeight(380);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a button is held, and hovering would do
    // nothing.
    setMouseTracking(true);
    for (int month = 1; month <= 12; ++month)
        _visible_months.push_back(month);
}

void MonthlyCompareChart::set_data(const YearlyFinanceMatrix& matrix) {
    _title = matrix.year == 0 ? CHART_TITLE : CHART_TITLE + u' ' + QString::number(matrix.year);
    _visible_months.clear();
    // Months index the amount arrays as month - 1, so values outside 1 to 12 are dropped. The
    // given order is the order of the groups.
    for (const int month : matrix.visible_months)
        if (month >= 1 && month <= 12)
            _visible_months.push_back(month);
    // No usable month means the whole year, so the chart is not left without groups.
    if (_visible_months.empty())
        for (int month = 1; month <= 12; ++month)
            _visible_months.push_back(month);
    for (size_t i = 0; i < 12; ++i) {
        // A double holds whole amounts exactly up to 2^53, about 9 * 10^15.
        _revenue[i] = double(matrix.revenue[i]);
        _expense[i] = double(matrix.expense[i]);
        _profit[i] = double(matrix.profit[i]);
    }
    // The hovered amount was copied from the old data and its month may no longer be visible, so
    // the hover is dropped before the repaint.
    _clear_hover();
    update();
}

// The four fields describe one target and are cleared together. Without a month, info_lines
// returns nothing and no box is drawn.
void MonthlyCompareChart::_clear_hover() {
    _hover_month.reset();
    _hover_series.clear();
    _hover_value.reset();
    _hover_pos.reset();
}

QStringList MonthlyCompareChart::info_lines() const {
    if (!_hover_month)
        return {};
    const size_t i = size_t(*_hover_month);
    // The stored month counts from 0, so index 2 reads "Tháng 03".
    QStringList lines{QStringLiteral("Tháng %1").arg(*_hover_month + 1, 2, 10, QLatin1Char('0'))};
    // Over a bar its own amount comes first with a dash below, six lines in all. Elsewhere in the
    // month's group there are four.
    if (!_hover_series.isEmpty() && _hover_value) {
        lines << _hover_series + QStringLiteral(": ") + format_vnd(Value(*_hover_value));
        lines << QStringLiteral("—");
    }
    lines << QStringLiteral("Doanh thu: ") + format_vnd(Value(_revenue[i]))
          << QStringLiteral("Chi phí: ") + format_vnd(Value(_expense[i]))
          << QStringLiteral("Lợi nhuận: ") + format_vnd(Value(_profit[i]));
    return lines;
}

void MonthlyCompareChart::paintEvent(QPaintEvent* event) {
    // Runs first so that the frame lies beneath what is drawn here.
    QFrame::paintEvent(event);
    const Palette& palette = Palette::current();
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QFont title_font = font();
    title_font.setPointSize(12);
    title_font.setBold(true);
    painter.setFont(title_font);
    painter.setPen(QColor(palette.TEXT_PRIMARY));
    painter.drawText(QRect(MARGIN, 16, w - 2 * MARGIN, TITLE_HEIGHT), Qt::AlignLeft | Qt::AlignVCenter,
                     _title);

    // Profit has two entries because its colour depends on its sign.
    const std::array<std::pair<QString, QString>, 4> legend{
        {{SERIES_REVENUE, _GREEN},
         {SERIES_EXPENSE, _ORANGE},
         {QStringLiteral("LN ≥ 0"), palette.PRIMARY_COLOR},
         {QStringLiteral("LN < 0"), palette.DANGER_COLOR}}};
    QFont legend_font = font();
    legend_font.setPointSize(9);
    legend_font.setBold(false);
    painter.setFont(legend_font);
    int x = MARGIN;
    for (const auto& [name, color] : legend) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(color));
        painter.drawRoundedRect(QRectF(x, 54, 12, 12), 2, 2);
        painter.setPen(QColor(palette.TEXT_SECONDARY));
        painter.drawText(QRect(x + 16, 46, 70, 28), Qt::AlignLeft | Qt::AlignVCenter, name);
        // With steps of 92 from 18, the fourth entry starts at 294 and its text box ends at 380.
        x += 92;
    }

    const PlotArea plot = plot_area(w, h);
    double scale = 0;
    for (const int month : _visible_months) {
        const size_t i = size_t(month - 1);
        // One scale serves all visible months, so bars can be compared across them. Losses count
        // by their size because they are drawn upwards as well.
        scale = std::max({scale, _revenue[i], _expense[i], std::abs(_profit[i])});
    }
    // If all amounts are zero, this keeps the scale usable as a divisor.
    if (!(scale > 0))
        scale = 1;

    painter.setPen(QPen(QColor(palette.BORDER_COLOR), 1));
    painter.drawLine(QPoint(plot.left, plot.bottom), QPoint(plot.right, plot.bottom));

    const int n = std::max<int>(1, int(_visible_months.size()));
    const double gap = n <= 4 ? 18 : 12;
    // There is a gap before, between and after the groups, n + 1 in all. With a plot of 756 and
    // twelve months, (756 - 13 * 12) / 12 gives groups of 50, and bars of (50 - 6) / 3, about
    // 14.7; the 6 is the two spaces of 3 between three bars. On a narrow chart the bars stop
    // shrinking at 6.
    const double group_width = (plot.width() - gap * (n + 1)) / n;
    const double bar_width = std::max(6.0, (group_width - 6) / 3);
    QFont label_font = font();
    label_font.setPointSize(8);

    // Rebuilt on each paint, so a resize or new data moves the hover areas together with the bars.
    _bars.clear();
    for (int g = 0; g < int(_visible_months.size()); ++g) {
        const int month = _visible_months[size_t(g)];
        const int index = month - 1;
        const double group_x = plot.left + gap + g * (group_width + gap);
        // An empty hover month equals no index, so nothing is highlighted then. The extra 24 below
        // the plot takes in the month's name, which is 20 high and starts 4 down.
        if (_hover_month == index) {
            QColor highlight(palette.PRIMARY_COLOR);
            highlight.setAlphaF(0.08);
            painter.setPen(Qt::NoPen);
            painter.setBrush(highlight);
            painter.drawRoundedRect(QRectF(group_x - 3, plot.top, group_width + 6, plot.height() + 24), 4, 4);
        }
        const double profit = _profit[size_t(index)];
        const std::array<std::tuple<QString, double, QString>, 3> series{
            {{SERIES_REVENUE, _revenue[size_t(index)], _GREEN},
             {SERIES_EXPENSE, _expense[size_t(index)], _ORANGE},
             {SERIES_PROFIT, profit, profit < 0 ? palette.DANGER_COLOR : palette.PRIMARY_COLOR}}};
        for (int j = 0; j < 3; ++j) {
            const auto& [label, value, color] = series[size_t(j)];
            // A zero amount leaves its place empty and is not recorded, so it cannot be hovered.
            if (value == 0)
                continue;
            // The largest amount ends 4 pixels below the top of the plot, and a tiny one still
            // shows as 1 pixel. With a plot height of 254, half the scale gives 125; a loss of
            // that size is just as tall and differs by colour.
            const double bar_height = std::max(1.0, std::abs(value) / scale * double(plot.height() - 4));
            const QRectF rect(group_x + j * (bar_width + 3), plot.bottom - bar_height, bar_width, bar_height);
            const bool hovered = _hover_month == index && _hover_series == label;
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(color));
            painter.setOpacity(hovered ? 1.0 : 0.92);
            painter.drawRoundedRect(hovered ? rect.adjusted(-1, -1, 1, 1) : rect, 2, 2);
            painter.setOpacity(1.0);
            // The plain rectangle is stored, not the enlarged one, so the hover area does not grow
            // while the bar is highlighted.
            _bars.push_back(Bar{index, rect, label, value, QColor(color)});
        }
        painter.setFont(label_font);
        painter.setPen(QColor(palette.TEXT_SECONDARY));
        painter.drawText(QRectF(group_x, plot.bottom + 4, group_width, 20), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("T%1").arg(month));
    }

    // Stays empty when nothing is hovered, so no box of an earlier paint is remembered.
    _info_box = QRectF();
    const QStringList lines = info_lines();
    if (lines.isEmpty())
        return;
    QFont box_font = font();
    box_font.setPointSize(9);
    box_font.setBold(false);
    painter.setFont(box_font);
    const QFontMetrics metrics(box_font);
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int padding = 8;
    const int line_height = metrics.height();
    const double box_width = widest + 2 * padding;
    const double box_height = line_height * lines.size() + 2 * padding;
    // The box goes right of and above the pointer. Past the right edge it is pushed back: in a
    // width of 800, a pointer at 760 and a box of 150 would reach 924, so it starts at 642. With
    // too little room above, it moves below the pointer.
    double box_x = _hover_pos ? _hover_pos->x() + 14 : plot.left;
    double box_y = _hover_pos ? _hover_pos->y() - box_height - 8 : plot.top;
    if (box_x + box_width > w - 8)
        box_x = w - box_width - 8;
    if (box_y < 8)
        box_y = _hover_pos ? _hover_pos->y() + 16 : plot.top;
    _info_box = QRectF(box_x, box_y, box_width, box_height);
    painter.setPen(QPen(QColor(palette.BORDER_COLOR), 1));
    painter.setBrush(QColor(QStringLiteral("#FFFFFF")));
    painter.drawRoundedRect(_info_box, 6, 6);
    painter.setPen(QColor(palette.TEXT_PRIMARY));
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRectF(box_x + padding, box_y + padding + i * line_height, widest + 1, line_height),
                         Qt::AlignLeft | Qt::AlignTop, lines[i]);
}

void MonthlyCompareChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    std::optional<int> month;
    QString series;
    std::optional<double> value;
    // Bars come before month groups, so the most exact target wins. The slack makes thin or low
    // bars easier to hit; neighbours are 3 apart and each gains 2, so where they overlap the one
    // drawn first is taken.
    for (const Bar& bar : _bars) {
        if (bar.rect.adjusted(-2, -4, 2, 4).contains(point)) {
            month = bar.month_index;
            series = bar.series;
            value = bar.value;
            break;
        }
    }
    if (!month) {
        // The month's group, its label band included.
        for (const int visible : _visible_months) {
            const int index = visible - 1;
            std::optional<QRectF> box;
            // The group's area is the union of its recorded bars, so a month with three zero
            // amounts has no area and gives no hover.
            for (const Bar& bar : _bars)
                if (bar.month_index == index)
                    box = box ? box->united(bar.rect) : bar.rect;
            if (box && box->adjusted(-4, -8, 4, 28).contains(point)) {
                month = index;
                break;
            }
        }
    }
    // Moving within the same target stores the new position without a repaint, so the box stays
    // where it was last drawn until the target changes or something else repaints the chart.
    const bool changed = month != _hover_month || series != _hover_series || value != _hover_value;
    _hover_month = month;
    _hover_series = series;
    _hover_value = value;
    _hover_pos = month ? std::optional<QPoint>(point) : std::nullopt;
    if (changed)
        update();
    QFrame::mouseMoveEvent(event);
}

void MonthlyCompareChart::leaveEvent(QEvent* event) {
    // No move event arrives once the pointer is outside, so the highlight and the box have to be
    // cleared here.
    _clear_hover();
    QToolTip::hideText();
    update();
    QFrame::leaveEvent(event);
}
