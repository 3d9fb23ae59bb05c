#include "db/local/sqlite_database.h"

#include "db/local/query_engine.h"
#include "db/local/update_engine.h"

namespace {

// The text under which a decoded document's row is filed: the hex of an
// ObjectId, the text of anything else; empty when the document has no id.
QString row_id(const Document& doc) {
    const Value* id = doc.find(u"_id");
    if (!id || !id->truthy())
        return {};
    return id->text();
}

}  // namespace

SqliteDatabase::SqliteDatabase(StoreProvider provider, QString name, SqliteStore::WriteOrigin origin)
    : _provider(std::move(provider)), _name(std::move(name)), _origin(origin) {}

SqliteDatabase::SqliteDatabase(std::shared_ptr<SqliteStore> store, QString name)
    : _provider([store = std::move(store)] { return store; }),
      _name(std::move(name)),
      _origin(SqliteStore::WriteOrigin::MIRROR) {}

std::shared_ptr<Collection> SqliteDatabase::collection(const QString& name) {
    return std::make_shared<SqliteCollection>(_provider, name, _origin);
}

QStringList SqliteDatabase::list_collection_names() {
    return store()->collection_names();
}

SqliteCollection::SqliteCollection(SqliteDatabase::StoreProvider provider, QString name,
                                   SqliteStore::WriteOrigin origin)
    : _provider(std::move(provider)), _name(std::move(name)), _origin(origin) {}

std::vector<Document> SqliteCollection::find(const Document& filter, const FindOptions& options) {
    const query_engine::Matcher matcher(filter);
    const SqliteStore::Snapshot docs = _provider()->documents(_name);
    return query_engine::find(*docs, matcher, options);
}

std::optional<Document> SqliteCollection::find_one(const Document& filter, const FindOptions&) {
    const query_engine::Matcher matcher(filter);
    const SqliteStore::Snapshot docs = _provider()->documents(_name);
    return query_engine::find_one(*docs, matcher);
}

qint64 SqliteCollection::count_documents(const Document& filter) {
    const query_engine::Matcher matcher(filter);
    const SqliteStore::Snapshot docs = _provider()->documents(_name);
    return query_engine::count(*docs, matcher);
}

InsertOneResult SqliteCollection::insert_one(const Document& doc) {
    Document copy = doc;
    if (!copy[u"_id"].truthy())
        copy.set(QStringLiteral("_id"), ObjectId::generate());
    _provider()->upsert_document(_name, copy, _origin);
    return {copy[u"_id"]};
}

InsertManyResult SqliteCollection::insert_many(const std::vector<Document>& docs, bool) {
    std::vector<Document> copies = docs;
    for (Document& copy : copies)
        if (!copy[u"_id"].truthy())
            copy.set(QStringLiteral("_id"), ObjectId::generate());
    _provider()->upsert_documents(_name, copies, _origin);
    InsertManyResult result;
    result.inserted_ids.reserve(copies.size());
    for (const Document& copy : copies)
        result.inserted_ids.push_back(copy[u"_id"]);
    return result;
}

// Every find-and-write below runs as one step under the store lock, so two
// threads updating the same document (a counter, a roster) cannot both read
// the old value, and a conditional update is won by one caller only.

UpdateResult SqliteCollection::update_one(const Document& filter, const Document& update,
                                          const UpdateOptions&) {
    // A bad filter or update fails here, before anything is read or written.
    const query_engine::Matcher matcher(filter);
    const query_engine::ParsedUpdate parsed =
        query_engine::parse_update(update, query_engine::MatchRules::Local);
    const std::shared_ptr<SqliteStore> store = _provider();
    return store->locked([&]() -> UpdateResult {
        std::optional<Document> found = query_engine::find_one(*store->documents(_name), matcher);
        if (!found)
            return {};
        Document updated = query_engine::apply_update(*found, parsed, query_engine::MatchRules::Local);
        if (updated == *found)
            return {1, 0, {}};
        // A document of another center than the copy's is not written: say so.
        const qint64 written = store->upsert_document(_name, updated, _origin) ? 1 : 0;
        return {written, written, {}};
    });
}

