#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

// The finders that teacher and staff profiles share. Reads go through read
// routing; database errors reach the caller.
class ProfileRepository : public BaseRepository {
public:
    using BaseRepository::BaseRepository;

    // Matches of the filter by full name (code-point order), at most 500.
    std::vector<Document> find_scoped(const Document& filter) const;
    // The first profile linked to the account; nothing for a text that is no valid id.
    std::optional<Document> find_by_user(const QString& user_id) const;
    // The center's active profiles that no account is linked to, by full
    // name, at most 500; only the campus's when one is given. Nothing for a
    // center text that is no valid id.
    std::vector<Document> find_unlinked(const QString& center_id, const QString& branch_id = {}) const;
};
