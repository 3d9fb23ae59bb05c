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

// A whole number of đồng that may be negative (refunds in the journal and the
// profit report): read as parse_money reads the amount without its sign,
// the sign kept. Nothing, empty or unreadable text gives 0.
qint64 parse_signed_money(const Value& value);
