/*
 * Writes one sheet per class or per student, and separately lists grade columns without touching a
 * workbook. Both exports loop the same way: grade_sheet_name picks a name and records it in
 * `used`, a writer fills the sheet, and a `used` still empty at the end calls for the placeholder
 * sheet before saving. Within a grade sheet write_heading goes first, because the header row it
 * returns places everything below it, and finish_sheet goes last, because it needs the last row.
 * Rows and columns count from 1, except in the direct worksheet_autofilter call.
 */
#include "reports/grade_report_excel.h"

#include "models/grade_formula.h"
#include "reports/xlsx_helpers.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"

#include <QSet>

#include <xlsxwriter.h>

#include <algorithm>

namespace {

// Leaves three of the 31 characters Excel allows in a sheet name for a suffix, enough for "_2" to
// "_99".
constexpr qsizetype BASE_SHEET_NAME_LENGTH = 28;
const QString EMPTY_SHEET = QStringLiteral("BaoCao");

// The fonts, fills and alignments every grade sheet draws from.
struct GradeLook {
    QMap<QString, ReportFont> fonts = report_fonts();
    QMap<QString, ReportFill> fills = report_fills();
    QMap<QString, ReportAlignment> align = report_alignments();
    ReportBorder border = report_border();

    // A key missing from the map yields a default font, not an error, so a misspelt key shows only
    // in the sheet's looks. The lookups below behave the same way.
    ReportFont font(const char* key) const { return fonts.value(QString::fromLatin1(key)); }
    ReportFill fill(const char* key) const { return fills.value(QString::fromLatin1(key)); }
    ReportAlignment center() const { return align.value(QStringLiteral("center")); }
    ReportAlignment left() const { return align.value(QStringLiteral("left")); }
};

QString year_and_semester(const ClassGradeReport& report) {
    return QStringLiteral("Năm học: ") + report.school_year + QStringLiteral("  |  Học kỳ: ") +
           report.semester;
}

// The title row and the information lines below it, then an empty row;
// returns the header row.
int write_heading(ReportSheet& sheet, const GradeLook& look, int column_count, const QString& title,
                  const QStringList& lines) {
    sheet.put_merged(1, 1, column_count,
                     styled_cell(title, look.font("title"), look.fill("title"), look.center()));
    int row = 2;
    for (const QString& line : lines) {
        sheet.put_merged(row, 1, column_count,
                         styled_cell(line, look.font("meta"), std::nullopt, look.left()));
        sheet.set_height(row, 20);
        ++row;
    }
    // Three lines fill rows 2 to 4, row 5 stays empty and the header goes on row 6. A center line
    // moves it to 7.
    return row + 1;
}

QStringList with_center(const QString& center_name, QStringList lines) {
    if (!center_name.isEmpty())
        lines.prepend(QStringLiteral("Cơ sở: ") + center_name);
    return lines;
}

void put_header(ReportSheet& sheet, const GradeLook& look, int row, int column, const QString& text) {
    sheet.put(row, column,
              styled_cell(text, look.font("header"), look.fill("header"), look.center(), look.border));
}

// The average as a two-decimal number tinted by its band.
ReportCell average_cell(const GradeLook& look, const std::optional<double>& average,
                        const std::optional<ReportFill>& without_band) {
    // The band is looked up from the rounded value that the cell also stores, so the tint belongs
    // to that number and not to the raw average. Without an average the value is null, no band is
    // found and the cell takes `without_band`.
    const Value value = average ? Value(round_score(*average)) : Value();
    const std::optional<ReportFill> band = average_score_fill(value);
    ReportCell cell;
    cell.value = value;
    apply_cell(cell, look.font("body_bold"), band ? band : without_band, look.center(), look.border,
               score_number_format(value));
    return cell;
}

// The label, else the name, else a word for it.
QString entry_header(const GradeReportEntry& entry) {
    if (!entry.label.isEmpty())
        return entry.label;
    return entry.grade_name.isEmpty() ? QStringLiteral("Điểm") : entry.grade_name;
}

QString score_of(const GradeReportRow& row, const QString& entry_id) {
    // Matched by id and not by position, so a student's scores may come in any order or with gaps.
    // A missing one gives an empty text, and of two with the same id the first counts.
    const auto it = std::find_if(row.scores.begin(), row.scores.end(),
                                 [&](const GradeReportScore& score) { return score.entry_id == entry_id; });
    return it == row.scores.end() ? QString() : it->score;
}

// Row heights, print set-up, frozen panes and the filter, the same on every sheet.
void finish_sheet(ReportSheet& sheet, int header_row, int last_row, int column_count) {
    sheet.set_height(1, 28);
    sheet.set_height(header_row, 32);
    for (int row = header_row + 1; row <= last_row; ++row)
        sheet.set_height(row, 22);
    // A header on row 6 freezes at A7, which holds rows 1 to 6 in place, and the same rows repeat
    // on each printed page.
    apply_print_setup(sheet.handle(), {.landscape = true,
                                       .freeze = QStringLiteral("A%1").arg(header_row + 1),
                                       .title_rows = QStringLiteral("1:%1").arg(header_row),
                                       .fit_width = true});
    // xlsxwriter counts from 0, hence the subtractions: header row 6 and eight columns become row
    // 5 and columns 0 to 7. The max keeps the range from ending above the header.
    worksheet_autofilter(sheet.handle(), lxw_row_t(header_row - 1), 0,
                         lxw_row_t(std::max(last_row, header_row) - 1), lxw_col_t(column_count - 1));
}

void write_class_sheet(ReportWorkbook& book, const QString& name, const ClassGradeReport& report,
                       const QString& center_name) {
    const GradeLook look;
    ReportSheet sheet(book.add_sheet(name), book.formats());
    const int entry_count = int(report.entries.size());
    // Three columns come before the scores and two after them. Three entries make eight: scores in
    // 4 to 6, the average in 7 and the remark in 8.
    const int column_count = entry_count + 5;
    const int average_column = entry_count + 4;
    const QString teacher = report.teacher_name.isEmpty() ? DASH : report.teacher_name;
    const int header_row = write_heading(
        sheet, look, column_count, QStringLiteral("BẢNG ĐIỂM LỚP ") + report.class_name.toUpper(),
        with_center(center_name,
                    {year_and_semester(report), QStringLiteral("Giáo viên phụ trách: ") + teacher,
                     QStringLiteral("Ngày xuất: ") + today_display_date()}));

    QStringList headers{QStringLiteral("STT"), QStringLiteral("Họ tên"), QStringLiteral("Liên hệ")};
    for (const GradeReportEntry& entry : report.entries)
        headers << entry.label;
    headers << QStringLiteral("ĐTB") << QStringLiteral("Nhận xét GV");
    for (int c = 0; c < headers.size(); ++c)
        put_header(sheet, look, header_row, c + 1, headers[c]);

    // Starts on the header row and moves on before writing, so the first student is number 1, and
    // a class without students passes the header row itself to finish_sheet as the last row.
    int row = header_row;
    for (const GradeReportRow& student : report.rows) {
        ++row;
        const int number = row - header_row;
        const std::optional<ReportFill> alt =
            number % 2 == 0 ? std::optional<ReportFill>(look.fill("alt")) : std::nullopt;
        sheet.put(row, 1, styled_cell(number, look.font("body_bold"), alt, look.center(), look.border));
        sheet.put(row, 2, styled_cell(student.full_name, look.font("body"), alt, look.left(), look.border));
        sheet.put(row, 3,
                  styled_cell(student.contact_phone, look.font("body"), alt, look.center(), look.border));
        for (int i = 0; i < entry_count; ++i)
            sheet.put(row, 4 + i,
                      styled_cell(score_of(student, report.entries[size_t(i)].entry_id), look.font("body"),
                                  alt, look.center(), look.border));
        sheet.put(row, average_column, average_cell(look, student.average, alt));
        sheet.put(
            row, average_column + 1,
            styled_cell(student.remark, look.font("body"), look.fill("remark"), look.left(), look.border));
    }

    set_width(sheet.handle(), 1, 6);
    set_width(sheet.handle(), 2, 28);
    set_width(sheet.handle(), 3, 16);
    for (int i = 0; i < entry_count; ++i)
        set_width(sheet.handle(), 4 + i, 14);
    set_width(sheet.handle(), average_column, 10);
    set_width(sheet.handle(), average_column + 1, 36);
    finish_sheet(sheet, header_row, row, column_count);
}

void write_student_sheet(ReportWorkbook& book, const QString& name, const ClassGradeReport& report,
                         const GradeReportRow& student, const QString& center_name) {
    const GradeLook look;
    ReportSheet sheet(book.add_sheet(name), book.formats());
    const int entry_count = int(report.entries.size());
    // At least four columns, so the merged heading keeps some width when there are few grades. One
    // entry puts score, average and remark in 1 to 3 and leaves column 4 as filler; from two
    // entries on there is no filler.
    const int column_count = std::max(entry_count + 2, 4);
    const int average_column = entry_count + 1;
    const int header_row = write_heading(
        sheet, look, column_count, QStringLiteral("BÁO CÁO ĐIỂM EM ") + student.full_name.toUpper(),
        with_center(center_name, {QStringLiteral("Lớp: ") + report.class_name, year_and_semester(report),
                                  QStringLiteral("Liên hệ: ") + student.contact_phone,
                                  QStringLiteral("Ngày xuất: ") + today_display_date()}));

    for (int i = 0; i < entry_count; ++i) {
        put_header(sheet, look, header_row, i + 1, entry_header(report.entries[size_t(i)]));
    }
    put_header(sheet, look, header_row, average_column, QStringLiteral("ĐTB"));
    put_header(sheet, look, header_row, average_column + 1, QStringLiteral("Nhận xét GV"));
    for (int c = average_column + 2; c <= column_count; ++c)
        put_header(sheet, look, header_row, c, {});

    const int row = header_row + 1;
    for (int i = 0; i < entry_count; ++i)
        sheet.put(row, i + 1,
                  styled_cell(score_of(student, report.entries[size_t(i)].entry_id), look.font("body"),
                              std::nullopt, look.center(), look.border));
    sheet.put(row, average_column, average_cell(look, student.average, std::nullopt));
    sheet.put(row, average_column + 1,
              styled_cell(student.remark, look.font("body"), look.fill("remark"), look.left(), look.border));
    for (int c = average_column + 2; c <= column_count; ++c)
        sheet.put(row, c, styled_cell(QString(), look.font("body"), std::nullopt, look.left(), look.border));

    // With one entry the widths are 16, 10, 36 and 36, a filler being as wide as the remark.
    for (int c = 1; c <= column_count; ++c)
        set_width(sheet.handle(), c, c <= entry_count ? 16 : c == average_column ? 10 : 36);
    finish_sheet(sheet, header_row, row, column_count);
}

void write_empty_sheet(ReportWorkbook& book) {
    // The fixed name needs no check against `used`, since this runs only when no other sheet was
    // made.
    ReportSheet sheet(book.add_sheet(EMPTY_SHEET), book.formats());
    sheet.put(
        1, 1,
        styled_cell(QStringLiteral("Không có dữ liệu điểm."), report_fonts().value(QStringLiteral("body"))));
}

}  // namespace

