#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The placement records (`placement_records`). Lists come newest assessment
// first by the real day of the dd/mm/yyyy text, then by creation, newest
// first; records whose date names no day come last.
class PlacementRepository : public BaseRepository {
public:
    PlacementRepository();

    // An empty type lists both; an invalid id lists nothing.
    std::vector<Document> find_by_student(const QString& student_id, const QString& placement_type = {},
                                          qint64 limit = 50) const;
    // Every record of the center, so that a caller that narrows the list
    // further (to a campus) applies its own cap after narrowing.
    std::vector<Document> find_by_center(const QString& center_id, const QString& placement_type = {}) const;
};
