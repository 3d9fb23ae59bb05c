/*
 * Reads a student spreadsheet into checked import rows, and writes the blank template users fill
 * in. Reading goes from parse_student_import_excel, which opens the workbook and turns exceptions
 * into fatal results, to parse_student_rows, which finds the header row, maps columns to field
 * names, cleans and checks the cells and resolves the status. split_class_names and
 * row_to_student_data then work on a parsed row's values. The template side lays out its columns
 * from student_import::HEADERS, whose labels must fold to keys in header_aliases so that a filled
 * template can be read back.
 */
#include "reports/student_import_excel.h"

#include "access/permissions.h"
#include "core/date_time.h"
#include "models/center_quick_entry.h"
#include "models/student_pipeline.h"
#include "reports/center_import_excel.h"
#include "reports/excel_style.h"
#include "reports/workbook_reader.h"
#include "utils/display_dates.h"
#include "utils/search_text.h"
#include "utils/validators.h"
#include "utils/vietnamese_text.h"

#include <QRegularExpression>
#include <QSet>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

// HEADERS further down copies several of these strings when it is initialised. Globals of one
// source file are initialised in the order they are defined, so the names must stay above it.
const QString FULL_NAME = QStringLiteral("full_name");
const QString DATE_OF_BIRTH = QStringLiteral("date_of_birth");
const QString ADMISSION_DATE = QStringLiteral("admission_date");
const QString CONTACT_PHONE = QStringLiteral("contact_phone");
const QString CONTACT_EMAIL = QStringLiteral("contact_email");
const QString GUARDIAN_NAME = QStringLiteral("guardian_name");
const QString GUARDIAN_RELATION = QStringLiteral("guardian_relation");
const QString GUARDIAN_PHONE = QStringLiteral("guardian_phone");
const QString GUARDIAN_EMAIL = QStringLiteral("guardian_email");
const QString PIPELINE_STATUS = QStringLiteral("pipeline_status");
const QString CLASS_NAME = QStringLiteral("class_name");
const QString NOTES = QStringLiteral("notes");

const QString STUDENT_DATA_SHEET = QStringLiteral("HocSinh");
const QString STUDENT_GUIDE_SHEET = QStringLiteral("HuongDan");

const QString TITLE_FILL = QStringLiteral("126DA6");
const QString REQUIRED_FILL = QStringLiteral("F88820");
const QString OPTIONAL_FILL = QStringLiteral("DBEAFE");
const QString OPTIONAL_TEXT = QStringLiteral("1E40AF");
const QString WHITE = QStringLiteral("FFFFFF");
const QString DATE_FORMAT = QStringLiteral("DD/MM/YYYY");

// These row numbers count from 1 as in the spreadsheet: borders cover rows 3 to 23 and the status
// drop-down rows 3 to 200. The parser is bound by neither and reads on to the last row.
constexpr int HEADER_SEARCH_ROWS = 15;
constexpr int SAMPLE_ROW = 3;
constexpr int LAST_BORDERED_ROW = 23;
constexpr int LAST_VALIDATED_ROW = 200;
constexpr double CLASS_COLUMN_WIDTH = 32;
constexpr qsizetype MAX_SAMPLE_NOTE = 200;

const QString TITLE_TEXT = QStringLiteral(
    "MẪU IMPORT HỌC VIÊN — Cột có dấu * là bắt buộc, các cột khác có thể để trống. Ngày theo dd/MM/yyyy. "
    "Lớp tại trung tâm và ghi chú để trống nếu chưa xếp lớp. Email / SĐT học viên và phụ huynh được phép "
    "trùng. Xóa dòng ví dụ trước khi import (hoặc ghi đè).");

