/*
 * Shared query path of the class history collections. The finders by field and by center check the
 * id text and build a filter, then all of them end in find_newest, which adds the active condition
 * and the sort. A finder that passes its own filter there gets the same rules.
 */
#include "repositories/class_history_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

std::vector<Document> ClassHistoryRepository::find_by_student(const QString& student_id, qint64 limit) const {
    return find_newest_by(QStringLiteral("student_id"), student_id, limit);
}

std::vector<Document> ClassHistoryRepository::find_newest_by(const QString& field, const QString& id,
                                                             qint64 limit) const {
    const std::optional<ObjectId> oid = to_object_id(QStringView(id));
    if (!oid)
        return {};
    return find_newest(Document{{field, *oid}}, limit);
}

std::vector<Document> ClassHistoryRepository::find_newest_in_center(const QString& center_id,
                                                                    qint64 limit) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    return find_newest(center_id_filter(*center), limit);
}

// The filter is taken by value, so adding the condition does not change the caller's document. The
// condition stands beside whatever the filter holds, and a record must meet both.
std::vector<Document> ClassHistoryRepository::find_newest(Document filter, qint64 limit) const {
    filter.set(QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}});
    return find_all(filter, 0, limit, SortSpec{{QStringLiteral("created_at"), -1}});
}
