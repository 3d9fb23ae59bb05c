/*
 * Runs queries, writes, index changes and database commands on a MongoDB server through libmongoc.
 * A MongoClient builds one client pool, and the database and collection handles made from it hold
 * a share of that pool and their names, nothing else. Each call that reaches the server turns its
 * Documents into BSON, borrows a client through a lease for the length of the call, and reads the
 * reply or cursor back into Documents or raw bytes. The leases, cursors and replies free
 * themselves, so a thrown error still returns the client to the pool. Failures go to
 * throw_mongo_error, which picks the exception class from the error's domain and code and from the
 * server's reply.
 */
#include "db/mongo/mongo_database.h"

#include "core/document_helpers.h"
#include "db/mongo/bson_codec.h"
#include "diagnostics/logging.h"

#include <mongoc/mongoc.h>

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace {

// The levels of libmongoc run from grave to chatty, with lower numbers graver, so `<=` takes
// errors, critical records and warnings together. Messages, information and debug records go to
// the debug log, and trace records are dropped.
void forward_mongoc_log(mongoc_log_level_t level, const char* domain, const char* message, void*) {
    // libmongoc writes to standard error by default; its records belong in
    // the program's log with everything else.
    if (level <= MONGOC_LOG_LEVEL_WARNING) {
        qCWarning(lc_database).noquote() << "libmongoc" << domain << ":" << message;
    } else if (level < MONGOC_LOG_LEVEL_TRACE) {
        qCDebug(lc_database).noquote() << "libmongoc" << domain << ":" << message;
    }
}

// libmongoc has to be initialized before any other use of it. make_client_uri calls this first,
// and a MongoClient cannot get its pool without going through there, so later calls need no check.
// The once_flag makes threads that build their first clients together wait until the one
// initialization is done.
void ensure_mongoc_initialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        mongoc_init();
        mongoc_log_set_handler(forward_mongoc_log, nullptr);
    });
}

// Reads the fixed text buffer inside the error. The result may be empty, which throw_mongo_error
// handles by putting a message of its own in place.
QString error_text(const bson_error_t& error) {
    return QString::fromUtf8(error.message).trimmed();
}

bool is_duplicate_key_code(qint64 code) {
    return code == 11000 || code == 11001 || code == 12582;
}

// Server answers that mean the member is going away or cannot be reached
// through it; drivers treat them as lost connections, and so do we.
bool is_connection_server_code(qint64 code) {
    switch (code) {
        case 6:      // HostUnreachable
        case 7:      // HostNotFound
        case 89:     // NetworkTimeout
        case 91:     // ShutdownInProgress
        case 189:    // PrimarySteppedDown
        case 9001:   // SocketException
        case 10107:  // NotWritablePrimary
        case 11600:  // InterruptedAtShutdown
        case 11602:  // InterruptedDueToReplStateChange
        case 13435:  // NotPrimaryNoSecondaryOk
        case 13436:  // NotPrimaryOrSecondary
            return true;
        default:
            return false;
    }
}

// Other differs from Unknown: Other means the reply lists write errors and at least one is not a
// duplicate, which stops throw_mongo_error from looking at the error's own code. Unknown leaves
// the decision to that code.
enum class DuplicateVerdict { Unknown, Duplicate, Other };

// What the reply says about a refused write. With write errors, the write is
// a duplicate only when every one of them is (an unordered bulk may report
// several kinds at once); otherwise a command's own code decides.
DuplicateVerdict reply_verdict(const bson_t* reply, QString& message) {
    if (!reply)
        return DuplicateVerdict::Unknown;
    // `message` is written only together with a Duplicate verdict; on the other paths the caller's
    // string stays as it was.
    const Document doc = from_bson(reply);
    const Array& write_errors = doc["writeErrors"].as_array();
    if (!write_errors.empty()) {
        // One entry of another kind settles the matter. Codes 11000 and 11000 give Duplicate with
        // the first entry's text, while 11000 and 121 give Other, so a caller that ignores
        // duplicates does not miss the second failure.
        for (const Value& entry : write_errors) {
            if (!is_duplicate_key_code(entry.as_document()["code"].as_int()))
                return DuplicateVerdict::Other;
        }
        message = write_errors[0].as_document().string("errmsg");
        return DuplicateVerdict::Duplicate;
    }
    // Reached when there are no write errors, as for a createIndexes command that fails because
    // stored documents already break the unique key: the code then stands at the top level of the
    // reply.
    if (is_duplicate_key_code(doc["code"].as_int())) {
        message = doc.string("errmsg");
        return DuplicateVerdict::Duplicate;
    }
    return DuplicateVerdict::Unknown;
}

