#pragma once

#include "db/database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A connection to a document database server: the MongoDB client, or the
// file-backed stand-in that a `file:` connection string selects. Every call
// may be made from any thread.
class DatabaseClient {
public:
    virtual ~DatabaseClient() = default;

    virtual std::shared_ptr<Database> database(const QString& name) = 0;
    // The command {"ping": 1} on "admin". Throws ConnectionFailure when the
    // server cannot be reached, AuthenticationFailed when it refuses the
    // account, DatabaseError otherwise.
    virtual void ping() = 0;
    virtual QStringList list_database_names() = 0;
    virtual void drop_database(const QString& name) = 0;
};

// True for a connection string that selects the file stand-in ("file:...").
bool is_file_server_uri(const QString& connection_string);

// Makes the client for a connection string: the stand-in for `file:` strings,
// else the MongoDB client with the CA bundle when one ships with the program.
// Throws ConnectionFailure for a string that cannot be used.
std::unique_ptr<DatabaseClient> make_database_client(const QString& connection_string);

// The factory make_database_client hands connection strings to when one is
// installed, such as one that opens stand-in servers; an empty function
// restores the built-in choice between the server and the file stand-in.
using DatabaseClientFactory =
    std::function<std::unique_ptr<DatabaseClient>(const QString& connection_string)>;
void set_database_client_factory(DatabaseClientFactory factory);
