/*
 * Holds shared helpers for reading ids, numbers and text out of loosely typed values, for turning
 * documents into plain text forms, and for starting new documents with their common fields.
 * Unusable input to the readers gives an empty result, so callers can test it without handling
 * errors.
 */
#include "core/document_helpers.h"

#include <cmath>

ObjectId new_id() {
    return ObjectId::generate();
}

std::optional<ObjectId> to_object_id(QStringView text) {
    return ObjectId::from_hex(text.trimmed());
}

std::optional<ObjectId> to_object_id(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            return std::nullopt;
        case Value::Type::ObjectId:
            return value.as_object_id();
        case Value::Type::String:
            return to_object_id(QStringView(value.as_string()));
        default:
            return to_object_id(QStringView(value.text()));
    }
}

std::optional<qint64> read_whole_number(const Value& value) {
    double number = 0;
    if (value.is_int()) {
        return value.as_int();
    } else if (value.is_double()) {
        number = value.as_double();
    } else if (value.is_string()) {
        const QString text = value.as_string().trimmed();
        bool ok = false;
        // Tried before the double, which cannot hold every integer above 2^53: "9007199254740993"
        // stays exact this way.
        if (const qint64 whole = text.toLongLong(&ok); ok)
            return whole;
        number = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Cuts towards zero, so 3.9 gives 3 and -3.9 gives -3. The range check must come before the
    // cast and stays well inside the limit of qint64, about 9.2e18.
    number = std::trunc(number);
    if (!std::isfinite(number) || std::fabs(number) > 4.6e18)
        return std::nullopt;
    return qint64(number);
}

std::optional<double> read_finite_number(const Value& value) {
    double number = 0;
    if (value.is_number()) {
        number = value.as_double();
    } else if (value.is_string()) {
        bool ok = false;
        number = value.as_string().trimmed().toDouble(&ok);
        // Without this check, text that is no number would pass as 0.
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

QString field_text(const Document& doc, QStringView key) {
    const Value* value = doc.find(key);
    return value && !value->is_null() ? value->text() : QString();
}

QString trimmed_field(const Document& doc, QStringView key) {
    return field_text(doc, key).trimmed();
}

Document either_id_form(const ObjectId& id) {
    return Document{{QStringLiteral("$in"), Array{Value(id), Value(id.hex())}}};
}

Document either_id_form(const QString& id) {
    if (const std::optional<ObjectId> oid = to_object_id(QStringView(id))) {
        Array forms{Value(*oid), Value(oid->hex())};
        // Parsing ignores surrounding blanks, so the given text can differ from the normal hex
        // form; it is then matched as well.
        if (id != oid->hex())
            forms.push_back(id);
        return Document{{QStringLiteral("$in"), forms}};
    }
    return Document{{QStringLiteral("$in"), Array{Value(id)}}};
}

namespace {

// inside_list is true only for direct elements of a list. In [id, [id]] the first id becomes text
// and the inner list is kept. A document in a list goes through serialize_doc, which starts
// afresh, so lists within that document are converted again.
Value serialize_value(const Value& v, bool inside_list) {
    switch (v.type()) {
        case Value::Type::ObjectId:
            return v.as_object_id().hex();
        case Value::Type::DateTime:
            return v.as_date_time().to_iso();
        case Value::Type::Document:
            return serialize_doc(v.as_document());
        case Value::Type::Array: {
            if (inside_list)
                return v;  // lists inside lists stay as they are
            Array out;
            out.reserve(v.as_array().size());
            for (const auto& item : v.as_array())
                out.push_back(serialize_value(item, true));
            return out;
        }
        default:
            return v;
    }
}

}  // namespace

Document serialize_doc(const Document& doc) {
    Document out;
    out.reserve(doc.size());
    for (const auto& [key, value] : doc)
        out.append_unchecked(key, serialize_value(value, false));
    return out;
}

std::optional<Document> serialize_doc(const std::optional<Document>& doc) {
    if (!doc)
        return std::nullopt;
    return serialize_doc(*doc);
}

Document base_fields(const std::optional<QString>& center_id) {
    // Read once, so both stamps are equal even if the clock moves on.
    const DateTime now = DateTime::now_utc();
    Document doc{{QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
    if (center_id)
        doc.set(QStringLiteral("center_id"), to_object_id(QStringView(*center_id)));
    return doc;
}

Document scope_fields(const std::optional<QString>& center_id, const std::optional<QString>& branch_id) {
    Document doc = base_fields(center_id);
    if (branch_id) {
        // An invalid branch id leaves the field out, unlike an invalid center id, which
        // base_fields stores as null.
        if (auto id = to_object_id(QStringView(*branch_id)))
            doc.set(QStringLiteral("branch_id"), *id);
    }
    return doc;
}
