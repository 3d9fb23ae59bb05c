/*
 * Fills the student list form: the template is opened in a WorkbookEditor, the footer is moved and
 * rewritten to suit the number of students, the rows are filled and the result is saved under the
 * output path. Both public overloads end in the one that fetches students by index. The footer
 * goes in before the rows, because the merges left on the sheet afterwards decide how the rows are
 * written: streamed when no merge touches them, cell by cell otherwise. Either way
 * list_student_row supplies the ten values of a row.
 */
#include "reports/student_list_excel.h"

#include "config/resources.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "reports/student_contact.h"
#include "reports/workbook_editor.h"
#include "utils/display_dates.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Bounds are inclusive and count from 1, like the row and column numbers given to the editor. The
// range text is kept because unmerge_range takes it back in that form.
struct MergedArea {
    QString range;
    int first_row = 0;
    int first_column = 0;
    int last_row = 0;
    int last_column = 0;
};

std::vector<MergedArea> merged_areas(const WorkbookEditor& editor, const QString& sheet) {
    std::vector<MergedArea> areas;
    for (const QString& range : editor.merged_ranges(sheet)) {
        const QStringList corners = range.split(u':');
        const auto first = parse_cell_reference(corners.value(0));
        // A range with no colon stands for a single cell, so its one corner serves as both ends:
        // "B3" gives rows 3 to 3 and columns 2 to 2.
        const auto last = parse_cell_reference(corners.value(corners.size() > 1 ? 1 : 0));
        if (first && last)
            areas.push_back({range, first->first, first->second, last->first, last->second});
    }
    return areas;
}

// Frees the rows that are rebuilt: a merge left over them would swallow the
// values written there.
void unmerge_from_row(WorkbookEditor& editor, const QString& sheet, int row) {
    // The loop runs over a list built beforehand, so removing merges from the sheet does not
    // disturb it. The test is on the last row: a merge that starts above the given row but reaches
    // into it goes too.
    for (const MergedArea& area : merged_areas(editor, sheet))
        if (area.last_row >= row)
            editor.unmerge_range(sheet, area.range);
}

void merge_if_possible(WorkbookEditor& editor, const QString& sheet, const QString& range) {
    try {
        editor.merge_range(sheet, range);
    } catch (const ValidationError&) {
        // A merge that would overlap one of the form's own is left out; the text stays.
    }
}

QString text_of(const Document& doc, QStringView field) {
    return doc.value(field).text();
}

// The order of the values is the order of the form's columns A to J, and their number must stay
// equal to DATA_COLS, since the cell-by-cell path reads values[column - 1] for each of those
// columns.
QList<Value> list_student_row(int number, const Document& student) {
    const auto [family, given] = split_vietnamese_name(text_of(student, u"full_name"));
    const auto [guardian_family, guardian_given] =
        split_vietnamese_name(text_of(primary_guardian(student), u"name"));
    return {
        qint64(number),
        family,
        given,
        extract_birth_year(text_of(student, u"date_of_birth")),
        text_of(student, u"school_name"),
        guardian_family,
        guardian_given,
        student_phone(student),
        student_admission_date(student),
        text_of(student, u"notes"),
    };
}

QString list_cell_ref(const QString& column, int row) {
    return column + QString::number(row);
}

// Rebuilds the footer from its first row: old merges go first, then the old text in four rows,
// then the new text and merges are written. With the footer at 31, the count sits in A31:D31, the
// date line in H32:J32 and the two signature titles in A33:C33 and H33:J33.
void write_footer(WorkbookEditor& editor, const QString& sheet, int footer, qsizetype count) {
    unmerge_from_row(editor, sheet, footer);
    for (int row = footer; row <= footer + 3; ++row)
        for (int column = 1; column <= student_list::DATA_COLS; ++column)
            editor.set_value(sheet, row, column, Value());
    editor.set_value(sheet, footer, 1,
                     QString(QStringLiteral("Danh sách này có ") + QString::number(count) +
                             QStringLiteral(" học viên./.")));
    merge_if_possible(
        editor, sheet,
        list_cell_ref(QStringLiteral("A"), footer) + u':' + list_cell_ref(QStringLiteral("D"), footer));
    // Place, day and month stay dotted for handwriting; the year is the export's.
    const int year = DateTime::now_utc().to_qdatetime().toLocalTime().date().year();
    // The year is taken in local time: an export at 20:00 UTC on 31 December, on a machine at
    // UTC+7, already carries the new year.
    editor.set_value(sheet, footer + 1, 8,
                     QString(QStringLiteral("…......, ngày …..tháng …. năm ") + QString::number(year)));
    merge_if_possible(editor, sheet,
                      list_cell_ref(QStringLiteral("H"), footer + 1) + u':' +
                          list_cell_ref(QStringLiteral("J"), footer + 1));
    editor.set_value(sheet, footer + 2, 1, QStringLiteral("NGƯỜI LẬP"));
    editor.set_value(sheet, footer + 2, 8, QStringLiteral("QUẢN LÝ"));
    merge_if_possible(editor, sheet,
                      list_cell_ref(QStringLiteral("A"), footer + 2) + u':' +
                          list_cell_ref(QStringLiteral("C"), footer + 2));
    merge_if_possible(editor, sheet,
                      list_cell_ref(QStringLiteral("H"), footer + 2) + u':' +
                          list_cell_ref(QStringLiteral("J"), footer + 2));
}

}  // namespace

