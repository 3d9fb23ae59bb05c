#include "db/local/sqlite_store.h"

#include "access/session.h"
#include "core/center_id.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/store_codec.h"
#include "diagnostics/logging.h"
#include "files/file_manager.h"
#include "platform/owner_only.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

// ---- Rows ready to be written ----

struct SqliteStore::EncodedRow {
    QByteArray doc_id;     // empty: the document has no id and is not written
    QByteArray center_id;  // empty: filed under no center (NULL)
    QByteArray data;
    QString center_text;
};

namespace {

// The id under which a row is filed; empty when the document has none.
QByteArray id_text(const Document& doc) {
    const Value* id = doc.find(u"_id");
    if (!id || !id->truthy())
        return {};
    return id->text().toUtf8();
}

// Whether the document's `_id` is the id it is filed under, as an ObjectId
// or as text: then an equality on `_id` with an id or a text matches it
// exactly when the operand's text is that id.
bool filed_under_own_id(const Document& doc, QByteArrayView doc_id) {
    const Value* id = doc.find(u"_id");
    if (!id || !(id->is_object_id() || id->is_string()))
        return false;
    if (id->is_object_id())
        return doc_id == QByteArrayView(id->as_object_id().hex().toLatin1());
    return doc_id == QByteArrayView(id->as_string().toUtf8());
}

// The document's row. Serialising first would change nothing here: the row
// center and the id read ids and datetimes as the same text that
// serialize_doc writes, and _dump writes them that way anyway.
SqliteStore::EncodedRow encode_row(const QString& collection, const Document& doc) {
    SqliteStore::EncodedRow row;
    row.doc_id = id_text(doc);
    if (row.doc_id.isEmpty())
        return row;
    row.center_text = sqlite_center_id(collection, doc);
    row.center_id = row.center_text.toUtf8();
    row.data = store_codec::_dump(doc);
    return row;
}

// Decodes rows on background threads while the caller is still reading
// them: the reader hands over batches as they fill, so reading and decoding
// overlap. A collection of one batch is decoded by the caller alone. Stops
// and joins on destruction.
class DecodePipeline {
public:
    static constexpr size_t BATCH = 2048;

    ~DecodePipeline() {
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _cv.notify_all();
        for (auto& t : _threads)
            t.join();
    }

    void add(QByteArray text) {
        if (_batches.empty() || _batches.back()->texts.size() == BATCH) {
            if (!_batches.empty())
                hand_over(_batches.back().get());
            _batches.push_back(std::make_unique<Batch>());
            _batches.back()->texts.reserve(BATCH);
        }
        _batches.back()->texts.push_back(std::move(text));
    }

    // Every document, in the order added; the caller helps with what is left.
    std::vector<Document> finish() {
        if (!_batches.empty())
            decode(*_batches.back());
        for (Batch* batch = take(false); batch; batch = take(false))
            decode(*batch);
        {
            std::lock_guard lock(_mutex);
            _closed = true;
        }
        _cv.notify_all();
        for (auto& t : _threads)
            t.join();
        _threads.clear();
        if (_error)
            std::rethrow_exception(_error);
        size_t total = 0;
        for (const auto& batch : _batches)
            total += batch->docs.size();
        std::vector<Document> docs;
        docs.reserve(total);
        for (const auto& batch : _batches)
            std::move(batch->docs.begin(), batch->docs.end(), std::back_inserter(docs));
        return docs;
    }

private:
    struct Batch {
        std::vector<QByteArray> texts;
        std::vector<Document> docs;
    };

    // Each text is decoded inside its own buffer (a QByteArray's data ends
    // with a NUL), which goes right after.
    static void decode(Batch& batch) {
        batch.docs.resize(batch.texts.size());
        for (size_t i = 0; i < batch.texts.size(); ++i)
            batch.docs[i] = store_codec::_load_in_place(batch.texts[i].data());
        batch.texts = {};
    }

    void hand_over(Batch* batch) {
        if (_threads.empty() && !_no_threads) {
            const unsigned hw = unsigned(std::max(1, QThread::idealThreadCount()));
            for (unsigned w = 0; w < std::min(hw, 8u); ++w) {
                try {
                    _threads.emplace_back([this] { work(); });
                } catch (const std::system_error&) {
                    break;  // fewer helpers, or none: the caller decodes the rest
                }
            }
            _no_threads = _threads.empty();
        }
        {
            std::lock_guard lock(_mutex);
            _pending.push_back(batch);
        }
        _cv.notify_one();
    }

    // The next waiting batch; with `wait`, blocks until there is one or the
    // pipeline closes. Nothing when there is none.
    Batch* take(bool wait) {
        std::unique_lock lock(_mutex);
        if (wait)
            _cv.wait(lock, [&] { return !_pending.empty() || _closed; });
        if (_pending.empty())
            return nullptr;
        Batch* batch = _pending.front();
        _pending.pop_front();
        return batch;
    }

    void work() {
        try {
            while (Batch* batch = take(true))
                decode(*batch);
        } catch (...) {
            std::lock_guard lock(_mutex);
            if (!_error)
                _error = std::current_exception();
        }
    }

