/*
 * Acts as a document database server on top of one local SQLite file. A client turns its
 * connection string into an absolute path and shares one Server per path with the other live
 * clients of the process; databases and collections are light handles that hold this Server and a
 * "database.collection" namespace. Reads filter a decoded snapshot in memory. Document writes pass
 * the fault checks first, then hold the server's write mutex while they read the current
 * documents, check ids and unique keys, and store the result. Index definitions live in one
 * catalog entry of the file and serve the uniqueness checks and listings.
 */
#include "db/file_server/file_server.h"

#include "db/file_server/file_server_documents.h"

#include "config/settings.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "db/local/sqlite_store.h"
#include "db/mongo/bson_codec.h"
#include "db/mongo/mongo_database.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace {

// ---- Faults (test seam) ----

struct FaultState {
    // Guards the fields below. The state is one per process, so a fault set here reaches clients
    // of any file.
    std::mutex mutex;
    bool refuse_connections = false;
    bool refuse_authentication = false;
    // Counts down with each write it fails. An empty collection name beside it matches every
    // collection, whereas an empty name in the $inc and read faults switches those off.
    int fail_writes = 0;
    QString fail_writes_collection;
    QString fail_inc_collection;
    QString fail_reads_collection;
    QString before_write_collection;
    std::function<void()> before_write;
    int pings = 0;
};

FaultState& faults() {
    static FaultState state;
    return state;
}

void check_reachable(const QString& path) {
    // When both refusals are set, the connection one wins, as a server that cannot be reached
    // never gets to check an account.
    FaultState& f = faults();
    std::lock_guard lock(f.mutex);
    if (f.refuse_connections)
        throw ConnectionFailure(QStringLiteral("%1: Connection refused").arg(path));
    if (f.refuse_authentication)
        throw AuthenticationFailed(QStringLiteral("Authentication failed."));
}

void check_read(const QString& path, const QString& collection) {
    // Has to come before the lock below: check_reachable takes the same mutex, which is not
    // recursive, and would block on it.
    check_reachable(path);
    FaultState& f = faults();
    std::lock_guard lock(f.mutex);
    if (!f.fail_reads_collection.isEmpty() && f.fail_reads_collection == collection)
        throw DatabaseError(QStringLiteral("Read failed on %1 (injected fault)").arg(collection));
}

void check_write(const QString& path, const QString& collection, const Document* update = nullptr) {
    check_reachable(path);
    FaultState& f = faults();
    std::function<void()> step;
    {
        std::lock_guard lock(f.mutex);
        // Emptying the slot before the step runs makes it run once; a write the step makes to this
        // same collection then finds no step and does not recurse.
        if (f.before_write && f.before_write_collection == collection)
            step = std::exchange(f.before_write, {});
    }
    // Outside the lock: the step writes through the stand-in itself.
    if (step)
        step();
    // Locked afresh after the step, so faults that the step sets or clears already count for this
    // write.
    std::lock_guard lock(f.mutex);
    if (update && !f.fail_inc_collection.isEmpty() && f.fail_inc_collection == collection &&
        update->contains("$inc"))
        throw DatabaseError(QStringLiteral("Update with $inc failed on %1 (injected fault)").arg(collection));
    // With a count of 2 and no collection name, the next two writes to any collection throw and
    // the third goes through. The $inc fault above has no count and stays until it is changed or
    // cleared.
    if (f.fail_writes > 0 && (f.fail_writes_collection.isEmpty() || f.fail_writes_collection == collection)) {
        --f.fail_writes;
        throw DatabaseError(QStringLiteral("Write failed on %1 (injected fault)").arg(collection));
    }
}

// ---- Indexes ----

struct IndexSpec {
    QString name;
    SortSpec keys;
    bool unique = false;
    bool sparse = false;
    std::optional<Document> partial;

    // Directions are reduced to their sign, so a key given as 5 is stored and listed as 1.
    Document key_document() const {
        Document keys_doc;
        for (const SortKey& k : keys)
            keys_doc.set(k.field, k.direction < 0 ? -1 : 1);
        return keys_doc;
    }
    Document to_document() const {
        Document d{{QStringLiteral("v"), 2},
                   {QStringLiteral("key"), key_document()},
                   {QStringLiteral("name"), name}};
        // False flags and a missing filter are left out of the document; from_document reads them
        // back as unset.
        if (unique)
            d.set(QStringLiteral("unique"), true);
        if (sparse)
            d.set(QStringLiteral("sparse"), true);
        if (partial)
            d.set(QStringLiteral("partialFilterExpression"), *partial);
        return d;
    }
    static IndexSpec from_document(const Document& d) {
        IndexSpec s;
        s.name = d.string("name");
        for (const auto& [field, dir] : d[u"key"].as_document())
            s.keys.push_back({field, dir.as_int() < 0 ? -1 : 1});
        s.unique = d[u"unique"].truthy();
        s.sparse = d[u"sparse"].truthy();
        if (const Value* p = d.find(u"partialFilterExpression"); p && p->is_document())
            s.partial = p->as_document();
        return s;
    }
    bool same_keys(const IndexSpec& o) const {
        if (keys.size() != o.keys.size())
            return false;
        // Position matters: keys (a, b) and (b, a) are different indexes. Of a direction only the
        // sign counts.
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].field != o.keys[i].field || (keys[i].direction < 0) != (o.keys[i].direction < 0))
                return false;
        return true;
    }
    bool same_partial(const IndexSpec& o) const {
        // Two absent filters are equal. The first test also ensures that both exist by the time
        // they are compared.
        return partial.has_value() == o.partial.has_value() && (!partial || *partial == *o.partial);
    }
    bool same_definition(const IndexSpec& o) const {
        return same_keys(o) && unique == o.unique && sparse == o.sparse && same_partial(o);
    }
};

