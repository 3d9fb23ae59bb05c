/*
 * Writes score templates and reads them back once filled in. A template has label and value pairs
 * in columns A and B, then a header row, then one row per student; the parsers find these parts by
 * their folded labels, so the labels written and those compared must change together. A "Cột …"
 * label near the top marks the layout with several score columns. The parsers throw on the first
 * problem, whereas read_grade_upload reads the file once, picks the layout and turns what they
 * throw into a failure text.
 */
#include "reports/grade_templates.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "reports/excel_style.h"
#include "reports/workbook_reader.h"
#include "reports/xlsx_helpers.h"
#include "utils/display_dates.h"
#include "utils/search_text.h"

#include <QDateTime>

#include <xlsxwriter.h>

#include <cmath>
#include <new>

namespace {

const QString INFO_FILL = QStringLiteral("EFF6FF");
const QString GRADE_HEADER_FILL = QStringLiteral("DBEAFE");
// The font a new workbook uses anyway; named so that the bold labels match it.
const QString TEMPLATE_FONT = QStringLiteral("Calibri");
// The opening bracket matters: parse_single_rows rejects a grade name that starts with "(", so a
// template left unfilled is not imported under this text.
const QString GRADE_NAME_PLACEHOLDER = QStringLiteral("(điền tên điểm)");

// Rows searched from the top. A multi-column template has its header on row 4 + n, so 25 rows
// allow for 21 score columns; its first "Cột" label is on row 3, well within the 8 rows used to
// tell the layouts apart.
constexpr int SINGLE_HEADER_SEARCH_ROWS = 20;
constexpr int MULTI_HEADER_SEARCH_ROWS = 25;
constexpr int LAYOUT_SEARCH_ROWS = 8;

ReportFont bold_font() {
    ReportFont font;
    font.name = TEMPLATE_FONT;
    font.bold = true;
    return font;
}

ReportCell label_cell(const QString& text) {
    return styled_cell(text, bold_font(), ReportFill{INFO_FILL});
}

// Names and phones are always text cells, so a phone keeps its leading zero.
ReportCell value_cell(const QString& text) {
    return styled_cell(text, std::nullopt, ReportFill{INFO_FILL});
}

ReportCell header_cell(const QString& text) {
    return styled_cell(text, bold_font(), ReportFill{GRADE_HEADER_FILL});
}

void put_student_rows(ReportSheet& sheet, int first_row, const std::vector<Document>& students,
                      int empty_columns) {
    int row = first_row;
    for (const Document& student : students) {
        sheet.put(row, 1, ReportCell{field_text(student, u"full_name"), {}});
        sheet.put(row, 2, ReportCell{field_text(student, u"contact_phone"), {}});
        for (int c = 0; c < empty_columns; ++c)
            sheet.put(row, 3 + c, ReportCell{QString(), {}});
        ++row;
    }
}

QDate today() {
    return QDateTime::fromMSecsSinceEpoch(clock_now_ms()).date();
}

// The rows of the sheet the workbook opens on, each to its last value; the
// reader closes the file before anything is interpreted.
QList<QList<Value>> active_sheet_rows(const QString& path) {
    const WorkbookReader reader(path);
    const WorkbookSheet* sheet = reader.active_sheet();
    // No active sheet gives an empty list, which the parsers reject with EMPTY_FILE and
    // is_multi_rows takes as the single layout.
    return sheet ? sheet->ragged_rows() : QList<QList<Value>>();
}

// Reads the rows of one upload; cells naming one shared text share their
// trimmed text too.
class GradeRows {
public:
    // Keeps a reference, not a copy, so the list must outlive this object.
    explicit GradeRows(const QList<QList<Value>>& rows) : rows(rows) {}

    const QList<QList<Value>>& rows;

    QString cell_text(const QList<Value>& row, int index) {
        // Rows end at their last value, so an index past the end is ordinary and reads like a
        // blank cell.
        return index < row.size() ? _trimmed(row[index].text()) : QString();
    }

    QString label_of(const QList<Value>& row) {
        const QString text = cell_text(row, 0);
        // Labels are short; a long text is folded for nothing.
        return text.size() > MAX_LABEL ? QString() : fold_case(text);
    }

    // Looks for the words anywhere in the first cell, so "Họ tên học viên" is accepted too, but a
    // header row that begins with another column is not found.
    bool is_header_row(const QList<Value>& row) { return label_of(row).contains(QStringLiteral("họ tên")); }

