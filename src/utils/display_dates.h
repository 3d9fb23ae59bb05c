#pragma once

#include "core/value.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Dates are typed and read as day/month/year text ("dd/mm/yyyy"), while they
// are stored as UTC date-times, as ISO 8601 text or as day/month/year text
// typed in earlier. These rules turn any of them into the one display form and
// back; they never fail on odd input, so screens and workbooks can hand them
// whatever a document holds.

// The value as "dd/mm/yyyy": a date-time by its own (UTC) day, without any
// shift to local time; text in a stored or typed form (yyyy-mm-dd, with or
// without a time and fraction, d/m/yyyy, d-m-yyyy) when it names a real day.
// Failing that, the first yyyy-mm-dd run in the text is taken over as it
// stands (so a zone suffix or a blank before the time still gives the day).
// Empty text for an empty, false or zero value; otherwise the trimmed text
// itself, so that nothing typed in earlier is lost.
QString format_admission_date(const Value& value);
QString format_admission_date(const QDate& date);
// The same "dd/mm/yyyy" under the name the calendar screens use.
inline QString format_vn_date(const QDate& date) {
    return format_admission_date(date);
}
// A month, day or hour number as two digits ("07").
inline QString two_digits(qint64 number) {
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

inline QString format_birth_date(const Value& value) {
    return format_admission_date(value);
}

// The calendar date of a stored or typed value: a date-time's own (UTC) day;
// text read as parse_display_date does, else as d/m/yyyy, as yyyy-mm-dd in
// its first ten characters, or as d-m-yyyy. Nothing for an empty value and
// for text that names no real day (31/02/2026).
std::optional<QDate> parse_vn_date(const Value& value);
// "tuần {W} tháng {M}/{YYYY}": days 1 to 7 are week 1, 29 to 31 week 5.
QString week_of_month_label(const QDate& date);

// Today's local date as "dd/mm/yyyy", read through the program's clock.
QString today_display_date();
// Today's local date, read through the program's clock.
QDate local_today();

// The local wall-clock time of a stored UTC instant, held without a zone (on
// a UTC scale) so that such times compare and sort without zone look-ups.
// Money reports date a payment by the day it was in the center, not in UTC:
// a payment at 06:30 on 1 January in Hanoi is stored on 31 December.
QDateTime local_wall_time(const DateTime& instant);
// The day of local_wall_time.
QDate local_day(const DateTime& instant);

// The day that format_admission_date shows for the value, read strictly as
// dd/mm/yyyy with a four-digit year; nothing when it names no real day.
std::optional<QDate> parse_display_date(const Value& value);

// The admission date of a student as shown: `admission_date`, or
// `created_at` when that is empty.
QString student_admission_date(const Document& student);
// The year of that date: a date-time's own year, or the first 19xx or 20xx
// run in the text; nothing when neither field gives one.
std::optional<int> extract_admission_year(const Document& student);
// The distinct admission years of the students, highest first.
std::vector<int> collect_admission_years(const std::vector<Document>& students);

// The students admitted within the bounds, in input order. No bound keeps
// everyone (even those without a date); one bound means that single year or
// day; reversed bounds are swapped; students without a date are dropped.
std::vector<Document> filter_students_by_admission_year(const std::vector<Document>& students,
                                                        std::optional<int> year_from,
                                                        std::optional<int> year_to);
std::vector<Document> filter_students_by_admission_date_range(const std::vector<Document>& students,
                                                              std::optional<QDate> date_from,
                                                              std::optional<QDate> date_to);

// A Vietnamese full name as (family and middle names, given name): blanks
// collapsed, the given name being the last word. One word gives an empty
// first part; a blank name two empty parts.
std::pair<QString, QString> split_vietnamese_name(const QString& full_name);

// The four-digit year (19xx or 20xx) in a date of birth; the trimmed text
// itself when it holds none (a two-digit year stays as typed).
QString extract_birth_year(const QString& date_of_birth);