// The text quotes rules kept elsewhere, such as data from row 3 on (SAMPLE_ROW) and commas between
// classes (split_class_names), so both must change together.
const QStringList& student_guide_lines() {
    static const QStringList lines{
        QStringLiteral("1. Tải file mẫu này, điền danh sách từ dòng 3 trở đi (cột có * là bắt buộc)."),
        QStringLiteral("2. Các cột không bắt buộc có thể để trống."),
        QStringLiteral(
            "3. Ngày sinh / ngày ghi danh: dd/MM/yyyy (ví dụ 12/03/2015) hoặc ô ngày Excel. Để trống "
            "ngày ghi danh = hôm nay."),
        QStringLiteral("4. Trạng thái: Tiềm năng, Đã Tư Vấn, Xác nhận học — hoặc để trống (= Tiềm năng)."),
        QStringLiteral(
            "5. Lớp tại trung tâm: có thể để trống. Nếu điền, ghi đúng tên lớp đang hoạt động. Một học "
            "viên có thể học nhiều lớp, ngăn cách bởi dấu phẩy (vd: Toán 6, Anh 6). Lớp không tồn tại "
            "vẫn tạo HV nhưng không xếp lớp và báo lỗi."),
        QStringLiteral("6. Ghi chú: có thể để trống."),
        QStringLiteral("7. Email và số điện thoại của học viên / phụ huynh được phép trùng nhau."),
        QStringLiteral(
            "8. Tải file lên trang Học viên để xem trước danh sách / lỗi, rồi xác nhận import hoặc hủy."),
    };
    return lines;
}

// Maps a folded heading to its field, by exact match and not by prefix. Keys must be plain ASCII
// in the form fold_header returns, so "lop" means class_name while "loptruong" means school_class.
// If one key were listed under two fields, the later entry would win. The map is built once, on
// first use.
const QMap<QString, QString>& header_aliases() {
    static const QMap<QString, QString> aliases = [] {
        const std::vector<std::pair<const char*, std::vector<const char*>>> table{
            {"full_name", {"hoten", "hovaten", "tenhocsinh", "name"}},
            {"student_code", {"mahocsinh", "mahv", "masv", "studentcode"}},
            {"date_of_birth", {"ngaysinh", "namsinh"}},
            {"admission_date", {"ngayghidanh", "ngaynhaphoc", "ngaynhap"}},
            {"school_name", {"truong", "tentruong"}},
            {"school_class", {"loptruong", "loptrentruong", "lophoc"}},
            {"contact_phone", {"sdt", "sodienthoai", "dienthoai", "phone"}},
            {"contact_email", {"email"}},
            {"address", {"diachi"}},
            {"guardian_name", {"phuhuynh", "phuhuynhgh", "nguoigiamho", "tengh"}},
            {"guardian_relation", {"quanhe"}},
            {"guardian_phone", {"sdtph", "sdtphuhuynh"}},
            {"guardian_email", {"emailph"}},
            {"pipeline_status", {"trangthai", "pipeline"}},
            {"class_name", {"lop", "loptaitrungtam", "tenlop"}},
            {"notes", {"ghichu", "notes"}},
        };
        QMap<QString, QString> map;
        for (const auto& [field, keys] : table)
            for (const char* key : keys)
                map.insert(QString::fromLatin1(key), QString::fromLatin1(field));
        return map;
    }();
    return aliases;
}

// Dropping "batbuoc" lets a heading that spells out "bắt buộc" match the same alias as the bare
// name.
QString fold_header(const QString& header) {
    return normalize_label_key(header).remove(QStringLiteral("batbuoc"));
}

// Date cells become display dates; other values go to center_import_cell_text. Data rows share one
// `trimmed` object for the whole sheet, while heading cells are read without one.
QString cell_text(const Value& value, TrimmedTexts* trimmed = nullptr) {
    if (value.is_date_time())
        return format_admission_date(value);
    return center_import_cell_text(value, trimmed);
}

// A year typed alone ("2015", or a "Năm sinh" column) is a day number of
// 1905 to a spreadsheet; no student is born or enrolled then, so such a
// number is kept as typed and fails the date check instead of becoming a
// wrong date.
bool looks_like_year(double number) {
    // Both ends count as years. A fraction rules a year out, so 2015.5 is still treated as a day
    // number.
    return number == std::trunc(number) && number >= 1900 && number <= 2100;
}

