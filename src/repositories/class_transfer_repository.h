#pragma once

#include "repositories/class_history_repository.h"

#include <QString>

#include <vector>

// The transfer records (`class_transfers`), one each time a student moves
// from one class to another.
class ClassTransferRepository : public ClassHistoryRepository {
public:
    ClassTransferRepository();

    std::vector<Document> find_by_center(const QString& center_id, qint64 limit = 500) const;
    // Moves out of the class and into it, in one list.
    std::vector<Document> find_by_class(const QString& class_id, qint64 limit = 200) const;
};
