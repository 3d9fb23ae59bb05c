#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

struct ExpenseFindOptions {
    std::optional<int> year{};
    std::optional<int> month{};
    qint64 limit = 1000;
};

// The expenses (`expenses`).
class ExpenseRepository : public BaseRepository {
public:
    ExpenseRepository();

    // The center's expenses not deleted, optionally of one year and/or month,
    // by the date text descending, then newest created first. Empty for a
    // center id that is no valid id.
    std::vector<Document> find_by_center(const QString& center_id,
                                         const ExpenseFindOptions& options = {}) const;
};
