#include "services/branch_service.h"

#include "core/document_helpers.h"
#include "repositories/base_repository.h"
#include "services/backup_service.h"

namespace {
constexpr int BRANCH_LIST_LIMIT = 500;
}

std::vector<Document> BranchService::list_branches(const ActorScope& actor) const {
    if (actor.center_id.isEmpty())
        return {};
    const std::optional<ObjectId> center = to_object_id(QStringView(actor.center_id));
    if (!center)
        return {};
    BaseRepository branches(QStringLiteral("branches"));
    const bool campus_bound_role = actor.role == UserRole::BRANCH_MANAGER ||
                                   actor.role == UserRole::CENTER_OWNER ||
                                   actor.role == UserRole::CENTER_ADMIN;
    if (campus_bound_role && !actor.branch_id.isEmpty()) {
        if (std::optional<Document> own = branches.find_by_id(actor.branch_id))
            return {*own};
        return {};
    }
    return branches.find_all(center_data_filter(*center), 0, BRANCH_LIST_LIMIT,
                             {{QStringLiteral("name"), 1}});
}
