/*
 * Composes the short ASCII note a payer puts on a tuition transfer. The requested parts are
 * reduced to known token keys, the student document's phone and code are preferred to the supplied
 * ones, and the non-empty token texts are joined with underscores. build_transfer_note stops
 * there, while bank_transfer_note also adds the month and shortens or drops tokens until the note
 * fits BANK_TRANSFER_NOTE_MAX. The notice and tuition functions use the bank form, the preview the
 * plain one.
 */
#include "models/transfer_note.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "models/model_helpers.h"
#include "utils/vietnamese_text.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <vector>

namespace {

bool is_token_key(const QString& key) {
    for (const auto& [token, label] : TRANSFER_NOTE_TOKENS)
        if (token == key)
            return true;
    return false;
}

// A whole number from a number or numeric text; 0 for anything else.
qint64 whole_or_zero(const Value& value) {
    // Booleans are settled before the numeric reader sees them: true counts as 1, so as a month it
    // would give "01".
    if (value.is_bool())
        return value.as_bool() ? 1 : 0;
    return read_whole_number(value).value_or(0);
}

}  // namespace

QStringList normalize_transfer_note_parts(const Value& parts) {
    QStringList given;
    if (parts.is_array()) {
        for (const Value& part : parts.as_array())
            given.append(part.text());
    } else if (parts.is_string()) {
        // Static, so the pattern is compiled once and reused by later calls.
        static const QRegularExpression SEPARATORS(QStringLiteral("[,|;]"));
        given = parts.as_string().split(SEPARATORS);
    }
    QStringList cleaned;
    for (const QString& part : given) {
        const QString key = part.trimmed();
        // Matching is case-sensitive and the first occurrence sets the order: "name,
        // code;name|foo" leaves name and code, given that both are known tokens and foo is not.
        if (is_token_key(key) && !cleaned.contains(key))
            cleaned.append(key);
    }
    // Input of another type, an empty string or a list of unknown keys all end here with the
    // default parts.
    return cleaned.isEmpty() ? DEFAULT_TRANSFER_NOTE_PARTS : cleaned;
}

// Spaces and punctuation vanish instead of becoming separators, so "Nguyen Van A" gives
// "NguyenVanA". The limit counts the characters left after folding. The guard on `max_len` matters
// because QString::left returns the whole string for a negative length.
QString ascii_transfer_text(const QString& text, int max_len) {
    if (text.isEmpty() || max_len <= 0)
        return {};
    QString folded;
    for (const QChar c : strip_vietnamese(text))
        if (is_ascii_letter_or_digit(c) || c == u'_')
            folded.append(c);
    return folded.left(max_len);
}

QString ascii_digits(const QString& text) {
    QString digits;
    // An explicit range, because QChar::isDigit also accepts digits of other scripts. "+84
    // 900-000" gives "84900000".
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits;
}

QString primary_guardian_phone(const Document* student) {
    if (!student)
        return {};
    // Held in a local so that `list` has something to refer into for the rest of the function.
    const Value guardians = student->value(u"guardians");
    const Array& list = guardians.as_array();
    // Only the first guardian is consulted; if that phone is blank the student's own contact phone
    // is next, not a second guardian's.
    if (!list.empty() && list[0].is_document()) {
        const QString phone = trimmed_text(list[0].as_document().value(u"phone"));
        if (!phone.isEmpty())
            return phone;
    }
    return trimmed_text(student->value(u"contact_phone"));
}

QString resolve_student_phone(const Document* student, const QString& fallback) {
    const QString phone = primary_guardian_phone(student);
    // The fallback is considered only when neither the guardian nor the student has a phone text;
    // non-digits are removed after that choice.
    return ascii_digits(phone.isEmpty() ? fallback : phone);
}

QString resolve_student_code(const Document* student, const QString& fallback) {
    if (student) {
        const QString code = trimmed_text(student->value(u"student_code"));
        if (!code.isEmpty())
            return code;
    }
    return fallback.trimmed();
}