UpdateResult SqliteCollection::update_many(const Document& filter, const Document& update,
                                           const UpdateOptions&) {
    const query_engine::Matcher matcher(filter);
    const query_engine::ParsedUpdate parsed =
        query_engine::parse_update(update, query_engine::MatchRules::Local);
    const std::shared_ptr<SqliteStore> store = _provider();
    return store->locked([&]() -> UpdateResult {
        // The matches are copies: the snapshot is released before writing, so
        // the store need not copy its cache to keep this reader's view intact.
        std::vector<Document> found = query_engine::find(*store->documents(_name), matcher);
        std::vector<Document> changed;
        qint64 unchanged = 0;
        // Every document is updated before any is written: an update that
        // fails on one of them changes none.
        for (const Document& doc : found) {
            Document updated = query_engine::apply_update(doc, parsed, query_engine::MatchRules::Local);
            if (updated == doc)
                ++unchanged;
            else
                changed.push_back(std::move(updated));
        }
        const qint64 written = changed.empty() ? 0 : store->upsert_documents(_name, changed, _origin);
        return {unchanged + written, written, {}};
    });
}

UpdateResult SqliteCollection::replace_one(const Document& filter, const Document& replacement,
                                           const UpdateOptions&) {
    const query_engine::Matcher matcher(filter);
    const std::shared_ptr<SqliteStore> store = _provider();
    return store->locked([&]() -> UpdateResult {
        std::optional<Document> found = query_engine::find_one(*store->documents(_name), matcher);
        if (!found)
            return {};
        Document copy = replacement;
        if (copy[u"_id"].is_null())
            copy.set(QStringLiteral("_id"), (*found)[u"_id"]);
        const qint64 written = store->upsert_document(_name, copy, _origin) ? 1 : 0;
        return {written, written, {}};
    });
}

DeleteResult SqliteCollection::delete_one(const Document& filter) {
    const query_engine::Matcher matcher(filter);
    const std::shared_ptr<SqliteStore> store = _provider();
    return store->locked([&]() -> DeleteResult {
        std::optional<Document> found = query_engine::find_one(*store->documents(_name), matcher);
        const QString id = found ? row_id(*found) : QString();
        if (id.isEmpty())
            return {};
        return {store->delete_documents(_name, {id}, _origin)};
    });
}

DeleteResult SqliteCollection::delete_many(const Document& filter) {
    const query_engine::Matcher matcher(filter);
    const std::shared_ptr<SqliteStore> store = _provider();
    return store->locked([&]() -> DeleteResult {
        QStringList ids;
        for (const Document& doc : query_engine::find(*store->documents(_name), matcher))
            if (QString id = row_id(doc); !id.isEmpty())
                ids.push_back(id);
        if (ids.isEmpty())
            return {};
        return {store->delete_documents(_name, ids, _origin)};
    });
}

QString SqliteCollection::create_index(const IndexModel& index) {
    if (!index.name.isEmpty())
        return index.name;
    QStringList parts;
    for (const SortKey& key : index.keys)
        parts << key.field << QString::number(key.direction);
    return parts.join(u'_');
}

void SqliteCollection::drop_index(const QString&) {}

std::vector<Document> SqliteCollection::list_indexes() {
    return {};
}

std::shared_ptr<SqliteDatabase> get_sqlite_database() {
    static const auto database =
        std::make_shared<SqliteDatabase>(SqliteDatabase::StoreProvider(&get_sqlite_connection));
    get_sqlite_connection();
    return database;
}

std::shared_ptr<SqliteDatabase> get_local_mode_database() {
    static const auto database =
        std::make_shared<SqliteDatabase>(SqliteDatabase::StoreProvider(&get_sqlite_connection),
                                         QStringLiteral("local"), SqliteStore::WriteOrigin::LOCAL_MODE);
    get_sqlite_connection();
    return database;
}
