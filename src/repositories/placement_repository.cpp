/*
 * Lists the placement records of a student or a center, optionally of one type. Both finders read
 * all matches without a limit and pass them through one in-memory sort on the parsed assessment
 * day. Any cap must come after that sort, or it would cut records before their order is known.
 */
#include "repositories/placement_repository.h"

#include "core/center_id.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "utils/display_dates.h"

#include <algorithm>
#include <limits>

namespace {

void narrow_to_type(Document& filter, const QString& placement_type) {
    if (!placement_type.isEmpty())
        filter.set(QStringLiteral("placement_type"), placement_type);
}

// Accepts a datetime or ISO text. Anything else gets the smallest number, which places the record
// last among those of its day.
qint64 created_msecs(const Value& created) {
    if (created.is_date_time())
        return created.as_date_time().msecs();
    if (const std::optional<DateTime> parsed = DateTime::from_iso(created.text()))
        return parsed->msecs();
    return std::numeric_limits<qint64>::min();
}

// The date is typed as dd/mm/yyyy text, which the stores can only sort as
// text (day of the month first): the order is made here on the real day.
std::vector<Document> newest_assessment_first(std::vector<Document> records) {
    // The keys are worked out once per record, so the comparison parses no dates. The pointers
    // refer into `records`, which must not grow or shrink until the moves below are done.
    struct Keyed {
        qint64 day;
        qint64 created;
        Document* record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (Document& record : records) {
        const std::optional<QDate> day = parse_vn_date(record.value(u"assessment_date"));
        // A date that cannot be read gets the smallest day, which descending order puts behind
        // every real one.
        keyed.push_back({day ? day->toJulianDay() : std::numeric_limits<qint64>::min(),
                         created_msecs(record.value(u"created_at")), &record});
    }
    // 02/03/2024 comes before 15/01/2024, though its text is the smaller one. Records equal in
    // both keys keep the order they were read in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.day != b.day ? a.day > b.day : a.created > b.created;
    });
    std::vector<Document> sorted;
    sorted.reserve(records.size());
    for (const Keyed& entry : keyed)
        sorted.push_back(std::move(*entry.record));
    return sorted;
}

}  // namespace

PlacementRepository::PlacementRepository() : BaseRepository(QStringLiteral("placement_records")) {}

std::vector<Document> PlacementRepository::find_by_student(const QString& student_id,
                                                           const QString& placement_type,
                                                           qint64 limit) const {
    const std::optional<ObjectId> student = to_object_id(QStringView(student_id));
    if (!student)
        return {};
    Document filter{{QStringLiteral("student_id"), *student}};
    narrow_to_type(filter, placement_type);
    std::vector<Document> records = newest_assessment_first(find_all(filter, 0, 0));
    // Cutting from the end drops the oldest assessments; a limit of zero or less keeps them all.
    if (limit > 0 && qint64(records.size()) > limit)
        records.resize(size_t(limit));
    return records;
}

std::vector<Document> PlacementRepository::find_by_center(const QString& center_id,
                                                          const QString& placement_type) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Document filter = center_id_filter(*center);
    narrow_to_type(filter, placement_type);
    return newest_assessment_first(find_all(filter, 0, 0));
}
