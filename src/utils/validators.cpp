/*
 * Checks single form fields and returns either nothing or the message to show. Each check stands
 * alone and keeps no state besides its compiled patterns, which are static and built on first use.
 * E-mail and phone let empty text through, so a field that must be filled also needs
 * validate_required.
 */
#include "utils/validators.h"

#include <QRegularExpression>

namespace {

// Does not anchor by itself: hasMatch also accepts a match inside longer text, so each pattern
// passed in has to be wrapped in anchoredPattern.
bool matches_whole(const QRegularExpression& re, const QString& text) {
    return re.match(text).hasMatch();
}

// Code points: a surrogate pair is one character.
qsizetype character_count(const QString& text) {
    // A surrogate without its partner still counts as one character.
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

}  // namespace

std::optional<QString> validate_required(const QString& value, const QString& field_name) {
    if (value.trimmed().isEmpty())
        return field_name + QStringLiteral(" không được để trống.");
    return std::nullopt;
}

std::optional<QString> validate_email(const QString& email) {
    if (email.isEmpty())
        return std::nullopt;
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")));
    // No address is longer than 254 characters; the pattern backtracks on
    // long texts, so a pasted paragraph is refused before it is matched.
    const QString trimmed = email.trimmed();
    // The size test stands first so that || skips the match for long text.
    if (trimmed.size() > 254 || !matches_whole(pattern, trimmed))
        return QStringLiteral("Email không hợp lệ.");
    return std::nullopt;
}

std::optional<QString> validate_phone(const QString& phone) {
    if (phone.isEmpty())
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[\\s\\-.()]"));
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(0|\\+84)[0-9]{9,10}")));
    // Measured on the text as typed, before separators are removed, so padding counts towards the
    // limit.
    if (phone.size() > 254)
        return QStringLiteral("Số điện thoại không hợp lệ.");
    QString digits = phone;
    // "+84 912-345-678" becomes "+84912345678", which is +84 and nine digits. The caller's text
    // keeps its separators.
    digits.remove(separators);
    if (!matches_whole(pattern, digits))
        return QStringLiteral("Số điện thoại không hợp lệ.");
    return std::nullopt;
}

std::optional<QString> validate_password(const QString& password) {
    if (character_count(password) < MIN_PASSWORD_LENGTH)
        return QStringLiteral("Mật khẩu phải có ít nhất %1 ký tự.").arg(MIN_PASSWORD_LENGTH);
    return std::nullopt;
}

std::optional<QString> validate_username(const QString& username) {
    const QString trimmed = username.trimmed();
    // Counted in code points because the text may still hold non-ASCII characters here; the
    // pattern below rules them out.
    if (character_count(trimmed) < 3)
        return QStringLiteral("Tên đăng nhập phải có ít nhất 3 ký tự.");
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.]+")));
    if (!matches_whole(pattern, trimmed))
        return QStringLiteral("Tên đăng nhập chỉ được chứa chữ, số, dấu _ và dấu .");
    return std::nullopt;
}
