/*
 * Builds one audit entry in memory, stamped with the UTC time of this call and not of a later
 * write; storing the entry is left to the caller.
 */
#include "models/audit_log.h"

#include "core/date_time.h"
#include "core/document_helpers.h"

Document build_audit_doc(const QString& user_id, const QString& user_name, const QString& action,
                         const QString& module, const Document& data, const QString& center_id) {
    Document doc{
        {QStringLiteral("user_id"), to_object_id(QStringView(user_id))},
        {QStringLiteral("user_name"), user_name},
        {QStringLiteral("action"), action},
        {QStringLiteral("module"), module},
        {QStringLiteral("data"), data},
        {QStringLiteral("created_at"), DateTime::now_utc()},
    };
    if (!center_id.isEmpty())
        doc.set(QStringLiteral("center_id"), to_object_id(QStringView(center_id)));
    return doc;
}
