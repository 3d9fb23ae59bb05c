#include "db/connection.h"
#include "config/settings.h"
#include "core/errors.h"
#include "db/file_server/file_server.h"
#include "db/indexes.h"
#include "db/local/sqlite_database.h"
#include "diagnostics/crash_log.h"
#include "support/counting_database.h"
#include "support/seams.h"
#include "support/server_fixture.h"

#include <QFile>
#include <QMap>
#include <QMutex>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString AUTH_FAILED_MESSAGE = QStringLiteral(
    "Xác thực cơ sở dữ liệu thất bại.\nVui lòng kiểm tra kết nối Internet hoặc liên hệ quản trị viên.");
const QString TLS_REQUIRED_MESSAGE = QStringLiteral(
    "Kết nối MongoDB từ xa phải bật SSL/TLS (thêm ssl=true vào URI hoặc dùng mongodb+srv://).");
const QString LOCAL_MODE_REFUSAL = QStringLiteral("Đang ở chế độ SQLite local — không kết nối MongoDB.");

// Stands in for remote servers: counts clients and pings; every ping fails
// the way the test says (or succeeds when it says nothing).
struct FakeServers {
    QMutex mutex;
    QStringList client_uris;  // one per client made
    std::atomic<int> pings{0};
    std::atomic<int> alive{0};
    std::function<void()> ping_error;
};

class FakeClient : public DatabaseClient {
public:
    explicit FakeClient(std::shared_ptr<FakeServers> servers) : _servers(std::move(servers)) {
        ++_servers->alive;
    }
    ~FakeClient() override { --_servers->alive; }
    std::shared_ptr<Database> database(const QString&) override {
        throw ConnectionFailure("fake: no database");
    }
    void ping() override {
        ++_servers->pings;
        if (_servers->ping_error)
            _servers->ping_error();
    }
    QStringList list_database_names() override { return {}; }
    void drop_database(const QString&) override {}

private:
    std::shared_ptr<FakeServers> _servers;
};

// Collects the log records of the test.
class LogRecords {
public:
    LogRecords() {
        instance() = this;
        _previous = qInstallMessageHandler(&LogRecords::handle);
    }
    ~LogRecords() {
        qInstallMessageHandler(_previous);
        instance() = nullptr;
    }
    QStringList all() const {
        QMutexLocker lock(&_mutex);
        return _records;
    }
    bool contains(const QString& text) const { return all().filter(text).size() > 0; }

private:
    static LogRecords*& instance() {
        static LogRecords* records = nullptr;
        return records;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (LogRecords* self = instance()) {
            QMutexLocker lock(&self->_mutex);
            self->_records << message;
        }
    }
    mutable QMutex _mutex;
    QStringList _records;
    QtMessageHandler _previous = nullptr;
};

class ConnectionTest : public ServerTest {
protected:
    // These tests make the index set themselves.
    ConnectionTest() { with_index_set = false; }

    void TearDown() override {
        qunsetenv("MONGODB_SRV_URI");
        qunsetenv("DESKTOP_GATEWAY_URL");
        ServerTest::TearDown();
    }

    // Remote connection strings go to fake servers from here on.
    std::shared_ptr<FakeServers> use_fake_servers() {
        auto servers = std::make_shared<FakeServers>();
        set_database_client_factory([servers](const QString& uri) -> std::unique_ptr<DatabaseClient> {
            {
                QMutexLocker lock(&servers->mutex);
                servers->client_uris << uri;
            }
            return std::make_unique<FakeClient>(servers);
        });
        return servers;
    }

    void set_connection_strings(const QString& uri, const QString& srv = {}) {
        qputenv("MONGODB_URI", uri.toUtf8());
        if (srv.isEmpty())
            qunsetenv("MONGODB_SRV_URI");
        else
            qputenv("MONGODB_SRV_URI", srv.toUtf8());
        load_settings();
        reset_connection_state();
    }

