/*
 * Checks how class days are laid out around holidays. Holiday rows are expanded to a set of days
 * and a map of titles, which go into ClassCalendarInput with the weekdays. From that input the
 * calendar functions compute the days held, a notice for each class day lost, a later end date
 * that makes up for the losses, and the end date for a wanted number of sessions. Dates are
 * compared as dd/MM/yyyy text where a whole list is checked.
 */
#include "models/class_calendar.h"

#include "core/errors.h"
#include "models/holiday.h"

#include <gtest/gtest.h>

namespace {

// Takes day, month, year, the order in which the dates are written in the texts, while QDate wants
// the year first.
QDate civil_day(int d, int m, int y) {
    return QDate(y, m, d);
}

QStringList texts(const QList<QDate>& days) {
    QStringList out;
    for (const QDate& d : days)
        out << d.toString(QStringLiteral("dd/MM/yyyy"));
    return out;
}

}  // namespace

TEST(ClassCalendar, AHolidayDropsAClassDayAndProposesALaterEnd) {
    // Mondays and Wednesdays from 31/08/2026 to 09/09/2026, closed on 02/09/2026.
    const Document holiday = build_holiday_doc(QStringLiteral("65a0000000000000000000a1"),
                                               {.start_date = QStringLiteral("02/09/2026")});
    ClassCalendarInput input;
    // Weekdays count from 0 for Monday, so this is Monday and Wednesday. QDate::dayOfWeek() counts
    // from 1 instead.
    input.weekdays = {0, 2};
    input.holidays = expand_holiday_row(holiday);
    input.holiday_titles = build_holiday_title_map({holiday});

    const ClassDays result =
        compute_class_session_dates(civil_day(31, 8, 2026), civil_day(9, 9, 2026), input);
    EXPECT_EQ(texts(result.days), (QStringList{"31/08/2026", "07/09/2026", "09/09/2026"}));
    // An ASSERT, since the next line reads the first notice.
    ASSERT_EQ(result.notices.size(), 1);
    const HolidayNotice& notice = result.notices[0];
    EXPECT_EQ(notice.planned, QStringLiteral("02/09/2026"));
    EXPECT_EQ(notice.weekday, QStringLiteral("Thứ 4"));
    EXPECT_EQ(notice.week_label, QStringLiteral("tuần 1 tháng 9/2026"));
    // The next free class day after the one lost. It is a session already in the plan, not an
    // extra one, which is why the plan still ends up one session short.
    EXPECT_EQ(notice.actual, QStringLiteral("07/09/2026"));
    EXPECT_EQ(notice.reason, QStringLiteral("Trùng ngày nghỉ — bỏ buổi"));
    EXPECT_EQ(
        format_holiday_notice_line(notice),
        QStringLiteral("• Thứ 4, 02/09/2026 (tuần 1 tháng 9/2026) trùng lịch học với «Kỳ nghỉ» — bỏ buổi, "
                       "buổi kế tiếp 07/09/2026"));

    // Four sessions were planned: 31/08, 02/09, 07/09 and 09/09. One falls on the holiday, so the
    // search goes on past 09/09 to the next free class day, Monday 14/09, to reach four again.
    const ExtendedEnd extended =
        suggest_extended_end_date(civil_day(31, 8, 2026), civil_day(9, 9, 2026), input);
    EXPECT_EQ(extended.end, civil_day(14, 9, 2026));
    EXPECT_EQ(extended.message,
              QStringLiteral("Có 1 buổi trùng ngày nghỉ trên lịch học. Đề nghị lùi ngày kết "
                             "thúc đến 14/09/2026 để đủ 4 buổi."));

    // Without holidays nothing is proposed; without postponing no next day is named.
    ClassCalendarInput free = input;
    free.holidays.clear();
    EXPECT_TRUE(
        suggest_extended_end_date(civil_day(31, 8, 2026), civil_day(9, 9, 2026), free).message.isEmpty());
    // The lost day is still dropped and still gets its notice. Only the next day is left empty,
    // and the formatted line then ends after "bỏ buổi".
    ClassCalendarInput no_postpone = input;
    no_postpone.postpone = false;
    const ClassDays plain =
        compute_class_session_dates(civil_day(31, 8, 2026), civil_day(9, 9, 2026), no_postpone);
    EXPECT_TRUE(plain.notices[0].actual.isEmpty());
    EXPECT_EQ(
        format_holiday_notice_line(plain.notices[0]),
        QStringLiteral("• Thứ 4, 02/09/2026 (tuần 1 tháng 9/2026) trùng lịch học với «Kỳ nghỉ» — bỏ buổi"));
    EXPECT_EQ(format_holiday_notice_line({}),
              QStringLiteral("• —, — trùng lịch học với «Ngày nghỉ» — bỏ buổi"));
}

