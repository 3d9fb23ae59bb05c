/*
 * Builds Excel files through libxlsxwriter, from looking up fonts and fills to moving the finished
 * file over its target. A caller combines style values into a CellStyle, ReportFormats turns that
 * into a format owned by the workbook, and write_report_cell or ReportSheet writes the value with
 * it. SimpleSheet takes a shorter path with two ready formats and sanitised rows written from the
 * top down. ReportWorkbook owns the writer's memory, so sheets and formats may be used only until
 * save() or its destruction. The target changes only when save() has closed the workbook without
 * an error and commits the output.
 */
#include "reports/excel_style.h"

#include "core/errors.h"
#include "reports/output_file.h"
#include "reports/workbook_reader.h"
#include "utils/search_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr double A4_PAPER = 9;

// The font name is not set here, so it stays the FONT_NAME default of ReportFont.
ReportFont font(double size, bool bold, bool italic, const char* color) {
    ReportFont f;
    f.size = size;
    f.bold = bold;
    f.italic = italic;
    f.color = QString::fromLatin1(color);
    return f;
}

// Only the last six characters count, so "FF1E3A8A" and "1E3A8A" both give 0x1E3A8A. Text that
// does not parse as hex, the empty text included, comes out black, which is why format_for tests
// for an empty colour first.
lxw_color_t rgb(const QString& hex) {
    bool ok = false;
    const uint value = hex.right(6).toUInt(&ok, 16);
    return ok ? lxw_color_t(value) : lxw_color_t(LXW_COLOR_BLACK);
}

uint8_t border_style(const QString& style) {
    static const QMap<QString, uint8_t> styles{
        {QStringLiteral("thin"), LXW_BORDER_THIN},     {QStringLiteral("medium"), LXW_BORDER_MEDIUM},
        {QStringLiteral("thick"), LXW_BORDER_THICK},   {QStringLiteral("dashed"), LXW_BORDER_DASHED},
        {QStringLiteral("dotted"), LXW_BORDER_DOTTED}, {QStringLiteral("double"), LXW_BORDER_DOUBLE},
        {QStringLiteral("hair"), LXW_BORDER_HAIR},
    };
    // An unknown line name still draws a thin border.
    return styles.value(style, LXW_BORDER_THIN);
}

uint8_t horizontal_alignment(const QString& horizontal) {
    if (horizontal == u"center")
        return LXW_ALIGN_CENTER;
    if (horizontal == u"right")
        return LXW_ALIGN_RIGHT;
    if (horizontal == u"left")
        return LXW_ALIGN_LEFT;
    // An unknown or empty name gives LXW_ALIGN_NONE, which format_for takes as a sign to leave the
    // writer's default alone.
    return LXW_ALIGN_NONE;
}

uint8_t vertical_alignment(const QString& vertical) {
    if (vertical == u"center")
        return LXW_ALIGN_VERTICAL_CENTER;
    if (vertical == u"top")
        return LXW_ALIGN_VERTICAL_TOP;
    if (vertical == u"bottom")
        return LXW_ALIGN_VERTICAL_BOTTOM;
    return LXW_ALIGN_NONE;
}

// A key that is equal for equal styles, so each distinct style becomes one format.
QString style_key(const CellStyle& s) {
    // Each part has its own prefix and unset parts are left out: a fill of "F8FAFC" with the
    // number format "0.00" gives "p:F8FAFC" and "n:0.00" on two lines, and a style with nothing
    // set gives an empty key. A property that format_for applies must also appear here, or two
    // styles differing only in it would share the first one's format.
    QStringList parts;
    if (s.font)
        parts << QStringLiteral("f:%1|%2|%3|%4|%5")
                     .arg(s.font->name)
                     .arg(s.font->size)
                     .arg(s.font->bold)
                     .arg(s.font->italic)
                     .arg(s.font->color);
    if (s.fill)
        parts << QStringLiteral("p:") + s.fill->color;
    if (s.alignment)
        parts << QStringLiteral("a:%1|%2|%3")
                     .arg(s.alignment->horizontal, s.alignment->vertical)
                     .arg(s.alignment->wrap_text);
    if (s.border)
        parts << QStringLiteral("b:%1|%2").arg(s.border->style, s.border->color);
    if (!s.number_format.isEmpty())
        parts << QStringLiteral("n:") + s.number_format;
    return parts.join(u'\n');
}

