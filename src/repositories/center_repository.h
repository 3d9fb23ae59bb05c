#pragma once

#include "repositories/base_repository.h"

// The `centers` collection. Its find_by_id prefers the server over the local
// copy: a center's name, lock and campus flag decide sign-in, so they are read
// fresh whenever the server answers, and the copy keeps whatever it admits.
class CenterRepository : public BaseRepository {
public:
    CenterRepository();

    // The center, or nothing (also for a text that is no valid id). Online:
    // the server first (a found center is mirrored into the copy), then the
    // routed read, then the server once more; errors of the two direct server
    // reads give nothing, an error of the routed read reaches the caller. In
    // local mode only the copy is read.
    std::optional<Document> find_by_id(const Value& id) const;

    // The first center whose code is the given one trimmed and in upper
    // case; nothing for a blank code.
    std::optional<Document> find_by_code(const QString& code) const;
    // Whether a center other than `exclude_id` has the code, compared trimmed
    // and in upper case. An id that is not valid excludes nothing.
    bool code_exists(const QString& code, const QString& exclude_id = {}) const;
    // The unlocked centers by name, at most 500. A center without `is_locked`
    // counts as unlocked, as locking does.
    std::vector<Document> find_active() const;
    // Sets `is_locked`; true when a center matched.
    bool lock_center(const Value& id, bool locked = true);

private:
    // The center as the server holds it, mirrored into the copy; nothing when
    // it is missing or the server fails.
    std::optional<Document> _find_on_server(const ObjectId& id) const;
};