    QString trail_text() const {
        QFile f(crash_log_path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Every index of the set, by collection, as the database lists them.
    QMap<QString, std::vector<Document>> index_listing(Database& db) {
        QMap<QString, std::vector<Document>> out;
        for (const IndexStep& step : index_steps())
            out[step.collection] = db.collection(step.collection)->list_indexes();
        return out;
    }
};

QStringList index_names(const std::vector<Document>& indexes) {
    QStringList names;
    for (const Document& index : indexes)
        names << index.string("name");
    return names;
}

// Passes every call on and notes each index dropped or created, as
// "collection.name".
struct IndexCalls {
    QStringList dropped;
    QStringList created;
};

class IndexRecordingCollection : public CountingCollection {
public:
    IndexRecordingCollection(std::shared_ptr<Collection> inner, std::shared_ptr<IndexCalls> calls)
        : CountingCollection(std::move(inner), {}), _calls(std::move(calls)) {}
    QString create_index(const IndexModel& index) override {
        const QString name = CountingCollection::create_index(index);
        _calls->created << this->name() + u'.' + name;
        return name;
    }
    void drop_index(const QString& name) override {
        _calls->dropped << this->name() + u'.' + name;
        CountingCollection::drop_index(name);
    }

private:
    std::shared_ptr<IndexCalls> _calls;
};

class IndexRecordingDatabase : public Database {
public:
    IndexRecordingDatabase(std::shared_ptr<Database> inner, std::shared_ptr<IndexCalls> calls)
        : _inner(std::move(inner)), _calls(std::move(calls)) {}
    QString name() const override { return _inner->name(); }
    std::shared_ptr<Collection> collection(const QString& name) override {
        return std::make_shared<IndexRecordingCollection>(_inner->collection(name), _calls);
    }
    QStringList list_collection_names() override { return _inner->list_collection_names(); }

private:
    std::shared_ptr<Database> _inner;
    std::shared_ptr<IndexCalls> _calls;
};

}  // namespace

// ---- Connection strings and probes ----

TEST_F(ConnectionTest, ValidateMongodbUri) {
    const QString not_configured =
        QStringLiteral("Chưa cấu hình kết nối cơ sở dữ liệu. Liên hệ quản trị viên phần mềm.");
    struct Case {
        const char* uri;
        bool ok;
        QString message;
    };
    const Case cases[] = {
        {"mongodb+srv://u:p@cluster0.example.net/tesmora", true, {}},
        {"  MongoDB+SRV://u:p@cluster0.example.net/  ", true, {}},
        {"mongodb://localhost:27017/tesmora", true, {}},
        {"mongodb://127.0.0.1/tesmora", true, {}},
        {"mongodb://u:p@db1.example.net:27017/tesmora?ssl=true", true, {}},
        {"mongodb://db1.example.net/?replicaSet=rs0&TLS=TRUE", true, {}},
        {"mongodb://u:p@db1.example.net:27017/tesmora", false, TLS_REQUIRED_MESSAGE},
        {"mongodb://db1.example.net/?tls=false", false, TLS_REQUIRED_MESSAGE},
        {"", false, not_configured},
        {"   ", false, not_configured},
        {"file:///srv/tesmora/server.db", true, {}},
        {"file:server.db", true, {}},
        // Without TLS only hosts on this machine, read from the host list.
        {"mongodb://[::1]:27017/tesmora", true, {}},
        {"mongodb://127.8.9.10,localhost:27018/?replicaSet=rs0", true, {}},
        {"mongodb://LOCALHOST/tesmora", true, {}},
        {"mongodb://localhost.corp.example:27017/tesmora", false, TLS_REQUIRED_MESSAGE},
        {"mongodb://db1.example.net/localhost", false, TLS_REQUIRED_MESSAGE},
        {"mongodb://localhost:p@db1.example.net/", false, TLS_REQUIRED_MESSAGE},
        {"mongodb://localhost,db1.example.net/", false, TLS_REQUIRED_MESSAGE},
        {"mongodb://db1.example.net/?appName=127.0.0.1", false, TLS_REQUIRED_MESSAGE},
        {"mongodb://128.0.0.1/", false, TLS_REQUIRED_MESSAGE},
        {"mongodb://u:xtls=true@db1.example.net/", false, TLS_REQUIRED_MESSAGE},
        {"mongodb://db1.example.net/?ssl=true;w=1", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const ConnectionCheck check = validate_mongodb_uri(QString::fromUtf8(c.uri));
        EXPECT_EQ(check.ok, c.ok);
        EXPECT_EQ(check.message, c.message);
    }
}

TEST_F(ConnectionTest, MongodbHostsFromUri) {
    struct Case {
        const char* uri;
        std::vector<HostPort> hosts;
    };
    const Case cases[] = {
        {"", {}},
        {"mongodb+srv://u:p@cluster0.example.net/tesmora?retryWrites=true", {{"cluster0.example.net", 443}}},
        {"MONGODB+SRV://cluster0.example.net", {{"cluster0.example.net", 443}}},
        {"mongodb://u:p@a.example.net:27017,b.example.net:27018,c.example.net/db?tls=true&replicaSet=rs0",
         {{"a.example.net", 27017}, {"b.example.net", 27018}, {"c.example.net", 27017}}},
        {"mongodb://a.example.net:28000, b.example.net /db",
         {{"a.example.net", 28000}, {"b.example.net", 27017}}},
        {"mongodb://h.example.net:abc/db", {{"h.example.net:abc", 27017}}},
        {"mongodb://u:p@h.example.net?tls=true", {{"h.example.net", 27017}}},
        {"mongodb://[::1]:27018/db", {{"::1", 27018}}},
        {"mongodb://[::1]/db", {{"::1", 27017}}},
        {"localhost", {{"localhost", 27017}}},
        {"file:///srv/tesmora/server.db", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(mongodb_hosts_from_uri(QString::fromUtf8(c.uri)), c.hosts);
    }
}

TEST_F(ConnectionTest, DiagnosisProbesDatabasePortsThenTheInternet) {
    qputenv("DESKTOP_GATEWAY_URL", "https://gw.example.net/api");
    load_settings();
    const QStringList internet = {"1.1.1.1:443",    "8.8.8.8:53",         "9.9.9.9:53",
                                  "dns.google:443", "www.google.com:443", "gw.example.net:443",
                                  "tesmora.vn:443"};
    const QString srv = QStringLiteral("mongodb+srv://u:p@cluster0.example.net/tesmora");

    // An SRV host is a database host on 27017, not on its parsed 443.
    EXPECT_EQ(diagnose_mongo_network(srv), std::nullopt);
    EXPECT_EQ(probed(), QStringList{"cluster0.example.net:27017"} + internet);

    clear_probed();
    set_reachable([](const QString& host, int) { return host != u"cluster0.example.net"; });
    EXPECT_EQ(diagnose_mongo_network(srv), FIREWALL_MONGO_MESSAGE);
    EXPECT_EQ(probed(), (QStringList{"cluster0.example.net:27017", "1.1.1.1:443"}));

    // A host on another explicit port is left out when one is on a database port.
    clear_probed();
    set_reachable([](const QString& host, int) { return host == u"b.example.net"; });
    EXPECT_EQ(diagnose_mongo_network("mongodb://a.example.net:28000,b.example.net/db?tls=true"),
              std::nullopt);
    EXPECT_EQ(probed(), QStringList{"b.example.net:27017"});

    clear_probed();
    EXPECT_EQ(diagnose_mongo_network("file:///srv/tesmora/server.db"), std::nullopt);
    EXPECT_TRUE(probed().isEmpty());

    // The time-outs: 5 s per database host, 2.5 s per public endpoint.
    QList<double> timeouts;
    set_tcp_probe([&timeouts](const QString&, int, double timeout) {
        timeouts << timeout;
        return false;
    });
    diagnose_mongo_network("mongodb://a.example.net:27017/db?tls=true");
    EXPECT_EQ(timeouts, (QList<double>{5.0, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5}));
    EXPECT_FALSE(has_internet());
    EXPECT_EQ(timeouts.back(), 3.0);
}

// ---- The connection check ----

TEST_F(ConnectionTest, CheckConnectionAgainstTheStandIn) {
    const ConnectionCheck check = check_connection();
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.message, "Kết nối MongoDB thành công.");
    EXPECT_EQ(FileServerFaults::pings(), 1);
    EXPECT_EQ(active_connection_string(), server_uri());
    EXPECT_TRUE(std::dynamic_pointer_cast<FileServerClient>(get_client()));
    EXPECT_TRUE(std::dynamic_pointer_cast<FileServerDatabase>(get_database()));
    EXPECT_TRUE(probed().isEmpty());
}

TEST_F(ConnectionTest, NoConnectionString) {
    set_connection_strings({});
    const ConnectionCheck check = check_connection();
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, "Chưa cấu hình kết nối cơ sở dữ liệu.\nLiên hệ quản trị viên phần mềm.");
    try {
        get_client();
        FAIL() << "a client without a connection string";
    } catch (const ConnectionFailure& e) {
        EXPECT_EQ(e.message(), "Chưa cấu hình kết nối cơ sở dữ liệu. Liên hệ quản trị viên phần mềm.");
    }
}

TEST_F(ConnectionTest, RemoteStringWithoutTlsIsNeverTried) {
    auto servers = use_fake_servers();
    set_connection_strings(QStringLiteral("mongodb://u:p@db1.example.net:27017/tesmora"));
    set_reachable([](const QString&, int) { return true; });
    const ConnectionCheck check = check_connection(3);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, SERVER_UNAVAILABLE_MESSAGE + "\n(" + TLS_REQUIRED_MESSAGE + ")");
    EXPECT_TRUE(servers->client_uris.isEmpty());
    EXPECT_EQ(servers->pings.load(), 0);
}