// An empty result means the token has nothing to say, and both note builders then skip it, so no
// doubled underscore appears. An unknown key also gives empty text.
QString token_value(const QString& key, const TransferTokenValues& values) {
    if (key == u"name")
        return ascii_transfer_text(values.student_name, 40);
    if (key == u"code")
        return ascii_transfer_text(values.student_code, 24);
    if (key == u"phone")
        return ascii_digits(values.phone).left(15);
    if (key == u"class")
        return ascii_transfer_text(values.class_name, 24);
    if (key == u"month") {
        const qint64 month = whole_or_zero(values.month);
        // Padded to two digits: 3 gives "03", while 0 and 13 give nothing.
        return month >= 1 && month <= 12 ? QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'))
                                         : QString();
    }
    if (key == u"year") {
        const qint64 year = whole_or_zero(values.year);
        // Years before 2000, including the 0 that stands for unreadable input, are left out.
        return year >= 2000 ? QString::number(year) : QString();
    }
    if (key == u"hp")
        return QStringLiteral("HP");
    return {};
}

namespace {

// The values of the tokens, the student document's phone and code winning.
TransferTokenValues resolved_values(const TransferNoteOptions& options) {
    // Designated initializers must follow the declaration order of TransferTokenValues, so
    // reordering its members breaks this.
    return {
        .student_name = options.student_name,
        .student_code = resolve_student_code(options.student, options.student_code),
        .phone = resolve_student_phone(options.student, options.phone),
        .class_name = options.class_name,
        .month = options.month,
        .year = options.year,
    };
}

}  // namespace

