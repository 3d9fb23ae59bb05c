#pragma once

#include <QString>

// A search word as a literal $regex pattern: the text trimmed, with a
// backslash before each character that the pattern syntax would otherwise
// read as an operator. Null text gives the empty pattern.
QString escape_mongo_regex(const QString& text);
