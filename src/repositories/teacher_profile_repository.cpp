/*
 * Reads teacher profiles: a list by full name, at most 500, narrowed only by the caller's filter,
 * or the one profile tied to a user account.
 */
#include "repositories/teacher_profile_repository.h"

#include "core/document_helpers.h"

TeacherProfileRepository::TeacherProfileRepository() : BaseRepository(QStringLiteral("teacher_profiles")) {}

std::vector<Document> TeacherProfileRepository::find_scoped(const Document& filter) const {
    return find_all(filter, 0, 500, {{QStringLiteral("full_name"), 1}});
}

std::optional<Document> TeacherProfileRepository::find_by_user(const QString& user_id) const {
    // Text that is no valid id ends here with nothing, before any query.
    const std::optional<ObjectId> id = to_object_id(QStringView(user_id));
    if (!id)
        return std::nullopt;
    return find_one(Document{{QStringLiteral("user_id"), *id}});
}
