#pragma once

#include "core/value.h"
#include "db/database.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The base of every repository: one collection, with finding, counting,
// inserting, updating and deleting on it.
//
// A repository holds nothing but its collection name: the runtime mode and
// the databases are looked up at every call, so a repository made before a
// change of mode follows the new mode. Reads go to the routed read database;
// writes go to the write database and, online, are mirrored into the local
// copy and counted in the center's data version. In local mode a write
// changes only the local copy and counts nothing.
//
// Ids may be given as an ObjectId or its hex text; an invalid id finds
// nothing and changes nothing, without an error. Errors of the write database
// reach the caller; errors while mirroring into the local copy are ignored.
// Called with the collection's name just before each write that a
// repository makes (insert, update, delete, atomic update), on the writing
// thread. Tests use it to hold a writer at that point while another runs, so
// they can play every order of two concurrent operations. An empty function
// (the default) does nothing; install it before the writers start.
void set_repository_write_hook(std::function<void(const QString& collection)> hook);

class BaseRepository {
public:
    explicit BaseRepository(QString collection_name);
    virtual ~BaseRepository() = default;

    const QString& collection_name() const { return _collection_name; }

    // The collection on the write database. Reads made through it skip read routing.
    std::shared_ptr<Collection> collection() const;

    std::optional<Document> find_by_id(const Value& id) const;
    // The documents with those ids, each once, in store order, in one read;
    // ids that are no valid ObjectId are skipped, and none valid reads nothing.
    std::vector<Document> find_by_ids(const Array& ids) const;
    // A limit of 0 returns every match.
    std::vector<Document> find_all(const Document& filter = {}, qint64 skip = 0, qint64 limit = 500,
                                   const SortSpec& sort = {}) const;
    qint64 count(const Document& filter = {}) const;
    std::optional<Document> find_one(const Document& filter) const;

    // Inserts the document and sets its `_id` on `doc`; returns the id as hex text.
    QString insert(Document& doc);
    // `$set` of the fields plus `updated_at`; true when a document matched.
    // With `touch_sync` false the write is never counted in the data version.
    bool update(const Value& id, const Document& fields, bool touch_sync = true);
    // Deletes one document by id; true when one was deleted.
    bool remove(const Value& id);
    // Deletes every match (an empty filter empties the collection); returns
    // the larger of the server's and the local copy's counts. `center_id`
    // names the center to count the write for when the matches may carry none.
    qint64 delete_many(const Document& filter, const QString& center_id = {});
    // `$set` of the fields plus `updated_at` on every match; online the local
    // copy takes the same change. Returns the larger of the server's and the
    // local copy's match counts; `center_id` as for delete_many.
    qint64 update_many(const Document& filter, const Document& fields, const QString& center_id = {});

protected:
    // Online only; every error is ignored.
    void _mirror_sqlite(const Document& doc) const;
    // The server's document as it was copied; nothing when it is gone or
    // could not be read.
    std::optional<Document> _mirror_sqlite_id(const ObjectId& id) const;
    void _delete_sqlite(const QString& id) const;

    // The center a write belongs to: the given one, the document's, a center
    // document's own id, else the signed-in user's; empty when none.
    QString _center_id_from(const Document* doc, const QString& center_id = {}) const;
    // Online only: counts the write for its center, when one is found.
    void _touch_sync(const Document* doc, const QString& center_id = {}) const;
    // Runs `write` on the write database and, online, on the local copy too;
    // the larger count, the change counted once for `center_id`.
    qint64 _write_many(const Document& filter, const QString& center_id, const char* what,
                       const std::function<qint64(Collection&)>& write);
    // Counts an update that wrote `fields`, unless those fields do not count.
    void _touch_sync_for_id(const ObjectId& id, const Document& fields) const;

    // Online, after an update that matched: the local copy takes the
    // server's whole document and, with `touch_sync`, the write is counted
    // as one changing `written`.
    void _after_update(const ObjectId& id, const Document& written, bool touch_sync) const;

    // Applies the update operators to the document with the id in one atomic
    // step, only while it also matches `condition` (none when empty), and
    // sets `updated_at` with them. Online, the local copy takes the result
    // and the write counts as one changing `written`. True when it matched.
    bool _update_atomically(const ObjectId& id, const Document& condition, const Document& update,
                            const Document& written);

private:
    std::shared_ptr<Collection> read_collection() const;
    void _before_write() const;

    QString _collection_name;
};
