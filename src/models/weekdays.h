#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// Weekdays are numbered 0 (Monday) to 6 (Sunday) throughout the program.
inline const QStringList WEEKDAY_LABELS = {
    QStringLiteral("Thứ 2"), QStringLiteral("Thứ 3"), QStringLiteral("Thứ 4"),    QStringLiteral("Thứ 5"),
    QStringLiteral("Thứ 6"), QStringLiteral("Thứ 7"), QStringLiteral("Chủ nhật"),
};

// The label of a day number; "—" outside 0..6.
inline QString weekday_label(int day_of_week) {
    return day_of_week >= 0 && day_of_week < WEEKDAY_LABELS.size() ? WEEKDAY_LABELS[day_of_week]
                                                                   : QStringLiteral("—");
}

// The day number of a calendar date (Qt counts Monday as 1).
inline int weekday_of(const QDate& date) {
    return date.dayOfWeek() - 1;
}
