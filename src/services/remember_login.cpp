/*
 * Keeps one remembered sign-in in a JSON file beside the settings file and turns its token into
 * scrambled text and back. Saving scrambles the token, writes a temporary file and renames it into
 * place; loading reads the file, unscrambles the token when the version calls for it and gives up
 * if a part is missing. The scrambling key is derived anew at each use from the machine identity,
 * which an override shared under a mutex can replace. An expired sign-in is still returned by
 * load, so the caller has to ask is_expired.
 */
#include "services/remember_login.h"

#include "config/app_config.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "diagnostics/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

TESMORA_LOGGING_CATEGORY(lc_remember, "tesmora.services.auth")

namespace {

// Has to stay a multiple of 4, since create_token fills it as 32-bit words.
constexpr int TOKEN_BYTES = 32;
// The LL suffix keeps the arithmetic in 64 bits: 30 days are 2,592,000,000 ms, more than a 32-bit
// int holds.
constexpr qint64 DAY_MS = 24LL * 60 * 60 * 1000;

// Both are part of every scrambling key: changing either makes every
// remember file on every machine unreadable (which only ends those sign-ins).
const QString MACHINE_KEY_PRODUCT_WORD = QStringLiteral("Tesmora");
constexpr char SCRAMBLE_SALT[] = "tesmora-remember-v2-salt";
// sizeof also counts the closing zero byte, hence 25 - 1 = 24. An edit that changes the salt's
// length fails to compile.
static_assert(sizeof(SCRAMBLE_SALT) - 1 == 24);

struct IdentityOverride {
    QMutex mutex;
    QString identity;
};

// A local static is built at first use, so it does not depend on the start-up order of other
// globals.
IdentityOverride& identity_override() {
    static IdentityOverride o;
    return o;
}

// The hardware address of the first network interface that has one, as a
// decimal number; 0 when the machine has none.
QString hardware_address_number() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString mac = iface.hardwareAddress().remove(u':');
        bool ok = false;
        // The address is read as one hexadecimal number: digits ending in 10A after zeros give
        // 266. Empty text fails to parse and an all-zero address gives 0; both move on to the next
        // interface.
        const quint64 number = mac.toULongLong(&ok, 16);
        if (ok && number != 0)
            return QString::number(number);
    }
    return QStringLiteral("0");
}

// This machine: its network name and the hardware address of a network interface.
QString machine_identity() {
    {
        // The inner block releases the lock before the host name and the interfaces are queried.
        IdentityOverride& o = identity_override();
        QMutexLocker lock(&o.mutex);
        if (!o.identity.isEmpty())
            return o.identity;
    }
    return QSysInfo::machineHostName() + u'|' + hardware_address_number();
}

// Made at every use and never stored.
QByteArray scrambling_key() {
    // The order of the parts and the separators belong to the key as much as the parts do;
    // changing them makes stored tokens unreadable.
    const QString material =
        machine_identity() + u'|' + QSysInfo::kernelType() + u'|' + MACHINE_KEY_PRODUCT_WORD;
    const QByteArray machine_key = QCryptographicHash::hash(material.toUtf8(), QCryptographicHash::Sha256);
    // The salt is added without its closing zero byte, so 32 + 24 = 56 bytes are hashed into the
    // 32-byte key.
    const QByteArray salted = machine_key + QByteArray(SCRAMBLE_SALT);
    return QCryptographicHash::hash(salted, QCryptographicHash::Sha256);
}

// XOR undoes itself, so scrambling and unscrambling both call this. The key repeats for longer
// input: byte 32 meets key byte 0 again.
QByteArray xor_with_key(QByteArray bytes) {
    const QByteArray key = scrambling_key();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    return bytes;
}

// The file as a map; nothing for a missing file, and nothing with a warning
// for one that cannot be read or holds something other than an object.
std::optional<Document> read_file() {
    const QString path = RememberLoginStore::file_path();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lc_remember, "Could not read remember login file: %s", qUtf8Printable(file.errorString()));
        return std::nullopt;
    }
    const std::optional<Value> parsed = parse_json_value(file.readAll());
    if (!parsed) {
        qCWarning(lc_remember, "Could not read remember login file: %s", "invalid JSON");
        return std::nullopt;
    }
    if (!parsed->is_document()) {
        qCWarning(lc_remember, "Could not read remember login file: %s", "not a JSON object");
        return std::nullopt;
    }
    return parsed->as_document();
}

// A missing key and a falsy value both come back as empty text, so callers need one emptiness
// test.
QString truthy_text(const Document& data, QStringView key) {
    const Value* value = data.find(key);
    return value && value->truthy() ? value->text() : QString();
}

}  // namespace

