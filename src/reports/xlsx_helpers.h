#pragma once

#include <xlsxwriter.h>

// Sets the width of one column, counted from 1.
inline void set_width(lxw_worksheet* worksheet, int column, double width) {
    worksheet_set_column(worksheet, lxw_col_t(column - 1), lxw_col_t(column - 1), width, nullptr);
}