TEST_F(ConnectionTest, CandidatesAndTries) {
    const QString srv_a = QStringLiteral("mongodb+srv://u:p@a.example.net/tesmora");
    const QString srv_b = QStringLiteral("mongodb+srv://u:p@b.example.net/tesmora");
    struct Case {
        const char* what;
        QString uri, srv;
        int attempts;
        QStringList tried;
    };
    const Case cases[] = {
        {"the SRV string equals MONGODB_URI", srv_a, srv_a, 3, {srv_a, srv_a, srv_a}},
        {"equal once blanks are dropped", srv_a, "  " + srv_a + " ", 2, {srv_a, srv_a}},
        {"two candidates in order", srv_a, srv_b, 2, {srv_a, srv_a, srv_b, srv_b}},
        {"at least one try", srv_a, srv_b, 0, {srv_a, srv_b}},
        {"only the SRV string", {}, srv_b, 1, {srv_b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto servers = use_fake_servers();
        servers->ping_error = [] { throw ConnectionFailure("No suitable servers found"); };
        set_connection_strings(c.uri, c.srv);
        const ConnectionCheck check = check_connection(c.attempts);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(servers->client_uris, c.tried);
        EXPECT_EQ(servers->pings.load(), c.tried.size());
        EXPECT_EQ(servers->alive.load(), 1);  // each try closed the client of the one before
        EXPECT_EQ(active_connection_string(), c.tried.back());
    }
}

TEST_F(ConnectionTest, RefusedAccountEndsTheCheckAtOnce) {
    struct Case {
        const char* what;
        std::function<void()> error;
    };
    const Case cases[] = {
        {"authentication refused", [] { throw AuthenticationFailed("Authentication failed."); }},
        {"bad auth text", [] { throw DatabaseError("bad auth : Authentication failed."); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto servers = use_fake_servers();
        servers->ping_error = c.error;
        set_connection_strings("mongodb+srv://u:p@a.example.net/db", "mongodb+srv://u:p@b.example.net/db");
        const ConnectionCheck check = check_connection(3);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.message, AUTH_FAILED_MESSAGE);
        EXPECT_EQ(servers->pings.load(), 1);
        EXPECT_TRUE(probed().isEmpty());
    }

    // The stand-in refusing the account ends it the same way.
    set_database_client_factory({});
    set_connection_strings(server_uri(), "mongodb+srv://u:p@b.example.net/db");
    FileServerFaults::refuse_authentication();
    EXPECT_EQ(check_connection(3).message, AUTH_FAILED_MESSAGE);
    EXPECT_EQ(FileServerFaults::pings(), 1);
}

TEST_F(ConnectionTest, OtherErrorsAreRetried) {
    auto servers = use_fake_servers();
    servers->ping_error = [] { throw DatabaseError("not primary"); };
    set_connection_strings("mongodb+srv://u:p@a.example.net/db");
    set_reachable([](const QString&, int) { return true; });
    LogRecords log;
    const ConnectionCheck check = check_connection(3);
    EXPECT_EQ(servers->pings.load(), 3);
    EXPECT_EQ(check.message, SERVER_UNAVAILABLE_MESSAGE + "\n(not primary)");
    EXPECT_TRUE(log.contains("Unexpected database error (try 3/3): not primary"));
}

TEST_F(ConnectionTest, RefusedConnectionIsTriedThreeTimesThenClassified) {
    FileServerFaults::refuse_connections();
    const QString refused = server_path() + QStringLiteral(": Connection refused");

    ConnectionCheck check = check_connection(3);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(FileServerFaults::pings(), 3);
    const QString trail = trail_text();
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_TRUE(trail.contains(QStringLiteral("Mongo ping fail try %1: %2\n").arg(attempt).arg(refused)))
            << trail.toStdString();
    // A file has no database host to probe, and no endpoint answers.
    EXPECT_EQ(check.message, NO_INTERNET_MESSAGE);

    set_reachable([](const QString&, int) { return true; });
    check = check_connection(1);
    EXPECT_EQ(check.message, SERVER_UNAVAILABLE_MESSAGE + "\n(" + refused + ")");
}

TEST_F(ConnectionTest, FailureRecordsNameTheKindOfStringNeverTheString) {
    auto servers = use_fake_servers();
    servers->ping_error = [] {
        throw ConnectionFailure("connection refused calling hello on 'db1.example.net:27017'");
    };
    set_connection_strings("mongodb://admin:S3cretPw@db1.example.net:27017/tesmora?tls=true",
                           "mongodb+srv://admin:S3cretPw@cluster0.example.net/tesmora");
    // The database port is closed while the Internet answers: a blocked port.
    set_reachable([](const QString& host, int) { return !host.startsWith(u"db1"); });
    LogRecords log;
    const ConnectionCheck check = check_connection(2);
    EXPECT_EQ(check.message, FIREWALL_MONGO_MESSAGE);
    EXPECT_TRUE(log.contains("MongoDB connection failed (uri=standard try 2/2): connection refused"));
    EXPECT_TRUE(log.contains("MongoDB connection failed (uri=srv try 1/2): connection refused"));
    EXPECT_TRUE(log.all().filter("S3cretPw").isEmpty());
    EXPECT_FALSE(trail_text().contains("S3cretPw"));
    EXPECT_EQ(probed().front(), "db1.example.net:27017");
}

TEST_F(ConnectionTest, DetailIsTheFirstLineCutTo180Characters) {
    auto servers = use_fake_servers();
    const QString long_line = QString(200, u'x');
    servers->ping_error = [long_line] { throw ConnectionFailure("   " + long_line + "  \nsecond line"); };
    set_connection_strings("mongodb+srv://u:p@a.example.net/db");
    // The SRV host answers on 27017 here, so the diagnosis finds no blocked port.
    set_reachable([](const QString&, int) { return true; });
    EXPECT_EQ(check_connection(1).message, SERVER_UNAVAILABLE_MESSAGE + "\n(" + QString(180, u'x') + ")");
}

// ---- Recovering from local mode ----

TEST_F(ConnectionTest, RecoverFromLocalModeThatFailsStaysLocalWithoutClient) {
    auto servers = use_fake_servers();
    servers->ping_error = [] { throw ConnectionFailure("No suitable servers found"); };
    set_connection_strings("mongodb+srv://u:p@a.example.net/db");
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);

    const ConnectionCheck check = try_recover_online();
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, NO_INTERNET_MESSAGE);
    EXPECT_EQ(servers->pings.load(), 3);
    EXPECT_TRUE(is_local_mode());
    EXPECT_EQ(servers->alive.load(), 0);
    try {
        get_client();
        FAIL() << "a client in local mode";
    } catch (const ConnectionFailure& e) {
        EXPECT_EQ(e.message(), LOCAL_MODE_REFUSAL);
    }
}

TEST_F(ConnectionTest, RecoverOutcomes) {
    // Success leaves local mode.
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    ConnectionCheck check = try_recover_online();
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.message, "Kết nối MongoDB thành công.");
    EXPECT_TRUE(is_online_mode());

    // A failure online stays online.
    FileServerFaults::refuse_connections();
    check = try_recover_online();
    EXPECT_FALSE(check.ok);
    EXPECT_TRUE(is_online_mode());

    // Anything that raises during the check: local again and the no-Internet message.
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    set_tcp_probe([](const QString&, int, double) -> bool { throw std::runtime_error("probe broke"); });
    LogRecords log;
    check = try_recover_online();
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.message, NO_INTERNET_MESSAGE);
    EXPECT_TRUE(is_local_mode());
    EXPECT_TRUE(log.contains("try_recover_online failed: probe broke"));
}

