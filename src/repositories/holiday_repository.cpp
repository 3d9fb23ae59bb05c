#include "repositories/holiday_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"
#include "utils/display_dates.h"

#include <algorithm>

HolidayRepository::HolidayRepository() : BaseRepository(QStringLiteral("holidays")) {}

std::vector<Document> HolidayRepository::find_by_center(const QString& center_id, std::optional<int> year,
                                                        qint64 limit) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Document filter = center_id_filter(*center);
    filter.set(QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}});
    if (year)
        filter.set(QStringLiteral("year"), *year);
    // Sorted here by the day itself: "dd/mm/yyyy" text sorts by the day of the month first.
    std::vector<Document> holidays = find_all(filter, 0, 0);
    const auto start_of = [](const Document& holiday) {
        std::optional<QDate> start = parse_vn_date(holiday.value(u"start_date"));
        if (!start)
            start = parse_vn_date(holiday.value(u"holiday_date"));
        return start;
    };
    const auto later = [&](const Document& a, const Document& b) {
        const std::optional<QDate> first = start_of(a);
        const std::optional<QDate> second = start_of(b);
        return first && (!second || *first > *second);
    };
    // Over the limit, the oldest go (unreadable days before them): this
    // year's holidays are the ones the calendars need.
    std::stable_sort(holidays.begin(), holidays.end(), later);
    if (limit > 0 && qint64(holidays.size()) > limit)
        holidays.resize(size_t(limit));
    // Readable days ascending, unreadable ones last in their stored order.
    std::stable_sort(holidays.begin(), holidays.end(), [&](const Document& a, const Document& b) {
        const std::optional<QDate> first = start_of(a);
        const std::optional<QDate> second = start_of(b);
        return first && (!second || *first < *second);
    });
    return holidays;
}
