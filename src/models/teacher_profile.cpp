/*
 * Builds a teacher's profile document and supplies the checklist and file helpers that depend only
 * on the key list passed in. Salary works in two stages: the builder stores what parse_money
 * reads, possibly 0, and salary_for_teacher turns that 0 into the default when the amount is
 * needed.
 */
#include "models/teacher_profile.h"

#include "core/document_helpers.h"
#include "utils/money.h"

namespace {

// Items are copied in order and untrimmed; empty ones and duplicates stay.
Array texts(const QStringList& items) {
    Array out;
    for (const QString& item : items)
        out.push_back(item);
    return out;
}

// The result can be shorter than the input, so positions in the two lists need not match; repeated
// valid ids are kept.
Array valid_ids(const QStringList& ids) {
    Array out;
    for (const QString& id : ids)
        if (const std::optional<ObjectId> oid = to_object_id(QStringView(id)))
            out.push_back(*oid);
    return out;
}

}  // namespace

// The defaults must go in first, or they would reset given ticks to false. With keys cv and
// degree, a given cv of true and an extra key note, the result holds cv true, degree false and
// note unchanged.
Document build_checklist(const QStringList& keys, const Document& given) {
    Document out;
    for (const QString& key : keys)
        out.set(key, false);
    for (const auto& [key, value] : given)
        out.set(key, value);
    return out;
}

Document build_document_files(const QStringList& keys, const Document& given) {
    Document out;
    for (const QString& key : keys) {
        // A missing key gives a null pointer, stored as empty text. Walking `keys` instead of
        // `given` is what drops unknown keys.
        const Value* value = given.find(key);
        out.set(key, value ? value->text() : QString());
    }
    return out;
}

Document build_teacher_profile_doc(const QString& center_id, const QString& full_name,
                                   const TeacherProfileFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("teacher_code"), fields.teacher_code.trimmed());
    doc.set(QStringLiteral("full_name"), full_name.trimmed());
    if (const std::optional<ObjectId> user = to_object_id(QStringView(fields.user_id)))
        doc.set(QStringLiteral("user_id"), *user);
    doc.set(QStringLiteral("phone"), fields.phone.trimmed());
    doc.set(QStringLiteral("email"), fields.email.trimmed());
    doc.set(QStringLiteral("address"), fields.address.trimmed());
    doc.set(QStringLiteral("specialty"), fields.specialty.trimmed());
    doc.set(QStringLiteral("work_unit"), fields.work_unit.trimmed());
    doc.set(QStringLiteral("salary"), parse_money(fields.salary));
    doc.set(QStringLiteral("qualifications"), texts(fields.qualifications));
    doc.set(QStringLiteral("certificates"), texts(fields.certificates));
    doc.set(QStringLiteral("professional_notes"), fields.professional_notes.trimmed());
    doc.set(QStringLiteral("class_ids"), valid_ids(fields.class_ids));
    doc.set(QStringLiteral("schedule_notes"), fields.schedule_notes.trimmed());
    doc.set(QStringLiteral("teaching_reports"), fields.teaching_reports);
    doc.set(QStringLiteral("document_checklist"),
            build_checklist(TEACHER_CHECKLIST_KEYS, fields.document_checklist));
    doc.set(QStringLiteral("document_files"),
            build_document_files(TEACHER_CHECKLIST_KEYS, fields.document_files));
    doc.set(QStringLiteral("is_active"), fields.is_active);
    return doc;
}

qint64 salary_for_teacher(const Value& stored) {
    // parse_money reads nothing, empty or unreadable text and negative amounts as 0.
    const qint64 amount = parse_money(stored);
    // A stored 0 therefore cannot mean an unpaid teacher: it reads as 10,000,000, while 1 is
    // returned as 1.
    return amount > 0 ? amount : DEFAULT_TEACHER_SALARY;
}