// ---- Mode and handles ----

TEST_F(ConnectionTest, LocalModeUsesTheLocalStore) {
    EXPECT_EQ(runtime_mode_text(RuntimeMode::ONLINE), "online");
    EXPECT_EQ(runtime_mode_text(RuntimeMode::LOCAL_SQLITE), "local_sqlite");
    EXPECT_TRUE(is_online_mode());

    const std::shared_ptr<Database> server = get_mongo_database();
    EXPECT_EQ(get_database(), server);
    EXPECT_EQ(get_read_database(), server);

    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    EXPECT_TRUE(is_local_mode());
    EXPECT_FALSE(is_online_mode());
    try {
        get_client();
        FAIL() << "a client in local mode";
    } catch (const ConnectionFailure& e) {
        EXPECT_EQ(e.message(), LOCAL_MODE_REFUSAL);
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<SqliteDatabase>(get_database()));
    EXPECT_TRUE(std::dynamic_pointer_cast<SqliteDatabase>(get_read_database()));
    // The handle made online is kept until the connection is closed.
    EXPECT_EQ(get_mongo_database(), server);
    close_connection();
    EXPECT_THROW(get_mongo_database(), ConnectionFailure);

    // Writes in local mode reach the local copy, not the server.
    get_database()->collection("students")->insert_one({{"full_name", "Lan"}});
    EXPECT_EQ(local_db()->collection("students")->count_documents(), 1);
    EXPECT_EQ(server_collection("students")->count_documents(), 0);
}

