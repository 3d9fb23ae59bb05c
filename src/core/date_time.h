#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

// A UTC instant in milliseconds, as the database stores datetimes.
class DateTime {
public:
    DateTime() = default;
    explicit DateTime(qint64 ms_since_epoch) : _ms(ms_since_epoch) {}

    static DateTime now_utc();  // through the clock seam
    static DateTime from_qdatetime(const QDateTime& dt);
    static DateTime from_civil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                               int msec = 0);

    qint64 msecs() const { return _ms; }
    QDateTime to_qdatetime() const { return QDateTime::fromMSecsSinceEpoch(_ms, Qt::UTC); }

    // "2026-12-17T09:00:00.000": ISO 8601 without offset, always with milliseconds.
    QString to_iso() const;

    // Reads ISO 8601 text: a date, optionally followed by "T" or a blank and
    // HH:MM[:SS[.fraction of 0-9 digits]], optionally "Z" or ±HH:MM. A text
    // with an offset is converted to UTC.
    static std::optional<DateTime> from_iso(QStringView text);

    friend auto operator<=>(const DateTime&, const DateTime&) = default;

private:
    qint64 _ms = 0;
};

// The parts of an ISO 8601 text before any conversion: the wall-clock time it
// names (as milliseconds on a UTC scale) and whether it carried an offset.
struct IsoParts {
    qint64 wall_ms = 0;
    bool has_offset = false;
    int offset_seconds = 0;
    qint64 utc_ms() const { return wall_ms - qint64(offset_seconds) * 1000; }
};
std::optional<IsoParts> parse_iso8601(QStringView text);

// Days since 1970-01-01 for a proleptic Gregorian date, and the reverse.
qint64 days_from_civil(int year, int month, int day);
void civil_from_days(qint64 days, int& year, int& month, int& day);
bool is_valid_civil_date(int year, int month, int day);
