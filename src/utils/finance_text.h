#pragma once

#include "core/value.h"

#include <QString>

// Money texts of the dashboard and its yearly finance table. Unlike
// format_money_vnd these keep a minus sign: a month can run at a loss.

// The amount rounded half to even to whole đồng (nothing or an unreadable
// value is 0), its digits grouped in threes with "." and " ₫" after it:
// 1234567 gives "1.234.567 ₫", -2500 gives "-2.500 ₫".
QString format_vnd(const Value& amount);

// The short texts of the yearly finance table's cells.
namespace yearly_finance {

// The value rounded half to even to a whole number; 0 for nothing or an
// unreadable value.
qint64 as_int(const Value& value);

// "-" for 0, else the digits grouped in threes with "." and the sign kept.
QString num(qint64 value);

// "-" for 0; from a billion up "1,23 tỷ", from a million up "1,5 tr", below
// that as num. The decimals are those of the floating-point quotient rounded
// to two (tỷ) or one (tr) places, so 999,999,999 reads "1000 tr".
QString num_compact(qint64 value);

}  // namespace yearly_finance
