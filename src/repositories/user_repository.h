#pragma once

#include "access/permissions.h"
#include "repositories/base_repository.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The accounts (`users`). Ids are hex text; an id or center id that is not a
// valid id finds nothing. Lists hold at most 500 accounts. Reads go through
// read routing, except find_by_id_auth. Database errors reach the caller.
class UserRepository : public BaseRepository {
public:
    UserRepository();

    // The account whose user name is the argument trimmed and in lower case.
    std::optional<Document> find_by_username(const QString& username) const;
    // The account read straight from the write database (the server online,
    // the local store in local mode), never through read routing: password
    // checks must see the current hash.
    std::optional<Document> find_by_id_auth(const QString& id) const;
    // The center's accounts without the excluded roles, by role, then full name.
    std::vector<Document> find_by_center(const QString& center_id,
                                         const QList<UserRole>& exclude_roles = {}) const;
    // The center's one CENTER_OWNER or CENTER_ADMIN account without a campus.
    std::optional<Document> find_center_admin(const QString& center_id) const;
    // The center's GROUP_ADMIN accounts by full name.
    std::vector<Document> find_group_admins(const QString& center_id) const;
    // The center's CENTER_OWNER and CENTER_ADMIN accounts bound to a campus
    // (to the given one when a campus id is given), by full name.
    std::vector<Document> find_branch_admins(const QString& center_id, const QString& branch_id = {}) const;
    std::optional<Document> find_branch_admin_for_branch(const QString& center_id,
                                                         const QString& branch_id) const;
    // Accounts of the role, of one center when a center id is given.
    std::vector<Document> find_by_role(UserRole role, const QString& center_id = {}) const;
    // Whether another account (not `exclude_id`) already has the user name.
    bool username_exists(const QString& username, const QString& exclude_id = {}) const;
    // Whether another account (not `exclude_id`) has the e-mail, ignoring
    // letter case; false for an e-mail that is blank.
    bool email_exists(const QString& email, const QString& exclude_id = {}) const;
};
