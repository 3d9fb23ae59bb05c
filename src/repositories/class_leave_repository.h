#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The leave records (`class_leaves`). Every finder gives newest first, skips
// records whose is_active is false (one without the field counts) and gives
// nothing for an id text that is no valid id.
class ClassLeaveRepository : public BaseRepository {
public:
    ClassLeaveRepository();

    std::vector<Document> find_by_student(const QString& student_id, qint64 limit = 100) const;
    std::vector<Document> find_by_class(const QString& class_id, qint64 limit = 500) const;
    std::vector<Document> find_by_center(const QString& center_id, qint64 limit = 1000) const;
};
