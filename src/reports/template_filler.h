#pragma once

#include "core/value.h"
#include "reports/workbook_editor.h"
#include "reports/workbook_reader.h"

#include <QList>
#include <QString>
#include <QStringList>

// Fills a template workbook: cell values are set in memory and `save` writes
// a new workbook in which everything else of the template (styles, merged
// cells, formulas, column widths, print set-up) is kept as it was. A thin
// front of WorkbookEditor for callers that only set values.
//
// A set value keeps the cell's style. Text goes in as an inline string, so it
// is never evaluated as a formula; a DateTime becomes Excel's day number and
// shows through the cell's date format; null empties the cell. Formulas left
// in the template are recomputed when the workbook is next opened.
class TemplateFiller {
public:
    // Throws as read_xlsx_archive and WorkbookReader do.
    explicit TemplateFiller(const QString& template_path, const ArchiveLimits& limits = {});

    QStringList sheet_names() const;

    // Rows and columns count from 1. Throws ValidationError for an unknown
    // sheet or an invalid cell reference.
    void set_value(const QString& sheet, const QString& reference, const Value& value);
    void set_value(const QString& sheet, int row, int column, const Value& value);

    // Writes the filled workbook, replacing the output file only once the new
    // one is complete; returns the output path. Throws FileError when the
    // file cannot be written, and ValidationError when a set value would
    // overwrite the anchor of a formula shared by other cells.
    QString save(const QString& output_path) const;

private:
    struct Edit {
        QString sheet;
        int row = 0;
        int column = 0;
        Value value;
    };

    WorkbookEditor _editor;
    // Applied on a copy at saving, so a refused value leaves the filler as it
    // was and a later save can still succeed without it.
    QList<Edit> _edits;
};
