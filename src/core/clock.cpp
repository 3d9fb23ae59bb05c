/*
 * Answers time requests from an installed function or, without one, the system clock.
 */
#include "core/clock.h"

#include <QDateTime>

#include <mutex>

namespace {
std::mutex clock_mutex;
std::function<qint64()>& clock_override() {
    static std::function<qint64()> fn;
    return fn;
}
}  // namespace

qint64 clock_now_ms() {
    {
        std::lock_guard lock(clock_mutex);
        // Runs with the mutex held, so the source must not call clock_now_ms() or
        // set_clock_source() itself.
        if (auto& fn = clock_override())
            return fn();
    }
    return QDateTime::currentMSecsSinceEpoch();
}

void set_clock_source(std::function<qint64()> now_ms) {
    std::lock_guard lock(clock_mutex);
    clock_override() = std::move(now_ms);
}