std::optional<QString> resolve_student_list_template() {
    return resolve_mau_file(student_list::TEMPLATE_FILENAME);
}

void export_student_list(const QString& output_path, const std::vector<Document>& students,
                         const StudentListOptions& options) {
    export_student_list(
        output_path, qsizetype(students.size()), [&students](qsizetype k) { return students[size_t(k)]; },
        options);
}

void export_student_list(const QString& output_path, qsizetype count,
                         const std::function<Document(qsizetype)>& student_at,
                         const StudentListOptions& options) {
    QString template_path;
    // A path given by the caller is binding: when it is not a file the export fails here and does
    // not fall back to the form in the mau folder.
    if (options.template_path) {
        template_path = *options.template_path;
        if (!QFileInfo(template_path).isFile())
            throw FileError(QStringLiteral("Không tìm thấy mẫu Excel: ") + template_path);
    } else if (const std::optional<QString> found = resolve_student_list_template()) {
        template_path = *found;
    } else {
        throw FileError(QStringLiteral("Không tìm thấy mẫu Excel '") + student_list::TEMPLATE_FILENAME +
                        QStringLiteral("'. Vui lòng đặt file trong thư mục mau/ của ứng dụng."));
    }

    WorkbookEditor editor(template_path);
    const QString sheet = editor.active_sheet();
    if (!options.center_name.isEmpty())
        editor.set_value(sheet, QStringLiteral("A1"), options.center_name);

    unmerge_from_row(editor, sheet, student_list::FOOTER_START_ROW);
    // Rows to add beyond the 20 the form has: 25 students give 5, while 20 or fewer give 0 and the
    // footer stays at row 26.
    const int extra = int(std::max<qsizetype>(0, count - student_list::TEMPLATE_DATA_ROWS));
    const int last_template_row = student_list::FOOTER_START_ROW - 1;
    if (extra > 0) {
        editor.insert_rows(sheet, student_list::FOOTER_START_ROW, extra);
        unmerge_from_row(editor, sheet, student_list::FOOTER_START_ROW);
    }
    // The footer must be in place before the merges are read below. Its own merges start under the
    // last data row (25 students end at row 30, the footer begins at 31), so they do not force the
    // slower path.
    write_footer(editor, sheet, student_list::FOOTER_START_ROW + extra, count);

    const std::vector<MergedArea> merges = merged_areas(editor, sheet);
    const int last_data_row = student_list::DATA_START_ROW + int(count) - 1;
    // One merge touching the data rows is enough to rule out streaming, because a value may then
    // belong in a cell other than its own.
    const bool merged_rows = std::any_of(merges.begin(), merges.end(), [&](const MergedArea& area) {
        const auto covers = [&area](int first, int last) {
            return area.first_row <= last && area.last_row >= first;
        };
        return covers(student_list::DATA_START_ROW, last_data_row) ||
               (extra > 0 && covers(last_template_row, last_template_row));
    });
    if (!merged_rows) {
        // A center's whole list: rows are made one at a time as the sheet is written.
        editor.stream_rows(sheet, student_list::DATA_START_ROW, int(count), last_template_row,
                           student_list::DATA_COLS, [&student_at](int row) {
                               // Sheet row 6 is student 0 with the printed number 1. student_at is
                               // held by reference, which works because save runs before this
                               // function returns.
                               const int k = row - student_list::DATA_START_ROW;
                               return list_student_row(k + 1, student_at(k));
                           });
        editor.save(output_path);
        return;
    }

    // A form whose rows hold merges: each value goes to the merge that covers its cell.
    if (extra > 0)
        editor.copy_row_style(sheet, last_template_row, student_list::FOOTER_START_ROW,
                              last_template_row + extra);
    // Read again after the style copy, so that the search below uses the merges the sheet has now.
    const std::vector<MergedArea> row_merges = merged_areas(editor, sheet);
    for (qsizetype k = 0; k < count; ++k) {
        const int row = student_list::DATA_START_ROW + int(k);
        const QList<Value> values = list_student_row(int(k) + 1, student_at(k));
        for (int column = 1; column <= student_list::DATA_COLS; ++column) {
            int target_row = row;
            int target_column = column;
            for (const MergedArea& area : row_merges) {
                if (row >= area.first_row && row <= area.last_row && column >= area.first_column &&
                    column <= area.last_column) {
                    // A merged area shows only its top-left cell, so the value is sent there.
                    target_row = area.first_row;
                    target_column = area.first_column;
                    break;
                }
            }
            editor.set_value(sheet, target_row, target_column, values[column - 1]);
        }
    }
    editor.save(output_path);
}