QString clip_text(const QString& text) {
    // The writer drops a text longer than a cell holds entirely.
    return text.size() > MAX_CELL_TEXT ? text.left(MAX_CELL_TEXT) : text;
}

void write_text(lxw_worksheet* ws, int row, int col, const QString& text, lxw_format* format) {
    const QByteArray utf8 = clip_text(text).toUtf8();
    // A blank cell still carries its format, so borders and fills show on cells without text.
    if (utf8.isEmpty())
        worksheet_write_blank(ws, row, col, format);
    else
        worksheet_write_string(ws, row, col, utf8.constData(), format);
}

// Writes a value that has already been sanitised: numbers and booleans keep
// their type, everything else goes in as text.
void write_value(lxw_worksheet* ws, int row, int col, const Value& value, lxw_format* format) {
    if (value.is_bool())
        worksheet_write_boolean(ws, row, col, value.as_bool(), format);
    else if (value.is_number())
        worksheet_write_number(ws, row, col, value.as_double(), format);
    else
        write_text(ws, row, col, value.text(), format);
}

const QRegularExpression& cell_reference_pattern() {
    // Accepts one cell with optional dollar signs: "$A$5" captures "A" and "5", while a range such
    // as "A1:B4" does not match. The static keeps the compiled pattern for later calls.
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    return re;
}

const QRegularExpression& row_range_pattern() {
    // Both "1:4" and "$1:$4" capture 1 and 4. Seven digits at most keep the captures within an
    // int.
    static const QRegularExpression re(QStringLiteral("^\\$?([0-9]{1,7}):\\$?([0-9]{1,7})$"));
    return re;
}

}  // namespace

// QMap::value() answers an unknown key with a default ReportFont, size 11 without a colour, so a
// misspelt key changes the look without raising an error.
QMap<QString, ReportFont> report_fonts() {
    return {
        {QStringLiteral("title"), font(16, true, false, "1E3A8A")},
        {QStringLiteral("subtitle"), font(12, true, false, "1E3A8A")},
        {QStringLiteral("header"), font(11, true, false, "FFFFFF")},
        {QStringLiteral("header_navy"), font(11, true, false, "1E3A8A")},
        {QStringLiteral("meta"), font(11, false, false, "334155")},
        {QStringLiteral("body"), font(11, false, false, "0F172A")},
        {QStringLiteral("body_bold"), font(11, true, false, "0F172A")},
        {QStringLiteral("absent"), font(11, true, false, "DC2626")},
        {QStringLiteral("muted"), font(10, false, true, "64748B")},
    };
}

// "alt" and "meta" hold the same colour. The style key sees the colour and not the name, so cells
// that differ only in this choice share one format.
QMap<QString, ReportFill> report_fills() {
    return {
        {QStringLiteral("header"), {QStringLiteral("1E3A8A")}},
        {QStringLiteral("title"), {QStringLiteral("EFF6FF")}},
        {QStringLiteral("alt"), {QStringLiteral("F8FAFC")}},
        {QStringLiteral("remark"), {QStringLiteral("FFFBEB")}},
        {QStringLiteral("late"), {QStringLiteral("FEF08A")}},
        {QStringLiteral("meta"), {QStringLiteral("F8FAFC")}},
    };
}

ReportBorder report_border() {
    return {QStringLiteral("thin"), QStringLiteral("94A3B8")};
}

