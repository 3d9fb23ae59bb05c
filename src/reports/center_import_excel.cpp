/*
 * Writes the blank import workbook, reads a filled one back into rows with their errors, and turns
 * a row into the fields for creating a center. HEADERS ties these together: it fixes the
 * template's column order and names the fields looked for in a filled sheet, whose columns may
 * stand in another order. Parsing takes the first sheet whose row 1 covers the required fields,
 * then carries each row through cell text, normalizing, checks and a default for the preview. The
 * user names already seen and the cache of trimmed texts last for one parse.
 */
#include "reports/center_import_excel.h"

#include "core/document_helpers.h"
#include "models/center.h"
#include "models/center_quick_entry.h"
#include "reports/center_sheet_style.h"
#include "reports/excel_style.h"
#include "reports/workbook_reader.h"
#include "utils/font_families.h"
#include "utils/validators.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <new>

namespace {

// These keys must stay above HEADERS: objects at namespace scope in one source file are built in
// the order written, and HEADERS copies these strings when it is built.
const QString NAME = QStringLiteral("name");
const QString ADDRESS = QStringLiteral("address");
const QString EMAIL = QStringLiteral("email");
const QString PHONE = QStringLiteral("phone");
const QString ADMIN_FULL_NAME = QStringLiteral("admin_full_name");
const QString ADMIN_USERNAME = QStringLiteral("admin_username");

const QString CENTER_DATA_SHEET = QStringLiteral("Trung tâm");

const QString CENTER_GUIDE_SHEET = QStringLiteral("Hướng dẫn");

// Columns D (phone) and F (user name) hold digits that must keep their 0.
const QSet<QString>& text_fields() {
    static const QSet<QString> fields{PHONE, ADMIN_USERNAME};
    return fields;
}

const QStringList& center_guide_lines() {
    static const QStringList lines{
        QStringLiteral("1. Điền từ dòng 2 trở đi (dòng 2 là ví dụ — có thể xóa hoặc sửa)."),
        QStringLiteral("2. Cột bắt buộc: Tên trung tâm, Tên người quản trị, Tên đăng nhập."),
        // Kept within the guide column's width.
        QStringLiteral(
            "3. Mã trung tâm sinh từ tên; mật khẩu admin ngẫu nhiên, chỉ hiện một lần trong kết quả "
            "import."),
        QStringLiteral("4. Email / SĐT nếu có sẽ gắn vào trung tâm; email cũng gắn tài khoản admin."),
        QStringLiteral("5. Tên đăng nhập không được trùng tài khoản đã có."),
        QStringLiteral("6. Cột SĐT / Tên đăng nhập nên định dạng Text (Text) để không mất số 0 đầu."),
        QStringLiteral("7. Lưu file .xlsx rồi dùng «Import Excel» trên trang Quản lý trung tâm."),
    };
    return lines;
}

// The quick-entry aliases, less the two short admin labels that a sheet's
// header row must not claim.
QString field_for_header(const QString& header) {
    const QString key = normalize_label_key(header);
    // An empty field makes header_columns pass over the column, so the alias lookup below never
    // sees these two labels.
    if (key == u"tenadmin" || key == u"quantri")
        return {};
    return quick_center_field_for(key);
}

const QSet<QString>& preferred_sheet_keys() {
    static const QSet<QString> keys{QStringLiteral("trungtam"), QStringLiteral("centers"),
                                    QStringLiteral("data"), QStringLiteral("sheet1")};
    return keys;
}

// The tab indexes of the preferred sheets first, the last of them in the
// workbook first, then the others in workbook order. Only names are looked at
// here: a sheet is read when the search reaches it.
QList<int> sheets_in_reading_order(const WorkbookReader& reader) {
    // With tabs whose keys are "notes", "data" and "centers", the list grows as 0, then 1 0, then
    // 2 1 0, so "centers" is tried first and "notes" last.
    QList<int> ordered;
    const QStringList names = reader.sheet_names();
    for (int i = 0; i < names.size(); ++i) {
        if (preferred_sheet_keys().contains(normalize_label_key(names[i])))
            ordered.prepend(i);
        else
            ordered.append(i);
    }
    return ordered;
}

// Field -> column of the sheet's header row; when two columns name the same
// field, the one further right wins.
QMap<QString, int> header_columns(const WorkbookSheet& sheet) {
    QMap<QString, int> columns;
    const auto& cells = sheet.cells();
    // Cells are ordered by row and then column, so the walk starts at the first filled cell of row
    // 1 and ends at the first cell of a later row. Going left to right is what lets insert()
    // replace an earlier column of the same field.
    for (auto it = cells.lowerBound({1, 1}); it != cells.cend() && it.key().first == 1; ++it) {
        const QString field = field_for_header(center_import_cell_text(it.value()));
        if (!field.isEmpty())
            columns.insert(field, it.key().second);
    }
    return columns;
}

// A missing optional column does not rule a sheet out: the parser later reads that field as empty.
bool has_required_columns(const QMap<QString, int>& columns) {
    for (const CenterImportColumn& column : center_import::HEADERS) {
        if (column.required && !columns.contains(column.field))
            return false;
    }
    return true;
}

// Gives the label without the template's " *" mark; a field that is not in HEADERS comes back as
// its own key.
QString label_of(const QString& field) {
    for (const CenterImportColumn& column : center_import::HEADERS) {
        if (column.field == field)
            return column.label;
    }
    return field;
}

// Built from the `required` flags, so the message names the same columns that has_required_columns
// looks for.
QString missing_columns_message() {
    QStringList labels;
    for (const CenterImportColumn& column : center_import::HEADERS) {
        if (column.required)
            labels << column.label;
    }
    return QStringLiteral("Không tìm thấy sheet có đủ cột bắt buộc: ") + labels.join(QStringLiteral(", ")) +
           QStringLiteral(".\nDùng «Tải mẫu Excel» rồi điền dữ liệu từ dòng 2.");
}

// Checks the row's values in the order people read the errors; `seen` holds
// the user names of the rows before it, failed rows included.
QStringList center_row_errors(const QMap<QString, QString>& values, QSet<QString>& seen) {
    QStringList errors;
    // The required fields are named here and not read from HEADERS, so a change to a `required`
    // flag has to be made in this list too.
    for (const QString& field : {NAME, ADMIN_FULL_NAME, ADMIN_USERNAME}) {
        if (values.value(field).isEmpty())
            errors << QStringLiteral("Thiếu ") + label_of(field);
    }
    // Email and phone are optional: the format checks run only on a value that is there.
    if (const QString email = values.value(EMAIL); !email.isEmpty()) {
        if (const std::optional<QString> error = validate_email(email))
            errors << *error;
    }
    if (const QString phone = values.value(PHONE); !phone.isEmpty()) {
        if (const std::optional<QString> error = validate_phone(phone))
            errors << *error;
    }
    if (const QString username = values.value(ADMIN_USERNAME); !username.isEmpty()) {
        if (const std::optional<QString> error = validate_username(username))
            errors << *error;
        // The caller has already normalized the names, so "912345678" and "0912 345 678" in two
        // rows meet here as the same "0912345678". Empty names never enter the set, so two rows
        // without a name are not reported as duplicates of each other.
        if (seen.contains(username))
            errors << QStringLiteral("Tên đăng nhập trùng trong file");
        seen.insert(username);
    }
    return errors;
}

CenterImportParseResult center_fatal_result(const QString& message) {
    CenterImportParseResult result;
    result.fatal = message;
    return result;
}

}  // namespace

