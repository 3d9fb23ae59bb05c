#pragma once

#include "db/database.h"
#include "db/database_client.h"
#include "db/file_server/file_server.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

// A server client over the file-backed stand-in that reports every
// collection call to `seen` (the collection's name and whether it writes)
// before passing it on. Install it with set_database_client_factory.
using OperationSeen = std::function<void(const QString& collection, bool write)>;

class CountingCollection : public Collection {
public:
    CountingCollection(std::shared_ptr<Collection> inner, OperationSeen seen)
        : _inner(std::move(inner)), _seen(std::move(seen)) {}

    QString name() const override { return _inner->name(); }
    std::vector<Document> find(const Document& filter, const FindOptions& options) override {
        return read(), _inner->find(filter, options);
    }
    std::optional<Document> find_one(const Document& filter, const FindOptions& options) override {
        return read(), _inner->find_one(filter, options);
    }
    qint64 count_documents(const Document& filter) override {
        return read(), _inner->count_documents(filter);
    }
    InsertOneResult insert_one(const Document& doc) override { return write(), _inner->insert_one(doc); }
    InsertManyResult insert_many(const std::vector<Document>& docs, bool ordered) override {
        return write(), _inner->insert_many(docs, ordered);
    }
    UpdateResult update_one(const Document& f, const Document& u, const UpdateOptions& o) override {
        return write(), _inner->update_one(f, u, o);
    }
    UpdateResult update_many(const Document& f, const Document& u, const UpdateOptions& o) override {
        return write(), _inner->update_many(f, u, o);
    }
    UpdateResult replace_one(const Document& f, const Document& r, const UpdateOptions& o) override {
        return write(), _inner->replace_one(f, r, o);
    }
    DeleteResult delete_one(const Document& f) override { return write(), _inner->delete_one(f); }
    DeleteResult delete_many(const Document& f) override { return write(), _inner->delete_many(f); }
    QString create_index(const IndexModel& index) override { return _inner->create_index(index); }
    void drop_index(const QString& name) override { _inner->drop_index(name); }
    std::vector<Document> list_indexes() override { return _inner->list_indexes(); }

private:
    void read() {
        if (_seen)
            _seen(_inner->name(), false);
    }
    void write() {
        if (_seen)
            _seen(_inner->name(), true);
    }
    std::shared_ptr<Collection> _inner;
    OperationSeen _seen;
};

class CountingDatabase : public Database {
public:
    CountingDatabase(std::shared_ptr<Database> inner, OperationSeen seen)
        : _inner(std::move(inner)), _seen(std::move(seen)) {}
    QString name() const override { return _inner->name(); }
    std::shared_ptr<Collection> collection(const QString& name) override {
        return std::make_shared<CountingCollection>(_inner->collection(name), _seen);
    }
    QStringList list_collection_names() override { return _inner->list_collection_names(); }

private:
    std::shared_ptr<Database> _inner;
    OperationSeen _seen;
};

class CountingClient : public DatabaseClient {
public:
    CountingClient(const QString& uri, OperationSeen seen) : _inner(uri), _seen(std::move(seen)) {}
    std::shared_ptr<Database> database(const QString& name) override {
        return std::make_shared<CountingDatabase>(_inner.database(name), _seen);
    }
    void ping() override { _inner.ping(); }
    QStringList list_database_names() override { return _inner.list_database_names(); }
    void drop_database(const QString& name) override { _inner.drop_database(name); }

private:
    FileServerClient _inner;
    OperationSeen _seen;
};

// Serves the program through a client that runs `meanwhile` just before the
// n-th write (from 1) to the collection, once: another user's step landing in
// the middle of an operation. The caller resets the connection state after
// installing it and removes the factory when done.
inline void run_before_write(const QString& collection, int n, std::function<void()> meanwhile) {
    auto writes = std::make_shared<int>(0);
    set_database_client_factory([=](const QString& uri) {
        return std::make_unique<CountingClient>(uri, [=](const QString& name, bool write) {
            if (write && name == collection && ++*writes == n)
                meanwhile();
        });
    });
}

// Serves the program through a client that counts the reads of each
// collection into `reads`, which must outlive the factory. The caller resets
// the connection state after installing it and removes the factory when done.
inline void count_reads(std::map<QString, int>& reads) {
    set_database_client_factory([&reads](const QString& uri) {
        return std::make_unique<CountingClient>(uri, [&reads](const QString& name, bool write) {
            if (!write)
                ++reads[name];
        });
    });
}