// Catches day numbers stored as text: "42075" and "42075.0" give 12/03/2015, while "42075.5" does
// not match and "2015" is refused as a year. Five digits can reach 99999, but import_serial_date
// stops at 80000.
std::optional<QDate> serial_text_date(const QString& text) {
    static const QRegularExpression serial(QStringLiteral("^(\\d{4,5})(\\.0*)?$"));
    const QRegularExpressionMatch match = serial.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double number = match.captured(1).toDouble();
    if (looks_like_year(number))
        return std::nullopt;
    return import_serial_date(number);
}

// Gives the display date where a number or text can be read as a day number, otherwise the cell's
// text. Unreadable input is not reported here; it stays visible in the row and check_date judges
// it later.
QString cell_date_text(const Value& value, TrimmedTexts& trimmed) {
    if (value.is_number()) {
        const double number = value.as_double();
        if (!looks_like_year(number))
            if (const std::optional<QDate> day = import_serial_date(number))
                return format_admission_date(*day);
        return center_import_cell_text(value);
    }
    const QString text = cell_text(value, &trimmed);
    if (const std::optional<QDate> day = serial_text_date(text))
        return format_admission_date(*day);
    return text;
}

// Restores the leading zero a spreadsheet drops from a number: "912 345 678" becomes "0912345678".
// Separators are removed only for this test, so "0912 345 678" comes back trimmed but with its
// spaces.
QString normalize_phone(const QString& text) {
    // No phone is this long: kept as it is, it fails the phone check.
    if (text.size() > MAX_FIELD_TO_NORMALIZE)
        return text;
    static const QRegularExpression separators(QStringLiteral("[\\s\\-().]"));
    QString digits = text;
    digits.remove(separators);
    static const QRegularExpression lost_zero(QStringLiteral("^9\\d{8}$"));
    if (lost_zero.match(digits).hasMatch())
        return u'0' + digits;
    return text.trimmed();
}

