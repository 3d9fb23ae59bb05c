/*
 * Writes money amounts with comma grouping, reads typed amounts back from their digits, and joins
 * messages into sentences. The two đồng variants differ from format_money only in the suffix they
 * pass to it.
 */
#include "utils/formatting.h"

#include "utils/money.h"

#include <limits>

QString format_money(const Value& amount, const QString& suffix) {
    const QString digits = QString::number(parse_money(amount));
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + suffix.size());
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 gets one before 2
        // and one before 5.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.append(u',');
        grouped.append(digits[i]);
    }
    grouped.append(suffix);
    return grouped;
}

QString format_money_vnd(const Value& amount) {
    return format_money(amount, QStringLiteral(" đ"));
}

QString format_money_vnd_long(const Value& amount) {
    return format_money(amount, QStringLiteral(" đồng"));
}

qint64 parse_money_input(const QString& text) {
    constexpr qint64 MAX = std::numeric_limits<qint64>::max();
    qint64 amount = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            continue;
        const int d = c.unicode() - u'0';
        // Tests before multiplying, because signed overflow is undefined: amount * 10 + d fits
        // exactly when amount is at most (MAX - d) / 10.
        if (amount > (MAX - d) / 10)
            return MAX;
        amount = amount * 10 + d;
    }
    return amount;
}

// Blank messages are skipped, yet they still count as given: "A" alone stays "A", while "A" beside
// an empty message becomes "A.".
QString join_sentences(const QStringList& messages) {
    QStringList sentences;
    for (const QString& message : messages) {
        QString sentence = message.trimmed();
        if (sentence.isEmpty())
            continue;
        // A list of classes or a quoted name ends without a mark of its own.
        if (!sentence.endsWith(u'.') && !sentence.endsWith(u'?') && !sentence.endsWith(u'!') &&
            !sentence.endsWith(u'…'))
            sentence += u'.';
        sentences << sentence;
    }
    // A message alone stands as it was given.
    if (sentences.size() == 1)
        return messages.size() == 1 ? messages.front() : sentences.front();
    return sentences.join(u' ');
}
