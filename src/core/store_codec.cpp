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

namespace {
const JsonReadOptions& read_options() {
    static const JsonReadOptions options{&restored_id_fields()};
    return options;
}
}  // namespace

Document _load(QByteArrayView text) {
    if (text.isEmpty())
        return {};
    return parse_json_document(text, read_options()).value_or(Document{});
}

Document _load_in_place(char* text) {
    if (!text || !*text)
        return {};
    return parse_json_document_in_place(text, read_options()).value_or(Document{});
}

}  // namespace store_codec