// The date as a display date, or the message naming the field.
std::optional<QString> check_date(QString& text, const QString& label) {
    // The return value is the error, so nullopt means accepted, and an empty date is accepted. On
    // success `text` is rewritten in place; on failure it keeps what was typed.
    if (text.isEmpty())
        return std::nullopt;
    const QString wrong = label + QStringLiteral(" không đúng định dạng dd/MM/yyyy.");
    if (text.size() > MAX_FIELD_TO_NORMALIZE)
        return wrong;
    if (const std::optional<QDate> day = serial_text_date(text)) {
        text = format_admission_date(*day);
        return std::nullopt;
    }
    const QString formatted = format_admission_date(Value(text));
    // The pattern checks the shape and QDate checks the calendar: 31/02/2015 has the right shape
    // but is no real day.
    static const QRegularExpression display(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
    if (display.match(formatted).hasMatch() &&
        QDate::fromString(formatted, QStringLiteral("dd/MM/yyyy")).isValid()) {
        text = formatted;
        return std::nullopt;
    }
    return wrong;
}

// Recognises the template's example row so that it is not imported as a student. The values must
// already have passed through cell_date_text, because the birth date is compared as display text.
bool is_template_sample_row(const QMap<QString, QString>& values) {
    const QString notes = values.value(NOTES).trimmed();
    // The sample row's note is a short remark; a long note is an ordinary one
    // and is not folded in every row to learn that.
    if (notes.size() > MAX_SAMPLE_NOTE)
        return false;
    // The first test compares with accents, the second also finds a remark typed without them,
    // such as "dong vi du".
    if (fold_case(notes).contains(fold_case(QStringLiteral("dòng ví dụ"))) ||
        strip_vietnamese(notes).toLower().contains(QStringLiteral("dong vi du")))
        return true;
    // The row written by build_student_import_template has neither note nor class, so this test is
    // the one that catches it; name and birth date must stay equal to the ones written there. Once
    // a class or an ordinary note is filled in, the row counts as a real student.
    return values.value(FULL_NAME).trimmed() == u"Nguyễn Văn A" &&
           values.value(DATE_OF_BIRTH) == u"12/03/2015" && values.value(CLASS_NAME).isEmpty() &&
           notes.isEmpty();
}

// Collects all errors of a row instead of stopping at the first. It also changes `values`, since
// check_date rewrites accepted dates, so callers must copy the map afterwards.
QStringList student_row_errors(QMap<QString, QString>& values) {
    QStringList errors;
    if (values.value(FULL_NAME).isEmpty())
        errors << QStringLiteral("Thiếu Họ tên *.");
    if (const auto error = check_date(values[DATE_OF_BIRTH], QStringLiteral("Ngày sinh")))
        errors << *error;
    if (const auto error = check_date(values[ADMISSION_DATE], QStringLiteral("Ngày ghi danh")))
        errors << *error;
    if (const auto error = validate_phone(values.value(CONTACT_PHONE)))
        errors << *error;
    if (const auto error = validate_email(values.value(CONTACT_EMAIL)))
        errors << *error;
    // Student and guardian go through the same validators, so the prefix tells the user which of
    // the two is wrong.
    if (const auto error = validate_phone(values.value(GUARDIAN_PHONE)))
        errors << QStringLiteral("SĐT phụ huynh: ") + *error;
    if (const auto error = validate_email(values.value(GUARDIAN_EMAIL)))
        errors << QStringLiteral("Email phụ huynh: ") + *error;
    return errors;
}

// A fatal result carries no rows. A header_row of 0 means that no header was found or the file was
// not read that far.
StudentImportParseResult student_fatal_result(const QString& message, int header_row = 0) {
    StudentImportParseResult result;
    result.fatal = message;
    result.header_row = header_row;
    return result;
}

// Styles of the template.

ReportBorder import_thin_border() {
    ReportBorder border;
    border.color = SHEET_BORDER_COLOR;
    return border;
}

CellStyle import_title_style() {
    CellStyle style;
    ReportFont font;
    font.bold = true;
    font.color = WHITE;
    style.font = font;
    style.fill = ReportFill{TITLE_FILL};
    ReportAlignment alignment;
    alignment.horizontal = QStringLiteral("left");
    style.alignment = alignment;
    return style;
}

CellStyle import_header_style(bool required) {
    CellStyle style;
    ReportFont font;
    font.bold = true;
    font.color = required ? WHITE : OPTIONAL_TEXT;
    style.font = font;
    style.fill = ReportFill{required ? REQUIRED_FILL : OPTIONAL_FILL};
    ReportAlignment alignment;
    alignment.horizontal = QStringLiteral("center");
    style.alignment = alignment;
    style.border = import_thin_border();
    return style;
}

// The number format goes on empty date cells too, so a date typed there later is shown as day,
// month, year.
CellStyle body_style(bool date_column) {
    CellStyle style;
    ReportAlignment alignment;
    alignment.wrap_text = false;
    style.alignment = alignment;
    style.border = import_thin_border();
    if (date_column)
        style.number_format = DATE_FORMAT;
    return style;
}

bool is_date_field(const QString& field) {
    return field == DATE_OF_BIRTH || field == ADMISSION_DATE;
}

// Width follows the label within 16 to 28: "SĐT" gives 3 + 6 = 9 and is raised to 16, "Ngày ghi
// danh" gives 13 + 6 = 19. The class column is wider because one cell may list several classes.
double column_width(const StudentImportColumn& column) {
    if (column.field == CLASS_NAME)
        return CLASS_COLUMN_WIDTH;
    return std::clamp(double(column.label.size() + 6), 16.0, 28.0);
}

// Takes row and column counted from 1, while xlsxwriter counts from 0. The cell holds a real date
// and not text, so the spreadsheet can sort and reformat it.
void put_date(lxw_worksheet* sheet, ReportFormats& formats, int row, int column, const QDate& day) {
    lxw_datetime when{day.year(), day.month(), day.day(), 0, 0, 0};
    worksheet_write_datetime(sheet, lxw_row_t(row - 1), lxw_col_t(column - 1), &when,
                             formats.format_for(body_style(true)));
}

void add_status_validation(lxw_worksheet* sheet) {
    std::vector<std::string> labels;
    for (const KeyLabel& status : STUDENT_PIPELINE_STATUSES)
        labels.push_back(status.label.toStdString());
    // Pointers are taken only after `labels` is complete, since growing that vector could move its
    // strings and leave them dangling. `labels` must also outlive the validation call below.
    std::vector<char*> list;
    for (std::string& label : labels)
        list.push_back(label.data());
    // xlsxwriter finds the end of the list by this null pointer.
    list.push_back(nullptr);
    std::string title = QStringLiteral("Trạng thái").toStdString();
    std::string message =
        QStringLiteral("Chọn trạng thái có sẵn hoặc để trống (mặc định Tiềm năng).").toStdString();
    lxw_data_validation validation{};
    validation.validate = LXW_VALIDATION_TYPE_LIST;
    validation.value_list = list.data();
    validation.ignore_blank = LXW_VALIDATION_ON;
    validation.error_title = title.data();
    validation.error_message = message.data();
    // Found by field name, so the drop-down follows the status column when HEADERS is reordered.
    // The index counts from 0, as xlsxwriter expects.
    int status_column = 0;
    for (int i = 0; i < student_import::HEADERS.size(); ++i)
        if (student_import::HEADERS[i].field == PIPELINE_STATUS)
            status_column = i;
    // A refused validation only costs the drop-down; the template is still useful.
    worksheet_data_validation_range(sheet, SAMPLE_ROW - 1, lxw_col_t(status_column), LAST_VALIDATED_ROW - 1,
                                    lxw_col_t(status_column), &validation);
}

void write_guide(ReportWorkbook& book) {
    ReportSheet guide(book.add_sheet(STUDENT_GUIDE_SHEET), book.formats());
    CellStyle heading;
    ReportFont font;
    font.size = 14;
    font.bold = true;
    font.color = TITLE_FILL;
    heading.font = font;
    guide.put_text(1, 1, QStringLiteral("Hướng dẫn import học viên"), heading);
    int row = 3;
    for (const QString& line : student_guide_lines())
        guide.put_text(row++, 1, line, CellStyle{});
    // The row is fixed: the eight guide lines fill rows 3 to 10, so there is room for one more
    // before this heading would overwrite a line.
    guide.put_text(12, 1, QStringLiteral("Cột"), CellStyle{});
    row = 13;
    for (const StudentImportColumn& column : student_import::HEADERS)
        guide.put_text(
            row++, 1,
            QStringLiteral("- ") + column.label +
                (column.required ? QStringLiteral("  (bắt buộc)") : QStringLiteral("  (không bắt buộc)")),
            CellStyle{});
    worksheet_set_column(guide.handle(), 0, 0, 110, nullptr);
}

// The rows of the sheet, read: the header row looked for among the first
// rows, then one row of values and checks for each row below it.
StudentImportParseResult parse_student_rows(const QList<QList<Value>>& rows,
                                            const QStringList& extra_pipeline_labels) {
    // Counted from 1, with 0 for not found yet, which also keeps the search loop running.
    int header_row = 0;
    QMap<int, QString> field_of_column;
    for (int r = 0; r < std::min<qsizetype>(rows.size(), HEADER_SEARCH_ROWS) && header_row == 0; ++r) {
        QMap<int, QString> mapping;
        for (int c = 0; c < rows[r].size(); ++c) {
            // A heading without an alias gives an empty field, and its column is ignored for the
            // whole sheet.
            const QString field = header_aliases().value(fold_header(cell_text(rows[r][c])));
            if (!field.isEmpty())
                mapping.insert(c, field);
        }
        // A row is the header only if it has the full name column; the other columns may be absent
        // or in any order. The mapping of a rejected row is thrown away.
        if (std::find(mapping.cbegin(), mapping.cend(), FULL_NAME) != mapping.cend()) {
            header_row = r + 1;
            field_of_column = mapping;
        }
    }
    if (header_row == 0)
        return student_fatal_result(
            QStringLiteral("Không tìm thấy cột bắt buộc «Họ tên *». Hãy dùng file mẫu."));

    StudentImportParseResult result;
    result.header_row = header_row;
    TrimmedTexts trimmed;
    // header_row counts from 1 and `r` from 0, so this starts just below the header: with the
    // header in sheet row 2, rows[2] is sheet row 3.
    for (int r = header_row; r < rows.size(); ++r) {
        QMap<QString, QString> values;
        // Each field gets an entry even when the sheet has no such column, so parsed rows carry
        // the same set of keys.
        for (const StudentImportColumn& column : student_import::HEADERS)
            values.insert(column.field, QString());
        bool blank = true;
        // Columns in sheet order, so the right-most of two columns of one field wins.
        for (auto it = field_of_column.cbegin(); it != field_of_column.cend(); ++it) {
            // Rows can be shorter than the header row; a cell past the end is read as an empty
            // Value.
            const Value cell = it.key() < rows[r].size() ? rows[r][it.key()] : Value();
            const QString text =
                is_date_field(it.value()) ? cell_date_text(cell, trimmed) : cell_text(cell, &trimmed);
            values[it.value()] = text;
            blank = blank && text.isEmpty();
        }
        // Only mapped columns count, so a row with text solely under unknown headings is skipped
        // as well.
        if (blank)
            continue;
        // Must come before student_row_errors, so that a number with a lost zero is checked in its
        // restored form.
        values[CONTACT_PHONE] = normalize_phone(values[CONTACT_PHONE]);
        values[GUARDIAN_PHONE] = normalize_phone(values[GUARDIAN_PHONE]);
        if (is_template_sample_row(values))
            continue;

        StudentImportRow row;
        // The row number in the sheet, unaffected by skipped rows, so users can find the line an
        // error belongs to.
        row.excel_row = r + 1;
        // The checks run before the copy into row.values because they rewrite dates. A row with
        // errors is still added, for the preview to show, and an unknown status is not an error.
        row.errors = student_row_errors(values);
        values[PIPELINE_STATUS] = resolve_pipeline_status(values[PIPELINE_STATUS], extra_pipeline_labels);
        row.values = values;
        result.rows.append(row);
    }
    // The header was found, so its row number goes along with the message.
    if (result.rows.isEmpty())
        return student_fatal_result(QStringLiteral("Không có dòng dữ liệu nào để import."), header_row);
    return result;
}

}  // namespace