// Owns the reply that a libmongoc call fills in. It starts as a valid empty document, so the
// destructor may run whether or not a call wrote to it. Copying is off because two owners would
// destroy the same BSON twice.
struct Reply {
    bson_t bson = BSON_INITIALIZER;
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { bson_destroy(&bson); }
    Document document() const { return from_bson(&bson); }
};

struct CursorDeleter {
    void operator()(mongoc_cursor_t* cursor) const { mongoc_cursor_destroy(cursor); }
};
using CursorPtr = std::unique_ptr<mongoc_cursor_t, CursorDeleter>;

// Every document of the cursor, each made by `convert` from its BSON.
template <class T = Document, class Convert = Document (*)(const bson_t*)>
std::vector<T> drain(mongoc_cursor_t* cursor, Convert convert = &from_bson) {
    // The cursor stays the caller's. It lends each document only until the next
    // mongoc_cursor_next, so `convert` must return something that does not point into it.
    std::vector<T> out;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor, &doc))
        out.push_back(convert(doc));
    // mongoc_cursor_next returns false both at the end and on a failure, so only this check tells
    // a complete result from one cut short. After a failure the documents gathered so far are
    // dropped with the exception.
    bson_error_t error;
    const bson_t* reply = nullptr;
    if (mongoc_cursor_error_document(cursor, &error, &reply))
        throw_mongo_error(error, reply);
    return out;
}

// Takes over the null-terminated list and frees it. A null list means the call failed, while a
// list that holds just the terminator is a valid answer and gives an empty result.
QStringList take_names(char** names, const bson_error_t& error) {
    if (!names)
        throw_mongo_error(error);
    QStringList out;
    for (char** name = names; *name; ++name)
        out << QString::fromUtf8(*name);
    bson_strfreev(names);
    return out;
}

// The contiguous array of document pointers that bulk calls take.
class BsonPointers {
public:
    // The array has one slot more than there are documents, so it ends in a null pointer and the
    // allocation is never of zero bytes. It borrows the documents: `docs` must outlive this object
    // and keep its elements.
    explicit BsonPointers(const std::vector<BsonPtr>& docs)
        : _data(static_cast<const bson_t**>(bson_malloc0(sizeof(bson_t*) * (docs.size() + 1)))) {
        for (size_t i = 0; i < docs.size(); ++i)
            _data[i] = docs[i].get();
    }
    ~BsonPointers() { bson_free(_data); }
    BsonPointers(const BsonPointers&) = delete;
    BsonPointers& operator=(const BsonPointers&) = delete;

    const bson_t** data() const { return _data; }

private:
    const bson_t** _data;
};

Document ping_command() {
    return Document{{QStringLiteral("ping"), 1}};
}

}  // namespace

namespace mongo_detail {

// The one owner of the libmongoc pool, held by shared_ptr in the client, the handles and the
// leases. The pool is destroyed when the last of them lets go, in whatever order they end.
class Pool {
public:
    explicit Pool(mongoc_client_pool_t* pool) : _pool(pool) {}
    ~Pool() { mongoc_client_pool_destroy(_pool); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    mongoc_client_pool_t* get() const { return _pool; }

private:
    mongoc_client_pool_t* _pool;
};

// A client borrowed from the pool for one call. It holds the pool too, so
// the pool is never destroyed while one of its clients is out.
class ClientLease {
public:
    explicit ClientLease(std::shared_ptr<Pool> pool)
        : _pool(std::move(pool)), _client(mongoc_client_pool_pop(_pool->get())) {
        // When this throws, the destructor does not run, so a null client is never pushed back.
        // The pop itself may wait while all the clients the pool allows are out.
        if (!_client)
            throw ConnectionFailure(QStringLiteral("No MongoDB client available in the pool"));
    }
    // The push happens in the destructor's body, before the `_pool` member gives up its share, so
    // the pool still exists even if this lease is its last holder.
    ~ClientLease() { mongoc_client_pool_push(_pool->get(), _client); }
    ClientLease(const ClientLease&) = delete;
    ClientLease& operator=(const ClientLease&) = delete;