// Numbers of equal value are one key, as on the server.
Value key_part(const Value& v) {
    // A double 2.0 becomes the integer 2, so both give the same key, while 2.5 stays a double.
    // Below the bound, which lies under 2^53, each whole double is exact and the cast loses
    // nothing.
    if (v.is_double() && std::isfinite(v.as_double()) && v.as_double() == std::trunc(v.as_double()) &&
        std::abs(v.as_double()) < 9.0e15)
        return qint64(v.as_double());
    return file_server_documents::encode_value(v);
}

class UniqueChecker {
public:
    UniqueChecker(QString ns, const IndexSpec& spec) : _ns(std::move(ns)), _spec(spec) {
        if (spec.partial)
            _partial.emplace(*spec.partial);
    }

    // The key the document is indexed under, or nothing when it is not indexed.
    std::optional<QByteArray> key_of(const Document& doc) const {
        std::vector<Value> parts;
        bool any_present = false;
        for (const SortKey& k : _spec.keys) {
            std::optional<Value> v = file_server_documents::resolve_path(doc, k.field);
            any_present = any_present || v.has_value();
            // An absent field counts as null, so under a unique index on (a, b) the documents {a:
            // 1} and {a: 1, b: null} have the same key.
            parts.push_back(key_part(v.value_or(Value())));
        }
        // A sparse index leaves a document out when it has none of the key fields. With keys (a,
        // b), {a: 1} is still indexed and can still collide.
        if (_spec.sparse && !any_present)
            return std::nullopt;
        if (_partial && !_partial->matches(doc))
            return std::nullopt;
        // The parts are written as one JSON array, which keeps their borders: the strings "a",
        // "bc" and "ab", "c" give different keys.
        return dump_json_value(Value(Array(std::move(parts))));
    }

    [[noreturn]] void fail(const Document& doc) const {
        QStringList parts;
        // The message shows the values as the document holds them, not the evened-out key parts.
        for (const SortKey& k : _spec.keys)
            parts << QStringLiteral("%1: %2").arg(
                k.field, file_server_documents::short_text(
                             file_server_documents::resolve_path(doc, k.field).value_or(Value())));
        throw DuplicateKeyError(
            QStringLiteral("E11000 duplicate key error collection: %1 index: %2 dup key: { %3 }")
                .arg(_ns, _spec.name, parts.join(QStringLiteral(", "))));
    }

private:
    QString _ns;
    // A copy, because the specs may come from a temporary list that is gone before the first key
    // is asked for.
    IndexSpec _spec;
    std::optional<file_server_documents::Query> _partial;
};

// The keys held under the unique indexes of a collection, to which documents
// are added one by one; adding one whose key is held already throws.
class UniqueKeys {
public:
    UniqueKeys(const QString& ns, const std::vector<IndexSpec>& specs) {
        for (const IndexSpec& spec : specs)
            if (spec.unique)
                _indexes.emplace_back(UniqueChecker(ns, spec), QSet<QByteArray>());
    }

    // The documents already stored; old duplicates among them are not a
    // new write's fault and are let be.
    void hold(const Document& doc) {
        for (auto& [checker, seen] : _indexes)
            if (std::optional<QByteArray> key = checker.key_of(doc))
                seen.insert(*key);
    }

    // Nothing is recorded when the document is refused.
    void add(const Document& doc) {
        std::vector<std::optional<QByteArray>> keys;
        keys.reserve(_indexes.size());
        // First pass: test the document against all indexes before recording anything. If keys
        // were recorded along the way, a document refused by the second index would leave its key
        // in the first, and a later document of an unordered insert would be refused for it.
        for (const auto& [checker, seen] : _indexes) {
            keys.push_back(checker.key_of(doc));
            if (keys.back() && seen.contains(*keys.back()))
                checker.fail(doc);
        }
        for (size_t i = 0; i < _indexes.size(); ++i)
            if (keys[i])
                _indexes[i].second.insert(*keys[i]);
    }

    bool empty() const { return _indexes.empty(); }

private:
    std::vector<std::pair<UniqueChecker, QSet<QByteArray>>> _indexes;
};

// The _id index is not part of the catalog, so its duplicates are found by comparing ids and
// reported here under its fixed name.
[[noreturn]] void fail_duplicate_id(const QString& ns, const Value& id) {
    throw DuplicateKeyError(
        QStringLiteral("E11000 duplicate key error collection: %1 index: _id_ dup key: { _id: %2 }")
            .arg(ns, file_server_documents::short_text(id)));
}

