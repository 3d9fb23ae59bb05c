#pragma once

#include <QtGlobal>

#include <functional>

// The one place the program reads the time, so tests can fix it.
qint64 clock_now_ms();  // UTC milliseconds since the epoch

// The source clock_now_ms reads: the system clock unless another source is
// installed here (a fixed or stepped time). An empty function restores the
// system clock.
void set_clock_source(std::function<qint64()> now_ms);
