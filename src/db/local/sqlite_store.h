#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One SQLite file of documents: table `documents` (one row per document, its
// JSON in `data`, filed under a collection and a center) and table `meta`
// (key-value text). One connection, usable from every thread, guarded by one
// re-entrant lock that covers each statement together with its commit.
//
// Decoded documents of a collection are kept in memory after the first read,
// in `doc_id` order, and handed out as shared snapshots; documents are
// copy-on-write, so a caller changing its copy never changes the cache. Every
// write through this store updates the cache, and a commit made by any other
// connection (another store on the same file, another program) drops it.
//
// Errors of SQLite are thrown as DatabaseError.
class SqliteStore {
public:
    using Snapshot = std::shared_ptr<const std::vector<Document>>;

    // Who writes: the program in local mode (its writes are marked until they
    // are kept elsewhere, see local_changes) or anything else (a snapshot,
    // the online mirror).
    enum class WriteOrigin { MIRROR, LOCAL_MODE };

    // A document written in local mode and not yet seen on the server.
    struct LocalChange {
        QString collection;
        QString doc_id;
        QString written_at;  // ISO text, UTC
        bool deleted = false;
        Document doc;  // as written; as it was for a deletion
        // The document as the copy held it before its first local change:
        // nothing for a new document. Not known for changes marked by older
        // versions of the program.
        bool before_known = false;
        std::optional<Document> before;
        // The account signed in when the change was made (empty when unknown).
        QString author_id;
        QString author_name;
    };

    // Opens the file (created when missing) in WAL mode and creates the
    // tables and the index when they are missing.
    explicit SqliteStore(const QString& path);
    ~SqliteStore();
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const QString& path() const { return _path; }
    // Closes the connection, ignoring errors. Later calls throw DatabaseError.
    void close();
    bool is_open() const;

    QString get_meta(const QString& key, const QString& default_value = {});
    void set_meta(const QString& key, const QString& value);

    // At least one row of `users`, whatever center it is filed under.
    bool has_local_center_users();

    // Stores one document, replacing the row with the same id. A document
    // without an `_id` gets a new ObjectId, also set on `doc`. A document of
    // another center than the file's local center is not written. True when
    // the document was written.
    bool upsert_document(const QString& collection, Document& doc, WriteOrigin origin = WriteOrigin::MIRROR);
    // upsert_document for each document, in one transaction; the number written.
    qint64 upsert_documents(const QString& collection, std::vector<Document>& docs,
                            WriteOrigin origin = WriteOrigin::MIRROR);

    // Replaces every row of the collection with the given documents (those
    // without `_id` are skipped; no center check), all in one transaction: on
    // an error nothing changes and the error reaches the caller. Returns the
    // number of documents given.
    qint64 replace_collection(const QString& collection, const std::vector<Document>& docs);
    // The same replacement with the documents handed over a page at a time:
    // `fill` runs once, inside the one transaction and under the store lock,
    // and gives each page to the writer it gets; a page is written when it
    // is given, so only the page in hand is held. An error of `fill` or of a
    // write rolls the whole replacement back and reaches the caller. Returns
    // the number of documents given.
    using PageWriter = std::function<void(const std::vector<Document>& page)>;
    qint64 replace_collection_in_pages(const QString& collection,
                                       const std::function<void(const PageWriter& write)>& fill);

    // Nothing when either argument is empty.
    void delete_document(const QString& collection, const QString& doc_id);
    // Deletes the rows with these ids in one transaction; the number deleted.
    qint64 delete_documents(const QString& collection, const QStringList& doc_ids,
                            WriteOrigin origin = WriteOrigin::MIRROR);

    // The marked local-mode changes, oldest first. Replacing or wiping
    // collections leaves them; only clear_local_changes removes them.
    std::vector<LocalChange> local_changes();
    bool has_local_changes();
    // Removes the marks of these changes, except where the document was
    // written again since (its time moved); the number removed.
    qint64 clear_local_changes(const std::vector<LocalChange>& changes);

    // Deletes every row filed under a center other than `center_id` (rows
    // without a center stay). Nothing for an empty id.
    qint64 purge_other_centers(const QString& center_id);
    // The local center: every row and the meta keys that name the center;
    // another center: its rows only. Nothing for an empty id.
    qint64 wipe_local_center(const QString& center_id);

    // The first user whose trimmed user name equals the trimmed input without
    // regard to letter case, skipping users of another center than the local one.
    std::optional<Document> find_local_user_by_username(const QString& username);

    // Every document of the collection, decoded, in `doc_id` order.
    Snapshot documents(const QString& collection);
    // The documents filed under these ids (each once, in `doc_id` order),
    // looked up in the cached collection's sorted ids instead of scanned, so
    // the answer costs what it holds. Nothing when a document of the
    // collection has an `_id` that is neither an ObjectId nor text, or is not
    // the text it is filed under: an equality on `_id` could then match a row
    // filed under another text, and only a scan tells.
    std::optional<std::vector<Document>> documents_with_ids(const QString& collection,
                                                            const std::vector<QByteArray>& doc_ids);
    // The documents that an equality of a top-level field to one of these
    // numbers may match (each once, in `doc_id` order): those holding one of
    // the numbers there, and every one holding a list, a map or a boolean
    // there, which only the query engine can tell. Looked up in an index of
    // the cached collection, made at the first such find and dropped by the
    // next write, so a find of one weekday's slots costs what that day holds.
    // Nothing when the collection cannot be cached.
    std::optional<std::vector<Document>> documents_with_numbers(const QString& collection,
                                                                const QString& field,
                                                                const std::vector<double>& numbers);

