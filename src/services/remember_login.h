#pragma once

#include "core/date_time.h"
#include "core/value.h"

#include <QString>

#include <optional>

// "Lưu tài khoản trên máy này": a remembered sign-in lasts REMEMBER_LOGIN_DAYS.
// The proof is a random token. The account keeps only its SHA-256 and the end
// time (`remember_token_hash`, `remember_expires`); the token itself lives in
// remember_login.json beside the local settings file, scrambled with a key
// bound to this machine and this OS account, so a copied file is useless
// elsewhere. The file is readable by its owner only. The token is never
// logged and never stored on the account.

inline constexpr int REMEMBER_LOGIN_DAYS = 30;
inline const QString REMEMBER_LOGIN_FILE_NAME = QStringLiteral("remember_login.json");
// The file format that scrambles the token; files of any other version hold it in clear.
inline constexpr int REMEMBER_FILE_VERSION = 2;

inline const QString CENTER_LOCKED_MESSAGE =
    QStringLiteral("Trung tâm đã bị khóa. Vui lòng liên hệ quản trị hệ thống.");

// SHA-256 of the token's UTF-8 bytes as 64 lower-case hex digits.
QString hash_remember_token(const QString& token);
// The start (default now) plus REMEMBER_LOGIN_DAYS.
DateTime remember_expires_at(std::optional<DateTime> start = std::nullopt);

struct RememberedLogin {
    QString username;  // trimmed, lower case
    QString token;     // unscrambled
    DateTime expires_at;
};

// The one remember file of the installation. Only the GUI thread uses it.
class RememberLoginStore {
public:
    static QString file_path();

    // 32 bytes of the system's secure random source as URL-safe Base64
    // without padding (43 characters).
    static QString create_token();

    // Writes the file (always the scrambled format), replacing an earlier one
    // and creating the folder. Throws FileError when it cannot be written.
    static void save(const QString& username, const QString& token, const DateTime& expires_at);

    // The saved sign-in; nothing when the file is missing, unreadable or
    // incomplete, or when the token does not unscramble on this machine. A
    // file whose end time cannot be read is deleted.
    static std::optional<RememberedLogin> load();

    // Now is at or after the end time.
    static bool is_expired(const DateTime& expires_at);

    // Deletes the file; a failure is only logged.
    static void clear();

    // The stored user name; empty when the file is missing or unreadable.
    static QString get_saved_username();
    // The file holds `remember_enabled` true and a token.
    static bool is_remember_enabled();
};

// Scrambles a secret with the machine-bound key: UTF-8 bytes XOR the key,
// URL-safe Base64 with padding. Empty in, empty out.
QString encrypt_local_secret(const QString& text);
// The reverse; empty when the text is not Base64 or the result is not UTF-8
// (what a file made on another machine usually gives).
QString decrypt_local_secret(const QString& text);

struct CenterAccess {
    bool allowed = true;
    QString message;
};
// Refuses a center whose `is_locked` is set; no center allows.
CenterAccess center_access_allowed(const Document* center);
CenterAccess center_access_allowed(const std::optional<Document>& center);

// Overrides the machine identity (network name and hardware address) that the
// scrambling key is made from, as when playing a second machine. Empty text
// restores the identity read from this machine.
void set_machine_identity_override(const QString& identity);
