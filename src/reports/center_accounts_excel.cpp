/*
 * Builds a one-sheet workbook of account rows, with ACCOUNT_COLUMNS as the single source of
 * headings, lookup keys, widths and cell formats. export_center_accounts_excel writes the heading,
 * then the body, then the widths, and hands back what save() returns.
 */
#include "reports/center_accounts_excel.h"

#include "reports/center_sheet_style.h"
#include "reports/excel_style.h"

#include <array>

namespace {

struct AccountColumn {
    const char16_t* header;
    const char16_t* key;
    double width;
    bool text;  // phones and numeric user names keep their leading 0
};

// The order here is the column order of the sheet: the headings, the widths and the cells are all
// taken from this table by position.
constexpr std::array<AccountColumn, 6> ACCOUNT_COLUMNS{{
    {u"Tên trung tâm", u"center_name", 28, false},
    {u"Tên người quản trị", u"full_name", 26, false},
    {u"Email", u"email", 28, false},
    {u"SĐT", u"phone", 14, true},
    {u"Tên đăng nhập", u"username", 16, true},
    {u"Vai trò", u"role_label", 18, false},
}};

}  // namespace

QString export_center_accounts_excel(const QString& path, const QList<CenterAccountRow>& rows) {
    ReportWorkbook book(path);
    ReportSheet sheet(book.add_sheet(QStringLiteral("Tài khoản")), book.formats());

    QStringList headers;
    QList<double> widths;
    for (const AccountColumn& column : ACCOUNT_COLUMNS) {
        headers << QString::fromUtf16(column.header);
        widths << column.width;
    }
    put_center_sheet_header(sheet, headers);

    const CellStyle general = center_sheet_body_style(false);
    const CellStyle text = center_sheet_body_style(true);
    // Row 1 holds the headings, so rows[0] goes to row 2 and rows[5] to row 7; an empty list
    // leaves the headings alone.
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < int(ACCOUNT_COLUMNS.size()); ++c) {
            const AccountColumn& column = ACCOUNT_COLUMNS[size_t(c)];
            sheet.put_text(r + 2, c + 1, rows[r].value(QString::fromUtf16(column.key)),
                           column.text ? text : general);
        }
    }
    set_center_sheet_widths(sheet, widths);
    return book.save();
}
