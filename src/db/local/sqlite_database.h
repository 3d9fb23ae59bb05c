#pragma once

#include "db/database.h"
#include "db/local/sqlite_store.h"

#include <functional>
#include <memory>

// The Database interface over a SqliteStore: every call reads the
// collection's documents from the store and filters, orders and updates them
// in memory with the query engine; a filter whose `_id` names ids (plainly,
// with `$eq` or with `$in`, at its top level or in a term of its top-level
// `$and`) reads only the documents filed under them. Writes go through the store's upsert
// and delete, so its one-center rule applies (a document of another center is skipped silently while the
// result still reports it).
class SqliteDatabase : public Database {
public:
    // Asked for the store at every call, so a database over the program's
    // local store follows it when the store moves to another file.
    using StoreProvider = std::function<std::shared_ptr<SqliteStore>()>;

    // `origin` LOCAL_MODE marks every write as a local-mode change (the
    // program's write database in local mode).
    explicit SqliteDatabase(StoreProvider provider, QString name = QStringLiteral("local"),
                            SqliteStore::WriteOrigin origin = SqliteStore::WriteOrigin::MIRROR);
    explicit SqliteDatabase(std::shared_ptr<SqliteStore> store, QString name = QStringLiteral("local"));

    QString name() const override { return _name; }
    std::shared_ptr<Collection> collection(const QString& name) override;
    QStringList list_collection_names() override;

    std::shared_ptr<SqliteStore> store() const { return _provider(); }

private:
    StoreProvider _provider;
    QString _name;
    SqliteStore::WriteOrigin _origin;
};

class SqliteCollection : public Collection {
public:
    SqliteCollection(SqliteDatabase::StoreProvider provider, QString name,
                     SqliteStore::WriteOrigin origin = SqliteStore::WriteOrigin::MIRROR);

    QString name() const override { return _name; }

    // Sort and projection are not applied by find_one; find sorts, skips and
    // limits, and always returns whole documents.
    std::vector<Document> find(const Document& filter = {}, const FindOptions& options = {}) override;
    std::optional<Document> find_one(const Document& filter = {}, const FindOptions& options = {}) override;
    qint64 count_documents(const Document& filter = {}) override;

    InsertOneResult insert_one(const Document& doc) override;
    InsertManyResult insert_many(const std::vector<Document>& docs, bool ordered = true) override;
    // The update engine's operators (db/local/update_engine.h), all applied in
    // one step; an update without any operator is merged as plain fields.
    // Finding and writing happen under the store lock. `modified_count`
    // counts documents whose content changed. `upsert` is ignored: nothing is
    // inserted when nothing matches.
    UpdateResult update_one(const Document& filter, const Document& update,
                            const UpdateOptions& options = {}) override;
    UpdateResult update_many(const Document& filter, const Document& update,
                             const UpdateOptions& options = {}) override;
    UpdateResult replace_one(const Document& filter, const Document& replacement,
                             const UpdateOptions& options = {}) override;
    DeleteResult delete_one(const Document& filter) override;
    DeleteResult delete_many(const Document& filter) override;

    // The store keeps no indexes: these do nothing.
    QString create_index(const IndexModel& index) override;
    void drop_index(const QString& name) override;
    std::vector<Document> list_indexes() override;

private:
    SqliteDatabase::StoreProvider _provider;
    QString _name;
    SqliteStore::WriteOrigin _origin;
};

// The one database over the program's local store; opens the store when needed.
std::shared_ptr<SqliteDatabase> get_sqlite_database();
// The same store as the write database of local mode: its writes are marked
// as local-mode changes.
std::shared_ptr<SqliteDatabase> get_local_mode_database();
