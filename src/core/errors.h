#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include <QString>

// A builder, exporter or parser refused its input; the message is Vietnamese
// and meant for the user.
class ValidationError : public std::runtime_error {
public:
    explicit ValidationError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A database call failed: the store or the server could not answer.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A query that the engine cannot run, such as an invalid regular expression.
class QueryError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The server could not be reached or answered too late: no server found
// within the server-selection time-out, a refused or dropped connection, a
// network time-out, a server that is stepping down or shutting down, or a
// connection string that cannot be used.
class ConnectionFailure : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The server refused the account's credentials. Its text always holds
// "Authentication failed" so callers that only look at texts find it too.
class AuthenticationFailed : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A write refused because it would repeat a unique key.
class DuplicateKeyError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A file could not be read or written; `permission_denied` tells a refusal of
// the file system apart from other failures.
class FileError : public std::runtime_error {
public:
    FileError(const QString& message, bool permission_denied = false)
        : std::runtime_error(message.toStdString()), _permission_denied(permission_denied) {}
    QString message() const { return QString::fromUtf8(what()); }
    bool permission_denied() const { return _permission_denied; }

private:
    bool _permission_denied;
};

// The message of a caught exception, for logs and result texts.
inline QString exception_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
