/*
 * Builds a yearly profit workbook with a monthly summary, a cost list and an income list. Raw
 * documents become dated rows limited to the year and to the `as_of` day; monthly_totals then adds
 * up those same rows, so the summary and the lists rest on one set of data. Months that have not
 * come yet stay empty optionals up to the cell, where they print "-" instead of 0. Sheet rows and
 * columns are counted from 1, but months in the arrays from 0, so month index m stands in column 3
 * + m.
 */
#include "reports/profit_report.h"

#include "core/document_helpers.h"
#include "models/stock.h"
#include "reports/excel_style.h"
#include "reports/stock_reports.h"
#include "utils/display_dates.h"
#include "utils/money.h"
#include "utils/money_arithmetic.h"
#include "utils/search_text.h"

#include <QDir>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

const QString MONEY_FORMAT = QStringLiteral("#,##0");
const QString MARGIN_FORMAT = QStringLiteral("0.0");
const QString NO_FIGURE = QStringLiteral("-");
const QString REVENUE_FILL = QStringLiteral("C6EFCE");
const QString COST_FILL = QStringLiteral("FCE4D6");
const QString PROFIT_FILL = QStringLiteral("DDEBF7");
const QString YEAR_FILL = QStringLiteral("FFF2CC");
const QString PROFIT_HEADER_FILL = QStringLiteral("D9E2F3");

