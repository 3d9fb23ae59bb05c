#include "support/server_fixture.h"

#include "config/settings.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/indexes.h"
#include "db/local/sqlite_database.h"
#include "jobs/background_jobs.h"
#include "services/background_worker.h"
#include "support/seams.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <atomic>
#include <map>

#include <gtest/gtest.h>

namespace {

constexpr int STOP_WAIT_MS = 60000;

// Probes may come from background threads while a test reads the log, so both other fields are
// touched only with the mutex held.
struct ProbeLog {
    QMutex mutex;
    QStringList probed;
    // Empty means that every endpoint refuses. It runs with the mutex held, and QMutex is not
    // recursive, so a callback must not call probed(), clear_probed() or set_reachable().
    std::function<bool(const QString&, int)> reachable;
};

ProbeLog& probe_log() {
    static ProbeLog log;
    return log;
}

void install_fake_probe() {
    // The lambda captures nothing and looks the log up itself, so it does not depend on a fixture
    // object being alive. The timeout is ignored: the answer comes at once.
    set_tcp_probe([](const QString& host, int port, double) {
        ProbeLog& log = probe_log();
        QMutexLocker lock(&log.mutex);
        // Logged before the answer is worked out, so refused endpoints are listed too. Host "db1"
        // with port 27017 becomes "db1:27017".
        log.probed << QStringLiteral("%1:%2").arg(host).arg(port);
        return log.reachable ? log.reachable(host, port) : false;
    });
}

// Leaves the probe itself alone: start() installs the fake after this call and stop() removes it
// after this call.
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

// What every run on the stand-in starts from: nobody signed in, nothing
// cached, no branch chosen.
void forget_session() {
    clear_hybrid_session();
    invalidate_version_cache();
    BranchContext::clear();
}

// The stand-in's file holding only the start-up index set, as bytes ("" for
// the database file, "-wal" for its log when one is left): made once per
// process in `scratch`, then written out for every start, since making the
// set takes far longer than most tests.
const std::map<QString, QByteArray>& indexed_server_files(const QString& scratch) {
    // Built on the first call, with concurrent callers waiting for it. Later calls ignore
    // `scratch`, which is fine because only bytes are kept, not paths.
    static const std::map<QString, QByteArray> files = [&] {
        QDir().mkpath(scratch);
        const QString path = scratch + QStringLiteral("/indexed.db");
        {
            // The inner scope destroys the client before the files are read, so the bytes are not
            // taken from a database this code still holds open.
            FileServerClient client(QStringLiteral("file://") + path);
            create_index_set(*client.database(settings().MONGODB_DATABASE));
        }
        std::map<QString, QByteArray> out;
        // Committed pages can still sit in the write-ahead log, so an existing log has to travel
        // with the database file. When there is none, open() fails and the map gets no entry for
        // it.
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(path + suffix);
            if (file.open(QIODevice::ReadOnly))
                out[suffix] = file.readAll();
        }
        QDir(scratch).removeRecursively();
        return out;
    }();
    return files;
}

void write_indexed_server(const QString& root, const QString& server_path) {
    for (const auto& [suffix, bytes] : indexed_server_files(root + QStringLiteral("/index-set"))) {
        // The suffix gives "server.db" and "server.db-wal"; SQLite finds a log only under the
        // database's own name.
        QFile file(server_path + suffix);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "could not write " << QString(server_path + suffix).toStdString();
    }
}

}  // namespace

Document with_own_unique_keys(const QString& collection, Document doc) {
    // Shared by all collections, so made-up values do not repeat within a process: two bare
    // documents lacking `code` could get "code-1" and "code-2".
    static std::atomic<int> made{0};
    // A field filled for one index counts as set for the next, so a key shared by two unique
    // indexes gets a single value.
    for (const IndexStep& step : index_steps())
        if (step.collection == collection && step.index.unique)
            for (const SortKey& key : step.index.keys)
                if (key.field != u"center_id" && !doc.contains(key.field))
                    doc.set(key.field, QStringLiteral("%1-%2").arg(key.field).arg(++made));
    return doc;
}

