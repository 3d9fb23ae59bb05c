#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

// The grade columns of the classes (`grade_entries`): a class has at most
// one column per day and trimmed name, which the server's unique index holds
// and the local copy leaves to the grade book.
class GradeRepository : public BaseRepository {
public:
    GradeRepository();

    // Newest day first, then name, then newest creation; nothing for an invalid id.
    std::vector<Document> find_by_class(const QString& class_id, qint64 limit = 200) const;
    // find_by_class for many classes in one read: class id text to its
    // columns, each class in that order and to that limit. Invalid ids are skipped.
    std::map<QString, std::vector<Document>> find_by_classes(const QStringList& class_ids,
                                                             qint64 limit_each = 200) const;
    // The class's column on that day (any time of it) with exactly the
    // trimmed name; nothing for an invalid class id or day.
    std::optional<Document> find_by_class_and_entry(const QString& class_id, const Value& grade_date,
                                                    const QString& grade_name) const;
};
