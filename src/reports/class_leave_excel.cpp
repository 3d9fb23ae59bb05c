/*
 * Writes leave records to one sheet from a single table, LEAVE_COLUMNS, which holds each column's
 * heading, source field and width, so the three stay in step. The heading pass also gathers the
 * widths, which are applied after the records and before the save.
 */
#include "reports/class_leave_excel.h"

#include "reports/center_sheet_style.h"
#include "reports/excel_style.h"

#include <array>

namespace {

struct LeaveColumn {
    const char16_t* header;
    const char16_t* key;  // empty: the running number
    double width;
};

// The running number must stay first: the record loop writes column 1 by itself and looks up keys
// from the second entry on.
constexpr std::array<LeaveColumn, 6> LEAVE_COLUMNS{{
    {u"STT", u"", 6},
    {u"Ngày nghỉ", u"leave_date", 14},
    {u"Học viên", u"student_name", 28},
    {u"Lớp", u"class_name", 22},
    {u"Lý do", u"reason", 28},
    {u"Ghi chú", u"notes", 36},
}};

CellStyle leave_header_style() {
    CellStyle style;
    ReportFont font;
    font.bold = true;
    font.color = QStringLiteral("FFFFFF");
    style.font = font;
    style.fill = ReportFill{QStringLiteral("126DA6")};
    return style;
}

}  // namespace

QString export_class_leaves_excel(const std::vector<Document>& rows, const QString& path) {
    ReportWorkbook book(path);
    ReportSheet sheet(book.add_sheet(QStringLiteral("HV nghỉ học")), book.formats());

    const CellStyle header = leave_header_style();
    QList<double> widths;
    for (int c = 0; c < int(LEAVE_COLUMNS.size()); ++c) {
        sheet.put_text(1, c + 1, QString::fromUtf16(LEAVE_COLUMNS[size_t(c)].header), header);
        widths << LEAVE_COLUMNS[size_t(c)].width;
    }

    const CellStyle plain;
    for (int r = 0; r < int(rows.size()); ++r) {
        const Document& record = rows[size_t(r)];
        // Row 1 holds the headings, so record 0 goes to row 2 with the number 1. It is stored as
        // an integer, unlike the text cells beside it.
        sheet.put(r + 2, 1, ReportCell{Value(qint64(r + 1)), plain});
        for (int c = 1; c < int(LEAVE_COLUMNS.size()); ++c) {
            // Days stay the text people typed, so the sheet shows them as the screens do.
            const QString key = QString::fromUtf16(LEAVE_COLUMNS[size_t(c)].key);
            sheet.put_text(r + 2, c + 1, record.value(key).text(), plain);
        }
    }
    set_center_sheet_widths(sheet, widths);
    return book.save();
}
