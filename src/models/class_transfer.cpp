/*
 * Builds one transfer record in memory, with both class ids and the copied names set on top of the
 * scope fields, and returns it for the caller to store. It does not touch the roster of either
 * class.
 */
#include "models/class_transfer.h"

#include "core/document_helpers.h"

Document build_class_transfer_doc(const QString& center_id, const QString& student_id,
                                  const QString& from_class_id, const QString& to_class_id,
                                  const QString& transfer_date, const ClassTransferFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("student_id"), to_object_id(QStringView(student_id)));
    doc.set(QStringLiteral("from_class_id"), to_object_id(QStringView(from_class_id)));
    doc.set(QStringLiteral("to_class_id"), to_object_id(QStringView(to_class_id)));
    doc.set(QStringLiteral("transfer_date"), transfer_date.trimmed());
    doc.set(QStringLiteral("student_name"), fields.student_name.trimmed());
    doc.set(QStringLiteral("from_class_name"), fields.from_class_name.trimmed());
    doc.set(QStringLiteral("to_class_name"), fields.to_class_name.trimmed());
    doc.set(QStringLiteral("reason"), fields.reason.trimmed());
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("is_active"), true);
    // The account key appears only when an id was given and it parses. The student and class ids
    // differ: their keys are set in every record, so a reader can tell an invalid id by its null.
    if (fields.transferred_by)
        if (const std::optional<ObjectId> account = to_object_id(QStringView(*fields.transferred_by)))
            doc.set(QStringLiteral("transferred_by"), *account);
    return doc;
}
