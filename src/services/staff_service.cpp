/*
 * Reads staff profiles within the actor's reach: the list puts the scope into the query filter,
 * while the single read loads by id and then checks access.
 */
#include "services/staff_service.h"

#include "core/document_helpers.h"
#include "services/teacher_service.h"

std::vector<Document> StaffProfileService::list_staff(const ActorScope& actor,
                                                      const QString& branch_id) const {
    return _repo.find_scoped(profile_scope_filter(actor, branch_id));
}

std::optional<Document> StaffProfileService::get_staff(const ActorScope& actor,
                                                       const QString& profile_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(profile_id));
    if (!id)
        return std::nullopt;
    std::optional<Document> doc = _repo.find_by_id(*id);
    // A refused profile gives the same empty result as a malformed id, so callers cannot tell them
    // apart.
    if (!assert_branch_access(actor, doc))
        return std::nullopt;
    return doc;
}