    mongoc_client_t* get() const { return _client; }

private:
    std::shared_ptr<Pool> _pool;
    mongoc_client_t* _client;
};

// `_client` has to stay declared before `_database`: it is built first because the database handle
// is made from it, and it is released after the destructor's body, so the client returns to the
// pool only once the handle is gone.
class DatabaseLease {
public:
    DatabaseLease(std::shared_ptr<Pool> pool, const QString& name)
        : _client(std::move(pool)),
          _database(mongoc_client_get_database(_client.get(), name.toUtf8().constData())) {}
    ~DatabaseLease() { mongoc_database_destroy(_database); }
    DatabaseLease(const DatabaseLease&) = delete;
    DatabaseLease& operator=(const DatabaseLease&) = delete;

    mongoc_database_t* get() const { return _database; }

private:
    ClientLease _client;
    mongoc_database_t* _database;
};

// Keeps the same member order as DatabaseLease for the same reason: the collection handle belongs
// to the client and must be destroyed before another thread can borrow that client.
class CollectionLease {
public:
    CollectionLease(std::shared_ptr<Pool> pool, const QString& database, const QString& name)
        : _client(std::move(pool)),
          _collection(mongoc_client_get_collection(_client.get(), database.toUtf8().constData(),
                                                   name.toUtf8().constData())) {}
    ~CollectionLease() { mongoc_collection_destroy(_collection); }
    CollectionLease(const CollectionLease&) = delete;
    CollectionLease& operator=(const CollectionLease&) = delete;

