#pragma once

#include "core/errors.h"
#include "db/database.h"
#include "db/database_client.h"
#include "db/mongo/bson_documents.h"

#include <bson/bson.h>

#include <memory>

// The Database interface over a MongoDB server, through libmongoc.
//
// A MongoClient owns a pool of libmongoc clients. Every call pops a client
// from the pool, runs and pushes it back, so one MongoClient and every handle
// made from it may be used from any thread at once. The pool stays open while
// the client or any database or collection handle made from it exists.

typedef struct _mongoc_uri_t mongoc_uri_t;
typedef struct _mongoc_client_pool_t mongoc_client_pool_t;
typedef struct _mongoc_client_t mongoc_client_t;

// ConnectionFailure and AuthenticationFailed live in core/errors.h.

// Throws the error that a failed libmongoc call reported: ConnectionFailure,
// AuthenticationFailed, DuplicateKeyError (also when only the reply's write
// errors name a duplicate key) or DatabaseError with the server's message.
[[noreturn]] void throw_mongo_error(const bson_error_t& error, const bson_t* reply = nullptr);

// The name the server gives an index when none is asked for: each key's field
// and direction joined by "_", as "center_id_1_created_at_-1".
QString default_index_name(const SortSpec& keys);

struct MongoClientOptions {
    int server_selection_timeout_ms = 25000;
    int connect_timeout_ms = 20000;
    int socket_timeout_ms = 20000;
    bool retry_writes = true;
};

struct MongoUriDeleter {
    void operator()(mongoc_uri_t* uri) const;
};
using MongoUriPtr = std::unique_ptr<mongoc_uri_t, MongoUriDeleter>;

// The parsed connection string with the client's options applied over those
// it names itself. The CA bundle becomes the TLS certificate file when it
// exists and the connection uses TLS; otherwise it is left out (with a debug
// record), so a plain local server is never forced onto TLS. Throws
// ConnectionFailure for a connection string that cannot be parsed.
MongoUriPtr make_client_uri(const QString& connection_string, const QString& ca_file = {},
                            const MongoClientOptions& options = {});

class MongoDatabase;

namespace mongo_detail {
class Pool;
}

class MongoClient : public DatabaseClient {
public:
    // Connects lazily: nothing waits for a server here (only a "mongodb+srv"
    // name is looked up). Throws ConnectionFailure for an unusable string.
    explicit MongoClient(const QString& connection_string, const QString& ca_file = {},
                         const MongoClientOptions& options = {});
    ~MongoClient();
    MongoClient(const MongoClient&) = delete;
    MongoClient& operator=(const MongoClient&) = delete;

    std::shared_ptr<Database> database(const QString& name) override;
    std::shared_ptr<MongoDatabase> mongo_database(const QString& name) const;

    // The command {"ping": 1} on "admin"; throws when it fails.
    void ping() override;
    QStringList list_database_names() override;
    void drop_database(const QString& name) override;

private:
    std::shared_ptr<mongo_detail::Pool> _pool;
};

class MongoDatabase : public Database {
public:
    MongoDatabase(std::shared_ptr<mongo_detail::Pool> pool, QString name);

    QString name() const override { return _name; }
    std::shared_ptr<Collection> collection(const QString& name) override;
    QStringList list_collection_names() override;

    // The command {"ping": 1} on "admin"; throws when it fails.
    void ping();
    void drop_database();
    // Dropping a collection that does not exist is not an error.
    void drop_collection(const QString& name);

private:
    std::shared_ptr<mongo_detail::Pool> _pool;
    QString _name;
};

class MongoCollection : public Collection, public BsonCollection {
public:
    MongoCollection(std::shared_ptr<mongo_detail::Pool> pool, QString database_name, QString name);

    QString name() const override { return _name; }

    std::vector<Document> find(const Document& filter = {}, const FindOptions& options = {}) override;
    std::optional<Document> find_one(const Document& filter = {}, const FindOptions& options = {}) override;
    qint64 count_documents(const Document& filter = {}) override;

    // A document without `_id` gets a new ObjectId as its first field.
    InsertOneResult insert_one(const Document& doc) override;
    InsertManyResult insert_many(const std::vector<Document>& docs, bool ordered = true) override;
    UpdateResult update_one(const Document& filter, const Document& update,
                            const UpdateOptions& options = {}) override;
    UpdateResult update_many(const Document& filter, const Document& update,
                             const UpdateOptions& options = {}) override;
    UpdateResult replace_one(const Document& filter, const Document& replacement,
                             const UpdateOptions& options = {}) override;
    DeleteResult delete_one(const Document& filter) override;
    DeleteResult delete_many(const Document& filter) override;

    QString create_index(const IndexModel& index) override;
    void drop_index(const QString& name) override;
    std::vector<Document> list_indexes() override;

    // The documents as the server sends them, and stored as they are given:
    // every BSON kind kept, none decoded.
    // The cursor brings `page_size` documents per batch, each handed on as it comes.
    void find_pages(const Document& filter, const FindOptions& options, qint64 page_size,
                    const PageTaker& take) override;
    std::vector<QByteArray> find_bson(const Document& filter, const FindOptions& options) override;
    void insert_many_bson(const std::vector<QByteArray>& docs, bool ordered) override;

private:
    enum class UpdateKind { One, Many, Replace };
    UpdateResult run_update(UpdateKind kind, const Document& filter, const Document& update,
                            const UpdateOptions& options);

    std::shared_ptr<mongo_detail::Pool> _pool;
    QString _database_name;
    QString _name;
};