TEST(ClassCalendar, EndDateForASessionCount) {
    ClassCalendarInput mwf;
    mwf.weekdays = {0, 2, 4};
    // 24 sessions at three a week take eight weeks: the eighth week starts on Monday 26/10, and
    // its Friday is 30/10.
    const SessionCountEnd plain = compute_end_date_for_session_count(civil_day(7, 9, 2026), mwf, 24);
    EXPECT_EQ(plain.end, civil_day(30, 10, 2026));
    EXPECT_EQ(plain.found.days.size(), 24);

    // Neither a count of zero nor an empty list of weekdays gives an end date.
    EXPECT_FALSE(compute_end_date_for_session_count(civil_day(7, 9, 2026), mwf, 0).end);
    EXPECT_FALSE(compute_end_date_for_session_count(civil_day(7, 9, 2026), {}, 5).end);
    // A span of 10 days still searches 30: Mondays from 07/09 reach 5/10.
    ClassCalendarInput mondays;
    mondays.weekdays = {0};
    EXPECT_EQ(compute_end_date_for_session_count(civil_day(7, 9, 2026), mondays, 5, 10).end,
              civil_day(5, 10, 2026));
    // The sixth Monday is 12/10, 35 days after the start and so beyond the 30 days searched.
    EXPECT_FALSE(compute_end_date_for_session_count(civil_day(7, 9, 2026), mondays, 6, 10).end);

    // Every Monday within the span is a holiday.
    ClassCalendarInput closed = mondays;
    // Closes the 41 days from 07/09 to 17/10. The first free Monday is then 19/10, 42 days after
    // the start.
    for (QDate d = civil_day(7, 9, 2026); d <= civil_day(7, 9, 2026).addDays(40); d = d.addDays(1))
        closed.holidays.insert(d);
    const SessionCountEnd none = compute_end_date_for_session_count(civil_day(7, 9, 2026), closed, 3, 30);
    EXPECT_FALSE(none.end);
    EXPECT_TRUE(none.found.days.isEmpty());
    // One notice for each Monday within 30 days of the start: 07/09, 14/09, 21/09, 28/09 and
    // 05/10.
    EXPECT_EQ(none.found.notices.size(), 5);
    EXPECT_EQ(none.found.notices[0].actual, QString()) << "the next free Monday lies past the search limit";
}

TEST(HolidayRows, ExpandSafelyAndTheFirstHolidayNamesADay) {
    const QString center = QStringLiteral("65a0000000000000000000a1");
    const auto row = [](const char* start, const char* end, const char* title = "") {
        return Document{{"start_date", start}, {"end_date", end}, {"title", title}};
    };
    EXPECT_EQ(expand_holiday_row(row("03/01/2026", "01/01/2026")).size(), 3) << "reversed ends are swapped";
    // Both ends count, so this row spans 401 days and shrinks to its start day. The 367 days of
    // the row tested below are still expanded in full.
    EXPECT_EQ(expand_holiday_row(row("01/01/2026", "05/02/2027")), (QSet<QDate>{civil_day(1, 1, 2026)}))
        << "a span above the limit counts as its start day";
    EXPECT_EQ(expand_holiday_row(Document{{"holiday_date", "10/02/2026"}}),
              (QSet<QDate>{civil_day(10, 2, 2026)}));
    EXPECT_TRUE(expand_holiday_row(row("", "")).isEmpty());
    EXPECT_EQ(expand_holiday_row(row("01/01/2026", "02/01/2027")).size(), 367);

    // Both rows cover 02/09. The earlier row in the list keeps that day, with its title trimmed,
    // and 03/09 gets the default title because the second row has none.
    const QMap<QDate, QString> titles = build_holiday_title_map(
        {row("01/09/2026", "02/09/2026", " Quốc khánh "), row("02/09/2026", "03/09/2026")});
    EXPECT_EQ(titles.value(civil_day(2, 9, 2026)), QStringLiteral("Quốc khánh"));
    EXPECT_EQ(titles.value(civil_day(3, 9, 2026)), QStringLiteral("Kỳ nghỉ"));

    // A single holiday_date fills the start and the end as well, and the year is taken from it.
    // The blank title becomes the default one.
    const Document built = build_holiday_doc(
        center, {.title = QStringLiteral("  "), .holiday_date = QStringLiteral("29/12/2025")});
    EXPECT_EQ(built.value(u"start_date"), Value("29/12/2025"));
    EXPECT_EQ(built.value(u"end_date"), Value("29/12/2025"));
    EXPECT_EQ(built.value(u"holiday_date"), Value("29/12/2025"));
    EXPECT_EQ(built.value(u"title"), Value("Kỳ nghỉ"));
    EXPECT_EQ(built.value(u"year"), Value(2025));
    EXPECT_FALSE(built.contains(u"branch_id"));
    // Without any date there is no day to store, so the builder throws instead of returning a
    // document.
    EXPECT_THROW(build_holiday_doc(center, {}), ValidationError);
}
