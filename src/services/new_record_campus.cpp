/*
 * Picks the campus from the first source that has one: the actor's own branch, its scope's branch,
 * then the requested id, which alone is looked up and compared by center.
 */
#include "services/new_record_campus.h"

#include "core/center_id.h"
#include "core/document_helpers.h"
#include "repositories/branch_repository.h"

std::optional<QString> campus_for_new_record(const ActorScope& actor, const QString& requested) {
    if (!actor.branch_id.isEmpty())
        return actor.branch_id;
    if (const QString scope = get_scope_branch_id(actor); !scope.isEmpty())
        return scope;
    const QString asked = requested.trimmed();
    // An empty text is a valid answer meaning no campus, while nullopt means refused; callers have
    // to keep the two apart.
    if (asked.isEmpty())
        return QString();
    const std::optional<ObjectId> id = to_object_id(QStringView(asked));
    if (!id)
        return std::nullopt;
    const std::optional<Document> campus = BranchRepository().find_by_id(*id);
    const std::optional<ObjectId> own = to_object_id(QStringView(actor.center_id));
    const std::optional<ObjectId> owner =
        to_object_id(QStringView(campus ? document_center_id(*campus) : QString()));
    // Both centers must be readable and equal, so a campus that does not exist is refused just
    // like a foreign one.
    if (!own || !owner || *own != *owner)
        return std::nullopt;
    return id->hex();
}
