#pragma once

// What the service benchmarks share: a temporary home whose local store holds
// one fresh center, the program in local mode, and a median timer.

#include "access/actor_scope.h"
#include "access/session.h"
#include "config/settings.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_database.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

class LocalStoreRun {
public:
    LocalStoreRun() {
        // The local store lives under the home folder when no data folder is set;
        // the settings file that a data folder is written into lives in the
        // program folder, which a development build takes to be the checkout.
        // Both go to the temporary home, so a run leaves the checkout as it was
        // (the templates are still read from the checkout's mau/).
        qputenv("HOME", _home.path().toUtf8());
        set_base_dir_override(_home.path());
        Session::install(std::make_shared<Session>());
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        get_sqlite_connection()->set_meta(QStringLiteral("center_id"), center);
    }

    bool ready() const { return _home.isValid(); }

    const QString center = new_id().hex();
    const ActorScope owner{UserRole::CENTER_OWNER, center, {}, new_id().hex()};

private:
    QTemporaryDir _home;
};

// The program online against the server stand-in: a document server in a
// file of `server_dir`, reached through its `file:` connection string.
inline void go_online_to_stand_in(const QTemporaryDir& server_dir) {
    set_base_dir_override(server_dir.path());
    set_source_root_override(server_dir.path());
    qputenv("MONGODB_URI",
            (QStringLiteral("file://") + server_dir.filePath(QStringLiteral("server.db"))).toUtf8());
    qputenv("MONGODB_DATABASE", "tesmora");
    load_settings();
    Session::install(std::make_shared<Session>());
    set_runtime_mode(RuntimeMode::ONLINE);
}

// The median time of `reps` runs of fn, in milliseconds.
template <typename Fn>
double median_ms(int reps, Fn fn) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A line of /proc/self/status in MB ("VmHWM": the peak resident set of this
// program since it started, or since reset_peak_rss; "VmRSS": now); 0 when
// unreadable. Not getrusage: a child started by a large parent inherits the
// parent's peak there.
inline double status_mb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Starts VmHWM again from what is resident now, so that what one step adds
// shows apart from what the program held before it.
inline bool reset_peak_rss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
