/*
 * Builds the teacher list as a new workbook, from the heading down to the signature block. Each
 * row position is worked out from the one above it: an optional address line moves the title, the
 * title fixes the header row, and the last data row fixes the signatures. teacher_values turns a
 * profile into 14 cells, which export_teacher_list pairs by index with the headers, alignments and
 * widths. Typed profile text passes through teacher_cell_text on its way to a cell. The workbook
 * is saved last, once the print setup is applied.
 */
#include "reports/teacher_list_excel.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "reports/excel_style.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"

#include <QDate>
#include <QDateTime>

#include <xlsxwriter.h>

#include <array>

namespace {

// Sizes the widths, the headers and a row's values, which must be changed together: an array given
// fewer entries than this still compiles and fills the rest with zeros or empty items. The
// signature block uses column numbers of its own and does not follow this constant.
constexpr int TEACHER_COLUMN_COUNT = 14;
constexpr std::array<double, TEACHER_COLUMN_COUNT> TEACHER_COLUMN_WIDTHS = {6,  10, 18, 10, 16, 16, 13,
                                                                            22, 22, 20, 18, 14, 14, 22};

enum class Align { Center, Left };

struct TeacherColumn {
    QString header;
    Align align;
};

// The table is built on the first call and then reused. Its index starts at 0, whereas the sheet's
// columns start at 1, hence the c + 1 where cells are put.
const std::array<TeacherColumn, TEACHER_COLUMN_COUNT>& columns() {
    static const std::array<TeacherColumn, TEACHER_COLUMN_COUNT> cols = {{
        {QStringLiteral("STT"), Align::Center},
        {QStringLiteral("Mã GV"), Align::Center},
        {QStringLiteral("Họ và tên đệm"), Align::Left},
        {QStringLiteral("Tên"), Align::Left},
        {QStringLiteral("Chuyên môn"), Align::Left},
        {QStringLiteral("Đơn vị công tác"), Align::Left},
        {QStringLiteral("Số điện thoại"), Align::Center},
        {QStringLiteral("Email"), Align::Left},
        {QStringLiteral("Địa chỉ"), Align::Left},
        {QStringLiteral("Trình độ / bằng cấp"), Align::Left},
        {QStringLiteral("Chứng chỉ"), Align::Left},
        {QStringLiteral("Mức lương"), Align::Center},
        {QStringLiteral("Trạng thái"), Align::Center},
        {QStringLiteral("Ghi chú"), Align::Left},
    }};
    return cols;
}

// Text that came from a person: always a text cell, never read as a formula.
Value teacher_cell_text(const QString& text) {
    return sanitize_excel_cell(text);
}

// A list gives its non-empty items joined; anything else its own text.
QString joined_items(const Value& value) {
    if (!value.is_array())
        return value.text().trimmed();
    QStringList items;
    // Blank items are dropped before joining, so no separator is left hanging: "Cử nhân", " " and
    // "IELTS" become "Cử nhân; IELTS". A list with nothing in it gives an empty text, which the
    // caller turns into a dash.
    for (const Value& item : value.as_array()) {
        const QString text = item.text().trimmed();
        if (!text.isEmpty())
            items << text;
    }
    return items.join(QStringLiteral("; "));
}

QString salary_text(const Value& salary) {
    // Only a null or a blank string counts as no salary. A numeric 0 is not blank and goes on to
    // format_money_vnd like other amounts.
    if (salary.is_null() || (salary.is_string() && salary.as_string().trimmed().isEmpty()))
        return DASH;
    const QString text = format_money_vnd(salary);
    return text.isEmpty() ? DASH : text;
}

QString status_text(const Document& teacher) {
    const Value* active = teacher.find("is_active");
    // Only a stored boolean false marks a teacher as inactive. A missing field, a null or a value
    // of another type, such as the text "false", is shown as active.
    const bool inactive = active && active->is_bool() && !active->as_bool();
    return inactive ? QStringLiteral("Ngừng hoạt động") : QStringLiteral("Đang hoạt động");
}

// The 14 values of a teacher's row, in column order.
std::array<Value, TEACHER_COLUMN_COUNT> teacher_values(int number, const Document& teacher) {
    const auto [family, given] = split_vietnamese_name(trimmed_field(teacher, u"full_name"));
    const auto text = [&](QStringView key) {
        return teacher_cell_text(dash_if_empty(trimmed_field(teacher, key)));
    };
    // The position in this list decides the column, so a new value needs its header and width at
    // the same index. The running number stays a number, while empty fields become a dash before
    // they are made into text cells.
    return {
        Value(number),
        text(u"teacher_code"),
        teacher_cell_text(dash_if_empty(family)),
        teacher_cell_text(dash_if_empty(given)),
        text(u"specialty"),
        text(u"work_unit"),
        text(u"phone"),
        text(u"email"),
        text(u"address"),
        teacher_cell_text(dash_if_empty(joined_items(teacher["qualifications"]))),
        teacher_cell_text(dash_if_empty(joined_items(teacher["certificates"]))),
        Value(salary_text(teacher["salary"])),
        Value(status_text(teacher)),
        text(u"professional_notes"),
    };
}

}  // namespace