    std::vector<std::unique_ptr<Batch>> _batches;
    std::deque<Batch*> _pending;
    std::vector<std::thread> _threads;
    bool _no_threads = false;
    bool _closed = false;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::exception_ptr _error;
};

// Encodes documents on background threads, in chunks taken in order, while
// the caller writes the rows that are ready. Stops and joins on destruction.
class EncodePipeline {
public:
    static constexpr size_t CHUNK = 256;

    EncodePipeline(const QString& collection, const std::vector<Document>& docs)
        : _collection(collection),
          _docs(docs),
          _rows(docs.size()),
          _chunks((docs.size() + CHUNK - 1) / CHUNK) {
        _ready = std::make_unique<std::atomic<bool>[]>(_chunks);
        for (size_t c = 0; c < _chunks; ++c)
            _ready[c] = false;
        const unsigned hw = unsigned(std::max(1, QThread::idealThreadCount()));
        // With a single core or a single chunk there is nothing to overlap: the caller encodes.
        const unsigned workers =
            hw > 1 && _chunks > 1 ? std::min<unsigned>({hw - 1, 3u, unsigned(_chunks)}) : 0;
        for (unsigned w = 0; w < workers; ++w) {
            try {
                _threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: fewer helpers, or none
            }
        }
        _inline = _threads.empty();
    }
    ~EncodePipeline() {
        _stop = true;
        for (auto& t : _threads)
            t.join();
    }

    const SqliteStore::EncodedRow& row(size_t i) {
        const size_t c = i / CHUNK;
        if (_inline) {
            if (!_ready[c])
                encode_chunk(c);
        } else if (!_ready[c].load(std::memory_order_acquire)) {
            std::unique_lock lock(_mutex);
            _cv.wait(lock, [&] { return _ready[c].load(std::memory_order_acquire) || _error; });
            if (_error)
                std::rethrow_exception(_error);
        }
        return _rows[i];
    }

private:
    void encode_chunk(size_t c) {
        const size_t end = std::min(_docs.size(), (c + 1) * CHUNK);
        for (size_t i = c * CHUNK; i < end; ++i)
            _rows[i] = encode_row(_collection, _docs[i]);
        _ready[c].store(true, std::memory_order_release);
    }
    void work() {
        try {
            for (size_t c = _next++; c < _chunks && !_stop; c = _next++) {
                encode_chunk(c);
                std::lock_guard lock(_mutex);
                _cv.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(_mutex);
            _error = std::current_exception();
            _cv.notify_all();
        }
    }

    const QString& _collection;
    const std::vector<Document>& _docs;
    std::vector<SqliteStore::EncodedRow> _rows;
    const size_t _chunks;
    std::unique_ptr<std::atomic<bool>[]> _ready;
    std::atomic<size_t> _next{0};
    std::atomic<bool> _stop{false};
    bool _inline = false;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::exception_ptr _error;
    std::vector<std::thread> _threads;
};

const char* const SCHEMA =
    "CREATE TABLE IF NOT EXISTS documents ("
    " collection TEXT NOT NULL,"
    " doc_id TEXT NOT NULL,"
    " center_id TEXT,"
    " data TEXT NOT NULL,"
    " updated_at TEXT NOT NULL,"
    " PRIMARY KEY (collection, doc_id));"
    "CREATE INDEX IF NOT EXISTS idx_documents_center ON documents (collection, center_id);"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    // Documents written in local mode that the server has not seen: the
    // document as written (or as it was when deleted), kept apart from
    // `documents` so that replacing a collection never drops the mark.
    "CREATE TABLE IF NOT EXISTS local_changes ("
    " collection TEXT NOT NULL,"
    " doc_id TEXT NOT NULL,"
    " written_at TEXT NOT NULL,"
    " deleted INTEGER NOT NULL,"
    " data TEXT NOT NULL,"
    " PRIMARY KEY (collection, doc_id));";

// Added to `local_changes` after files were already in use, so older files
// get them when they are opened: the document as the copy held it before its
// first local change (NULL in marks of older versions: not known; empty text:
// none, a new document) and who made the change.
const char* const LOCAL_CHANGE_COLUMNS[][2] = {
    {"before_data", "ALTER TABLE local_changes ADD COLUMN before_data TEXT"},
    {"author_id", "ALTER TABLE local_changes ADD COLUMN author_id TEXT NOT NULL DEFAULT ''"},
    {"author_name", "ALTER TABLE local_changes ADD COLUMN author_name TEXT NOT NULL DEFAULT ''"},
};

// The signed-in account in local mode, which made the change.
std::pair<QByteArray, QByteArray> local_change_author() {
    const std::shared_ptr<Session> session = Session::current();
    const std::optional<Document> user = session ? session->user() : std::nullopt;
    if (!user)
        return {};
    QString name = user->value(u"full_name").text().trimmed();
    if (name.isEmpty())
        name = user->value(u"username").text().trimmed();
    return {user->value(u"_id").text().trimmed().toUtf8(), name.toUtf8()};
}

const QString META_CENTER_ID = QStringLiteral("center_id");

}  // namespace

// ---- Statements ----

enum SqliteStore::StatementId : int {
    BEGIN,
    COMMIT,
    GET_META,
    SET_META,
    HAS_USERS,
    UPSERT,
    INSERT,
    DELETE_COLLECTION,
    DELETE_DOCUMENT,
    DELETE_ALL,
    DELETE_CENTER,
    PURGE_OTHERS,
    SELECT_COLLECTION,
    COLLECTION_NAMES,
    DATA_VERSION,
    MARK_WRITTEN,
    MARK_DELETED,
    SELECT_MARKS,
    CLEAR_MARK,
    HAS_MARKS,
    STATEMENT_COUNT
};

// A cached statement in use: reset and unbound when the scope ends, so no
// statement keeps a read transaction open.
class SqliteStore::Statement {
public:
    Statement(SqliteStore& store, StatementId id) : _store(store), _st(store.statement(id)) {}
    ~Statement() {
        sqlite3_reset(_st);
        sqlite3_clear_bindings(_st);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The bytes must stay alive until the statement is reset.
    void bind_static(int i, const QByteArray& utf8) {
        check(sqlite3_bind_text(_st, i, utf8.constData(), int(utf8.size()), SQLITE_STATIC));
    }
    void bind(int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(_st, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    void bind_null(int i) { check(sqlite3_bind_null(_st, i)); }
    void bind_text_or_null(int i, const QByteArray& utf8) {
        if (utf8.isEmpty())
            bind_null(i);
        else
            bind_static(i, utf8);
    }

    // True for a row, false when done.
    bool step() {
        const int rc = sqlite3_step(_st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        _store.fail(QStringLiteral("SQLite statement failed"));
    }
    void run() {
        while (step()) {
        }
    }
    // Valid until the next step.
    QByteArrayView view(int col) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(_st, col));
        return QByteArrayView(p, sqlite3_column_bytes(_st, col));
    }
    QByteArray bytes(int col) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(_st, col));
        return QByteArray(p, sqlite3_column_bytes(_st, col));
    }
    QString text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_st, col));
        return QString::fromUtf8(p, sqlite3_column_bytes(_st, col));
    }
    qint64 int64(int col) const { return sqlite3_column_int64(_st, col); }
    bool is_null(int col) const { return sqlite3_column_type(_st, col) == SQLITE_NULL; }
    void reset() {
        sqlite3_reset(_st);
        sqlite3_clear_bindings(_st);
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            _store.fail(QStringLiteral("SQLite bind failed"));
    }
    SqliteStore& _store;
    sqlite3_stmt* _st;
};