// The order gives the template's columns A to F, and the example row and the list of widths follow
// it. `field` is the key in a row's values; `required` drives both the " *" mark and the choice of
// sheet.
const QList<CenterImportColumn> center_import::HEADERS{
    {NAME, QStringLiteral("Tên trung tâm"), true},
    {ADDRESS, QStringLiteral("Địa chỉ"), false},
    {EMAIL, QStringLiteral("Email"), false},
    {PHONE, QStringLiteral("SĐT"), false},
    {ADMIN_FULL_NAME, QStringLiteral("Tên người quản trị"), true},
    {ADMIN_USERNAME, QStringLiteral("Tên đăng nhập"), true},
};

QString center_import_cell_text(const Value& value, TrimmedTexts* trimmed) {
    if (value.is_null() || value.is_bool())
        return {};
    if (value.is_int())
        return QString::number(value.as_int());
    if (value.is_double()) {
        const double number = value.as_double();
        // The finite test comes first because infinity equals its own truncation and would pass
        // for a whole number. A cell holding 912345678.0 gives "912345678", without a decimal
        // part.
        if (std::isfinite(number) && number == std::trunc(number)) {
            if (const std::optional<qint64> whole = read_whole_number(value))
                return QString::number(*whole);
            // A whole number that read_whole_number does not return is still written digit by
            // digit: 1e20 gives 1 and twenty zeros, not an exponent.
            return QString::number(number, 'f', 0);
        }
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    return trimmed ? (*trimmed)(value.text()) : value.text().trimmed();
}

QString normalize_import_phone(const QString& text) {
    const QString trimmed = text.trimmed();
    // No phone is this long: the text is kept as it is and fails the check.
    if (trimmed.size() > MAX_FIELD_TO_NORMALIZE)
        return trimmed;
    QString cleaned;
    cleaned.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        // Separators are dropped only from the working copy; `trimmed` keeps them for text that
        // turns out to be no phone.
        if (c.isSpace() || c == u'-' || c == u'(' || c == u')' || c == u'.' || c == u'+')
            continue;
        cleaned.append(c);
    }
    static const QRegularExpression nine_digits(QStringLiteral("^9[0-9]{8}$"));
    static const QRegularExpression local_form(QStringLiteral("^0[0-9]{9,10}$"));
    // Country code 84 and nine more characters: "+84 912 345 678" is cleaned to "84912345678",
    // loses the first two and gets a 0, giving "0912345678". The length test keeps shorter text
    // that happens to start with 84 out of this branch.
    if (cleaned.size() == 11 && cleaned.startsWith(QStringLiteral("84")))
        return u'0' + cleaned.mid(2);
    if (nine_digits.match(cleaned).hasMatch())
        return u'0' + cleaned;
    if (local_form.match(cleaned).hasMatch())
        return cleaned;
    // User names pass through here as well, so the typed form matters: "minh-01" is cleaned to
    // "minh01", matches no form and must come back with its hyphen.
    return trimmed;
}

