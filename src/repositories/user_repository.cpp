/*
 * Looks up accounts by user name, id, center, campus or role, and tells whether a user name or
 * e-mail is already taken. Id text passes through oid first, and a center id that fails to parse
 * ends the lookup with an empty result. The admin lookups share admin_roles and tell center-wide
 * from campus admins by `branch_id` alone. The two existence checks share exclude_id_from, so an
 * account being edited does not clash with itself.
 */
#include "repositories/user_repository.h"

#include "core/document_helpers.h"
#include "models/user.h"
#include "utils/search_text.h"

namespace {

Array role_values(const QList<UserRole>& roles) {
    Array values;
    for (const UserRole role : roles)
        values.push_back(role_value(role));
    return values;
}

// Both roles count as admin for center-wide and campus lookups alike; a change here affects
// find_center_admin and find_branch_admins together.
Array admin_roles() {
    return role_values({UserRole::CENTER_ADMIN, UserRole::CENTER_OWNER});
}

std::optional<ObjectId> oid(const QString& id) {
    return to_object_id(QStringView(id));
}

// Leaves out the excluded account; an id that is not valid names no account.
void exclude_id_from(Document& filter, const QString& exclude_id) {
    if (const std::optional<ObjectId> id = oid(exclude_id))
        filter.set(QStringLiteral("_id"), Document{{QStringLiteral("$ne"), *id}});
}

SortSpec by_full_name() {
    return {{QStringLiteral("full_name"), 1}};
}

}  // namespace

UserRepository::UserRepository() : BaseRepository(QStringLiteral("users")) {}

std::optional<Document> UserRepository::find_by_username(const QString& username) const {
    // The argument is normalized but the stored name is compared as it is, so accounts must be
    // saved with the normalized name to be found.
    return find_one(Document{{QStringLiteral("username"), normalize_username(username)}});
}

std::optional<Document> UserRepository::find_by_id_auth(const QString& id) const {
    const std::optional<ObjectId> user_id = oid(id);
    if (!user_id)
        return std::nullopt;
    // Asks the collection directly; going through the `find_one` of the repository, as the other
    // lookups do, would bring read routing back in.
    return collection()->find_one(Document{{QStringLiteral("_id"), *user_id}});
}

std::vector<Document> UserRepository::find_by_center(const QString& center_id,
                                                     const QList<UserRole>& exclude_roles) const {
    const std::optional<ObjectId> center = oid(center_id);
    if (!center)
        return {};
    Document filter{{QStringLiteral("center_id"), *center}};
    // `$nin` also lets through accounts that have no role field. With no roles to exclude, the
    // condition is left out.
    if (!exclude_roles.isEmpty())
        filter.set(QStringLiteral("role"), Document{{QStringLiteral("$nin"), role_values(exclude_roles)}});
    return find_all(filter, 0, 500, {{QStringLiteral("role"), 1}, {QStringLiteral("full_name"), 1}});
}

std::optional<Document> UserRepository::find_center_admin(const QString& center_id) const {
    const std::optional<ObjectId> center = oid(center_id);
    if (!center)
        return std::nullopt;
    // Equality with null also matches a missing field.
    return find_one(Document{
        {QStringLiteral("center_id"), *center},
        {QStringLiteral("role"), Document{{QStringLiteral("$in"), admin_roles()}}},
        {QStringLiteral("branch_id"), Value()},
    });
}

std::vector<Document> UserRepository::find_group_admins(const QString& center_id) const {
    const std::optional<ObjectId> center = oid(center_id);
    if (!center)
        return {};
    // Matches the center id stored either as an object id or as text.
    return find_all(Document{{QStringLiteral("center_id"), either_id_form(*center)},
                             {QStringLiteral("role"), role_value(UserRole::GROUP_ADMIN)}},
                    0, 500, by_full_name());
}

std::vector<Document> UserRepository::find_branch_admins(const QString& center_id,
                                                         const QString& branch_id) const {
    const std::optional<ObjectId> center = oid(center_id);
    if (!center)
        return {};
    // Not null means bound to some campus, and a missing `branch_id` fails this test. It is the
    // exact opposite of the null test in find_center_admin, so an admin account of the center fits
    // one of the two lookups, never both.
    Value branch_condition = Document{{QStringLiteral("$ne"), Value()}};
    if (!branch_id.isEmpty()) {
        // A campus that is not a valid id must not widen the search to every campus.
        const std::optional<ObjectId> branch = oid(branch_id);
        if (!branch)
            return {};
        branch_condition = *branch;
    }
    return find_all(
        Document{
            {QStringLiteral("center_id"), *center},
            {QStringLiteral("role"), Document{{QStringLiteral("$in"), admin_roles()}}},
            {QStringLiteral("branch_id"), branch_condition},
        },
        0, 500, by_full_name());
}

std::optional<Document> UserRepository::find_branch_admin_for_branch(const QString& center_id,
                                                                     const QString& branch_id) const {
    // Must come before the call: find_branch_admins takes an empty campus id to mean every campus,
    // and this would then return an admin of some other one.
    if (branch_id.isEmpty())
        return std::nullopt;
    std::vector<Document> admins = find_branch_admins(center_id, branch_id);
    if (admins.empty())
        return std::nullopt;
    // When a campus has several admins, the first by full name is taken. The list is local, so its
    // document can be moved out.
    return std::move(admins.front());
}

std::vector<Document> UserRepository::find_by_role(UserRole role, const QString& center_id) const {
    Document filter{{QStringLiteral("role"), role_value(role)}};
    // An empty center id means accounts of every center, while one that is present but not valid
    // finds nothing rather than widening the search.
    if (!center_id.isEmpty()) {
        const std::optional<ObjectId> center = oid(center_id);
        if (!center)
            return {};
        filter.set(QStringLiteral("center_id"), *center);
    }
    return find_all(filter);
}

bool UserRepository::username_exists(const QString& username, const QString& exclude_id) const {
    Document filter{{QStringLiteral("username"), normalize_username(username)}};
    // With an empty or invalid `exclude_id` the filter stays as it is, so any account holding the
    // name counts, as suits a new account.
    exclude_id_from(filter, exclude_id);
    return find_one(filter).has_value();
}

bool UserRepository::email_exists(const QString& email, const QString& exclude_id) const {
    const QString normalized = normalize_email(email);
    // A blank e-mail would otherwise give the pattern `^$`, which matches accounts whose stored
    // e-mail is empty text, and so report it as taken.
    if (normalized.isEmpty())
        return false;
    // Stored e-mails may predate lower-casing, so the match ignores case; the
    // text is escaped so that "+" and "." match only themselves.
    const QString pattern = QStringLiteral("^") + escape_mongo_regex(normalized) + u'$';
    // The `^` and `$` around the pattern make it cover the whole stored e-mail; without them a
    // short address would also match inside a longer one.
    Document filter{{QStringLiteral("email"), Document{{QStringLiteral("$regex"), pattern},
                                                       {QStringLiteral("$options"), QStringLiteral("i")}}}};
    exclude_id_from(filter, exclude_id);
    return find_one(filter).has_value();
}
