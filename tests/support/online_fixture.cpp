/*
 * Points the program's settings, connection and TCP probe at a temporary file-backed server for
 * one test, and undoes that afterwards. SetUp puts the folders and environment variables in place
 * before it loads the settings, then resets the connection so that nothing made earlier is used.
 * The fake probe and the test share one process-wide log, guarded by its mutex, which holds the
 * probed endpoints and the rule for which of them answer.
 */
#include "support/online_fixture.h"

#include "config/settings.h"
#include "db/connection.h"
#include "db/local/sqlite_database.h"
#include "db/local/sqlite_store.h"
#include "jobs/background_jobs.h"
#include "support/seams.h"

#include <QMutex>

namespace {

struct ProbeLog {
    QMutex mutex;
    QStringList probed;
    std::function<bool(const QString&, int)> reachable;
};

// A single static log, because the probe's lambda captures nothing and has no fixture to reach.
ProbeLog& probe_log() {
    static ProbeLog log;
    return log;
}

void install_fake_probe() {
    set_tcp_probe([](const QString& host, int port, double) {
        ProbeLog& log = probe_log();
        QMutexLocker lock(&log.mutex);
        log.probed << QStringLiteral("%1:%2").arg(host).arg(port);
        // The rule runs while the mutex is held, so a function given to set_reachable must not
        // call probed() or clear_probed(): QMutex is not recursive and would deadlock.
        return log.reachable ? log.reachable(host, port) : false;
    });
}

void reset_seams() {
    FileServerFaults::clear();
    set_database_client_factory({});
    {
        ProbeLog& log = probe_log();
        QMutexLocker lock(&log.mutex);
        log.probed.clear();
        log.reachable = nullptr;
    }
}

}  // namespace

void OnlineTest::SetUp() {
    // Runs first, since program_dir() and server_uri() below depend on the temporary folder.
    TempEnvTest::SetUp();
    reset_seams();
    install_fake_probe();
    set_base_dir_override(program_dir());
    set_source_root_override(program_dir());
    qputenv("MONGODB_URI", server_uri().toUtf8());
    qputenv("MONGODB_DATABASE", "tesmora");
    qunsetenv("MONGODB_SRV_URI");
    qunsetenv("DESKTOP_GATEWAY_URL");
    load_settings();
    reset_connection_state();
}

void OnlineTest::TearDown() {
    // A sign-in may have started a background sync: it must end before the
    // stores close and the temporary folder goes.
    stop_background_jobs(5000);
    reset_background_jobs();
    // Drops the fixture's own client before the temporary folder is removed.
    _server.reset();
    reset_connection_state();
    close_sqlite();
    reset_seams();
    set_tcp_probe({});
    qunsetenv("MONGODB_URI");
    qunsetenv("MONGODB_DATABASE");
    set_base_dir_override({});
    set_source_root_override({});
    TempEnvTest::TearDown();
}

QString OnlineTest::server_path() const {
    return root() + QStringLiteral("/server.db");
}

QString OnlineTest::server_uri() const {
    return QStringLiteral("file://") + server_path();
}

std::shared_ptr<Database> OnlineTest::server_db() {
    // Made on first use and then kept for the rest of the test, separate from the program's shared
    // client.
    if (!_server)
        _server = std::make_shared<FileServerClient>(server_uri());
    return _server->database(settings().MONGODB_DATABASE);
}

std::shared_ptr<Collection> OnlineTest::server_collection(const QString& name) {
    return server_db()->collection(name);
}

std::shared_ptr<Database> OnlineTest::local_db() {
    return get_sqlite_database();
}

// An empty function restores the default, which refuses every endpoint.
void OnlineTest::set_reachable(std::function<bool(const QString&, int)> reachable) {
    ProbeLog& log = probe_log();
    QMutexLocker lock(&log.mutex);
    log.reachable = std::move(reachable);
}

QStringList OnlineTest::probed() const {
    ProbeLog& log = probe_log();
    QMutexLocker lock(&log.mutex);
    return log.probed;
}

void OnlineTest::clear_probed() {
    ProbeLog& log = probe_log();
    QMutexLocker lock(&log.mutex);
    log.probed.clear();
}