std::optional<ReportFill> average_score_fill(const Value& average) {
    const std::optional<QString> color = average_score_fill_color(average);
    if (!color)
        return std::nullopt;
    return ReportFill{*color};
}

QString grade_sheet_name(const QString& name, QStringList& used) {
    QString cleaned;
    // Goes by whole code points, so a letter stored as a surrogate pair is tested once and not as
    // two halves. "Lớp 6/A1" becomes "Lớp 6_A1"; the characters Excel forbids in sheet names, such
    // as "/", "?" and "[", are among those replaced.
    for (const char32_t c : name.trimmed().toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U' ' || c == U'_' || c == U'-')
            cleaned += QString::fromUcs4(&c, 1);
        else
            cleaned += u'_';
    }
    // Cut before the name is made unique, so two long names alike in their first 28 characters are
    // told apart by a suffix that the cut cannot remove.
    cleaned = cut_text(cleaned, BASE_SHEET_NAME_LENGTH);
    // An empty or blank name ends up here, whereas "///" has already become "___".
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("Lop");
    return unique_sheet_name(cleaned, used, QStringLiteral("_%1"));
}

QString export_reports_by_class(const QString& path, const std::vector<ClassGradeReport>& reports,
                                const QString& center_name) {
    ReportWorkbook book(path);
    QStringList used;
    for (const ClassGradeReport& report : reports)
        write_class_sheet(book, grade_sheet_name(report.class_name, used), report, center_name);
    if (used.isEmpty())
        write_empty_sheet(book);
    return book.save();
}

