#pragma once

#include "reports/excel_style.h"

#include <QList>
#include <QStringList>

// The look that the operator's center workbooks share (the import template
// and the accounts list): a bold white header on the interface's blue, thin
// light borders around every cell.

// Header cells: centred both ways, wrapped.
CellStyle center_sheet_header_style();
// Data cells; `text` adds the text number format "@", so a value typed later
// in the cell stays text and keeps its leading 0.
CellStyle center_sheet_body_style(bool text = false);

// Row 1 of the sheet: the labels from column A on, in the header style.
void put_center_sheet_header(ReportSheet& sheet, const QStringList& labels);
// Widths of the columns from A on.
void set_center_sheet_widths(ReportSheet& sheet, const QList<double>& widths);
