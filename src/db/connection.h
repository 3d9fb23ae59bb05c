#pragma once

#include "access/session.h"
#include "db/database.h"
#include "db/database_client.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The runtime mode and the one shared database client.
//
// Online, writes go to the server and reads to the server or, through read
// routing, to the local copy; in local mode every read and write goes to the
// local SQLite copy and no client exists. The mode lives in the Session; the
// client is read by worker threads, so it is guarded.
// "online" or "local_sqlite".
QString runtime_mode_text(RuntimeMode mode);

inline const QString LOCAL_DEVICE_NOTICE = QStringLiteral("Bạn đang đăng nhập trên dữ liệu thiết bị");
inline const QString NO_INTERNET_MESSAGE = QStringLiteral("Không có Internet, hãy kiểm tra lại");
inline const QString SERVER_UNAVAILABLE_MESSAGE = QStringLiteral(
    "Không kết nối được máy chủ dữ liệu.\nMáy có thể vẫn có Internet — hãy thử lại hoặc liên hệ quản trị "
    "viên.");
inline const QString FIREWALL_MONGO_MESSAGE = QStringLiteral(
    "Máy có Internet nhưng không tới được máy chủ dữ liệu (cổng 27017).\n"
    "Thường do Wi\u2011Fi/trường/công ty chặn MongoDB Atlas.\n"
    "Thử: đổi mạng (4G/hotspot điện thoại), tắt VPN, rồi mở lại phần mềm.");

// The current Session's mode; ONLINE while no session is installed.
bool is_local_mode();
bool is_online_mode();
RuntimeMode runtime_mode();
// Throws std::logic_error when no session is installed.
void set_runtime_mode(RuntimeMode mode);

// The shared client, made from the active connection string on first use.
// Throws ConnectionFailure in local mode and when no connection string is set.
std::shared_ptr<DatabaseClient> get_client();
// The database MONGODB_DATABASE on the shared client; kept until close_connection.
std::shared_ptr<Database> get_mongo_database();
// Writes: the local store in local mode, else the server.
std::shared_ptr<Database> get_database();
// Reads: the local store in local mode; online the local store when read
// routing admits it, else the server.
std::shared_ptr<Database> get_read_database();

// The read-routing decision that get_read_database consults online: true
// serves reads from the local store. Until routing is installed it answers
// false. An empty function restores that default.
void set_should_read_sqlite_hook(std::function<bool()> hook);

// The connection string in use: MONGODB_URI at first, then the candidate the
// connection check tried last.
QString active_connection_string();

struct ConnectionCheck {
    bool ok = false;
    QString message;
};

// Pings the configured candidates with retries; never throws for connection errors.
ConnectionCheck check_connection(int attempts = 3);
// From local mode (or online), tries the server again; leaves local mode only on success.
ConnectionCheck try_recover_online();
// Closes the client when one exists and forgets it and the database handle.
void close_connection();
// Creates the index set on the write database.
void ensure_indexes();

ConnectionCheck validate_mongodb_uri(const QString& connection_string);

struct HostPort {
    QString host;
    int port = 27017;
    friend bool operator==(const HostPort&, const HostPort&) = default;
};
std::vector<HostPort> mongodb_hosts_from_uri(const QString& connection_string);
bool has_internet(double timeout_seconds = 3.0);
bool can_reach_any(const std::vector<HostPort>& hosts, double timeout_seconds = 4.0);
std::optional<QString> diagnose_mongo_network(const QString& connection_string);

// Every reachability probe (host, port, time-out in seconds → connected)
// goes through one probe; this installs another, such as one that answers
// without touching the network. An empty function restores the TCP probe.
using TcpProbe = std::function<bool(const QString& host, int port, double timeout_seconds)>;
void set_tcp_probe(TcpProbe probe);

// The teardown at exit: closes the client, forgets the connection string the
// last check chose (so MONGODB_URI applies again) and the read-routing
// decision. The runtime mode stays with the Session.
void shutdown_connection();
