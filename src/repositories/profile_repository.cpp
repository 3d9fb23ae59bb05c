/*
 * Finds profiles by a caller's filter, by linked account, or by having no account. Both list
 * finders sort by full name and stop at 500, and the collection is whichever one the derived class
 * was constructed with.
 */
#include "repositories/profile_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

namespace {

const SortSpec BY_NAME{{QStringLiteral("full_name"), 1}};

}  // namespace

std::vector<Document> ProfileRepository::find_scoped(const Document& filter) const {
    return find_all(filter, 0, 500, BY_NAME);
}

std::optional<Document> ProfileRepository::find_by_user(const QString& user_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(user_id));
    if (!id)
        return std::nullopt;
    // The link may be stored as an ObjectId or as text, so both forms are matched.
    return find_one(Document{{QStringLiteral("user_id"), either_id_form(*id)}});
}

std::vector<Document> ProfileRepository::find_unlinked(const QString& center_id,
                                                       const QString& branch_id) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    // A missing link and one set to null after an account was deleted both
    // match null.
    Array parts{center_id_filter(*center), Document{{QStringLiteral("user_id"), Value()}},
                Document{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}}};
    // An empty campus adds no condition, so profiles of every campus are listed.
    if (!branch_id.isEmpty())
        parts.push_back(Document{{QStringLiteral("branch_id"), either_id_form(branch_id)}});
    return find_all(Document{{QStringLiteral("$and"), parts}}, 0, 500, BY_NAME);
}
