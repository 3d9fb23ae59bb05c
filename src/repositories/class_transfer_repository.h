#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The transfer records (`class_transfers`). Every finder gives newest first,
// skips records whose is_active is false (one without the field counts) and
// gives nothing for an id text that is no valid id.
class ClassTransferRepository : public BaseRepository {
public:
    ClassTransferRepository();

    std::vector<Document> find_by_student(const QString& student_id, qint64 limit = 100) const;
    std::vector<Document> find_by_center(const QString& center_id, qint64 limit = 500) const;
    // Moves out of the class and into it, in one list.
    std::vector<Document> find_by_class(const QString& class_id, qint64 limit = 200) const;
};