// The order here is the column order of the template. Moving the two date columns also means
// changing the fixed positions 3 and 4 in build_student_import_template, and a new label needs an
// alias in header_aliases. The flag only steers header colours and the guide; the rule that a name
// is required sits in student_row_errors.
const QList<StudentImportColumn> student_import::HEADERS{
    {FULL_NAME, QStringLiteral("Họ tên *"), true},
    {QStringLiteral("student_code"), QStringLiteral("Mã học sinh"), false},
    {DATE_OF_BIRTH, QStringLiteral("Ngày sinh"), false},
    {ADMISSION_DATE, QStringLiteral("Ngày ghi danh"), false},
    {QStringLiteral("school_name"), QStringLiteral("Trường"), false},
    {QStringLiteral("school_class"), QStringLiteral("Lớp trên trường"), false},
    {CONTACT_PHONE, QStringLiteral("SĐT"), false},
    {CONTACT_EMAIL, QStringLiteral("Email"), false},
    {QStringLiteral("address"), QStringLiteral("Địa chỉ"), false},
    {GUARDIAN_NAME, QStringLiteral("Phụ huynh/GH"), false},
    {GUARDIAN_RELATION, QStringLiteral("Quan hệ"), false},
    {GUARDIAN_PHONE, QStringLiteral("SĐT PH"), false},
    {GUARDIAN_EMAIL, QStringLiteral("Email PH"), false},
    {PIPELINE_STATUS, QStringLiteral("Trạng thái"), false},
    {CLASS_NAME, QStringLiteral("Lớp tại trung tâm"), false},
    {NOTES, QStringLiteral("Ghi chú"), false},
};

