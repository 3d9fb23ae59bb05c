/*
 * Builds class documents and derives from stored ones the facts other code asks for: the period
 * label, the day range, whether the class runs in a period and when a student joined. Stored dates
 * come in several forms, so they are parsed first, and gaps are filled from other fields in a
 * fixed order. The period test rests on the day range, and the enrolment test rests on the join
 * date. A bound that stays unknown is treated as open, so doubtful data includes a class or
 * student rather than hiding it.
 */
#include "models/classroom.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/transfer_note.h"
#include "utils/display_dates.h"
#include "utils/search_text.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QString two_digit_month(qint64 month) {
    return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
}

// Takes the current moment from the application's clock and converts it to local time before
// cutting off the time of day, since the local day can differ from the UTC day around midnight.
QDate today_local() {
    return QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toLocalTime().date();
}

// The stored forms of a class's dates: a date-time by its UTC day, strict
// d/m/yyyy text, or ISO text taken by the day it names (no zone conversion).
std::optional<QDate> parse_class_date(const Value& value) {
    if (value.is_date_time())
        return value.as_date_time().to_qdatetime().date();
    const QString text = value.text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression DMY(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    // Text of this shape is decided here for good: 31/02/2026 matches the pattern but is no real
    // day, so it gives nothing and is not tried as ISO text.
    if (const QRegularExpressionMatch m = DMY.match(text); m.hasMatch()) {
        const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    const std::optional<IsoParts> iso = parse_iso8601(text);
    if (!iso)
        return std::nullopt;
    // The written clock time is read as if it were UTC, so the day cannot shift:
    // 2026-03-01T23:30-05:00 stays 1 March, although that moment is already 2 March in UTC.
    return QDateTime::fromMSecsSinceEpoch(iso->wall_ms, Qt::UTC).date();
}

bool valid_year(qint64 year) {
    return year >= 2000;
}
bool valid_month(qint64 month) {
    return month >= 1 && month <= 12;
}

// A missing first day means since always, a missing last day for ever.
bool ranges_overlap(const std::optional<QDate>& a_start, const std::optional<QDate>& a_end,
                    const std::optional<QDate>& b_start, const std::optional<QDate>& b_end) {
    // Two ranges overlap when each starts no later than the other ends. The comparison includes
    // equality, so ranges that share a single day, one ending and the other starting on it, do
    // overlap.
    const bool a_before_b_ends = !a_start || !b_end || *a_start <= *b_end;
    const bool b_before_a_ends = !b_start || !a_end || *b_start <= *a_end;
    return a_before_b_ends && b_before_a_ends;
}

QDate last_day_of_month(int year, int month) {
    // Stepping back from the first of the next month handles month lengths, leap years and
    // December: for February 2028 it goes from 1 March to 29 February.
    return QDate(year, month, 1).addMonths(1).addDays(-1);
}

bool runs_in_calendar_month(const Document& classroom, const std::optional<QDate>& start,
                            const std::optional<QDate>& end, int month) {
    if (!start && !end) {
        const qint64 class_month = read_whole_number(classroom["class_month"]).value_or(0);
        return class_month == 0 || class_month == month;
    }
    if (!start || !end)
        return true;
    // Months are numbered continuously across years so that a span over New Year needs no special
    // case. November 2025 is 24310 and February 2026 is 24313; the remainder by 12, plus 1, gives
    // back 11, 12, 1 and 2, so January matches and March does not.
    const qint64 first = qint64(start->year()) * 12 + (start->month() - 1);
    const qint64 last = qint64(end->year()) * 12 + (end->month() - 1);
    if (last < first)
        return false;
    // A difference of 11 already means twelve different months, so every calendar month is covered
    // and the loop below runs at most eleven times.
    if (last - first >= 11)
        return true;
    for (qint64 index = first; index <= last; ++index)
        if (index % 12 + 1 == month)
            return true;
    return false;
}

}  // namespace

qint64 read_monthly_fee(const Value& value) {
    // The sign is tested before truncation, and a fraction below one, such as 0.9, also ends up as
    // 0.
    const double amount = read_finite_number(value).value_or(0);
    if (amount <= 0)
        return 0;
    return qint64(std::trunc(amount));
}

Document build_classroom_doc(const QString& center_id, const QString& name, const Value& class_month,
                             const Value& class_year, const ClassroomFields& fields) {
    // An unreadable number becomes 0, which fails the range check, so missing and out-of-range
    // input share one path to the default. The year works the same way.
    qint64 month = read_whole_number(class_month).value_or(0);
    if (!valid_month(month))
        month = DEFAULT_CLASS_MONTH;
    qint64 year = read_whole_number(class_year).value_or(0);
    if (!valid_year(year))
        year = DEFAULT_CLASS_YEAR;

    const std::optional<ObjectId> teacher =
        fields.teacher_id ? to_object_id(QStringView(*fields.teacher_id)) : std::nullopt;
    Array teacher_ids;
    for (const Value& id : fields.teacher_ids)
        if (const std::optional<ObjectId> oid = to_object_id(id))
            teacher_ids.push_back(*oid);
    // The list holds only parsed ObjectIds at this point, so comparing with the main teacher's
    // ObjectId is reliable. A teacher who is already listed keeps the present position and is not
    // moved to the front.
    if (teacher && std::find(teacher_ids.begin(), teacher_ids.end(), Value(*teacher)) == teacher_ids.end())
        teacher_ids.mutable_values().insert(teacher_ids.mutable_values().begin(), Value(*teacher));

    const QString start_date = fields.expected_start_date.trimmed();
    // The join date falls back to today, but expected_start_date itself is stored empty in that
    // case. A start date that was given is used as typed, without being checked or reformatted.
    const QString joined_on = start_date.isEmpty() ? format_admission_date(today_local()) : start_date;
    Array student_ids;
    Document joined_at;
    for (const Value& id : fields.student_ids) {
        if (const std::optional<ObjectId> oid = to_object_id(id)) {
            student_ids.push_back(*oid);
            // The key is the id's hex text, the form in which join dates are later looked up. Ids
            // that do not parse get neither a roster entry nor a join date.
            joined_at.set(oid->hex(), joined_on);
        }
    }

    const QString school_year = fields.school_year.trimmed();
    const QString semester = fields.semester.trimmed();
    const QString status = fields.class_status.trimmed();

    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("class_code"), fields.class_code.trimmed());
    // Composed, so files and searches that name the class find it.
    doc.set(QStringLiteral("name"), to_nfc(name.trimmed()));
    doc.set(QStringLiteral("class_month"), month);
    doc.set(QStringLiteral("class_year"), year);
    // These older fields are derived from the corrected month and year, so month 13 of year 1999
    // gives school year "2026" and semester "Tháng 01".
    doc.set(QStringLiteral("school_year"), school_year.isEmpty() ? QString::number(year) : school_year);
    doc.set(QStringLiteral("semester"),
            semester.isEmpty() ? QStringLiteral("Tháng ") + two_digit_month(month) : semester);
    if (teacher)
        doc.set(QStringLiteral("teacher_id"), *teacher);
    doc.set(QStringLiteral("teacher_ids"), teacher_ids);
    doc.set(QStringLiteral("student_ids"), student_ids);
    doc.set(QStringLiteral("student_joined_at"), joined_at);
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("is_active"), fields.is_active);
    // Only a blank status is replaced; other text is stored without being checked against the
    // known statuses.
    doc.set(QStringLiteral("class_status"), status.isEmpty() ? CLASS_STATUS_ACTIVE : status);
    doc.set(QStringLiteral("finish_note"), fields.finish_note.trimmed());
    doc.set(QStringLiteral("monthly_fee"), read_monthly_fee(fields.monthly_fee));
    doc.set(QStringLiteral("expected_start_date"), start_date);
    doc.set(QStringLiteral("expected_end_date"), fields.expected_end_date.trimmed());
    doc.set(QStringLiteral("course_level"), fields.course_level.trimmed());
    Array parts;
    for (const QString& part : normalize_transfer_note_parts(fields.transfer_note_parts))
        parts.push_back(part);
    doc.set(QStringLiteral("transfer_note_parts"), parts);
    if (fields.curriculum_plan_id)
        if (const std::optional<ObjectId> plan = to_object_id(QStringView(*fields.curriculum_plan_id)))
            doc.set(QStringLiteral("curriculum_plan_id"), *plan);
    return doc;
}

