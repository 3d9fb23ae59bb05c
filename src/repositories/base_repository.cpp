/*
 * Runs the reads and writes of one collection and keeps the local copy and the data version in
 * step with them. A write calls the hook, changes the write database, then online updates the
 * local copy and last counts the change. Updates of one document share _after_update and bulk
 * writes share _write_many, while insert and remove do these steps themselves; counting goes
 * through _touch_sync. A failed server write throws before the local copy is touched, whereas
 * mirroring errors are only logged.
 */
#include "repositories/base_repository.h"

#include "core/center_id.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_database.h"
#include "db/local/sqlite_store.h"
#include "diagnostics/logging.h"
#include "sync/data_version.h"

#include <QSet>

#include <algorithm>
#include <exception>

TESMORA_LOGGING_CATEGORY(lc_repositories, "tesmora.repositories")

namespace {

Document id_filter(const ObjectId& id) {
    return Document{{QStringLiteral("_id"), id}};
}

// Rethrows the exception being handled to read its text, so it may only be called inside a catch
// block; with no active exception, throw would terminate the program.
QString current_error_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One hook serves the repositories of every collection. As a function-local static it is built on
// first use, whatever the order of static initialization.
std::function<void(const QString&)>& repository_write_hook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

}  // namespace

void set_repository_write_hook(std::function<void(const QString& collection)> hook) {
    repository_write_hook() = std::move(hook);
}

void BaseRepository::_before_write() const {
    // Calling an empty std::function would throw, so the default hook is skipped here.
    if (const auto& hook = repository_write_hook())
        hook(_collection_name);
}

BaseRepository::BaseRepository(QString collection_name) : _collection_name(std::move(collection_name)) {}

std::shared_ptr<Collection> BaseRepository::collection() const {
    return get_database()->collection(_collection_name);
}

std::shared_ptr<Collection> BaseRepository::read_collection() const {
    return get_read_database()->collection(_collection_name);
}

std::optional<Document> BaseRepository::find_by_id(const Value& id) const {
    const std::optional<ObjectId> oid = to_object_id(id);
    if (!oid)
        return std::nullopt;
    return read_collection()->find_one(id_filter(*oid));
}

std::vector<Document> BaseRepository::find_by_ids(const Array& ids) const {
    // Ids are compared after parsing, so an ObjectId and its hex text count as one. For A, A, an
    // invalid id and B, the list becomes A, B and the limit 2; passing the limit explicitly keeps
    // find_all's default of 500 from cutting a longer list.
    Array in;
    QSet<ObjectId> seen;
    for (const Value& id : ids)
        if (const std::optional<ObjectId> oid = to_object_id(id); oid && !seen.contains(*oid)) {
            seen.insert(*oid);
            in.push_back(*oid);
        }
    if (in.empty())
        return {};
    return find_all(Document{{QStringLiteral("_id"), Document{{QStringLiteral("$in"), in}}}}, 0,
                    qint64(in.size()));
}

std::vector<Document> BaseRepository::find_all(const Document& filter, qint64 skip, qint64 limit,
                                               const SortSpec& sort) const {
    FindOptions options;
    options.sort = sort;
    options.skip = skip;
    options.limit = limit;
    return read_collection()->find(filter, options);
}

qint64 BaseRepository::count(const Document& filter) const {
    return read_collection()->count_documents(filter);
}

std::optional<Document> BaseRepository::find_one(const Document& filter) const {
    return read_collection()->find_one(filter);
}

QString BaseRepository::insert(Document& doc) {
    _before_write();
    const InsertOneResult result = collection()->insert_one(doc);
    // The id must be set before mirroring, so that the local copy stores the document under the
    // same _id as the server.
    doc.set(QStringLiteral("_id"), result.inserted_id);
    if (is_online_mode()) {
        _mirror_sqlite(doc);
        _touch_sync(&doc);
    }
    return result.inserted_id.text();
}

bool BaseRepository::update(const Value& id, const Document& fields, bool touch_sync) {
    const std::optional<ObjectId> oid = to_object_id(id);
    if (!oid)
        return false;
    _before_write();
    Document written = fields;
    // Set after copying the caller's fields, so it replaces any updated_at they carry.
    written.set(QStringLiteral("updated_at"), DateTime::now_utc());
    const UpdateResult result =
        collection()->update_one(id_filter(*oid), Document{{QStringLiteral("$set"), written}});
    // A document that already held these values still counts as matched, though nothing was
    // modified.
    const bool matched = result.matched_count > 0 || result.modified_count > 0;
    if (matched)
        _after_update(*oid, written, touch_sync);
    return matched;
}

// The condition is part of the update's own filter, so no other write can slip in between check
// and change. False means either that no document has the id or that the condition did not hold;
// the caller cannot tell which.
bool BaseRepository::_update_atomically(const ObjectId& id, const Document& condition, const Document& update,
                                        const Document& written) {
    _before_write();
    Document stamped = update;
    // The update's own $set is extended, not replaced: a $set of status becomes a $set of status
    // and updated_at, and the other operators stay as given.
    Document set = update.value(u"$set").as_document();
    set.set(QStringLiteral("updated_at"), DateTime::now_utc());
    stamped.set(QStringLiteral("$set"), set);
    const Document filter = condition.empty()
                                ? id_filter(id)
                                : Document{{QStringLiteral("$and"), Array{id_filter(id), condition}}};
    if (collection()->update_one(filter, stamped).matched_count == 0)
        return false;
    _after_update(id, written, true);
    return true;
}

