/*
 * Converts between UTC milliseconds, calendar dates and ISO 8601 text using integer arithmetic.
 * Formatting splits the milliseconds into a day number and a rest, then turns the day number into
 * a date. Parsing goes the other way: it checks each part, builds the wall-clock time and leaves
 * the offset to be subtracted by the caller's choice.
 */
#include "core/date_time.h"

#include "core/clock.h"

namespace {

constexpr qint64 MS_PER_DAY = 86'400'000;

// Rounds down where plain division rounds towards zero. One millisecond before 1970 must fall on
// day -1, not day 0.
qint64 floor_div(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Reads exactly `count` decimal digits at `pos`; -1 when they are not there.
int read_digits(QStringView text, qsizetype pos, int count) {
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Fills the field from its last digit backwards, which pads with zeros, then moves p past it. The
// value must not be negative, and digits beyond count are lost.
void put_digits(QChar*& p, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        p[i] = QChar(char16_t(u'0' + value % 10));
        value /= 10;
    }
    p += count;
}

}  // namespace

qint64 days_from_civil(int year, int month, int day) {
    // Howard Hinnant's days_from_civil.
    const qint64 y = qint64(year) - (month <= 2 ? 1 : 0);
    const qint64 era = floor_div(y, 400);
    const qint64 yoe = y - era * 400;
    // Years are counted from March, making March 0 and February 11, so the leap day comes last and
    // does not shift the other months.
    const qint64 mp = (month + 9) % 12;
    // The fraction yields the days before the month: 31 for April (mp 1), 61 for May (mp 2).
    const qint64 doy = (153 * mp + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 moves day 0 to 1970-01-01. For that date era is 4 and
    // doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civil_from_days(qint64 z, int& year, int& month, int& day) {
    z += 719468;
    const qint64 era = floor_div(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term keeps the final day of the
    // cycle, doe 146096, in year 399 instead of 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool is_valid_civil_date(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int limit = days_in_month[month - 1];
    // 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && leap)
        limit = 29;
    return day <= limit;
}

DateTime DateTime::now_utc() {
    return DateTime(clock_now_ms());
}

DateTime DateTime::from_qdatetime(const QDateTime& dt) {
    return DateTime(dt.toMSecsSinceEpoch());
}

// Does no range checks; parse_iso8601 validates its parts before calling.
DateTime DateTime::from_civil(int year, int month, int day, int hour, int minute, int second, int msec) {
    return DateTime(days_from_civil(year, month, day) * MS_PER_DAY + hour * 3'600'000LL + minute * 60'000LL +
                    second * 1000LL + msec);
}

QString DateTime::to_iso() const {
    const qint64 days = floor_div(_ms, MS_PER_DAY);
    // Lies between 0 and 86399999 even before 1970, thanks to the rounding down: -1 ms becomes
    // 23:59:59.999 on 1969-12-31.
    qint64 rest = _ms - days * MS_PER_DAY;
    int y, mo, d;
    civil_from_days(days, y, mo, d);
    const int h = int(rest / 3'600'000);
    rest %= 3'600'000;
    const int mi = int(rest / 60'000);
    rest %= 60'000;
    const int s = int(rest / 1000);
    const int ms = int(rest % 1000);
    if (y < 0 || y > 9999)
        return to_qdatetime().toString(Qt::ISODateWithMs).chopped(1);
    // Starts uninitialised, so the writes below must cover exactly these 23 characters.
    QString out(23, Qt::Uninitialized);
    QChar* p = out.data();
    put_digits(p, y, 4);
    *p++ = u'-';
    put_digits(p, mo, 2);
    *p++ = u'-';
    put_digits(p, d, 2);
    *p++ = u'T';
    put_digits(p, h, 2);
    *p++ = u':';
    put_digits(p, mi, 2);
    *p++ = u':';
    put_digits(p, s, 2);
    *p++ = u'.';
    put_digits(p, ms, 3);
    return out;
}

std::optional<IsoParts> parse_iso8601(QStringView text) {
    const int year = read_digits(text, 0, 4);
    // A failed read gives -1, so this rejects both bad digits and year 0. The length test must
    // precede the indexing.
    if (year < 1 || text.size() < 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    const int month = read_digits(text, 5, 2);
    const int day = read_digits(text, 8, 2);
    if (month < 0 || day < 0 || !is_valid_civil_date(year, month, day))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    qint64 frac_ms = 0;
    qsizetype pos = 10;
    if (pos < text.size()) {
        if (text[pos] != u'T' && text[pos] != u' ')
            return std::nullopt;
        ++pos;
        hour = read_digits(text, pos, 2);
        if (hour < 0 || hour > 23)
            return std::nullopt;
        pos += 2;
        // Minutes and seconds are optional, so "2026-12-17T09" reads as 09:00.
        if (pos < text.size() && text[pos] == u':') {
            minute = read_digits(text, pos + 1, 2);
            if (minute < 0 || minute > 59)
                return std::nullopt;
            pos += 3;
            if (pos < text.size() && text[pos] == u':') {
                second = read_digits(text, pos + 1, 2);
                if (second < 0 || second > 59)
                    return std::nullopt;
                pos += 3;
                if (pos < text.size() && (text[pos] == u'.' || text[pos] == u',')) {
                    ++pos;
                    int digits = 0;
                    qint64 scale = 100;
                    // isDigit() also accepts digits of other scripts, which the subtraction below
                    // could not convert.
                    while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128) {
                        if (++digits > 9)
                            return std::nullopt;
                        frac_ms += (text[pos].unicode() - u'0') * scale;
                        // Reaches 0 after three digits, so later ones are checked but add nothing:
                        // .5 gives 500 and .1239 gives 123.
                        scale /= 10;
                        ++pos;
                    }
                    if (digits == 0)
                        return std::nullopt;
                }
            }
        }
    }
    IsoParts parts;
    if (pos < text.size()) {
        if (text[pos] == u'Z' && pos + 1 == text.size()) {
            parts.has_offset = true;
        } else if (text[pos] == u'+' || text[pos] == u'-') {
            const int oh = read_digits(text, pos + 1, 2);
            if (oh < 0 || oh > 23)
                return std::nullopt;
            int om = 0;
            qsizetype end = pos + 3;
            // "+07" and "+07:00" are accepted, "+0700" is not.
            if (end < text.size()) {
                if (text[end] != u':')
                    return std::nullopt;
                om = read_digits(text, end + 1, 2);
                if (om < 0 || om > 59)
                    return std::nullopt;
                end += 3;
            }
            if (end != text.size())
                return std::nullopt;
            parts.has_offset = true;
            // The sign covers hours and minutes together. +07:00 gives 25200, which utc_ms()
            // subtracts, turning 09:00 into 02:00.
            parts.offset_seconds = (oh * 3600 + om * 60) * (text[pos] == u'-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
    }
    parts.wall_ms = DateTime::from_civil(year, month, day, hour, minute, second).msecs() + frac_ms;
    return parts;
}

std::optional<DateTime> DateTime::from_iso(QStringView text) {
    // Blanks are trimmed here because the parser rejects them. Text without an offset counts as
    // UTC, its offset being 0.
    const auto parts = parse_iso8601(text.trimmed());
    if (!parts)
        return std::nullopt;
    return DateTime(parts->utc_ms());
}