QMap<QString, ReportAlignment> report_alignments() {
    return {
        {QStringLiteral("center"), {QStringLiteral("center"), QStringLiteral("center"), true}},
        {QStringLiteral("left"), {QStringLiteral("left"), QStringLiteral("center"), true}},
        {QStringLiteral("right"), {QStringLiteral("right"), QStringLiteral("center"), true}},
    };
}

// Text is trimmed and read in the C locale: " 8.5 " counts as a number, "8,5" and blank text do
// not. Digits with a leading zero count too, which is why ReportSheet::put_text exists for codes
// that must stay text.
bool reads_as_number(const Value& value) {
    if (value.is_number())
        return true;
    if (!value.is_string())
        return false;
    const QString text = value.as_string().trimmed();
    if (text.isEmpty())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && qIsFinite(number);
}

// The cell's value must be in place before a number format is given, because the format is
// accepted or dropped by looking at that value. An omitted argument cannot clear a style set
// earlier.
void apply_cell(ReportCell& cell, const std::optional<ReportFont>& font,
                const std::optional<ReportFill>& fill, const std::optional<ReportAlignment>& alignment,
                const std::optional<ReportBorder>& border, const std::optional<QString>& number_format) {
    if (font)
        cell.style.font = font;
    if (fill)
        cell.style.fill = fill;
    if (alignment)
        cell.style.alignment = alignment;
    if (border)
        cell.style.border = border;
    if (number_format && !number_format->isEmpty() && reads_as_number(cell.value))
        cell.style.number_format = *number_format;
}

std::optional<QString> score_number_format(const Value& value) {
    if (reads_as_number(value))
        return QStringLiteral("0.00");
    return std::nullopt;
}

// Looks the style up by its key and builds a format only on a miss. The returned pointer belongs
// to the workbook and is shared by cells of equal style, so changing it later would restyle those
// cells too.
lxw_format* ReportFormats::format_for(const CellStyle& style) {
    const QString key = style_key(style);
    // A style with nothing set needs no format; null makes the writer use its default look.
    if (key.isEmpty())
        return nullptr;
    if (lxw_format* existing = _formats.value(key))
        return existing;

    lxw_format* format = workbook_add_format(_workbook);
    if (!format)
        return nullptr;
    if (style.font) {
        format_set_font_name(format, style.font->name.toUtf8().constData());
        format_set_font_size(format, style.font->size);
        if (style.font->bold)
            format_set_bold(format);
        if (style.font->italic)
            format_set_italic(format);
        if (!style.font->color.isEmpty())
            format_set_font_color(format, rgb(style.font->color));
    }
    // An empty colour means no fill. Without this test rgb() would turn it into a black cell.
    if (style.fill && !style.fill->color.isEmpty()) {
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_bg_color(format, rgb(style.fill->color));
    }
    if (style.alignment) {
        // Both axes go through the same setter, which stores horizontal and vertical values apart,
        // so the second call does not undo the first.
        if (const uint8_t h = horizontal_alignment(style.alignment->horizontal); h != LXW_ALIGN_NONE)
            format_set_align(format, h);
        if (const uint8_t v = vertical_alignment(style.alignment->vertical); v != LXW_ALIGN_NONE)
            format_set_align(format, v);
        if (style.alignment->wrap_text)
            format_set_text_wrap(format);
    }
    if (style.border) {
        format_set_border(format, border_style(style.border->style));
        if (!style.border->color.isEmpty())
            format_set_border_color(format, rgb(style.border->color));
    }
    if (!style.number_format.isEmpty())
        format_set_num_format(format, style.number_format.toUtf8().constData());
    _formats.insert(key, format);
    return format;
}

void write_report_cell(lxw_worksheet* worksheet, ReportFormats& formats, int row, int column,
                       const ReportCell& cell) {
    lxw_format* format = formats.format_for(cell.style);
    // Text turns into a number only when the style has a number format: "7" with "0.00" shows as
    // 7.00, while the same text without a format stays text. The trim matches the one in
    // reads_as_number, so what passed the test also converts.
    if (cell.value.is_string() && !cell.style.number_format.isEmpty() && reads_as_number(cell.value)) {
        worksheet_write_number(worksheet, row, column, cell.value.as_string().trimmed().toDouble(), format);
        return;
    }
    if (cell.value.is_null()) {
        worksheet_write_blank(worksheet, row, column, format);
        return;
    }
    write_value(worksheet, row, column, cell.value, format);
}

