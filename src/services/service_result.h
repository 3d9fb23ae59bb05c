#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

// The outcome of a service call that can fail in an expected way: a success
// flag, the Vietnamese message for the user and, where the call makes or
// finds something, its id, a count, a document or a file path.
struct ServiceResult {
    bool ok = false;
    QString message;
    std::optional<QString> id;
    std::optional<qint64> count;
    std::optional<Document> document;
    std::optional<QString> path;

    static ServiceResult success(QString message = {}) { return {true, std::move(message), {}, {}, {}, {}}; }
    static ServiceResult failure(QString message) { return {false, std::move(message), {}, {}, {}, {}}; }
};
