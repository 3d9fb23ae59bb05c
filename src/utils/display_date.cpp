/*
 * Turns stored or typed date values into day/month/year text and reads that text back as a
 * calendar date. format_display_date tries the strict forms of read_whole_date_form first, then a
 * loose search for a year-month-day run, and finally hands the text back. parse_display_date works
 * on that shown text, so what it accepts follows what the user sees.
 */
#include "utils/display_date.h"

#include <QRegularExpression>
#include <QTime>

QString format_dmy(int year, int month, int day) {
    return QStringLiteral("%1/%2/%3")
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(year, 4, 10, QLatin1Char('0'));
}

// The date must be valid: a null QDate reports 0 for its parts and would come out as 00/00/0000.
QString format_dmy(const QDate& date) {
    return format_dmy(date.year(), date.month(), date.day());
}

std::optional<QDate> read_whole_date_form(const QString& text) {
    static const QRegularExpression YMD(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression YMD_TIME(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})T(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(\\.\\d{1,6})?$"));
    static const QRegularExpression DMY_SLASH(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    static const QRegularExpression DMY_DASH(QStringLiteral("^(\\d{1,2})-(\\d{1,2})-(\\d{4})$"));

    for (const QRegularExpression* form : {&YMD, &YMD_TIME}) {
        const QRegularExpressionMatch m = form->match(text);
        if (!m.hasMatch())
            continue;
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!date.isValid())
            continue;
        // A matching shape is not enough: hour 24 or second 60 fits the pattern but is refused
        // here.
        if (form == &YMD_TIME &&
            !QTime::isValid(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()))
            continue;
        return date;
    }
    for (const QRegularExpression* form : {&DMY_SLASH, &DMY_DASH}) {
        const QRegularExpressionMatch m = form->match(text);
        if (!m.hasMatch())
            continue;
        const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

QString format_display_date(const Value& value) {
    if (!value.truthy())
        return {};
    if (value.is_date_time()) {
        const QDate day = value.as_date_time().to_qdatetime().date();
        return format_dmy(day);
    }
    const QString text = value.text().trimmed();
    // 26 characters are the length of yyyy-mm-ddTHH:MM:SS.ffffff, so a zone suffix after six
    // fraction digits is cut off before matching.
    if (const std::optional<QDate> date = read_whole_date_form(text.left(26)))
        return format_dmy(*date);
    static const QRegularExpression EMBEDDED_YMD(QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2})"));
    if (const QRegularExpressionMatch m = EMBEDDED_YMD.match(text); m.hasMatch())
        return m.captured(3) + u'/' + m.captured(2) + u'/' + m.captured(1);
    return text;
}

std::optional<QDate> parse_display_date(const Value& value) {
    static const QRegularExpression DMY(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{4})$"));
    const QRegularExpressionMatch m = DMY.match(format_display_date(value));
    if (!m.hasMatch())
        return std::nullopt;
    // The embedded run is shown without a calendar check, so 2024-02-30 arrives here as 30/02/2024
    // and is turned away.
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}