    mongoc_collection_t* get() const { return _collection; }

private:
    ClientLease _client;
    mongoc_collection_t* _collection;
};

}  // namespace mongo_detail

using mongo_detail::ClientLease;
using mongo_detail::CollectionLease;
using mongo_detail::DatabaseLease;

// The tests run from the most specific to the most general. Duplicates come first because the
// reply can name them when the error's own code does not, and whatever matches no test ends as a
// DatabaseError. Callers that have a reply should pass it, since without one only `error` is
// looked at.
void throw_mongo_error(const bson_error_t& error, const bson_t* reply) {
    QString message = error_text(error);
    QString reply_message;
    const DuplicateVerdict verdict = reply_verdict(reply, reply_message);
    // The error's own code counts only when the reply gave no verdict. If an unordered insert
    // fails with 11000 and 121, the error may carry 11000, yet the verdict Other keeps it from
    // becoming a DuplicateKeyError.
    if (verdict == DuplicateVerdict::Duplicate ||
        (verdict == DuplicateVerdict::Unknown && is_duplicate_key_code(error.code))) {
        if (message.isEmpty())
            message = reply_message.isEmpty() ? QStringLiteral("E11000 duplicate key error") : reply_message;
        throw DuplicateKeyError(message);
    }

    if (error.domain == MONGOC_ERROR_CLIENT && error.code == MONGOC_ERROR_CLIENT_AUTHENTICATE) {
        // Adds the prefix only when the text does not already say so in one of these two wordings,
        // compared without regard to case, so the phrase does not appear twice in the message.
        const QString lower = message.toLower();
        if (!lower.contains(u"authentication failed") && !lower.contains(u"bad auth")) {
            message = QStringLiteral("Authentication failed: ") + message;
        }
        throw AuthenticationFailed(message);
    }
    if (error.domain == MONGOC_ERROR_SERVER_SELECTION || error.domain == MONGOC_ERROR_STREAM) {
        throw ConnectionFailure(message);
    }
    // The domain is tested along with the code because a number has its meaning only inside its
    // domain. For example, 10107 from the server gives a ConnectionFailure, while the same number
    // from another domain falls through to DatabaseError.
    if (error.domain == MONGOC_ERROR_SERVER && is_connection_server_code(error.code)) {
        throw ConnectionFailure(message);
    }
    if (message.isEmpty())
        message = QStringLiteral("MongoDB error %1.%2").arg(error.domain).arg(error.code);
    throw DatabaseError(message);
}

// Only the sign of a direction matters, and zero counts as ascending: keys `a` with 1 and `b` with
// -1 give "a_1_b_-1". An empty key list gives an empty name.
QString default_index_name(const SortSpec& keys) {
    QStringList parts;
    for (const SortKey& key : keys)
        parts << key.field << (key.direction < 0 ? QStringLiteral("-1") : QStringLiteral("1"));
    return parts.join(u'_');
}

void MongoUriDeleter::operator()(mongoc_uri_t* uri) const {
    mongoc_uri_destroy(uri);
}

MongoUriPtr make_client_uri(const QString& connection_string, const QString& ca_file,
                            const MongoClientOptions& options) {
    ensure_mongoc_initialized();
    bson_error_t error;
    MongoUriPtr uri(mongoc_uri_new_with_error(connection_string.trimmed().toUtf8().constData(), &error));
    if (!uri)
        throw ConnectionFailure(QStringLiteral("Invalid MongoDB connection string: ") + error_text(error));

    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
                                   options.server_selection_timeout_ms);
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_CONNECTTIMEOUTMS, options.connect_timeout_ms);
    mongoc_uri_set_option_as_int32(uri.get(), MONGOC_URI_SOCKETTIMEOUTMS, options.socket_timeout_ms);
    mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_RETRYWRITES, options.retry_writes);

    if (ca_file.isEmpty() || !QFileInfo(ca_file).isFile()) {
        qCDebug(lc_database) << "CA bundle not found; connecting without a TLS CA file";
    } else if (!mongoc_uri_get_tls(uri.get())) {
        // Naming a CA file switches TLS on in libmongoc, which a plain local
        // server would refuse.
        qCDebug(lc_database) << "Connection without TLS; CA bundle not used";
    } else {
        // encodeName gives the path in the encoding of the local file system, which libmongoc
        // needs to open the file; UTF-8 could differ from it.
        mongoc_uri_set_option_as_utf8(uri.get(), MONGOC_URI_TLSCAFILE,
                                      QFile::encodeName(ca_file).constData());
    }
    return uri;
}

// ---- MongoClient ----

MongoClient::MongoClient(const QString& connection_string, const QString& ca_file,
                         const MongoClientOptions& options) {
    MongoUriPtr uri = make_client_uri(connection_string, ca_file, options);
    bson_error_t error;
    // The pool keeps its own copy of the URI, so `uri` may be freed when this constructor ends.
    mongoc_client_pool_t* pool = mongoc_client_pool_new_with_error(uri.get(), &error);
    if (!pool)
        throw ConnectionFailure(error_text(error));
    // Version 2 reports server errors with the server's own codes, which the
    // duplicate-key and stepping-down checks read.
    mongoc_client_pool_set_error_api(pool, MONGOC_ERROR_API_VERSION_2);
    _pool = std::make_shared<mongo_detail::Pool>(pool);
}

MongoClient::~MongoClient() = default;

// Making a handle borrows no client and asks the server nothing, so a name that does not exist is
// not noticed here.
std::shared_ptr<Database> MongoClient::database(const QString& name) {
    return mongo_database(name);
}

std::shared_ptr<MongoDatabase> MongoClient::mongo_database(const QString& name) const {
    return std::make_shared<MongoDatabase>(_pool, name);
}

void MongoClient::ping() {
    ClientLease client(_pool);
    const BsonPtr command = to_bson(ping_command());
    Reply reply;
    bson_error_t error;
    if (!mongoc_client_command_simple(client.get(), "admin", command.get(), nullptr, &reply.bson, &error)) {
        throw_mongo_error(error, &reply.bson);
    }
}

QStringList MongoClient::list_database_names() {
    ClientLease client(_pool);
    bson_error_t error;
    // `error` reaches take_names by reference, so it is read after the libmongoc call has filled
    // it. Passed by value, it could be copied before that call ran.
    return take_names(mongoc_client_get_database_names_with_opts(client.get(), nullptr, &error), error);
}

