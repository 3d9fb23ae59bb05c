#pragma once

#include "repositories/base_repository.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The attendance sessions of the classes (`attendance_sessions`): a class
// has at most one session per day and label.
class AttendanceRepository : public BaseRepository {
public:
    AttendanceRepository();

    // Newest day first, then label, then newest creation; nothing for an invalid id.
    std::vector<Document> find_by_class(const QString& class_id, qint64 limit = 200) const;
    // The session of the class on that day (any time of it) with exactly the
    // trimmed label ("Buổi học" when blank).
    std::optional<Document> find_by_class_and_session(const QString& class_id, const Value& session_date,
                                                      const QString& session_label) const;
    std::vector<Document> find_by_classes(const QStringList& class_ids, qint64 limit = 500) const;
    qint64 count_by_class(const QString& class_id) const;
};
