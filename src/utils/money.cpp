#include "utils/money.h"

#include <cmath>
#include <limits>

namespace {

constexpr qint64 MONEY_MAX = std::numeric_limits<qint64>::max();

// Round half to even, done by hand so that the result does not depend on the
// floating-point rounding mode of the thread.
qint64 round_money(double amount) {
    if (!std::isfinite(amount) || amount <= 0)
        return 0;
    if (amount >= 9223372036854775808.0)
        return MONEY_MAX;
    const double whole = std::floor(amount);
    const double fraction = amount - whole;  // exact for every finite double
    double rounded = whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0))
        rounded = whole + 1;
    if (rounded >= 9223372036854775808.0)
        return MONEY_MAX;
    return static_cast<qint64>(rounded);
}

bool is_ascii_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Reads plain decimal text exactly, without going through a double, so that
// "2.5000000000000001" rounds up and long digit strings keep every digit.
qint64 parse_money_text(QStringView raw) {
    const QString text = raw.toString().trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    QString digits;  // integer and fraction digits together
    qsizetype integer_digits = 0;
    bool seen_point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (is_ascii_digit(c)) {
            digits.append(c);
            if (!seen_point)
                ++integer_digits;
        } else if (c == u'.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (digits.isEmpty())
        return 0;

    // The exponent only moves the decimal point; it is saturated well beyond
    // any length that could still fit into qint64.
    constexpr qint64 EXPONENT_LIMIT = 100000;
    qint64 exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            exponent_negative = text[i] == u'-';
            ++i;
        }
        if (i >= n || !is_ascii_digit(text[i]))
            return 0;
        for (; i < n && is_ascii_digit(text[i]); ++i) {
            if (exponent < EXPONENT_LIMIT)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (exponent_negative)
            exponent = -exponent;
    }
    if (i != n)
        return 0;  // anything left over makes the text non-numeric

    // Drop leading zeros so the position of the point is measured from the
    // first significant digit.
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    if (first == digits.size())
        return 0;
    digits = digits.mid(first);
    const qint64 point = qint64(integer_digits) - qint64(first) + exponent;  // digits before the point
    if (negative)
        return 0;

    if (point > 19)
        return MONEY_MAX;
    qint64 whole = 0;
    bool capped = false;
    for (qint64 k = 0; k < point; ++k) {
        const int d = k < digits.size() ? digits[k].unicode() - u'0' : 0;
        if (whole > (MONEY_MAX - d) / 10) {
            capped = true;
            break;
        }
        whole = whole * 10 + d;
    }
    if (capped)
        return MONEY_MAX;

    // Compare the dropped part with one half.
    const qint64 rest_start = std::max<qint64>(point, 0);
    int first_dropped = 0;
    bool rest_nonzero = false;
    if (point < 0) {
        first_dropped = 0;  // at least one zero lies between the point and the digits
        rest_nonzero = true;
    } else if (rest_start < digits.size()) {
        first_dropped = digits[rest_start].unicode() - u'0';
        for (qsizetype k = rest_start + 1; k < digits.size(); ++k) {
            if (digits[k] != u'0') {
                rest_nonzero = true;
                break;
            }
        }
    }
    const bool round_up = first_dropped > 5 || (first_dropped == 5 && (rest_nonzero || whole % 2 != 0));
    if (round_up) {
        if (whole == MONEY_MAX)
            return MONEY_MAX;
        ++whole;
    }
    return whole;
}

}  // namespace

qint64 parse_money(const Value& value) {
    switch (value.type()) {
        case Value::Type::Bool:
            return value.as_bool() ? 1 : 0;
        case Value::Type::Int:
            return std::max<qint64>(value.as_int(), 0);
        case Value::Type::Double:
            return round_money(value.as_double());
        case Value::Type::String:
            return parse_money_text(value.as_string());
        default:
            return 0;
    }
}

qint64 parse_money(const QString& text) {
    return parse_money_text(text);
}

qint64 parse_money(const char* utf8) {
    return parse_money_text(QString::fromUtf8(utf8));
}

qint64 parse_signed_money(const Value& value) {
    switch (value.type()) {
        case Value::Type::Int:
            return value.as_int();
        case Value::Type::Double:
            // Halves go to the even neighbour on both sides of zero alike.
            return value.as_double() < 0 ? -round_money(-value.as_double()) : round_money(value.as_double());
        case Value::Type::String: {
            const QString text = value.as_string().trimmed();
            if (text.startsWith(u'-'))
                return -parse_money_text(QStringView(text).mid(1));
            return parse_money_text(text);
        }
        default:
            return parse_money(value);
    }
}
