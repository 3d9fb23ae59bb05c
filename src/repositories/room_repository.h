#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

// The rooms of the centers (`rooms`).
class RoomRepository : public BaseRepository {
public:
    RoomRepository();

    // By name; nothing for an invalid center id.
    std::vector<Document> find_by_center(const QString& center_id, bool active_only = true,
                                         qint64 limit = 200) const;
    // The first active room of the center, in any campus, whose name is
    // exactly the trimmed name (letter case counts).
    std::optional<Document> find_by_name(const QString& center_id, const QString& name) const;
};
