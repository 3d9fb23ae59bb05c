/*
 * Turns an account document into an ActorScope and applies it in two ways: as a database filter
 * for list reads, and as a yes/no check on one document already loaded. Both look at the role
 * first, then the center, then the campus, and both refuse an actor other than SUPER_ADMIN who has
 * no center. The campus comes from the account, except for GROUP_ADMIN, whose campus is read from
 * the current Session on each call. The same ActorScope can therefore give different answers as
 * that selection changes.
 */
#include "access/actor_scope.h"

#include "access/session.h"
#include "core/center_id.h"
#include "core/document_helpers.h"

namespace {

QString id_text(const Value* value) {
    if (!value || value->is_null())
        return {};
    return value->text().trimmed();
}

// An empty Document would mean no restriction at all, so a refusal needs a condition that no
// stored document meets: each one has a non-null `_id`.
Document match_nothing() {
    return Document{{QStringLiteral("_id"), Value()}};
}

// True when the campus-bound rule lets the actor reach a document of `doc_branch`.
bool same_branch(const QString& doc_branch, const QString& branch) {
    return !doc_branch.isEmpty() && doc_branch == branch;
}

}  // namespace

ActorScope ActorScope::from_user(const std::optional<Document>& user) {
    return from_user(user ? &*user : nullptr);
}

ActorScope ActorScope::from_user(const Document* user) {
    ActorScope scope;
    if (!user)
        return scope;
    scope.role = role_from_field((*user)[u"role"]).value_or(UserRole::STAFF);
    scope.center_id = document_center_id(*user);
    scope.branch_id = id_text(user->find(u"branch_id"));
    scope.user_id = id_text(user->find(u"_id"));
    return scope;
}

bool is_center_owner(std::optional<UserRole> role) {
    return role && OWNER_ROLES.contains(*role);
}

bool is_group_admin(std::optional<UserRole> role) {
    return role == UserRole::GROUP_ADMIN;
}

// Without a session this reads as no selection, while set_selected and clear go through
// Session::required and throw std::logic_error.
QString BranchContext::get_selected() {
    const std::shared_ptr<Session> session = Session::current();
    return session ? session->selected_branch_id() : QString();
}

void BranchContext::set_selected(const QString& branch_id) {
    Session::required()->set_selected_branch_id(branch_id);
}

void BranchContext::clear() {
    set_selected({});
}

QString get_scope_branch_id(const ActorScope& actor) {
    switch (actor.role) {
        case UserRole::GROUP_ADMIN:
            return BranchContext::get_selected();
        case UserRole::CENTER_OWNER:
        case UserRole::CENTER_ADMIN:
        case UserRole::BRANCH_MANAGER:
            return actor.branch_id;
        // The remaining roles get no campus narrowing here, even when their account stores a
        // `branch_id`.
        default:
            return {};
    }
}

Document build_scope_filter(const ActorScope& actor) {
    if (actor.role == UserRole::SUPER_ADMIN)
        return {};
    if (actor.center_id.isEmpty())
        return match_nothing();
    // An id that does not parse must not widen the view: it matches nothing.
    const std::optional<ObjectId> center = to_object_id(QStringView(actor.center_id));
    if (!center)
        return match_nothing();
    // Ids may be stored as ObjectIds or as their text; the server tells the two apart.
    Document filter{{QStringLiteral("center_id"), either_id_form(*center)}};
    // An empty campus leaves the center condition alone, so the actor sees the whole center.
    if (const QString branch_id = get_scope_branch_id(actor); !branch_id.isEmpty()) {
        const std::optional<ObjectId> branch = to_object_id(QStringView(branch_id));
        if (!branch)
            return match_nothing();
        filter.set(QStringLiteral("branch_id"), either_id_form(*branch));
    }
    return filter;
}

bool assert_same_center(const ActorScope& actor, const Document* doc) {
    if (!doc)
        return false;
    // This comes before the center comparison because the operator has no center to compare.
    if (actor.role == UserRole::SUPER_ADMIN)
        return true;
    // Without the emptiness test, an actor with no center would match a document with no center,
    // both being empty text.
    return !actor.center_id.isEmpty() && document_center_id(*doc) == actor.center_id;
}

bool assert_same_center(const ActorScope& actor, const std::optional<Document>& doc) {
    return assert_same_center(actor, doc ? &*doc : nullptr);
}

bool assert_branch_access(const ActorScope& actor, const Document* doc) {
    if (!assert_same_center(actor, doc))
        return false;
    // `doc` is not null here: assert_same_center has already returned false for a null document.
    const QString doc_branch = id_text(doc->find(u"branch_id"));
    switch (actor.role) {
        case UserRole::GROUP_ADMIN: {
            const QString selected = BranchContext::get_selected();
            return selected.isEmpty() || same_branch(doc_branch, selected);
        }
        case UserRole::CENTER_OWNER:
        case UserRole::CENTER_ADMIN:
        case UserRole::BRANCH_MANAGER:
            return actor.branch_id.isEmpty() || same_branch(doc_branch, actor.branch_id);
        default:
            return true;
    }
}

bool assert_branch_access(const ActorScope& actor, const std::optional<Document>& doc) {
    return assert_branch_access(actor, doc ? &*doc : nullptr);
}