// The page height given to the fit is 0, which lets a long sheet run over as many pages as it
// needs while its width is held to one page when fit_width is set.
void apply_print_setup(lxw_worksheet* worksheet, const PrintSetupOptions& options) {
    if (!worksheet)
        return;
    if (options.landscape)
        worksheet_set_landscape(worksheet);
    else
        worksheet_set_portrait(worksheet);
    worksheet_set_paper(worksheet, uint8_t(A4_PAPER));
    // Fitting to pages also switches the sheet's fit-to-page property on.
    worksheet_fit_to_pages(worksheet, options.fit_width ? 1 : 0, 0);
    worksheet_center_horizontally(worksheet);
    worksheet_set_margins(worksheet, 0.5, 0.5, 0.6, 0.6);
    // The header and footer distances are set on the sheet itself because worksheet_set_margins
    // takes only the left, right, top and bottom margins.
    worksheet->margin_header = 0.3;
    worksheet->margin_footer = 0.3;

    if (!options.freeze.isEmpty()) {
        const auto match = cell_reference_pattern().match(options.freeze.trimmed());
        if (match.hasMatch()) {
            // The reference is rebuilt without dollar signs and in capitals, the form the writer's
            // lookup functions read. "$a$5" becomes "A5", then row 4 and column 0 counted from
            // zero, so rows 1 to 4 stay in view and no column is frozen.
            const QByteArray ref = (match.captured(1).toUpper() + match.captured(2)).toLatin1();
            const lxw_row_t row = lxw_name_to_row(ref.constData());
            const lxw_col_t col = lxw_name_to_col(ref.constData());
            worksheet_freeze_panes(worksheet, row, col);
        }
    }
    if (!options.title_rows.isEmpty()) {
        const auto match = row_range_pattern().match(options.title_rows.trimmed());
        if (match.hasMatch()) {
            const int first = match.captured(1).toInt();
            const int last = match.captured(2).toInt();
            // Rows count from 1 in the option and from 0 in the writer, so "1:4" repeats rows 0 to
            // 3. The test skips "0:3", which would start at -1, and reversed ranges such as "4:1".
            if (first >= 1 && last >= first)
                worksheet_repeat_rows(worksheet, first - 1, last - 1);
        }
    }
}

Value sanitize_excel_cell(const Value& value) {
    if (value.is_null())
        return QString();
    // Numbers leave before the sign test: the number -5 stays numeric, while the text "-5" becomes
    // "'-5".
    if (value.is_number() || value.is_bool())
        return value;
    QString text = value.text();
    if (!text.isEmpty()) {
        const QChar first = text.front();
        if (first == u'+' || first == u'-' || first == u'=' || first == u'@')
            text.prepend(u'\'');
    }
    return text;
}

ReportCell styled_cell(const Value& value, const std::optional<ReportFont>& font,
                       const std::optional<ReportFill>& fill, const std::optional<ReportAlignment>& alignment,
                       const std::optional<ReportBorder>& border) {
    // The value goes in first because apply_cell may consult it. No number format is passed on; a
    // caller that needs one calls apply_cell itself.
    ReportCell cell{value, {}};
    apply_cell(cell, font, fill, alignment, border);
    return cell;
}

ReportWorkbook::ReportWorkbook(const QString& output_path, bool stream_rows)
    : _output_path(output_path), _output(std::make_unique<ReplacingOutputFile>(output_path)) {
    lxw_workbook_options options{};
    options.constant_memory = stream_rows ? LXW_TRUE : LXW_FALSE;
    // The writer works on the temporary path, so _output has to be constructed before this call.
    _workbook = workbook_new_opt(QFile::encodeName(_output->temporary_path()).constData(), &options);
    // The destructor does not run when a constructor throws, but _output is already built and is
    // still destroyed. There is no writer memory to release at this point.
    if (!_workbook)
        throw FileError(QStringLiteral("Không thể ghi file: %1").arg(output_path));
    _formats = std::make_unique<ReportFormats>(_workbook);
}

