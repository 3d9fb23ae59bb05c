#pragma once

#include "core/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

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

// The largest sheet a workbook can have.
inline constexpr int MAX_SHEET_ROWS = 1048576;
inline constexpr int MAX_SHEET_COLUMNS = 16384;

// "B3" -> row 3, column 2 (both counted from 1); nothing for a text that is
// not a plain cell reference. Dollar signs are ignored.
std::optional<std::pair<int, int>> parse_cell_reference(const QString& reference);
// 1 -> "A", 27 -> "AA".
QString column_letters(int column);
// Whether a day number lies between day 0 and the last day a sheet can show.
bool is_excel_date_serial(double serial);
// Excel's day number (with the day fraction) as a UTC instant, in the 1900 or
// the 1904 date system. Throws ValidationError for a number that is no day
// (not finite, negative, beyond the year 9999).
DateTime excel_serial_to_datetime(double serial, bool date1904 = false);
double datetime_to_excel_serial(const DateTime& value, bool date1904 = false);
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

private:
    friend class WorkbookReader;
    QMap<std::pair<int, int>, Value> _cells;
    int _max_row = 0;
    int _max_column = 0;
};

// Reads the values of an .xlsx workbook: shared and inline strings, numbers,
// booleans, and dates by their number format. Errors as read_xlsx_archive,
// plus ValidationError for a workbook whose parts cannot be parsed.
class WorkbookReader {
public:
    explicit WorkbookReader(const QString& path, const ArchiveLimits& limits = {});

    QStringList sheet_names() const;
    // The sheet of that name, or nullptr.
    const WorkbookSheet* sheet(const QString& name) const;
    const QList<WorkbookSheet>& sheets() const { return _sheets; }
    // The sheet the workbook opens on, or nullptr when it has no worksheet.
    const WorkbookSheet* active_sheet() const;
    bool date1904() const { return _date1904; }

private:
    QList<WorkbookSheet> _sheets;
    int _active_sheet = 0;
    bool _date1904 = false;
};
