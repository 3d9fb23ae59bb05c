/*
 * Builds the header and body cell styles of the center workbooks and applies header labels and
 * column widths to a sheet, both starting at column A.
 */
#include "reports/center_sheet_style.h"

#include "utils/font_families.h"

#include <xlsxwriter.h>

namespace {

ReportBorder thin_border() {
    return {QStringLiteral("thin"), SHEET_BORDER_COLOR};
}

}  // namespace

CellStyle center_sheet_header_style() {
    CellStyle style;
    ReportFont font;
    font.name = UI_FONT_FAMILY;
    font.bold = true;
    font.color = QStringLiteral("FFFFFF");
    style.font = font;
    style.fill = ReportFill{QStringLiteral("007ACC")};
    style.alignment = ReportAlignment{QStringLiteral("center"), QStringLiteral("center"), true};
    style.border = thin_border();
    return style;
}

// Without `text` the number format stays unset and only the border is applied.
CellStyle center_sheet_body_style(bool text) {
    CellStyle style;
    style.border = thin_border();
    if (text)
        style.number_format = QStringLiteral("@");
    return style;
}

void put_center_sheet_header(ReportSheet& sheet, const QStringList& labels) {
    const CellStyle style = center_sheet_header_style();
    for (int c = 0; c < labels.size(); ++c)
        sheet.put_text(1, c + 1, labels[c], style);
}

void set_center_sheet_widths(ReportSheet& sheet, const QList<double>& widths) {
    // The library counts columns from 0, while put_text above counts from 1, hence no + 1 here.
    // First and last column are the same, so each call sets one width; the null format adds no
    // default style.
    for (int c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet.handle(), lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
}
