#include "core/store_codec.h"

#include "core/json_codec.h"

namespace store_codec {

const QStringList& restored_id_fields() {
    // `centerId` is the older spelling of `center_id` that some documents still carry.
    static const QStringList fields{QStringLiteral("_id"),        QStringLiteral("center_id"),
                                    QStringLiteral("centerId"),   QStringLiteral("branch_id"),
                                    QStringLiteral("class_id"),   QStringLiteral("student_id"),
                                    QStringLiteral("teacher_id"), QStringLiteral("user_id")};
    return fields;
}

// dump_json writes ObjectIds as hex and datetimes as ISO text wherever they
// are, which is exactly what serialize_doc would have made of them first.
QByteArray _dump(const Document& doc) {
    return dump_json(doc);
}

Document _load(QByteArrayView text) {
    if (text.isEmpty())
        return {};
    auto doc = parse_json_document(text);
    if (!doc)
        return {};
    for (const QString& field : restored_id_fields()) {
        Value* v = doc->find_mutable(field);
        if (!v || !v->is_string() || v->as_string().isEmpty())
            continue;
        if (auto id = ObjectId::from_hex(v->as_string()))
            *v = *id;
    }
    return std::move(*doc);
}

}  // namespace store_codec
