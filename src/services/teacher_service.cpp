/*
 * Reads teacher profiles within an actor's scope: the list puts the scope into the query, while
 * the single read fetches by id and checks the document afterwards.
 */
#include "services/teacher_service.h"

#include "core/document_helpers.h"

Document profile_scope_filter(const ActorScope& actor, const QString& branch_id) {
    Document filter = build_scope_filter(actor);
    const bool may_pick_campus = is_center_owner(actor.role) || actor.role == UserRole::BRANCH_MANAGER;
    // A filter that already fixes a campus or an `_id` is left alone, so the requested campus can
    // only narrow it. A malformed campus id adds no condition.
    if (may_pick_campus && !filter.contains(u"branch_id") && !filter.contains(u"_id")) {
        if (const std::optional<ObjectId> branch = to_object_id(QStringView(branch_id)))
            filter.set(QStringLiteral("branch_id"), *branch);
    }
    return filter;
}

std::vector<Document> TeacherProfileService::list_teachers(const ActorScope& actor,
                                                           const ListTeachersOptions& options) const {
    Document filter = profile_scope_filter(actor, options.branch_id);
    // `$ne` false also matches a profile without the field, which therefore counts as active.
    if (options.active_only)
        filter.set(QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}});
    return _repo.find_scoped(filter);
}

std::optional<Document> TeacherProfileService::get_teacher(const ActorScope& actor,
                                                           const QString& profile_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(profile_id));
    if (!id)
        return std::nullopt;
    std::optional<Document> doc = _repo.find_by_id(*id);
    if (!assert_branch_access(actor, doc))
        return std::nullopt;
    return doc;
}