void MongoClient::drop_database(const QString& name) {
    mongo_database(name)->drop_database();
}

// ---- MongoDatabase ----

MongoDatabase::MongoDatabase(std::shared_ptr<mongo_detail::Pool> pool, QString name)
    : _pool(std::move(pool)), _name(std::move(name)) {}

std::shared_ptr<Collection> MongoDatabase::collection(const QString& name) {
    return std::make_shared<MongoCollection>(_pool, _name, name);
}

QStringList MongoDatabase::list_collection_names() {
    DatabaseLease database(_pool, _name);
    bson_error_t error;
    return take_names(mongoc_database_get_collection_names_with_opts(database.get(), nullptr, &error), error);
}

// Tests the server and not this database: the command goes to "admin" whatever `_name` is, so it
// also succeeds when the database does not exist.
void MongoDatabase::ping() {
    ClientLease client(_pool);
    const BsonPtr command = to_bson(ping_command());
    Reply reply;
    bson_error_t error;
    if (!mongoc_client_command_simple(client.get(), "admin", command.get(), nullptr, &reply.bson, &error)) {
        throw_mongo_error(error, &reply.bson);
    }
}

void MongoDatabase::drop_database() {
    DatabaseLease database(_pool, _name);
    bson_error_t error;
    if (!mongoc_database_drop_with_opts(database.get(), nullptr, &error))
        throw_mongo_error(error);
}

void MongoDatabase::drop_collection(const QString& name) {
    CollectionLease collection(_pool, _name, name);
    bson_error_t error;
    if (mongoc_collection_drop_with_opts(collection.get(), nullptr, &error))
        return;
    // A missing collection is recognized by the server's code or, where domain or code differ, by
    // the text of the message. Other failures are still thrown, so a silent return means the
    // collection is gone.
    const bool missing = (error.domain == MONGOC_ERROR_SERVER && error.code == 26) ||
                         QString::fromUtf8(error.message).contains(u"ns not found");
    if (!missing)
        throw_mongo_error(error);
}

// ---- MongoCollection ----

MongoCollection::MongoCollection(std::shared_ptr<mongo_detail::Pool> pool, QString database_name,
                                 QString name)
    : _pool(std::move(pool)), _database_name(std::move(database_name)), _name(std::move(name)) {}

namespace {

// Builds the options shared by find and find_pages. Unset options are left out, and a skip or
// limit of zero or less counts as unset, so a limit of 0 returns all matches. Sort keys keep their
// order, since the first decides and later ones only break ties.
Document find_options(const FindOptions& options) {
    Document opts;
    if (options.projection)
        opts.set(QStringLiteral("projection"), *options.projection);
    if (!options.sort.empty()) {
        Document sort;
        for (const SortKey& key : options.sort)
            sort.set(key.field, key.direction < 0 ? -1 : 1);
        opts.set(QStringLiteral("sort"), sort);
    }
    if (options.skip > 0)
        opts.set(QStringLiteral("skip"), options.skip);
    if (options.limit > 0)
        opts.set(QStringLiteral("limit"), options.limit);
    return opts;
}

template <class T, class Convert>
std::vector<T> run_find(std::shared_ptr<mongo_detail::Pool> pool, const QString& database,
                        const QString& name, const Document& filter, const FindOptions& options,
                        Convert convert) {
    // Filter and options are converted before the lease is taken, so a client is not held during
    // that work.
    const BsonPtr filter_bson = to_bson(filter);
    const BsonPtr opts_bson = to_bson(find_options(options));

    CollectionLease collection(std::move(pool), database, name);
    // The cursor is declared after the lease and is therefore destroyed first. It still uses the
    // client, for instance to close itself on the server, so the client must not go back to the
    // pool before it.
    const CursorPtr cursor(
        mongoc_collection_find_with_opts(collection.get(), filter_bson.get(), opts_bson.get(), nullptr));
    return drain<T>(cursor.get(), convert);
}

// Sends documents that are already BSON, for both insert_many and insert_many_bson. With `ordered`
// the server stops at the first refused document; without it the others are still tried. In both
// cases an exception does not undo the documents stored before it.
void insert_all(std::shared_ptr<mongo_detail::Pool> pool, const QString& database, const QString& name,
                const std::vector<BsonPtr>& owned, bool ordered) {
    BsonPointers pointers(owned);
    const BsonPtr opts = to_bson(Document{{QStringLiteral("ordered"), ordered}});

    CollectionLease collection(std::move(pool), database, name);
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_insert_many(collection.get(), pointers.data(), owned.size(), opts.get(),
                                       &reply.bson, &error)) {
        // The reply goes along because it lists each refused document, which throw_mongo_error
        // needs to tell a batch of pure duplicates from a mixed failure.
        throw_mongo_error(error, &reply.bson);
    }
}

}  // namespace

