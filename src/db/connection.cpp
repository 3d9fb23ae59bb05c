/*
 * Keeps one lazily built database client with its database handle, and routes reads and writes to
 * the server or the local SQLite store by the session's mode. The handles and the active
 * connection string sit in one locked state: check_connection stores a candidate string there,
 * get_client builds a client from it, and close_connection empties the handles so that the next
 * call builds anew. When no ping succeeds, TCP probes help choose the message for the user.
 * try_recover_online wraps that check in a temporary switch to online mode, since get_client
 * refuses to work in local mode.
 */
#include "db/connection.h"

#include "config/settings.h"
#include "core/errors.h"
#include "db/connection_string.h"
#include "db/indexes.h"
#include "db/local/sqlite_database.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <mutex>

namespace {

const QString LOCAL_MODE_REFUSAL = QStringLiteral("Đang ở chế độ SQLite local — không kết nối MongoDB.");
const QString NOT_CONFIGURED_INLINE =
    QStringLiteral("Chưa cấu hình kết nối cơ sở dữ liệu. Liên hệ quản trị viên phần mềm.");
// The same text as NOT_CONFIGURED_INLINE broken over two lines; check_connection returns this one,
// while get_client and validate_mongodb_uri use the single-line form.
const QString NOT_CONFIGURED_MESSAGE =
    QStringLiteral("Chưa cấu hình kết nối cơ sở dữ liệu.\nLiên hệ quản trị viên phần mềm.");
const QString TLS_REQUIRED_MESSAGE = QStringLiteral(
    "Kết nối MongoDB từ xa phải bật SSL/TLS (thêm ssl=true vào URI hoặc dùng mongodb+srv://).");
const QString CONNECTED_MESSAGE = QStringLiteral("Kết nối MongoDB thành công.");
const QString AUTH_FAILED_MESSAGE = QStringLiteral(
    "Xác thực cơ sở dữ liệu thất bại.\nVui lòng kiểm tra kết nối Internet hoặc liên hệ quản trị viên.");

// The client, its database handle and the active string change together,
// under one lock; handles are handed out as shared pointers, so closing never
// pulls one from under a worker still using it.

struct ConnectionState {
    // Recursive because get_mongo_database holds it while calling get_client, which locks it again
    // on the same thread; a plain mutex would deadlock there.
    std::recursive_mutex mutex;
    std::shared_ptr<DatabaseClient> client;
    std::shared_ptr<Database> database;
    // Unset means that MONGODB_URI from the settings applies; check_connection sets it and
    // shutdown_connection unsets it.
    std::optional<QString> active_connection_string;
    std::function<bool()> should_read_sqlite;
};

ConnectionState& state() {
    static ConnectionState s;
    return s;
}

// Has its own mutex, so installing or fetching a probe never waits for a thread that is building a
// client under the connection lock.
struct ProbeOverride {
    std::mutex mutex;
    TcpProbe probe;
};

ProbeOverride& probe_override() {
    static ProbeOverride o;
    return o;
}

// Blocks the calling thread until the connection opens, fails or times out. The time-out is
// converted to whole milliseconds, so 2.5 seconds becomes 2500. No data is sent: an opened port is
// all the proof wanted, and abort drops the socket at once.
bool real_tcp_probe(const QString& host, int port, double timeout_seconds) {
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    const bool connected = socket.waitForConnected(int(timeout_seconds * 1000));
    socket.abort();
    return connected;
}

// Every reachability probe goes through here, so an installed probe answers them all.
bool tcp_probe(const QString& host, int port, double timeout_seconds) {
    TcpProbe probe;
    {
        // The probe is copied under the lock and called after it is released, so a slow probe
        // blocks neither other probes nor set_tcp_probe.
        std::lock_guard lock(probe_override().mutex);
        probe = probe_override().probe;
    }
    if (probe)
        return probe(host, port, timeout_seconds);
    return real_tcp_probe(host, port, timeout_seconds);
}

QString url_host(const QString& url) {
    const QString text = url.trimmed();
    if (text.isEmpty())
        return {};
    // Text without a scheme, such as a bare host name, parses as a path and gives an empty host,
    // which has_internet then leaves out.
    return QUrl(text).host();
}

// Order matters: check_connection tries MONGODB_URI before MONGODB_SRV_URI and bases its network
// diagnosis on the first entry. Blank settings are dropped, and so is a second string equal to the
// first, which would only repeat the same failing tries.
QStringList connection_candidates() {
    QStringList candidates;
    const QString uri = settings().MONGODB_URI.trimmed();
    if (!uri.isEmpty())
        candidates << uri;
    const QString srv = settings().MONGODB_SRV_URI.trimmed();
    if (!srv.isEmpty() && !candidates.contains(srv))
        candidates << srv;
    return candidates;
}

void trail(const QString& text) {
    try {
        write_crash_log(text);
    } catch (...) {
        // The trail is a help for support; a check never fails because of it.
    }
}

}  // namespace