bool BaseRepository::remove(const Value& id) {
    const std::optional<ObjectId> oid = to_object_id(id);
    if (!oid)
        return false;
    _before_write();
    auto target = collection();
    // Read first: the deleted document tells which center the write belongs to.
    const std::optional<Document> doc = target->find_one(id_filter(*oid));
    const bool deleted = target->delete_one(id_filter(*oid)).deleted_count > 0;
    if (deleted && is_online_mode()) {
        _delete_sqlite(oid->hex());
        _touch_sync(doc ? &*doc : nullptr);
    }
    return deleted;
}

qint64 BaseRepository::delete_many(const Document& filter, const QString& center_id) {
    return _write_many(filter, center_id, "delete_many",
                       [&](Collection& target) { return target.delete_many(filter).deleted_count; });
}

qint64 BaseRepository::update_many(const Document& filter, const Document& fields, const QString& center_id) {
    Document written = fields;
    // The time is taken once, outside the lambda, so the server and the local copy store the same
    // updated_at.
    written.set(QStringLiteral("updated_at"), DateTime::now_utc());
    const Document update{{QStringLiteral("$set"), written}};
    return _write_many(filter, center_id, "update_many",
                       [&](Collection& target) { return target.update_many(filter, update).matched_count; });
}

qint64 BaseRepository::_write_many(const Document& filter, const QString& center_id, const char* what,
                                   const std::function<qint64(Collection&)>& write) {
    _before_write();
    auto target = collection();
    // Taken before the write, since afterwards the matches may be deleted or no longer fit the
    // filter. This one document supplies the center for the whole batch when no center_id is
    // given.
    const std::optional<Document> sample = target->find_one(filter);
    const qint64 server_count = write(*target);
    if (!is_online_mode())
        return server_count;  // the write database is the local copy itself

    qint64 local_count = 0;
    try {
        // The same operation runs on the local copy with its own matches, so the counts can
        // differ: 3 on the server and 5 locally return 5, and the version is still bumped once.
        local_count = write(*get_sqlite_database()->collection(_collection_name));
    } catch (...) {
        qCDebug(lc_repositories, "SQLite %s failed for %s: %s", what, qUtf8Printable(_collection_name),
                qUtf8Printable(current_error_text()));
    }
    if (server_count > 0 || local_count > 0)
        _touch_sync(sample ? &*sample : nullptr, center_id);
    return std::max(server_count, local_count);
}

void BaseRepository::_mirror_sqlite(const Document& doc) const {
    if (!is_online_mode())
        return;
    try {
        // The upsert works on a copy, so the caller's document stays as it was.
        Document copy = doc;
        upsert_document(_collection_name, copy);
    } catch (...) {
        qCDebug(lc_repositories, "SQLite mirror failed for %s: %s", qUtf8Printable(_collection_name),
                qUtf8Printable(current_error_text()));
    }
}

void BaseRepository::_after_update(const ObjectId& id, const Document& written, bool touch_sync) const {
    if (!is_online_mode())
        return;
    // One read of the server's whole document serves the copy and the count.
    const std::optional<Document> doc = _mirror_sqlite_id(id);
    // The local copy has been refreshed even when the write is not counted. If the document could
    // not be read back, the written fields stand in for it when looking for the center.
    if (touch_sync && should_bump_for_update(_collection_name, written))
        _touch_sync(doc ? &*doc : &written);
}

std::optional<Document> BaseRepository::_mirror_sqlite_id(const ObjectId& id) const {
    if (!is_online_mode())
        return std::nullopt;
    try {
        // Read through the write database, because the outcome of update operators is known only
        // from the stored document. One that is gone by now is removed locally too.
        std::optional<Document> doc = collection()->find_one(id_filter(id));
        if (doc)
            _mirror_sqlite(*doc);
        else
            _delete_sqlite(id.hex());
        return doc;
    } catch (...) {
        qCDebug(lc_repositories, "SQLite mirror by id failed for %s: %s", qUtf8Printable(_collection_name),
                qUtf8Printable(current_error_text()));
        return std::nullopt;
    }
}

void BaseRepository::_delete_sqlite(const QString& id) const {
    if (!is_online_mode())
        return;
    try {
        delete_document(_collection_name, id);
    } catch (...) {
        qCDebug(lc_repositories, "SQLite delete failed for %s: %s", qUtf8Printable(_collection_name),
                qUtf8Printable(current_error_text()));
    }
}

QString BaseRepository::_center_id_from(const Document* doc, const QString& center_id) const {
    // A center id of only blanks counts as not given and falls through to the document.
    if (const QString given = center_id.trimmed(); !given.isEmpty())
        return given;
    if (doc) {
        if (const QString own = document_center_id(*doc); !own.isEmpty())
            return own;
        // A document of this collection is itself a center, so its _id names the center when it
        // carries no center id.
        if (_collection_name == u"centers") {
            if (const Value* id = doc->find(u"_id"); id && id->truthy())
                return id->text().trimmed();
        }
    }
    return session_center_id();
}

void BaseRepository::_touch_sync(const Document* doc, const QString& center_id) const {
    if (!is_online_mode())
        return;
    const QString center = _center_id_from(doc, center_id);
    // With no center there is no version to count against, so the write stands uncounted.
    if (center.isEmpty())
        return;
    BumpOptions options;
    options.collection_name = _collection_name;
    try {
        options.expected_local = local_data_version();
    } catch (...) {
        // The write went through: an unreadable copy only means it cannot
        // follow without a download (0 never advances).
        qCDebug(lc_repositories, "SQLite local version unreadable: %s", qUtf8Printable(current_error_text()));
        options.expected_local = 0;
    }
    bump_data_version(center, options);
}

void BaseRepository::_touch_sync_for_id(const ObjectId& id, const Document& fields) const {
    // Checked before the read, so fields that do not count cost no query.
    if (!should_bump_for_update(_collection_name, fields))
        return;
    const std::optional<Document> doc = collection()->find_one(id_filter(id));
    _touch_sync(doc ? &*doc : &fields);
}