    bool is_blank_row(const QList<Value>& row) {
        for (const Value& value : row) {
            if (!_trimmed(value.text()).isEmpty())
                return false;
        }
        return true;
    }

    // A score is a finite decimal number; a decimal comma counts as a point.
    // Anything else stops the import, since a mistyped score must not be
    // saved as "no score".
    std::optional<double> read_score(const QList<Value>& row, int index, int sheet_row) {
        if (index >= row.size())
            return std::nullopt;
        const Value& value = row[index];
        const QString where = column_letters(index + 1) + QString::number(sheet_row);
        const QString text = value.is_string() ? _trimmed(value.as_string()) : QString();
        // Tested before the number is read, so a blank cell means "no score" instead of stopping
        // the import.
        if (value.is_null() || (value.is_string() && text.isEmpty()))
            return std::nullopt;
        // The text "8,5" is read as "8.5", and a cell that is not text goes through unchanged.
        // Text over MAX_LABEL characters is not tried and ends in the error below.
        const std::optional<double> number =
            text.size() > MAX_LABEL
                ? std::nullopt
                : read_finite_number(value.is_string() ? Value(QString(text).replace(u',', u'.')) : value);
        // Both values go into one arg call, so a "%1" or "%2" inside the quoted cell is not filled
        // in again.
        if (!number)
            throw ValidationError(QStringLiteral("Điểm không hợp lệ ở ô %1: \"%2\".")
                                      .arg(where, quote_excerpt(_trimmed(value.text()))));
        return number;
    }

private:
    static constexpr qsizetype MAX_LABEL = 100;
    TrimmedTexts _trimmed;
};

bool starts_column_label(const QString& label) {
    // The blank after the word is part of the test: "cột 1" passes, "cột1" does not.
    return label.startsWith(QStringLiteral("cột "));
}

// A day typed with a time after it ("05/03/2025 10:00") is read by its
// first ten characters, or by its first word ("5/3/2025 10:00").
QDate read_grade_date(const Value& value) {
    if (const std::optional<QDate> day = parse_vn_date(value))
        return *day;
    if (value.is_string()) {
        const QString text = value.as_string().trimmed();
        for (const QString& part : {text.left(10), text.section(u' ', 0, 0, QString::SectionSkipEmpty)})
            if (const std::optional<QDate> day = parse_vn_date(Value(part)))
                return *day;
    }
    // Unlike a bad score, an unreadable date does not stop the import.
    return today();
}

const QString EMPTY_FILE = QStringLiteral("File Excel trống.");
const QString NO_HEADER = QStringLiteral("Không tìm thấy dòng tiêu đề 'Họ tên' trong file.");
const QString NO_ROWS = QStringLiteral("Không có dòng điểm học viên trong file.");

// Walks the information block above the header row, handing each row's label
// and value to `take`; returns the header row's index, or throws when none
// lies within the first `limit` rows.
template <typename Take>
int walk_information_block(GradeRows& sheet, int limit, Take take) {
    for (int i = 0; i < sheet.rows.size() && i < limit; ++i) {
        const QList<Value>& row = sheet.rows[i];
        // The raw value goes along because a date cell would lose its type as text; value(1) gives
        // a default Value when the row has only one cell. The header row is handed over as well,
        // before it is tested.
        take(sheet.label_of(row), sheet.cell_text(row, 1), row.value(1));
        if (sheet.is_header_row(row))
            return i;
    }
    throw ValidationError(NO_HEADER);
}

bool is_multi_rows(const QList<QList<Value>>& rows) {
    GradeRows sheet(rows);
    for (int i = 0; i < rows.size() && i < LAYOUT_SEARCH_ROWS; ++i) {
        if (starts_column_label(sheet.label_of(rows[i])))
            return true;
    }
    return false;
}

ParsedGradeFile parse_single_rows(const QList<QList<Value>>& rows) {
    if (rows.isEmpty())
        throw ValidationError(EMPTY_FILE);

    GradeRows sheet(rows);
    ParsedGradeFile parsed;
    parsed.grade_date = today();
    const int header = walk_information_block(
        sheet, SINGLE_HEADER_SEARCH_ROWS, [&](const QString& label, const QString& value, const Value& raw) {
            if (label == u"tên lớp")
                parsed.class_name = value;
            else if (label == u"tên điểm")
                parsed.grade_name = value;
            else if (label == u"ngày" && !value.isEmpty())
                parsed.grade_date = read_grade_date(raw);
        });
    // Checked after the walk, so a file without a header row is reported as that first. The "dòng
    // 2" in the message is the row where build_grade_template puts this label.
    if (parsed.grade_name.isEmpty() || parsed.grade_name.startsWith(u'('))
        throw ValidationError(QStringLiteral("Chưa điền 'Tên điểm' trong file Excel (dòng 2)."));

    // Rows without a name in column A are passed over before their score is read, whereas one bad
    // score in a named row rejects the whole file. i + 1 is the sheet row for the error text: i =
    // 5 is reported as cell C6.
    for (int i = header + 1; i < rows.size(); ++i) {
        const QList<Value>& row = rows[i];
        if (sheet.is_blank_row(row) || sheet.cell_text(row, 0).isEmpty())
            continue;
        parsed.rows.push_back({sheet.cell_text(row, 0), sheet.cell_text(row, 1),
                               sheet.read_score(row, 2, i + 1), sheet.cell_text(row, 3)});
    }
    if (parsed.rows.empty())
        throw ValidationError(NO_ROWS);
    return parsed;
}

ParsedMultiGradeFile parse_multi_rows(const QList<QList<Value>>& rows) {
    if (rows.isEmpty())
        throw ValidationError(EMPTY_FILE);

    GradeRows sheet(rows);
    ParsedMultiGradeFile parsed;
    parsed.grade_date = today();
    const int header = walk_information_block(
        sheet, MULTI_HEADER_SEARCH_ROWS, [&](const QString& label, const QString& value, const Value& raw) {
            if (label == u"tên lớp")
                parsed.class_name = value;
            else if (label == u"ngày" && !value.isEmpty())
                parsed.grade_date = read_grade_date(raw);
            else if (starts_column_label(label) && !value.isEmpty())
                parsed.column_names << value;
        });
    // Counts the filled labels only: with "Cột 3" left blank, n is 2 and scores are read from
    // columns C and D. It stays right when the names are replaced below, because that list has n
    // entries too.
    const int n = int(parsed.column_names.size());
    if (n < 2)
        throw ValidationError(QStringLiteral("File phải khai báo ít nhất 2 cột điểm (Cột 1, Cột 2, ...)."));

    // The header row's own names win when every score column has one, so a
    // teacher who renamed the columns there gets the names he sees.
    const QList<Value>& header_row = rows[header];
    // With n = 3 the row needs five cells, and indexes 2 to 4 hold the names. A single blank one
    // keeps the whole declared list, so the two sources do not mix.
    if (header_row.size() >= 2 + n) {
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << sheet.cell_text(header_row, 2 + i);
        if (!names.contains(QString()))
            parsed.column_names = names;
    }

    for (int i = header + 1; i < rows.size(); ++i) {
        const QList<Value>& row = rows[i];
        if (sheet.is_blank_row(row) || sheet.cell_text(row, 0).isEmpty())
            continue;
        ParsedMultiGradeRow parsed_row{sheet.cell_text(row, 0), sheet.cell_text(row, 1), {}};
        // Adds exactly n entries, with no value for missing cells, so scores[c] belongs to
        // column_names[c].
        for (int c = 0; c < n; ++c)
            parsed_row.scores.push_back(sheet.read_score(row, 2 + c, i + 1));
        parsed.rows.push_back(std::move(parsed_row));
    }
    if (parsed.rows.empty())
        throw ValidationError(NO_ROWS);
    return parsed;
}

}  // namespace