// ---- Mode ----

QString runtime_mode_text(RuntimeMode mode) {
    return mode == RuntimeMode::LOCAL_SQLITE ? QStringLiteral("local_sqlite") : QStringLiteral("online");
}

bool is_local_mode() {
    return runtime_mode() == RuntimeMode::LOCAL_SQLITE;
}

bool is_online_mode() {
    return runtime_mode() == RuntimeMode::ONLINE;
}

RuntimeMode runtime_mode() {
    const std::shared_ptr<Session> session = Session::current();
    return session ? session->runtime_mode() : RuntimeMode::ONLINE;
}

void set_runtime_mode(RuntimeMode mode) {
    Session::required()->set_runtime_mode(mode);
}

// ---- Client and database handles ----

std::shared_ptr<DatabaseClient> get_client() {
    // Tested before the cached client is looked at, so a client left from online mode is not
    // handed out in local mode.
    if (is_local_mode())
        throw ConnectionFailure(LOCAL_MODE_REFUSAL);
    ConnectionState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.client)
        return s.client;
    const QString uri = s.active_connection_string.value_or(settings().MONGODB_URI).trimmed();
    if (uri.isEmpty())
        throw ConnectionFailure(NOT_CONFIGURED_INLINE);
    // If this throws, the stored client stays empty and the next call tries to build one again.
    s.client = make_database_client(uri);
    return s.client;
}

std::shared_ptr<Database> get_mongo_database() {
    ConnectionState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.database)
        return s.database;
    std::shared_ptr<DatabaseClient> client = get_client();
    // Fetched under the same lock as the client, so the cached handle belongs to the cached
    // client; close_connection clears the two together.
    s.database = client->database(settings().MONGODB_DATABASE);
    return s.database;
}

std::shared_ptr<Database> get_database() {
    if (is_local_mode())
        return get_local_mode_database();
    return get_mongo_database();
}

std::shared_ptr<Database> get_read_database() {
    if (is_local_mode())
        return get_sqlite_database();
    std::function<bool()> hook;
    {
        ConnectionState& s = state();
        std::lock_guard lock(s.mutex);
        // Copied so that the hook runs without the lock; a slow routing decision then does not
        // hold up threads that need the client.
        hook = s.should_read_sqlite;
    }
    if (hook) {
        // The try covers both the hook and the opening of the local store, so a failure in either
        // falls through to the server instead of failing the read.
        try {
            if (hook())
                return get_sqlite_database();
        } catch (...) {
            qCDebug(lc_database) << "Hybrid read routing failed; using Mongo";
        }
    }
    return get_mongo_database();
}

void set_should_read_sqlite_hook(std::function<bool()> hook) {
    ConnectionState& s = state();
    std::lock_guard lock(s.mutex);
    s.should_read_sqlite = std::move(hook);
}

QString active_connection_string() {
    ConnectionState& s = state();
    std::lock_guard lock(s.mutex);
    return s.active_connection_string.value_or(settings().MONGODB_URI);
}

