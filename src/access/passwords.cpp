/*
 * Makes and checks bcrypt hashes through crypt_r and draws random passwords. A new hash starts
 * from a setting text holding the scheme, cost and random salt; a check passes the stored hash
 * itself as the setting, so crypt_r repeats the work with the old cost and salt and the two texts
 * can be compared. The cost override is the only state shared between calls and is atomic, so
 * hashing may run on several threads.
 */
#include "access/passwords.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

#include <crypt.h>

namespace {

std::atomic<int> cost_override{0};

// "$2b$12$" takes 7 characters, the salt 22 and the digest 31, which makes 60.
constexpr qsizetype BCRYPT_HASH_LENGTH = 60;
constexpr int BCRYPT_SALT_BYTES = 16;

// crypt_r reports a failure either as null or as a text starting with "*".
bool crypt_failed(const char* result) {
    return !result || result[0] == '*';
}

bool is_bcrypt_hash(const QByteArray& hash) {
    return hash.size() == BCRYPT_HASH_LENGTH &&
           (hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$"));
}

// Every byte is compared whatever the first difference, so the time taken
// tells nothing about how much of a guess was right.
bool equal_in_constant_time(const char* computed, const QByteArray& stored) {
    if (qstrlen(computed) != size_t(stored.size()))
        return false;  // bcrypt output has a fixed length: nothing secret here
    // Differing bits are gathered with OR, so `diff` stays 0 only when all bytes are equal.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < stored.size(); ++i)
        diff |= static_cast<unsigned char>(computed[i] ^ stored[i]);
    return diff == 0;
}

void append_random(QString& out, QStringView alphabet, int count) {
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < count; ++i)
        out.append(alphabet.at(random->bounded(int(alphabet.size()))));
}

}  // namespace

QString hash_password(const QString& password) {
    if (password.contains(QChar(u'\0')))
        throw std::invalid_argument("password holds a NUL character");

    // Four 32-bit words give the 16 salt bytes.
    quint32 random[BCRYPT_SALT_BYTES / sizeof(quint32)];
    QRandomGenerator::system()->fillRange(random);
    const int override_cost = cost_override.load();
    // Zero and negative overrides both fall back to the default. A cost that bcrypt does not
    // accept makes crypt_gensalt_rn fail, which ends in the runtime_error below.
    const int cost = override_cost > 0 ? override_cost : PASSWORD_HASH_COST;
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", cost, reinterpret_cast<const char*>(random), sizeof random, setting,
                          sizeof setting))
        throw std::runtime_error("bcrypt salt could not be made");

    // crypt_data is about 32 KiB: too large for the stacks of worker threads.
    auto data = std::make_unique<crypt_data>();
    const QByteArray utf8 = password.toUtf8();
    const char* result = crypt_r(utf8.constData(), setting, data.get());
    if (crypt_failed(result))
        throw std::runtime_error("bcrypt hashing failed");
    return QString::fromLatin1(result);
}

bool verify_password(const QString& password, const QString& stored_hash) {
    const QByteArray stored = stored_hash.toLatin1();
    // The format test keeps crypt_r from running another scheme named by the stored text. The NUL
    // test matches hash_password: crypt_r would read "ab", NUL, "cd" as just "ab".
    if (!is_bcrypt_hash(stored) || password.contains(QChar(u'\0')))
        return false;
    auto data = std::make_unique<crypt_data>();
    const QByteArray utf8 = password.toUtf8();
    const char* result = crypt_r(utf8.constData(), stored.constData(), data.get());
    if (crypt_failed(result))
        return false;
    return equal_in_constant_time(result, stored);
}

QString generate_random_password(int length) {
    static const QString LETTERS = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    static const QString DIGITS = QStringLiteral("0123456789");
    static const QString LETTERS_AND_DIGITS = LETTERS + DIGITS;
    // The minimum also keeps `length - 2` below positive; a length of 10 gives one letter, one
    // digit and eight mixed characters.
    length = std::max(length, 6);

    QString chars;
    chars.reserve(length);
    append_random(chars, LETTERS, 1);
    append_random(chars, DIGITS, 1);
    append_random(chars, LETTERS_AND_DIGITS, length - 2);

    // Fisher-Yates, so the letter and the digit may land anywhere.
    QRandomGenerator* random = QRandomGenerator::system();
    // `bounded` excludes its upper limit, so j runs from 0 to i and a character may stay in place.
    // With 10 characters, i goes from 9 down to 1.
    for (qsizetype i = chars.size() - 1; i > 0; --i) {
        const qsizetype j = random->bounded(int(i + 1));
        std::swap(chars[i], chars[j]);
    }
    return chars;
}

void set_password_hash_cost(int cost) {
    cost_override.store(cost);
}
