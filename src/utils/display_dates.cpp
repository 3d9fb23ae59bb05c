/*
 * Converts stored dates to display text and back, and builds the admission-year, date-range, name
 * and birth-year rules for students on top of that. Student functions first pick a source value
 * through admission_source, then format it, parse it or take its year, and both filters share
 * filter_between. Date-times in documents are read by their UTC day, while local_today,
 * local_wall_time and local_day use the local zone, so the two groups can give different days for
 * the same instant.
 */
#include "utils/display_dates.h"

#include "core/clock.h"

#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

// The zero padding matters for reading back: parse_display_date accepts two-digit days and months
// and four-digit years, so 5 March 2024 has to become 05/03/2024.
QString two_digit_date(int year, int month, int day) {
    return QStringLiteral("%1/%2/%3")
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(year, 4, 10, QLatin1Char('0'));
}

// The day named by text in one of the whole forms that dates are stored or
// typed in; nothing when the text is no such form or no real day.
std::optional<QDate> read_whole_date_form(const QString& text) {
    static const QRegularExpression YMD(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression YMD_TIME(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})T(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(\\.\\d{1,6})?$"));
    static const QRegularExpression DMY_SLASH(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    static const QRegularExpression DMY_DASH(QStringLiteral("^(\\d{1,2})-(\\d{1,2})-(\\d{4})$"));

    // Year-first forms yield captures in the order year, month, day; the second loop reads them
    // reversed, so 03-04-2024 is 3 April.
    for (const QRegularExpression* form : {&YMD, &YMD_TIME}) {
        const QRegularExpressionMatch m = form->match(text);
        if (!m.hasMatch())
            continue;
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!date.isValid())
            continue;
        // Refuses impossible times such as 24:00:00 even when the day is real;
        // format_admission_date can still find that day through its embedded search.
        if (form == &YMD_TIME &&
            !QTime::isValid(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()))
            continue;
        return date;
    }
    for (const QRegularExpression* form : {&DMY_SLASH, &DMY_DASH}) {
        const QRegularExpressionMatch m = form->match(text);
        if (!m.hasMatch())
            continue;
        const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

// The first 19xx or 20xx run anywhere in the text.
QString first_century_year(const QString& text) {
    // The run needs no boundary around it, and the leftmost one wins: 2019-2020 gives 2019, and
    // 15/08/2023 gives 2023.
    static const QRegularExpression YEAR(QStringLiteral("(19|20)\\d{2}"));
    const QRegularExpressionMatch m = YEAR.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

// The stored admission date, or the creation time when that is empty.
const Value& admission_source(const Document& student) {
    // Text made of blanks counts as empty too, so such a student falls back to the creation time.
    const Value& admission = student["admission_date"];
    if (admission.truthy() && !admission.text().trimmed().isEmpty())
        return admission;
    return student["created_at"];
}

// The bounds are taken by value, so filling in and swapping them below leaves the caller's copies
// alone. key_of returns nothing for a student without a usable key.
template <typename Key>
std::vector<Document> filter_between(const std::vector<Document>& students, std::optional<Key> from,
                                     std::optional<Key> to,
                                     const std::function<std::optional<Key>(const Document&)>& key_of) {
    if (!from && !to)
        return students;
    // A lone bound is copied to the other side rather than left open: only an upper bound of 2023
    // means 2023 to 2023, not everything up to 2023.
    if (!from)
        from = to;
    if (!to)
        to = from;
    // Both bounds are set by now, so they can be dereferenced; 2025 to 2023 becomes 2023 to 2025.
    if (*to < *from)
        std::swap(from, to);
    std::vector<Document> kept;
    for (const Document& student : students) {
        const std::optional<Key> key = key_of(student);
        // Both ends are inclusive, and a student without a key is dropped.
        if (key && *from <= *key && *key <= *to)
            kept.push_back(student);
    }
    return kept;
}

}  // namespace

QString format_admission_date(const QDate& date) {
    return date.isValid() ? two_digit_date(date.year(), date.month(), date.day()) : QString();
}

std::optional<QDate> parse_vn_date(const Value& value) {
    if (value.is_date_time())
        return value.as_date_time().to_qdatetime().date();
    const QString text = value.is_null() ? QString() : value.text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The shared display rules come first, so text with a date embedded in it is read the same way
    // as it is shown. The formats below are tried in list order and the first real date wins.
    if (const std::optional<QDate> shown = parse_display_date(text))
        return shown;
    for (const QDate& date : {QDate::fromString(text, QStringLiteral("d/M/yyyy")),
                              QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")),
                              QDate::fromString(text, QStringLiteral("d-M-yyyy"))})
        if (date.isValid())
            return date;
    return std::nullopt;
}

QString week_of_month_label(const QDate& date) {
    // Weeks are counted from the first of the month, whatever its weekday. Integer division gives
    // day 7 as 6 / 7 + 1 = 1, day 8 as 7 / 7 + 1 = 2 and day 29 as 28 / 7 + 1 = 5.
    return QStringLiteral("tuần %1 tháng %2/%3")
        .arg((date.day() - 1) / 7 + 1)
        .arg(date.month())
        .arg(date.year());
}

QString today_display_date() {
    return format_admission_date(local_today());
}

QDate local_today() {
    return QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toLocalTime().date();
}

QDateTime local_wall_time(const DateTime& instant) {
    const qint64 msecs = instant.msecs();
#ifndef Q_OS_WIN
    // Qt reads the zone's file again at every local-time conversion, a
    // system call that the money reports would make for every payment; the
    // C library converts with the zone it read last (tzset reads it anew).
    // Times before 1970 are left to Qt, which reads them without summer time.
    const qint64 secs = msecs / 1000;
    const time_t clock = time_t(secs);
    struct tm wall {};
    // The round trip through time_t catches instants too large for a narrow time_t, and a leap
    // second of 60 is refused because QTime cannot hold it. localtime_r fills the local struct
    // instead of the C library's shared one. Whatever fails here falls through to Qt below.
    if (msecs >= 0 && qint64(clock) == secs && localtime_r(&clock, &wall) && wall.tm_sec <= 59) {
        // struct tm counts years from 1900 and months from 0.
        const QDate day(wall.tm_year + 1900, wall.tm_mon + 1, wall.tm_mday);
        // The remainder is the milliseconds: 1700000000123 leaves 123. It stays within 0 to 999
        // because negative instants were excluded above.
        const QTime time(wall.tm_hour, wall.tm_min, wall.tm_sec, int(msecs - secs * 1000));
        if (day.isValid() && time.isValid())
            return QDateTime(day, time, Qt::UTC);
    }
#endif
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime();
    // Relabels the local date and time as UTC without converting them, so the clock reading stays
    // the same and both paths return the same kind of value.
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

QDate local_day(const DateTime& instant) {
    return local_wall_time(instant).date();
}

QString format_admission_date(const Value& value) {
    if (!value.truthy())
        return {};
    if (value.is_date_time())
        return format_admission_date(value.as_date_time().to_qdatetime().date());
    const QString text = value.text().trimmed();
    // Cutting at 26 characters keeps a time with a six-digit fraction and drops a zone suffix
    // behind it.
    if (const std::optional<QDate> date = read_whole_date_form(text.left(26)))
        return format_admission_date(*date);
    // Catches what the whole forms miss, such as 2024-03-05 10:00:00 with a blank in place of the
    // T, shown as 05/03/2024. The digits are not checked against the calendar; parse_display_date
    // does that afterwards.
    static const QRegularExpression EMBEDDED_YMD(QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2})"));
    if (const QRegularExpressionMatch m = EMBEDDED_YMD.match(text); m.hasMatch())
        return m.captured(3) + u'/' + m.captured(2) + u'/' + m.captured(1);
    return text;
}

std::optional<QDate> parse_display_date(const Value& value) {
    static const QRegularExpression DISPLAY(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    const QRegularExpressionMatch m = DISPLAY.match(format_admission_date(value));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString student_admission_date(const Document& student) {
    return format_admission_date(admission_source(student));
}

std::optional<int> extract_admission_year(const Document& student) {
    const Value& source = admission_source(student);
    if (source.is_date_time())
        return source.as_date_time().to_qdatetime().date().year();
    if (!source.truthy())
        return std::nullopt;
    const QString year = first_century_year(source.text().trimmed());
    if (year.isEmpty())
        return std::nullopt;
    return year.toInt();
}

std::vector<int> collect_admission_years(const std::vector<Document>& students) {
    std::vector<int> years;
    for (const Document& student : students)
        if (const std::optional<int> year = extract_admission_year(student))
            years.push_back(*year);
    // Sorting has to come first, since std::unique removes only neighbouring duplicates.
    std::sort(years.begin(), years.end(), std::greater<>());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    return years;
}

std::vector<Document> filter_students_by_admission_year(const std::vector<Document>& students,
                                                        std::optional<int> year_from,
                                                        std::optional<int> year_to) {
    // Naming the key type lets the plain function convert to std::function; it could not be
    // deduced from that argument. The date filter does the same for its lambda.
    return filter_between<int>(students, year_from, year_to, extract_admission_year);
}

std::vector<Document> filter_students_by_admission_date_range(const std::vector<Document>& students,
                                                              std::optional<QDate> date_from,
                                                              std::optional<QDate> date_to) {
    return filter_between<QDate>(students, date_from, date_to, [](const Document& student) {
        return parse_display_date(admission_source(student));
    });
}

std::pair<QString, QString> split_vietnamese_name(const QString& full_name) {
    const QStringList words = full_name.simplified().split(u' ', Qt::SkipEmptyParts);
    // The check also guards last() below, which needs a non-empty list.
    if (words.isEmpty())
        return {};
    // "Nguyễn Văn An" gives "Nguyễn Văn" and "An".
    return {words.first(words.size() - 1).join(u' '), words.last()};
}

QString extract_birth_year(const QString& date_of_birth) {
    const QString text = date_of_birth.trimmed();
    const QString year = first_century_year(text);
    return year.isEmpty() ? text : year;
}
