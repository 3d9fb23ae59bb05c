#pragma once

#include <QtGlobal>

#include <functional>

// The one place the program reads the time, so tests can fix it.
qint64 clock_now_ms();  // UTC milliseconds since the epoch

// Replaces the clock until reset with an empty function. For tests only.
void set_clock_for_tests(std::function<qint64()> now_ms);