// Rolls back unless committed, so a write that throws halfway leaves the file
// as it was.
class SqliteStore::Transaction {
public:
    explicit Transaction(SqliteStore& store) : _store(store) { Statement(store, BEGIN).run(); }
    ~Transaction() {
        if (!_done)
            sqlite3_exec(_store._db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        Statement(_store, COMMIT).run();
        _done = true;
    }

private:
    SqliteStore& _store;
    bool _done = false;
};

// ---- Opening and closing ----

SqliteStore::SqliteStore(const QString& path) : _path(path), _statements(STATEMENT_COUNT, nullptr) {
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(_db);
        _db = nullptr;
        throw DatabaseError(QStringLiteral("Cannot open the local store %1: %2").arg(path, message));
    }
    try {
        // Several programs may share one file: wait for a writer rather than fail at once.
        sqlite3_busy_timeout(_db, 5000);
        exec("PRAGMA journal_mode=WAL");
        exec("BEGIN IMMEDIATE");
        exec(SCHEMA);
        add_missing_local_change_columns();
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        close();
        throw;
    }
}

SqliteStore::~SqliteStore() {
    close();
}

void SqliteStore::close() {
    std::lock_guard lock(_mutex);
    if (!_db)
        return;
    for (auto*& st : _statements) {
        sqlite3_finalize(st);
        st = nullptr;
    }
    sqlite3_close_v2(_db);  // errors on close are of no use to anyone
    _db = nullptr;
    drop_cache();
}

bool SqliteStore::is_open() const {
    std::lock_guard lock(_mutex);
    return _db != nullptr;
}

void SqliteStore::check_open() const {
    if (!_db)
        throw DatabaseError(QStringLiteral("The local store %1 is closed").arg(_path));
}

void SqliteStore::fail(const QString& what) const {
    const QString message = QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(_db)));
    if (sqlite3_extended_errcode(_db) == SQLITE_CONSTRAINT_PRIMARYKEY)
        throw DuplicateKeyError(message);
    throw DatabaseError(message);
}

void SqliteStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(_db));
        sqlite3_free(error);
        throw DatabaseError(QStringLiteral("SQLite statement failed: %1").arg(message));
    }
}

