#pragma once

#include "core/date_time.h"
#include "core/value.h"

// A condition for a date field within [from, to), the days of `from` and
// `to` taken in UTC: the field may hold a datetime, ISO 8601 text, or
// day/month/year text (one or two digits for day and month). The server
// compares each only with its own kind, and the local copy, which keeps
// datetimes as ISO text, reads all three as dates, so both answer alike.
// Day/month/year text is matched by day, for spans up to 62 days.
Document date_range_filter(const QString& field, const DateTime& from, const DateTime& to);
