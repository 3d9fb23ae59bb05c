#pragma once

#include "access/permissions.h"
#include "core/value.h"

#include <QString>

#include <optional>

// Who is acting, as every domain service receives it: the role, the center
// and the campus stored on the account, and the account id. Ids are hex text;
// empty text means none (the operator has no center).
struct ActorScope {
    UserRole role = UserRole::STAFF;
    QString center_id{};
    // The campus stored on the account, not a group administrator's current selection.
    QString branch_id{};
    QString user_id{};

    // The scope of an account document: its role (STAFF when the stored text
    // names no role), `center_id`, `branch_id` and `_id` as text. No account
    // gives STAFF with no ids, whose filter matches nothing.
    static ActorScope from_user(const std::optional<Document>& user);
    static ActorScope from_user(const Document* user);
};

// Role in OWNER_ROLES.
bool is_center_owner(std::optional<UserRole> role);
// Role is GROUP_ADMIN.
bool is_group_admin(std::optional<UserRole> role);

// The campus a group administrator has chosen to look at; empty text for all
// campuses. It is kept in the Session: written on the GUI thread and read by
// worker threads.
class BranchContext {
public:
    static QString get_selected();
    // Empty text clears the selection.
    static void set_selected(const QString& branch_id);
    static void clear();
};

// The campus that narrows the actor's view: a group administrator's current
// selection; the own campus of a campus-bound owner, administrator or branch
// manager; otherwise empty text.
QString get_scope_branch_id(const ActorScope& actor);

// The filter a list read starts from: empty for SUPER_ADMIN (every center);
// { _id: null } (matches nothing) without a usable center; otherwise the
// actor's `center_id` as an ObjectId, plus `branch_id` when the scope has a
// campus. Services add their own narrowing (teachers and the like) to it.
Document build_scope_filter(const ActorScope& actor);

// No document: false; SUPER_ADMIN: true; otherwise the document's center
// (document_center_id) must equal the actor's.
bool assert_same_center(const ActorScope& actor, const Document* doc);
bool assert_same_center(const ActorScope& actor, const std::optional<Document>& doc);

// assert_same_center, then the campus rule of the actor's role. A document
// without a `branch_id` belongs to no campus, so campus-bound actors and a
// group administrator with a selection do not reach it.
bool assert_branch_access(const ActorScope& actor, const Document* doc);
bool assert_branch_access(const ActorScope& actor, const std::optional<Document>& doc);