sqlite3_stmt* SqliteStore::statement(StatementId id) {
    static const char* const STATEMENT_SQL[] = {
        "BEGIN IMMEDIATE",
        "COMMIT",
        "SELECT value FROM meta WHERE key = ?1",
        "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = "
        "excluded.value",
        "SELECT 1 FROM documents WHERE collection = 'users' LIMIT 1",
        "INSERT INTO documents (collection, doc_id, center_id, data, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT (collection, doc_id) DO UPDATE SET center_id = excluded.center_id, data = "
        "excluded.data,"
        " updated_at = excluded.updated_at",
        "INSERT INTO documents (collection, doc_id, center_id, data, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        "DELETE FROM documents WHERE collection = ?1",
        "DELETE FROM documents WHERE collection = ?1 AND doc_id = ?2",
        "DELETE FROM documents",
        "DELETE FROM documents WHERE center_id = ?1",
        "DELETE FROM documents WHERE center_id IS NOT NULL AND center_id <> '' AND center_id <> ?1",
        "SELECT doc_id, data FROM documents WHERE collection = ?1 ORDER BY doc_id",
        "SELECT DISTINCT collection FROM documents ORDER BY collection",
        "PRAGMA data_version",
        // The before-image is taken at the first change only: a later one
        // keeps it.
        "INSERT INTO local_changes (collection, doc_id, written_at, deleted, data, before_data, author_id,"
        " author_name) VALUES (?1, ?2, ?3, 0, ?4, COALESCE((SELECT data FROM documents WHERE collection = ?1"
        " AND doc_id = ?2), ''), ?5, ?6)"
        " ON CONFLICT (collection, doc_id) DO UPDATE SET written_at = excluded.written_at, deleted = 0,"
        " data = excluded.data, author_id = excluded.author_id, author_name = excluded.author_name",
        "INSERT INTO local_changes (collection, doc_id, written_at, deleted, data, before_data, author_id,"
        " author_name)"
        " SELECT collection, doc_id, ?3, 1, data, data, ?4, ?5 FROM documents WHERE collection = ?1 AND"
        " doc_id = ?2"
        " ON CONFLICT (collection, doc_id) DO UPDATE SET written_at = excluded.written_at, deleted = 1,"
        " data = excluded.data, author_id = excluded.author_id, author_name = excluded.author_name",
        "SELECT collection, doc_id, written_at, deleted, data, before_data, author_id, author_name"
        " FROM local_changes ORDER BY written_at, collection, doc_id",
        "DELETE FROM local_changes WHERE collection = ?1 AND doc_id = ?2 AND written_at = ?3",
        "SELECT 1 FROM local_changes LIMIT 1",
    };
    static_assert(std::size(STATEMENT_SQL) == STATEMENT_COUNT);
    check_open();
    sqlite3_stmt*& st = _statements[size_t(id)];
    if (!st &&
        sqlite3_prepare_v3(_db, STATEMENT_SQL[id], -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        fail(QStringLiteral("SQLite prepare failed"));
    return st;
}

// ---- Meta ----

QString SqliteStore::get_meta(const QString& key, const QString& default_value) {
    std::lock_guard lock(_mutex);
    Statement st(*this, GET_META);
    st.bind(1, key);
    return st.step() ? st.text(0) : default_value;
}

void SqliteStore::set_meta(const QString& key, const QString& value) {
    std::lock_guard lock(_mutex);
    Transaction tx(*this);
    write_meta(key, value);
    tx.commit();
}

void SqliteStore::write_meta(const QString& key, const QString& value) {
    Statement st(*this, SET_META);
    st.bind(1, key);
    st.bind(2, value);
    st.run();
}

bool SqliteStore::has_local_center_users() {
    std::lock_guard lock(_mutex);
    Statement st(*this, HAS_USERS);
    return st.step();
}

QString SqliteStore::local_center_id() {
    return get_meta(META_CENTER_ID).trimmed();
}

bool SqliteStore::upsert_allowed(const QString& row_center, const QString& local_center) const {
    if (local_center.isEmpty() || row_center.isEmpty() || row_center == local_center)
        return true;
    qCDebug(lc_sqlite, "Skip SQLite upsert for center %s (snapshot belongs to %s)",
            qUtf8Printable(row_center), qUtf8Printable(local_center));
    return false;
}

// ---- Writes ----

void SqliteStore::run_row(Statement& st, const QByteArray& collection, const EncodedRow& row,
                          const QByteArray& updated_at) {
    st.bind_static(1, collection);
    st.bind_static(2, row.doc_id);
    st.bind_text_or_null(3, row.center_id);
    st.bind_static(4, row.data);
    st.bind_static(5, updated_at);
    st.run();
}

void SqliteStore::write_row(const QByteArray& collection, const EncodedRow& row,
                            const QByteArray& updated_at) {
    Statement st(*this, UPSERT);
    run_row(st, collection, row, updated_at);
}

bool SqliteStore::upsert_document(const QString& collection, Document& doc, WriteOrigin origin) {
    // The caller learns the new id even when the write is refused or fails.
    if (id_text(doc).isEmpty())
        doc.set(QStringLiteral("_id"), ObjectId::generate());
    std::vector<Document> one{doc};
    return upsert_documents(collection, one, origin) == 1;
}

qint64 SqliteStore::upsert_documents(const QString& collection, std::vector<Document>& docs,
                                     WriteOrigin origin) {
    if (docs.empty())
        return 0;
    std::vector<EncodedRow> rows;
    std::vector<Document> decoded;
    rows.reserve(docs.size());
    decoded.reserve(docs.size());
    for (Document& doc : docs) {
        if (id_text(doc).isEmpty())
            doc.set(QStringLiteral("_id"), ObjectId::generate());
        rows.push_back(encode_row(collection, doc));
        // The cache must hold exactly what a later cold read would decode.
        decoded.push_back(store_codec::_load(rows.back().data));
    }
    const QByteArray name = collection.toUtf8();

    std::lock_guard lock(_mutex);
    check_open();
    const QString local_center = local_center_id();
    const QByteArray updated_at = DateTime::now_utc().to_iso().toUtf8();
    const auto author =
        origin == WriteOrigin::LOCAL_MODE ? local_change_author() : std::pair<QByteArray, QByteArray>();
    std::vector<size_t> written;
    {
        Transaction tx(*this);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!upsert_allowed(rows[i].center_text, local_center))
                continue;
            // Marked before the row is written, so the mark can take the
            // row as it was.
            if (origin == WriteOrigin::LOCAL_MODE) {
                Statement mark(*this, MARK_WRITTEN);
                mark.bind_static(1, name);
                mark.bind_static(2, rows[i].doc_id);
                mark.bind_static(3, updated_at);
                mark.bind_static(4, rows[i].data);
                mark.bind_static(5, author.first);
                mark.bind_static(6, author.second);
                mark.run();
            }
            write_row(name, rows[i], updated_at);
            written.push_back(i);
        }
        tx.commit();
    }
    if (written.empty())
        return 0;
    ++_collection_writes[collection];
    for (size_t i : written)
        cache_put(collection, rows[i].doc_id, decoded[i]);
    return qint64(written.size());
}

