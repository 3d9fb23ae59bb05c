/*
 * Tests the stored sign-in: token creation and hashing, the thirty-day expiry, saving, loading and
 * clearing the file, the scrambling of its token, and separately the refusal of a locked center.
 * The fixture points the store at a temporary program folder and pins the machine identity, so a
 * test can put raw bytes where the store looks, call it, and inspect both the result and the file.
 * Folder, identity and clock are overrides outside the fixture object, so they must be set before
 * the store is used and dropped again in TearDown.
 */
#include "services/remember_login.h"

#include "config/settings.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "support/server_fixture.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const DateTime START = DateTime::from_civil(2026, 3, 1, 8, 0, 0);
// 43 characters, as create_token makes them.
const QString TOKEN = QStringLiteral("q3Zx_0-aBcDeFgHiJkLmNoPqRsTuVwXyZ0123456789");

}  // namespace

class RememberLoginTest : public TempEnvTest {
protected:
    void SetUp() override {
        // The base class goes first because program_dir() is needed on the next line.
        TempEnvTest::SetUp();
        set_base_dir_override(program_dir());
        // A fixed identity makes scrambled text independent of the host. Both halves count: a
        // later test changes each one alone and must lose the token.
        set_machine_identity_override(QStringLiteral("machine-a|lan"));
    }
    void TearDown() override {
        // The clock is reset here even though a single test sets it, so a failed assertion there
        // cannot leave a frozen time for later tests. The base class is torn down last, after
        // nothing points into its folder any more.
        set_machine_identity_override({});
        set_clock_source({});
        set_base_dir_override({});
        TempEnvTest::TearDown();
    }

    // Asked anew on each call, so it follows a base folder that a test changes halfway.
    QString path() const { return RememberLoginStore::file_path(); }
    // The assertion leaves this helper, not the calling test, which would go on with the old
    // content. The file is closed when the helper returns, so the store then sees all the bytes.
    void write(const QByteArray& content) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // A missing file reads as empty bytes, so a check that something is absent from the content
    // proves little without another check that the file is there.
    QByteArray read() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Content that does not parse becomes an empty document, so a broken file shows up as a failed
    // comparison instead of an access to an empty optional.
    Document read_doc() const { return parse_json_document(read()).value_or(Document()); }
};

