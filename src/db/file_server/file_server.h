#pragma once

#include "db/database.h"
#include "db/database_client.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A document database server kept in one SQLite file, selected by a `file:`
// connection string. It stands in for the MongoDB server on a machine without
// one: a development run on one machine, and the tests of everything that
// talks to the server.
//
// Connection strings: `file:///abs/path/server.db`, `file:/abs/path/server.db`,
// or `file:relative/server.db` (relative to the program folder).
//
// Storage: the file is a local-store file (SqliteStore) of its own, never the
// program's local copy, and one store per file is shared by every client of
// this process. A document of database D and collection C is filed under the
// store's collection "D.C" (the server's own namespace form; database names
// hold no "."). ObjectIds and datetimes keep their types through the file,
// except that an `_id` held as 24-digit hex text reads back as an ObjectId.
// Index definitions live in the store's meta table. Several programs may
// share the file: SQLite serialises their writes and each sees the others'
// commits; only the unique-index check of one program cannot see a write
// another program makes at the very same moment.
//
// What the server does beyond the local query engine:
// - updates take operators only: `$set` and `$unset` (dotted paths, numeric
//   segments index into lists), `$inc` (a missing field counts as 0, whole
//   numbers stay whole), `$setOnInsert` (only when an upsert inserts); two
//   operators touching the same path are refused, as is an update of `_id`;
// - upsert: the inserted document is built from the filter's equality fields
//   (also inside `$and`; dotted keys make nested fields) and the update, with
//   the filter's `_id` or a new ObjectId;
// - insert_one of an `_id` already stored is a duplicate key error;
// - projections: inclusion or exclusion, dotted paths too, `_id` kept unless
//   excluded; a path named with one of its parents is a path collision;
// - filters and sort keys may name dotted paths (through sub-documents and
//   lists); otherwise the local engine's matching and ordering apply;
// - unique indexes, compound, sparse and partial, are enforced on every
//   write, with the server's "E11000 duplicate key error" text; a list value
//   is indexed as a whole, not element by element; an update changes its
//   documents one after the other and stops at the first refused one,
//   keeping those it changed before;
// - a collection stays made (listing `_id_`) when its last index goes;
// - `$exists` in a partial filter follows the local engine (a stored null
//   counts as absent).
class FileServerDatabase;

namespace file_server_detail {
class Server;
}

// The file a `file:` connection string names. Throws ConnectionFailure for a
// string that names no file.
QString file_server_path(const QString& connection_string);

class FileServerClient : public DatabaseClient {
public:
    // Opens (and creates) the file. Throws ConnectionFailure when it cannot.
    explicit FileServerClient(const QString& connection_string);
    ~FileServerClient() override;

    std::shared_ptr<Database> database(const QString& name) override;
    std::shared_ptr<FileServerDatabase> server_database(const QString& name) const;
    void ping() override;
    QStringList list_database_names() override;
    void drop_database(const QString& name) override;

    QString path() const;

private:
    std::shared_ptr<file_server_detail::Server> _server;
};

class FileServerDatabase : public Database {
public:
    FileServerDatabase(std::shared_ptr<file_server_detail::Server> server, QString name);

    QString name() const override { return _name; }
    std::shared_ptr<Collection> collection(const QString& name) override;
    // Collections holding documents or indexes, sorted.
    QStringList list_collection_names() override;
    // Dropping a collection that does not exist is not an error.
    void drop_collection(const QString& name);
    void drop_database();

private:
    std::shared_ptr<file_server_detail::Server> _server;
    QString _name;
};

class FileServerCollection : public Collection {
public:
    FileServerCollection(std::shared_ptr<file_server_detail::Server> server, QString database_name,
                         QString name);

    QString name() const override { return _name; }
    // "database.collection".
    QString full_name() const { return _namespace; }

    std::vector<Document> find(const Document& filter = {}, const FindOptions& options = {}) override;
    // Each page is made afresh from the stored form, as a server's cursor
    // sends it: the reader holds its own copy of the page alone, not a
    // share of this process's decoded collection.
    void find_pages(const Document& filter, const FindOptions& options, qint64 page_size,
                    const PageTaker& take) override;
    // Honours sort, skip and projection like find.
    std::optional<Document> find_one(const Document& filter = {}, const FindOptions& options = {}) override;
    qint64 count_documents(const Document& filter = {}) override;

    // A document without `_id` gets a new ObjectId as its first field.
    InsertOneResult insert_one(const Document& doc) override;
    // Ordered: the documents before the first refused one are stored;
    // unordered: every document that can be stored is. Then the first error
    // is thrown.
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
    // Throws DatabaseError "index not found with name [...]" for a missing one.
    void drop_index(const QString& name) override;
    // `_id_` first, then the others in the order they were made, as
    // {v, key, name, unique?, sparse?, partialFilterExpression?}.
    std::vector<Document> list_indexes() override;

private:
    enum class UpdateKind { One, Many, Replace };
    UpdateResult run_update(UpdateKind kind, const Document& filter, const Document& update,
                            const UpdateOptions& options);

    std::shared_ptr<file_server_detail::Server> _server;
    QString _database_name;
    QString _name;
    QString _namespace;
};

// Test seam: faults of the stand-in, process-wide and safe to set from any
// thread; clear() turns them all off.
//  - refuse_connections: every call of a client, database or collection
//    throws ConnectionFailure "<file>: Connection refused" (making handles
//    still works, as with the real client);
//  - refuse_authentication: every call throws AuthenticationFailed
//    "Authentication failed.";
//  - fail_next_writes: the next `count` document writes (insert, update,
//    replace, delete), only those on `collection` when one is named, throw
//    DatabaseError;
//  - fail_inc_writes: every update carrying `$inc` on that collection throws
//    DatabaseError (an empty name turns it off);
//  - fail_reads: every find, find_one and count on that collection throws
//    DatabaseError (an empty name turns it off);
//  - before_next_write: `step` runs once, on the calling thread, as the
//    next document write on `collection` begins (before any fault of that
//    write), so a test can change the data between two writes of one call.
// Collections are named without their database. pings() counts the pings
// made since the last clear(), refused ones included.
class FileServerFaults {
public:
    static void refuse_connections(bool on = true);
    static void refuse_authentication(bool on = true);
    static void fail_next_writes(int count, const QString& collection = {});
    static void fail_inc_writes(const QString& collection);
    static void fail_reads(const QString& collection);
    static void before_next_write(const QString& collection, std::function<void()> step);
    static void clear();
    static int pings();
};
