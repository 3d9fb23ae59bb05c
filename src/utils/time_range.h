#pragma once

#include <QString>

#include <optional>

// Lesson times are "HH:MM" text; a range covers the minutes from its start up
// to, not including, its end.

// Minutes after midnight (0 to 1439), or nothing for text that is not a time
// of day. Blanks around the text and around either side of the colon are
// allowed, one-digit parts too ("8:5" is 08:05); seconds are not.
std::optional<int> parse_hhmm(const QString& text);

struct TimeRangeCheck {
    bool ok = false;
    QString message;  // empty when ok
};

// Checks that both ends are times and that the end comes after the start.
TimeRangeCheck validate_time_range(const QString& start, const QString& end);

// True when two readable, non-empty ranges share at least one minute; ranges
// that only touch do not overlap.
bool times_overlap(const QString& start_a, const QString& end_a, const QString& start_b,
                   const QString& end_b);
