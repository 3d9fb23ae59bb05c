#pragma once

#include "access/permissions.h"
#include "core/value.h"

#include <QString>
#include <QStringList>

// An account of the `users` collection. Fields in the order build_user_doc
// writes them: created_at, updated_at, center_id (only with a center),
// username, password_hash, full_name, role, permissions, is_active,
// last_login, email (only when given), branch_id (only when valid). The
// remembered sign-in fields `remember_token_hash` and `remember_expires` are
// written later, by sign-in and account management.

struct UserDocOptions {
    // Hex id of the account's center; empty for the operator, who has none.
    // Text that is not a valid id is stored as null.
    QString center_id{};
    // Stored trimmed and in lower case, and only when something is left.
    QString email{};
    // Stored unchanged: the caller decides which keys a role keeps.
    QStringList permissions{};
    // Hex id of the account's campus; left out unless it is a valid id.
    QString branch_id{};
};

// A new active account that has never signed in, not yet stored. The user
// name is stored trimmed and in lower case, the full name trimmed.
Document build_user_doc(const QString& username, const QString& password_hash, const QString& full_name,
                        UserRole role, const UserDocOptions& options = {});

// A user name as it is stored and looked up: trimmed and in lower case.
QString normalize_username(const QString& username);
// An e-mail as it is stored and compared: trimmed and in lower case.
QString normalize_email(const QString& email);