// One meta entry holds the definitions for all namespaces, as a document that maps each namespace
// to an array of index documents.
const QString INDEX_CATALOG_KEY = QStringLiteral("server_indexes");

bool valid_database_name(const QString& name) {
    if (name.isEmpty())
        return false;
    // A dot is refused because the first dot of a namespace ends the database name: "shop.a.b" is
    // collection "a.b" of database "shop".
    for (QChar c : name)
        if (c == u'.' || c == u'/' || c == u'\\' || c == u' ' || c == u'"' || c == u'$' || c == QChar(0))
            return false;
    return true;
}

}  // namespace

// ---- The shared state of one file ----

namespace file_server_detail {

// The state behind all handles to one file: the store, the write lock and the decoded documents.
// open_server hands out the same object for the same path, and it lives as long as a client,
// database or collection holds it.
class Server {
public:
    explicit Server(const QString& path) : path(path) {
        // SQLite can create a missing file but not the folder it should go in.
        QDir().mkpath(QFileInfo(path).absolutePath());
        try {
            store = std::make_shared<SqliteStore>(path);
        } catch (const DatabaseError& e) {
            // Turned into the error that make_database_client promises for a connection string it
            // cannot use.
            throw ConnectionFailure(QStringLiteral("Cannot open the server file: %1").arg(e.message()));
        }
    }

    const QString path;
    std::shared_ptr<SqliteStore> store;
    // Writes of this process, so the unique-key check and the write are one step.
    std::recursive_mutex write_mutex;

    // Gives the decoded documents of a namespace, decoding them again only after the store hands
    // out a different vector. The result is shared and read-only, so a caller can go through it
    // without a lock.
    std::shared_ptr<const std::vector<Document>> documents(const QString& ns) {
        SqliteStore::Snapshot raw = store->documents(ns);
        std::lock_guard lock(_cache_mutex);
        Decoded& cached = _decoded[ns];
        // The store hands out the same vector until the collection changes;
        // holding it keeps that vector alive, so its address identifies it.
        if (cached.raw && cached.raw.get() == raw.get())
            return cached.docs;
        // A new vector, not a refill of the cached one: readers may still be going through the old
        // one, which lives until the last of them lets go.
        auto docs = std::make_shared<std::vector<Document>>();
        docs->reserve(raw->size());
        for (const Document& d : *raw)
            docs->push_back(file_server_documents::decode_document(d));
        cached.raw = std::move(raw);
        cached.docs = docs;
        return docs;
    }

    // Stores documents whose ids and keys have already been checked. The callers hold write_mutex
    // from reading the current documents up to this call; without that, another thread could store
    // the same key in between.
    void write(const QString& ns, const std::vector<Document>& docs) {
        if (docs.empty())
            return;
        std::vector<Document> encoded;
        encoded.reserve(docs.size());
        for (const Document& d : docs)
            encoded.push_back(file_server_documents::encode_document(d, true));
        store->upsert_documents(ns, encoded);
    }

    // Every namespace's index definitions, in the order they were made.
    Document catalog() {
        const QString text = store->get_meta(INDEX_CATALOG_KEY);
        if (text.isEmpty())
            return {};
        std::optional<Document> parsed = parse_json_document(text.toUtf8());
        // Text that does not parse counts as an empty catalog, just as a missing entry does.
        return parsed ? file_server_documents::decode_value(*parsed).as_document() : Document();
    }
    // Replaces the whole catalog, so a caller must hold write_mutex from the catalog() call it
    // started with; otherwise a change made in between to another namespace would be lost.
    void save_catalog(const Document& catalog) {
        store->set_meta(INDEX_CATALOG_KEY,
                        QString::fromUtf8(dump_json(file_server_documents::encode_document(catalog, false))));
    }
    std::vector<IndexSpec> indexes(const QString& ns) {
        std::vector<IndexSpec> out;
        const Document all = catalog();
        for (const Value& d : all[ns].as_array())
            out.push_back(IndexSpec::from_document(d.as_document()));
        return out;
    }

    // Namespaces holding documents or indexes.
    QStringList namespaces() {
        QStringList names = store->collection_names();
        // A catalog entry is enough to make a namespace exist, even with an empty list of indexes
        // and no documents.
        for (const QString& ns : catalog().keys())
            if (!names.contains(ns))
                names << ns;
        names.sort();
        return names;
    }

    void drop_namespace(const QString& ns) {
        std::lock_guard lock(write_mutex);
        // The documents go first, then the index definitions, so that a collection made later
        // under this name does not inherit old unique keys.
        store->replace_collection(ns, {});
        Document cat = catalog();
        if (cat.remove(ns))
            save_catalog(cat);
    }

