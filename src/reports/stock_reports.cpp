/*
 * Turns product, receipt and issue documents into stock workbooks. The period workbook fills a
 * template: movement lines inside the date range become sorted rows, present stock is rolled back
 * to the closing date, and each of the three sheets gets its header, data block and total row in
 * that order. The two list exports share a fixed layout instead, with headings on row 5 and data
 * from row 6, and print the documents they are given without filtering or sorting. Period bounds
 * and date parsing are separate helpers whose ranges count both end days.
 */
#include "reports/stock_reports.h"

#include "config/resources.h"
#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "reports/excel_style.h"
#include "reports/workbook_editor.h"
#include "reports/workbook_reader.h"
#include "utils/display_dates.h"
#include "utils/money.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <xlsxwriter.h>

#include <algorithm>

namespace {

QString stock_dmy(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

qint64 whole_quantity(const Value& value) {
    // A quantity that cannot be read counts as 0, so flatten_lines skips that line and stock_as_of
    // is left unchanged by it.
    return read_whole_number(value).value_or(0);
}

// Produces one row per document line, repeating the document's date, party and notes on each. The
// caller names the fields to read, and `receipts` decides whether the party lands in supplier or
// recipient; the other one keeps its default.
std::vector<MovementRow> flatten_lines(const std::vector<Document>& documents, const char* date_field,
                                       const char* party_field, bool receipts, const QDate& start,
                                       const QDate& end) {
    std::vector<MovementRow> rows;
    const QString date_key = QString::fromLatin1(date_field);
    const QString party_key = QString::fromLatin1(party_field);
    for (const Document& document : documents) {
        const auto date = parse_stock_date(field_text(document, date_key));
        // A document whose date cannot be parsed is left out entirely. Both bounds are inclusive,
        // so a receipt dated on the last day of the period still counts.
        if (!date || *date < start || *date > end)
            continue;
        const QString party = trimmed_field(document, party_key);
        const QString notes = trimmed_field(document, u"notes");
        for (const Value& item : document["lines"].as_array()) {
            const Document& line = item.as_document();
            const qint64 quantity = whole_quantity(line["quantity"]);
            if (quantity <= 0)
                continue;
            MovementRow row;
            row.date = *date;
            // The text is rebuilt from the parsed date, so a stored "2024-3-5" and a stored
            // "5/3/2024" both print as 05/03/2024.
            row.date_text = stock_dmy(*date);
            row.product_name = trimmed_field(line, u"product_name");
            row.unit = trimmed_field(line, u"unit");
            row.quantity = quantity;
            row.unit_price = parse_money(line["unit_price"]);
            (receipts ? row.supplier : row.recipient) = party;
            row.notes = notes;
            row.product_id = field_text(line, u"product_id");
            rows.push_back(std::move(row));
        }
    }
    // Stable, so lines with the same date and product name keep the order of their documents.
    // Names compare by character code and not by Vietnamese collation, which puts a name starting
    // with "Đ" after one starting with "Z".
    std::stable_sort(rows.begin(), rows.end(), [](const MovementRow& a, const MovementRow& b) {
        if (a.date != b.date)
            return a.date < b.date;
        return a.product_name < b.product_name;
    });
    return rows;
}

// ---- the stock movement workbook ----

QString ref(int row, int column) {
    return column_letters(column) + QString::number(row);
}

// Starts from the style the cell has at this moment and changes its number format. It therefore
// has to run after prepare_data_block has given the inserted rows their style.
void set_money_format(WorkbookEditor& editor, const QString& sheet, int row, int column) {
    StyleChange change;
    change.number_format = XNT_MONEY_FORMAT;
    const int style = editor.derive_style(editor.style_index(sheet, ref(row, column)), change);
    editor.set_style_index(sheet, row, column, style);
}

QString stock_or_placeholder(const QString& text) {
    return text.isEmpty() ? QStringLiteral("………………") : text;
}

// Cell A1 carries both name and address, separated by a line break; a missing one shows as a
// dotted line to be filled in by hand.
void fill_stock_header(WorkbookEditor& editor, const QString& sheet, const Document& center,
                       const QString& title, const QString& period_line) {
    editor.set_value(
        sheet, QStringLiteral("A1"),
        QString(QStringLiteral("CƠ SỞ DẠY HỌC: ") + stock_or_placeholder(trimmed_field(center, u"name")) +
                QStringLiteral("\nĐịa chỉ: ") + stock_or_placeholder(trimmed_field(center, u"address"))));
    editor.set_value(sheet, QStringLiteral("A3"), title);
    editor.set_value(sheet, QStringLiteral("A4"), period_line);
}

// Empties the template's data rows, makes room for `count` rows and numbers
// them; returns the row the total now lies on.
int prepare_data_block(WorkbookEditor& editor, const QString& sheet, int count, int columns) {
    // Inclusive: a block of 10 rows starting at row 6 would end at row 15, hence the minus one.
    const int last_template_row = XNT_DATA_START + XNT_TEMPLATE_DATA_ROWS - 1;
    // The whole template block is cleared and not just `count` rows, so a short list leaves blank
    // rows below it and no old template content.
    for (int row = XNT_DATA_START; row <= last_template_row; ++row)
        for (int column = 1; column <= columns; ++column)
            editor.clear_cell(sheet, row, column);
    // Rows are added only when the list outgrows the template. With room for 10 rows and a list of
    // 13, extra is 3; with a list of 4 it is 0 and the sheet keeps its length.
    const int extra = std::max(0, count - XNT_TEMPLATE_DATA_ROWS);
    if (extra > 0) {
        // Inserting at the total row pushes the total down and opens the gap directly under the
        // template's data rows. The style copy must follow, since it has to reach the new rows; it
        // spreads the first data row's look down to the last written one.
        editor.insert_rows(sheet, XNT_TOTAL_ROW_TEMPLATE, extra);
        editor.copy_row_style(sheet, XNT_DATA_START, XNT_DATA_START + 1, XNT_DATA_START + count - 1);
    }
    for (int i = 0; i < count; ++i)
        editor.set_value(sheet, XNT_DATA_START + i, 1, qint64(i + 1));
    // For a list shorter than the template the total stays at its original row, with the unused
    // blank rows above it.
    return XNT_TOTAL_ROW_TEMPLATE + extra;
}

void put_money(WorkbookEditor& editor, const QString& sheet, int row, int column, const Value& value) {
    editor.set_value(sheet, row, column, value);
    set_money_format(editor, sheet, row, column);
}

void put_money_formula(WorkbookEditor& editor, const QString& sheet, int row, int column,
                       const QString& formula) {
    editor.set_formula(sheet, row, column, formula);
    set_money_format(editor, sheet, row, column);
}

// The total row's cells outside `kept` are emptied; each summed column gets
// SUBTOTAL over exactly the written rows, or 0 when there are none.
void fill_total_row(WorkbookEditor& editor, const QString& sheet, int total_row, int count, int columns,
                    int label_column, const std::vector<int>& summed, const std::vector<int>& money) {
    // Clears what the template left in the total row, apart from the label and the summed columns,
    // which are overwritten below.
    for (int column = 1; column <= columns; ++column) {
        if (column == label_column || std::find(summed.begin(), summed.end(), column) != summed.end())
            continue;
        editor.clear_cell(sheet, total_row, column);
    }
    editor.set_value(sheet, total_row, label_column, QStringLiteral("Tổng cộng "));
    for (int column : summed) {
        // Function 9 of SUBTOTAL is a sum that leaves out rows hidden by a filter, so the total
        // follows what the user filters. Three rows in column 7 give a range in column G from the
        // first data row to two rows below it. With no rows the range would end above its own
        // start and take in the row over the data, so a plain 0 is written.
        if (count > 0) {
            const QString letters = column_letters(column);
            editor.set_formula(sheet, total_row, column,
                               QStringLiteral("SUBTOTAL(9,%1%2:%1%3)")
                                   .arg(letters)
                                   .arg(XNT_DATA_START)
                                   .arg(XNT_DATA_START + count - 1));
        } else {
            editor.set_value(sheet, total_row, column, qint64(0));
        }
        // Summed and money columns are separate lists because the stock sheet also sums
        // quantities, which keep the template's own number format.
        if (std::find(money.begin(), money.end(), column) != money.end())
            set_money_format(editor, sheet, total_row, column);
    }
}

void fill_movement_sheet(WorkbookEditor& editor, const QString& sheet, const std::vector<MovementRow>& rows,
                         bool receipts) {
    // The receipt sheet is one column wider: column 9 is left blank there and the notes go to
    // column 10, while the issue sheet has its notes in column 9.
    const int columns = receipts ? 10 : 9;
    const int count = int(rows.size());
    // Must come before any row is written, because it clears the block, and its result is the only
    // correct place for the total once rows have been inserted.
    const int total_row = prepare_data_block(editor, sheet, count, columns);
    for (int i = 0; i < count; ++i) {
        const MovementRow& item = rows[size_t(i)];
        const int row = XNT_DATA_START + i;
        editor.set_value(sheet, row, 2, item.date_text);
        editor.set_value(sheet, row, 3, item.product_name);
        editor.set_value(sheet, row, 4, item.unit);
        editor.set_value(sheet, row, 5, item.quantity);
        put_money(editor, sheet, row, 6, item.unit_price);
        // The amount is a live formula, so editing a quantity or price in the finished workbook
        // updates it and the total. For row 12 it reads E12*F12.
        put_money_formula(editor, sheet, row, 7, QStringLiteral("E%1*F%1").arg(row));
        if (receipts) {
            editor.set_value(sheet, row, 8, item.supplier);
            editor.set_value(sheet, row, 9, QString());
            editor.set_value(sheet, row, 10, item.notes);
        } else {
            editor.set_value(sheet, row, 8, item.recipient);
            editor.set_value(sheet, row, 9, item.notes);
        }
    }
    fill_total_row(editor, sheet, total_row, count, columns, 3, {7}, {7});
}

// Same steps as fill_movement_sheet with another column layout: quantity and price sit in D and E,
// so the amount in column 6 is D times E.
void fill_stock_sheet(WorkbookEditor& editor, const QString& sheet, const std::vector<StockRow>& rows) {
    const int columns = 8;
    const int count = int(rows.size());
    const int total_row = prepare_data_block(editor, sheet, count, columns);
    for (int i = 0; i < count; ++i) {
        const StockRow& item = rows[size_t(i)];
        const int row = XNT_DATA_START + i;
        editor.set_value(sheet, row, 2, item.product_name);
        editor.set_value(sheet, row, 3, item.unit);
        editor.set_value(sheet, row, 4, item.quantity);
        put_money(editor, sheet, row, 5, item.unit_price);
        put_money_formula(editor, sheet, row, 6, QStringLiteral("D%1*E%1").arg(row));
        editor.set_value(sheet, row, 7, QString());
        editor.set_value(sheet, row, 8, item.notes);
    }
    // The label goes under the product name in column 2. Quantity and amount are both summed, but
    // only the amount gets the money format.
    fill_total_row(editor, sheet, total_row, count, columns, 2, {4, 6}, {6});
}

// A template short of sheets keeps the name, so the editor refuses it with
// its own message.
QString sheet_or_position(const WorkbookEditor& editor, const QString& name, int position) {
    // The name is tried first; a template whose sheets were renamed still works as long as their
    // order is unchanged.
    const QString found = editor.find_sheet(name);
    if (!found.isEmpty())
        return found;
    return editor.sheet_names().value(position, name);
}

// ---- the plain lists ----

CellStyle stock_title_style(double size) {
    CellStyle style;
    ReportFont font;
    font.size = size;
    font.bold = true;
    style.font = font;
    return style;
}

CellStyle heading_style() {
    CellStyle style;
    ReportFont font;
    font.bold = true;
    style.font = font;
    ReportAlignment alignment;
    alignment.horizontal = QStringLiteral("center");
    alignment.vertical = QStringLiteral("center");
    style.alignment = alignment;
    return style;
}

CellStyle number_style() {
    CellStyle style;
    style.number_format = QStringLiteral("#,##0");
    return style;
}

// Every cell of the two plain lists is written through here, so each value passes
// sanitize_excel_cell first. Rows and columns count from 1.
void put(ReportSheet& sheet, int row, int column, const Value& value, const CellStyle& style = {}) {
    sheet.put(row, column, ReportCell{sanitize_excel_cell(value), style});
}

// Uses rows 1 to 3 for centre, title and period, leaves row 4 empty and puts the headings on row
// 5. The exporters rely on this by starting their data at row 6, even when there is no period
// label and row 3 stays empty.
void put_list_heading(ReportSheet& sheet, const QString& center_name, const QString& title,
                      const QString& period_label, const QStringList& headings) {
    put(sheet, 1, 1, center_name.trimmed().isEmpty() ? QStringLiteral("Trung tâm") : center_name,
        stock_title_style(14));
    put(sheet, 2, 1, title, stock_title_style(12));
    if (!period_label.isEmpty())
        put(sheet, 3, 1, period_label);
    for (int i = 0; i < headings.size(); ++i)
        put(sheet, 5, i + 1, headings.at(i), heading_style());
}

void set_widths(lxw_worksheet* worksheet, const std::vector<double>& widths) {
    // libxlsxwriter counts columns from 0, unlike put, so the first width belongs to column A.
    // First and last column are the same because each width applies to a single column.
    for (size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
}

}  // namespace

// Gives the first and last day of the period and its label. Any mode other than "year" or
// "quarter", including an empty one, is treated as a month.
PeriodBounds period_bounds(const QString& mode, int year, std::optional<int> month,
                           std::optional<int> quarter) {
    const QString kind = mode.trimmed().toLower();
    if (kind == QStringLiteral("year"))
        return {QDate(year, 1, 1), QDate(year, 12, 31), QStringLiteral("Năm %1").arg(year)};
    if (kind == QStringLiteral("quarter")) {
        // A missing quarter or 0 becomes 1, and other values are clamped, so 9 becomes 4. The
        // dereference is reached only for a non-zero value, which means the optional is set.
        const int q = std::clamp(quarter.value_or(0) == 0 ? 1 : *quarter, 1, 4);
        // Quarter 2 gives (2 - 1) * 3 + 1 = 4, so it runs from 1 April to 30 June and, for 2024,
        // is labelled "Quý 2/2024 (04–06/2024)".
        const int first = (q - 1) * 3 + 1;
        const QDate start(year, first, 1);
        const QDate end_month(year, first + 2, 1);
        return {start, QDate(year, first + 2, end_month.daysInMonth()),
                QStringLiteral("Quý %1/%2 (%3–%4/%2)")
                    .arg(q)
                    .arg(year)
                    .arg(two_digits(first), two_digits(first + 2))};
    }
    // Same rule as for quarters: missing or 0 means January, and 15 becomes December. The last day
    // comes from the calendar, so February 2024 ends on the 29th.
    const int m = std::clamp(month.value_or(0) == 0 ? 1 : *month, 1, 12);
    const QDate start(year, m, 1);
    return {start, QDate(year, m, start.daysInMonth()),
            QStringLiteral("Tháng %1/%2").arg(two_digits(m)).arg(year)};
}

// Tries day-first forms before the year-first one, so "5/3/2024" is 5 March. The whole text must
// match a format and be a real date: "31/2/2024" gives nothing, and callers then skip the
// document.
std::optional<QDate> parse_stock_date(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const QString& format :
         {QStringLiteral("d/M/yyyy"), QStringLiteral("d-M-yyyy"), QStringLiteral("yyyy-M-d")}) {
        const QDate date = QDate::fromString(trimmed, format);
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

std::vector<MovementRow> flatten_receipt_lines(const std::vector<Document>& receipts, const QDate& start,
                                               const QDate& end) {
    return flatten_lines(receipts, "receipt_date", "supplier", true, start, end);
}

std::vector<MovementRow> flatten_issue_lines(const std::vector<Document>& issues, const QDate& start,
                                             const QDate& end) {
    return flatten_lines(issues, "issue_date", "recipient", false, start, end);
}

// Works backwards from the quantities stored on the products, undoing movements dated after
// `as_of`. With 10 in stock now, 4 received and 3 issued since that date, the result is 10 - 4 + 3
// = 9. The receipts and issues passed in must therefore reach up to today and not stop at `as_of`.
std::vector<StockRow> stock_as_of(const std::vector<Document>& products,
                                  const std::vector<Document>& receipts, const std::vector<Document>& issues,
                                  const QDate& as_of) {
    std::vector<StockRow> rows;
    // Holds positions in `rows` and not pointers, because the vector may reallocate while it
    // grows. The positions are valid only until rows are moved out into `kept`, so every
    // correction has to be finished before that.
    QMap<QString, size_t> by_id;
    for (const Document& product : products) {
        const QString id = field_text(product, u"_id");
        // Without an id no document line could be matched to the product, so it gets no row.
        if (id.isEmpty())
            continue;
        StockRow row;
        row.product_id = id;
        row.product_name = trimmed_field(product, u"name");
        row.unit = trimmed_field(product, u"unit");
        row.unit_price = parse_money(product["unit_price"]);
        row.quantity = whole_quantity(product["quantity"]);
        row.notes = trimmed_field(product, u"notes");
        by_id.insert(id, rows.size());
        rows.push_back(std::move(row));
    }
    const QDate today = QDateTime::fromMSecsSinceEpoch(clock_now_ms()).date();
    // For today or a later date the stored quantities are taken as they are.
    if (as_of < today) {
        const auto undo = [&](const std::vector<Document>& documents, const char* date_field, qint64 sign) {
            for (const Document& document : documents) {
                const auto date = parse_stock_date(field_text(document, QString::fromLatin1(date_field)));
                // Movements on the `as_of` day itself stay counted: the result is the stock at the
                // end of that day.
                if (!date || *date <= as_of)
                    continue;
                for (const Value& item : document["lines"].as_array()) {
                    const Document& line = item.as_document();
                    const auto found = by_id.constFind(field_text(line, u"product_id"));
                    // Lines for a product that is not in the list are ignored. The sign reverses
                    // the movement: receipts are taken off and issues are put back.
                    if (found != by_id.constEnd())
                        rows[*found].quantity += sign * whole_quantity(line["quantity"]);
                }
            }
        };
        undo(receipts, "receipt_date", -1);
        undo(issues, "issue_date", 1);
    }
    std::vector<StockRow> kept;
    for (StockRow& row : rows) {
        // The floor at zero is applied once, after both passes, because a partial result may dip
        // below it. With 2 in stock, 5 received and 4 issued since, the steps are 2 - 5 = -3 and
        // then -3 + 4 = 1; stopping at 0 in between would give 4.
        row.quantity = std::max<qint64>(0, row.quantity);
        // A named product is listed even when its stock is zero; only a row with neither name nor
        // stock is dropped.
        if (row.quantity > 0 || !row.product_name.isEmpty())
            kept.push_back(std::move(row));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const StockRow& a, const StockRow& b) { return a.product_name < b.product_name; });
    return kept;
}

// The exact file name wins over the looser pattern, and the error is thrown only when both find
// nothing.
QString resolve_xnt_template() {
    if (auto path = resolve_mau_file(XNT_TEMPLATE_NAME))
        return *path;
    if (auto path = resolve_mau_glob(XNT_TEMPLATE_GLOB))
        return *path;
    throw FileError(QStringLiteral("Không tìm thấy mẫu «Xuất nhập tồn.xlsx» trong thư mục mau/."));
}

// The output folder is created first, then the template is opened; a template path in the options
// takes precedence over the lookup. Everything is edited in memory through one editor, and save at
// the end writes to the output path.
QString export_inventory_xnt(const QString& output_path, const XntExportOptions& options) {
    QDir().mkpath(QFileInfo(output_path).absolutePath());
    WorkbookEditor editor(options.template_path ? *options.template_path : resolve_xnt_template());

    const QString start_text = stock_dmy(options.date_from);
    const QString end_text = stock_dmy(options.date_to);
    // Without a label the period is shown as its two dates, for example "01/04/2024 → 30/06/2024".
    const QString period_label = options.period_label.isEmpty()
                                     ? QString(start_text + QStringLiteral(" → ") + end_text)
                                     : options.period_label;
    const QString range_label = start_text + QStringLiteral(" đến ngày ") + end_text + QStringLiteral(" (") +
                                period_label + QStringLiteral(")");

    const auto receipt_rows = flatten_receipt_lines(options.receipts, options.date_from, options.date_to);
    const auto issue_rows = flatten_issue_lines(options.issues, options.date_from, options.date_to);
    // Receives the unfiltered documents and not the period's rows, since undoing needs precisely
    // the movements after `date_to`, which the two lists above leave out.
    const auto stock_rows = stock_as_of(options.products, options.receipts, options.issues, options.date_to);

    // The positions 0, 1 and 2 are the template's sheet order: receipts, issues, stock.
    const QString in_sheet = sheet_or_position(editor, QStringLiteral("Nhập"), 0);
    const QString out_sheet = sheet_or_position(editor, QStringLiteral("Xuất"), 1);
    const QString stock_sheet = sheet_or_position(editor, QStringLiteral("Tồn (Nhập-Xuất)"), 2);

    fill_stock_header(editor, in_sheet, options.center, QStringLiteral("PHIẾU THEO DÕI NHẬP HÀNG HÓA"),
                      QStringLiteral("Từ ngày ") + range_label);
    fill_movement_sheet(editor, in_sheet, receipt_rows, true);
    fill_stock_header(editor, out_sheet, options.center, QStringLiteral("PHIẾU THEO DÕI XUẤT HÀNG HÓA"),
                      QStringLiteral("Từ ngày ") + range_label);
    fill_movement_sheet(editor, out_sheet, issue_rows, false);
    fill_stock_header(
        editor, stock_sheet, options.center, QStringLiteral("PHIẾU BÁO CÁO TỒN HÀNG HÓA"),
        QStringLiteral("Thời điểm báo cáo: Ngày ") + end_text + QStringLiteral(" — Kỳ: ") + period_label);
    fill_stock_sheet(editor, stock_sheet, stock_rows);
    return editor.save(output_path);
}

// Prints each product with its stored quantity, in the order given. The period label is only
// heading text here: nothing is rolled back to a date as in stock_as_of.
QString export_inventory_products(const QString& output_path, const std::vector<Document>& products,
                                  const QString& center_name, const QString& period_label) {
    ReportWorkbook workbook(output_path);
    lxw_worksheet* worksheet = workbook.add_sheet(QStringLiteral("Tồn kho"));
    ReportSheet sheet(worksheet, workbook.formats());
    put_list_heading(sheet, center_name, QStringLiteral("BÁO CÁO TỒN KHO SẢN PHẨM"), period_label,
                     {QStringLiteral("STT"), QStringLiteral("Tên sản phẩm"), QStringLiteral("Đơn vị"),
                      QStringLiteral("Số lượng"), QStringLiteral("Đơn giá"), QStringLiteral("Thành tiền"),
                      QStringLiteral("Ghi chú")});
    // First row under the headings; the running number is the row minus 5, so row 6 gets number 1.
    int row = 6;
    for (const Document& product : products) {
        const qint64 quantity = whole_quantity(product["quantity"]);
        const qint64 price = parse_money(product["unit_price"]);
        put(sheet, row, 1, qint64(row - 5));
        put(sheet, row, 2, trimmed_field(product, u"name"));
        put(sheet, row, 3, trimmed_field(product, u"unit"));
        put(sheet, row, 4, quantity);
        put(sheet, row, 5, price, number_style());
        // A double, so a product far beyond any real stock cannot wrap around.
        put(sheet, row, 6, double(quantity) * double(price), number_style());
        put(sheet, row, 7, trimmed_field(product, u"notes"));
        ++row;
    }
    set_widths(worksheet, {6, 28, 12, 12, 14, 16, 28});
    return workbook.save();
}

// Writes one row per receipt line. Choosing the receipts that belong to the period is up to the
// caller, as no date is checked here.
QString export_inventory_receipts(const QString& output_path, const std::vector<Document>& receipts,
                                  const QString& center_name, const QString& period_label) {
    ReportWorkbook workbook(output_path);
    lxw_worksheet* worksheet = workbook.add_sheet(QStringLiteral("Phiếu nhập"));
    ReportSheet sheet(worksheet, workbook.formats());
    put_list_heading(sheet, center_name, QStringLiteral("BÁO CÁO PHIẾU NHẬP KHO"), period_label,
                     {QStringLiteral("STT"), QStringLiteral("Ngày nhập"), QStringLiteral("Nhà cung cấp"),
                      QStringLiteral("Sản phẩm"), QStringLiteral("SL"), QStringLiteral("Đơn giá"),
                      QStringLiteral("Thành tiền"), QStringLiteral("Ghi chú phiếu")});
    int row = 6;
    for (const Document& receipt : receipts) {
        std::vector<Document> lines;
        for (const Value& item : receipt["lines"].as_array())
            lines.push_back(item.as_document());
        // One empty line stands in for a receipt that has none, so its date, supplier and notes
        // still appear in the list.
        if (lines.empty())
            lines.emplace_back();
        bool first = true;
        for (const Document& line : lines) {
            const qint64 quantity = whole_quantity(line["quantity"]);
            const qint64 price = parse_money(line["unit_price"]);
            const qint64 stored = parse_money(line["line_total"]);
            put(sheet, row, 1, qint64(row - 5));
            // Date, supplier and notes go only on the receipt's first row, which keeps its lines
            // visibly together. The running number counts rows and not receipts: a first receipt
            // with three lines takes numbers 1 to 3.
            if (first) {
                put(sheet, row, 2, trimmed_field(receipt, u"receipt_date"));
                put(sheet, row, 3, trimmed_field(receipt, u"supplier"));
                put(sheet, row, 8, trimmed_field(receipt, u"notes"));
            }
            put(sheet, row, 4, trimmed_field(line, u"product_name"));
            put(sheet, row, 5, quantity);
            put(sheet, row, 6, price, number_style());
            // A positive stored total wins over the calculated one. If it is 0, then 3 pieces at
            // 20,000 give 60,000. The product is computed in double, so very large values cannot
            // overflow an integer.
            put(sheet, row, 7, stored > 0 ? double(stored) : double(quantity) * double(price),
                number_style());
            first = false;
            ++row;
        }
    }
    // The loop has written nothing in this case, so row 6 is free for the message.
    if (receipts.empty())
        put(sheet, 6, 1, QStringLiteral("Không có phiếu nhập trong kỳ."));
    set_widths(worksheet, {6, 14, 22, 26, 8, 12, 14, 24});
    return workbook.save();
}