// The order matters: the environment must be set before load_settings(), and the index set is made
// under the database name those settings hold. The file is written before server_db() first opens
// it.
void ServerStandIn::start(const QString& root, const QString& program_dir) {
    _root = root;
    _centers_added = 0;
    reset_seams();
    install_fake_probe();
    set_base_dir_override(program_dir);
    set_source_root_override(program_dir);
    qputenv("MONGODB_URI", server_uri().toUtf8());
    qputenv("MONGODB_DATABASE", "tesmora");
    qunsetenv("MONGODB_SRV_URI");
    qunsetenv("DESKTOP_GATEWAY_URL");
    load_settings();
    reset_connection_state();
    // Cheap hashes: tests and tools sign in often.
    set_password_hash_cost(4);
    FileManager::instance().reload_from_config();
    forget_session();
    // Holds `this`, so stop() has to clear it before the object goes away. The lock is there
    // because a request may come from another thread.
    set_background_sync_requester([this](const QString& center_id) {
        QMutexLocker lock(&_requests_mutex);
        _sync_requests << center_id;
    });
    if (with_index_set)
        write_indexed_server(root, server_path());
}

void ServerStandIn::stop() {
    // A sign-in or a main window may have started a background sync: it must
    // end before the stores close and the temporary folder goes. The waits
    // end as soon as the jobs do; they are long for a machine under load.
    stop_background_jobs(STOP_WAIT_MS);
    // A non-fatal check, so the resets below still run when a worker is left over and the next
    // test does not inherit this one's state.
    EXPECT_TRUE(wait_for_detached_background_workers(STOP_WAIT_MS))
        << "a background worker outlived its test";
    reset_background_jobs();
    set_background_sync_requester({});
    // start() sets no clock source; this clears one a test may have set.
    set_version_clock_source({});
    forget_session();
    _server.reset();
    reset_connection_state();
    close_sqlite();
    reset_seams();
    // Taken out only after the connection state is reset, so a probe made during the steps above
    // still meets the fake.
    set_tcp_probe({});
    set_password_hash_cost(0);
    qunsetenv("MONGODB_URI");
    qunsetenv("MONGODB_DATABASE");
    set_base_dir_override({});
    set_source_root_override({});
}

QString ServerStandIn::server_path() const {
    return _root + QStringLiteral("/server.db");
}

QString ServerStandIn::server_uri() const {
    return QStringLiteral("file://") + server_path();
}

std::shared_ptr<Database> ServerStandIn::server_db() {
    // Made on first use and kept until stop(), so all helpers share one client.
    if (!_server)
        _server = std::make_shared<FileServerClient>(server_uri());
    return _server->database(settings().MONGODB_DATABASE);
}

std::shared_ptr<Collection> ServerStandIn::server_collection(const QString& name) {
    return server_db()->collection(name);
}

std::shared_ptr<Database> ServerStandIn::local_db() {
    return get_sqlite_database();
}

void ServerStandIn::set_reachable(std::function<bool(const QString&, int)> reachable) {
    ProbeLog& log = probe_log();
    QMutexLocker lock(&log.mutex);
    // Holds until the next start() or stop(); an empty function goes back to refusing everything.
    log.reachable = std::move(reachable);
}

QStringList ServerStandIn::probed() const {
    ProbeLog& log = probe_log();
    QMutexLocker lock(&log.mutex);
    return log.probed;
}

void ServerStandIn::clear_probed() {
    ProbeLog& log = probe_log();
    QMutexLocker lock(&log.mutex);
    log.probed.clear();
}

QStringList ServerStandIn::sync_requests() const {
    QMutexLocker lock(&_requests_mutex);
    return _sync_requests;
}

QString ServerStandIn::add_center(const QString& name, bool multi_campus, const Document& extra) {
    // The counter is padded to two digits: 1 gives "TT01", 12 gives "TT12" and 100 gives "TT100".
    // It advances even when `extra` brings its own code.
    Document center{
        {QStringLiteral("_id"), new_id()},
        {QStringLiteral("name"), name},
        {QStringLiteral("code"), QStringLiteral("TT%1").arg(++_centers_added, 2, 10, QChar(u'0'))},
        {QStringLiteral("is_locked"), false},
        {QStringLiteral("multi_campus"), multi_campus}};
    for (const auto& [key, value] : extra)
        center.set(key, value);
    server_collection(QStringLiteral("centers"))->insert_one(center);
    // Read back from the document, since `extra` may have replaced the generated id.
    return center[u"_id"].text();
}

