#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "db/database_client.h"
#include "services/sqlite_sync_service.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Where the copies go and what is copied; each value not given comes from
// the settings.
struct MongoLocalBackupOptions {
    std::optional<QString> remote_uri;
    std::optional<QString> local_uri;
    std::optional<QStringList> sources;
    // A destination that is neither on this machine nor in a private network
    // is refused unless this is set (default: LOCAL_MONGODB_ALLOW_REMOTE=1).
    std::optional<bool> allow_remote_destination;
};

// Opens a server with a server-selection time-out in milliseconds.
using BackupClientMaker = std::function<std::unique_ptr<DatabaseClient>(const QString& uri, int timeout_ms)>;

using CheckResult = std::pair<bool, QString>;

// Copies whole databases of the main server into a server on the operator's
// machine, two generations per database: S_homnay (newest) and S_homqua (the
// one before). Each run first copies into a staging database, so a failed
// run leaves both generations as they were. The main server is only read.
class MongoLocalBackupService {
public:
    static constexpr int BATCH_SIZE = 500;
    static inline const QString META_DB = QStringLiteral("tesmora_backup_meta");

    explicit MongoLocalBackupService(const MongoLocalBackupOptions& options = {});

    // How servers are opened; an empty function restores libmongoc (and the
    // file stand-in for `file:` strings).
    static void set_client_maker(BackupClientMaker maker);

    static QString today_db_name(const QString& source) { return source + QStringLiteral("_homnay"); }
    static QString yesterday_db_name(const QString& source) { return source + QStringLiteral("_homqua"); }
    static QString staging_db_name(const QString& source) { return source + QStringLiteral("_dangchep"); }

    // The configuration checks, without contacting any server.
    CheckResult can_run() const;
    CheckResult ping_local() const;
    // The newest run record; nothing when none or the server cannot be read.
    std::optional<Document> last_run() const;
    QString status_text() const;
    // The operator only.
    CheckResult run_backup(const ActorScope& actor, const ProgressCb& progress = {});

    // Hosts of a connection string ("host:port", lower case, sorted): what
    // the screens show in place of the string, which may hold a password.
    static QStringList connection_hosts(const QString& uri);

    // The databases copied, as configured.
    const QStringList& sources() const { return _sources; }
    // The local server as the screens name it: its hosts, never the string.
    QString local_display() const;

private:
    bool _refused_name(const QString& name) const;
    void _check_destination(const QString& name) const;

    QString _remote_uri;
    QString _local_uri;
    QStringList _sources;
    bool _allow_remote = false;
};
