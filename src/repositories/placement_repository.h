#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The placement records (`placement_records`). Lists come newest assessment
// first by the date text as typed (so dd/mm/yyyy sorts by the day of the
// month first), then by creation, newest first.
class PlacementRepository : public BaseRepository {
public:
    PlacementRepository();

    // An empty type lists both; an invalid id lists nothing.
    std::vector<Document> find_by_student(const QString& student_id, const QString& placement_type = {},
                                          qint64 limit = 50) const;
    std::vector<Document> find_by_center(const QString& center_id, const QString& placement_type = {},
                                         qint64 limit = 300) const;
};
