#pragma once

#include "core/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;
class ReplacingOutputFile;

// The one look of every printed report: fonts, fills, a border and
// alignments that the report exporters combine per cell.

inline const QString FONT_NAME = QStringLiteral("Times New Roman");
// The light grey of cell borders in the center and student sheets.
inline const QString SHEET_BORDER_COLOR = QStringLiteral("CBD5E1");

struct ReportFont {
    QString name = FONT_NAME;
    double size = 11;
    bool bold = false;
    bool italic = false;
    QString color;  // RGB hex, e.g. "1E3A8A"
};

struct ReportFill {
    QString color;  // solid fill, RGB hex
};

struct ReportBorder {
    QString style = QStringLiteral("thin");  // the same line on all four sides
    QString color;
};

struct ReportAlignment {
    QString horizontal;  // "center", "left" or "right"
    QString vertical = QStringLiteral("center");
    bool wrap_text = true;
};

// Every call builds fresh values, so a caller may change its copies freely.
QMap<QString, ReportFont> report_fonts();
QMap<QString, ReportFill> report_fills();
ReportBorder report_border();
QMap<QString, ReportAlignment> report_alignments();

struct CellStyle {
    std::optional<ReportFont> font;
    std::optional<ReportFill> fill;
    std::optional<ReportAlignment> alignment;
    std::optional<ReportBorder> border;
    QString number_format;
};

// A cell of a report being built: its value and its style, written out with
// `write_report_cell`.
struct ReportCell {
    Value value;
    CellStyle style;
};

// Whether the value is a number or a text that reads as one.
bool reads_as_number(const Value& value);

// Sets each given style on the cell and leaves the others. The number format
// is only set on a cell whose value reads as a number, so text cells never get
// one.
void apply_cell(ReportCell& cell, const std::optional<ReportFont>& font = std::nullopt,
                const std::optional<ReportFill>& fill = std::nullopt,
                const std::optional<ReportAlignment>& alignment = std::nullopt,
                const std::optional<ReportBorder>& border = std::nullopt,
                const std::optional<QString>& number_format = std::nullopt);

// "0.00" for a value that reads as a number, so scores show two decimals.
std::optional<QString> score_number_format(const Value& value);

// Turns cell styles into the workbook's formats, one format per distinct
// style (the writer keeps every format until the workbook closes).
class ReportFormats {
public:
    explicit ReportFormats(lxw_workbook* workbook) : _workbook(workbook) {}
    lxw_format* format_for(const CellStyle& style);

private:
    lxw_workbook* _workbook;
    QMap<QString, lxw_format*> _formats;
};

// Writes the value with its style at the zero-based row and column; a text
// that reads as a number is written as that number so its format applies.
void write_report_cell(lxw_worksheet* worksheet, ReportFormats& formats, int row, int column,
                       const ReportCell& cell);

// A cell with the given styles applied (see apply_cell).
ReportCell styled_cell(const Value& value, const std::optional<ReportFont>& font = std::nullopt,
                       const std::optional<ReportFill>& fill = std::nullopt,
                       const std::optional<ReportAlignment>& alignment = std::nullopt,
                       const std::optional<ReportBorder>& border = std::nullopt);

// A new workbook for a person: written beside its target and moved over it by
// save(), so a failure never leaves half a file. Dropping it unsaved leaves
// the target as it was. With `stream_rows` each sheet's rows go to a
// temporary file as they are written, so memory does not grow with the rows;
// every sheet must then be written top row first (as SimpleSheet does).
// Throws FileError.
class ReportWorkbook {
public:
    explicit ReportWorkbook(const QString& output_path, bool stream_rows = false);
    ~ReportWorkbook();
    ReportWorkbook(const ReportWorkbook&) = delete;
    ReportWorkbook& operator=(const ReportWorkbook&) = delete;

