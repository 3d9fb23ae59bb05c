#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

// An amount of money for people to read: made whole by parse_money, then
// written with a comma between groups of three digits, no sign and no
// decimals; a non-empty suffix follows directly ("1,234,567 đ").
QString format_money(const Value& amount, const QString& suffix = {});
QString format_money_vnd(const Value& amount);       // suffix " đ"
QString format_money_vnd_long(const Value& amount);  // suffix " đồng"

// The amount that a person typed: every character other than 0-9 is dropped
// (signs, separators, decimal marks, currency words) and the remaining digits
// are read as one number; 0 when no digit remains. More digits than qint64
// can hold give its largest value rather than wrapping round.
qint64 parse_money_input(const QString& text);

// What a table or sheet shows for a value that is not there.
inline const QString DASH = QStringLiteral("—");

// The text, or "—" when it is empty.
inline QString dash_if_empty(const QString& text) {
    return text.isEmpty() ? DASH : text;
}

// The text, or "—" when it is empty or only blanks.
inline QString blank_as_dash(const QString& text) {
    return text.trimmed().isEmpty() ? DASH : text;
}

// Messages shown side by side, each a sentence: one that does not end in a
// full stop (or ?, !, …) gets one, and they are joined by a blank, so
// "Ngày sinh … dd/MM/yyyy." and "Không tìm thấy lớp …" read as two sentences.
// A single message comes back as it is.
QString join_sentences(const QStringList& messages);
