/*
 * Builds staff records and settles which salary applies to a position. Money is parsed when the
 * record is built and again when the salary is looked up, and the checklist and file fields are
 * shaped by shared builders given the staff keys.
 */
#include "models/staff_profile.h"

#include "core/document_helpers.h"
#include "models/teacher_profile.h"
#include "utils/money.h"
#include "utils/search_text.h"

Document build_staff_profile_doc(const QString& center_id, const QString& full_name, const QString& position,
                                 const StaffProfileFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("full_name"), full_name.trimmed());
    doc.set(QStringLiteral("position"), position.trimmed());
    // The key is left out altogether when the id does not parse, rather than stored as null.
    if (const std::optional<ObjectId> user = to_object_id(QStringView(fields.user_id)))
        doc.set(QStringLiteral("user_id"), *user);
    doc.set(QStringLiteral("phone"), fields.phone.trimmed());
    doc.set(QStringLiteral("email"), fields.email.trimmed());
    doc.set(QStringLiteral("salary"), parse_money(fields.salary));
    Array assignments;
    for (const QString& item : fields.assignments)
        assignments.push_back(item);
    doc.set(QStringLiteral("assignments"), assignments);
    doc.set(QStringLiteral("work_tracking"), fields.work_tracking);
    doc.set(QStringLiteral("work_reports"), fields.work_reports);
    doc.set(QStringLiteral("document_checklist"),
            build_checklist(STAFF_CHECKLIST_KEYS, fields.document_checklist));
    doc.set(QStringLiteral("document_files"),
            build_document_files(STAFF_CHECKLIST_KEYS, fields.document_files));
    doc.set(QStringLiteral("is_active"), fields.is_active);
    return doc;
}

qint64 salary_for_position(const QString& position, const Value& stored) {
    // A stored amount wins only when above zero, so a salary of 0 falls through to the defaults.
    if (const qint64 amount = parse_money(stored); amount > 0)
        return amount;
    const QString folded = fold_case(position.trimmed());
    // The first keyword found anywhere in the folded position wins, so the table's order settles a
    // position that matches several rows. Keywords are compared as written and must already be in
    // folded form to match.
    for (const PositionSalary& row : DEFAULT_SALARY_BY_POSITION)
        if (folded.contains(row.keyword))
            return row.amount;
    return DEFAULT_STAFF_SALARY;
}
