#pragma once

#include "core/value.h"
#include "reports/workbook_reader.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One XML element kept as read: its qualified name, its attributes in their
// order, its text (when it holds no elements) and its child elements.
struct XmlNode {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    QString text;
    std::vector<XmlNode> children;

    QString local_name() const;
    QString attribute(QStringView local) const;
    bool has_attribute(QStringView local) const;
    void set_attribute(const QString& qualified, const QString& value);
    void remove_attribute(QStringView local);
    XmlNode* child(QStringView local);
    const XmlNode* child(QStringView local) const;
};

// The font and number format a cell shows with, as styles.xml gives them.
struct CellFormat {
    QString font_name;
    double font_size = 0;
    bool bold = false;
    bool italic = false;
    QString font_color;  // ARGB hex as written ("FF0000FF"), empty for theme or automatic colours
    int number_format_id = 0;
    QString number_format_code;  // the custom code, empty for a built-in format
};

// What a derived cell style changes of its base; what is not set stays.
struct StyleChange {
    std::optional<QString> font_name;
    std::optional<double> font_size;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<QString> font_color;    // "RRGGBB" or "AARRGGBB"
    std::optional<QString> fill_color;    // a solid fill; empty for none
    std::optional<QString> border_color;  // a thin border on all four sides; empty for none
    std::optional<QString> horizontal;    // "left", "center", "right", ...
    std::optional<QString> vertical;      // "top", "center", "bottom"
    std::optional<bool> wrap;
    std::optional<QString> number_format;  // a format code such as "dd/mm/yyyy"
};

// Edits a workbook made as a template: sheets are copied, renamed and
// removed, rows inserted and deleted, cells set and styled; `save` writes a
// new workbook in which every part the edits did not reach stays as it was.
//
// Each edited worksheet is held as rows of cells that keep their attributes
// (the style index above all), formulas and values, with its merges,
// conditional formats, validations and column definitions. Row insertion and
// deletion shift cells, row attributes, merges, formulas of the sheet, the
// ranges of conditional formats and validations, the dimension and the
// workbook's names that refer to the sheet (print area, print titles) in one
// pass, so filling thousands of rows costs one shift.
//
// Rows and columns count from 1. Sheet names are compared case-folded, as
// the spreadsheet program does. Errors are ValidationError with a message
// for the user, FileError when a file cannot be read or written.
class WorkbookEditor {
public:
    explicit WorkbookEditor(const QString& template_path, const ArchiveLimits& limits = {});
    ~WorkbookEditor();
    WorkbookEditor(const WorkbookEditor& other);
    WorkbookEditor& operator=(const WorkbookEditor& other);

    // Worksheets in the workbook's order, and the name as written for a name
    // compared case-folded (empty when there is no such worksheet).
    QStringList sheet_names() const;
    QString find_sheet(const QString& name) const;
    bool has_sheet(const QString& name) const { return !find_sheet(name).isEmpty(); }

    // The copy takes the source's cells, styles, merges, column widths, row
    // heights and print set-up, and its sheet-local names; drawings, tables
    // and comments stay with the source. `position` counts worksheets and
    // chart sheets from 0; the copy goes last without it.
    void copy_sheet(const QString& source, const QString& new_name, std::optional<int> position = {});
    // Names of the workbook and formulas of every sheet that name the sheet
    // follow the new name.
    void rename_sheet(const QString& sheet, const QString& new_name);
    // Drops the sheet's part, its relationship and content type, the names
    // local to it or pointing at it; refuses the last worksheet.
    void remove_sheet(const QString& sheet);

    // Inserts `count` empty rows before row `at`; deletes rows at..at+count-1.
    // A range that row `at` falls inside grows; one that ends on the row
    // above grows too when `grow_ranges_ending_above` is set, so a total over
    // a lone pattern row ("SUBTOTAL(9,E5:E5)"), a conditional format or a
    // validation on it take the data rows inserted below it. Merges, shared
    // formula ranges and whole-row references (print titles) never grow so.
    void insert_rows(const QString& sheet, int at, int count, bool grow_ranges_ending_above = false);
    void delete_rows(const QString& sheet, int at, int count);

    // A range such as "B2:D2"; merging refuses a range that overlaps another
    // merge, unmerging refuses a range that is no merge.
    void merge_range(const QString& sheet, const QString& range);
    void unmerge_range(const QString& sheet, const QString& range);
    QStringList merged_ranges(const QString& sheet) const;

    // Gives `target` the style index of `source` (its value stays).
    void copy_cell_style(const QString& sheet, const QString& source, const QString& target);
    // Gives rows first..last the height, style and cell styles of row
    // `source`, and the merges lying within it; values are not copied.
    void copy_row_style(const QString& sheet, int source, int first, int last);

