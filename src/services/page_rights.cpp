/*
 * Compares the asked keys with the pages of the actor's role or, for STAFF, of its freshly read
 * account; one match is enough and an empty key list never matches.
 */
#include "services/page_rights.h"

#include "repositories/user_repository.h"

#include <algorithm>

bool actor_holds_any_page(const ActorScope& actor, const QStringList& keys) {
    const auto held_in = [&](const QStringList& pages) {
        return std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return pages.contains(key); });
    };
    if (actor.role != UserRole::STAFF)
        return held_in(role_permissions(actor.role));
    const std::optional<Document> account = UserRepository().find_by_id(actor.user_id);
    // An account that was deleted or given another role since the scope was made holds nothing
    // here.
    return account && role_from_field(account->value(u"role")) == UserRole::STAFF &&
           held_in(effective_staff_permissions(account->value(u"permissions")));
}
