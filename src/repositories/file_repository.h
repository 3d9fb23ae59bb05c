#pragma once

#include "repositories/base_repository.h"

// The `files` collection: one record per attachment of a center.
class FileRepository : public BaseRepository {
public:
    static constexpr qint64 LIST_LIMIT = 2000;

    FileRepository();

    // The center's records (of one module when given), newest upload first.
    // A center id that is not a valid id finds nothing.
    std::vector<Document> find_by_center(const QString& center_id, const QString& module = {}) const;
    // The center's records whose file name holds the keyword, in any letter
    // case; the keyword is matched as plain text, never as a pattern.
    std::vector<Document> search(const QString& center_id, const QString& keyword) const;
};
