/*
 * Finds the center a document belongs to and builds the query for a center's documents, coping
 * with two field spellings and two id forms.
 */
#include "core/center_id.h"

namespace {
// Missing, null and blank values all become empty text, so callers need one test before trying the
// next field.
QString trimmed_text(const Value* v) {
    if (!v || v->is_null())
        return {};
    return v->text().trimmed();
}
}  // namespace

QString document_center_id(const Document& doc) {
    QString id = trimmed_text(doc.find(u"center_id"));
    if (id.isEmpty())
        id = trimmed_text(doc.find(u"centerId"));
    return id;
}

QString document_center_id(const Document* doc) {
    return doc ? document_center_id(*doc) : QString();
}

QString sqlite_center_id(QStringView collection, const Document& serialized_doc) {
    if (serialized_doc.empty())
        return {};
    if (collection == u"centers") {
        QString id = trimmed_text(serialized_doc.find(u"center_id"));
        if (id.isEmpty())
            id = trimmed_text(serialized_doc.find(u"_id"));
        return id;
    }
    return document_center_id(serialized_doc);
}

Document center_id_filter(const ObjectId& center_id) {
    // Query equality respects type, so an ObjectId never matches its hex text and both must be
    // listed.
    const Array forms{Value(center_id), Value(center_id.hex())};
    return Document{
        {QStringLiteral("$or"),
         Array{Document{{QStringLiteral("center_id"), Document{{QStringLiteral("$in"), forms}}}},
               Document{{QStringLiteral("centerId"), Document{{QStringLiteral("$in"), forms}}}}}}};
}