qint64 SqliteStore::replace_collection(const QString& collection, const std::vector<Document>& docs) {
    return replace_collection_in_pages(collection, [&](const PageWriter& write) { write(docs); });
}

qint64 SqliteStore::replace_collection_in_pages(const QString& collection,
                                                const std::function<void(const PageWriter& write)>& fill) {
    const QByteArray name = collection.toUtf8();
    qint64 given = 0;

    std::lock_guard lock(_mutex);
    check_open();
    {
        // A read that `fill` makes of this collection sees it half written:
        // whether the replacement commits or rolls back, such a read must
        // not stay cached.
        struct Forget {
            SqliteStore& store;
            const QString& collection;
            ~Forget() {
                ++store._collection_writes[collection];
                store.drop_cache(collection);
            }
        } forget{*this, collection};
        ++_collection_writes[collection];
        drop_cache(collection);
        Transaction tx(*this);
        const QByteArray updated_at = DateTime::now_utc().to_iso().toUtf8();
        {
            Statement del(*this, DELETE_COLLECTION);
            del.bind_static(1, name);
            del.run();
        }
        Statement ins(*this, INSERT);
        fill([&](const std::vector<Document>& docs) {
            // Encoding runs on other threads while the rows are written, and
            // needs no lock: it reads only the caller's documents.
            EncodePipeline pipeline(collection, docs);
            for (size_t i = 0; i < docs.size(); ++i) {
                const EncodedRow& row = pipeline.row(i);
                if (row.doc_id.isEmpty())
                    continue;
                run_row(ins, name, row, updated_at);
                ins.reset();
            }
            given += qint64(docs.size());
            // A read made since the last page no longer says what the file holds.
            ++_collection_writes[collection];
            drop_cache(collection);
        });
        tx.commit();
    }
    return given;
}

void SqliteStore::delete_document(const QString& collection, const QString& doc_id) {
    if (collection.isEmpty() || doc_id.isEmpty())
        return;
    delete_documents(collection, {doc_id});
}

qint64 SqliteStore::delete_documents(const QString& collection, const QStringList& doc_ids,
                                     WriteOrigin origin) {
    if (collection.isEmpty() || doc_ids.isEmpty())
        return 0;
    const QByteArray name = collection.toUtf8();
    QSet<QByteArray> removed;
    qint64 deleted = 0;

    std::lock_guard lock(_mutex);
    check_open();
    {
        Transaction tx(*this);
        const QByteArray deleted_at = DateTime::now_utc().to_iso().toUtf8();
        const auto author =
            origin == WriteOrigin::LOCAL_MODE ? local_change_author() : std::pair<QByteArray, QByteArray>();
        Statement st(*this, DELETE_DOCUMENT);
        for (const QString& id : doc_ids) {
            if (id.isEmpty())
                continue;
            const QByteArray utf8 = id.toUtf8();
            if (origin == WriteOrigin::LOCAL_MODE) {
                // The last content goes with the mark, so the kept file can
                // still say what was deleted.
                Statement mark(*this, MARK_DELETED);
                mark.bind_static(1, name);
                mark.bind_static(2, utf8);
                mark.bind_static(3, deleted_at);
                mark.bind_static(4, author.first);
                mark.bind_static(5, author.second);
                mark.run();
            }
            st.bind_static(1, name);
            st.bind_static(2, utf8);
            st.run();
            st.reset();
            if (const int n = sqlite3_changes(_db); n > 0) {
                deleted += n;
                removed.insert(utf8);
            }
        }
        tx.commit();
    }
    if (!removed.isEmpty()) {
        ++_collection_writes[collection];
        cache_remove(collection, removed);
    }
    return deleted;
}

qint64 SqliteStore::purge_other_centers(const QString& center_id) {
    const QString keep = center_id.trimmed();
    if (keep.isEmpty())
        return 0;
    std::lock_guard lock(_mutex);
    check_open();
    qint64 deleted = 0;
    {
        Transaction tx(*this);
        Statement st(*this, PURGE_OTHERS);
        st.bind(1, keep);
        st.run();
        deleted = sqlite3_changes(_db);
        tx.commit();
    }
    if (deleted > 0)
        drop_cache();
    return deleted;
}