QString export_reports_by_student(const QString& path, const std::vector<ClassGradeReport>& reports,
                                  const QString& center_name) {
    ReportWorkbook book(path);
    QStringList used;
    // The class name in the sheet name tells apart the sheets of a student listed in two classes.
    // A full name of 28 characters or more pushes it out of the cut, and the numbered suffix then
    // does that work. A class without students adds no sheet here, unlike in the export by class.
    for (const ClassGradeReport& report : reports)
        for (const GradeReportRow& student : report.rows)
            write_student_sheet(book, grade_sheet_name(student.full_name + u'_' + report.class_name, used),
                                report, student, center_name);
    if (used.isEmpty())
        write_empty_sheet(book);
    return book.save();
}

std::vector<GradeEntryColumn> collect_entry_columns(const std::vector<ClassGradeReport>& reports) {
    // Counted in a pass of its own, because the first header already depends on the outcome. Class
    // ids are counted, not reports, so two reports on one class give no prefix.
    QSet<QString> classes;
    for (const ClassGradeReport& report : reports)
        classes.insert(report.class_id);
    const bool several = classes.size() > 1;

    std::vector<GradeEntryColumn> columns;
    QSet<std::pair<QString, QString>> taken;
    for (const ClassGradeReport& report : reports)
        for (const GradeReportEntry& entry : report.entries) {
            // The key includes the class, so one entry id in classes A and B gives two columns,
            // while a second report on A adds nothing for it. The first occurrence settles header
            // and place. An entry without an id is left out.
            if (entry.entry_id.isEmpty() || taken.contains({report.class_id, entry.entry_id}))
                continue;
            taken.insert({report.class_id, entry.entry_id});
            QString header = entry_header(entry);
            if (several)
                header = report.class_name + QStringLiteral(" — ") + header;
            columns.push_back({report.class_id, entry.entry_id, header});
        }
    return columns;
}