std::optional<QDate> import_serial_date(double serial) {
    // NaN would slip through both range comparisons, since each is false for it, so finiteness is
    // tested first. The upper limit falls in early 2119.
    if (!std::isfinite(serial) || serial < 1 || serial > 80000)
        return std::nullopt;
    // The fraction is the time of day and is dropped: 42075.75 is the same day as 42075.
    const qint64 day = qint64(std::floor(serial));
    // The 1900 system counts a 29 February 1900 that never was (day 60).
    if (day <= 60)
        return QDate(1899, 12, 31).addDays(std::min<qint64>(day, 59));
    // Beyond day 60 the base moves back one day to make up for the day that never was: 59 is 28
    // February 1900, 60 is held at that day and 61 is 1 March.
    return QDate(1899, 12, 30).addDays(day);
}

QString build_student_import_template(const QString& path) {
    ReportWorkbook book(path);
    // Added before the guide because xlsxwriter makes the first sheet active by default, and the
    // parser reads the active sheet.
    ReportSheet data(book.add_sheet(STUDENT_DATA_SHEET), book.formats());
    const int columns = int(student_import::HEADERS.size());

    data.put_merged(1, 1, columns, ReportCell{TITLE_TEXT, import_title_style()});
    data.set_height(1, 36);
    for (int c = 0; c < columns; ++c) {
        const StudentImportColumn& column = student_import::HEADERS[c];
        data.put_text(2, c + 1, column.label, import_header_style(column.required));
        worksheet_set_column(data.handle(), lxw_col_t(c), lxw_col_t(c), column_width(column), nullptr);
    }
    data.set_height(2, 28);

    // Row 3 is bordered here and filled with the example below; in the reverse order the empty
    // text would overwrite the example.
    for (int row = SAMPLE_ROW; row <= LAST_BORDERED_ROW; ++row)
        for (int c = 0; c < columns; ++c)
            data.put_text(row, c + 1, {}, body_style(is_date_field(student_import::HEADERS[c].field)));

    // Fields not listed, such as class and notes, stay empty, and is_template_sample_row relies on
    // that.
    const QMap<QString, QString> sample{
        {FULL_NAME, QStringLiteral("Nguyễn Văn A")},
        {QStringLiteral("school_name"), QStringLiteral("THCS Ví Dụ")},
        {QStringLiteral("school_class"), QStringLiteral("6A")},
        {CONTACT_PHONE, QStringLiteral("0912345678")},
        {CONTACT_EMAIL, QStringLiteral("hocvien@example.com")},
        {QStringLiteral("address"), QStringLiteral("Xã Ví Dụ, Tỉnh Ví Dụ")},
        {GUARDIAN_NAME, QStringLiteral("Nguyễn Thị B")},
        {GUARDIAN_RELATION, QStringLiteral("Mẹ")},
        {GUARDIAN_PHONE, QStringLiteral("0987654321")},
        {PIPELINE_STATUS, QStringLiteral("Tiềm năng")},
    };
    for (int c = 0; c < columns; ++c) {
        const QString& field = student_import::HEADERS[c].field;
        // Date columns are left to put_date, which writes real dates instead of text.
        if (!is_date_field(field))
            data.put_text(SAMPLE_ROW, c + 1, sample.value(field), body_style(false));
    }
    put_date(data.handle(), book.formats(), SAMPLE_ROW, 3, QDate(2015, 3, 12));
    // Converted to local time first, so the example shows the user's own day: 20:00 UTC is already
    // the next day at UTC+7.
    put_date(data.handle(), book.formats(), SAMPLE_ROW, 4,
             DateTime::now_utc().to_qdatetime().toLocalTime().date());

    add_status_validation(data.handle());
    // These rows count from 0, so 1 is the header in sheet row 2. The freeze below keeps the title
    // and header in view.
    worksheet_autofilter(data.handle(), 1, 0, 1, lxw_col_t(columns - 1));
    worksheet_freeze_panes(data.handle(), 2, 0);

    write_guide(book);
    return book.save();
}