qint64 SqliteStore::wipe_local_center(const QString& center_id) {
    const QString id = center_id.trimmed();
    if (id.isEmpty())
        return 0;
    std::lock_guard lock(_mutex);
    check_open();
    qint64 deleted = 0;
    {
        Transaction tx(*this);
        if (id == local_center_id()) {
            Statement(*this, DELETE_ALL).run();
            deleted = sqlite3_changes(_db);
            for (const char* key : {"center_id", "center_code", "center_name", "last_sync_counts"})
                write_meta(QString::fromLatin1(key), QString());
        } else {
            Statement st(*this, DELETE_CENTER);
            st.bind(1, id);
            st.run();
            deleted = sqlite3_changes(_db);
        }
        tx.commit();
    }
    drop_cache();
    return deleted;
}

// ---- Local-mode changes ----

std::vector<SqliteStore::LocalChange> SqliteStore::local_changes() {
    std::vector<LocalChange> changes;
    std::lock_guard lock(_mutex);
    check_open();
    Statement st(*this, SELECT_MARKS);
    while (st.step()) {
        LocalChange change;
        change.collection = st.text(0);
        change.doc_id = st.text(1);
        change.written_at = st.text(2);
        change.deleted = st.int64(3) != 0;
        change.doc = store_codec::_load(st.bytes(4));
        if (st.is_null(5)) {
            change.before_known = false;
        } else {
            change.before_known = true;
            if (const QByteArray before = st.bytes(5); !before.isEmpty())
                change.before = store_codec::_load(before);
        }
        change.author_id = st.text(6);
        change.author_name = st.text(7);
        changes.push_back(std::move(change));
    }
    return changes;
}

bool SqliteStore::has_local_changes() {
    std::lock_guard lock(_mutex);
    check_open();
    return Statement(*this, HAS_MARKS).step();
}

void SqliteStore::add_missing_local_change_columns() {
    QSet<QString> columns;
    {
        sqlite3_stmt* info = nullptr;
        if (sqlite3_prepare_v2(_db, "PRAGMA table_info(local_changes)", -1, &info, nullptr) != SQLITE_OK)
            fail(QStringLiteral("SQLite prepare failed"));
        while (sqlite3_step(info) == SQLITE_ROW)
            columns.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 1))));
        sqlite3_finalize(info);
    }
    for (const auto& [column, sql] : LOCAL_CHANGE_COLUMNS)
        if (!columns.contains(QString::fromLatin1(column)))
            exec(sql);
}

qint64 SqliteStore::clear_local_changes(const std::vector<LocalChange>& changes) {
    if (changes.empty())
        return 0;
    std::lock_guard lock(_mutex);
    check_open();
    qint64 cleared = 0;
    Transaction tx(*this);
    Statement st(*this, CLEAR_MARK);
    for (const LocalChange& change : changes) {
        // Matching the time too: a change written again since it was read
        // keeps its mark.
        st.bind(1, change.collection);
        st.bind(2, change.doc_id);
        st.bind(3, change.written_at);
        st.run();
        st.reset();
        cleared += sqlite3_changes(_db);
    }
    tx.commit();
    return cleared;
}

// ---- Reads ----

std::optional<Document> SqliteStore::find_local_user_by_username(const QString& username) {
    const QString wanted = username.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    const QString local_center = local_center_id();
    const Snapshot users = documents(QStringLiteral("users"));
    for (const Document& user : *users) {
        const QString name = user[u"username"].text().trimmed();
        if (name.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        const QString user_center = document_center_id(user);
        if (!local_center.isEmpty() && !user_center.isEmpty() && user_center != local_center)
            continue;
        return user;
    }
    return std::nullopt;
}

SqliteStore::Snapshot SqliteStore::documents(const QString& collection) {
    // The ids go into one buffer that the cache keeps, and the cache's ids
    // refer into it: one allocation instead of one per document.
    QByteArray id_storage;
    std::vector<std::pair<qsizetype, qsizetype>> id_spans;
    DecodePipeline decoder;
    quint64 epoch = 0, writes = 0;
    {
        std::lock_guard lock(_mutex);
        check_open();
        sync_with_other_connections();
        if (auto it = _cache.constFind(collection); it != _cache.constEnd())
            return lease(*it);
        epoch = _epoch;
        writes = _collection_writes.value(collection);
        Statement st(*this, SELECT_COLLECTION);
        st.bind(1, collection);
        while (st.step()) {
            const QByteArrayView id = st.view(0);
            id_spans.emplace_back(id_storage.size(), id.size());
            id_storage.append(id);
            decoder.add(st.bytes(1));
        }
    }
    // The rest of the decoding happens outside the lock, so other threads can
    // use the store meanwhile.
    auto docs = std::make_shared<std::vector<Document>>(decoder.finish());

    std::lock_guard lock(_mutex);
    // Install only when no write or outside commit came in between; otherwise
    // these rows are still a faithful answer for this call.
    if (_db && epoch == _epoch && writes == _collection_writes.value(collection) &&
        !_cache.contains(collection)) {
        CachedCollection& c = _cache[collection];
        c.docs = docs;
        c.id_storage = id_storage;
        c.ids.reserve(id_spans.size());
        for (const auto& [start, size] : id_spans)
            c.ids.push_back(QByteArray::fromRawData(c.id_storage.constData() + start, size));
        for (size_t i = 0; i < c.ids.size(); ++i)
            if (!filed_under_own_id((*docs)[i], c.ids[i]))
                ++c.irregular_ids;
        return lease(c);
    }
    return docs;
}

template <class Pick>
std::optional<std::vector<Document>> SqliteStore::cached_rows(const QString& collection, const Pick& pick) {
    // Twice at most: when the first look finds no cache, reading the
    // collection installs it, unless a write raced that read.
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            std::lock_guard lock(_mutex);
            check_open();
            sync_with_other_connections();
            if (auto it = _cache.find(collection); it != _cache.end()) {
                std::optional<std::vector<size_t>> rows = pick(*it);
                if (!rows)
                    return std::nullopt;
                std::sort(rows->begin(), rows->end());
                rows->erase(std::unique(rows->begin(), rows->end()), rows->end());
                std::vector<Document> found;
                found.reserve(rows->size());
                for (size_t row : *rows)
                    found.push_back((*it->docs)[row]);
                return found;
            }
        }
        documents(collection);
    }
    return std::nullopt;
}

