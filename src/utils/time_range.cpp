/*
 * Turns "HH:MM" text into minutes after midnight and compares lesson times on those numbers. The
 * range check and the overlap test both read their ends through parse_hhmm, so they accept the
 * same spellings. The check reports the first problem it meets as a message, while the overlap
 * test answers false when an end cannot be read.
 */
#include "utils/time_range.h"

namespace {

// A whole decimal number with an optional sign and blanks around it.
std::optional<int> parse_whole(QStringView raw) {
    const QStringView text = raw.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Saturate: anything this large is out of range for a time anyway.
        if (value < 100000)
            value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<int> parse_hhmm(const QString& text) {
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.indexOf(u':');
    if (trimmed.isEmpty() || colon < 0)
        return std::nullopt;
    // "8:5" gives 8 * 60 + 5 = 485. In "08:00:00" the minute part is "00:00", whose colon is no
    // digit, so seconds are refused.
    const auto hour = parse_whole(QStringView(trimmed).left(colon));
    const auto minute = parse_whole(QStringView(trimmed).mid(colon + 1));
    if (!hour || !minute)
        return std::nullopt;
    if (*hour < 0 || *hour > 23 || *minute < 0 || *minute > 59)
        return std::nullopt;
    return *hour * 60 + *minute;
}

TimeRangeCheck validate_time_range(const QString& start, const QString& end) {
    const auto start_minutes = parse_hhmm(start);
    if (!start_minutes) {
        return {
            false,
            QStringLiteral("Giờ bắt đầu không hợp lệ: «%1». Dùng định dạng HH:mm (vd: 08:00).").arg(start)};
    }
    const auto end_minutes = parse_hhmm(end);
    if (!end_minutes) {
        return {
            false,
            QStringLiteral("Giờ kết thúc không hợp lệ: «%1». Dùng định dạng HH:mm (vd: 09:30).").arg(end)};
    }
    // Compared as minutes, since as text "9:30" would sort after "10:00". Equal ends are refused
    // too.
    if (*end_minutes <= *start_minutes) {
        return {false, QStringLiteral("Giờ kết thúc (%1) phải sau giờ bắt đầu (%2).").arg(end, start)};
    }
    return {true, {}};
}

bool times_overlap(const QString& start_a, const QString& end_a, const QString& start_b,
                   const QString& end_b) {
    const auto a0 = parse_hhmm(start_a);
    const auto a1 = parse_hhmm(end_a);
    const auto b0 = parse_hhmm(start_b);
    const auto b1 = parse_hhmm(end_b);
    if (!a0 || !a1 || !b0 || !b1)
        return false;
    // An empty range such as 10:00 to 10:00 inside 09:00 to 11:00 would otherwise pass the
    // comparison below.
    if (*a1 <= *a0 || *b1 <= *b0)
        return false;
    // 08:00-09:30 and 09:30-11:00 are 480-570 and 570-660: 570 < 570 is false, so they only touch.
    return *a0 < *b1 && *b0 < *a1;
}
