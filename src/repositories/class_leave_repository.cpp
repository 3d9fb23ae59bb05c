/*
 * Binds the shared history queries to the leave records; id checks, the active condition and the
 * newest-first order come from the base class.
 */
#include "repositories/class_leave_repository.h"

ClassLeaveRepository::ClassLeaveRepository() : ClassHistoryRepository(QStringLiteral("class_leaves")) {}

std::vector<Document> ClassLeaveRepository::find_by_class(const QString& class_id, qint64 limit) const {
    return find_newest_by(QStringLiteral("class_id"), class_id, limit);
}

std::vector<Document> ClassLeaveRepository::find_by_center(const QString& center_id, qint64 limit) const {
    return find_newest_in_center(center_id, limit);
}