    // Changes documents one after the other, as a server does: each new
    // version must not repeat a key held by the others as they stand at that
    // moment (those changed before it in their new form). Returns how many of
    // the changes, from the first, can be written; `error` holds the refusal
    // of the next one, if any.
    size_t accept_in_order(const QString& ns, const std::vector<Document>& current,
                           const std::vector<std::pair<size_t, Document>>& changes,
                           std::exception_ptr& error) {
        // Keeps a running count of the holders of each key and moves it along with each accepted
        // change. Each change names a position in `current`, and a position may occur once only,
        // since the old version is taken from there.
        std::vector<UniqueChecker> checkers;
        for (const IndexSpec& spec : indexes(ns))
            if (spec.unique)
                checkers.emplace_back(ns, spec);
        if (checkers.empty())
            return changes.size();
        // How many documents hold each key now; old duplicates are let be.
        std::vector<QHash<QByteArray, int>> held(checkers.size());
        for (const Document& doc : current)
            for (size_t i = 0; i < checkers.size(); ++i)
                if (std::optional<QByteArray> key = checkers[i].key_of(doc))
                    ++held[i][*key];
        for (size_t n = 0; n < changes.size(); ++n) {
            const Document& before = current[changes[n].first];
            const Document& after = changes[n].second;
            std::vector<std::optional<QByteArray>> old_keys, new_keys;
            for (size_t i = 0; i < checkers.size(); ++i) {
                old_keys.push_back(checkers[i].key_of(before));
                new_keys.push_back(checkers[i].key_of(after));
                // A key the document already had passes, even if an old duplicate shares it. Order
                // decides the rest: with A holding 1 and B holding 2, changing A to 2 and then B
                // to 3 is refused at A, whereas B first and A second is accepted in full.
                if (new_keys[i] && new_keys[i] != old_keys[i] && held[i].value(*new_keys[i]) > 0) {
                    // Thrown and caught on the spot to keep the error for later: the caller first
                    // writes the changes accepted so far, then throws it again.
                    try {
                        checkers[i].fail(after);
                    } catch (...) {
                        error = std::current_exception();
                    }
                    return n;
                }
            }
            // Reached when all indexes have accepted the change. The old key is let go before the
            // new one is taken, so an unchanged key held once drops to 0 and returns to 1.
            for (size_t i = 0; i < checkers.size(); ++i) {
                if (old_keys[i] && --held[i][*old_keys[i]] <= 0)
                    held[i].remove(*old_keys[i]);
                if (new_keys[i])
                    ++held[i][*new_keys[i]];
            }
        }
        return changes.size();
    }

    // Throws when a changed document repeats a key of another one.
    void check_unique(const QString& ns, const std::vector<Document>& docs,
                      const std::vector<bool>& changed) {
        // Holds the unchanged documents first and adds the changed ones afterwards, so a changed
        // document is compared with all unchanged ones wherever it stands in the list. `changed`
        // needs one entry per document.
        UniqueKeys keys(ns, indexes(ns));
        if (keys.empty())
            return;
        for (size_t i = 0; i < docs.size(); ++i)
            if (!changed[i])
                keys.hold(docs[i]);
        for (size_t i = 0; i < docs.size(); ++i)
            if (changed[i])
                keys.add(docs[i]);
    }

private:
    struct Decoded {
        SqliteStore::Snapshot raw;
        std::shared_ptr<const std::vector<Document>> docs;
    };
    std::mutex _cache_mutex;
    QHash<QString, Decoded> _decoded;
};

}  // namespace file_server_detail

using file_server_detail::Server;

namespace {

std::shared_ptr<Server> open_server(const QString& path) {
    static std::mutex mutex;
    // Weak pointers, so this table does not keep a file open after its last user is gone.
    static QHash<QString, std::weak_ptr<Server>> servers;
    // Held while the server is being made as well, so two threads that open one path at once end
    // up with the same Server. Two of them would have separate write mutexes, and their unique-key
    // checks could miss each other's writes.
    std::lock_guard lock(mutex);
    if (std::shared_ptr<Server> open = servers.value(path).lock())
        return open;
    // Drops the entries of closed files, so the table does not grow with each path ever opened.
    servers.removeIf([](const auto& entry) { return entry.value().expired(); });
    auto server = std::make_shared<Server>(path);
    servers.insert(path, server);
    return server;
}

}  // namespace

// ---- Connection strings ----