QString build_center_import_template(const QString& path) {
    ReportWorkbook book(path);
    ReportSheet data(book.add_sheet(CENTER_DATA_SHEET), book.formats());
    QStringList labels;
    for (const CenterImportColumn& column : center_import::HEADERS)
        labels << (column.required ? column.label + QStringLiteral(" *") : column.label);
    put_center_sheet_header(data, labels);

    const QString example_name = QStringLiteral("Trung tâm Ngoại ngữ Bình Minh");
    const QString example_phone = QStringLiteral("0912345678");
    const QMap<QString, QString> example{
        {NAME, example_name},
        {ADDRESS, QStringLiteral("12 Đường Lê Lợi, xã Hòa Phú, tỉnh Khánh Hòa")},
        {EMAIL, QStringLiteral("lienhe@example.com")},
        {PHONE, example_phone},
        {ADMIN_FULL_NAME, example_name},
        {ADMIN_USERNAME, example_phone},
    };
    for (int c = 0; c < center_import::HEADERS.size(); ++c) {
        // Phone and user name get the text format, the other columns the plain one. The parser
        // starts at row 2 too, so an example left in the sheet is read as a data row.
        const QString& field = center_import::HEADERS[c].field;
        data.put_text(2, c + 1, example.value(field), center_sheet_body_style(text_fields().contains(field)));
    }
    // One width per entry of HEADERS, in the same order; a new column needs its width here.
    set_center_sheet_widths(data, {28, 48, 28, 14, 26, 16});

    ReportSheet guide(book.add_sheet(CENTER_GUIDE_SHEET), book.formats());
    CellStyle title;
    ReportFont title_font;
    title_font.name = UI_FONT_FAMILY;
    title_font.size = 14;
    title_font.bold = true;
    title.font = title_font;
    // The title takes row 1 and row 2 stays empty, so the seven guide lines fill rows 3 to 9.
    guide.put_text(1, 1, QStringLiteral("Hướng dẫn import trung tâm (Super Admin)"), title);
    for (int i = 0; i < center_guide_lines().size(); ++i)
        guide.put_text(3 + i, 1, center_guide_lines()[i], CellStyle{});
    set_center_sheet_widths(guide, {90});
    return book.save();
}

