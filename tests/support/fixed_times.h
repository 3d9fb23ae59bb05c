#pragma once

#include "core/date_time.h"

#include <QtGlobal>

// Clock readings the tests pin the program's "now" to. Each is at noon UTC,
// so its calendar day is the same in any time zone the tests run in.
inline const qint64 MARCH_5_NOON = DateTime::from_civil(2026, 3, 5, 12, 0, 0).msecs();
inline const qint64 APRIL_5_NOON = DateTime::from_civil(2026, 4, 5, 12, 0, 0).msecs();

inline qint64 march_tenth() {
    return DateTime::from_civil(2026, 3, 10, 12).msecs();
}
