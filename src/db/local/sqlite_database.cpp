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

// The text an `_id` operand is filed under when it is an ObjectId or text.
bool filed_text(const Value& operand, QByteArray& text) {
    if (operand.is_object_id())
        text = operand.as_object_id().hex().toLatin1();
    else if (operand.is_string())
        text = operand.as_string().toUtf8();
    else
        return false;
    return true;
}

// The ids that an `_id` entry names as ObjectIds or text, plainly, through
// `$eq` or through `$in`; nothing when it names no such list.
std::optional<std::vector<QByteArray>> ids_of_entry(const Value* entry) {
    if (!entry)
        return std::nullopt;
    QByteArray one;
    if (filed_text(*entry, one))
        return std::vector<QByteArray>{one};
    if (!entry->is_document())
        return std::nullopt;
    const Document& ops = entry->as_document();
    if (const Value* eq = ops.find(u"$eq"); eq && filed_text(*eq, one))
        return std::vector<QByteArray>{one};
    const Value* in = ops.find(u"$in");
    if (!in || !in->is_array())
        return std::nullopt;
    std::vector<QByteArray> ids;
    ids.reserve(size_t(in->as_array().size()));
    for (const Value& operand : in->as_array()) {
        if (!filed_text(operand, one))
            return std::nullopt;
        ids.push_back(one);
    }
    return ids;
}

// The ids that the filter names through its `_id` entry or through the
// `_id` entry of a term of its top-level `$and` (at any depth of `$and`s):
// whatever else the filter says, every document it matches is filed under
// one of them. Where several terms name ids, the shortest list serves.
// Nothing when no term names such a list, and the filter may match any
// document.
std::optional<std::vector<QByteArray>> named_ids(const Document& filter) {
    std::optional<std::vector<QByteArray>> best = ids_of_entry(filter.find(u"_id"));
    const Value* terms = filter.find(u"$and");
    if (!terms || !terms->is_array())
        return best;
    for (const Value& term : terms->as_array()) {
        if (!term.is_document())
            continue;
        std::optional<std::vector<QByteArray>> named = named_ids(term.as_document());
        if (named && (!best || named->size() < best->size()))
            best = std::move(named);
    }
    return best;
}

// A top-level field that the filter holds equal to one of a list of numbers.
struct NamedNumbers {
    QString field;
    std::vector<double> numbers;
};

// The numbers of an equality: a number, `$eq` of one, or `$in` of numbers only.
std::optional<std::vector<double>> numbers_of_entry(const Value& entry) {
    if (entry.is_number())
        return std::vector<double>{entry.as_double()};
    if (!entry.is_document())
        return std::nullopt;
    const Document& ops = entry.as_document();
    if (const Value* eq = ops.find(u"$eq"); eq && eq->is_number())
        return std::vector<double>{eq->as_double()};
    const Value* in = ops.find(u"$in");
    if (!in || !in->is_array())
        return std::nullopt;
    std::vector<double> numbers;
    for (const Value& operand : in->as_array()) {
        if (!operand.is_number())
            return std::nullopt;
        numbers.push_back(operand.as_double());
    }
    return numbers;
}

// The first top-level field (also in a term of a top-level `$and`, at any
// depth) that the filter holds equal to some number: every document it
// matches holds one of them there, or a value only the query engine can
// compare (see SqliteStore::documents_with_numbers).
std::optional<NamedNumbers> named_numbers(const Document& filter) {
    for (const auto& [key, entry] : filter) {
        if (key == u"$and" && entry.is_array()) {
            for (const Value& term : entry.as_array())
                if (term.is_document())
                    if (std::optional<NamedNumbers> named = named_numbers(term.as_document()))
                        return named;
            continue;
        }
        if (key.startsWith(u'$') || key.contains(u'.') || key == u"_id")
            continue;
        if (std::optional<std::vector<double>> numbers = numbers_of_entry(entry))
            return NamedNumbers{key, std::move(*numbers)};
    }
    return std::nullopt;
}

// Whether the filter says nothing but the ids that named_ids gives: one
// `_id` entry, plain or with `$eq` or `$in` alone.
bool names_ids_alone(const Document& filter) {
    if (filter.size() != 1)
        return false;
    const Value* entry = filter.find(u"_id");
    return entry && (!entry->is_document() || entry->as_document().size() == 1);
}

