/*
 * Looks up attendance sessions by class, and by class, day and label, by building filters that the
 * inherited find_all, find_one and count run. Id texts are parsed first, so one that is no
 * ObjectId ends the call with an empty result or 0 before any query. Both list queries share one
 * sort order, which decides what a limit cuts off.
 */
#include "repositories/attendance_repository.h"

#include "core/date_range_filter.h"
#include "core/document_helpers.h"
#include "models/attendance.h"

namespace {

// Within one day, labels run in ascending order, and sessions equal in both put the latest created
// first.
const SortSpec NEWEST_DAY_FIRST{{QStringLiteral("session_date"), -1},
                                {QStringLiteral("session_label"), 1},
                                {QStringLiteral("created_at"), -1}};

}  // namespace

AttendanceRepository::AttendanceRepository() : BaseRepository(QStringLiteral("attendance_sessions")) {}

std::vector<Document> AttendanceRepository::find_by_class(const QString& class_id, qint64 limit) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return {};
    return find_all(Document{{QStringLiteral("class_id"), either_id_form(*id)}}, 0, limit, NEWEST_DAY_FIRST);
}

std::optional<Document> AttendanceRepository::find_by_class_and_session(const QString& class_id,
                                                                        const Value& session_date,
                                                                        const QString& session_label) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    const std::optional<DateTime> day = normalize_session_date(session_date);
    if (!id || !day)
        return std::nullopt;
    const QString label = session_label.trimmed();
    Document filter{{QStringLiteral("class_id"), either_id_form(*id)}};
    // The range runs from the normalized day to 86,400,000 ms later, so a session stored with a
    // time of day is still found. It is a whole filter document of its own, hence a clause under
    // $and beside the class and label.
    filter.set(QStringLiteral("$and"), Array{date_range_filter(QStringLiteral("session_date"), *day,
                                                               DateTime(day->msecs() + 24LL * 3600 * 1000))});
    filter.set(QStringLiteral("session_label"), label.isEmpty() ? DEFAULT_SESSION_LABEL : label);
    return find_one(filter);
}

std::vector<Document> AttendanceRepository::find_by_classes(const QStringList& class_ids,
                                                            qint64 limit) const {
    // Invalid ids are dropped one by one, so one bad id does not lose the sessions of the other
    // classes.
    Array ids;
    for (const QString& text : class_ids)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(text)))
            ids.push_back(*id);
    if (ids.empty())
        return {};
    return find_all(Document{{QStringLiteral("class_id"), Document{{QStringLiteral("$in"), ids}}}}, 0, limit,
                    NEWEST_DAY_FIRST);
}

qint64 AttendanceRepository::count_by_class(const QString& class_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    return id ? count(Document{{QStringLiteral("class_id"), either_id_form(*id)}}) : 0;
}
