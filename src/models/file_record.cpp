/*
 * Builds the stored record of one attachment on top of the shared base fields, with ids converted
 * from text.
 */
#include "models/file_record.h"

#include "core/date_time.h"
#include "core/document_helpers.h"

Document build_file_doc(const FileDocFields& fields) {
    Document doc =
        base_fields(fields.center_id.isEmpty() ? std::nullopt : std::optional<QString>(fields.center_id));
    doc.set(QStringLiteral("file_path"), fields.file_path);
    doc.set(QStringLiteral("file_name"), fields.file_name);
    doc.set(QStringLiteral("file_type"), fields.file_type);
    doc.set(QStringLiteral("file_size"), fields.file_size);
    // Copied from the base fields rather than read from the clock again, so both times are
    // identical.
    doc.set(QStringLiteral("upload_date"), doc[u"created_at"]);
    doc.set(QStringLiteral("uploaded_by"), to_object_id(QStringView(fields.uploaded_by)));
    doc.set(QStringLiteral("module"), fields.module);
    doc.set(QStringLiteral("is_local"), fields.is_local);
    // An empty id leaves the field out, whereas `uploaded_by` is set in either case.
    if (!fields.related_id.isEmpty())
        doc.set(QStringLiteral("related_id"), to_object_id(QStringView(fields.related_id)));
    return doc;
}
