#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

// The tuition bills (`tuition_bills`). A class has at most one bill per start
// month whatever its calc mode: online the unique index on (class_id, year,
// month) refuses a second one; the local copy has no index, so writers look
// the month up first.
class TuitionRepository : public BaseRepository {
public:
    TuitionRepository();

    // The class's bill that starts in that month, whatever its calc mode; a
    // course bill covering the month from an earlier start is not it.
    // Nothing for a class id that is no valid id.
    std::optional<Document> find_by_class_period(const QString& class_id, qint64 year, qint64 month) const;
    // The class's course bills, newest start first, at most 50.
    std::vector<Document> find_course_bills_for_class(const QString& class_id) const;
    // The bills matching the filter (every bill without one), newest month
    // first and then by class name, at most `limit` (0: all).
    std::vector<Document> find_scoped(const Document& filter = {}, qint64 limit = 500) const;
};
