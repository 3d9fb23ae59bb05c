#pragma once

#include "core/value.h"

#include <optional>

// A fresh ObjectId for a new document.
ObjectId new_id();

// Nothing for null; the id itself for an ObjectId; otherwise the id parsed
// from the value's text (surrounding blanks ignored), or nothing. Never throws.
std::optional<ObjectId> to_object_id(const Value& value);
std::optional<ObjectId> to_object_id(QStringView text);

// A condition matching the id stored either as an ObjectId or as its hex
// text (lists written by the local copy or older versions hold the text);
// with a text that is no valid id, that text alone.
Document either_id_form(const ObjectId& id);
Document either_id_form(const QString& id);

// A field as text (Value::text()); empty for a missing or null field.
QString field_text(const Document& doc, QStringView key);

// A whole number from a stored or typed value: an integer as it is, a finite
// double or decimal text without its fraction, text holding a whole number.
// Nothing for anything else, and for amounts beyond ±4.6e18, where the cast
// would be undefined.
std::optional<qint64> read_whole_number(const Value& value);
// A finite number from a stored or typed value: a number as it is, text in
// plain decimal notation (with an exponent, blanks around it). Nothing for
// anything else, "nan", "inf" and overflowing text included.
std::optional<double> read_finite_number(const Value& value);
// The same, trimmed.
QString trimmed_field(const Document& doc, QStringView key);

// A copy with every ObjectId as hex text and every datetime as ISO 8601 text,
// through nested documents and the elements of lists (a document element
// recursively). Lists inside lists and other values are copied unchanged.
Document serialize_doc(const Document& doc);
std::optional<Document> serialize_doc(const std::optional<Document>& doc);

// `created_at` and `updated_at` set to the same UTC now; with a center id also
// `center_id` (null when the text is not a valid id).
Document base_fields(const std::optional<QString>& center_id = std::nullopt);
// base_fields plus `branch_id` when a valid branch id is given.
Document scope_fields(const std::optional<QString>& center_id = std::nullopt,
                      const std::optional<QString>& branch_id = std::nullopt);