// Moves the handles into locals that outlive the locked block. Locals are destroyed in reverse
// order, so the database handle is released before the client. The active connection string is
// kept, and the next get_client reconnects with it.
void close_connection() {
    std::shared_ptr<DatabaseClient> client;
    std::shared_ptr<Database> database;
    {
        ConnectionState& s = state();
        std::lock_guard lock(s.mutex);
        client = std::move(s.client);
        database = std::move(s.database);
        s.client.reset();
        s.database.reset();
    }
    // Released outside the lock: the last release closes the client's
    // connections, which may take a moment.
}

void shutdown_connection() {
    close_connection();
    ConnectionState& s = state();
    std::lock_guard lock(s.mutex);
    s.active_connection_string.reset();
    s.should_read_sqlite = nullptr;
}

// ---- Connection check ----

ConnectionCheck validate_mongodb_uri(const QString& connection_string) {
    const QString uri = connection_string.trimmed();
    if (uri.isEmpty())
        return {false, NOT_CONFIGURED_INLINE};
    // The file stand-in is on this machine, like a local server.
    if (is_file_server_uri(uri))
        return {true, {}};
    // The srv scheme turns TLS on by default, so it needs no explicit option in the string.
    if (uri.startsWith(QStringLiteral("mongodb+srv://"), Qt::CaseInsensitive) ||
        connection_string_requests_tls(uri))
        return {true, {}};
    // Without TLS only a server on this machine: every host must be one.
    const QStringList hosts = connection_string_hosts(uri);
    // The empty test is needed because all_of is true for an empty list, which would accept a
    // string with no readable host. One remote host among local ones is enough to refuse the
    // string.
    if (!hosts.isEmpty() && std::all_of(hosts.begin(), hosts.end(), is_loopback_host))
        return {true, {}};
    return {false, TLS_REQUIRED_MESSAGE};
}

ConnectionCheck check_connection(int attempts) {
    const QStringList candidates = connection_candidates();
    if (candidates.isEmpty())
        return {false, NOT_CONFIGURED_MESSAGE};
    // Zero or a negative count still gives one try. With two valid candidates and three attempts,
    // up to six pings are made, with no pause between them.
    const int tries = std::max(1, attempts);
    std::optional<QString> last_error;

    {
        ConnectionState& s = state();
        for (const QString& candidate : candidates) {
            const ConnectionCheck valid = validate_mongodb_uri(candidate);
            if (!valid.ok) {
                // A refused candidate is skipped without a ping, but its message is kept so that
                // the final text can show it if no later failure replaces it.
                last_error = valid.message;
                continue;
            }
            // Only the kind of string is logged: the string itself holds the password.
            const char* kind = candidate.contains(QStringLiteral("mongodb+srv://")) ? "srv" : "standard";
            for (int attempt = 1; attempt <= tries; ++attempt) {
                // Without this, get_client would return the cached client, and the ping would test
                // the previous string or a broken connection instead of this candidate.
                close_connection();
                {
                    std::lock_guard lock(s.mutex);
                    // Must be set before get_client, which reads it to build the client. The lock
                    // covers just the assignment and is not held by this function during the ping.
                    s.active_connection_string = candidate;
                }
                try {
                    get_client()->ping();
                    return {true, CONNECTED_MESSAGE};
                } catch (const ConnectionFailure& e) {
                    last_error = e.message();
                    qCCritical(lc_database, "MongoDB connection failed (uri=%s try %d/%d): %s", kind, attempt,
                               tries, e.what());
                    trail(QStringLiteral("Mongo ping fail try %1: %2").arg(attempt).arg(e.message()));
                } catch (...) {
                    const QString error = exception_text(std::current_exception());
                    last_error = error;
                    qCCritical(lc_database, "Unexpected database error (try %d/%d): %s", attempt, tries,
                               qUtf8Printable(error));
                    // Rejected credentials will not improve with a retry, so this ends the whole
                    // check, including candidates not yet tried. The text is lowercased first
                    // because the match is on the wording of the error.
                    const QString lower = error.toLower();
                    if (lower.contains(QStringLiteral("authentication failed")) ||
                        lower.contains(QStringLiteral("bad auth")))
                        return {false, AUTH_FAILED_MESSAGE};
                }
            }
        }
    }

    // Runs before the general Internet test because it gives the more specific answer: Internet
    // works but the database port does not.
    if (std::optional<QString> diagnosis = diagnose_mongo_network(candidates.front()))
        return {false, *diagnosis};
    if (!has_internet(3.0))
        return {false, NO_INTERNET_MESSAGE};
    QString message = SERVER_UNAVAILABLE_MESSAGE;
    if (last_error && !last_error->isEmpty()) {
        static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
        // Only the first line is shown, cut to 180 characters: an error of "timed out" followed by
        // more lines adds a new line reading "(timed out)" to the message.
        const QString first_line = last_error->split(line_break).front().trimmed().left(180);
        message += QStringLiteral("\n(") + first_line + u')';
    }
    return {false, message};
}