QString build_grade_template(const QString& path, const QString& class_name,
                             const std::vector<Document>& students, const QString& grade_name) {
    ReportWorkbook book(path);
    lxw_worksheet* worksheet = book.add_sheet(grade_templates::SHEET_NAME);
    ReportSheet sheet(worksheet, book.formats());

    const QString name_shown = grade_name.isEmpty() ? GRADE_NAME_PLACEHOLDER : grade_name;
    const QString info[3][2] = {{QStringLiteral("Tên lớp"), class_name},
                                {QStringLiteral("Tên điểm"), name_shown},
                                {QStringLiteral("Ngày"), format_vn_date(today())}};
    for (int r = 0; r < 3; ++r) {
        sheet.put(r + 1, 1, label_cell(info[r][0]));
        sheet.put(r + 1, 2, value_cell(info[r][1]));
    }
    // Rows 1 to 3 hold the information and row 4 stays empty. The two empty columns asked for
    // below are C, the score, and D, the text parse_single_rows reads at index 3.
    constexpr int HEADER_ROW = 5;
    for (int c = 0; c < grade_templates::HEADERS.size(); ++c)
        sheet.put(HEADER_ROW, c + 1, header_cell(grade_templates::HEADERS[c]));
    put_student_rows(sheet, HEADER_ROW + 1, students, 2);

    const double widths[] = {28, 16, 10, 20};
    for (int c = 0; c < 4; ++c)
        set_width(worksheet, c + 1, widths[c]);
    return book.save();
}

