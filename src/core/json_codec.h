#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// JSON text of documents, straight to and from Document without a DOM.
//
// Writing: ObjectIds are written as their hex text and datetimes as ISO 8601
// text, since JSON has no such types; non-ASCII characters are written as raw
// UTF-8. Reading: objects become Documents, numbers without a fraction or
// exponent become integers, others doubles.

struct JsonWriteOptions {
    int indent = 0;  // 0 writes compact text
};

QByteArray dump_json(const Document& doc, const JsonWriteOptions& options = {});
QByteArray dump_json_value(const Value& value, const JsonWriteOptions& options = {});

struct JsonReadOptions {
    // Fields of the outermost object whose text becomes an ObjectId when it
    // is a valid id (24 hex digits); everything else stays as it is written.
    const QStringList* object_id_fields = nullptr;
};

// Any JSON value; nothing for invalid text.
std::optional<Value> parse_json_value(QByteArrayView text);
// A JSON object; nothing for invalid text or a value that is not an object.
std::optional<Document> parse_json_document(QByteArrayView text, const JsonReadOptions& options = {});
// The same for NUL-terminated text, decoded inside `text` itself, which is
// overwritten: spares a copy where the text is not needed afterwards.
std::optional<Document> parse_json_document_in_place(char* text, const JsonReadOptions& options = {});