QString dmy_or_empty(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// ---- styles ----

ReportFont profit_font(double size, bool bold = false, bool italic = false) {
    ReportFont f;
    f.size = size;
    f.bold = bold;
    f.italic = italic;
    return f;
}

// Filled by position in the brace lists below, so the order of the fields is part of how it is
// used; trailing fields left out mean no such styling.
struct ProfitLook {
    std::optional<ReportFont> font{};
    QString fill{};
    QString align{};  // "center", "left" or empty
    bool border = false;
    QString number_format{};
};

CellStyle style_of(const ProfitLook& look) {
    CellStyle style;
    style.font = look.font;
    if (!look.fill.isEmpty())
        style.fill = ReportFill{look.fill};
    if (!look.align.isEmpty()) {
        ReportAlignment alignment;
        alignment.horizontal = look.align;
        style.alignment = alignment;
    }
    if (look.border)
        style.border = ReportBorder{QStringLiteral("thin"), QStringLiteral("000000")};
    style.number_format = look.number_format;
    return style;
}

const ReportFont TITLE = profit_font(14, true);
const ReportFont HEADER = profit_font(11, true);
const ReportFont CELL = profit_font(11);

// Takes rows and columns counted from 1, as ReportSheet does, and subtracts 1 where it calls
// libxlsxwriter directly. It keeps a reference to the workbook's formats, so the workbook has to
// outlive it.
class SheetWriter {
public:
    SheetWriter(ReportWorkbook& workbook, const QString& name)
        : _worksheet(workbook.add_sheet(name)), _formats(workbook.formats()), _sheet(_worksheet, _formats) {}

    void text(int row, int column, const QString& text, const ProfitLook& look) {
        _sheet.put_text(row, column, text, style_of(look));
    }
    void number(int row, int column, double value, const ProfitLook& look) {
        _sheet.put(row, column, ReportCell{Value(value), style_of(look)});
    }
    // A figure, or "-" without the number format.
    void figure(int row, int column, const std::optional<double>& value, ProfitLook look) {
        // `look` is a copy, so clearing its number format for the "-" leaves the caller's look as
        // it was.
        if (value)
            return number(row, column, *value, look);
        look.number_format.clear();
        text(row, column, NO_FIGURE, look);
    }
    void merge(int first_row, int first_column, int last_row, int last_column, const QString& text,
               const ProfitLook& look) {
        // The merge gives all cells of the range the format, so fill and border cover the whole
        // block, but it also writes an empty text into the first cell. The real text therefore has
        // to be put in afterwards; in the other order it would be wiped.
        worksheet_merge_range(_worksheet, lxw_row_t(first_row - 1), lxw_col_t(first_column - 1),
                              lxw_row_t(last_row - 1), lxw_col_t(last_column - 1), "", _sheet_formats(look));
        this->text(first_row, first_column, text, look);
    }
    void merge_figure(int row, int first_column, int last_column, const std::optional<double>& value,
                      ProfitLook look) {
        // Cleared before the merge as well, so that the merged range and the "-" written into it
        // share one look.
        if (!value)
            look.number_format.clear();
        worksheet_merge_range(_worksheet, lxw_row_t(row - 1), lxw_col_t(first_column - 1), lxw_row_t(row - 1),
                              lxw_col_t(last_column - 1), "", _sheet_formats(look));
        figure(row, first_column, value, look);
    }
    void height(int row, double points) { _sheet.set_height(row, points); }
    // The first width belongs to the first column; these indexes go to the library as they are,
    // counted from 0.
    void widths(const std::vector<double>& widths) {
        for (size_t c = 0; c < widths.size(); ++c)
            worksheet_set_column(_worksheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
    }

private:
    lxw_format* _sheet_formats(const ProfitLook& look) { return _formats.format_for(style_of(look)); }

    // Members are initialised in the order declared, and `_sheet` is built from the two before it,
    // so it has to stay last.
    lxw_worksheet* _worksheet;
    ReportFormats& _formats;
    ReportSheet _sheet;
};

// ---- reading ----

std::optional<QDate> expense_date(const Document& expense, int year) {
    // Three sources are tried in turn: a stored date and time, turned into a local day; a date as
    // text; and the expense's own month and year.
    const Value stored = expense.value(u"expense_date");
    if (stored.is_date_time())
        return local_day(stored.as_date_time());
    // Ten characters keep the day and drop a time behind it: "2024-03-05T08:00" is read as
    // "2024-03-05".
    if (auto date = parse_stock_date(stored.text().trimmed().left(10)))
        return date;
    // A missing or unreadable number counts as 0 and fails the test below. A month gives its last
    // day, so month 2 of 2024 becomes 29 February 2024; an expense known only by the running month
    // therefore passes the `as_of` test only once that month's last day is reached.
    const qint64 month = read_whole_number(expense.value(u"month")).value_or(0);
    if (read_whole_number(expense.value(u"year")).value_or(0) == year && month >= 1 && month <= 12) {
        const QDate first(year, int(month), 1);
        return QDate(year, int(month), first.daysInMonth());
    }
    return std::nullopt;
}

bool is_salary(const Document& expense) {
    // Salary is recognised by its category, written with or without the accents, or by payroll
    // items being present under some other category.
    const QString category = fold_case(trimmed_field(expense, u"category"));
    return category == QStringLiteral("lương") || category == QStringLiteral("luong") ||
           !expense.value(u"payroll_items").as_array().empty();
}

// 1000 × profit ÷ revenue, halves to even, read as tenths of a percent.
double round_tenths(double value) {
    // std::floor goes down for negative values too, so losses round by the same rule: 12.5 gives
    // 12, 13.5 gives 14, and -12.5 has the odd floor -13 and gives -12.
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
        return floor + 1;
    return floor;
}

// `first` and `last` are month indexes from 0, both included. Empty months are skipped, and the
// sum itself is empty when no month has a value: with figures up to May, the second quarter adds
// April and May, while the third prints "-".
std::optional<double> sum_of(const MonthValues& values, int first, int last) {
    std::optional<double> sum;
    for (int m = first; m <= last; ++m)
        if (values[size_t(m)])
            sum = sum.value_or(0) + double(*values[size_t(m)]);
    return sum;
}

// ---- sheets ----

void write_summary(ReportWorkbook& workbook, int year, const QString& center_name, const QDate& as_of,
                   const MonthlyTotals& totals) {
    // The grid is fixed: headings on rows 4 and 5, money on rows 6 to 8, margin on row 9 and
    // quarters on row 10; column 1 is the label, 2 the unit, 3 to 14 the months and 15 the year.
    // Moving one means changing the numbers throughout this function.
    SheetWriter sheet(workbook, QStringLiteral("Tổng hợp"));
    sheet.merge(1, 1, 1, 15, QStringLiteral("THỐNG KÊ DOANH THU, CHI PHÍ LỢI NHUẬN — NĂM %1").arg(year),
                {TITLE, {}, QStringLiteral("center")});
    sheet.height(1, 28);
    sheet.merge(2, 1, 2, 15,
                QStringLiteral("Cơ sở: %1  ·  Tính đến %2")
                    .arg(center_name.isEmpty() ? QStringLiteral("—") : center_name, dmy_or_empty(as_of)),
                {profit_font(11, false, true), {}, QStringLiteral("center")});

    const ProfitLook heading{HEADER, PROFIT_HEADER_FILL, QStringLiteral("center"), true};
    sheet.merge(4, 1, 5, 1, QStringLiteral("THÔNG SỐ"),
                {HEADER, PROFIT_HEADER_FILL, QStringLiteral("center")});
    sheet.merge(4, 2, 5, 2, QString(), {{}, PROFIT_HEADER_FILL});
    const QString quarters[4] = {QStringLiteral("Quý I"), QStringLiteral("Quý II"), QStringLiteral("Quý III"),
                                 QStringLiteral("Quý IV")};
    // Quarter index 1 covers columns 6 to 8, which are the columns of April to June on the row
    // below.
    for (int q = 0; q < 4; ++q)
        sheet.merge(4, 3 + 3 * q, 4, 5 + 3 * q, quarters[q], heading);
    for (int m = 0; m < 12; ++m)
        sheet.text(5, 3 + m, QStringLiteral("Tháng %1").arg(m + 1), heading);
    sheet.merge(4, 15, 5, 15, QStringLiteral("Toàn niên"), {HEADER, YEAR_FILL, QStringLiteral("center")});
    sheet.height(4, 22);
    sheet.height(5, 22);

    struct MetricRow {
        QString label;
        QString unit;
        QString fill;
        const MonthValues* values;
    };
    const MetricRow money_rows[3] = {
        {QStringLiteral("DOANH THU"), QStringLiteral("VNĐ"), REVENUE_FILL, &totals.revenue},
        {QStringLiteral("CHI PHÍ"), QStringLiteral("VNĐ"), COST_FILL, &totals.cost},
        {QStringLiteral("LỢI NHUẬN"), QStringLiteral("VNĐ"), PROFIT_FILL, &totals.profit},
    };
    const ProfitLook month_look{CELL, {}, QStringLiteral("center"), true, MONEY_FORMAT};
    const ProfitLook year_look{HEADER, YEAR_FILL, QStringLiteral("center"), true, MONEY_FORMAT};
    const auto label_cells = [&](int row, const QString& label, const QString& unit, const QString& fill) {
        sheet.text(row, 1, label, {HEADER, fill, QStringLiteral("left"), true});
        sheet.text(row, 2, unit, {CELL, fill, QStringLiteral("center"), true});
    };
    for (int i = 0; i < 3; ++i) {
        const int row = 6 + i;
        const MetricRow& metric = money_rows[i];
        label_cells(row, metric.label, metric.unit, metric.fill);
        for (int m = 0; m < 12; ++m) {
            // Cells hold doubles, which represent whole amounts exactly up to 2^53, about 9 *
            // 10^15.
            const auto& value = (*metric.values)[size_t(m)];
            sheet.figure(row, 3 + m, value ? std::optional<double>(double(*value)) : std::nullopt,
                         month_look);
        }
        // A year without any months yet prints 0 here, whereas the year cell of the quarter row
        // prints "-" in that case.
        sheet.number(row, 15, sum_of(*metric.values, 0, 11).value_or(0), year_look);
    }

    label_cells(9, QStringLiteral("TỶ SUẤT LỢI NHUẬN"), QStringLiteral("%"), PROFIT_FILL);
    ProfitLook margin_month = month_look;
    margin_month.number_format = MARGIN_FORMAT;
    // The yearly margin comes from these sums, not from an average of monthly percentages, which
    // would give a weak month the same weight as a strong one.
    qint64 profit_sum = 0;
    qint64 revenue_sum = 0;
    for (int m = 0; m < 12; ++m) {
        const auto& revenue = totals.revenue[size_t(m)];
        const auto& profit = totals.profit[size_t(m)];
        std::optional<double> margin;
        if (revenue && profit)
            margin = profit_margin(*profit, *revenue);
        // A month without revenue has no margin and is left out of both sums. With revenue 100 and
        // profit 40 in January, and revenue 0 and profit -30 in February, the year shows 40.0, not
        // 10.0.
        if (margin) {
            profit_sum = add_money(profit_sum, *profit);
            revenue_sum = add_money(revenue_sum, *revenue);
        }
        sheet.figure(9, 3 + m, margin, margin_month);
    }
    ProfitLook margin_year = year_look;
    margin_year.number_format = MARGIN_FORMAT;
    sheet.figure(9, 15, profit_margin(profit_sum, revenue_sum), margin_year);

    sheet.text(10, 1, QStringLiteral("Lợi nhuận theo quý"),
               {HEADER, PROFIT_FILL, QStringLiteral("left"), true});
    sheet.text(10, 2, QStringLiteral("VNĐ"), {{}, PROFIT_FILL, QStringLiteral("center"), true});
    const ProfitLook quarter_look{HEADER, {}, QStringLiteral("center"), true, MONEY_FORMAT};
    // Both ranges describe the same quarter: q = 2 merges columns 9 to 11 and sums month indexes 6
    // to 8, July to September.
    for (int q = 0; q < 4; ++q)
        sheet.merge_figure(10, 3 + 3 * q, 5 + 3 * q, sum_of(totals.profit, 3 * q, 3 * q + 2), quarter_look);
    sheet.figure(10, 15, sum_of(totals.profit, 0, 11), year_look);

    // Label and unit, twelve equal months, and the year: 15 widths for the 15 columns.
    std::vector<double> widths{22, 8};
    widths.insert(widths.end(), 12, 12);
    widths.push_back(14);
    sheet.widths(widths);
}

// A list sheet: title, subtitle, headings on row 4, one row per item from
// row 5 with its running number, and the total of the amount column.
struct ItemSheet {
    QString name;
    QString title;
    QString subtitle;
    int title_last_column = 0;
    QString fill;
    QStringList headings;          // the running number's included
    QList<int> centred_columns{};  // counted from 1
    // Counted from 1 with the running number included, so column 6 of the cost list is index 4 in
    // its row of cells.
    int amount_column = 0;
    int total_label_column = 0;
    std::vector<double> widths{};
};

// `rows` hold the cells after the running number; the amount is a number.
void write_items(ReportWorkbook& workbook, const ItemSheet& layout, const std::vector<QList<Value>>& rows) {
    // The list functions below fill the layout by position and rely on headings, cells and column
    // numbers agreeing; nothing here checks that they do.
    SheetWriter sheet(workbook, layout.name);
    sheet.merge(1, 1, 1, layout.title_last_column, layout.title, {TITLE});
    sheet.text(2, 1, layout.subtitle, {profit_font(10, false, true)});
    for (int c = 0; c < layout.headings.size(); ++c)
        sheet.text(4, c + 1, layout.headings[c], {HEADER, layout.fill, QStringLiteral("center"), true});
    const auto look = [&](int column) {
        ProfitLook cell{CELL, {}, QStringLiteral("left"), true};
        if (layout.centred_columns.contains(column))
            cell.align = QStringLiteral("center");
        if (column == layout.amount_column)
            cell.number_format = MONEY_FORMAT;
        return cell;
    };
    int row = 5;
    double total = 0;
    for (const QList<Value>& cells : rows) {
        // Items start on row 5, so row - 4 numbers them from 1.
        sheet.number(row, 1, row - 4, look(1));
        for (int c = 0; c < cells.size(); ++c) {
            const int column = c + 2;
            if (column == layout.amount_column) {
                sheet.number(row, column, cells[c].as_double(), look(column));
                // The total is added up here and written as a plain number, so it does not change
                // when somebody edits the amounts in the sheet.
                total += cells[c].as_double();
            } else {
                sheet.text(row, column, cells[c].text(), look(column));
            }
        }
        ++row;
    }
    // `row` now stands just below the last item: three items fill rows 5 to 7 and the total goes
    // on row 8. With no items it goes on row 5 with an amount of 0.
    sheet.text(row, layout.total_label_column, QStringLiteral("Tổng cộng"), {HEADER});
    sheet.number(row, layout.amount_column, total, {HEADER, {}, {}, true, MONEY_FORMAT});
    sheet.widths(layout.widths);
}

void write_costs(ReportWorkbook& workbook, int year, const std::vector<ExpenseRow>& costs) {
    std::vector<QList<Value>> rows;
    // The cells follow the headings from the second one on, since write_items adds the running
    // number itself.
    for (const ExpenseRow& cost : costs)
        rows.push_back(
            {dmy_or_empty(cost.date), cost.kind, cost.description, cost.party, cost.amount, cost.note});
    write_items(
        workbook,
        {QStringLiteral("Chi"),
         QStringLiteral("CHI TIẾT CHI PHÍ NĂM %1").arg(year),
         QStringLiteral("Gồm: Chi phí đã ghi nhận (lương chỉ khi có trong mục Chi phí) và nhập hàng kho"),
         6,
         COST_FILL,
         {QStringLiteral("STT"), QStringLiteral("Ngày"), QStringLiteral("Loại"), QStringLiteral("Diễn giải"),
          QStringLiteral("Đối tượng"), QStringLiteral("Số tiền (VNĐ)"), QStringLiteral("Ghi chú")},
         {1, 2, 3, 6},
         6,
         4,
         {6, 12, 12, 42, 22, 16, 28}},
        rows);
}

void write_income(ReportWorkbook& workbook, int year, const std::vector<JournalEntry>& income) {
    std::vector<QList<Value>> rows;
    // The amount is the seventh cell and so lands in column 8, the amount column named below; a
    // new field before it would shift both column settings that follow it.
    for (const JournalEntry& entry : income)
        rows.push_back({dmy_or_empty(entry.date), entry.student_name, entry.class_name, entry.description,
                        entry.evidence, entry.category, entry.amount, entry.note});
    write_items(
        workbook,
        {QStringLiteral("Thu"),
         QStringLiteral("CHI TIẾT DOANH THU NĂM %1").arg(year),
         QStringLiteral("Gồm: Học phí đã thu, hoàn tiền (số âm) và Xuất hàng (cùng cấu trúc sổ nhật ký)"),
         8,
         REVENUE_FILL,
         {QStringLiteral("STT"), QStringLiteral("Ngày"), QStringLiteral("Người / HV"), QStringLiteral("Lớp"),
          QStringLiteral("Diễn giải"), QStringLiteral("Bằng chứng"), QStringLiteral("Phân loại"),
          QStringLiteral("Số tiền (VNĐ)"), QStringLiteral("Ghi chú")},
         {1, 2, 7, 8},
         8,
         5,
         {6, 12, 18, 16, 36, 16, 12, 16, 28}},
        rows);
}

}  // namespace

// How many months of the year have figures. With `as_of` on 15 May 2024, 2023 gives 12, 2024 gives
// 5 and 2025 gives 0.
int profit_month_cap(int year, const QDate& as_of) {
    if (year < as_of.year())
        return 12;
    return year == as_of.year() ? as_of.month() : 0;
}

std::optional<double> profit_margin(qint64 profit, qint64 revenue) {
    if (revenue == 0)
        return std::nullopt;
    // A profit of 50 on 300 gives 166.67 tenths, rounded to 167 and returned as 16.7 percent; a
    // loss of 50 gives -16.7. Multiplying as double keeps large amounts from overflowing qint64.
    return round_tenths(1000.0 * double(profit) / double(revenue)) / 10.0;
}

std::vector<JournalEntry> build_income_rows(const std::vector<Document>& bills,
                                            const std::vector<Document>& issues, int year, const QDate& as_of,
                                            const std::vector<Document>& adjustments) {
    std::vector<JournalEntry> rows = merge_journal_entries(
        {build_journal_entries_from_bills(bills), build_journal_entries_from_issues(issues, {.year = year}),
         build_journal_entries_from_refunds(adjustments, {.year = year})});
    // Bills are turned into entries without a year, so the year is checked here for all three
    // sources together. The `as_of` day itself still counts, and an entry without a valid date is
    // dropped, as it has no month to belong to.
    std::erase_if(rows, [&](const JournalEntry& entry) {
        return !entry.date.isValid() || entry.date.year() != year || entry.date > as_of;
    });
    return rows;
}

std::vector<ExpenseRow> build_expense_rows(const std::vector<Document>& receipts, int year,
                                           const QDate& as_of, const std::vector<Document>& expenses) {
    // The early return for a future year also protects the dates below, since month 0 would not
    // make a valid QDate.
    const int cap = profit_month_cap(year, as_of);
    if (cap == 0)
        return {};
    const QDate start(year, 1, 1);
    // Starts as the last day of the last month counted and is pulled back to `as_of` in the
    // current year: for 15 May it is first 31 May, then 15 May.
    QDate end(year, cap, QDate(year, cap, 1).daysInMonth());
    if (year == as_of.year() && as_of < end)
        end = as_of;

    std::vector<ExpenseRow> rows;
    // One row per receipt line, so a receipt with three products in the period gives three costs.
    for (const MovementRow& line : flatten_receipt_lines(receipts, start, end)) {
        ExpenseRow row;
        row.date = line.date;
        row.kind = QStringLiteral("Nhập hàng");
        row.description = QStringLiteral("Nhập kho — %1 × %2").arg(line.product_name).arg(line.quantity);
        if (!line.unit.isEmpty())
            row.description += u' ' + line.unit;
        row.party = line.supplier;
        // When no line total can be given, the largest qint64 stands in, so the cost shows as an
        // enormous amount instead of quietly dropping out.
        row.amount =
            stock_line_total(line.quantity, line.unit_price).value_or(std::numeric_limits<qint64>::max());
        row.note = line.notes;
        rows.push_back(std::move(row));
    }
    for (const Document& expense : expenses) {
        if (expense.value(u"is_active") == Value(false))
            continue;
        const std::optional<QDate> date = expense_date(expense, year);
        // A stored date may lie in another year even though month and year fields name this one,
        // so the year is checked on the date finally chosen.
        if (!date || date->year() != year || *date > as_of)
            continue;
        ExpenseRow row;
        row.date = *date;
        if (is_salary(expense))
            row.kind = QStringLiteral("Lương");
        else
            row.kind = trimmed_field(expense, u"category");
        // The fallbacks build on each other: without category, payroll items and title, both kind
        // and description read "Chi phí", so neither cell stays empty.
        if (row.kind.isEmpty())
            row.kind = QStringLiteral("Chi phí");
        row.description = trimmed_field(expense, u"title");
        if (row.description.isEmpty())
            row.description = row.kind;
        row.party = trimmed_field(expense, u"party");
        row.amount = parse_money(expense.value(u"amount"));
        row.note = trimmed_field(expense, u"notes");
        rows.push_back(std::move(row));
    }
    // Days come first, then kind and description. Rows equal in all three keep the order they were
    // added in, with receipt lines ahead of expenses.
    std::stable_sort(rows.begin(), rows.end(), [](const ExpenseRow& a, const ExpenseRow& b) {
        return std::tie(a.date, a.kind, a.description) < std::tie(b.date, b.kind, b.description);
    });
    return rows;
}

MonthlyTotals monthly_totals(const std::vector<JournalEntry>& income, const std::vector<ExpenseRow>& costs,
                             int year, const QDate& as_of) {
    const int cap = profit_month_cap(year, as_of);
    MonthlyTotals totals;
    // Zero marks a month that counts even if nothing happened in it; months from `cap` on stay
    // empty, and both the adding and the printing depend on that difference.
    for (int m = 0; m < cap; ++m) {
        totals.revenue[size_t(m)] = 0;
        totals.cost[size_t(m)] = 0;
    }
    const auto add = [&](MonthValues& values, const QDate& date, qint64 amount) {
        // Other years and months still empty are ignored, so a late entry cannot bring a future
        // month to life.
        if (date.isValid() && date.year() == year && values[size_t(date.month() - 1)])
            *values[size_t(date.month() - 1)] = add_money(*values[size_t(date.month() - 1)], amount);
    };
    for (const JournalEntry& entry : income)
        add(totals.revenue, entry.date, entry.amount);
    for (const ExpenseRow& cost : costs)
        add(totals.cost, cost.date, cost.amount);
    // Runs only over the months filled above, which makes the dereferences valid. Profit is
    // revenue plus the negated cost, and the smallest qint64 has no positive counterpart, so it
    // becomes the largest value instead.
    for (int m = 0; m < cap; ++m)
        totals.profit[size_t(m)] = add_money(*totals.revenue[size_t(m)],
                                             *totals.cost[size_t(m)] == std::numeric_limits<qint64>::min()
                                                 ? std::numeric_limits<qint64>::max()
                                                 : -*totals.cost[size_t(m)]);
    return totals;
}

QString export_profit_report(const QString& output_path, const ProfitReportOptions& options) {
    // Fixed once for the whole report, so rows, totals and the subtitle agree on the day even if
    // midnight passes meanwhile.
    const QDate as_of = options.as_of.value_or(local_today());
    const std::vector<JournalEntry> income =
        build_income_rows(options.bills, options.issues, options.year, as_of, options.adjustments);
    const std::vector<ExpenseRow> costs =
        build_expense_rows(options.receipts, options.year, as_of, options.expenses);
    const MonthlyTotals totals = monthly_totals(income, costs, options.year, as_of);

    // The folder has to exist before the workbook can be written into it.
    QDir().mkpath(QFileInfo(output_path).absolutePath());
    ReportWorkbook workbook(output_path);
    // The sheets appear in the order they are added, so the summary comes first.
    write_summary(workbook, options.year, trimmed_field(options.center, u"name"), as_of, totals);
    write_costs(workbook, options.year, costs);
    write_income(workbook, options.year, income);
    return workbook.save();
}