QString format_class_period(const Document& classroom) {
    const std::optional<qint64> month = read_whole_number(classroom["class_month"]);
    const std::optional<qint64> year = read_whole_number(classroom["class_year"]);
    // Both numbers must be present and nonzero, because a month without its year would be
    // ambiguous; otherwise the label comes entirely from the older text fields.
    if (month && year && *month != 0 && *year != 0)
        return QStringLiteral("Tháng ") + two_digit_month(*month) + u'/' + QString::number(*year);
    const QString school_year = classroom["school_year"].text().trimmed();
    const QString semester = classroom["semester"].text().trimmed();
    if (!school_year.isEmpty() && !semester.isEmpty())
        return semester + QStringLiteral(" / ") + school_year;
    if (!semester.isEmpty())
        return semester;
    if (!school_year.isEmpty())
        return school_year;
    return QStringLiteral("—");
}

bool is_class_finished(const Document& classroom) {
    return classroom["class_status"].text().trimmed().compare(CLASS_STATUS_FINISHED, Qt::CaseInsensitive) ==
           0;
}

std::pair<std::optional<QDate>, std::optional<QDate>> class_date_range(const Document& classroom) {
    std::optional<QDate> start = parse_class_date(classroom["expected_start_date"]);
    std::optional<QDate> end = parse_class_date(classroom["expected_end_date"]);
    // The finishing day is consulted only when the expected end is missing or unreadable, so a
    // readable expected end wins even for a class that was finished on another day.
    if (!end)
        end = parse_class_date(classroom["finished_at"]);

    const qint64 year = read_whole_number(classroom["class_year"]).value_or(0);
    const qint64 month = read_whole_number(classroom["class_month"]).value_or(0);
    const bool month_known = valid_year(year) && valid_month(month);
    // The start is settled before the end because a finished class may borrow it below. When the
    // year is unusable too, the start stays unknown, which the overlap test reads as open.
    if (!start) {
        if (month_known)
            start = QDate(int(year), int(month), 1);
        else if (valid_year(year))
            start = QDate(int(year), 1, 1);
    }
    // Without this step a finished class with no end date would seem to run for ever and match
    // every later period. With month 2 of 2026 and no dates it runs from 1 to 28 February; with
    // only the year 2025 known, it runs on 1 January 2025 alone.
    if (!end && is_class_finished(classroom)) {
        if (month_known)
            end = last_day_of_month(int(year), int(month));
        else
            end = start;
    }
    return {start, end};
}

