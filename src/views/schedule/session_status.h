#pragma once

#include "services/schedule_service.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// How the timetable shows a slot on a given date: its status then, the
// colours of that status and of the slot's class, and its tooltip.

inline const QString SESSION_DONE = QStringLiteral("done");
inline const QString SESSION_ONGOING = QStringLiteral("ongoing");
inline const QString SESSION_UPCOMING = QStringLiteral("upcoming");

// done, ongoing or upcoming for a slot from `start` to `end` ("HH:MM" or
// "HH:MM:SS") on `date`, at `now` (the local time of the program's clock
// when none). An unreadable start counts as 00:00 and an unreadable end as
// 23:59; a slot is ongoing up to and including its end minute's first second.
QString resolve_session_status(const QDate& date, const QString& start, const QString& end,
                               const std::optional<QDateTime>& now = std::nullopt);

struct StatusLook {
    QString label;
    QString background;
    QString text;
};
// "Đã xong", "Đang học" or "Sắp học" with the badge colours; the status is
// read trimmed and case-folded, and its Vietnamese forms are accepted too.
StatusLook session_status_label(const QString& status);

struct BlockColors {
    QString background;
    QString text;
};
// The colour pair of a class, the same for a class id in every run.
BlockColors block_colors(const QString& class_id);

// The entry's lines: class, time (after the date label when given),
// teachers, students, room and, when there is one, the subject.
QString entry_tooltip(const TimetableEntry& entry, const QString& date_label = {});

// The Monday of the date's week.
QDate monday_of(const QDate& date);
