/*
 * Reads staff profiles either by a caller's filter, in full-name order and at most 500, or by
 * account id, matching a `user_id` held as an ObjectId.
 */
#include "repositories/staff_profile_repository.h"

#include "core/document_helpers.h"

StaffProfileRepository::StaffProfileRepository() : BaseRepository(QStringLiteral("staff_profiles")) {}

std::vector<Document> StaffProfileRepository::find_scoped(const Document& filter) const {
    return find_all(filter, 0, 500, {{QStringLiteral("full_name"), 1}});
}

std::optional<Document> StaffProfileRepository::find_by_user(const QString& user_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(user_id));
    if (!id)
        return std::nullopt;
    return find_one(Document{{QStringLiteral("user_id"), *id}});
}
