#pragma once

#include "repositories/class_history_repository.h"

#include <QString>

#include <vector>

// The leave records (`class_leaves`), one each time a student leaves a class.
class ClassLeaveRepository : public ClassHistoryRepository {
public:
    ClassLeaveRepository();

    std::vector<Document> find_by_class(const QString& class_id, qint64 limit = 500) const;
    std::vector<Document> find_by_center(const QString& center_id, qint64 limit = 1000) const;
};