std::optional<std::vector<Document>> SqliteStore::documents_with_ids(const QString& collection,
                                                                     const std::vector<QByteArray>& doc_ids) {
    return cached_rows(collection, [&](const CachedCollection& cached) -> std::optional<std::vector<size_t>> {
        if (cached.irregular_ids > 0)
            return std::nullopt;
        std::vector<size_t> rows;
        rows.reserve(doc_ids.size());
        for (const QByteArray& id : doc_ids) {
            const auto pos = std::lower_bound(cached.ids.begin(), cached.ids.end(), id);
            if (pos != cached.ids.end() && *pos == id)
                rows.push_back(size_t(pos - cached.ids.begin()));
        }
        return rows;
    });
}

namespace {

// The key a number is indexed under: both zeros alike, as they compare.
double number_key(double value) {
    return value == 0 ? 0.0 : value;
}

}  // namespace

std::optional<std::vector<Document>> SqliteStore::documents_with_numbers(const QString& collection,
                                                                         const QString& field,
                                                                         const std::vector<double>& numbers) {
    return cached_rows(collection, [&](CachedCollection& cached) -> std::optional<std::vector<size_t>> {
        std::shared_ptr<const CachedCollection::NumberIndex>& index = cached.number_indexes[field];
        if (!index) {
            auto made = std::make_shared<CachedCollection::NumberIndex>();
            const std::vector<Document>& docs = *cached.docs;
            for (size_t row = 0; row < docs.size(); ++row) {
                const Value* v = docs[row].find(field);
                if (!v)
                    continue;
                // A NaN equals nothing; text, ids, dates and null never equal a number.
                if (v->is_number()) {
                    if (const double d = v->as_double(); d == d)
                        made->rows[number_key(d)].push_back(row);
                } else if (v->is_array() || v->is_document() || v->is_bool()) {
                    made->others.push_back(row);
                }
            }
            index = std::move(made);
        }
        std::vector<size_t> rows = index->others;
        for (const double number : numbers)
            if (const auto bucket = index->rows.find(number_key(number)); bucket != index->rows.end())
                rows.insert(rows.end(), bucket->second.begin(), bucket->second.end());
        return rows;
    });
}

QStringList SqliteStore::collection_names() {
    std::lock_guard lock(_mutex);
    Statement st(*this, COLLECTION_NAMES);
    QStringList names;
    while (st.step())
        names.push_back(st.text(0));
    return names;
}

// ---- Cache upkeep ----

void SqliteStore::sync_with_other_connections() {
    Statement st(*this, DATA_VERSION);
    const qint64 version = st.step() ? st.int64(0) : -1;
    if (version != _data_version) {
        drop_cache();
        _data_version = version;
    }
}

void SqliteStore::drop_cache() {
    _cache.clear();
    ++_epoch;
}

void SqliteStore::drop_cache(const QString& collection) {
    _cache.remove(collection);
}

SqliteStore::CachedCollection* SqliteStore::writable_cache(const QString& collection) {
    auto it = _cache.find(collection);
    if (it == _cache.end())
        return nullptr;
    // Every caller changes the documents: the rows the indexes name go stale.
    it->number_indexes.clear();
    // A reader still holds the current snapshot: give the cache its own copy.
    // The acquire pairs with the release of the last lease that ended, so the
    // reads of past readers come before the changes made here.
    if (it->readers->load(std::memory_order_acquire) > 0) {
        it->docs = std::make_shared<std::vector<Document>>(*it->docs);
        it->readers = std::make_shared<std::atomic<int>>(0);
    }
    return &*it;
}

