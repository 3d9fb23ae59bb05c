/*
 * Checks password hashing, verification against stored hashes, and the generator for random
 * passwords. Hashes made here are fed back into verification, and fixed hashes show that
 * verification takes prefix, cost and salt from the stored text. Tests on the fixture hash at a
 * lowered cost, while those that depend on the normal cost or need no new hash stand outside it.
 * Unusable stored hashes have to give false rather than an error, whereas hashing an unusable
 * password throws.
 */
#include "access/passwords.h"
#include "support/seams.h"

#include <gtest/gtest.h>

#include <QSet>

#include <stdexcept>

namespace {

// bcrypt's lowest cost keeps the tests that only need some hash fast.
class PasswordsTest : public ::testing::Test {
protected:
    // Held as a member so that the lowered cost lasts for the whole test body and ends with the
    // fixture.
    const ScopedPasswordHashCost cost;
};

// Deliberately not on the fixture, whose lowered cost would give $2b$04$ instead of the $2b$12$
// expected here.
TEST(PasswordHash, NewHashesUseBcryptAtCostTwelve) {
    const QString hash = hash_password(QStringLiteral("matkhau123"));
    // A bcrypt hash is 7 characters of prefix and cost, 22 of salt and 31 of digest: 7 + 22 + 31 =
    // 60.
    EXPECT_EQ(hash.size(), 60);
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$2b$12$"))) << hash.toStdString();
    EXPECT_TRUE(verify_password(QStringLiteral("matkhau123"), hash));
    EXPECT_FALSE(verify_password(QStringLiteral("matkhau124"), hash));
}

TEST_F(PasswordsTest, HashesAreSaltedAndVerifyOnlyTheirOwnPassword) {
    const QString first = hash_password(QStringLiteral("Mật khẩu 1"));
    const QString second = hash_password(QStringLiteral("Mật khẩu 1"));
    EXPECT_TRUE(first.startsWith(QStringLiteral("$2b$04$")));
    EXPECT_NE(first, second) << "a fresh salt each time";
    // Both hashes differ yet accept the same password, since each carries its own salt. The near
    // misses change accents, case and a trailing blank, so none of these may be normalized away
    // before hashing.
    for (const QString& hash : {first, second}) {
        EXPECT_TRUE(verify_password(QStringLiteral("Mật khẩu 1"), hash));
        EXPECT_FALSE(verify_password(QStringLiteral("Mat khau 1"), hash));
        EXPECT_FALSE(verify_password(QStringLiteral("mật khẩu 1"), hash));
        EXPECT_FALSE(verify_password(QStringLiteral("Mật khẩu 1 "), hash));
        EXPECT_FALSE(verify_password(QString(), hash));
    }
}

// Hashes made by other bcrypt implementations verify here, at their own cost.
TEST(PasswordVerify, AcceptsStandardHashesOfEveryBcryptPrefix) {
    // The first three rows differ only in their prefix and share salt and digest, so the three
    // prefixes have to be computed alike.
    const struct {
        const char* password;
        const char* hash;
    } rows[] = {
        {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U", "$2y$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
        {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hash);
        EXPECT_TRUE(verify_password(QString::fromUtf8(row.password), QString::fromUtf8(row.hash)));
        EXPECT_FALSE(verify_password(QString::fromUtf8(row.password) + u'!', QString::fromUtf8(row.hash)));
    }
}

TEST_F(PasswordsTest, EmptyOrMalformedStoredHashesNeverVerify) {
    const QString good = hash_password(QStringLiteral("matkhau123"));
    QString changed = good;
    // Index 40 lies in the digest, which starts at 7 + 22 = 29, so the salt stays intact and only
    // the comparison can fail. The choice between two letters guarantees a real change.
    changed[40] = changed[40] == u'a' ? u'b' : u'a';
    // Several rows graft a bad part onto a good hash: mid(4) drops "$2b$" and mid(7) also drops
    // the cost. The rest stays well formed, so the refusal comes from the grafted part.
    const struct {
        const char* name;
        QString stored;
    } rows[] = {
        {"empty", QString()},
        {"blank", QStringLiteral("   ")},
        {"plain text", QStringLiteral("matkhau123")},
        {"cut short", good.left(59)},
        {"one character longer", good + u'a'},
        {"last character changed", changed},
        {"with blanks around", QStringLiteral(" ") + good + u' '},
        {"another scheme", QStringLiteral("$1$abcdefgh$abcdefghijklmnopqrstuv")},
        {"traditional crypt", QStringLiteral("abJnggxhB/yWI")},
        {"unknown bcrypt prefix", QStringLiteral("$2c$") + good.mid(4)},
        {"cost out of range", QStringLiteral("$2b$99$") + good.mid(7)},
        {"cost not a number", QStringLiteral("$2b$x4$") + good.mid(7)},
        {"salt of invalid characters", QStringLiteral("$2b$04$") + QString(53, u'!')},
        {"non-Latin text", QStringLiteral("$2b$04$") + QString(53, u'ậ')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(verify_password(QStringLiteral("matkhau123"), row.stored));
        // An empty password must not match an empty or broken stored hash either, or an account
        // without a hash would open with no password.
        EXPECT_FALSE(verify_password(QString(), row.stored));
    }
}

TEST_F(PasswordsTest, LongPasswordsHashAndVerifyAlike) {
    // 100 characters, 200 bytes in UTF-8: beyond what bcrypt reads.
    const QString long_password = QString(100, u'đ');
    // bcrypt uses at most 72 bytes, so hashing and verifying have to treat the excess alike, or
    // the owner of a long password would be locked out.
    const QString hash = hash_password(long_password);
    EXPECT_TRUE(verify_password(long_password, hash));
    EXPECT_FALSE(verify_password(QStringLiteral("đđđ"), hash));
}

// bcrypt reads C strings: a hidden U+0000 would make "\0anything" the empty
// password, so such passwords are neither hashed nor verified.
TEST_F(PasswordsTest, PasswordsHoldingNulAreRefused) {
    const QString with_nul = QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cdefgh");
    EXPECT_THROW(hash_password(with_nul), std::invalid_argument);
    // Read as a C string, the password above would end after "ab" and match this hash;
    // verification has to return false instead.
    const QString hash_of_prefix = hash_password(QStringLiteral("ab"));
    EXPECT_FALSE(verify_password(with_nul, hash_of_prefix));
}

// Requests below six, negative ones included, are raised to six; larger ones are kept exactly.
TEST(RandomPassword, HasTheLengthAtLeastSixWithALetterAndADigit) {
    const struct {
        int asked;
        int length;
    } rows[] = {{-5, 6}, {0, 6}, {3, 6}, {5, 6}, {6, 6}, {10, 10}, {40, 40}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        // Many draws, so that a letter or a digit missing now and then shows.
        for (int i = 0; i < 200; ++i) {
            const QString password = generate_random_password(row.asked);
            ASSERT_EQ(password.size(), row.length) << password.toStdString();
            bool letter = false, digit = false;
            for (const QChar c : password) {
                // The ASCII check is needed beside the next one, because isLetterOrNumber() also
                // accepts letters such as "đ".
                ASSERT_LT(c.unicode(), 128) << password.toStdString();
                ASSERT_TRUE(c.isLetterOrNumber()) << password.toStdString();
                letter = letter || c.isLetter();
                digit = digit || c.isDigit();
            }
            ASSERT_TRUE(letter && digit) << password.toStdString();
        }
    }
    EXPECT_EQ(generate_random_password().size(), 10);
}

// Random output is judged over 500 draws, with limits loose enough that chance should not fail the
// test.
TEST(RandomPassword, DrawsDifferentPasswordsAndPlacesTheDigitAnywhere) {
    QSet<QString> seen;
    QSet<qsizetype> digit_positions;
    for (int i = 0; i < 500; ++i) {
        const QString password = generate_random_password(6);
        seen.insert(password);
        for (qsizetype p = 0; p < password.size(); ++p) {
            if (password[p].isDigit())
                digit_positions.insert(p);
        }
    }
    // Allows up to nine repeats among the 500 draws.
    EXPECT_GT(seen.size(), 490);
    // All six positions, 0 to 5, have to hold a digit at least once.
    EXPECT_EQ(digit_positions.size(), 6) << "the shuffle moves the guaranteed digit";
}

}  // namespace