QString file_server_path(const QString& connection_string) {
    const QString text = connection_string.trimmed();
    if (!is_file_server_uri(text))
        throw ConnectionFailure(QStringLiteral("Not a file connection string"));
    const QString rest = text.mid(5);
    QString path;
    if (rest.startsWith(QStringLiteral("//"))) {
        const QUrl url(text);
        if (!url.isValid() || !(url.host().isEmpty() || url.host() == u"localhost"))
            throw ConnectionFailure(
                QStringLiteral("A file connection string must name a file on this machine"));
        // The URL form is percent-decoded, so "a%20b.db" names "a b.db"; the two other forms are
        // taken as written.
        path = url.path();
    } else if (QDir::isAbsolutePath(rest)) {
        path = rest;
    } else {
        path = QDir(base_dir()).filePath(rest);
    }
    if (rest.trimmed().isEmpty() || path.isEmpty() || path.endsWith(u'/') || QFileInfo(path).isDir())
        throw ConnectionFailure(QStringLiteral("The file connection string names no file"));
    // One spelling per file: "/srv/./a.db" and "/srv/a.db" both become "/srv/a.db" and so share
    // one Server in open_server.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// ---- Client ----

FileServerClient::FileServerClient(const QString& connection_string)
    : _server(open_server(file_server_path(connection_string))) {}

FileServerClient::~FileServerClient() = default;

QString FileServerClient::path() const {
    return _server->path;
}

std::shared_ptr<Database> FileServerClient::database(const QString& name) {
    return server_database(name);
}

std::shared_ptr<FileServerDatabase> FileServerClient::server_database(const QString& name) const {
    return std::make_shared<FileServerDatabase>(_server, name);
}

void FileServerClient::ping() {
    {
        FaultState& f = faults();
        std::lock_guard lock(f.mutex);
        // Counted before the checks, so a refused ping counts too. The block ends here to release
        // the mutex that check_reachable takes next.
        ++f.pings;
    }
    check_reachable(_server->path);
    try {
        // The value is not used; the read is there to make the store answer, and its failure is
        // reported as a lost connection.
        _server->store->get_meta(INDEX_CATALOG_KEY);
    } catch (const DatabaseError& e) {
        throw ConnectionFailure(e.message());
    }
}

QStringList FileServerClient::list_database_names() {
    check_reachable(_server->path);
    QStringList names;
    for (const QString& ns : _server->namespaces()) {
        const QString db = ns.section(u'.', 0, 0);
        if (!db.isEmpty() && !names.contains(db))
            names << db;
    }
    names.sort();
    return names;
}

void FileServerClient::drop_database(const QString& name) {
    // Goes through a database handle, whose constructor refuses an invalid name before anything is
    // dropped.
    FileServerDatabase(_server, name).drop_database();
}

// ---- Database ----

FileServerDatabase::FileServerDatabase(std::shared_ptr<Server> server, QString name)
    : _server(std::move(server)), _name(std::move(name)) {
    if (!valid_database_name(_name))
        throw DatabaseError(QStringLiteral("Invalid database name: '%1'").arg(_name));
}

std::shared_ptr<Collection> FileServerDatabase::collection(const QString& name) {
    return std::make_shared<FileServerCollection>(_server, _name, name);
}

QStringList FileServerDatabase::list_collection_names() {
    check_reachable(_server->path);
    // The dot belongs to the prefix: without it, database "shop" would also list the collections
    // of "shop2".
    const QString prefix = _name + u'.';
    QStringList names;
    for (const QString& ns : _server->namespaces())
        if (ns.startsWith(prefix))
            names << ns.mid(prefix.size());
    return names;
}

void FileServerDatabase::drop_collection(const QString& name) {
    check_reachable(_server->path);
    _server->drop_namespace(_name + u'.' + name);
}

void FileServerDatabase::drop_database() {
    check_reachable(_server->path);
    const QString prefix = _name + u'.';
    // Held around the listing and all the drops, so no write of this process can add a collection
    // to the database halfway through.
    std::lock_guard lock(_server->write_mutex);
    for (const QString& ns : _server->namespaces())
        if (ns.startsWith(prefix))
            _server->drop_namespace(ns);
}

// ---- Collection ----

FileServerCollection::FileServerCollection(std::shared_ptr<Server> server, QString database_name,
                                           QString name)
    : _server(std::move(server)),
      _database_name(std::move(database_name)),
      _name(std::move(name)),
      _namespace(_database_name + u'.' + _name) {
    if (_name.isEmpty() || _name.contains(u'$') || _name.contains(QChar(0)))
        throw DatabaseError(QStringLiteral("Invalid collection name: '%1'").arg(_name));
}

namespace {

// The stored documents a find answers, in its order, each as projected and
// handed to `each`.
template <class Each>
void for_each_found(const std::vector<Document>& docs, const Document& filter, const FindOptions& options,
                    const Each& each) {
    std::vector<size_t> rows = file_server_documents::matching_rows(docs, filter);
    const qint64 skip = std::max<qint64>(0, options.skip);
    // Tells the sort how many leading rows matter: skip 20 and limit 10 need the first 30. Without
    // a limit it gets -1, for all rows.
    if (!options.sort.empty())
        file_server_documents::sort_rows(rows, docs, options.sort,
                                         options.limit > 0 ? skip + options.limit : -1);
    const file_server_documents::Projection projection(options.projection.value_or(Document()));
    qint64 given = 0;
    // The skip is cut to the number of rows, so skipping past the end gives no documents instead
    // of an index out of range.
    for (size_t i = size_t(std::min<qint64>(skip, qint64(rows.size()))); i < rows.size(); ++i) {
        if (options.limit > 0 && given >= options.limit)
            break;
        each(projection.apply(docs[rows[i]]));
        ++given;
    }
}

}  // namespace

std::vector<Document> FileServerCollection::find(const Document& filter, const FindOptions& options) {
    check_read(_server->path, _name);
    // This pointer keeps the snapshot alive through the loop, even if a write makes the server
    // cache a newer one meanwhile.
    const auto docs = _server->documents(_namespace);
    std::vector<Document> out;
    for_each_found(*docs, filter, options, [&](Document doc) { out.push_back(std::move(doc)); });
    return out;
}

void FileServerCollection::find_pages(const Document& filter, const FindOptions& options, qint64 page_size,
                                      const PageTaker& take) {
    check_read(_server->path, _name);
    const auto docs = _server->documents(_namespace);
    const size_t size = size_t(std::max<qint64>(1, page_size));
    std::vector<Document> page;
    page.reserve(size);
    for_each_found(*docs, filter, options, [&](const Document& doc) {
        // Through BSON, as the server would send it: a copy of its own.
        page.push_back(from_bson(to_bson(doc).get()));
        if (page.size() >= size) {
            // No lock is held here, so `take` may call the database, even to write to this
            // collection; the pages still to come show the snapshot taken at the start.
            take(page);
            page.clear();
        }
    });
    // The last, shorter page: five documents at a page size of 2 arrive as 2, 2 and 1. With no
    // match, `take` is not called.
    if (!page.empty())
        take(page);
}

std::optional<Document> FileServerCollection::find_one(const Document& filter, const FindOptions& options) {
    FindOptions one = options;
    // Replaces the caller's limit but keeps sort and skip, so the answer is the first document in
    // the requested order after the skipped ones.
    one.limit = 1;
    std::vector<Document> found = find(filter, one);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

qint64 FileServerCollection::count_documents(const Document& filter) {
    check_read(_server->path, _name);
    const auto docs = _server->documents(_namespace);
    return qint64(file_server_documents::matching_rows(*docs, filter).size());
}

InsertOneResult FileServerCollection::insert_one(const Document& doc) {
    // A refused document makes insert_many throw, so once it returns there is one id to take.
    const InsertManyResult many = insert_many({doc});
    return {many.inserted_ids.front()};
}

InsertManyResult FileServerCollection::insert_many(const std::vector<Document>& docs, bool ordered) {
    check_write(_server->path, _name);
    std::vector<Document> prepared;
    prepared.reserve(docs.size());
    InsertManyResult result;
    for (const Document& doc : docs) {
        const Value* id = doc.find(u"_id");
        prepared.push_back(id && id->truthy()
                               ? file_server_documents::with_id_first(doc, *id)
                               : file_server_documents::with_id_first(doc, ObjectId::generate()));
        result.inserted_ids.push_back(prepared.back()[u"_id"]);
    }

    // From here to the write is one step: the ids and keys gathered below stay true because other
    // writers of this process wait.
    std::lock_guard lock(_server->write_mutex);
    const auto current = _server->documents(_namespace);
    QSet<QString> ids;
    for (const Document& d : *current)
        ids.insert(file_server_documents::id_text(d));
    UniqueKeys keys(_namespace, _server->indexes(_namespace));
    for (const Document& d : *current)
        keys.hold(d);

    // Each document is checked against what is stored and the documents
    // accepted before it.
    std::vector<Document> accepted;
    std::exception_ptr first_error;
    for (const Document& doc : prepared) {
        try {
            const QString id = file_server_documents::id_text(doc);
            if (ids.contains(id))
                fail_duplicate_id(_namespace, doc[u"_id"]);
            // May throw, so the id is recorded after it; a refused document leaves neither id nor
            // keys behind to block a later one.
            keys.add(doc);
            ids.insert(id);
            accepted.push_back(doc);
        } catch (const DatabaseError&) {
            // An unordered insert goes on after a refusal, but the caller gets the first error
            // only.
            if (!first_error)
                first_error = std::current_exception();
            if (ordered)
                break;
        }
    }
    // Written before the error is thrown. If the second of three documents is a duplicate, an
    // ordered insert stores the first and an unordered one the first and third; both then throw.
    _server->write(_namespace, accepted);
    if (first_error)
        std::rethrow_exception(first_error);
    return result;
}

UpdateResult FileServerCollection::update_one(const Document& filter, const Document& update,
                                              const UpdateOptions& options) {
    return run_update(UpdateKind::One, filter, update, options);
}

UpdateResult FileServerCollection::update_many(const Document& filter, const Document& update,
                                               const UpdateOptions& options) {
    return run_update(UpdateKind::Many, filter, update, options);
}

UpdateResult FileServerCollection::replace_one(const Document& filter, const Document& replacement,
                                               const UpdateOptions& options) {
    return run_update(UpdateKind::Replace, filter, replacement, options);
}

UpdateResult FileServerCollection::run_update(UpdateKind kind, const Document& filter, const Document& update,
                                              const UpdateOptions& options) {
    // A replacement has no operators, so it is not shown to the $inc fault.
    check_write(_server->path, _name, kind == UpdateKind::Replace ? nullptr : &update);
    file_server_documents::ParsedUpdate parsed;
    if (kind == UpdateKind::Replace) {
        for (const auto& entry : update)
            if (entry.first.startsWith(u'$'))
                throw DatabaseError(
                    QStringLiteral("The replacement document must not contain update operators"));
    } else {
        // Parsed before the lock and before any matching, so an update that cannot be parsed
        // throws even when no document matches.
        parsed = file_server_documents::parse_update(update);
    }

    std::lock_guard lock(_server->write_mutex);
    const auto current = _server->documents(_namespace);
    // One and Replace stop at the first match; -1 asks for all matches.
    const std::vector<size_t> rows =
        file_server_documents::matching_rows(*current, filter, kind == UpdateKind::Many ? -1 : 1);

    UpdateResult result;

    if (rows.empty()) {
        if (!options.upsert)
            return result;
        std::vector<Document> state = *current;
        std::vector<bool> changed(state.size(), false);
        Document base;
        // The new document starts from the fields the filter fixes: filter {sku: "a"} with {$set:
        // {qty: 1}} gives sku "a" and qty 1. A replacement is used as it stands, without these
        // fields.
        file_server_documents::equality_fields(filter, base);
        Document doc =
            kind == UpdateKind::Replace ? update : file_server_documents::apply_update(base, parsed, true);
        Value id = doc[u"_id"];
        // Since a replacement does not start from `base`, an _id fixed by the filter has to be
        // fetched from there. Without one in either place, a new id is made.
        if (kind == UpdateKind::Replace && id.is_null())
            id = base[u"_id"];
        if (id.is_null())
            id = ObjectId::generate();
        doc = file_server_documents::with_id_first(doc, id);
        // The filter matched nothing, yet the id may be taken: {_id: 1, status: "open"} misses a
        // stored document 1 that is closed. Writing without this check would overwrite it, since
        // the store upserts by id.
        for (const Document& d : *current)
            if (file_server_documents::id_text(d) == file_server_documents::id_text(doc))
                fail_duplicate_id(_namespace, id);
        state.push_back(doc);
        // Marks the new document alone as changed, so it is tested against all stored ones while
        // duplicates among those are let be.
        changed.push_back(true);
        _server->check_unique(_namespace, state, changed);
        _server->write(_namespace, {doc});
        result.upserted_id = id;
        return result;
    }

    // All new versions are worked out before the first is written, so an operator or id error on a
    // later document leaves the collection as it was.
    std::vector<std::pair<size_t, Document>> changes;
    for (size_t row : rows) {
        const Document& before = (*current)[row];
        Document after;
        if (kind == UpdateKind::Replace) {
            const Value* id = update.find(u"_id");
            // A replacement without an _id keeps the stored one; one that brings its own is tested
            // against it below.
            after = file_server_documents::with_id_first(update, id ? *id : before[u"_id"]);
        } else {
            after = file_server_documents::apply_update(before, parsed, false);
        }
        file_server_documents::check_id_unchanged(before, after);
        ++result.matched_count;
        // Counts as matched but not as modified, and is not written: setting a field to the value
        // it already has gives matched 1, modified 0.
        if (after == before)
            continue;
        ++result.modified_count;
        changes.emplace_back(row, std::move(after));
    }
    if (changes.empty())
        return result;
    // A refused document ends the update; the ones changed before it stay
    // changed, as on a server.
    std::exception_ptr refusal;
    const size_t accepted = _server->accept_in_order(_namespace, *current, changes, refusal);
    std::vector<Document> written;
    written.reserve(accepted);
    for (size_t i = 0; i < accepted; ++i)
        written.push_back(std::move(changes[i].second));
    // If the third of five changes is refused, the first two are written here. The refusal is then
    // thrown, and the counts in `result` do not reach the caller.
    _server->write(_namespace, written);
    if (refusal)
        std::rethrow_exception(refusal);
    return result;
}

DeleteResult FileServerCollection::delete_one(const Document& filter) {
    check_write(_server->path, _name);
    std::lock_guard lock(_server->write_mutex);
    const auto current = _server->documents(_namespace);
    // The search runs under the write lock, so the document found is still there, in the same
    // form, when it is deleted by its id.
    const std::vector<size_t> rows = file_server_documents::matching_rows(*current, filter, 1);
    if (rows.empty())
        return {};
    return {_server->store->delete_documents(_namespace,
                                             {file_server_documents::id_text((*current)[rows.front()])})};
}

DeleteResult FileServerCollection::delete_many(const Document& filter) {
    check_write(_server->path, _name);
    std::lock_guard lock(_server->write_mutex);
    const auto current = _server->documents(_namespace);
    QStringList ids;
    for (size_t row : file_server_documents::matching_rows(*current, filter))
        ids << file_server_documents::id_text((*current)[row]);
    // Nothing matched: the default result reports 0 deleted and the store is not called.
    if (ids.isEmpty())
        return {};
    return {_server->store->delete_documents(_namespace, ids)};
}

QString FileServerCollection::create_index(const IndexModel& index) {
    check_reachable(_server->path);
    if (index.keys.empty())
        throw DatabaseError(QStringLiteral("Index keys cannot be empty."));
    IndexSpec spec;
    spec.keys = index.keys;
    spec.name = index.name.isEmpty() ? default_index_name(index.keys) : index.name;
    spec.unique = index.unique;
    spec.sparse = index.sparse;
    spec.partial = index.partial_filter;
    // The _id index exists for each collection without being stored, so asking for it succeeds and
    // changes nothing, whatever name was requested.
    if (spec.keys.size() == 1 && spec.keys.front().field == u"_id")
        return QStringLiteral("_id_");
    if (spec.name == u"_id_")
        throw DatabaseError(QStringLiteral("The index name '_id_' is reserved for the _id index"));

    std::lock_guard lock(_server->write_mutex);
    Document catalog = _server->catalog();
    std::vector<IndexSpec> existing;
    for (const Value& d : catalog[_namespace].as_array())
        existing.push_back(IndexSpec::from_document(d.as_document()));
    // Asking again for the same index under the same name does nothing. The same name with another
    // definition is refused, and so are the same keys and filter under another name, even where
    // unique or sparse differ.
    for (const IndexSpec& other : existing) {
        if (other.name == spec.name) {
            if (other.same_definition(spec))
                return spec.name;
            throw DatabaseError(QStringLiteral("An existing index has the same name as the requested index. "
                                               "Requested index: %1, existing index: %2")
                                    .arg(file_server_documents::short_text(spec.to_document()),
                                         file_server_documents::short_text(other.to_document())));
        }
        if (other.same_keys(spec) && other.same_partial(spec))
            throw DatabaseError(
                QStringLiteral("Index already exists with a different name: %1").arg(other.name));
    }
    if (spec.unique) {
        // Starts empty and adds the stored documents one by one, so the first duplicate among them
        // throws before the catalog is touched and the index is not made.
        UniqueKeys keys(_namespace, {spec});
        const auto docs = _server->documents(_namespace);
        for (const Document& doc : *docs)
            keys.add(doc);
    }
    Array specs = catalog[_namespace].as_array();
    specs.push_back(spec.to_document());
    catalog.set(_namespace, specs);
    _server->save_catalog(catalog);
    return spec.name;
}

void FileServerCollection::drop_index(const QString& name) {
    check_reachable(_server->path);
    if (name == u"_id_")
        throw DatabaseError(QStringLiteral("cannot drop _id index"));
    std::lock_guard lock(_server->write_mutex);
    Document catalog = _server->catalog();
    std::vector<Value> kept;
    bool found = false;
    // Sorts the definitions into the one to drop and those to keep; the kept ones retain their
    // order and are saved unchanged.
    for (const Value& d : catalog[_namespace].as_array()) {
        if (d.as_document().string("name") == name)
            found = true;
        else
            kept.push_back(d);
    }
    if (!found)
        throw DatabaseError(QStringLiteral("index not found with name [%1]").arg(name));
    // An empty list still marks the collection as made: a server keeps it,
    // with its `_id_` index, when its last other index goes.
    catalog.set(_namespace, Array(std::move(kept)));
    _server->save_catalog(catalog);
}

std::vector<Document> FileServerCollection::list_indexes() {
    check_reachable(_server->path);
    std::vector<Document> out;
    const std::vector<IndexSpec> specs = _server->indexes(_namespace);
    // The server lists no indexes for a collection that does not exist.
    if (specs.empty() && !_server->catalog().contains(_namespace) && _server->documents(_namespace)->empty())
        return out;
    // Made up on the spot, because create_index never puts the _id index into the catalog.
    out.push_back(Document{{QStringLiteral("v"), 2},
                           {QStringLiteral("key"), Document{{QStringLiteral("_id"), 1}}},
                           {QStringLiteral("name"), QStringLiteral("_id_")}});
    for (const IndexSpec& spec : specs)
        out.push_back(spec.to_document());
    return out;
}

// ---- Faults ----

void FileServerFaults::refuse_connections(bool on) {
    std::lock_guard lock(faults().mutex);
    faults().refuse_connections = on;
}

void FileServerFaults::refuse_authentication(bool on) {
    std::lock_guard lock(faults().mutex);
    faults().refuse_authentication = on;
}

void FileServerFaults::fail_next_writes(int count, const QString& collection) {
    std::lock_guard lock(faults().mutex);
    // Replaces what is left of an earlier count instead of adding to it; 0 or a negative number
    // switches the fault off.
    faults().fail_writes = std::max(0, count);
    faults().fail_writes_collection = collection;
}

void FileServerFaults::fail_inc_writes(const QString& collection) {
    std::lock_guard lock(faults().mutex);
    // Stays in force until it is set again or cleared; an empty name switches it off.
    faults().fail_inc_collection = collection;
}

void FileServerFaults::fail_reads(const QString& collection) {
    std::lock_guard lock(faults().mutex);
    faults().fail_reads_collection = collection;
}

void FileServerFaults::before_next_write(const QString& collection, std::function<void()> step) {
    std::lock_guard lock(faults().mutex);
    faults().before_write_collection = collection;
    // There is one slot, so a second call before the step has run replaces both the step and its
    // collection.
    faults().before_write = std::move(step);
}

void FileServerFaults::clear() {
    FaultState& f = faults();
    // Held over all the resets, so another thread sees either the old faults or none, not a
    // mixture.
    std::lock_guard lock(f.mutex);
    f.before_write_collection.clear();
    f.before_write = {};
    f.refuse_connections = false;
    f.refuse_authentication = false;
    f.fail_writes = 0;
    f.fail_writes_collection.clear();
    f.fail_inc_collection.clear();
    f.fail_reads_collection.clear();
    f.pings = 0;
}

int FileServerFaults::pings() {
    std::lock_guard lock(faults().mutex);
    // The number since the process started or since the last clear(), over all files together.
    return faults().pings;
}