QString export_teacher_list(const QString& output_path, const std::vector<Document>& teachers,
                            const TeacherListOptions& options) {
    ReportWorkbook book(output_path);
    lxw_worksheet* worksheet = book.add_sheet(QStringLiteral("Danh sách GV"));
    ReportSheet sheet(worksheet, book.formats());

    const auto fonts = report_fonts();
    const auto fills = report_fills();
    const auto align = report_alignments();
    const ReportBorder border = report_border();
    // The local date is read once and used for both the export line and the signature date, so the
    // two agree even when the export runs past midnight.
    const QDate today = QDateTime::fromMSecsSinceEpoch(clock_now_ms()).date();

    const QString center_name = options.center_name.trimmed();
    sheet.put_merged(1, 1, TEACHER_COLUMN_COUNT,
                     styled_cell(center_name.isEmpty() ? Value(QStringLiteral("CƠ SỞ DẠY HỌC"))
                                                       : teacher_cell_text(center_name.toUpper()),
                                 fonts[QStringLiteral("title")], fills[QStringLiteral("title")],
                                 align[QStringLiteral("center")]));
    sheet.set_height(1, 26);

    // With an address the title is in row 3, otherwise it moves up to row 2 and no gap is left.
    int title_row = 2;
    const QString address = options.center_address.trimmed();
    if (!address.isEmpty()) {
        sheet.put_merged(2, 1, TEACHER_COLUMN_COUNT,
                         styled_cell(teacher_cell_text(address), fonts[QStringLiteral("meta")],
                                     fills[QStringLiteral("meta")], align[QStringLiteral("center")]));
        title_row = 3;
    }
    sheet.put_merged(title_row, 1, TEACHER_COLUMN_COUNT,
                     styled_cell(QStringLiteral("DANH SÁCH GIÁO VIÊN"), fonts[QStringLiteral("subtitle")],
                                 std::nullopt, align[QStringLiteral("center")]));
    sheet.set_height(title_row, 22);

    QStringList meta{QStringLiteral("Ngày xuất: ") + format_vn_date(today),
                     QStringLiteral("Tổng số: %1 giáo viên").arg(teachers.size())};
    if (const QString exporter = options.exported_by.trimmed(); !exporter.isEmpty())
        meta << QStringLiteral("Người xuất: ") + exporter;
    // The whole line is made into a text cell because it may end with the exporter's name, which
    // is typed text.
    sheet.put_merged(
        title_row + 1, 1, TEACHER_COLUMN_COUNT,
        styled_cell(teacher_cell_text(meta.join(QStringLiteral("  ·  "))), fonts[QStringLiteral("muted")],
                    std::nullopt, align[QStringLiteral("center")]));

    // Leaves one empty row under the export line. With an address the title is row 3, the export
    // line row 4 and the header row 6; without one the header is row 5.
    const int header_row = title_row + 3;
    for (int c = 0; c < TEACHER_COLUMN_COUNT; ++c)
        sheet.put(header_row, c + 1,
                  styled_cell(columns()[c].header, fonts[QStringLiteral("header")],
                              fills[QStringLiteral("header")], align[QStringLiteral("center")], border));
    sheet.set_height(header_row, 32);

    // Starts at the row of the "no teachers" message, so the signature block lands below it when
    // the list is empty. Otherwise the loop moves it to the last teacher's row.
    int last_row = header_row + 1;
    if (teachers.empty()) {
        sheet.put_merged(last_row, 1, TEACHER_COLUMN_COUNT,
                         styled_cell(QStringLiteral("Không có giáo viên trong phạm vi xuất."),
                                     fonts[QStringLiteral("muted")], std::nullopt,
                                     align[QStringLiteral("center")], border));
    } else {
        for (size_t i = 0; i < teachers.size(); ++i) {
            const int number = int(i) + 1;
            const int row = header_row + number;
            const auto values = teacher_values(number, teachers[i]);
            // Even-numbered teachers get the alternate fill and odd ones none, so the first row
            // under the header is plain.
            const std::optional<ReportFill> fill =
                number % 2 == 0 ? std::optional<ReportFill>(fills[QStringLiteral("alt")]) : std::nullopt;
            for (int c = 0; c < TEACHER_COLUMN_COUNT; ++c) {
                const auto& alignment = columns()[c].align == Align::Center ? align[QStringLiteral("center")]
                                                                            : align[QStringLiteral("left")];
                sheet.put(row, c + 1,
                          styled_cell(values[c], fonts[QStringLiteral("body")], fill, alignment, border));
            }
            sheet.set_height(row, 20);
            last_row = row;
        }
    }

    // libxlsxwriter counts columns from 0, so c is passed as it is here, unlike in the calls on
    // the sheet wrapper.
    for (int c = 0; c < TEACHER_COLUMN_COUNT; ++c)
        worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c), TEACHER_COLUMN_WIDTHS[c], nullptr);

    // Two empty rows separate the table from the date. With the header in row 6 and ten teachers,
    // the last row is 16, the date is in row 19 and the signers' titles are in row 20.
    const int date_row = last_row + 3;
    sheet.put_merged(
        date_row, 10, 14,
        styled_cell(QStringLiteral("Ngày %1 tháng %2 năm %3")
                        .arg(two_digits(today.day()), two_digits(today.month()))
                        .arg(today.year()),
                    fonts[QStringLiteral("meta")], std::nullopt, align[QStringLiteral("center")]));
    // Column spans count from 1 and include both ends. Columns 5 and 10 stay free as gaps between
    // the three signers.
    const struct {
        int first;
        int last;
        QString title;
    } signers[] = {
        {1, 4, QStringLiteral("Người lập biểu")},
        {6, 9, QStringLiteral("Phụ trách chuyên môn")},
        {11, 14, QStringLiteral("Thủ trưởng đơn vị")},
    };
    for (const auto& signer : signers) {
        sheet.put_merged(date_row + 1, signer.first, signer.last,
                         styled_cell(signer.title, fonts[QStringLiteral("body_bold")], std::nullopt,
                                     align[QStringLiteral("center")]));
        sheet.put_merged(date_row + 2, signer.first, signer.last,
                         styled_cell(QStringLiteral("(Ký, họ tên)"), fonts[QStringLiteral("muted")],
                                     std::nullopt, align[QStringLiteral("center")]));
    }
    // Four rows of even height under the titles leave room for the signatures.
    for (int row = date_row + 3; row < date_row + 7; ++row)
        sheet.set_height(row, 16);

    // Both settings follow the header row: with the header in row 6 the freeze point is A7 and
    // rows 1 to 6 are the print titles, so the headings stay with the data on screen and on each
    // printed page.
    apply_print_setup(worksheet, {.landscape = true,
                                  .freeze = QStringLiteral("A%1").arg(header_row + 1),
                                  .title_rows = QStringLiteral("1:%1").arg(header_row),
                                  .fit_width = true});

    return book.save();
}
