/*
 * Answers questions about the campuses of a single center. Each query first turns the center's id
 * text into an ObjectId and gives up without touching the database when that fails. It then starts
 * from center_id_filter and narrows that filter before the base class runs it.
 */
#include "repositories/branch_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"
#include "models/branch.h"

namespace {
constexpr qint64 BRANCH_LIST_LIMIT = 500;
}

BranchRepository::BranchRepository() : BaseRepository(QStringLiteral("branches")) {}

std::vector<Document> BranchRepository::find_by_center(const QString& center_id, bool active_only) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Document filter = center_id_filter(*center);
    if (active_only)
        // A campus stored before the flag existed was never deactivated.
        filter.set(QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}});
    return find_all(filter, 0, BRANCH_LIST_LIMIT, {{QStringLiteral("name"), 1}});
}

bool BranchRepository::code_exists(const QString& center_id, const QString& code,
                                   const QString& exclude_id) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return false;
    Document filter = center_id_filter(*center);
    // Normalized the same way as stored codes, so a differently typed spelling of one code still
    // counts as taken.
    filter.set(QStringLiteral("code"), normalize_branch_code(code));
    // An exclude_id that is no valid id adds no condition, so every campus of the center is
    // compared.
    if (const std::optional<ObjectId> excluded = to_object_id(QStringView(exclude_id)))
        filter.set(QStringLiteral("_id"), Document{{QStringLiteral("$ne"), *excluded}});
    return find_one(filter).has_value();
}
