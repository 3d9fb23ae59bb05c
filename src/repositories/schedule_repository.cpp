/*
 * Reads active weekly slots by class or by weekday and switches slots on or off in bulk. The
 * finders pass their filters through one helper that adds the active condition. The bulk switch
 * writes to the collection directly, so it also does the local mirroring and the sync mark itself.
 */
#include "repositories/schedule_repository.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "db/connection.h"

namespace {

const SortSpec BY_DAY_AND_START{{QStringLiteral("day_of_week"), 1}, {QStringLiteral("start_time"), 1}};

// Works on its own copy and replaces any is_active condition the filter already had. Slots without
// the field count as active.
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
    return find_all(active(Document{{QStringLiteral("class_id"), either_id_form(*id)}}), 0, limit,
                    BY_DAY_AND_START);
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
    // $and keeps the scope filter whole, so a day_of_week condition inside it is not overwritten.
    // The limit of 0 reads every match.
    return find_all(
        active(Document{{QStringLiteral("$and"),
                         Array{scope_filter, Document{{QStringLiteral("day_of_week"), day_of_week}}}}}),
        0, 0);
}

// Inside this method the parameter `active` hides the helper of the same name.
qint64 ScheduleRepository::set_active(const QStringList& slot_ids, bool active) {
    Array ids;
    for (const QString& text : slot_ids)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(text)))
            ids.push_back(*id);
    if (ids.empty())
        return 0;
    const Document written{{QStringLiteral("is_active"), active},
                           {QStringLiteral("updated_at"), DateTime::now_utc()}};
    // This counts matched slots, so one that already had the wanted state is included.
    const qint64 matched =
        collection()
            ->update_many(Document{{QStringLiteral("_id"), Document{{QStringLiteral("$in"), ids}}}},
                          Document{{QStringLiteral("$set"), written}})
            .matched_count;
    if (matched > 0 && is_online_mode()) {
        // The count does not tell which ids matched, so each valid id is mirrored.
        for (const Value& id : ids)
            _mirror_sqlite_id(id.as_object_id());
        // One sync mark, under the first id, stands for the whole batch. ids[0] exists because an
        // empty list returned earlier.
        _touch_sync_for_id(ids[0].as_object_id(), written);
    }
    return matched;
}
