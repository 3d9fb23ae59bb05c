#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

// The staff profiles (`staff_profiles`). Reads go through read routing;
// database errors reach the caller.
class StaffProfileRepository : public BaseRepository {
public:
    StaffProfileRepository();

    // Matches of the filter by full name (code-point order), at most 500.
    std::vector<Document> find_scoped(const Document& filter) const;
    // The first profile linked to the account; nothing for a text that is no valid id.
    std::optional<Document> find_by_user(const QString& user_id) const;
};
