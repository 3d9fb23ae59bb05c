/*
 * Writes one sheet per teacher, listing the students of the classes that teacher takes. For each
 * teacher, export_teacher_students_workbook has build_teacher_student_rows pick the classes
 * through class_taught_by and turn their students into sorted rows. safe_sheet_name then makes a
 * title that Excel accepts, and write_teacher_sheet lays out the page. The list of used titles is
 * shared across the loop: it keeps titles distinct and tells at the end whether a sheet was made
 * at all. A student appears once for each matching class, so rows count enrolments and not people.
 */
#include "reports/teacher_students_excel.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/classroom.h"
#include "reports/excel_style.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/search_text.h"

#include <QRegularExpression>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int STUDENT_COLUMN_COUNT = 10;
// Fixed, since the block above it does not vary in height: the heading takes rows 1 to 3 and the
// teacher's details rows 5 to 8. A further detail line has to fit in row 9 or move this number.
constexpr int STUDENT_HEADER_ROW = 10;
constexpr std::array<double, STUDENT_COLUMN_COUNT> STUDENT_COLUMN_WIDTHS = {6,  20, 12, 10, 22,
                                                                            12, 14, 18, 14, 22};
// Stays below the 31 characters Excel allows in a sheet name.
constexpr qsizetype BASE_TITLE_LENGTH = 28;

const std::array<QString, STUDENT_COLUMN_COUNT>& headers() {
    static const std::array<QString, STUDENT_COLUMN_COUNT> texts = {
        QStringLiteral("STT"),      QStringLiteral("Họ và tên đệm"), QStringLiteral("Tên"),
        QStringLiteral("Năm sinh"), QStringLiteral("Trường"),        QStringLiteral("Lớp trường"),
        QStringLiteral("SĐT HV"),   QStringLiteral("Phụ huynh"),     QStringLiteral("SĐT PH"),
        QStringLiteral("Lớp"),
    };
    return texts;
}

// Joins whatever parts exist: a class "Toán 6" with period P that has ended reads "Toán 6 (P) — Đã
// kết thúc", and without a name the period stands alone in front. The label is also the first sort
// key of the rows, so a change of wording here can change their order.
QString class_label(const Document& classroom) {
    QString label = trimmed_field(classroom, u"name");
    const QString period = format_class_period(classroom);
    if (!period.isEmpty() && period != DASH)
        label = label.isEmpty() ? period : label + QStringLiteral(" (") + period + u')';
    if (is_class_finished(classroom))
        label = label.isEmpty() ? QStringLiteral("Đã kết thúc") : label + QStringLiteral(" — Đã kết thúc");
    return label;
}

TeacherStudentRow teacher_student_row(const Document& student, const QString& label) {
    TeacherStudentRow row;
    row.full_name = trimmed_field(student, u"full_name");
    row.date_of_birth = trimmed_field(student, u"date_of_birth");
    row.school_name = trimmed_field(student, u"school_name");
    row.school_class = trimmed_field(student, u"school_class");
    row.contact_phone = trimmed_field(student, u"contact_phone");
    const Array& guardians = student["guardians"].as_array();
    // Only the first guardian is used. When there is none, the student's own contact number fills
    // the guardian's phone column and the guardian's name stays empty.
    if (!guardians.empty() && guardians[0].is_document()) {
        row.guardian_name = trimmed_field(guardians[0].as_document(), u"full_name");
        row.guardian_phone = trimmed_field(guardians[0].as_document(), u"phone");
    } else {
        row.guardian_phone = row.contact_phone;
    }
    row.class_name = label;
    return row;
}

// Sets size, weight, slant and colour only; the rest of the font, its face included, keeps the
// defaults of ReportFont.
ReportFont times(double size, bool bold, bool italic = false, const QString& color = {}) {
    ReportFont font;
    font.size = size;
    font.bold = bold;
    font.italic = italic;
    font.color = color;
    return font;
}

// Horizontal centring only, as the sheet's plain cells have it.
ReportAlignment centred() {
    return {QStringLiteral("center"), QString(), false};
}

// Text that came from a person: always a text cell, never read as a formula.
Value student_cell_text(const QString& text) {
    return sanitize_excel_cell(text);
}

