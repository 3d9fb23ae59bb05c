#pragma once

#include <QString>

// A search word as a literal $regex pattern: the text trimmed, with a
// backslash before each character that the pattern syntax would otherwise
// read as an operator. Null text gives the empty pattern.
QString escape_mongo_regex(const QString& text);

// The text for comparisons that ignore letter case: Unicode case folding,
// with the few letters whose full folding is longer than one character (the
// German sharp s) expanded. Accents stay; nothing is normalised.
QString fold_case(const QString& text);
