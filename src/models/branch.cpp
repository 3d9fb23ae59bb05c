/*
 * Builds a campus document by laying the campus's own fields over the base that scope_fields makes
 * for the center, trimming each text on the way.
 */
#include "models/branch.h"

#include "core/document_helpers.h"

QString normalize_branch_code(const QString& code) {
    return code.trimmed().toUpper();
}

Document build_branch_doc(const QString& center_id, const QString& name, const QString& code,
                          const QString& address, const QString& phone, const QString& manager_name,
                          bool is_active) {
    Document doc = scope_fields(center_id);
    doc.set(QStringLiteral("name"), name.trimmed());
    // Goes through the shared normaliser, so " ab " is stored as "AB"; a blank code is stored as
    // empty text.
    doc.set(QStringLiteral("code"), normalize_branch_code(code));
    doc.set(QStringLiteral("address"), address.trimmed());
    doc.set(QStringLiteral("phone"), phone.trimmed());
    doc.set(QStringLiteral("manager_name"), manager_name.trimmed());
    doc.set(QStringLiteral("is_active"), is_active);
    return doc;
}