ReportWorkbook::~ReportWorkbook() {
    // Unsaved: the writer's memory goes, the temporary file goes with _output.
    if (_workbook)
        lxw_workbook_free(_workbook);
}

// Made on first use and then shared by the sheets of this workbook, so a change made through the
// returned pointer would reach all cells that use it.
lxw_format* ReportWorkbook::simple_header_format() {
    if (!_simple_header) {
        _simple_header = workbook_add_format(_workbook);
        format_set_bold(_simple_header);
        format_set_font_color(_simple_header, 0x1E40AF);
        format_set_pattern(_simple_header, LXW_PATTERN_SOLID);
        format_set_bg_color(_simple_header, 0xDBEAFE);
        format_set_align(_simple_header, LXW_ALIGN_CENTER);
        format_set_align(_simple_header, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(_simple_header);
        format_set_border(_simple_header, LXW_BORDER_THIN);
        format_set_border_color(_simple_header, 0xCBD5E1);
    }
    return _simple_header;
}

lxw_format* ReportWorkbook::simple_body_format() {
    if (!_simple_body) {
        _simple_body = workbook_add_format(_workbook);
        format_set_align(_simple_body, LXW_ALIGN_LEFT);
        format_set_align(_simple_body, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(_simple_body);
        format_set_border(_simple_body, LXW_BORDER_THIN);
        format_set_border_color(_simple_body, 0xCBD5E1);
    }
    return _simple_body;
}

// The name is passed on uncut. The writer refuses names that are too long, hold characters Excel
// forbids or repeat an earlier sheet's name, and the sheet it returns belongs to the workbook.
lxw_worksheet* ReportWorkbook::add_sheet(const QString& name) {
    lxw_worksheet* worksheet = workbook_add_worksheet(_workbook, name.toUtf8().constData());
    if (!worksheet)
        throw FileError(QStringLiteral("Không thể ghi file: %1 (sheet \"%2\")").arg(_output_path, name));
    return worksheet;
}

QString ReportWorkbook::save() {
    // workbook_close frees the workbook even when it reports an error, so the member is cleared
    // first to keep the destructor from freeing it again. This also means save() can be called
    // only once, and sheet and format pointers are dead afterwards.
    lxw_workbook* workbook = std::exchange(_workbook, nullptr);
    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR)
        throw FileError(QStringLiteral("Không thể ghi file: %1 (%2)")
                            .arg(_output_path, QString::fromUtf8(lxw_strerror(closed))));
    // The file is complete only after a successful close. A failed close throws before this line
    // and leaves the target untouched.
    _output->commit();
    return _output_path;
}

void ReportSheet::put(int row, int column, const ReportCell& cell) {
    // Turns people's counting into the writer's: row 1, column 1 becomes 0, 0, which is cell A1.
    write_report_cell(_worksheet, _formats, row - 1, column - 1, cell);
}

void ReportSheet::put_text(int row, int column, const QString& text, const CellStyle& style) {
    write_text(_worksheet, row - 1, column - 1, text, _formats.format_for(style));
}

void ReportSheet::put_merged(int row, int first_column, int last_column, const ReportCell& cell) {
    // Merging writes an empty text in the first cell and formatted blanks in the rest, so the
    // border runs around the whole range.
    worksheet_merge_range(_worksheet, lxw_row_t(row - 1), lxw_col_t(first_column - 1), lxw_row_t(row - 1),
                          lxw_col_t(last_column - 1), "", _formats.format_for(cell.style));
    // Must follow the merge, which would otherwise overwrite the value. The writer refuses to
    // merge a single column, and then this call still writes the cell.
    put(row, first_column, cell);
}

void ReportSheet::set_height(int row, double height) {
    worksheet_set_row(_worksheet, lxw_row_t(row - 1), height, nullptr);
}

QString cut_text(const QString& text, qsizetype length) {
    if (text.size() <= length)
        return text;
    // Characters outside the basic plane take two units. Cutting a letter followed by an emoji,
    // three units in all, at 2 would keep half of the emoji, so the cut moves back to 1. The
    // length should not be negative, since QString::left then returns the whole text.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

QString unique_sheet_name(const QString& base, QStringList& used, const QString& suffix) {
    const auto taken = [&used](const QString& name) {
        const QString folded = fold_case(name);
        return std::any_of(used.begin(), used.end(),
                           [&](const QString& u) { return fold_case(u) == folded; });
    };
    // A free base is used as it is, without cutting, so the caller must keep it within the sheet
    // name limit.
    QString name = base;
    // Each try starts again from the base, so suffixes do not pile up. With a base of 31
    // characters and the suffix " (%1)", the first try cuts the base to 27 and adds " (2)", making
    // 31. The suffix must contain %1, or the name would stay the same and a taken one would never
    // end the loop.
    for (int n = 2; taken(name); ++n) {
        const QString numbered = suffix.arg(n);
        name = cut_text(base, MAX_SHEET_NAME_LENGTH - numbered.size()) + numbered;
    }
    used << name;
    return name;
}

// The sheet keeps pointers owned by the book, so the book must outlive it and must not be saved
// before the last add_row. Names are cut and an empty one replaced, but a repeated name is not
// resolved here; unique_sheet_name does that for callers.
SimpleSheet::SimpleSheet(ReportWorkbook& book, const QString& sheet_name, const QStringList& headers,
                         const SimpleSheetWidths& widths) {
    QString name = sheet_name.left(MAX_SHEET_NAME_LENGTH);
    if (name.isEmpty())
        name = QStringLiteral("Sheet1");
    lxw_workbook* workbook = book.handle();
    _worksheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
    if (!_worksheet)
        throw ValidationError(QStringLiteral("Tên sheet không hợp lệ: %1").arg(name));

    lxw_format* header_format = book.simple_header_format();
    _body_format = book.simple_body_format();

    for (int col = 0; col < headers.size(); ++col) {
        write_value(_worksheet, 0, col, headers[col], header_format);
        // With the default widths a header of 5 characters gives 9 and is raised to 12, and one of
        // 50 gives 54 and is lowered to 40. The maximum must be at least 12, as std::clamp
        // requires ordered bounds.
        double width = std::clamp(double(headers[col].size() + widths.padding), 12.0, double(widths.maximum));
        // Applied after the clamp, so an id column may be wider than the maximum. The default
        // id_width of 0 changes nothing.
        if (headers[col] == u"_id" || headers[col].endsWith(u"_id"))
            width = std::max(width, double(widths.id_width));
        worksheet_set_column(_worksheet, col, col, width, nullptr);
    }
    worksheet_freeze_panes(_worksheet, 1, 0);
}

void SimpleSheet::add_row(const QList<Value>& row) {
    // Counting first puts the first data row at index 1, just below the header at index 0. Rows
    // therefore go out from top to bottom, the order that stream_rows needs.
    ++_rows;
    for (int col = 0; col < row.size(); ++col)
        write_value(_worksheet, _rows, col, sanitize_excel_cell(row[col]), _body_format);
}

QString write_simple_workbook(const QString& output_path, const QString& sheet_name,
                              const QStringList& headers, const QList<QList<Value>>& rows) {
    // The book is opened without stream_rows, so the rows stay in memory until save(). If anything
    // throws before that, the book is dropped unsaved.
    ReportWorkbook book(output_path);
    SimpleSheet sheet(book, sheet_name, headers);
    for (const QList<Value>& row : rows)
        sheet.add_row(row);
    return book.save();
}