    // Rows first..first+count-1 are made only while the workbook is saved,
    // one at a time, and never held, so a table of any length costs the
    // memory of one row: a row the sheet holds keeps its cells and styles,
    // any other takes the style of row `pattern` as copy_row_style gives it;
    // then columns 1..columns take fill(row)'s values in order, as set_value
    // sets them (a value missing from the list empties its cell). Set it
    // last: rows are not inserted or deleted afterwards. Refuses rows or a
    // pattern that a merge lies over.
    void stream_rows(const QString& sheet, int first, int count, int pattern, int columns,
                     std::function<QList<Value>(int row)> fill);

    // Text goes in as an inline string (never a formula, characters XML
    // cannot hold dropped), numbers and booleans as such, a DateTime as the
    // day number shown through the cell's own style; null empties the cell.
    // Throws when the cell anchors a formula shared with other cells.
    void set_value(const QString& sheet, int row, int column, const Value& value);
    void set_value(const QString& sheet, const QString& reference, const Value& value);
    // Empties the cell. A cell covered by a merge but not its top-left would
    // keep showing the merge's value, so that merge is opened first.
    void clear_cell(const QString& sheet, int row, int column);
    // Without a cached result, so the spreadsheet program computes it on
    // opening; a leading "=" is dropped.
    void set_formula(const QString& sheet, int row, int column, const QString& formula);
    void set_formula(const QString& sheet, const QString& reference, const QString& formula);

    // The value as stored: text (shared, inline or a formula's text result),
    // numbers, booleans, a DateTime for a number shown as a date; null for an
    // empty cell. The formula of a cell, without "=", or empty.
    Value value(const QString& sheet, int row, int column) const;
    Value value(const QString& sheet, const QString& reference) const;
    QString formula(const QString& sheet, const QString& reference) const;
    int style_index(const QString& sheet, const QString& reference) const;
    CellFormat cell_format(const QString& sheet, const QString& reference) const;
    // A style index like `base` with the changes, added to styles.xml (the
    // same base and changes give the same index again); and a cell's style
    // index set directly (its value stays).
    int derive_style(int base, const StyleChange& change);
    void set_style_index(const QString& sheet, int row, int column, int style);
    // The last row the sheet holds (cells or row settings), 0 for an empty sheet.
    int last_row(const QString& sheet) const;
    // The row's height in points, or 0 when the row keeps the default.
    double row_height(const QString& sheet, int row) const;
    void set_row_height(const QString& sheet, int row, double points);

    // Columns first..last (from 1) get the width, in characters.
    void set_column_width(const QString& sheet, int first, int last, double width);
    // The width the sheet gives the column, or nothing when it keeps the default.
    std::optional<double> column_width(const QString& sheet, int column) const;
    // Rows first..last repeat at the top of every printed page.
    void set_print_titles(const QString& sheet, int first_row, int last_row);
    // A range such as "A1:H40"; an empty range removes the print area.
    void set_print_area(const QString& sheet, const QString& range);
    // The workbook's defined name, local to `sheet` when given; empty when
    // there is none.
    QString defined_name(const QString& name, const QString& sheet = {}) const;
    void set_document_title(const QString& title);

    // The worksheet the workbook opens on (its active tab), or the first.
    QString active_sheet() const;
    // Rows above `row` and columns left of `column` stay in view (1, 1
    // removes the freeze).
    void freeze_panes(const QString& sheet, int row, int column);
    void remove_data_validations(const QString& sheet);

    // Writes the workbook (through a temporary file renamed over the target
    // when complete) and returns the path; the template is never written.
    QString save(const QString& output_path) const;

    struct Sheet;
    struct Styles;

private:
    struct SheetEntry;
    Sheet& load(const QString& sheet);
    const Sheet& loaded(const QString& sheet) const;
    int sheet_index(const QString& sheet) const;
    int sheet_index_or_throw(const QString& sheet) const;
    const Styles& styles() const;
    QByteArray entry_data(const QString& name) const;
    bool has_entry(const QString& name) const;
    void set_entry(const QString& name, const QByteArray& data);
    void remove_entry(const QString& name);
    XmlNode& defined_names_node();
    void set_defined_name(const QString& name, int local_sheet, const QString& formula);
    void shift_rows(int index, int at, int delta, bool deleting, bool grow_above);

    QList<ArchiveEntry> _entries;
    XmlNode _workbook;
    XmlNode _workbook_rels;
    XmlNode _content_types;
    QString _workbook_path;
    QString _workbook_rels_path;
    QString _shared_strings_path;
    QString _styles_path;
    bool _date1904 = false;
    std::vector<std::shared_ptr<SheetEntry>> _sheets;
    std::optional<QString> _title;
    mutable std::shared_ptr<const Styles> _styles;
    std::shared_ptr<XmlNode> _styles_xml;  // set once a style was added
    QMap<QString, int> _derived_styles;
    mutable std::shared_ptr<const QStringList> _shared_strings;
};
