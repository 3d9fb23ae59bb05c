#pragma once

#include <QString>

// A search word as a literal $regex pattern: the text trimmed, with a
// backslash before each character that the pattern syntax would otherwise
// read as an operator. Null text gives the empty pattern.
QString escape_mongo_regex(const QString& text);

// The text in Unicode's composed form (NFC). Some Vietnamese keyboard
// settings type a letter and its marks as separate characters ("e" + U+0302
// + U+0301 for "ế"); names are stored and compared composed, so the same name
// typed either way is the same text.
QString to_nfc(const QString& text);

// The text for comparisons that ignore letter case: composed (to_nfc), then
// Unicode case folding, with the few letters whose full folding is longer
// than one character (the German sharp s) expanded. Accents stay.
QString fold_case(const QString& text);