TEST_F(ConnectionTest, ReadRoutingHook) {
    const std::shared_ptr<Database> server = get_mongo_database();
    set_should_read_sqlite_hook([] { return true; });
    EXPECT_TRUE(std::dynamic_pointer_cast<SqliteDatabase>(get_read_database()));
    EXPECT_EQ(get_database(), server);

    set_should_read_sqlite_hook([]() -> bool { throw std::runtime_error("routing broke"); });
    LogRecords log;
    EXPECT_EQ(get_read_database(), server);
    EXPECT_TRUE(log.contains("Hybrid read routing failed; using Mongo"));

    set_should_read_sqlite_hook({});
    EXPECT_EQ(get_read_database(), server);
}

TEST_F(ConnectionTest, WorkersReadWhileTheConnectionChanges) {
    server_collection("users")->insert_one({{"username", "lan"}});
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            while (!stop) {
                try {
                    get_read_database()->collection("users")->count_documents();
                    ++reads;
                } catch (const DatabaseError&) {
                    // local mode or a closed client: the next call makes a new one
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        close_connection();
        set_runtime_mode(i % 2 ? RuntimeMode::LOCAL_SQLITE : RuntimeMode::ONLINE);
        get_database();
    }
    stop = true;
    for (auto& t : workers)
        t.join();
    EXPECT_GT(reads, 0);
}

// ---- Indexes ----

TEST_F(ConnectionTest, EnsureIndexesTwiceLeavesTheSameSet) {
    // An index of an older release that the migration replaces.
    IndexModel old;
    old.keys = {{"class_id", 1}, {"session_number", 1}};
    old.unique = true;
    server_collection("class_curriculum_sessions")->create_index(old);

    ensure_indexes();
    const QMap<QString, std::vector<Document>> first = index_listing(*server_db());
    ensure_indexes();
    EXPECT_EQ(index_listing(*server_db()), first);

    EXPECT_EQ(index_names(first["users"]),
              (QStringList{"_id_", "username_1", "email_1", "center_id_1", "branch_id_1"}));
    EXPECT_EQ(
        index_names(first["students"]),
        (QStringList{"_id_", "center_id_1", "branch_id_1", "current_class_id_1", "center_id_1_full_name_1",
                     "center_id_1_created_at_-1", "center_id_1_student_code_1", "center_id_1_contact_phone_1",
                     "center_id_1_admission_date_1", "pipeline_status_1", "center_id_1_import_key_1"}));
    EXPECT_EQ(first["users"][2], (Document{{"v", 2},
                                           {"key", Document{{"email", 1}}},
                                           {"name", "email_1"},
                                           {"unique", true},
                                           {"sparse", true}}));
    EXPECT_EQ(first["settings"][1], (Document{{"v", 2},
                                              {"key", Document{{"key", 1}, {"center_id", 1}}},
                                              {"name", "key_1_center_id_1"},
                                              {"unique", true}}));

    const std::vector<Document>& sessions = first["class_curriculum_sessions"];
    EXPECT_EQ(index_names(sessions),
              (QStringList{"_id_", "class_id_1", "plan_id_1", "curriculum_class_session_unique",
                           "curriculum_plan_session_unique"}));
    EXPECT_EQ(sessions[3],
              (Document{{"v", 2},
                        {"key", Document{{"class_id", 1}, {"session_number", 1}}},
                        {"name", "curriculum_class_session_unique"},
                        {"unique", true},
                        {"partialFilterExpression", Document{{"class_id", Document{{"$exists", true}}}}}}));
    EXPECT_EQ(sessions[4],
              (Document{{"v", 2},
                        {"key", Document{{"plan_id", 1}, {"session_number", 1}}},
                        {"name", "curriculum_plan_session_unique"},
                        {"unique", true},
                        {"partialFilterExpression", Document{{"plan_id", Document{{"$exists", true}}}}}}));

    // Every row of the table made its index.
    qsizetype made = 0;
    for (const auto& indexes : first)
        made += qsizetype(indexes.size()) - 1;
    EXPECT_EQ(made, qsizetype(index_steps().size()) + 1);  // the migration row makes two
}

TEST_F(ConnectionTest, EnsureIndexesGoesOnPastAFailingIndex) {
    server_collection("users")->insert_many({{{"username", "lan"}}, {{"username", "lan"}}});
    LogRecords log;
    try {
        ensure_indexes();
        FAIL() << "the failure was not reported";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), "Indexes not created: users.username_1");
    }
    // A server words the refusal of the build in its own way around the
    // duplicate-key text.
    EXPECT_TRUE(log.contains("Index creation failed on users (username_1): "));
    EXPECT_TRUE(log.contains("E11000 duplicate key error"));
    EXPECT_EQ(index_names(server_collection("users")->list_indexes()),
              (QStringList{"_id_", "email_1", "center_id_1", "branch_id_1"}));
    EXPECT_EQ(index_names(server_collection("center_sync_state")->list_indexes()),
              (QStringList{"_id_", "center_id_1"}));
}