ConnectionCheck try_recover_online() {
    const bool was_local = is_local_mode();
    // Undoes the temporary switch, and does nothing when the call began online. The mode is set
    // back before closing, so a get_client call that starts after the close is refused rather than
    // building a new client.
    auto back_to_local = [was_local] {
        if (!was_local)
            return;
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        close_connection();
    };
    try {
        // The switch is visible to the whole program while the check runs, so other callers are
        // routed as online until it succeeds or back_to_local runs.
        if (was_local) {
            // get_client refuses to connect in local mode.
            set_runtime_mode(RuntimeMode::ONLINE);
            close_connection();
        }
        const ConnectionCheck check = check_connection(3);
        if (check.ok) {
            set_runtime_mode(RuntimeMode::ONLINE);
            return {true, check.message};
        }
        back_to_local();
        return {false, check.message};
    } catch (...) {
        qCCritical(lc_database, "try_recover_online failed: %s",
                   qUtf8Printable(exception_text(std::current_exception())));
        // Restoring the mode can throw too; swallowing that keeps the promise to report failure
        // through the returned value.
        try {
            back_to_local();
        } catch (...) {
        }
        return {false, NO_INTERNET_MESSAGE};
    }
}

void ensure_indexes() {
    create_index_set(*get_database());
}

// ---- Network probes ----

std::vector<HostPort> mongodb_hosts_from_uri(const QString& connection_string) {
    std::vector<HostPort> hosts;
    const QString uri = connection_string.trimmed();
    if (uri.isEmpty())
        return hosts;
    try {
        const bool srv = uri.startsWith(QStringLiteral("mongodb+srv://"), Qt::CaseInsensitive);
        QString rest = uri;
        if (const qsizetype scheme_end = rest.indexOf(QStringLiteral("://")); scheme_end >= 0)
            rest = rest.mid(scheme_end + 3);
        // Credentials go before the host list is split, since the colon between user and password
        // would otherwise be taken for a port separator.
        if (const qsizetype at = rest.indexOf(u'@'); at >= 0)
            rest = rest.mid(at + 1);
        rest = rest.section(u'/', 0, 0);
        rest = rest.section(u'?', 0, 0);
        // A remaining "a:27018,b" gives {a, 27018} and {b, 27017}: a host without a port gets the
        // default.
        for (const QString& raw : rest.split(u',')) {
            const QString piece = raw.trimmed();
            // A bracketed IPv6 address has colons of its own, so the split at the last colon
            // cannot be relied on. Such pieces are left to the fallback below, which runs only if
            // no other host was found.
            if (piece.isEmpty() || piece.startsWith(u'['))
                continue;
            if (const qsizetype colon = piece.lastIndexOf(u':'); colon >= 0) {
                bool ok = false;
                const int port = piece.mid(colon + 1).trimmed().toInt(&ok);
                if (ok)
                    hosts.push_back({piece.left(colon).trimmed(), port});
                else
                    hosts.push_back({piece, 27017});
            } else {
                // An srv name carries no port. The 443 given here is not among the ports
                // diagnose_mongo_network looks for, so that function probes the name on 27017
                // instead.
                hosts.push_back({piece, srv ? 443 : 27017});
            }
        }
        if (hosts.empty()) {
            // A host list the text rules cannot read, such as a bracketed IPv6 address.
            static const QRegularExpression scheme(QStringLiteral("^mongodb(\\+srv)?://"),
                                                   QRegularExpression::CaseInsensitiveOption);
            // With a web scheme in front, QUrl can split the address: "[::1]:27018" gives host
            // "::1" and port 27018, and a missing port becomes 27017. An address it rejects throws
            // to the handler below, and the caller gets an empty list.
            QString web = uri;
            web.replace(scheme, QStringLiteral("https://"));
            const QUrl url(web);
            if (!url.isValid())
                throw std::runtime_error("invalid address");
            if (!url.host().isEmpty())
                hosts.push_back({url.host(), url.port(27017)});
        }
    } catch (...) {
        qCDebug(lc_database) << "Could not parse MongoDB URI hosts";
    }
    return hosts;
}

