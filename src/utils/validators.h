#pragma once

#include <QString>

#include <optional>

// Field checks whose messages the services hand to the screens: nothing when
// the value passes, else the Vietnamese message. Lengths count characters
// (code points), never bytes or UTF-16 units.

// "{field_name} không được để trống." for a value that is blank after trimming.
std::optional<QString> validate_required(const QString& value, const QString& field_name);
// Empty text passes (an account may have no e-mail); anything else, trimmed,
// must be local@domain.tld in ASCII with a top level of two or more letters.
std::optional<QString> validate_email(const QString& email);
// Empty text passes; otherwise, without blanks, hyphens, dots and parentheses,
// "0" or "+84" followed by 9 or 10 digits.
std::optional<QString> validate_phone(const QString& phone);
// The fewest characters a password may have; every screen and service checks
// it through validate_password.
inline constexpr int MIN_PASSWORD_LENGTH = 8;
// At least MIN_PASSWORD_LENGTH characters, no upper limit. Blanks count:
// nothing is trimmed.
std::optional<QString> validate_password(const QString& password);
// Trimmed: at least 3 characters (checked first), then only ASCII letters,
// digits, "_" and ".".
std::optional<QString> validate_username(const QString& username);