TEST(RememberToken, TokensAreRandomUrlSafeAnd43Characters) {
    // 43 is the length of 32 bytes in Base64 without padding: 256 bits at 6 bits a character,
    // rounded up.
    const QRegularExpression url_safe(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    const QString first = RememberLoginStore::create_token();
    const QString second = RememberLoginStore::create_token();
    EXPECT_TRUE(url_safe.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(url_safe.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second);
}

TEST(RememberToken, HashIsLowerCaseSha256OfTheUtf8Text) {
    // The expected digest is written out, so this check does not lean on the same hash library as
    // the code under test.
    EXPECT_EQ(hash_remember_token(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // UTF-8, not Latin-1 or UTF-16.
    EXPECT_EQ(hash_remember_token(QStringLiteral("é")),
              QString::fromLatin1(
                  QCryptographicHash::hash(QByteArray("\xc3\xa9"), QCryptographicHash::Sha256).toHex()));
}

TEST_F(RememberLoginTest, ExpiryIsThirtyDaysLaterAndEndsAtTheEndTimeItself) {
    // March has 31 days, so thirty days after 1 March is 31 March at the same hour.
    const DateTime end = remember_expires_at(START);
    EXPECT_EQ(end, DateTime::from_civil(2026, 3, 31, 8, 0, 0));

    // Without an argument the start is taken from the clock source, which is why the clock must be
    // frozen before this call.
    set_clock_source([] { return START.msecs(); });
    EXPECT_EQ(remember_expires_at(), end);

    // The end time is the first expired instant: one millisecond earlier the login still holds,
    // and at the exact millisecond it no longer does.
    set_clock_source([end] { return end.msecs() - 1; });
    EXPECT_FALSE(RememberLoginStore::is_expired(end));
    set_clock_source([end] { return end.msecs(); });
    EXPECT_TRUE(RememberLoginStore::is_expired(end));
}

TEST_F(RememberLoginTest, SaveAndLoadRoundTripWithTheTokenScrambledOnDisk) {
    const DateTime end = remember_expires_at(START);
    // The padded, mixed-case name must come back trimmed and in lower case, both in the file and
    // from load().
    RememberLoginStore::save(QStringLiteral("  Lan.Nguyen "), TOKEN, end);

    EXPECT_EQ(QFileInfo(path()).absolutePath(), QDir(program_dir()).absolutePath());
    const Document doc = read_doc();
    // The list comparison also fixes the order of the keys, not just their presence.
    EXPECT_EQ(doc.keys(), (QStringList{"username", "token", "expires_at", "remember_enabled", "v"}));
    EXPECT_EQ(doc[u"username"], Value("lan.nguyen"));
    EXPECT_EQ(doc[u"expires_at"], Value("2026-03-31T08:00:00.000+00:00"));
    EXPECT_EQ(doc[u"remember_enabled"], Value(true));
    EXPECT_EQ(doc[u"v"], Value(2));
    EXPECT_NE(doc[u"token"].text(), TOKEN);
    // The raw bytes are searched as well, so the plain token may not turn up under another key
    // either.
    EXPECT_FALSE(read().contains(TOKEN.toUtf8()));
    EXPECT_TRUE(read().startsWith("{\n  \"username\""));

    const auto loaded = RememberLoginStore::load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->username, QStringLiteral("lan.nguyen"));
    EXPECT_EQ(loaded->token, TOKEN);
    EXPECT_EQ(loaded->expires_at, end);
    EXPECT_EQ(RememberLoginStore::get_saved_username(), QStringLiteral("lan.nguyen"));
    EXPECT_TRUE(RememberLoginStore::is_remember_enabled());

    RememberLoginStore::clear();
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(RememberLoginStore::load());
    EXPECT_EQ(RememberLoginStore::get_saved_username(), QString());
    RememberLoginStore::clear();  // nothing to delete is no failure
}

TEST_F(RememberLoginTest, FileIsOwnerOnlyAndReplacesAWorldReadableOne) {
    // The old file gets mode 0644 first. If save() wrote into it or copied its mode, group and
    // others could still read the token.
    write("{}");
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);

    RememberLoginStore::save(QStringLiteral("lan"), TOKEN, remember_expires_at(START));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: read
    // and write for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The temporary file was renamed, not left behind.
    EXPECT_EQ(QDir(program_dir()).entryList(QDir::Files), QStringList{REMEMBER_LOGIN_FILE_NAME});
}

TEST_F(RememberLoginTest, SaveCreatesTheFolderAndReportsAFileThatCannotBeWritten) {
    // Neither of the two folder levels exists yet, so save() has to create both.
    set_base_dir_override(program_dir() + QStringLiteral("/nested/deeper"));
    RememberLoginStore::save(QStringLiteral("lan"), TOKEN, remember_expires_at(START));
    EXPECT_TRUE(QFileInfo::exists(path()));

    // A folder in the file's place cannot be replaced by a file, whoever runs the test.
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral("/inside")));
    EXPECT_THROW(RememberLoginStore::save(QStringLiteral("lan"), TOKEN, remember_expires_at(START)),
                 FileError);
    // The folder that blocks the path is not a file and does not count here, so an empty list
    // means the failed save left no listed file beside it.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files), QStringList());
}

