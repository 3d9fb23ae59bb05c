/*
 * Turns a student's form or import fields into a new document for the center, without storing it.
 * Most texts are only trimmed, the full name and school name are also brought to composed Unicode,
 * and ids that do not parse are left out.
 */
#include "models/student.h"

#include "core/document_helpers.h"
#include "utils/search_text.h"

Document build_student_doc(const QString& center_id, const QString& full_name, const StudentFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("student_code"), fields.student_code.trimmed());
    // Composed, so a name typed with separate marks is found and matched.
    doc.set(QStringLiteral("full_name"), to_nfc(full_name.trimmed()));
    doc.set(QStringLiteral("date_of_birth"), fields.date_of_birth.trimmed());
    doc.set(QStringLiteral("school_name"), to_nfc(fields.school_name.trimmed()));
    doc.set(QStringLiteral("school_class"), fields.school_class.trimmed());
    doc.set(QStringLiteral("address"), fields.address.trimmed());
    doc.set(QStringLiteral("contact_phone"), fields.contact_phone.trimmed());
    doc.set(QStringLiteral("contact_email"), fields.contact_email.trimmed());
    // Guardians and learning history go in as given; their records are not checked or trimmed
    // here.
    doc.set(QStringLiteral("guardians"), fields.guardians);
    doc.set(QStringLiteral("fee_exemption"), fields.fee_exemption.trimmed());
    doc.set(QStringLiteral("learning_history"), fields.learning_history);
    // The class and teacher ids are judged separately, so one can be stored without the other.
    if (const std::optional<ObjectId> id = to_object_id(QStringView(fields.current_class_id)))
        doc.set(QStringLiteral("current_class_id"), *id);
    if (const std::optional<ObjectId> id = to_object_id(QStringView(fields.teacher_id)))
        doc.set(QStringLiteral("teacher_id"), *id);
    doc.set(QStringLiteral("tuition_status"), fields.tuition_status);
    // Trimmed before the test, so a text of spaces also becomes the default, while a center's own
    // label is kept without its outer spaces.
    const QString pipeline = fields.pipeline_status.trimmed();
    doc.set(QStringLiteral("pipeline_status"), pipeline.isEmpty() ? DEFAULT_PIPELINE_STATUS : pipeline);
    doc.set(QStringLiteral("admission_date"), fields.admission_date.trimmed());
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("is_active"), fields.is_active);
    // The key is tested and stored untrimmed, so it stays exactly the text the importer supplied.
    if (!fields.import_key.isEmpty())
        doc.set(IMPORT_KEY_FIELD, fields.import_key);
    return doc;
}
