#include "utils/finance_text.h"

#include "utils/money.h"

#include <charconv>
#include <system_error>

namespace {

// Digits of the magnitude, grouped in threes with ".", the sign in front.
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
            out.append(u'.');
        out.append(digits[i]);
    }
    return out;
}

// The quotient written with `decimals` places, trailing zeros and then a
// bare point dropped, and "," as the decimal mark. to_chars rounds the binary
// value exactly (an exact half to even) whatever the process locale, which
// neither printf under a Vietnamese locale nor Qt's number formatting promises.
QString trimmed_decimal(double quotient, int decimals) {
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, quotient, std::chars_format::fixed, decimals);
    QString text = error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QStringLiteral("0");
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    text.replace(u'.', u',');
    return text;
}

}  // namespace

QString format_vnd(const Value& amount) {
    return grouped(parse_signed_money(amount)) + QStringLiteral(" ₫");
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
        return sign + trimmed_decimal(double(magnitude) / 1e9, 2) + QStringLiteral(" tỷ");
    if (magnitude >= 1'000'000ULL)
        return sign + trimmed_decimal(double(magnitude) / 1e6, 1) + QStringLiteral(" tr");
    return num(value);
}

}  // namespace yearly_finance
