/*
 * Builds one leave record in memory by setting the leave's own fields on top of the scope fields,
 * then returns it to the caller, who has to store it.
 */
#include "models/class_leave.h"

#include "core/document_helpers.h"

Document build_class_leave_doc(const QString& center_id, const QString& student_id, const QString& class_id,
                               const QString& leave_date, const ClassLeaveFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("student_id"), to_object_id(QStringView(student_id)));
    doc.set(QStringLiteral("class_id"), to_object_id(QStringView(class_id)));
    doc.set(QStringLiteral("leave_date"), leave_date.trimmed());
    doc.set(QStringLiteral("student_name"), fields.student_name.trimmed());
    doc.set(QStringLiteral("class_name"), fields.class_name.trimmed());
    doc.set(QStringLiteral("reason"), fields.reason.trimmed());
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("event_type"), QStringLiteral("leave"));
    doc.set(QStringLiteral("is_active"), true);
    // An absent or invalid account leaves no key at all, whereas student_id and class_id are set
    // even when the id does not parse, so those two keys always exist.
    if (fields.recorded_by)
        if (const std::optional<ObjectId> account = to_object_id(QStringView(*fields.recorded_by)))
            doc.set(QStringLiteral("recorded_by"), *account);
    return doc;
}
