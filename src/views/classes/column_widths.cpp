/*
 * Sets each column that has a spec width to the larger of that and the header's size hint: 60
 * against 72 gives 72.
 */
#include "views/classes/column_widths.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

void widen_to_headers(QTableView* table, const std::vector<ColumnSpec>& specs) {
    QHeaderView* header = table->horizontalHeader();
    for (const ColumnSpec& spec : specs)
        if (spec.width)
            table->setColumnWidth(spec.column, std::max(*spec.width, header->sectionSizeHint(spec.column)));
}