std::vector<Document> MongoCollection::find(const Document& filter, const FindOptions& options) {
    return run_find<Document>(_pool, _database_name, _name, filter, options,
                              [](const bson_t* doc) { return from_bson(doc); });
}

void MongoCollection::find_pages(const Document& filter, const FindOptions& options, qint64 page_size,
                                 const PageTaker& take) {
    // A page size of zero or less becomes 1, so a page can always fill and the value is valid for
    // the reserve and the batch size below.
    const qint64 size = std::max<qint64>(1, page_size);
    Document opts = find_options(options);
    opts.set(QStringLiteral("batchSize"), size);
    const BsonPtr filter_bson = to_bson(filter);
    const BsonPtr opts_bson = to_bson(opts);

    CollectionLease collection(_pool, _database_name, _name);
    const CursorPtr cursor(
        mongoc_collection_find_with_opts(collection.get(), filter_bson.get(), opts_bson.get(), nullptr));
    std::vector<Document> page;
    page.reserve(size_t(size));
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor.get(), &doc)) {
        page.push_back(from_bson(doc));
        if (qint64(page.size()) >= size) {
            // `take` runs while the cursor is open and its client is still borrowed, so a call on
            // the same pool from inside it borrows a second client. If it throws, the reading
            // stops and the cursor and lease are released.
            take(page);
            page.clear();
        }
    }
    bson_error_t error;
    const bson_t* reply = nullptr;
    // Checked before the last, partly filled page is handed on. With pages of 10, 25 documents
    // give pages of 10, 10 and 5; if the cursor fails after the 25th, the two full pages have been
    // delivered but the 5 are dropped and the error is thrown.
    if (mongoc_cursor_error_document(cursor.get(), &error, &reply))
        throw_mongo_error(error, reply);
    if (!page.empty())
        take(page);
}

std::vector<QByteArray> MongoCollection::find_bson(const Document& filter, const FindOptions& options) {
    return run_find<QByteArray>(_pool, _database_name, _name, filter, options, &bson_bytes);
}

void MongoCollection::insert_many_bson(const std::vector<QByteArray>& docs, bool ordered) {
    if (docs.empty())
        return;
    std::vector<BsonPtr> owned;
    owned.reserve(docs.size());
    // Every document is parsed before anything is sent, so one set of bad bytes refuses the whole
    // batch with nothing stored.
    for (const QByteArray& bytes : docs) {
        BsonPtr doc = bson_from_bytes(bytes);
        if (!doc)
            throw DatabaseError(QStringLiteral("A document to copy is not valid BSON"));
        owned.push_back(std::move(doc));
    }
    insert_all(_pool, _database_name, _name, owned, ordered);
}

