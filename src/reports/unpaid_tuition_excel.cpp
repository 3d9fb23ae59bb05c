/*
 * Writes the students who still owe tuition to a one-sheet Excel workbook. The headings go in
 * first; then a single pass over the rows writes the cells and adds up three totals, which land on
 * the row after the last student. Amounts stay real numbers with a display format, so Excel can
 * calculate with them.
 */
#include "reports/unpaid_tuition_excel.h"

#include "models/tuition.h"
#include "reports/excel_style.h"
#include "utils/money_arithmetic.h"

#include <xlsxwriter.h>

#include <array>

namespace {

constexpr int UNPAID_HEADER_ROW = 5;
constexpr int FIRST_ROW = 6;
// One width per column, in the order of the headers in the export; a new column needs an entry in
// both lists.
constexpr std::array<double, 9> UNPAID_COLUMN_WIDTHS{6, 24, 18, 14, 14, 14, 14, 14, 28};
const QString AMOUNT_FORMAT = QStringLiteral("#,##0");

CellStyle bold_style(double size = 11) {
    ReportFont font;
    font.size = size;
    font.bold = true;
    return CellStyle{font, {}, {}, {}, {}};
}

CellStyle amount_style(bool bold) {
    CellStyle style = bold ? bold_style() : CellStyle{};
    style.number_format = AMOUNT_FORMAT;
    return style;
}

QString status_label(const QString& status) {
    // A status without a label is shown as its raw key, so an unknown value stays visible in the
    // list.
    for (const auto& [key, label] : LINE_STATUS_LABELS)
        if (key == status)
            return label;
    return status;
}

}  // namespace

QString export_unpaid_tuition_list(const QString& output_path, const std::vector<UnpaidTuitionListRow>& rows,
                                   const UnpaidTuitionListOptions& options) {
    ReportWorkbook book(output_path);
    ReportSheet sheet(book.add_sheet(QStringLiteral("Chưa đóng HP")), book.formats());
    const CellStyle plain;

    sheet.put_text(1, 1, options.center_name.isEmpty() ? QStringLiteral("Trung tâm") : options.center_name,
                   bold_style(14));
    sheet.put_text(2, 1, QStringLiteral("DANH SÁCH HỌC VIÊN CHƯA ĐÓNG HỌC PHÍ"), bold_style(12));
    // Without a period, row 3 stays blank and the header keeps its fixed row.
    if (!options.period_label.isEmpty())
        sheet.put_text(3, 1, options.period_label, plain);

    CellStyle header = bold_style();
    header.alignment = ReportAlignment{QStringLiteral("center"), QStringLiteral("center"), false};
    const QStringList headers{
        QStringLiteral("STT"),     QStringLiteral("Học viên"),   QStringLiteral("Lớp"),
        QStringLiteral("Tháng"),   QStringLiteral("Phải đóng"),  QStringLiteral("Đã đóng"),
        QStringLiteral("Còn lại"), QStringLiteral("Trạng thái"), QStringLiteral("Ghi chú")};
    for (int column = 0; column < headers.size(); ++column)
        sheet.put_text(UNPAID_HEADER_ROW, column + 1, headers[column], header);

    qint64 due = 0;
    qint64 paid = 0;
    qint64 remain = 0;
    int row = FIRST_ROW;
    for (const UnpaidTuitionListRow& item : rows) {
        // Numbers the students from 1: the first sits on row 6, and 6 - 6 + 1 = 1.
        sheet.put(row, 1, {Value(qint64(row - FIRST_ROW + 1)), plain});
        sheet.put_text(row, 2, item.student_name, plain);
        sheet.put_text(row, 3, item.class_name, plain);
        sheet.put_text(row, 4, item.period, plain);
        sheet.put(row, 5, {Value(item.amount_due), amount_style(false)});
        sheet.put(row, 6, {Value(item.amount_paid), amount_style(false)});
        sheet.put(row, 7, {Value(item.amount_remain), amount_style(false)});
        sheet.put_text(row, 8, status_label(item.line_status), plain);
        sheet.put_text(row, 9, item.adjustment_note, plain);
        due = add_money(due, item.amount_due);
        paid = add_money(paid, item.amount_paid);
        // Summed from the rows' own remainders, not derived as due minus paid.
        remain = add_money(remain, item.amount_remain);
        ++row;
    }
    // row already points past the last student. With no students, the total sits directly under
    // the header on row 6 and shows three zeros.
    sheet.put_text(row, 1, QStringLiteral("Tổng"), bold_style());
    sheet.put(row, 5, {Value(due), amount_style(true)});
    sheet.put(row, 6, {Value(paid), amount_style(true)});
    sheet.put(row, 7, {Value(remain), amount_style(true)});

    // libxlsxwriter counts columns from 0, so index 0 is the column that put calls 1.
    for (int column = 0; column < int(UNPAID_COLUMN_WIDTHS.size()); ++column)
        worksheet_set_column(sheet.handle(), lxw_col_t(column), lxw_col_t(column),
                             UNPAID_COLUMN_WIDTHS[column], nullptr);
    return book.save();
}