QString ServerStandIn::add_branch(const QString& center_id, const QString& name, const QString& code) {
    const ObjectId id = new_id();
    // `center_id` must be the hex text of an object id, as add_center() returns it by default,
    // because the parsed result is used without a check.
    Document branch{{QStringLiteral("_id"), id},
                    {QStringLiteral("center_id"), *to_object_id(QStringView(center_id))},
                    {QStringLiteral("name"), name}};
    // Without a code the field is left out, not stored as empty text.
    if (!code.isEmpty())
        branch.set(QStringLiteral("code"), code);
    server_collection(QStringLiteral("branches"))->insert_one(branch);
    return id.hex();
}

QString ServerStandIn::add_user(const QString& username, UserRole role, const QString& center_id,
                                const QString& branch_id, const QStringList& permissions) {
    UserDocOptions options;
    options.center_id = center_id;
    options.branch_id = branch_id;
    options.permissions = permissions;
    // Hashes the same PASSWORD that sign_in_as() sends, at the cost start() has set.
    Document user = build_user_doc(username, hash_password(PASSWORD),
                                   QStringLiteral("Người dùng ") + username, role, options);
    const ObjectId id = new_id();
    user.set(QStringLiteral("_id"), id);
    server_collection(QStringLiteral("users"))->insert_one(user);
    return id.hex();
}

qint64 ServerStandIn::server_version(const QString& center_id) {
    const auto doc =
        server_collection(CENTER_SYNC_STATE_COLLECTION)
            ->find_one(Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}});
    // A missing record and a stored 0 look the same to the caller.
    return doc ? (*doc)[u"data_version"].as_int() : 0;
}

void ServerStandIn::set_server_version(const QString& center_id, qint64 version) {
    // With upsert the first call creates the record, taking `center_id` from the filter; later
    // calls change only `data_version`.
    UpdateOptions upsert;
    upsert.upsert = true;
    server_collection(CENTER_SYNC_STATE_COLLECTION)
        ->update_one(Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}},
                     Document{{QStringLiteral("$set"), Document{{QStringLiteral("data_version"), version}}}},
                     upsert);
}

void ServerStandIn::seed_copy(const QString& center_id, qint64 local_version, bool with_user) {
    set_meta(QStringLiteral("center_id"), center_id);
    set_local_data_version(local_version);
    if (with_user) {
        // This account exists only in the local store and carries no password hash.
        Document user{{QStringLiteral("_id"), new_id()},
                      {QStringLiteral("username"), QStringLiteral("admin")},
                      {QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}};
        upsert_document(QStringLiteral("users"), user);
    }
}

ServiceResult ServerStandIn::sign_in_as(const QString& username, bool remember) {
    LoginOptions options;
    options.remember = remember;
    return auth.login(username, PASSWORD, options);
}

void ServerTest::SetUp() {
    TempEnvTest::SetUp();
    // A fatal assertion leaves only the function it is in, so a failed base SetUp() has to be
    // noticed here before its folders are used.
    if (HasFatalFailure())
        return;
    start(root(), program_dir());
}

void TwoCentersTest::SetUp() {
    ServerTest::SetUp();
    if (HasFatalFailure())
        return;
    center = add_center(QStringLiteral("Trung tâm Sao Mai"), true);
    // The counter would give "TT02" here as well; naming it in `extra` pins the code.
    other_center =
        add_center(QStringLiteral("Trung tâm khác"), true, Document{{QStringLiteral("code"), "TT02"}});
    campus_a = add_branch(center, QStringLiteral("Cơ sở A"), QStringLiteral("A"));
    campus_b = add_branch(center, QStringLiteral("Cơ sở B"), QStringLiteral("B"));
    foreign_campus = add_branch(other_center, QStringLiteral("Cơ sở ngoài"), QStringLiteral("X"));
}

void ServerTest::TearDown() {
    // GoogleTest calls TearDown() even after a fatal failure in SetUp(), so stop() can run without
    // a finished start().
    stop();
    TempEnvTest::TearDown();
}
