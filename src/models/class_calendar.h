#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The class-day calendar: from a class's weekdays (0 Monday .. 6 Sunday) and
// the days of its center's holidays, which days the class meets. A class day
// that falls on a holiday is dropped, not moved; its notice names the next
// class day for information. Nothing here reads the database: callers pass
// the holiday days and titles they read for the years they need.

inline const QString HOLIDAY_NOTICE_REASON = QStringLiteral("Trùng ngày nghỉ — bỏ buổi");

// One class day dropped because of a holiday.
struct HolidayNotice {
    QString planned{};  // the dropped day, "dd/mm/yyyy"
    QDate planned_date{};
    QString actual{};  // the next class day that is no holiday; empty when none
    QString reason = HOLIDAY_NOTICE_REASON;
    QString weekday{};
    QString week_label{};
    QString holiday_title{};
};

struct ClassCalendarInput {
    QList<int> weekdays{};
    QSet<QDate> holidays{};
    // Day to holiday title; a day without one is "Ngày nghỉ".
    QMap<QDate, QString> holiday_titles{};
    // Whether a notice looks for the next class day.
    bool postpone = true;
};

struct ClassDays {
    QList<QDate> days{};
    QList<HolidayNotice> notices{};
};

// The class days from start to end, both included, and one notice per class
// weekday dropped for a holiday; nothing when the end precedes the start or
// no weekday is given. A notice's next class day may lie past the end (up to
// 370 days after it).
ClassDays compute_class_session_dates(const QDate& start, const QDate& end, const ClassCalendarInput& input);

struct SessionCountEnd {
    std::optional<QDate> end{};  // the last class day; nothing when the count is not reached
    ClassDays found{};
};
// Walks from the start until `session_count` class days are found, at most
// max(30, max_span_days) days on; holidays after the last needed class day are
// not reported. A count below 1 or no weekday gives nothing.
SessionCountEnd compute_end_date_for_session_count(const QDate& start, const ClassCalendarInput& input,
                                                   int session_count, int max_span_days = 900);

struct ExtendedEnd {
    QDate end{};
    QList<HolidayNotice> notices{};
    QString message{};  // empty when no later end is proposed
};
// When holidays drop class days between start and end, a later end date that
// gives back the planned number of class days, with the message that says so.
ExtendedEnd suggest_extended_end_date(const QDate& start, const QDate& end, const ClassCalendarInput& input);

// "• Thứ 4, 02/09/2026 (tuần 1 tháng 9/2026) trùng lịch học với «Kỳ nghỉ» —
// bỏ buổi, buổi kế tiếp 07/09/2026".
QString format_holiday_notice_line(const HolidayNotice& notice);

// The lines of the first `max_lines` notices, then "… và {n} buổi khác" for
// the rest, so a long list of dropped days stays readable in a preview.
QStringList format_holiday_notice_lines(const QList<HolidayNotice>& notices, int max_lines);