CenterImportParseResult parse_center_import_excel(const QString& path) {
    // The suffix is lowered before the comparison, so "LIST.XLSX" is accepted, and other suffixes
    // are turned away before the file is opened.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != u"xlsx" && suffix != u"xlsm")
        return center_fatal_result(
            QStringLiteral("Chỉ hỗ trợ file .xlsx / .xlsm. Hãy «Lưu như» Excel Workbook."));

    // The file comes from outside: the reader refuses archives that unpack
    // beyond its limits or whose entries leave the archive, and sheets past
    // its limits on cells, rows and text.
    try {
        const WorkbookReader reader(path);
        const WorkbookSheet* used = nullptr;
        QMap<QString, int> columns;
        // Tabs that name one sheet part give one answer: each part is looked at once.
        QSet<QString> looked_at;
        for (const int index : sheets_in_reading_order(reader)) {
            const QString part = reader.parts().sheets[index].path;
            if (looked_at.contains(part))
                continue;
            looked_at.insert(part);
            const WorkbookSheet* sheet = reader.sheet_at(index);
            if (sheet->max_row() == 0 || sheet->max_column() == 0)
                continue;
            // Replaced for each sheet tried, so when the loop breaks it holds the columns of the
            // sheet in `used`.
            columns = header_columns(*sheet);
            if (has_required_columns(columns)) {
                used = sheet;
                break;
            }
        }
        if (!used)
            return center_fatal_result(missing_columns_message());

        CenterImportParseResult result;
        QSet<QString> seen_usernames;
        TrimmedTexts trimmed;
        for (int row = 2; row <= used->max_row(); ++row) {
            QMap<QString, QString> values;
            bool blank = true;
            for (const CenterImportColumn& column : center_import::HEADERS) {
                // Sheet columns count from 1, so the 0 that value() gives for an absent field
                // means "no such column" and yields empty text.
                const int at = columns.value(column.field);
                const QString text =
                    at > 0 ? center_import_cell_text(used->cell(row, at), &trimmed) : QString();
                values.insert(column.field, text);
                // Only the fields of HEADERS count: a row with text solely in some other column is
                // blank and skipped. Skipped rows still advance `row`, so excel_row matches what
                // people see in the sheet.
                blank = blank && text.isEmpty();
            }
            if (blank)
                continue;
            // Normalizing has to come before center_row_errors, which checks and compares the
            // values in their final form.
            if (!values[PHONE].isEmpty())
                values[PHONE] = normalize_import_phone(values[PHONE]);
            // A user name is often a phone number, so it gets the same treatment: "84912345678"
            // becomes "0912345678", while "Minh.Admin" fits no phone form and is just lowered to
            // "minh.admin". A name over the limit goes to the checks as read.
            if (const QString username = values[ADMIN_USERNAME];
                !username.isEmpty() && username.size() <= MAX_FIELD_TO_NORMALIZE)
                values[ADMIN_USERNAME] = normalize_import_phone(username).trimmed().toLower();

            CenterImportRow parsed;
            parsed.excel_row = row;
            parsed.errors = center_row_errors(values, seen_usernames);
            // Only the preview changes: the row keeps its missing-name error.
            if (values[ADMIN_FULL_NAME].isEmpty())
                values[ADMIN_FULL_NAME] = values[NAME];
            parsed.values = values;
            result.rows.append(parsed);
        }
        // Reached when all rows under the header are blank. Rows with errors are in the list, so a
        // sheet of nothing but invalid rows is still a normal result.
        if (result.rows.isEmpty())
            return center_fatal_result(QStringLiteral("Không có dòng dữ liệu nào để import."));
        return result;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler must stand before the
        // general one to be reached.
        return center_fatal_result(WORKBOOK_OUT_OF_MEMORY);
    } catch (const std::exception& error) {
        return center_fatal_result(QStringLiteral("Không đọc được file Excel: ") +
                                   QString::fromUtf8(error.what()));
    }
}

// Does not look at row.errors: the caller has to pass rows whose ok() is true. Trimming and
// lowering are repeated here, and the administrator's name falls back to the center's, so the
// payload does not depend on the parser having done so.
QMap<QString, QString> row_to_create_payload(const CenterImportRow& row) {
    const QString username = row.values.value(ADMIN_USERNAME).trimmed().toLower();
    const QString name = row.values.value(NAME).trimmed();
    const QString full_name = row.values.value(ADMIN_FULL_NAME).trimmed();
    return {
        {NAME, name},
        {QStringLiteral("code"), suggest_center_code(name, username)},
        {ADMIN_USERNAME, username},
        {ADMIN_FULL_NAME, full_name.isEmpty() ? name : full_name},
        {ADDRESS, row.values.value(ADDRESS).trimmed()},
        {PHONE, row.values.value(PHONE).trimmed()},
        {EMAIL, row.values.value(EMAIL).trimmed()},
    };
}
