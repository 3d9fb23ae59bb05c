/*
 * Chooses the client that serves a connection string: an installed factory comes first, then the
 * file server for "file:" text, else MongoDB. The factory sits in one process-wide slot guarded by
 * a mutex.
 */
#include "db/database_client.h"

#include "config/frozen_runtime.h"
#include "db/file_server/file_server.h"
#include "db/mongo/mongo_database.h"

#include <QDir>
#include <QMutex>

namespace {

struct FactoryOverride {
    QMutex mutex;
    DatabaseClientFactory factory;
};

FactoryOverride& factory_override() {
    static FactoryOverride o;
    return o;
}

}  // namespace

bool is_file_server_uri(const QString& connection_string) {
    return connection_string.trimmed().startsWith(QStringLiteral("file:"), Qt::CaseInsensitive);
}

std::unique_ptr<DatabaseClient> make_database_client(const QString& connection_string) {
    DatabaseClientFactory factory;
    {
        FactoryOverride& o = factory_override();
        QMutexLocker lock(&o.mutex);
        // Copied under the lock and called after its release, so a factory may itself install
        // another one without blocking on this mutex, which is not recursive.
        factory = o.factory;
    }
    if (factory)
        return factory(connection_string);
    if (is_file_server_uri(connection_string))
        return std::make_unique<FileServerClient>(connection_string);
    // The adapter leaves the bundle out (with a debug record) when the file is missing.
    const QString ca_file = QDir(exe_dir()).filePath(CA_BUNDLE_FILE);
    return std::make_unique<MongoClient>(connection_string, ca_file, MongoClientOptions{});
}

void set_database_client_factory(DatabaseClientFactory factory) {
    FactoryOverride& o = factory_override();
    QMutexLocker lock(&o.mutex);
    o.factory = std::move(factory);
}