// The documents a filter can match, in the store's order: those filed under
// the ids it names when the store can look them up, else those that may hold
// the numbers it names for a field, else the whole collection.
class Candidates {
public:
    Candidates(SqliteStore& store, const QString& collection, const Document& filter) {
        if (const std::optional<std::vector<QByteArray>> ids = named_ids(filter)) {
            _named = store.documents_with_ids(collection, *ids);
            _exact = _named && names_ids_alone(filter);
        }
        if (!_named)
            if (const std::optional<NamedNumbers> numbers = named_numbers(filter))
                _named = store.documents_with_numbers(collection, numbers->field, numbers->numbers);
        if (!_named)
            _all = store.documents(collection);
    }
    const std::vector<Document>& docs() const { return _named ? *_named : *_all; }

    // Whether the candidates are the matches themselves: the filter names
    // ids and nothing else, and the store answers by id only while every
    // document is filed under the text of its own ObjectId or text id, which
    // the local rules take to equal that id. The filter need not run then.
    bool exact() const { return _exact; }

private:
    bool _exact = false;
    std::optional<std::vector<Document>> _named;
    SqliteStore::Snapshot _all;
};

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
    const Candidates candidates(*_provider(), _name, filter);
    if (candidates.exact())
        return query_engine::find(candidates.docs(), query_engine::Matcher(), options);
    const query_engine::Matcher matcher(filter);
    return query_engine::find(candidates.docs(), matcher, options);
}

std::optional<Document> SqliteCollection::find_one(const Document& filter, const FindOptions&) {
    const query_engine::Matcher matcher(filter);
    return query_engine::find_one(Candidates(*_provider(), _name, filter).docs(), matcher);
}

qint64 SqliteCollection::count_documents(const Document& filter) {
    const query_engine::Matcher matcher(filter);
    return query_engine::count(Candidates(*_provider(), _name, filter).docs(), matcher);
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

namespace {

// The filter of an update with operators answers as a server's would: its
// match promises that the operators apply, so `{quantity: {$gte: 2}}` does
// not take the text "5" for a number and then fail on its `$inc`. Plain
// merges keep the store's typed comparisons.
query_engine::Matcher atomic_update_matcher(const Document& filter,
                                            const query_engine::ParsedUpdate& parsed) {
    return query_engine::Matcher(filter, query_engine::MatchRules::Local, !parsed.plain_merge);
}

}  // namespace

// Every find-and-write below runs as one step under the store lock, so two
// threads updating the same document (a counter, a roster) cannot both read
// the old value, and a conditional update is won by one caller only.

UpdateResult SqliteCollection::update_one(const Document& filter, const Document& update,
                                          const UpdateOptions&) {
    // A bad filter or update fails here, before anything is read or written.
    const query_engine::ParsedUpdate parsed =
        query_engine::parse_update(update, query_engine::MatchRules::Local);
    const query_engine::Matcher matcher = atomic_update_matcher(filter, parsed);
    const std::shared_ptr<SqliteStore> store = _provider();
    return store->locked([&]() -> UpdateResult {
        std::optional<Document> found =
            query_engine::find_one(Candidates(*store, _name, filter).docs(), matcher);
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
    const query_engine::ParsedUpdate parsed =
        query_engine::parse_update(update, query_engine::MatchRules::Local);
    const query_engine::Matcher matcher = atomic_update_matcher(filter, parsed);
    const std::shared_ptr<SqliteStore> store = _provider();
    return store->locked([&]() -> UpdateResult {
        // The matches are copies: the snapshot is released before writing, so
        // the store need not copy its cache to keep this reader's view intact.
        std::vector<Document> found = query_engine::find(Candidates(*store, _name, filter).docs(), matcher);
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
        std::optional<Document> found =
            query_engine::find_one(Candidates(*store, _name, filter).docs(), matcher);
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
        std::optional<Document> found =
            query_engine::find_one(Candidates(*store, _name, filter).docs(), matcher);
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
        for (const Document& doc : query_engine::find(Candidates(*store, _name, filter).docs(), matcher))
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
