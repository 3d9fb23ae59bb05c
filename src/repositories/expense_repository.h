#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

struct ExpenseFindOptions {
    std::optional<int> year{};
    std::optional<int> month{};
    // Bounds on the year, both included.
    std::optional<int> from_year{};
    std::optional<int> to_year{};
    // 0 reads every match.
    qint64 limit = 1000;
};

// The expenses (`expenses`).
class ExpenseRepository : public BaseRepository {
public:
    ExpenseRepository();

    // The center's expenses not deleted, optionally of one year and/or month
    // or of a span of years, by the date text descending, then newest created first. Empty for a
    // center id that is no valid id.
    std::vector<Document> find_by_center(const QString& center_id,
                                         const ExpenseFindOptions& options = {}) const;
};