    // A new sheet at the end; FileError when the writer refuses the name.
    lxw_worksheet* add_sheet(const QString& name);
    ReportFormats& formats() { return *_formats; }
    lxw_workbook* handle() const { return _workbook; }
    // The simple look's header and body formats (SimpleSheet), made once for
    // the workbook: the writer resolves a format that repeats an earlier one
    // by hashing all of it again for every cell, so each sheet making its own
    // would cost a lookup per cell.
    lxw_format* simple_header_format();
    lxw_format* simple_body_format();
    // Finishes the file, moves it over the target and returns the target's path.
    QString save();

private:
    QString _output_path;
    std::unique_ptr<ReplacingOutputFile> _output;
    lxw_workbook* _workbook = nullptr;
    std::unique_ptr<ReportFormats> _formats;
    lxw_format* _simple_header = nullptr;
    lxw_format* _simple_body = nullptr;
};

// Writes styled cells on one sheet. Rows and columns count from 1, as people
// read the sheet.
class ReportSheet {
public:
    ReportSheet(lxw_worksheet* worksheet, ReportFormats& formats)
        : _worksheet(worksheet), _formats(formats) {}

    void put(int row, int column, const ReportCell& cell);
    // A text cell whatever the text looks like, so digits keep a leading 0;
    // empty text leaves a blank cell with the style.
    void put_text(int row, int column, const QString& text, const CellStyle& style);
    // Merges the row's columns first to last and writes the cell into them.
    void put_merged(int row, int first_column, int last_column, const ReportCell& cell);
    void set_height(int row, double height);
    lxw_worksheet* handle() const { return _worksheet; }

private:
    lxw_worksheet* _worksheet;
    ReportFormats& _formats;
};

struct PrintSetupOptions {
    bool landscape = true;
    QString freeze;      // a cell reference such as "A5"; empty: no frozen panes
    QString title_rows;  // a row range such as "1:4"; empty: no repeated rows
    bool fit_width = true;
};

// A4 print set-up of a report sheet. Never fails: a null sheet or a step the
// sheet refuses is skipped.
void apply_print_setup(lxw_worksheet* worksheet, const PrintSetupOptions& options = {});

// The value as a spreadsheet cell: null becomes the empty text, numbers and
// booleans pass unchanged, anything else becomes its text, and a text that a
// spreadsheet program would take for a formula ("+", "-", "=", "@") gets an
// apostrophe in front.
Value sanitize_excel_cell(const Value& value);

// The longest sheet name a workbook holds.
inline constexpr qsizetype MAX_SHEET_NAME_LENGTH = 31;

// The first `length` characters, without splitting a surrogate pair.
QString cut_text(const QString& text, qsizetype length);

// A sheet name that no name in `used` already takes, compared case-folded
// since a workbook cannot hold two names that differ only in case; the name
// is added to `used`. The base itself when free, else the base cut so that
// the suffix fits within 31 characters, followed by `suffix` with its %1 made
// 2, 3 and so on.
QString unique_sheet_name(const QString& base, QStringList& used, const QString& suffix);

// Column widths of a simple sheet: header length plus the padding, at least
// 12 and at most the maximum characters. A column headed by a stored field
// name that holds an id ("_id", "class_id") is at least id_width wide, so a
// 24-digit id stays on one line instead of wrapping over the next row.
struct SimpleSheetWidths {
    int padding = 4;
    int maximum = 40;
    int id_width = 0;
};

// A sheet in the simple look: a bold blue header row on a light fill, thin
// grey borders around every written cell, the header row frozen. Rows are
// written as they come, every value through sanitize_excel_cell, so a large
// table never has to be held in memory.
class SimpleSheet {
public:
    SimpleSheet(ReportWorkbook& book, const QString& sheet_name, const QStringList& headers,
                const SimpleSheetWidths& widths = {});
    void add_row(const QList<Value>& row);
    // Data rows written so far.
    int rows() const { return _rows; }

private:
    lxw_worksheet* _worksheet = nullptr;
    lxw_format* _body_format = nullptr;
    int _rows = 0;
};

// Writes a one-sheet workbook: a styled header row, then one row per element
// of rows, every value through sanitize_excel_cell. Replaces an existing file
// only once the new one is complete. Returns the output path; throws
// FileError when the folder cannot be made or the file cannot be written.
QString write_simple_workbook(const QString& output_path, const QString& sheet_name,
                              const QStringList& headers, const QList<QList<Value>>& rows);
