// Times filling a journal-shaped sheet: open a template, insert 5,000 rows
// after the pattern row, give them the pattern's style, write ten values a
// row and save. The template is made here (a header, one styled pattern row,
// a SUBTOTAL under it, merged title and signature lines, a print area).
// Usage: tesmora_workbook_bench [row count, default 5000]

#include "core/date_time.h"
#include "reports/workbook_editor.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool write_template(const QByteArray& path) {
    lxw_workbook* workbook = workbook_new(path.constData());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Journal");
    lxw_format* title = workbook_add_format(workbook);
    format_set_bold(title);
    format_set_font_size(title, 14);
    lxw_format* money = workbook_add_format(workbook);
    format_set_num_format(money, "#,##0");
    format_set_border(money, LXW_BORDER_THIN);
    lxw_format* date = workbook_add_format(workbook);
    format_set_num_format(date, "dd/mm/yyyy");
    format_set_border(date, LXW_BORDER_THIN);
    lxw_format* text = workbook_add_format(workbook);
    format_set_border(text, LXW_BORDER_THIN);
    worksheet_merge_range(sheet, 0, 0, 0, 9, "Journal", title);
    for (lxw_col_t c = 0; c < 10; ++c)
        worksheet_write_string(sheet, 3, c, "Header", title);
    worksheet_set_row(sheet, 4, 18, nullptr);
    worksheet_write_blank(sheet, 4, 0, text);
    worksheet_write_blank(sheet, 4, 1, date);
    for (lxw_col_t c = 2; c < 10; ++c)
        worksheet_write_blank(sheet, 4, c, c < 5 ? text : money);
    worksheet_write_formula(sheet, 5, 9, "=SUBTOTAL(9,J5:J5)", money);
    worksheet_merge_range(sheet, 7, 0, 7, 4, "Signature", nullptr);
    worksheet_print_area(sheet, 0, 0, 7, 9);
    worksheet_repeat_rows(sheet, 3, 3);
    return workbook_close(workbook) == LXW_NO_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    QTemporaryDir dir;
    const QString template_path = dir.filePath(QStringLiteral("journal.xlsx"));
    if (!write_template(template_path.toUtf8())) {
        std::fprintf(stderr, "cannot write the template\n");
        return 1;
    }
    const QString sheet = QStringLiteral("Journal");
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        WorkbookEditor editor(template_path);
        // The pattern is row 5; the data go in below it and the total grows over them.
        editor.insert_rows(sheet, 6, rows - 1, true);
        editor.copy_row_style(sheet, 5, 6, 4 + rows);
        for (int r = 5; r < 5 + rows; ++r) {
            editor.set_value(sheet, r, 1, Value(r - 4));
            editor.set_value(sheet, r, 2, DateTime::from_civil(2025, 1, 1 + r % 28));
            editor.set_value(sheet, r, 3, QStringLiteral("PT%1").arg(r));
            editor.set_value(sheet, r, 4, QStringLiteral("Nguyễn Văn %1").arg(r));
            editor.set_value(sheet, r, 5, QStringLiteral("Học phí tháng 1"));
            for (int c = 6; c <= 10; ++c)
                editor.set_value(sheet, r, c, Value(double(r * c) * 1000.5));
        }
        editor.save(dir.filePath(QStringLiteral("filled.xlsx")));
        times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "workbook editor: fill %d journal rows (insert, pattern style, 10 values a row, save): "
        "median %.1f ms, best %.1f ms\n",
        rows, times[times.size() / 2], times.front());
    return 0;
}
