#pragma once

#include "core/value.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

// The calls that repositories, backups, the sync and the dashboard make of a
// document database. The MongoDB adapter and the local SQLite store both
// implement them; errors of the database are thrown as DatabaseError.

struct SortKey {
    QString field;
    int direction = 1;  // below 0: descending
};
using SortSpec = std::vector<SortKey>;

struct FindOptions {
    std::optional<Document> projection;  // the local store returns whole documents
    SortSpec sort;
    qint64 skip = 0;
    qint64 limit = 0;  // 0 or below keeps every document
};

struct UpdateOptions {
    bool upsert = false;  // the local store never inserts on update
};

struct InsertOneResult {
    Value inserted_id;
};
struct InsertManyResult {
    std::vector<Value> inserted_ids;
};
struct UpdateResult {
    qint64 matched_count = 0;
    qint64 modified_count = 0;
    Value upserted_id;  // null unless an upsert inserted
};
struct DeleteResult {
    qint64 deleted_count = 0;
};

struct IndexModel {
    SortSpec keys;
    QString name;  // empty: derived from the keys as the server does
    bool unique = false;
    bool sparse = false;
    // Only documents matching this filter are indexed (and held to `unique`).
    std::optional<Document> partial_filter;
};

class Collection {
public:
    virtual ~Collection() = default;

    virtual QString name() const = 0;

    virtual std::vector<Document> find(const Document& filter = {}, const FindOptions& options = {}) = 0;
    virtual std::optional<Document> find_one(const Document& filter = {},
                                             const FindOptions& options = {}) = 0;
    virtual qint64 count_documents(const Document& filter = {}) = 0;
    // What find returns, handed to `take` a page of at most `page_size`
    // documents at a time, in find's order, so that the caller holds one page
    // rather than the whole answer (`take` may move the documents out). An
    // error of the database or of `take` ends the read. Here: find, then its
    // answer a page at a time; a server hands over each page as its cursor
    // brings it.
    using PageTaker = std::function<void(std::vector<Document>& page)>;
    virtual void find_pages(const Document& filter, const FindOptions& options, qint64 page_size,
                            const PageTaker& take) {
        std::vector<Document> all = find(filter, options);
        const size_t size = size_t(std::max<qint64>(1, page_size));
        for (size_t start = 0; start < all.size(); start += size) {
            const auto first = all.begin() + std::ptrdiff_t(start);
            const auto last = all.begin() + std::ptrdiff_t(std::min(all.size(), start + size));
            std::vector<Document> page(std::make_move_iterator(first), std::make_move_iterator(last));
            take(page);
        }
    }

    virtual InsertOneResult insert_one(const Document& doc) = 0;
    virtual InsertManyResult insert_many(const std::vector<Document>& docs, bool ordered = true) = 0;
    // Every store takes the operators $set, $unset, $inc, $addToSet and $push
    // (a value or {$each: [...]}), $pull (a value or a condition) on dotted
    // paths, all applied to a document as one atomic step; an unknown operator
    // throws and changes nothing. `matched_count` says whether the filter
    // matched, so "set status to paid where status is unpaid" tells the caller
    // whether it won; `modified_count` counts documents whose content changed.
    virtual UpdateResult update_one(const Document& filter, const Document& update,
                                    const UpdateOptions& options = {}) = 0;
    virtual UpdateResult update_many(const Document& filter, const Document& update,
                                     const UpdateOptions& options = {}) = 0;
    virtual UpdateResult replace_one(const Document& filter, const Document& replacement,
                                     const UpdateOptions& options = {}) = 0;
    virtual DeleteResult delete_one(const Document& filter) = 0;
    virtual DeleteResult delete_many(const Document& filter) = 0;

    // Returns the index name.
    virtual QString create_index(const IndexModel& index) = 0;
    virtual void drop_index(const QString& name) = 0;
    virtual std::vector<Document> list_indexes() = 0;
};

class Database {
public:
    virtual ~Database() = default;

    virtual QString name() const = 0;
    virtual std::shared_ptr<Collection> collection(const QString& name) = 0;
    std::shared_ptr<Collection> operator[](const QString& name) { return collection(name); }
    virtual QStringList list_collection_names() = 0;
};
