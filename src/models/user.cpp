/*
 * Builds the document of a new account and gives user names and e-mails the one form in which they
 * are compared. The password must be hashed before the call, as password_hash is stored untouched.
 */
#include "models/user.h"

#include "core/document_helpers.h"

QString normalize_username(const QString& username) {
    return username.trimmed().toLower();
}

QString normalize_email(const QString& email) {
    return email.trimmed().toLower();
}

Document build_user_doc(const QString& username, const QString& password_hash, const QString& full_name,
                        UserRole role, const UserDocOptions& options) {
    // An empty center is passed on as no center at all; as text it would count as an invalid id.
    Document doc = base_fields(options.center_id.isEmpty() ? std::nullopt : std::optional(options.center_id));
    Array permissions;
    permissions.reserve(options.permissions.size());
    for (const QString& key : options.permissions)
        permissions.push_back(key);

    doc.set(QStringLiteral("username"), normalize_username(username));
    doc.set(QStringLiteral("password_hash"), password_hash);
    doc.set(QStringLiteral("full_name"), full_name.trimmed());
    doc.set(QStringLiteral("role"), role_value(role));
    doc.set(QStringLiteral("permissions"), std::move(permissions));
    doc.set(QStringLiteral("is_active"), true);
    doc.set(QStringLiteral("last_login"), Value());
    // The check follows the trimming, so an e-mail of spaces alone adds no key.
    if (const QString email = normalize_email(options.email); !email.isEmpty())
        doc.set(QStringLiteral("email"), email);
    if (const std::optional<ObjectId> branch = to_object_id(QStringView(options.branch_id)))
        doc.set(QStringLiteral("branch_id"), *branch);
    return doc;
}
