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

private:
    // The center as the server holds it, mirrored into the copy; nothing when
    // it is missing or the server fails.
    std::optional<Document> _find_on_server(const ObjectId& id) const;
};