// No length limit applies to the whole note, only the caps token_value puts on single tokens.
QString build_transfer_note(const Value& parts, const TransferNoteOptions& options) {
    const TransferTokenValues values = resolved_values(options);
    QStringList tokens;
    for (const QString& key : normalize_transfer_note_parts(parts)) {
        const QString token = token_value(key, values);
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens.join(u'_');
}

namespace {

// The words of a text, each folded.
QStringList folded_words(const QString& text) {
    // Splitting comes before folding because folding removes the spaces and hyphens that mark the
    // words. A word with nothing left after folding is skipped, so it adds no initial.
    QStringList words;
    for (const QString& word :
         text.split(QRegularExpression(QStringLiteral("[\\s\\-_./]+")), Qt::SkipEmptyParts))
        if (const QString folded = ascii_transfer_text(word, 40); !folded.isEmpty())
            words << folded;
    return words;
}

// A name as the initials of its words and its last word whole ("TTMChau"),
// or as the initials alone ("TTMC").
QString name_with_initials(const QString& name, bool last_whole) {
    const QStringList words = folded_words(name);
    QString out;
    // A one-word name is its own last word: it stays whole when `last_whole` is set and otherwise
    // shrinks to one capital.
    for (qsizetype i = 0; i < words.size(); ++i)
        out += last_whole && i == words.size() - 1 ? words[i] : words[i].left(1).toUpper();
    return out;
}

// A class name with its words of letters as their initials and its words
// holding a digit whole ("Lớp Toán 10A - Ca 2" as "LT10AC2").
QString class_compact(const QString& name) {
    QString out;
    for (const QString& word : folded_words(name))
        out += word.contains(QRegularExpression(QStringLiteral("\\d"))) ? word : word.left(1).toUpper();
    return out.left(24);
}

// The key travels with the text so that later steps can find a token whatever order the parts were
// requested in.
struct NoteToken {
    QString key;
    QString text;
};

int joined_length(const std::vector<NoteToken>& tokens) {
    int length = 0;
    // Counts the joining underscores too; testing `length` for the first token works because empty
    // texts are not added. Texts of 10, 10 and 2 characters give 24.
    for (const NoteToken& token : tokens)
        length += int(token.text.size()) + (length > 0 ? 1 : 0);
    return length;
}

}  // namespace

QString bank_transfer_note(const Value& parts, const TransferNoteOptions& options) {
    // `values` feeds the full tokens, while the short forms below start again from the raw names
    // in `options`, since a folded name has lost its word boundaries.
    const TransferTokenValues values = resolved_values(options);
    QStringList keys = normalize_transfer_note_parts(parts);
    // The bank's note must lead to the bill: a month is always named.
    if (!keys.contains(QStringLiteral("month")))
        keys << QStringLiteral("month");
    std::vector<NoteToken> tokens;
    for (const QString& key : keys)
        if (const QString text = token_value(key, values); !text.isEmpty())
            tokens.push_back({key, text});
    const auto shorten = [&](const QString& key, const QString& text) {
        // A text is replaced only by a shorter, non-empty one, so a step cannot lengthen the note.
        // A token that was not requested or is already gone makes the step do nothing.
        for (NoteToken& token : tokens)
            if (token.key == key && !text.isEmpty() && text.size() < token.text.size())
                token.text = text;
    };
    const auto drop = [&](const QString& key) {
        std::erase_if(tokens, [&](const NoteToken& token) { return token.key == key; });
    };
    // Whole parts only, shortened in a fixed order, then the parts that tell
    // the least dropped; the phone and the month always stay.
    const std::vector<std::function<void()>> steps = {
        [&] { shorten(QStringLiteral("name"), name_with_initials(options.student_name, true)); },
        [&] { shorten(QStringLiteral("class"), class_compact(options.class_name)); },
        [&] { shorten(QStringLiteral("name"), name_with_initials(options.student_name, false)); },
        [&] { drop(QStringLiteral("hp")); },
        [&] { drop(QStringLiteral("year")); },
        [&] { drop(QStringLiteral("class")); },
        [&] { drop(QStringLiteral("code")); },
        [&] { drop(QStringLiteral("name")); },
    };
    // Length is tested before each step, so a note that fits is untouched.
    // "NguyenVanA_HV001_0900000000_Toan10_03_2025" has 42 characters; under a limit of 30 the name
    // becomes NVA (35), the class cannot shrink, and dropping the year gives 30. After the last
    // step only phone and month can remain, at most 15 + 1 + 2 = 18 characters.
    for (const auto& step : steps) {
        if (joined_length(tokens) <= BANK_TRANSFER_NOTE_MAX)
            break;
        step();
    }
    QStringList texts;
    for (const NoteToken& token : tokens)
        texts << token.text;
    return texts.join(u'_');
}

QString format_notice_transfer_content(const QString& student_name, const QString& parent_phone,
                                       const NoticeTransferContentOptions& options) {
    // `parent_phone` counts only when the student document yields no phone.
    return bank_transfer_note(options.parts, {.student_name = student_name,
                                              .student_code = options.student_code,
                                              .phone = parent_phone,
                                              .class_name = options.class_name,
                                              .month = options.month,
                                              .year = options.year,
                                              .student = options.student});
}

QString default_tuition_transfer_note(const QString& student_name,
                                      const DefaultTransferNoteOptions& options) {
    // Same path as the notice text, except that the phone comes from the options.
    return bank_transfer_note(options.parts, {.student_name = student_name,
                                              .student_code = options.student_code,
                                              .phone = options.phone,
                                              .class_name = options.class_name,
                                              .month = options.month,
                                              .year = options.year,
                                              .student = options.student});
}

QString preview_transfer_note(const Value& parts, const QString& class_name) {
    // The sample month and year follow the local date, which near midnight can differ from the UTC
    // one.
    const QDate today = QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toLocalTime().date();
    const QString sample_class = class_name.trimmed().isEmpty() ? QStringLiteral("Toan10") : class_name;
    // A null student lets the sample code and phone through. The month appears only if requested,
    // and nothing is shortened: name and month in March give "NguyenVanA_03".
    return build_transfer_note(parts, {.student_name = QStringLiteral("Nguyen Van A"),
                                       .student_code = QStringLiteral("HV001"),
                                       .phone = QStringLiteral("0900000000"),
                                       .class_name = sample_class,
                                       .month = today.month(),
                                       .year = today.year(),
                                       .student = nullptr});
}