// Probes one endpoint after another and stops at the first that answers. Offline this can block
// for the time-out times the number of endpoints: with all seven present and 3.0 seconds each, up
// to about 21 seconds.
bool has_internet(double timeout_seconds) {
    std::vector<HostPort> endpoints = {
        {QStringLiteral("1.1.1.1"), 443},        {QStringLiteral("8.8.8.8"), 53},
        {QStringLiteral("9.9.9.9"), 53},         {QStringLiteral("dns.google"), 443},
        {QStringLiteral("www.google.com"), 443},
    };
    if (const QString gateway = url_host(settings().DESKTOP_GATEWAY_URL); !gateway.isEmpty())
        endpoints.push_back({gateway, 443});
    if (const QString website = url_host(WEBSITE_URL); !website.isEmpty())
        endpoints.push_back({website, 443});
    for (const HostPort& endpoint : endpoints) {
        if (tcp_probe(endpoint.host, endpoint.port, timeout_seconds))
            return true;
    }
    qCWarning(lc_database) << "Internet probe failed for all endpoints";
    return false;
}

// An empty list gives false, the same as when no host answers, so diagnose_mongo_network rules
// that case out first.
bool can_reach_any(const std::vector<HostPort>& hosts, double timeout_seconds) {
    for (const HostPort& host : hosts)
        if (tcp_probe(host.host, host.port, timeout_seconds))
            return true;
    return false;
}

// Returns a message only when no database port answers while the Internet does. An empty result
// covers three cases: no host could be read, a port opened so the network is not the obstacle, or
// there is no Internet, which check_connection then tests and reports itself.
std::optional<QString> diagnose_mongo_network(const QString& connection_string) {
    const std::vector<HostPort> hosts = mongodb_hosts_from_uri(connection_string);
    std::vector<HostPort> database_ports;
    for (const HostPort& h : hosts)
        if (h.port == 27017 || h.port == 27016 || h.port == 27015)
            database_ports.push_back(h);
    // Used when no host has one of the listed ports, as with an srv string: {c, 443} is probed as
    // {c, 27017}.
    if (database_ports.empty())
        for (const HostPort& h : hosts)
            database_ports.push_back({h.host, 27017});
    if (database_ports.empty())
        return std::nullopt;
    if (can_reach_any(database_ports, 5.0))
        return std::nullopt;
    if (has_internet(2.5))
        return FIREWALL_MONGO_MESSAGE;
    return std::nullopt;
}

void set_tcp_probe(TcpProbe probe) {
    std::lock_guard lock(probe_override().mutex);
    // A tcp_probe call that has already copied the old probe finishes with it; later calls use the
    // new one.
    probe_override().probe = std::move(probe);
}
