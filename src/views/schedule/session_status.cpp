/*
 * Turns a slot and a date into what the timetable displays: a status key, the badge look for that
 * key, a colour pair for the class and a tooltip. The functions keep no changing state, and apart
 * from the default clock reading their results depend only on their arguments.
 */
#include "views/schedule/session_status.h"

#include "core/clock.h"
#include "models/weekdays.h"
#include "views/schedule/schedule_kit.h"

#include <QStringList>
#include <QTime>

#include <array>

namespace {

// "H:M" or "H:M:S"; nothing for anything else.
std::optional<QTime> read_time(const QString& text) {
    const QString trimmed = text.trimmed();
    // "8:05" does not fit the format with seconds and is read by the second one; "08:05:30" is
    // read by the first.
    for (const QString& format : {QStringLiteral("H:m:s"), QStringLiteral("H:m")})
        if (const QTime time = QTime::fromString(trimmed, format); time.isValid())
            return time;
    return std::nullopt;
}

}  // namespace

// The date decides first, and the times matter only when it is today. For a slot from 08:00 to
// 09:30, 07:59 is upcoming, 08:00:00 and 09:30:00 are ongoing, and 09:30:01 is done.
QString resolve_session_status(const QDate& date, const QString& start, const QString& end,
                               const std::optional<QDateTime>& now) {
    const QDateTime moment = now ? *now : QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toLocalTime();
    const QDate today = moment.date();
    if (date < today)
        return SESSION_DONE;
    if (date > today)
        return SESSION_UPCOMING;
    const QTime first = read_time(start).value_or(QTime(0, 0));
    const QTime last = read_time(end).value_or(QTime(23, 59));
    const QTime time = moment.time();
    if (time > last)
        return SESSION_DONE;
    return time >= first ? SESSION_ONGOING : SESSION_UPCOMING;
}

// A status that matches neither of the first two groups, an empty one included, gets the upcoming
// look.
StatusLook session_status_label(const QString& status) {
    const QString key = status.trimmed().toLower();
    if (key == u"done" || key == u"đã xong" || key == u"da_xong")
        return {QStringLiteral("Đã xong"), QStringLiteral("#DCFCE7"), QStringLiteral("#166534")};
    if (key == u"ongoing" || key == u"đang học" || key == u"dang_hoc")
        return {QStringLiteral("Đang học"), QStringLiteral("#DBEAFE"), QStringLiteral("#1D4ED8")};
    return {QStringLiteral("Sắp học"), QStringLiteral("#FFEDD5"), QStringLiteral("#9A3412")};
}

BlockColors block_colors(const QString& class_id) {
    // The place in this table is part of a class's colour: adding, removing or moving a pair
    // changes the colours of existing classes. With eight pairs, different classes can share one.
    static const std::array<BlockColors, 8> PALETTE{{
        {QStringLiteral("#DBEAFE"), QStringLiteral("#1E40AF")},
        {QStringLiteral("#DCFCE7"), QStringLiteral("#166534")},
        {QStringLiteral("#FEF3C7"), QStringLiteral("#92400E")},
        {QStringLiteral("#FCE7F3"), QStringLiteral("#9D174D")},
        {QStringLiteral("#E0E7FF"), QStringLiteral("#3730A3")},
        {QStringLiteral("#FFEDD5"), QStringLiteral("#9A3412")},
        {QStringLiteral("#F3E8FF"), QStringLiteral("#6B21A8")},
        {QStringLiteral("#CCFBF1"), QStringLiteral("#0F766E")},
    }};
    // A hash of our own, so a class keeps its colours from one run to the next.
    quint32 hash = 2166136261u;
    // Works on UTF-16 units, and the unsigned product wraps at 32 bits by design. For the id "A"
    // (65) the remainder by 8 goes from 5 to 4 after the xor and stays 4 after the product, which
    // picks the fifth pair.
    for (const QChar c : class_id) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return PALETTE[hash % PALETTE.size()];
}

QString entry_tooltip(const TimetableEntry& entry, const QString& date_label) {
    QString time = QStringLiteral("Giờ: ");
    if (!date_label.isEmpty())
        time += date_label + QStringLiteral(" · ");
    time += dash_if_blank(entry.start_time) + QStringLiteral(" – ") + dash_if_blank(entry.end_time);
    QStringList lines{dash_if_blank(entry.class_name), time,
                      QStringLiteral("GV: ") + dash_if_blank(entry.teacher_name),
                      QStringLiteral("HS: ") + QString::number(entry.student_count),
                      QStringLiteral("Phòng: ") + dash_if_blank(entry.room)};
    // The other lines show a dash when blank; this one is left out.
    if (!entry.subject.trimmed().isEmpty())
        lines << QStringLiteral("Môn: ") + entry.subject.trimmed();
    return lines.join(u'\n');
}

// Relies on weekday_of giving 0 for Monday: a Wednesday gives 2 and goes back two days, a Monday
// stays.
QDate monday_of(const QDate& date) {
    return date.addDays(-weekday_of(date));
}