TEST_F(RememberLoginTest, LoadOfFilesOfEveryShape) {
    // Built at run time because the text depends on the identity pinned in SetUp.
    const QByteArray scrambled_token = encrypt_local_secret(TOKEN).toUtf8();
    // The token and expires members are compared just for rows that load. file_stays tells whether
    // the file survives the load, and warns whether a read warning is logged.
    struct Case {
        const char* name;
        QByteArray content;
        bool loads;
        QString token;
        DateTime expires;
        bool file_stays;
        bool warns;
    };
    const DateTime end = DateTime::from_civil(2026, 3, 31, 8, 0, 0);
    // The v key decides how the token is read: with 2 it is unscrambled, without v it is taken as
    // it stands. Times are compared in UTC, so 15:00 at +07:00 equals 08:00. An expiry that cannot
    // be read deletes the file, while a missing one just makes the load fail. Content that is not
    // a JSON object stays on disk and is the one kind that warns.
    const Case cases[] = {
        {"scrambled, offset",
         R"({"username": " LAN ", "token": ")" + scrambled_token +
             R"(", "expires_at": "2026-03-31T08:00:00+00:00", "remember_enabled": true, "v": 2})",
         true, TOKEN, end, true, false},
        {"earlier form: no v, plain token, Z",
         R"({"username": "lan", "token": "plain-token", "expires_at": "2026-03-31T08:00:00Z"})", true,
         QStringLiteral("plain-token"), end, true, false},
        {"no zone is UTC", R"({"username": "lan", "token": "t", "expires_at": "2026-03-31T08:00:00"})", true,
         QStringLiteral("t"), end, true, false},
        {"another offset converts to UTC",
         R"({"username": "lan", "token": "t", "expires_at": "2026-03-31T15:00:00+07:00"})", true,
         QStringLiteral("t"), end, true, false},
        {"v 2 with a token that is not Base64",
         R"({"username": "lan", "token": "***", "expires_at": "2026-03-31T08:00:00Z", "v": 2})",
         false,
         {},
         {},
         true,
         false},
        {"unreadable expiry",
         R"({"username": "lan", "token": "t", "expires_at": "next month"})",
         false,
         {},
         {},
         false,
         false},
        {"no expiry", R"({"username": "lan", "token": "t"})", false, {}, {}, true, false},
        {"blank user name",
         R"({"username": "  ", "token": "t", "expires_at": "2026-03-31T08:00:00Z"})",
         false,
         {},
         {},
         true,
         false},
        {"empty token",
         R"({"username": "lan", "token": "", "expires_at": "2026-03-31T08:00:00Z"})",
         false,
         {},
         {},
         true,
         false},
        {"not JSON", "{not json", false, {}, {}, true, true},
        {"not an object", R"(["lan", "t"])", false, {}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row writes the file again, since an earlier row may have deleted it. The log
        // capture is also new per row, so a warning cannot count for the next one.
        write(c.content);
        LogCapture log;
        const auto loaded = RememberLoginStore::load();
        EXPECT_EQ(loaded.has_value(), c.loads);
        if (loaded) {
            EXPECT_EQ(loaded->username, QStringLiteral("lan"));
            EXPECT_EQ(loaded->token, c.token);
            EXPECT_EQ(loaded->expires_at, c.expires);
        }
        EXPECT_EQ(QFileInfo::exists(path()), c.file_stays);
        EXPECT_EQ(log.has(QtWarningMsg, QStringLiteral("Could not read remember login file: ")), c.warns);
    }
}

TEST_F(RememberLoginTest, RememberBoxNeedsTheFlagAndAToken) {
    struct Case {
        const char* content;
        bool enabled;
    };
    // The rows carry no expiry, so load() would refuse them, yet the first one still ticks the
    // box. A missing flag counts as off.
    const Case cases[] = {
        {R"({"username": "lan", "token": "t", "remember_enabled": true})", true},
        {R"({"username": "lan", "token": "", "remember_enabled": true})", false},
        {R"({"username": "lan", "token": "t", "remember_enabled": false})", false},
        {R"({"username": "lan", "token": "t"})", false},
        {"[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        write(c.content);
        EXPECT_EQ(RememberLoginStore::is_remember_enabled(), c.enabled);
    }
    QFile::remove(path());
    EXPECT_FALSE(RememberLoginStore::is_remember_enabled());
}

TEST_F(RememberLoginTest, ClearThatCannotDeleteOnlyWarns) {
    // The inner folder keeps the outer one from being empty, so a plain delete at this path must
    // fail.
    ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral("/inside")));
    LogCapture log;
    RememberLoginStore::clear();
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Could not delete remember login file: ")));
    EXPECT_TRUE(QFileInfo::exists(path()));
}

