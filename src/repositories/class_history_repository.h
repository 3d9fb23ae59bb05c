#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// What the two class history collections (leaves and transfers) share: their
// finders give newest first, skip records whose is_active is false (one
// without the field counts) and give nothing for an id text that is no
// valid id.
class ClassHistoryRepository : public BaseRepository {
public:
    using BaseRepository::BaseRepository;

    std::vector<Document> find_by_student(const QString& student_id, qint64 limit = 100) const;

protected:
    // The records whose `field` holds the id, or that belong to the center.
    std::vector<Document> find_newest_by(const QString& field, const QString& id, qint64 limit) const;
    std::vector<Document> find_newest_in_center(const QString& center_id, qint64 limit) const;
    std::vector<Document> find_newest(Document filter, qint64 limit) const;
};
