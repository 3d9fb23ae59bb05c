#include "repositories/schedule_repository.h"

#include "core/document_helpers.h"

namespace {

const SortSpec BY_DAY_AND_START{{QStringLiteral("day_of_week"), 1}, {QStringLiteral("start_time"), 1}};

Document active(Document filter) {
    filter.set(QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}});
    return filter;
}

}  // namespace

ScheduleRepository::ScheduleRepository() : BaseRepository(QStringLiteral("schedule_slots")) {}

std::vector<Document> ScheduleRepository::find_by_class(const QString& class_id, qint64 limit) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return {};
    return find_all(active(Document{{QStringLiteral("class_id"), *id}}), 0, limit, BY_DAY_AND_START);
}

std::vector<Document> ScheduleRepository::find_by_class_ids(const QStringList& class_ids,
                                                            qint64 limit) const {
    Array ids;
    for (const QString& text : class_ids)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(text)))
            ids.push_back(*id);
    if (ids.empty())
        return {};
    return find_all(active(Document{{QStringLiteral("class_id"), Document{{QStringLiteral("$in"), ids}}}}), 0,
                    limit, BY_DAY_AND_START);
}

std::vector<Document> ScheduleRepository::find_on_day(const Document& scope_filter, int day_of_week) const {
    return find_all(
        active(Document{{QStringLiteral("$and"),
                         Array{scope_filter, Document{{QStringLiteral("day_of_week"), day_of_week}}}}}),
        0, 0);
}