// Lays out one sheet from top to bottom at fixed rows, with students from row 11 on. The rows must
// arrive already sorted, as they are numbered and written in the order given.
void write_teacher_sheet(lxw_worksheet* worksheet, ReportFormats& formats, const QString& center_name,
                         const QString& period_label, const Document& teacher,
                         const std::vector<TeacherStudentRow>& rows) {
    ReportSheet sheet(worksheet, formats);
    const ReportFont title_font = times(14, true);
    const ReportFont label_font = times(11, true);
    const ReportFont normal_font = times(11, false);
    const ReportFont header_font = times(11, true);
    const ReportBorder border{QStringLiteral("thin"), SHEET_BORDER_COLOR};

    const QString center = center_name.trimmed();
    sheet.put_merged(
        1, 1, STUDENT_COLUMN_COUNT,
        styled_cell(center.isEmpty() ? Value(QStringLiteral("Cơ sở dạy học")) : student_cell_text(center),
                    title_font, std::nullopt, centred()));
    sheet.put_merged(2, 1, STUDENT_COLUMN_COUNT,
                     styled_cell(QStringLiteral("DANH SÁCH HỌC VIÊN THEO GIÁO VIÊN"), title_font,
                                 std::nullopt, centred()));
    sheet.put_merged(
        3, 1, STUDENT_COLUMN_COUNT,
        styled_cell(student_cell_text(period_label.trimmed()), normal_font, std::nullopt, centred()));

    sheet.put(5, 1, styled_cell(QStringLiteral("Thông tin giáo viên"), label_font));
    // The teacher's lines open with a fixed label, so typed text does not come first in the cell.
    // The center's name and the period have no such label and go through student_cell_text
    // instead.
    sheet.put(
        6, 1,
        styled_cell(QString(QStringLiteral("Họ tên: ") + dash_if_empty(trimmed_field(teacher, u"full_name"))),
                    normal_font));
    sheet.put(7, 1,
              styled_cell(QString(QStringLiteral("SĐT: ") + dash_if_empty(trimmed_field(teacher, u"phone")) +
                                  QStringLiteral("    ·    Email: ") +
                                  dash_if_empty(trimmed_field(teacher, u"email"))),
                          normal_font));
    QString specialty = QStringLiteral("Chuyên môn: ") + dash_if_empty(trimmed_field(teacher, u"specialty"));
    if (const QString work_unit = trimmed_field(teacher, u"work_unit"); !work_unit.isEmpty())
        specialty += QStringLiteral("    ·    Đơn vị: ") + work_unit;
    sheet.put(8, 1, styled_cell(specialty, normal_font));

    const ReportAlignment header_alignment{QStringLiteral("center"), QStringLiteral("center"), true};
    for (int c = 0; c < STUDENT_COLUMN_COUNT; ++c)
        sheet.put(STUDENT_HEADER_ROW, c + 1,
                  styled_cell(headers()[c], header_font, std::nullopt, header_alignment, border));
    // The library counts rows from 0 while the sheet wrapper counts from 1, hence the minus one:
    // index 9 is the header in row 10.
    worksheet_set_row(worksheet, STUDENT_HEADER_ROW - 1, 28, nullptr);

    if (rows.empty()) {
        sheet.put_merged(STUDENT_HEADER_ROW + 1, 1, STUDENT_COLUMN_COUNT,
                         styled_cell(QStringLiteral("Không có học viên trong phạm vi đã chọn."),
                                     times(11, false, true, QStringLiteral("64748B"))));
    } else {
        for (size_t i = 0; i < rows.size(); ++i) {
            const TeacherStudentRow& student = rows[i];
            const int row = STUDENT_HEADER_ROW + int(i) + 1;
            const auto [family, given] = split_vietnamese_name(student.full_name);
            const std::array<Value, STUDENT_COLUMN_COUNT> values = {
                Value(int(i) + 1),
                student_cell_text(family),
                student_cell_text(given),
                student_cell_text(extract_birth_year(student.date_of_birth)),
                student_cell_text(student.school_name),
                student_cell_text(student.school_class),
                student_cell_text(student.contact_phone),
                student_cell_text(student.guardian_name),
                student_cell_text(student.guardian_phone),
                student_cell_text(student.class_name),
            };
            for (int c = 0; c < STUDENT_COLUMN_COUNT; ++c) {
                // Columns 0 and 3 are the running number and the birth year; the others get no
                // alignment at all.
                const bool centre = c == 0 || c == 3;
                sheet.put(
                    row, c + 1,
                    styled_cell(values[c], normal_font, std::nullopt,
                                centre ? std::optional<ReportAlignment>(centred()) : std::nullopt, border));
            }
        }
        // Follows directly after the last student: three rows fill 11 to 13 and the total is in
        // row 14. A student in two of the teacher's classes is counted twice, which is why the
        // label says the count is by class.
        sheet.put(
            STUDENT_HEADER_ROW + int(rows.size()) + 1, 1,
            styled_cell(QStringLiteral("Tổng số học viên (theo lớp): %1").arg(rows.size()), label_font));
    }

    for (int c = 0; c < STUDENT_COLUMN_COUNT; ++c)
        worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c), STUDENT_COLUMN_WIDTHS[c], nullptr);
}

}  // namespace