bool class_operating_in_period(const Document& classroom, const ClassPeriodFilter& period) {
    const auto [start, end] = class_date_range(classroom);
    if (period.year) {
        const int year = *period.year;
        if (!period.months.empty()) {
            // The listed months act as one unbroken span: 3 and 9 become 1 March to 30 September,
            // so a class that ran only in June passes. Values outside 1 to 12 are pulled to the
            // nearest month, and the emptiness check above makes it valid to dereference both
            // iterators.
            const auto [lowest, highest] = std::minmax_element(period.months.begin(), period.months.end());
            const int first = std::clamp(*lowest, 1, 12);
            const int last = std::clamp(*highest, 1, 12);
            return ranges_overlap(start, end, QDate(year, first, 1), last_day_of_month(year, last));
        }
        if (period.month) {
            const int month = std::clamp(*period.month, 1, 12);
            return ranges_overlap(start, end, QDate(year, month, 1), last_day_of_month(year, month));
        }
        return ranges_overlap(start, end, QDate(year, 1, 1), QDate(year, 12, 31));
    }
    // Without a year each listed month is tested separately, so here 3 and 9 do not let through a
    // class that ran only in June. The bounds are copied into named captures because C++17 lambdas
    // cannot capture structured bindings directly.
    if (!period.months.empty())
        return std::any_of(period.months.begin(), period.months.end(),
                           [&classroom, start = start, end = end](int month) {
                               return runs_in_calendar_month(classroom, start, end, month);
                           });
    if (period.month)
        return runs_in_calendar_month(classroom, start, end, *period.month);
    return true;
}

Document normalize_student_joined_at(const Value& joined_at) {
    Document cleaned;
    for (const auto& [key, value] : joined_at.as_document()) {
        const QString id = key.trimmed();
        const QString day = format_admission_date(value);
        // The test follows the cleaning, so a key made only of spaces is dropped as well.
        if (!id.isEmpty() && !day.isEmpty())
            cleaned.set(id, day);
    }
    return cleaned;
}

QString class_student_join_date(const Document& classroom, const QString& student_id,
                                const Document* student) {
    const QString id = student_id.trimmed();
    if (!id.isEmpty()) {
        // The map is cleaned on every call, so keys stored with stray spaces still match the
        // trimmed id and the date comes back in display form.
        const Document joined = normalize_student_joined_at(classroom["student_joined_at"]);
        if (const Value* day = joined.find(id))
            return day->as_string();
    }
    if (const QString start = format_admission_date(classroom["expected_start_date"]); !start.isEmpty())
        return start;
    if (student)
        return student_admission_date(*student);
    return {};
}

std::optional<QDate> student_class_join_as_date(const Document& classroom, const QString& student_id,
                                                const Document* student) {
    // The first source with any text decides. An expected start date that holds no date therefore
    // ends the search, and the result is nothing even when the student has a readable admission
    // date.
    const QString day = class_student_join_date(classroom, student_id, student);
    if (day.isEmpty())
        return std::nullopt;
    return parse_display_date(day);
}

bool is_student_enrolled_on(const Document& classroom, const QString& student_id, const Value& day,
                            const Document* student) {
    if (day.is_null())
        return true;
    std::optional<QDate> on;
    if (day.is_date_time())
        on = day.as_date_time().to_qdatetime().date();
    else
        on = parse_display_date(day);
    if (!on)
        return true;
    // With a join date of 05/03/2026 the student is not enrolled on 04/03/2026 but is from
    // 05/03/2026 on. Only the joining side is checked; leaving the class plays no part here.
    const std::optional<QDate> joined = student_class_join_as_date(classroom, student_id, student);
    return !joined || *joined <= *on;
}
