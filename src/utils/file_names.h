#pragma once

#include <QString>

// A name part that every file system the program runs on accepts: the
// characters Windows refuses in file names (< > : " / \ | ? *) and control
// characters dropped, blanks around it trimmed, cut to `max_length`; the
// fallback when nothing is left. Spaces and Vietnamese letters stay.
QString windows_safe_file_name(const QString& text, int max_length, const QString& fallback);