std::optional<Document> MongoCollection::find_one(const Document& filter, const FindOptions& options) {
    // Works on a copy of the options with the limit forced to 1, whatever the caller set. Sort and
    // skip still apply, so a sort chooses which match is returned.
    FindOptions one = options;
    one.limit = 1;
    std::vector<Document> found = find(filter, one);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

qint64 MongoCollection::count_documents(const Document& filter) {
    const BsonPtr filter_bson = to_bson(filter);
    CollectionLease collection(_pool, _database_name, _name);
    Reply reply;
    bson_error_t error;
    const int64_t count = mongoc_collection_count_documents(collection.get(), filter_bson.get(), nullptr,
                                                            nullptr, &reply.bson, &error);
    // libmongoc reports failure as a negative count, so zero is an ordinary answer that means no
    // match.
    if (count < 0)
        throw_mongo_error(error, &reply.bson);
    return count;
}

namespace {

// The document as it is sent: with its own `_id`, or a new one in front.
Document with_id(const Document& doc, Value& id) {
    // An `_id` that is present is kept whatever its type, and the document goes out with its
    // fields in their given order.
    if (const Value* existing = doc.find(u"_id")) {
        id = *existing;
        return doc;
    }
    id = new_id();
    Document out;
    out.reserve(doc.size() + 1);
    // The unchecked append is sound here because the lookup above found no `_id` in `doc`, so the
    // new field cannot repeat one that follows.
    out.append_unchecked(QStringLiteral("_id"), id);
    for (const auto& [key, value] : doc)
        out.append_unchecked(key, value);
    return out;
}

}  // namespace

InsertOneResult MongoCollection::insert_one(const Document& doc) {
    InsertOneResult result;
    // with_id fills `inserted_id` before the document is sent, so the id is known without reading
    // the reply. When the insert fails, the exception takes the result with it.
    const BsonPtr bson = to_bson(with_id(doc, result.inserted_id));
    CollectionLease collection(_pool, _database_name, _name);
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_insert_one(collection.get(), bson.get(), nullptr, &reply.bson, &error)) {
        throw_mongo_error(error, &reply.bson);
    }
    return result;
}

InsertManyResult MongoCollection::insert_many(const std::vector<Document>& docs, bool ordered) {
    InsertManyResult result;
    if (docs.empty())
        return result;
    std::vector<BsonPtr> owned;
    owned.reserve(docs.size());
    result.inserted_ids.reserve(docs.size());
    // `inserted_ids` runs parallel to `docs`: the id at position i belongs to the document at
    // position i. The caller gets the list only when every insert succeeded.
    for (const Document& doc : docs) {
        Value id;
        owned.push_back(to_bson(with_id(doc, id)));
        result.inserted_ids.push_back(std::move(id));
    }
    insert_all(_pool, _database_name, _name, owned, ordered);
    return result;
}

namespace {

// An update without operators would reach the server as a replacement of the
// whole document (an empty one leaves only `_id`): refused before it is sent,
// in the words of the server stand-in, so every store answers it alike.
void check_update_operators(const Document& update) {
    // The empty case needs its own test because all_of is true for an empty range. Each top-level
    // key must start with `$`, so an update that mixes `$set` with a plain field `a` is refused
    // too.
    if (update.empty() || !std::all_of(update.begin(), update.end(),
                                       [](const auto& entry) { return entry.first.startsWith(u'$'); }))
        throw QueryError(QStringLiteral("Update document requires atomic operators"));
}

}  // namespace

// The common path of update_one, update_many and replace_one, which differ only in the libmongoc
// call chosen below and in the operator check. A replacement skips that check because it is meant
// to be a plain document.
UpdateResult MongoCollection::run_update(UpdateKind kind, const Document& filter, const Document& update,
                                         const UpdateOptions& options) {
    if (kind != UpdateKind::Replace)
        check_update_operators(update);
    const BsonPtr filter_bson = to_bson(filter);
    const BsonPtr update_bson = to_bson(update);
    Document opts;
    if (options.upsert)
        opts.set(QStringLiteral("upsert"), true);
    const BsonPtr opts_bson = to_bson(opts);

    CollectionLease collection(_pool, _database_name, _name);
    Reply reply;
    bson_error_t error;
    bool ok = false;
    switch (kind) {
        case UpdateKind::One:
            ok = mongoc_collection_update_one(collection.get(), filter_bson.get(), update_bson.get(),
                                              opts_bson.get(), &reply.bson, &error);
            break;
        case UpdateKind::Many:
            ok = mongoc_collection_update_many(collection.get(), filter_bson.get(), update_bson.get(),
                                               opts_bson.get(), &reply.bson, &error);
            break;
        case UpdateKind::Replace:
            ok = mongoc_collection_replace_one(collection.get(), filter_bson.get(), update_bson.get(),
                                               opts_bson.get(), &reply.bson, &error);
            break;
    }
    if (!ok)
        throw_mongo_error(error, &reply.bson);

    // The counts come from the reply, not from the call's return value. A filter that matches
    // nothing is a success with zero counts, and a document that already had the new values counts
    // as matched but not modified.
    const Document answer = reply.document();
    UpdateResult result;
    result.matched_count = answer["matchedCount"].as_int();
    result.modified_count = answer["modifiedCount"].as_int();
    result.upserted_id = answer["upsertedId"];
    return result;
}