TEST_F(RememberLoginTest, ScramblingIsBoundToTheMachine) {
    EXPECT_EQ(encrypt_local_secret(QString()), QString());
    EXPECT_EQ(decrypt_local_secret(QString()), QString());

    const QString scrambled = encrypt_local_secret(TOKEN);
    // 43 bytes make 15 Base64 groups of 4 characters, so 60, and the single byte in the last group
    // gives two padding signs. Scrambling therefore adds no bytes to the token.
    EXPECT_EQ(scrambled.size(), 60);
    EXPECT_TRUE(scrambled.endsWith(QStringLiteral("==")));
    EXPECT_FALSE(scrambled.contains(u'+') || scrambled.contains(u'/'));
    EXPECT_EQ(decrypt_local_secret(scrambled), TOKEN);
    // Letters of several UTF-8 bytes must survive the round trip.
    const QString vietnamese = QStringLiteral("Mật khẩu bí mật");
    EXPECT_EQ(decrypt_local_secret(encrypt_local_secret(vietnamese)), vietnamese);
    EXPECT_EQ(decrypt_local_secret(QStringLiteral("không phải base64")), QString());

    // The same file read on another machine, or by another OS account.
    RememberLoginStore::save(QStringLiteral("lan"), TOKEN, remember_expires_at(START));
    // The first identity differs in its machine half, the second in its account half.
    for (const QString& other : {QStringLiteral("machine-b|lan"), QStringLiteral("machine-a|binh")}) {
        SCOPED_TRACE(other.toStdString());
        set_machine_identity_override(other);
        EXPECT_NE(decrypt_local_secret(scrambled), TOKEN);
        const auto loaded = RememberLoginStore::load();
        // Unscrambling under a wrong identity may fail or give other text. Both are accepted, as
        // long as the real token does not come back.
        EXPECT_TRUE(!loaded || loaded->token != TOKEN);
    }
}

TEST_F(RememberLoginTest, RealMachineIdentityIsStable) {
    set_machine_identity_override({});
    const QString scrambled = encrypt_local_secret(TOKEN);
    // Equal results show that no random part goes into the scrambling, so text written by one run
    // can be read by the next.
    EXPECT_EQ(encrypt_local_secret(TOKEN), scrambled);
    EXPECT_EQ(decrypt_local_secret(scrambled), TOKEN);
    set_machine_identity_override(QStringLiteral("machine-a|lan"));
    EXPECT_NE(encrypt_local_secret(TOKEN), scrambled);
}

TEST(CenterAccess, OnlyALockedCenterIsRefused) {
    struct Case {
        const char* name;
        std::optional<Document> center;
        bool allowed;
    };
    // A center that is absent, or has no lock flag, is let in. An allowed answer has an empty
    // message.
    const Case cases[] = {
        {"no center", std::nullopt, true},
        {"lock missing", Document{{QStringLiteral("name"), "A"}}, true},
        {"lock false", Document{{QStringLiteral("is_locked"), false}}, true},
        {"locked", Document{{QStringLiteral("is_locked"), true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CenterAccess access = center_access_allowed(c.center);
        EXPECT_EQ(access.allowed, c.allowed);
        EXPECT_EQ(access.message,
                  c.allowed ? QString()
                            : QStringLiteral("Trung tâm đã bị khóa. Vui lòng liên hệ quản trị hệ thống."));
    }
}
