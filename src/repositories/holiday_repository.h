#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

// The closed periods of the centers (`holidays`).
class HolidayRepository : public BaseRepository {
public:
    HolidayRepository();

    // The center's active holidays (of one `year` when given), by their start
    // day (`start_date`, else `holiday_date`, read as dates; unreadable ones
    // last). Past `limit`, the newest `limit` are kept. Nothing for an invalid
    // center id.
    std::vector<Document> find_by_center(const QString& center_id, std::optional<int> year = std::nullopt,
                                         qint64 limit = 400) const;
};
