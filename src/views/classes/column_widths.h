#pragma once

#include "widgets/table_kit.h"

#include <vector>

class QTableView;

// Gives each column of the specs that has a width at least the width of its
// header: the bold headers of narrow columns ("Số HV", "Tháng/Năm") need a
// little more than their cells.
void widen_to_headers(QTableView* table, const std::vector<ColumnSpec>& specs);