SqliteStore::Snapshot SqliteStore::lease(const CachedCollection& cached) {
    struct Lease {
        Lease(std::shared_ptr<std::vector<Document>> d, std::shared_ptr<std::atomic<int>> r)
            : docs(std::move(d)), readers(std::move(r)) {
            readers->fetch_add(1, std::memory_order_relaxed);
        }
        ~Lease() { readers->fetch_sub(1, std::memory_order_release); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        std::shared_ptr<std::vector<Document>> docs;
        std::shared_ptr<std::atomic<int>> readers;
    };
    auto held = std::make_shared<Lease>(cached.docs, cached.readers);
    const std::vector<Document>* docs = held->docs.get();
    return Snapshot(std::move(held), docs);
}

void SqliteStore::cache_put(const QString& collection, const QByteArray& doc_id, const Document& doc) {
    CachedCollection* c = writable_cache(collection);
    if (!c)
        return;
    const auto pos = std::lower_bound(c->ids.begin(), c->ids.end(), doc_id);
    const auto index = pos - c->ids.begin();
    if (!filed_under_own_id(doc, doc_id))
        ++c->irregular_ids;
    if (pos != c->ids.end() && *pos == doc_id) {
        if (!filed_under_own_id((*c->docs)[size_t(index)], doc_id))
            --c->irregular_ids;
        (*c->docs)[size_t(index)] = doc;
    } else {
        c->ids.insert(pos, doc_id);
        c->docs->insert(c->docs->begin() + index, doc);
    }
}

void SqliteStore::cache_remove(const QString& collection, const QSet<QByteArray>& doc_ids) {
    CachedCollection* c = writable_cache(collection);
    if (!c)
        return;
    if (doc_ids.size() < 64) {
        for (const QByteArray& id : doc_ids) {
            const auto pos = std::lower_bound(c->ids.begin(), c->ids.end(), id);
            if (pos == c->ids.end() || *pos != id)
                continue;
            if (!filed_under_own_id((*c->docs)[size_t(pos - c->ids.begin())], id))
                --c->irregular_ids;
            c->docs->erase(c->docs->begin() + (pos - c->ids.begin()));
            c->ids.erase(pos);
        }
        return;
    }
    size_t out = 0;
    for (size_t i = 0; i < c->ids.size(); ++i) {
        if (doc_ids.contains(c->ids[i])) {
            if (!filed_under_own_id((*c->docs)[i], c->ids[i]))
                --c->irregular_ids;
            continue;
        }
        if (out != i) {
            c->ids[out] = std::move(c->ids[i]);
            (*c->docs)[out] = std::move((*c->docs)[i]);
        }
        ++out;
    }
    c->ids.resize(out);
    c->docs->resize(out);
}

// ---- The program's local store ----

namespace {

std::recursive_mutex& local_store_mutex() {
    static std::recursive_mutex m;
    return m;
}
std::shared_ptr<SqliteStore>& local_store_slot() {
    static std::shared_ptr<SqliteStore> store;
    return store;
}

// The path the file manager settled on; any trouble reaching it means the
// home-folder copy, as a data folder that cannot be read does.
QString settled_store_path() {
    try {
        return FileManager::instance().local_store_path();
    } catch (...) {
        return QDir::cleanPath(QDir::homePath() + QStringLiteral("/TesmoraData/sqlite/tesmora_local.db"));
    }
}

}  // namespace

QString resolve_sqlite_path() {
    const QString path = settled_store_path();
    // After a sync the copy holds every account's password hash: its folder
    // and files are the owner's alone.
    make_owner_only_folder(QFileInfo(path).absolutePath());
    return path;
}

std::shared_ptr<SqliteStore> get_sqlite_connection() {
    std::lock_guard lock(local_store_mutex());
    std::shared_ptr<SqliteStore>& store = local_store_slot();
    // Read, not worked out: the file manager settles the path whenever the
    // data folder changes.
    const QString path = settled_store_path();
    if (store && store->path() == path && store->is_open())
        return store;
    if (store) {
        store->close();
        store.reset();
    }
    const QString resolved = resolve_sqlite_path();
    // Made owner-only before SQLite opens it, which gives its -wal and -shm
    // files the same modes; those of an older copy are narrowed too.
    make_owner_only_file(resolved, true);
    for (const char* companion : {"-wal", "-shm"})
        make_owner_only_file(resolved + QLatin1String(companion));
    store = std::make_shared<SqliteStore>(resolved);
    return store;
}

void close_sqlite() {
    std::lock_guard lock(local_store_mutex());
    std::shared_ptr<SqliteStore>& store = local_store_slot();
    if (store)
        store->close();
    store.reset();
}

QString get_meta(const QString& key, const QString& default_value) {
    return get_sqlite_connection()->get_meta(key, default_value);
}
void set_meta(const QString& key, const QString& value) {
    get_sqlite_connection()->set_meta(key, value);
}
bool has_local_center_users() {
    return get_sqlite_connection()->has_local_center_users();
}
bool has_local_changes() {
    return get_sqlite_connection()->has_local_changes();
}
bool upsert_document(const QString& collection, Document& doc) {
    return get_sqlite_connection()->upsert_document(collection, doc);
}
qint64 replace_collection(const QString& collection, const std::vector<Document>& docs) {
    return get_sqlite_connection()->replace_collection(collection, docs);
}
void delete_document(const QString& collection, const QString& doc_id) {
    get_sqlite_connection()->delete_document(collection, doc_id);
}
qint64 purge_other_centers(const QString& center_id) {
    return get_sqlite_connection()->purge_other_centers(center_id);
}
qint64 wipe_local_center(const QString& center_id) {
    return get_sqlite_connection()->wipe_local_center(center_id);
}
std::optional<Document> find_local_user_by_username(const QString& username) {
    return get_sqlite_connection()->find_local_user_by_username(username);
}
