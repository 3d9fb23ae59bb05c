#pragma once

#include "repositories/base_repository.h"

#include <QString>
#include <QStringList>

#include <vector>

// The weekly slots (`schedule_slots`). Every finder skips inactive slots and
// gives them by weekday, then start time.
class ScheduleRepository : public BaseRepository {
public:
    ScheduleRepository();

    // Nothing for an invalid id.
    std::vector<Document> find_by_class(const QString& class_id, qint64 limit = 100) const;
    // Invalid ids are dropped; none valid reads nothing.
    std::vector<Document> find_by_class_ids(const QStringList& class_ids, qint64 limit = 5000) const;
    // Marks the slots active or not in one write; the number matched.
    qint64 set_active(const QStringList& slot_ids, bool active);

    // Every active slot of the weekday within the scope filter, however
    // many: a clash search that stopped at a cap would miss clashes.
    std::vector<Document> find_on_day(const Document& scope_filter, int day_of_week) const;
};