UpdateResult MongoCollection::update_one(const Document& filter, const Document& update,
                                         const UpdateOptions& options) {
    return run_update(UpdateKind::One, filter, update, options);
}

UpdateResult MongoCollection::update_many(const Document& filter, const Document& update,
                                          const UpdateOptions& options) {
    return run_update(UpdateKind::Many, filter, update, options);
}

UpdateResult MongoCollection::replace_one(const Document& filter, const Document& replacement,
                                          const UpdateOptions& options) {
    return run_update(UpdateKind::Replace, filter, replacement, options);
}

DeleteResult MongoCollection::delete_one(const Document& filter) {
    const BsonPtr filter_bson = to_bson(filter);
    CollectionLease collection(_pool, _database_name, _name);
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_delete_one(collection.get(), filter_bson.get(), nullptr, &reply.bson, &error)) {
        throw_mongo_error(error, &reply.bson);
    }
    return DeleteResult{reply.document()["deletedCount"].as_int()};
}

// An empty filter matches every document, so it empties the collection while leaving the
// collection and its indexes in place.
DeleteResult MongoCollection::delete_many(const Document& filter) {
    const BsonPtr filter_bson = to_bson(filter);
    CollectionLease collection(_pool, _database_name, _name);
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_delete_many(collection.get(), filter_bson.get(), nullptr, &reply.bson, &error)) {
        throw_mongo_error(error, &reply.bson);
    }
    return DeleteResult{reply.document()["deletedCount"].as_int()};
}

// Sends createIndexes as a plain command and returns the index's name, the given one or the one
// built from the keys. The order of the keys is part of the index, so it is kept from
// `index.keys`.
QString MongoCollection::create_index(const IndexModel& index) {
    const QString name = index.name.isEmpty() ? default_index_name(index.keys) : index.name;
    Document keys;
    for (const SortKey& key : index.keys)
        keys.set(key.field, key.direction < 0 ? -1 : 1);
    Document spec{{QStringLiteral("key"), keys}, {QStringLiteral("name"), name}};
    // Options that are off are left out, as other drivers do, so the index
    // matches one made elsewhere with the same keys and options.
    if (index.unique)
        spec.set(QStringLiteral("unique"), true);
    if (index.sparse)
        spec.set(QStringLiteral("sparse"), true);
    if (index.partial_filter)
        spec.set(QStringLiteral("partialFilterExpression"), *index.partial_filter);
    // The server reads the first field of a command as its name, so `createIndexes` must stay in
    // front of `indexes`.
    const BsonPtr command =
        to_bson(Document{{QStringLiteral("createIndexes"), _name}, {QStringLiteral("indexes"), Array{spec}}});

    CollectionLease collection(_pool, _database_name, _name);
    Reply reply;
    bson_error_t error;
    if (!mongoc_collection_write_command_with_opts(collection.get(), command.get(), nullptr, &reply.bson,
                                                   &error)) {
        throw_mongo_error(error, &reply.bson);
    }
    return name;
}

// Unlike drop_collection, a missing index is not forgiven: each failure the server reports is
// thrown.
void MongoCollection::drop_index(const QString& name) {
    CollectionLease collection(_pool, _database_name, _name);
    bson_error_t error;
    if (!mongoc_collection_drop_index_with_opts(collection.get(), name.toUtf8().constData(), nullptr,
                                                &error)) {
        throw_mongo_error(error);
    }
}

std::vector<Document> MongoCollection::list_indexes() {
    CollectionLease collection(_pool, _database_name, _name);
    // Declared after the lease, as in run_find, so that the cursor is gone before the client
    // returns to the pool.
    const CursorPtr cursor(mongoc_collection_find_indexes_with_opts(collection.get(), nullptr));
    return drain(cursor.get());
}
