#pragma once

#include "core/value.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <memory>
#include <optional>
#include <utility>

// What an .xlsx file may unpack to before it is refused: a workbook is a zip
// archive, and a small archive can claim or hold far more than any real
// workbook.
struct ArchiveLimits {
    qint64 max_total_bytes = qint64(256) * 1024 * 1024;
    int max_entries = 10000;
};

struct ArchiveEntry {
    QString name;
    QByteArray data;
};

// Reads every entry of a workbook archive into memory, in archive order.
// Throws FileError when the file cannot be opened or read, and
// ValidationError when it is not a zip archive, when its entries would unpack
// beyond the limits, or when an entry's path would leave the archive
// (absolute, a drive, a backslash or a ".." part).
QList<ArchiveEntry> read_xlsx_archive(const QString& path, const ArchiveLimits& limits = {});

// The longest single token (a text, a tag with its attributes, a comment)
// that a workbook part may hold. A cell holds at most 32,767 characters, a few
// hundred kilobytes however they are written; the XML reader holds a token
// whole, as UTF-16, so a part of nothing but blanks or one comment would
// otherwise cost twice its unpacked size. Counted as the bytes the parser
// takes while it reads the token, which may start up to one block earlier.
inline constexpr qint64 MAX_XML_TOKEN_BYTES = qint64(4) * 1024 * 1024;

// One XML part of a workbook, read token by token. A part is refused at once,
// with a ValidationError, when it holds what no workbook part holds: a DTD,
// whose entities would expand inside a single token past every other limit,
// or a token longer than MAX_XML_TOKEN_BYTES. The device must outlive the
// stream; what the stream leaves unread can still be read from it.
class WorkbookXmlStream {
public:
    explicit WorkbookXmlStream(QIODevice* device);
    ~WorkbookXmlStream();
    WorkbookXmlStream(const WorkbookXmlStream&) = delete;
    WorkbookXmlStream& operator=(const WorkbookXmlStream&) = delete;

    QXmlStreamReader::TokenType next();
    bool at_end() const { return _xml.atEnd(); }
    QXmlStreamReader& xml() { return _xml; }

private:
    class BoundDevice;
    std::unique_ptr<BoundDevice> _device;
    QXmlStreamReader _xml;
};

// The largest sheet a workbook can have.
// Phones, user names, dates and statuses are short: an imported field longer
// than this is kept as typed (and fails its check) instead of being reworked
// in every row.
inline constexpr qsizetype MAX_FIELD_TO_NORMALIZE = 254;
inline const QString WORKBOOK_OUT_OF_MEMORY = QStringLiteral("Không đủ bộ nhớ để đọc file Excel này.");

inline constexpr int MAX_SHEET_ROWS = 1048576;
inline constexpr int MAX_SHEET_COLUMNS = 16384;

// "B3" -> row 3, column 2 (both counted from 1); nothing for a text that is
// not a plain cell reference. Dollar signs are ignored.
std::optional<std::pair<int, int>> parse_cell_reference(const QString& reference);
// 1 -> "A", 27 -> "AA".
QString column_letters(int column);
// Row 3, column 2 -> "B3".
QString cell_name(int row, int column);
// Whether a day number lies between day 0 and the last day a sheet can show.
bool is_excel_date_serial(double serial);
// Excel's day number (with the day fraction) as a UTC instant, in the 1900 or
// the 1904 date system. Throws ValidationError for a number that is no day
// (not finite, negative, beyond the year 9999).
DateTime excel_serial_to_datetime(double serial, bool date1904 = false);
double datetime_to_excel_serial(const DateTime& value, bool date1904 = false);
// The longest number format code a spreadsheet program makes; real ones are
// a few dozen characters.
inline constexpr int MAX_NUMBER_FORMAT_LENGTH = 255;
// Whether a number format shows a date or a time.
bool is_date_number_format(int format_id, const QString& format_code);

// Where the parts of a workbook lie inside its archive, as its
// relationships say.
struct XlsxSheetPart {
    QString name;
    QString path;
};

struct XlsxWorkbookParts {
    QString workbook_path;
    QString workbook_rels_path;
    QList<XlsxSheetPart> sheets;  // worksheets only, in the workbook's order
    // The index in `sheets` of the sheet the workbook opens on; 0 when that
    // tab is no worksheet or the workbook names none.
    int active_sheet = 0;
    QString shared_strings_path;  // empty when the workbook has none
    QString styles_path;
    bool date1904 = false;
};