// The order decides: blank gives the default, then a built-in status gives its key, then an extra
// label gives its own spelling, so "vip" becomes "VIP" if that is the label. Other text comes back
// trimmed, leaving the caller to deal with an unknown status.
QString resolve_pipeline_status(const QString& text, const QStringList& extra_labels) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return DEFAULT_STUDENT_PIPELINE_STATUS;
    // Statuses are short labels: a long text is none of them.
    if (trimmed.size() > MAX_FIELD_TO_NORMALIZE)
        return trimmed;
    if (const QString key = built_in_pipeline_key(trimmed, true); !key.isEmpty())
        return key;
    const QString folded = fold_case(trimmed);
    for (const QString& label : extra_labels) {
        if (fold_case(label.trimmed()) == folded)
            return label.trimmed();
    }
    return trimmed;
}

// Duplicates are compared case-folded, and the first spelling and the order are kept: "Toán 6, Anh
// 6; toán 6" gives "Toán 6" and "Anh 6". A class whose own name contains a comma or semicolon
// would be split.
QStringList split_class_names(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,;]+"));
    QStringList names;
    QSet<QString> seen;
    for (const QString& piece : text.split(separators)) {
        const QString name = piece.trimmed();
        if (name.isEmpty() || seen.contains(fold_case(name)))
            continue;
        seen.insert(fold_case(name));
        names << name;
    }
    return names;
}

