#pragma once

#include "core/value.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// A class of a center (`classrooms`), and the rules every subsystem applies
// to one: its period label, whether it is finished, the days it runs between,
// whether it runs in a period and from which day a roster student counts.
// None of them reads the database.
//
// Ids in `teacher_ids`, `student_ids` and the keys of `student_joined_at` may
// be ObjectIds or their hex text (the local copy and older data hold text),
// so they are compared as text. `teacher_id` and `teacher_ids` hold
// teacher-profile ids, not account ids. Whether a class is finished is decided
// by `class_status` alone; `is_active` false travels with it.
//
// Fields written after the build: `finished_at` (with class_status
// "finished", is_active false and finish_note) when the class is finished,
// `curriculum_plan_id` on attach/detach, the roster and its join dates,
// `bank_account_id`, `grade_formula` and `grade_report_remarks`.

inline const QString CLASS_STATUS_ACTIVE = QStringLiteral("active");
inline const QString CLASS_STATUS_FINISHED = QStringLiteral("finished");

// The month and year of a class that stored data gives no usable value for.
constexpr int DEFAULT_CLASS_MONTH = 1;
constexpr int DEFAULT_CLASS_YEAR = 2026;

// The month captions of class forms and period filters, "Tháng 01" .. "Tháng
// 12", indexed by class_month - 1.
inline const QStringList MONTH_LABELS = {
    QStringLiteral("Tháng 01"), QStringLiteral("Tháng 02"), QStringLiteral("Tháng 03"),
    QStringLiteral("Tháng 04"), QStringLiteral("Tháng 05"), QStringLiteral("Tháng 06"),
    QStringLiteral("Tháng 07"), QStringLiteral("Tháng 08"), QStringLiteral("Tháng 09"),
    QStringLiteral("Tháng 10"), QStringLiteral("Tháng 11"), QStringLiteral("Tháng 12"),
};

// The optional fields of build_classroom_doc, named as the class form names them.
struct ClassroomFields {
    std::optional<QString> branch_id{};
    QString class_code{};
    // Teacher-profile ids; invalid ids are dropped.
    std::optional<QString> teacher_id{};
    Array teacher_ids{};
    Array student_ids{};
    QString notes{};
    bool is_active = true;
    QString class_status = CLASS_STATUS_ACTIVE;
    QString finish_note{};
    std::optional<QString> curriculum_plan_id{};
    // A number or numeric text; the fraction is dropped, unreadable or negative gives 0.
    Value monthly_fee = 0;
    QString expected_start_date{};
    QString expected_end_date{};
    QString course_level{};
    // A list of token keys or text of them; cleaned by normalize_transfer_note_parts.
    Value transfer_note_parts{};
    // Older copies of the year and month; derived from them when empty.
    QString school_year{};
    QString semester{};
};

// A class's monthly fee from a number or numeric text: the fraction dropped,
// unreadable, negative and non-finite values giving 0.
qint64 read_monthly_fee(const Value& value);

// A new class, not yet stored. The month (a number or numeric text) becomes
// 1 when unreadable or outside 1..12, the year 2026 when unreadable or before
// 2000. The main teacher goes first in `teacher_ids` unless it is already
// listed; every roster student gets the trimmed expected start date, else
// today's local date, as its join date.
Document build_classroom_doc(const QString& center_id, const QString& name, const Value& class_month,
                             const Value& class_year, const ClassroomFields& fields = {});

// "Tháng MM/YYYY" from class_month and class_year, else the older semester
// and school year ("Tháng 09 / 2025"), else whichever of them there is, else "—".
QString format_class_period(const Document& classroom);

// Whether class_status, trimmed and in any letter case, is "finished".
bool is_class_finished(const Document& classroom);

// The first and last day the class runs: the expected dates; the day it was
// finished as the end; the 1st of its month (or of January of its year) as
// the start; for a finished class without an end, the last day of its month,
// else its start. An active class without end date or finished_at has no end.
std::pair<std::optional<QDate>, std::optional<QDate>> class_date_range(const Document& classroom);

// The period a class list, a bill run or a count is made for. With a year:
// that year, that month of it, or the span from the smallest to the largest
// listed month of it (months decide over month). Without a year: the listed
// calendar months, or the month, of any year. Nothing at all: every class.
struct ClassPeriodFilter {
    std::optional<int> year{};
    std::optional<int> month{};
    std::vector<int> months{};
};

// Whether the class's day range (class_date_range) meets the period. For the
// month-of-any-year filters a class without dates is judged by class_month
// (one without a readable month always passes), one with a single known end
// always passes, and one with both by the months it spans.
bool class_operating_in_period(const Document& classroom, const ClassPeriodFilter& period = {});

// student_joined_at cleaned: trimmed id text to dd/mm/yyyy, entries with an
// empty id or date dropped; an empty map for anything that is not a map.
Document normalize_student_joined_at(const Value& joined_at);

// The dd/mm/yyyy day the student joined the class: its join-date entry, else
// the class's expected start date (text that holds no date comes back as it
// is), else the student's admission date when the student is given; empty
// text when none of them says.
QString class_student_join_date(const Document& classroom, const QString& student_id,
                                const Document* student = nullptr);

// class_student_join_date as a calendar date; nothing when there is none or
// it holds no date.
std::optional<QDate> student_class_join_as_date(const Document& classroom, const QString& student_id,
                                                const Document* student = nullptr);

// Whether the student counts as a member of the class on the day (a
// date-time by its UTC day, or date text). No day, an unreadable day and an
// unknown join day all count as enrolled; so does the join day itself.
bool is_student_enrolled_on(const Document& classroom, const QString& student_id, const Value& day,
                            const Document* student = nullptr);
