#pragma once

// What the benchmarks of pages in the window share: the center's owner
// signed in, and a watch on the window's thread.

#include "local_bench.h"

#include "access/permissions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// Signs the run's center owner in, as the window's pages read the Session.
inline void sign_in_owner(const LocalStoreRun& run) {
    Session::current()->set_user(
        Document{{QStringLiteral("_id"), *to_object_id(QStringView(run.owner.user_id))},
                 {QStringLiteral("username"), QStringLiteral("chu")},
                 {QStringLiteral("full_name"), QStringLiteral("Chủ trung tâm")},
                 {QStringLiteral("role"), role_value(UserRole::CENTER_OWNER)},
                 {QStringLiteral("center_id"), *to_object_id(QStringView(run.center))},
                 {QStringLiteral("is_active"), true}});
}

// The longest stretch the window's thread went without turning its event
// loop since the watch was made: a 5 ms timer that should fire all along
// tells the stretches it could not.
class BlockWatch {
public:
    BlockWatch() {
        _clock.start();
        _heartbeat.setInterval(5);
        QObject::connect(&_heartbeat, &QTimer::timeout, [this] { _tick(); });
        _heartbeat.start();
    }

    // Counts the stretch up to now too.
    double longest_block_ms() {
        _tick();
        return _longest_ms;
    }
    double elapsed_ms() const { return double(_clock.elapsed()); }

private:
    void _tick() {
        const qint64 now = _clock.elapsed();
        _longest_ms = std::max(_longest_ms, double(now - _last_tick));
        _last_tick = now;
    }

    QElapsedTimer _clock;
    QTimer _heartbeat;
    qint64 _last_tick = 0;
    double _longest_ms = 0;
};
