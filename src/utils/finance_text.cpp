#include "utils/finance_text.h"

#include "utils/money.h"

namespace {

// Digits of the magnitude, grouped in threes with ",", the sign in front:
// amounts read the same on the dashboard as on every other page.
QString grouped(qint64 value) {
    // Through the unsigned magnitude: the most negative qint64 has no positive twin.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (value < 0)
        out.append(u'-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.append(u',');
        out.append(digits[i]);
    }
    return out;
}

// magnitude / unit written with `decimals` places (at most 3), rounded half
// up on the exact whole number as people round when they read an amount
// out, trailing zeros and then a bare mark dropped, "." as the decimal mark
// (the comma groups thousands).
// A binary quotient would read 4,350,000 as just under 4.35 million.
QString trimmed_decimal(quint64 magnitude, quint64 unit, int decimals) {
    quint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const quint64 step = unit / scale;
    const quint64 rounded = magnitude / step + (magnitude % step >= step - step / 2 ? 1 : 0);
    QString text = QString::number(rounded / scale);
    QString fraction = QString::number(rounded % scale).rightJustified(decimals, u'0');
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += u'.' + fraction;
    return text;
}

}  // namespace

QString format_vnd(const Value& amount) {
    return grouped(parse_signed_money(amount)) + QStringLiteral(" đ");
}

namespace yearly_finance {

qint64 as_int(const Value& value) {
    return parse_signed_money(value);
}

QString num(qint64 value) {
    return value == 0 ? QStringLiteral("-") : grouped(value);
}

QString num_compact(qint64 value) {
    if (value == 0)
        return QStringLiteral("-");
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    if (magnitude >= 1'000'000'000ULL)
        return sign + trimmed_decimal(magnitude, 1'000'000'000ULL, 2) + QStringLiteral(" tỷ");
    if (magnitude >= 1'000'000ULL)
        return sign + trimmed_decimal(magnitude, 1'000'000ULL, 1) + QStringLiteral(" tr");
    return num(value);
}

}  // namespace yearly_finance