TEST_F(ConnectionTest, EnsureIndexesStopsWhenTheServerIsGone) {
    FileServerFaults::refuse_connections();
    LogRecords log;
    EXPECT_THROW(ensure_indexes(), ConnectionFailure);
    EXPECT_TRUE(log.all().filter("Index creation failed").isEmpty());
}

TEST_F(ConnectionTest, EnsureIndexesInLocalModeTouchesNoServer) {
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    EXPECT_NO_THROW(ensure_indexes());
    set_runtime_mode(RuntimeMode::ONLINE);
    EXPECT_TRUE(server_db()->list_collection_names().isEmpty());
}

TEST_F(ConnectionTest, AStartWithUnchangedIndexesDropsNothingAndAChangedOneIsRebuiltOnce) {
    create_index_set(*server_db());
    auto calls = std::make_shared<IndexCalls>();
    IndexRecordingDatabase db(server_db(), calls);

    create_index_set(db);
    EXPECT_TRUE(calls->dropped.isEmpty()) << calls->dropped.join(u' ').toStdString();
    EXPECT_FALSE(
        calls->created.contains(QStringLiteral("class_curriculum_sessions.curriculum_class_session_unique")));

    // An older release stored the plan index without its filter.
    const std::shared_ptr<Collection> sessions = server_collection("class_curriculum_sessions");
    sessions->drop_index(QStringLiteral("curriculum_plan_session_unique"));
    IndexModel unfiltered;
    unfiltered.keys = {{"plan_id", 1}, {"session_number", 1}};
    unfiltered.name = QStringLiteral("curriculum_plan_session_unique");
    unfiltered.unique = true;
    sessions->create_index(unfiltered);
    *calls = {};
    create_index_set(db);
    create_index_set(db);
    EXPECT_EQ(calls->dropped, QStringList{"class_curriculum_sessions.curriculum_plan_session_unique"});
    EXPECT_EQ(calls->created.filter(QStringLiteral("session_unique")),
              QStringList{"class_curriculum_sessions.curriculum_plan_session_unique"});
    for (const Document& index : sessions->list_indexes()) {
        if (index.string("name") == u"curriculum_plan_session_unique") {
            EXPECT_TRUE(index.contains("partialFilterExpression"));
        }
    }
}

TEST_F(ConnectionTest, ARebuildThatMeetsDuplicatesKeepsTheOldIndexAndSaysSo) {
    // Two sessions of one class share a number under an older, non-unique index.
    const std::shared_ptr<Collection> sessions = server_collection("class_curriculum_sessions");
    const ObjectId klass = ObjectId::generate();
    sessions->insert_many(
        {{{"class_id", klass}, {"session_number", 1}}, {{"class_id", klass}, {"session_number", 1}}});
    IndexModel loose;
    loose.keys = {{"class_id", 1}, {"session_number", 1}};
    loose.name = QStringLiteral("curriculum_class_session_unique");
    sessions->create_index(loose);

    LogRecords log;
    try {
        ensure_indexes();
        FAIL() << "the failure was not reported";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(),
                  "Indexes not created: class_curriculum_sessions.curriculum_class_session_unique");
    }
    EXPECT_TRUE(
        log.contains("Index curriculum_class_session_unique on class_curriculum_sessions kept as it was"));
    bool kept = false;
    for (const Document& index : sessions->list_indexes())
        kept |= index.string("name") == u"curriculum_class_session_unique" && !index.contains("unique");
    EXPECT_TRUE(kept);
}