bool class_taught_by(const Document& classroom, const QString& teacher_id) {
    const QString id = teacher_id.trimmed();
    // Without this check an empty id would equal the empty teacher_id of a class that has no
    // teacher, and such classes would be listed as taught.
    if (id.isEmpty())
        return false;
    if (field_text(classroom, u"teacher_id") == id)
        return true;
    // A class also belongs to the teachers in its teacher_ids list, so several teachers can each
    // have the same class on their own sheet.
    const Array& ids = classroom["teacher_ids"].as_array();
    return std::any_of(ids.begin(), ids.end(), [&](const Value& entry) {
        const QString text = entry.text();
        return !text.isEmpty() && text == id;
    });
}

// Gathers the rows class by class, then sorts them by class label and, within a label, by full
// name, both case-folded. A class with no entry in students_by_class adds nothing, and a teacher
// with no matching class gets an empty result.
std::vector<TeacherStudentRow> build_teacher_student_rows(const QString& teacher_id,
                                                          const std::vector<Document>& classes,
                                                          const StudentsByClass& students_by_class) {
    std::vector<TeacherStudentRow> rows;
    for (const Document& classroom : classes) {
        if (!class_taught_by(classroom, teacher_id))
            continue;
        const auto students = students_by_class.find(field_text(classroom, u"_id"));
        if (students == students_by_class.end())
            continue;
        const QString label = class_label(classroom);
        for (const Document& student : students->second)
            rows.push_back(teacher_student_row(student, label));
    }

    // The folded texts are computed once per row and kept with the row's index, so the sort does
    // not fold them again at each comparison.
    std::vector<std::pair<std::pair<QString, QString>, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keys.push_back({{fold_case(rows[i].class_name), fold_case(rows[i].full_name)}, i});
    // Pairs compare by label first and by name only when the labels are equal. Rows equal in both
    // keep the order in which they were gathered. The comparison is by character, so "toán 10"
    // comes before "toán 9".
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TeacherStudentRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in the keys, so a row that has been moved from is not read again.
    for (const auto& key : keys)
        sorted.push_back(std::move(rows[key.second]));
    return sorted;
}

QString safe_sheet_name(const QString& name, QStringList& used) {
    // The characters Excel refuses in a sheet name: backslash, slash, asterisk, question mark,
    // colon and square brackets.
    static const QRegularExpression FORBIDDEN(QStringLiteral("[\\\\/*?:\\[\\]]"));
    QString base = name.trimmed();
    base.replace(FORBIDDEN, QStringLiteral(" "));
    // Runs after the replacement so that the spaces it put in collapse: "A/B: C" first becomes "A
    // B  C" and then "A B C". The cut comes last, so it measures the cleaned text.
    base = cut_text(base.simplified(), BASE_TITLE_LENGTH);
    // A title may not start or end with an apostrophe either; the writer
    // refuses such a sheet.
    while (base.startsWith(u'\'') || base.endsWith(u'\'')) {
        if (base.startsWith(u'\''))
            base.remove(0, 1);
        if (base.endsWith(u'\''))
            base.chop(1);
        // Trimming can bring another apostrophe to the edge, so the loop tests again: "'' An '"
        // becomes "' An" in the first pass and "An" in the second. Each pass removes at least one
        // character, so the loop ends.
        base = base.trimmed();
    }
    if (base.isEmpty())
        base = QStringLiteral("Giao vien");

    return unique_sheet_name(base, used, QStringLiteral(" (%1)"));
}

QString export_teacher_students_workbook(const QString& output_path, const TeacherStudentsOptions& options) {
    ReportWorkbook book(output_path);

    QStringList used_titles;
    for (const Document& teacher : options.teachers) {
        const QString teacher_id = field_text(teacher, u"_id").trimmed();
        // A teacher without an id cannot be matched to classes and gets no sheet. One with an id
        // but no students still gets a sheet, which carries the "no students" message.
        if (teacher_id.isEmpty())
            continue;
        const auto rows = build_teacher_student_rows(teacher_id, options.classes, options.students_by_class);
        const QString full_name = trimmed_field(teacher, u"full_name");
        const QString title =
            safe_sheet_name(full_name.isEmpty() ? QStringLiteral("GV") : full_name, used_titles);
        write_teacher_sheet(book.add_sheet(title), book.formats(), options.center_name, options.period_label,
                            teacher, rows);
    }
    // No title was used, so no teacher gave a sheet: the list was empty or held only entries
    // without an id. A workbook needs at least one sheet, so one with a short message is added.
    if (used_titles.isEmpty()) {
        lxw_worksheet* worksheet = book.add_sheet(QStringLiteral("Khong co GV"));
        // This is the library's own call, which counts from 0, so the message lands in A1.
        worksheet_write_string(worksheet, 0, 0, "Không có giáo viên để xuất.", nullptr);
    }

    return book.save();
}