QString hash_remember_token(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

DateTime remember_expires_at(std::optional<DateTime> start) {
    const DateTime from = start.value_or(DateTime::now_utc());
    return DateTime(from.msecs() + REMEMBER_LOGIN_DAYS * DAY_MS);
}

QString RememberLoginStore::file_path() {
    // Follows the settings file: when the configured path moves, the remember file is looked for
    // in the new folder.
    return QDir(QFileInfo(AppConfig::config_path()).absolutePath()).filePath(REMEMBER_LOGIN_FILE_NAME);
}

QString RememberLoginStore::create_token() {
    // 32 / 4 = 8 words. The fill works on whole words, which are then viewed as 32 raw bytes.
    quint32 words[TOKEN_BYTES / sizeof(quint32)];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), TOKEN_BYTES);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void RememberLoginStore::save(const QString& username, const QString& token, const DateTime& expires_at) {
    const QString path = file_path();
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw FileError(QStringLiteral("Could not create the folder %1").arg(dir));

    // The user name is normalised as load does it, and the end time is written with an explicit
    // UTC offset.
    const Document data{
        {QStringLiteral("username"), username.trimmed().toLower()},
        {QStringLiteral("token"), encrypt_local_secret(token)},
        {QStringLiteral("expires_at"), QString(expires_at.to_iso() + QStringLiteral("+00:00"))},
        {QStringLiteral("remember_enabled"), true},
        {QStringLiteral("v"), Value(REMEMBER_FILE_VERSION)},
    };

    // A temporary file is created owner-only from the start (a QSaveFile
    // would be world-readable until its permissions were changed) and then
    // renamed over the old file, so the token is never readable by others
    // and a crash never leaves half a file.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // The steps stop at the first failure. The flush brings out buffered write errors now, before
    // the old file is replaced. The template starts with the target path, so the rename stays
    // inside one folder.
    const bool written = file.open() &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(dump_json(data, {.indent = 2})) >= 0 && file.flush();
    if (!written)
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()),
                        file.error() == QFileDevice::PermissionsError);
    file.close();
    std::error_code error;
    // This rename replaces an existing target, which QFile::rename refuses to do.
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                            QFile::encodeName(path).toStdString(), error);
    if (error)
        throw FileError(
            QStringLiteral("Could not write %1: %2").arg(path, QString::fromLocal8Bit(error.message())),
            error == std::errc::permission_denied);
    // Automatic removal stays on until the rename has succeeded, so a throw above also deletes the
    // temporary file.
    file.setAutoRemove(false);
}

std::optional<RememberedLogin> RememberLoginStore::load() {
    const std::optional<Document> data = read_file();
    if (!data)
        return std::nullopt;

    RememberedLogin login;
    login.username = truthy_text(*data, u"username").trimmed().toLower();
    login.token = truthy_text(*data, u"token");
    const Value& version = (*data)[u"v"];
    // A file with another version, or none, keeps its token text as read.
    if (version.is_number() && version.as_double() == REMEMBER_FILE_VERSION)
        login.token = decrypt_local_secret(login.token);
    const QString expires_text = truthy_text(*data, u"expires_at").trimmed();
    // Tested after unscrambling, because a token that fails to unscramble comes back empty. The
    // file is left in place here; only an unreadable end time deletes it.
    if (login.username.isEmpty() || login.token.isEmpty() || expires_text.isEmpty())
        return std::nullopt;

    const std::optional<DateTime> expires = DateTime::from_iso(expires_text);
    if (!expires) {
        clear();
        return std::nullopt;
    }
    login.expires_at = *expires;
    return login;
}

bool RememberLoginStore::is_expired(const DateTime& expires_at) {
    // The end time itself already counts as expired: an end of 1000 ms is expired at 1000 and
    // valid at 999.
    return clock_now_ms() >= expires_at.msecs();
}

void RememberLoginStore::clear() {
    QFile file(file_path());
    if (!file.exists())
        return;
    if (!file.remove())
        qCWarning(lc_remember, "Could not delete remember login file: %s",
                  qUtf8Printable(file.errorString()));
}

QString RememberLoginStore::get_saved_username() {
    const std::optional<Document> data = read_file();
    // Works without the token or the end time, so a name can be returned even when load gives
    // nothing.
    return data ? truthy_text(*data, u"username") : QString();
}

bool RememberLoginStore::is_remember_enabled() {
    const std::optional<Document> data = read_file();
    if (!data)
        return false;
    const Value& enabled = (*data)[u"remember_enabled"];
    // Only a real boolean counts, not a number or text. The token is tested for presence and not
    // unscrambled, so load may still return nothing after this says true.
    return enabled.is_bool() && enabled.as_bool() && !truthy_text(*data, u"token").isEmpty();
}

QString encrypt_local_secret(const QString& text) {
    if (text.isEmpty())
        return {};
    return QString::fromLatin1(xor_with_key(text.toUtf8()).toBase64(QByteArray::Base64UrlEncoding));
}

QString decrypt_local_secret(const QString& text) {
    if (text.isEmpty())
        return {};
    // Without the abort flag Qt skips characters outside the alphabet and decodes the rest.
    // Characters beyond Latin-1 become a question mark, which is refused as well.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    // Stateless makes a character cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a proxy that converts only when assigned to a QString. The written-out type
    // therefore makes the conversion happen before hasError is asked.
    const QString plain = utf8.decode(xor_with_key(*decoded));
    if (utf8.hasError())
        return {};
    return plain;
}

CenterAccess center_access_allowed(const Document* center) {
    // A null pointer skips the test and falls through to the default result, which allows with an
    // empty message.
    if (center && (*center)[u"is_locked"].truthy())
        return {false, CENTER_LOCKED_MESSAGE};
    return {};
}

CenterAccess center_access_allowed(const std::optional<Document>& center) {
    return center_access_allowed(center ? &*center : nullptr);
}

// Takes effect at the next scrambling, since no key is cached. A token saved under one identity
// has to be loaded under the same one.
void set_machine_identity_override(const QString& identity) {
    IdentityOverride& o = identity_override();
    QMutexLocker lock(&o.mutex);
    o.identity = identity;
}