    // Runs `step` under the store lock. The lock is re-entrant, so the step
    // may read and write through this store: a find followed by the write it
    // decides is then one step for every other thread of the program.
    template <class Step>
    decltype(auto) locked(Step&& step) {
        std::lock_guard lock(_mutex);
        return step();
    }
    // The distinct collection names of the stored rows, sorted.
    QStringList collection_names();

    struct EncodedRow;

private:
    class Statement;
    class Transaction;
    enum StatementId : int;
    // Readers get the cached vector through a lease that counts them; a
    // writer changes the vector in place only when no lease is out, and
    // otherwise gives the cache a copy, so a snapshot never changes.
    struct CachedCollection {
        std::shared_ptr<std::vector<Document>> docs;
        std::shared_ptr<std::atomic<int>> readers = std::make_shared<std::atomic<int>>(0);
        std::vector<QByteArray> ids;  // UTF-8, in the same order as docs
        // The ids read with the collection, one after another; those ids
        // refer into it rather than holding a copy each.
        QByteArray id_storage;
        // Documents whose `_id` is not plainly the id they are filed under;
        // while any is cached, finds by id scan.
        qsizetype irregular_ids = 0;
        // Per top-level field, the rows by the number they hold there; made
        // on demand and dropped whenever the documents change.
        struct NumberIndex {
            std::unordered_map<double, std::vector<size_t>> rows;
            std::vector<size_t> others;  // lists, maps and booleans
        };
        QHash<QString, std::shared_ptr<const NumberIndex>> number_indexes;
    };
    static Snapshot lease(const CachedCollection& cached);
    // The cached documents at the rows that `pick` names for the cached
    // collection (each once, in `doc_id` order), the collection read into the
    // cache first when it is not there; nothing when `pick` gives nothing or
    // the collection cannot be cached.
    template <class Pick>
    std::optional<std::vector<Document>> cached_rows(const QString& collection, const Pick& pick);

    void check_open() const;
    [[noreturn]] void fail(const QString& what) const;
    void exec(const char* sql);
    void add_missing_local_change_columns();
    sqlite3_stmt* statement(StatementId id);
    QString local_center_id();
    void write_meta(const QString& key, const QString& value);
    bool upsert_allowed(const QString& row_center, const QString& local_center) const;
    // Binds the row to a statement taking (collection, doc_id, center_id, data, updated_at) and runs it.
    static void run_row(Statement& st, const QByteArray& collection, const EncodedRow& row,
                        const QByteArray& updated_at);
    void write_row(const QByteArray& collection, const EncodedRow& row, const QByteArray& updated_at);

    // Cache upkeep; the store lock must be held.
    void sync_with_other_connections();
    void drop_cache();
    void drop_cache(const QString& collection);
    CachedCollection* writable_cache(const QString& collection);
    void cache_put(const QString& collection, const QByteArray& doc_id, const Document& doc);
    void cache_remove(const QString& collection, const QSet<QByteArray>& doc_ids);

    QString _path;
    sqlite3* _db = nullptr;
    mutable std::recursive_mutex _mutex;
    std::vector<sqlite3_stmt*> _statements;
    QHash<QString, CachedCollection> _cache;
    QHash<QString, quint64> _collection_writes;  // per collection, to tell a read that raced a write
    quint64 _epoch = 0;                          // bumped whenever the whole cache is dropped
    qint64 _data_version = -1;
};

// ---- The program's own local store: one file per installation ----

// `sqlite/tesmora_local.db` in the data folder when one is configured, else
// in `TesmoraData` in the home folder (FileManager::local_store_path, settled
// when the data folder changes); creates the folder when it went missing.
QString resolve_sqlite_path();
// The local store, opened on first use and opened again on the newly resolved
// file when the path changed since the last call (the old one is closed).
std::shared_ptr<SqliteStore> get_sqlite_connection();
// Closes the local store, ignoring errors; a later call opens it again.
void close_sqlite();

QString get_meta(const QString& key, const QString& default_value = {});
void set_meta(const QString& key, const QString& value);
bool has_local_center_users();
// The copy holds local-mode changes that the server has not seen.
bool has_local_changes();
bool upsert_document(const QString& collection, Document& doc);
qint64 replace_collection(const QString& collection, const std::vector<Document>& docs);
void delete_document(const QString& collection, const QString& doc_id);
qint64 purge_other_centers(const QString& center_id);
qint64 wipe_local_center(const QString& center_id);
std::optional<Document> find_local_user_by_username(const QString& username);
