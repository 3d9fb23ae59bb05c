#pragma once

#include <QString>

// A name part that every file system the program runs on accepts: the
// characters Windows refuses in file names (< > : " / \ | ? *) and control
// characters dropped, blanks around it trimmed, cut to `max_length`; the
// fallback when nothing is left. Spaces and Vietnamese letters stay.
QString windows_safe_file_name(const QString& text, int max_length, const QString& fallback);

// The most bytes one file or folder name takes on the file systems the
// program writes to.
inline constexpr qsizetype MAX_FILE_NAME_BYTES = 255;

// The longest start of the text that takes at most `max_bytes` bytes as
// UTF-8, never splitting a character: file systems count a name's bytes,
// and a Vietnamese letter takes two or three.
QString cut_to_utf8_bytes(const QString& text, qsizetype max_bytes);