// Expects values from parse_student_rows, with dates and status already resolved. The class name
// is not put into the document; callers have to take it from `values`.
Document row_to_student_data(const QMap<QString, QString>& values) {
    const auto text = [&values](const char* field) {
        return values.value(QString::fromLatin1(field)).trimmed();
    };
    Array guardians;
    // The guardian's name decides: without it the relation, phone and email are dropped and the
    // list stays empty.
    if (!text("guardian_name").isEmpty())
        guardians.push_back(Document{{QStringLiteral("name"), text("guardian_name")},
                                     {QStringLiteral("relation"), text("guardian_relation")},
                                     {QStringLiteral("phone"), text("guardian_phone")},
                                     {QStringLiteral("email"), text("guardian_email")}});
    const QString status = text("pipeline_status");
    return Document{
        {QStringLiteral("full_name"), text("full_name")},
        {QStringLiteral("student_code"), text("student_code")},
        {QStringLiteral("date_of_birth"), values.value(DATE_OF_BIRTH)},
        {QStringLiteral("admission_date"), values.value(ADMISSION_DATE)},
        {QStringLiteral("school_name"), text("school_name")},
        {QStringLiteral("school_class"), text("school_class")},
        {QStringLiteral("address"), text("address")},
        {QStringLiteral("contact_phone"), text("contact_phone")},
        {QStringLiteral("contact_email"), text("contact_email")},
        {QStringLiteral("notes"), text("notes")},
        {QStringLiteral("pipeline_status"), status.isEmpty() ? DEFAULT_STUDENT_PIPELINE_STATUS : status},
        {QStringLiteral("guardians"), guardians},
        {QStringLiteral("tuition_status"), QStringLiteral("unpaid")},
    };
}

StudentImportParseResult parse_student_import_excel(const QString& path,
                                                    const QStringList& extra_pipeline_labels) {
    // The file comes from outside: the reader refuses archives that unpack
    // beyond its limits or whose entries leave the archive, and sheets past
    // its limits on cells, rows and text.
    try {
        const WorkbookReader reader(path);
        // A workbook without an active sheet is treated like an empty one and gives the same
        // message.
        const WorkbookSheet* sheet = reader.active_sheet();
        const QList<QList<Value>> rows = sheet ? sheet->ragged_rows() : QList<QList<Value>>();
        if (rows.isEmpty())
            return student_fatal_result(QStringLiteral("File Excel trống."));
        return parse_student_rows(rows, extra_pipeline_labels);
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must come first to give the
        // out-of-memory message.
        return student_fatal_result(WORKBOOK_OUT_OF_MEMORY);
    } catch (const std::exception& error) {
        return student_fatal_result(QStringLiteral("Không đọc được file Excel: ") +
                                    QString::fromUtf8(error.what()));
    }
}