QString build_grade_template_multi(const QString& path, const QString& class_name,
                                   const std::vector<Document>& students, const QStringList& column_names) {
    const QStringList columns = column_names.isEmpty() ? DEFAULT_GRADE_COLUMNS : column_names;
    const int n = int(columns.size());

    ReportWorkbook book(path);
    lxw_worksheet* worksheet = book.add_sheet(grade_templates::SHEET_NAME);
    ReportSheet sheet(worksheet, book.formats());

    sheet.put(1, 1, label_cell(QStringLiteral("Tên lớp")));
    sheet.put(1, 2, value_cell(class_name));
    sheet.put(2, 1, label_cell(QStringLiteral("Ngày")));
    sheet.put(2, 2, value_cell(format_vn_date(today())));
    for (int i = 0; i < n; ++i) {
        sheet.put(3 + i, 1, label_cell(QStringLiteral("Cột %1").arg(i + 1)));
        sheet.put(3 + i, 2, value_cell(columns[i]));
    }
    // The names fill rows 3 to 2 + n and one row stays empty: three columns take rows 3 to 5, the
    // header goes on 7 and the students start on 8.
    const int header_row = 4 + n;
    sheet.put(header_row, 1, header_cell(QStringLiteral("Họ tên")));
    sheet.put(header_row, 2, header_cell(QStringLiteral("SĐT")));
    for (int i = 0; i < n; ++i)
        sheet.put(header_row, 3 + i, header_cell(columns[i]));
    put_student_rows(sheet, header_row + 1, students, n);

    const double widths[] = {28, 16, 12, 12, 12};
    for (int c = 0; c < 5; ++c)
        set_width(worksheet, c + 1, widths[c]);
    return book.save();
}

// Opens and reads the file itself, as do the two parsers below; read_grade_upload does the test
// and the parsing on one read.
bool is_multi_grade_excel(const QString& path) {
    return is_multi_rows(active_sheet_rows(path));
}

ParsedGradeFile parse_grade_excel(const QString& path) {
    return parse_single_rows(active_sheet_rows(path));
}

ParsedMultiGradeFile parse_grade_excel_multi(const QString& path) {
    return parse_multi_rows(active_sheet_rows(path));
}

GradeUpload read_grade_upload(const QString& path, bool multi_only) {
    GradeUpload upload;
    const QString out_of_memory = QStringLiteral("Không đủ bộ nhớ để đọc file Excel này.");
    QList<QList<Value>> rows;
    // Reading has its own try, because a failure here leaves no rows to choose a layout from. In
    // both blocks bad_alloc is caught ahead of std::exception, its base class, which would
    // otherwise take it and give the general message.
    try {
        rows = active_sheet_rows(path);
    } catch (const std::bad_alloc&) {
        upload.failure = out_of_memory;
        return upload;
    } catch (const std::exception& error) {
        upload.failure = QStringLiteral("Không đọc được file Excel: ") + QString::fromUtf8(error.what());
        return upload;
    }
    try {
        // Set before parsing, so a failed upload still tells which layout was tried. `multi_only`
        // skips the test, and a file in the single layout then fails for declaring fewer than two
        // columns.
        upload.multi = multi_only || is_multi_rows(rows);
        if (upload.multi)
            upload.columns = parse_multi_rows(rows);
        else
            upload.single = parse_single_rows(rows);
    } catch (const std::bad_alloc&) {
        upload.failure = out_of_memory;
    } catch (const ValidationError& error) {
        // Already worded for the user, so it gets no prefix. `single` and `columns` are assigned
        // only when a parser returns, so a failure leaves no half-read result in them.
        upload.failure = error.message();
    } catch (const std::exception& error) {
        upload.failure = QStringLiteral("Không đọc được file Excel: ") + QString::fromUtf8(error.what());
    }
    return upload;
}
