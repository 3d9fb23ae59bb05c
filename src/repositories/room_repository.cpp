/*
 * Looks up the rooms of one center, as a list by name or as a single room by exact name. Both
 * finders parse the center id first and return nothing without reading when it is invalid.
 */
#include "repositories/room_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

RoomRepository::RoomRepository() : BaseRepository(QStringLiteral("rooms")) {}

std::vector<Document> RoomRepository::find_by_center(const QString& center_id, bool active_only,
                                                     qint64 limit) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Document filter = center_id_filter(*center);
    // A room without an is_active field passes as active; only a stored false is left out.
    if (active_only)
        filter.set(QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}});
    return find_all(filter, 0, limit, SortSpec{{QStringLiteral("name"), 1}});
}

std::optional<Document> RoomRepository::find_by_name(const QString& center_id, const QString& name) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    const QString trimmed = name.trimmed();
    // A name of spaces alone trims to nothing and ends here without a query.
    if (!center || trimmed.isEmpty())
        return std::nullopt;
    Document filter = center_id_filter(*center);
    filter.set(QStringLiteral("name"), trimmed);
    filter.set(QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}});
    return find_one(filter);
}
