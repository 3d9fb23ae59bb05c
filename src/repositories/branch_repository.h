#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The campuses (`branches`). Reads go through read routing; database errors
// reach the caller. The unique index on center and code makes the store
// refuse a second campus with the same code in one center, also when two
// managers create it at the same moment.
class BranchRepository : public BaseRepository {
public:
    BranchRepository();

    // The center's campuses by name, at most 500; only the active ones when
    // asked (a campus without the flag counts as active). Nothing for a text that is no valid id.
    std::vector<Document> find_by_center(const QString& center_id, bool active_only = false) const;

    // Whether another campus of the center than `exclude_id` already has the
    // code, compared as normalize_branch_code stores it. False for a center
    // text that is no valid id.
    bool code_exists(const QString& center_id, const QString& code, const QString& exclude_id = {}) const;
};
