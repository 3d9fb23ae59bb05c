#pragma once

#include "core/value.h"

#include <QString>

// A whole, never negative number of đồng read from a value of any kind.
// Numbers and plain decimal text (sign, digits, fraction, exponent) are
// rounded to the nearest whole number with halves going to the even
// neighbour; a boolean counts as 0 or 1. Negative amounts give 0, and so do
// nothing, empty text, text that is not a plain decimal number (thousands
// separators included), non-finite numbers and values of other kinds.
// Amounts beyond the range of qint64 are capped at its largest value.
qint64 parse_money(const Value& value);
qint64 parse_money(const QString& text);
qint64 parse_money(const char* utf8);
