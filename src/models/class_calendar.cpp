/*
 * Works out on which days a class meets, given its weekdays and the holidays, and words the
 * notices for sessions that hit a holiday. Both date walks go day by day, put each class weekday
 * into either the days or the notices, and differ in what stops them: an end date or a number of
 * sessions. The suggestion of a later end date runs the first walk to find the clashes and the
 * second to see where the full count is reached. The formatting functions then turn notices into
 * text lines.
 */
#include "models/class_calendar.h"

#include "models/weekdays.h"
#include "utils/display_dates.h"

#include <algorithm>

namespace {

// How far past the end date the search for a following class day may go; it ends the search when
// holidays cover every class weekday.
constexpr int NEXT_DAY_SEARCH_DAYS = 370;

// The first day after `day`, up to and including `limit`, that is a class
// weekday and no holiday.
std::optional<QDate> next_class_day(const QDate& day, const QDate& limit, const ClassCalendarInput& input) {
    // Starts on the day after, so the cancelled day is never its own replacement.
    for (QDate d = day.addDays(1); d <= limit; d = d.addDays(1))
        if (input.weekdays.contains(weekday_of(d)) && !input.holidays.contains(d))
            return d;
    return std::nullopt;
}

HolidayNotice notice_for(const QDate& day, const QDate& search_limit, const ClassCalendarInput& input) {
    HolidayNotice notice;
    notice.planned = format_vn_date(day);
    notice.planned_date = day;
    // `actual` stays empty when sessions are not postponed or no class day is left before the
    // limit; format_holiday_notice_line then names no next session.
    if (input.postpone)
        if (const std::optional<QDate> next = next_class_day(day, search_limit, input))
            notice.actual = format_vn_date(*next);
    notice.weekday = weekday_label(weekday_of(day));
    notice.week_label = week_of_month_label(day);
    const QString title = input.holiday_titles.value(day).trimmed();
    notice.holiday_title = title.isEmpty() ? QStringLiteral("Ngày nghỉ") : title;
    return notice;
}

}  // namespace

ClassDays compute_class_session_dates(const QDate& start, const QDate& end, const ClassCalendarInput& input) {
    ClassDays result;
    if (!start.isValid() || !end.isValid() || end < start || input.weekdays.isEmpty())
        return result;
    // The limit lies beyond `end`, so a holiday on the last class day can still name the session
    // that follows it.
    const QDate search_limit = end.addDays(NEXT_DAY_SEARCH_DAYS);
    for (QDate day = start; day <= end; day = day.addDays(1)) {
        if (!input.weekdays.contains(weekday_of(day)))
            continue;
        if (input.holidays.contains(day))
            result.notices.push_back(notice_for(day, search_limit, input));
        else
            result.days.push_back(day);
    }
    return result;
}

// Holidays do not count towards the sessions. For a Monday class starting on the 6th with the 13th
// a holiday, three sessions fall on the 6th, 20th and 27th, and the end is the 27th.
SessionCountEnd compute_end_date_for_session_count(const QDate& start, const ClassCalendarInput& input,
                                                   int session_count, int max_span_days) {
    SessionCountEnd result;
    if (session_count < 1 || input.weekdays.isEmpty() || !start.isValid())
        return result;
    // The span is at least 30 days, whatever the caller passes, and it bounds the walk when
    // holidays leave too few class days.
    const QDate limit = start.addDays(std::max(30, max_span_days));
    for (QDate day = start; result.found.days.size() < session_count && day <= limit; day = day.addDays(1)) {
        if (!input.weekdays.contains(weekday_of(day)))
            continue;
        if (input.holidays.contains(day))
            result.found.notices.push_back(notice_for(day, limit, input));
        else
            result.found.days.push_back(day);
    }
    // When the span runs out first, `end` stays unset, but the days and notices found so far are
    // still returned.
    if (result.found.days.size() == session_count)
        result.end = result.found.days.back();
    return result;
}

ExtendedEnd suggest_extended_end_date(const QDate& start, const QDate& end, const ClassCalendarInput& input) {
    // Postponing is forced on in a copy, so the notices name a next session whatever the caller's
    // setting.
    ClassCalendarInput postponed = input;
    postponed.postpone = true;
    ExtendedEnd result{end, compute_class_session_dates(start, end, postponed).notices, {}};
    if (result.notices.isEmpty())
        return result;
    // Counts every class weekday in the range, holidays included, since that is the number of
    // sessions to make up. For Mondays from the 6th to the 27th of January with the 13th a
    // holiday, this is 4, and the fourth session falls on 3 February.
    int planned = 0;
    for (QDate day = start; day <= end; day = day.addDays(1))
        if (input.weekdays.contains(weekday_of(day)))
            ++planned;
    if (planned < 1)
        return result;
    const std::optional<QDate> later = compute_end_date_for_session_count(start, postponed, planned).end;
    // Without a later date the original end stands and the message stays empty, though the notices
    // are still returned.
    if (!later || *later <= end)
        return result;
    result.end = *later;
    result.message = QStringLiteral(
                         "Có %1 buổi trùng ngày nghỉ trên lịch học. Đề nghị lùi ngày kết thúc đến %2 "
                         "để đủ %3 buổi.")
                         .arg(result.notices.size())
                         .arg(format_vn_date(*later))
                         .arg(planned);
    return result;
}

QString format_holiday_notice_line(const HolidayNotice& notice) {
    const auto or_dash = [](const QString& text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QStringLiteral("—") : trimmed;
    };
    // Both texts go into one arg call, so a "%1" inside the first is not taken for a marker.
    QString line = QStringLiteral("• %1, %2").arg(or_dash(notice.weekday), or_dash(notice.planned));
    if (const QString week = notice.week_label.trimmed(); !week.isEmpty())
        line += QStringLiteral(" (%1)").arg(week);
    const QString title = notice.holiday_title.trimmed();
    line +=
        QStringLiteral(" trùng lịch học với «%1»").arg(title.isEmpty() ? QStringLiteral("Ngày nghỉ") : title);
    const QString next = notice.actual.trimmed();
    line += next.isEmpty() ? QStringLiteral(" — bỏ buổi")
                           : QStringLiteral(" — bỏ buổi, buổi kế tiếp %1").arg(next);
    return line;
}

QStringList format_holiday_notice_lines(const QList<HolidayNotice>& notices, int max_lines) {
    QStringList lines;
    // With 10 notices and `max_lines` 3, three are written out and a fourth line counts the other
    // 7, so the list can be one line longer than `max_lines`.
    for (qsizetype i = 0; i < notices.size() && i < max_lines; ++i)
        lines << format_holiday_notice_line(notices[i]);
    if (notices.size() > max_lines)
        lines << QStringLiteral("… và %1 buổi khác").arg(notices.size() - max_lines);
    return lines;
}