// Throws ValidationError when the workbook part is missing or unreadable.
XlsxWorkbookParts read_workbook_parts(const QMap<QString, QByteArray>& entries);

// What the reader takes from a workbook before it refuses it. No import
// reaches these (an import has at most tens of thousands of rows); they keep
// a small file that claims millions of cells from costing minutes and
// gigabytes.
struct WorkbookLimits {
    ArchiveLimits archive{};
    qint64 max_cells = 2000000;     // <c> and <row> elements of the sheets read, empty ones included
    int max_rows = 200000;          // the last row that holds a value
    qint64 max_strings = 1000000;   // shared strings
    qint64 max_elements = 8000000;  // XML elements of every part read
    qint64 max_text = 64000000;     // characters of every text kept
};

// What one cell may hold, as in a spreadsheet program.
inline constexpr int MAX_CELL_TEXT = 32767;

// The first few dozen characters of a text, for a message that quotes a
// cell or a name from a file: "…" marks the cut.
QString quote_excerpt(const QString& text, int max_characters = 40);

// The values of one sheet. Rows and columns count from 1, as in the sheet.
class WorkbookSheet {
public:
    QString name;

    // Text, whole or decimal number, boolean, or a DateTime for a number shown
    // as a date or time; null for an empty or missing cell. A formula gives
    // the value last computed, an error cell its text ("#DIV/0!").
    Value cell(int row, int column) const;
    Value cell(const QString& reference) const;
    int max_row() const { return _max_row; }
    int max_column() const { return _max_column; }
    // Rows 1..max_row, each with max_column values. Throws ValidationError
    // when that grid would hold more than MAX_GRID_VALUES values.
    QList<QList<Value>> rows() const;
    static constexpr qint64 MAX_GRID_VALUES = qint64(1) << 22;
    // Rows 1..max_row, each running to its own last value: the work and the
    // memory follow the cells that hold something, not the sheet's corner.
    QList<QList<Value>> ragged_rows() const;
    // The cells that hold a value, row by row and left to right in each row.
    const QMap<std::pair<int, int>, Value>& cells() const { return _cells; }

private:
    friend class WorkbookReader;
    friend struct WorkbookReaderState;
    QMap<std::pair<int, int>, Value> _cells;
    int _max_row = 0;
    int _max_column = 0;
};

struct WorkbookReaderState;

// Reads the values of an .xlsx workbook: shared and inline strings, numbers,
// booleans, and dates by their number format. The workbook's parts and its
// shared strings are read at once; a sheet is read when it is first asked
// for, once, however many tabs name it. Errors as read_xlsx_archive, plus
// ValidationError for a workbook whose parts cannot be parsed or that passes
// the limits, and for a cell longer than MAX_CELL_TEXT (at the call that
// reads its sheet).
class WorkbookReader {
public:
    explicit WorkbookReader(const QString& path, const WorkbookLimits& limits = {});
    WorkbookReader(WorkbookReader&&) noexcept;
    WorkbookReader& operator=(WorkbookReader&&) noexcept;
    ~WorkbookReader();

    QStringList sheet_names() const;
    int sheet_count() const;
    // The sheet at that tab index (worksheets only), or nullptr.
    const WorkbookSheet* sheet_at(int index) const;
    // The sheet of that name, or nullptr.
    const WorkbookSheet* sheet(const QString& name) const;
    // Every sheet, each read if not yet read.
    const QList<WorkbookSheet>& sheets() const;
    // The sheet the workbook opens on, or nullptr when it has no worksheet.
    const WorkbookSheet* active_sheet() const;
    bool date1904() const;
    // Where each tab's sheet lies in the archive; tabs may share one part.
    const XlsxWorkbookParts& parts() const;

private:
    std::unique_ptr<WorkbookReaderState> _state;
};

// Trims cell texts for an import that keeps them. Cells that name one shared
// string hold one text; trimming each would copy it once per cell, so a long
// text is trimmed once and the cells share the result.
class TrimmedTexts {
public:
    QString operator()(const QString& text);

private:
    // Keyed by the text's storage; the source is kept so that its storage
    // cannot be reused by another text while it is a key.
    QHash<const QChar*, std::pair<QString, QString>> _done;
};
