/*
 * Tests where the program's settings come from and where it looks for its files. AppConfig keeps a
 * JSON object in the program folder, load_settings combines environment variables with .env files
 * and defaults, and the resource functions search an ordered list of folders. The tests redirect
 * all of this through overrides for program folder, source root and packaged mode, which are
 * global and are therefore reset by the fixture. A change to the environment or an override is
 * followed by load_settings before settings() is read, because the values are computed on loading.
 * ResourceTest adds a packaged folder layout on top of the same fixture.
 */
#include "config/settings.h"
#include "config/app_config.h"
#include "config/env_file.h"
#include "config/resources.h"
#include "core/errors.h"
#include "support/fake_platform.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A variable that is already set wins over the .env files, so a value left in the developer's
// shell would defeat these tests. A setting newly used by a test belongs in this list as well.
const char* const SETTINGS_VARIABLES[] = {"MONGODB_URI",
                                          "MONGODB_SRV_URI",
                                          "MONGODB_DATABASE",
                                          "LOCAL_MONGODB_URI",
                                          "MONGO_BACKUP_SOURCE_DBS",
                                          "DESKTOP_GATEWAY_URL",
                                          "DESKTOP_GATEWAY_API_KEY",
                                          "DEFAULT_SUPER_ADMIN_USERNAME",
                                          "DEFAULT_SUPER_ADMIN_PASSWORD",
                                          "TESMORA_QT5"};

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program folder and a source root of its own, and none of the settings'
// variables in the environment.
class SettingsTest : public TempEnvTest {
protected:
    // The program folder and the source root are separate folders, so a test can put a different
    // .env file in each and tell which one was read.
    void SetUp() override {
        TempEnvTest::SetUp();
        for (const char* name : SETTINGS_VARIABLES)
            qunsetenv(name);
        QDir().mkpath(source_dir());
        set_base_dir_override(program_dir());
        set_source_root_override(source_dir());
    }
    // Also clears the packaged-run override, which this SetUp leaves alone but several tests set.
    void TearDown() override {
        for (const char* name : SETTINGS_VARIABLES)
            qunsetenv(name);
        set_base_dir_override({});
        set_source_root_override({});
        set_frozen_runtime_override(std::nullopt);
        TempEnvTest::TearDown();
    }
    QString source_dir() const { return root() + QStringLiteral("/source"); }
};

using AppConfigTest = SettingsTest;

// Shows the move from the old file name to the new one. Reading alone leaves the old file in use;
// the first save carries its keys over, adds its own, writes the new file and removes the old one.
TEST_F(AppConfigTest, LegacyFileIsReadAndReplacedByTheFirstSave) {
    write_file(QStringLiteral("program/varneth_config.json"),
               R"({"data_folder": "D:/Dữ liệu", "custom": {"keep": [1, 2]}})");
    // The nested "custom" object is unknown to the program, yet it must survive the save below
    // unchanged.
    const Document loaded = AppConfig::load();
    EXPECT_EQ(loaded.string("data_folder"), QStringLiteral("D:/Dữ liệu"));
    EXPECT_FALSE(AppConfig::is_setup_completed());

    // Changes one key, but writes the whole document that was loaded from the old file.
    AppConfig::mark_setup_completed();

    EXPECT_FALSE(QFileInfo::exists(AppConfig::legacy_config_path()));
    // Raw UTF-8, a 2-space indent, the keys in the order they were first written.
    EXPECT_EQ(read_all(AppConfig::config_path()), QByteArray("{\n"
                                                             "  \"data_folder\": \"D:/Dữ liệu\",\n"
                                                             "  \"custom\": {\n"
                                                             "    \"keep\": [\n"
                                                             "      1,\n"
                                                             "      2\n"
                                                             "    ]\n"
                                                             "  },\n"
                                                             "  \"setup_completed\": true\n"
                                                             "}"));
    EXPECT_TRUE(AppConfig::is_setup_completed());
}

// A save merges its keys into the stored ones. "data_folder" is replaced where it stands, so it
// stays second after "sidebar_mode" and is not moved or listed twice.
TEST_F(AppConfigTest, SavesKeepEachOthersKeysAndOverwriteTheirOwn) {
    AppConfig::save({{"sidebar_mode", "auto"}, {"data_folder", "/a"}});
    AppConfig::save({{"data_folder", "/b"}});
    const Document config = AppConfig::load();
    EXPECT_EQ(config.keys(), (QStringList{"sidebar_mode", "data_folder"}));
    EXPECT_EQ(config.string("sidebar_mode"), QStringLiteral("auto"));
    EXPECT_EQ(AppConfig::get_data_folder(), QStringLiteral("/b"));
}

// With both files present the old one is ignored, so a leftover copy cannot bring back outdated
// values.
TEST_F(AppConfigTest, MainFileWinsOverTheLegacyFile) {
    write_file(QStringLiteral("program/tesmora_config.json"), R"({"data_folder": "main"})");
    write_file(QStringLiteral("program/varneth_config.json"), R"({"data_folder": "legacy"})");
    EXPECT_EQ(AppConfig::get_data_folder(), QStringLiteral("main"));
}

// A damaged configuration must not stop the program: it reads as empty, and the next save writes a
// proper object over it.
TEST_F(AppConfigTest, UnusableFilesReadAsEmpty) {
    struct Case {
        const char* content;
        bool warns;
    };
    // The first two rows are valid JSON but not an object and are ignored silently. The last two,
    // cut off and empty, cannot be parsed and cause a warning.
    const Case cases[] = {
        {"[1, 2, 3]", false},
        {"\"text\"", false},
        {"{\"data_folder\": ", true},
        {"", true},
    };
    // Static because the message handler is a plain function pointer: a lambda that captures a
    // local variable could not be converted to one.
    static QStringList warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg)
                warnings.append(message);
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // Being static, the list keeps the warnings of the previous row unless it is emptied here.
        warnings.clear();
        write_file(QStringLiteral("program/tesmora_config.json"), c.content);
        EXPECT_TRUE(AppConfig::load().empty());
        EXPECT_EQ(AppConfig::get_data_folder(), QString());
        // Checks for some warning, not for one: the file is read twice in this loop, by load and
        // by get_data_folder.
        EXPECT_EQ(!warnings.isEmpty(), c.warns);
        if (!warnings.isEmpty()) {
            EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Could not load app config: ")));
        }
    }
    // The handler is global to the process, so the previous one goes back before the test
    // continues.
    qInstallMessageHandler(previous);

    // The next save replaces whatever was there with an object.
    AppConfig::save({{"data_folder", "/x"}});
    EXPECT_EQ(AppConfig::get_data_folder(), QStringLiteral("/x"));
}

// The setup flag follows the stored value's truth, not its type: 1 counts as done and 0 as not
// done. A folder that is null, empty or missing comes back as an empty string.
TEST_F(AppConfigTest, DataFolderAndSetupFlagFollowTheStoredValues) {
    struct Case {
        const char* content;
        QString data_folder;
        bool setup_completed;
    };
    const Case cases[] = {
        {R"({"data_folder": null, "setup_completed": false})", "", false},
        {R"({"data_folder": "", "setup_completed": 0})", "", false},
        {R"({"data_folder": "/srv/data", "setup_completed": true})", "/srv/data", true},
        {R"({"setup_completed": 1})", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        write_file(QStringLiteral("program/tesmora_config.json"), c.content);
        EXPECT_EQ(AppConfig::get_data_folder(), c.data_folder);
        EXPECT_EQ(AppConfig::is_setup_completed(), c.setup_completed);
    }
}

// A failed save is not swallowed: the caller gets a FileError and can tell the user.
TEST_F(AppConfigTest, FailedWriteReachesTheCallerAndKeepsTheOldFile) {
    write_file(QStringLiteral("program/tesmora_config.json"), R"({"data_folder": "/old"})");
    // A folder where the file should be makes the final rename fail.
    const QString blocked = program_dir() + QStringLiteral("/blocked");
    // mkpath also creates the "blocked" folder itself, which then serves as the program folder for
    // the failing save.
    QDir().mkpath(blocked + QStringLiteral("/tesmora_config.json"));
    set_base_dir_override(blocked);
    EXPECT_THROW(AppConfig::save({{"data_folder", "/new"}}), FileError);

    set_base_dir_override(program_dir());
    EXPECT_EQ(AppConfig::get_data_folder(), QStringLiteral("/old"));
}

// MONGODB_DATABASE decides when it holds a name; otherwise the path of the connection string does,
// and "tesmora" is the last resort.
TEST_F(SettingsTest, DatabaseNameComesFromTheConnectionString) {
    struct Case {
        const char* uri;
        const char* database;
        QString expected;
    };
    // The query part is cut off, so "/abc?retryWrites=true" gives "abc". An explicit name is
    // trimmed and loses its quotes; one made of spaces counts as not given, and the name falls
    // back to "abc".
    const Case cases[] = {
        {"mongodb://127.0.0.1:27017/abc?retryWrites=true", nullptr, "abc"},
        {"mongodb://127.0.0.1:27017/", nullptr, "tesmora"},
        {"mongodb://127.0.0.1:27017", nullptr, "tesmora"},
        {"not a connection string", nullptr, "tesmora"},
        {nullptr, nullptr, "tesmora"},
        {"mongodb://127.0.0.1:27017/abc", "  \"named\"  ", "named"},
        {"mongodb://127.0.0.1:27017/abc", "   ", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri ? c.uri : "(unset)");
        // A null entry removes the variable instead of setting it empty, so nothing carries over
        // from the row before.
        c.uri ? qputenv("MONGODB_URI", c.uri) : qunsetenv("MONGODB_URI");
        c.database ? qputenv("MONGODB_DATABASE", c.database) : qunsetenv("MONGODB_DATABASE");
        load_settings();
        EXPECT_EQ(settings().MONGODB_DATABASE, c.expected);
    }
}

// The first half runs with no variables set and shows the defaults. The second half sets messy
// values and shows how they are cleaned.
TEST_F(SettingsTest, ValuesAreCleanedAndDefaultsFilled) {
    load_settings();
    EXPECT_EQ(settings().MONGO_BACKUP_SOURCE_DBS, (QStringList{"varneth", "varneth2"}));
    EXPECT_EQ(settings().LOCAL_MONGODB_URI, QStringLiteral("mongodb://127.0.0.1:27017"));
    EXPECT_EQ(settings().MONGODB_URI, QString());
    EXPECT_EQ(settings().DESKTOP_GATEWAY_URL, QString());
    EXPECT_EQ(settings().DESKTOP_GATEWAY_API_KEY, QString());
    EXPECT_EQ(settings().BASE_DIR, program_dir());

    // Split at commas, trimmed, and blank pieces dropped: seven pieces shrink to three names.
    qputenv("MONGO_BACKUP_SOURCE_DBS", " first , ,second,,  third  ,");
    qputenv("MONGODB_URI", "  'mongodb://127.0.0.1:27018/x'  ");
    // Two layers of quotes, double outside and single inside, and both are removed.
    qputenv("DESKTOP_GATEWAY_API_KEY", "\"'k1'\"");
    load_settings();
    EXPECT_EQ(settings().MONGO_BACKUP_SOURCE_DBS, (QStringList{"first", "second", "third"}));
    EXPECT_EQ(settings().MONGODB_URI, QStringLiteral("mongodb://127.0.0.1:27018/x"));
    EXPECT_EQ(settings().DESKTOP_GATEWAY_API_KEY, QStringLiteral("k1"));
}

// Order of precedence: the real environment first, then the .env file in the program folder. The
// port shows which source won, 27100 from the environment against 27999 in the file.
TEST_F(SettingsTest, EnvFileFillsOnlyUnsetVariables) {
    qputenv("LOCAL_MONGODB_URI", "mongodb://127.0.0.1:27100");
    // Mixes the forms a hand-edited file may have: comments, a blank line, an export prefix,
    // either kind of quotes, spaces around the equals sign and a Windows line ending.
    write_file(QStringLiteral("program/.env"),
               "# deployment settings\n"
               "\n"
               "MONGODB_URI=\"mongodb://127.0.0.1:27017/fromenv\"\n"
               "export DESKTOP_GATEWAY_URL='https://127.0.0.1:8443/api'  # local test gateway\n"
               "LOCAL_MONGODB_URI=mongodb://127.0.0.1:27999\n"
               "DEFAULT_SUPER_ADMIN_USERNAME = operator\r\n");
    // Read only when the program folder's file leaves MONGODB_URI empty.
    write_file(QStringLiteral("source/.env"), "MONGODB_DATABASE=from_source\n");
    load_settings();
    EXPECT_EQ(settings().MONGODB_URI, QStringLiteral("mongodb://127.0.0.1:27017/fromenv"));
    // "from_source" would appear here if the second file had been read. The name comes from the
    // path of the connection string instead.
    EXPECT_EQ(settings().MONGODB_DATABASE, QStringLiteral("fromenv"));
    EXPECT_EQ(settings().DESKTOP_GATEWAY_URL, QStringLiteral("https://127.0.0.1:8443/api"));
    EXPECT_EQ(settings().LOCAL_MONGODB_URI, QStringLiteral("mongodb://127.0.0.1:27100"));
    EXPECT_EQ(settings().DEFAULT_SUPER_ADMIN_USERNAME, QStringLiteral("operator"));
}

// The program folder's file sets no connection string, so the source root's file is read in
// addition to it, not instead of it. Values from both arrive. The empty MONGODB_DATABASE counts as
// not given, so the name is again taken from the string.
TEST_F(SettingsTest, SourceRootEnvFileIsReadWhenNoConnectionStringIsSet) {
    write_file(QStringLiteral("program/.env"), "LOCAL_MONGODB_URI=mongodb://127.0.0.1:27555\n");
    write_file(QStringLiteral("source/.env"),
               "MONGODB_URI=mongodb://127.0.0.1:27017/src\nMONGODB_DATABASE=\n");
    load_settings();
    EXPECT_EQ(settings().MONGODB_URI, QStringLiteral("mongodb://127.0.0.1:27017/src"));
    EXPECT_EQ(settings().MONGODB_DATABASE, QStringLiteral("src"));
    EXPECT_EQ(settings().LOCAL_MONGODB_URI, QStringLiteral("mongodb://127.0.0.1:27555"));
}

TEST(EnvFile, ParsesTheUsualForms) {
    // The text starts with a UTF-8 byte order mark, which must not become part of the first key.
    // The mark is a literal of its own because "A" is a hexadecimal digit and would otherwise be
    // read as part of the \xBF escape.
    const EnvEntries entries = parse_env_text(
        "\xEF\xBB\xBF"
        "A=plain value # comment\n"
        "B=\"quoted # not a comment\"\n"
        "C='single \\n literal'\n"
        "D=\"line\\nbreak \\\"q\\\"\"\n"
        "export E=exported\n"
        "  F  =  spaced  \n"
        "G=a#b\n"
        "no equals sign\n"
        "BAD KEY=x\n"
        "H=\n"
        "I=\"multi\n"
        "line\"\n"
        "J=\"unterminated\n");
    // Three inputs leave no entry: the line without an equals sign, the key with a space in it,
    // and the quote that is never closed. A # starts a comment only after a space and outside
    // quotes, so "a#b" stays whole. Escapes are resolved in double quotes and kept literally in
    // single ones, and a quoted value may span lines.
    const EnvEntries expected = {
        {"A", "plain value"},
        {"B", "quoted # not a comment"},
        {"C", "single \\n literal"},
        {"D", "line\nbreak \"q\""},
        {"E", "exported"},
        {"F", "spaced"},
        {"G", "a#b"},
        {"H", ""},
        {"I", "multi\nline"},
    };
    EXPECT_EQ(entries, expected);
}

// The development operator is enabled when both name and password are filled in and the program is
// not packaged. The last row has both values and is still refused.
TEST_F(SettingsTest, DevelopmentOperatorNeedsBothValuesAndADevelopmentRun) {
    struct Case {
        const char* user;
        const char* password;
        bool frozen;
        bool expected;
    };
    const Case cases[] = {
        {"root", "secret-pass", false, true},
        {"root", "", false, false},
        {"", "secret-pass", false, false},
        {"root", "secret-pass", true, false},
    };
    // A local object, so the fake is gone again before the fixture's TearDown runs.
    FakePlatformScope fake;
    fake->user_program = program_dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.user << "/" << c.password << " frozen=" << c.frozen);
        qputenv("DEFAULT_SUPER_ADMIN_USERNAME", c.user);
        qputenv("DEFAULT_SUPER_ADMIN_PASSWORD", c.password);
        // Must come before load_settings, which works out the flag from the run mode at that
        // moment.
        set_frozen_runtime_override(c.frozen);
        load_settings();
        EXPECT_EQ(settings().SUPER_ADMIN_DEV_ENABLED, c.expected);
    }
}

// Windows keeps its data beside the executable, while macOS and Linux use a folder below the
// user's home.
TEST_F(SettingsTest, PackagedProgramFolderFollowsTheSystem) {
    // The fixture's override would win over the platform's answer, so it has to be dropped before
    // the fake is asked.
    set_base_dir_override({});
    set_frozen_runtime_override(true);
    FakePlatformScope fake;
    fake->home = home();
    fake->exe_dir = root() + QStringLiteral("/install");
    struct Case {
        Platform::Os os;
        QString expected;
    };
    const Case cases[] = {
        {Platform::Os::Windows, root() + QStringLiteral("/install")},
        {Platform::Os::MacOS, home() + QStringLiteral("/Library/Application Support/Tesmora")},
        {Platform::Os::Linux, home() + QStringLiteral("/.local/share/Tesmora")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.os));
        fake->os_value = c.os;
        load_settings();
        EXPECT_EQ(settings().BASE_DIR, c.expected);
        EXPECT_EQ(base_dir(), c.expected);
        // The test itself creates neither home folder, so finding it shows that the program made
        // it. On Windows the folder is where the executable already lies, and its existence is not
        // checked.
        if (c.os != Platform::Os::Windows) {
            EXPECT_TRUE(QFileInfo(c.expected).isDir());
        }
    }
}

// A packaged layout: unpacked folder, executable folder with _internal.
class ResourceTest : public SettingsTest {
protected:
    // The base SetUp comes first because it sets a source root, which is then cleared so that the
    // packaged folders alone are searched.
    void SetUp() override {
        SettingsTest::SetUp();
        _fake = std::make_unique<FakePlatformScope>();
        (*_fake)->exe_dir = root() + QStringLiteral("/exe");
        (*_fake)->unpacked = root() + QStringLiteral("/unpacked");
        set_source_root_override({});
        set_frozen_runtime_override(true);
    }
    // Removes the fake before the base class resets the overrides, the reverse of SetUp.
    void TearDown() override {
        _fake.reset();
        SettingsTest::TearDown();
    }
    std::unique_ptr<FakePlatformScope> _fake;
};

// The order of the list is the order of search: unpacked folder, then _internal, then the
// executable's folder. The test creates none of these folders, so the list names places to look,
// not places known to exist.
TEST_F(ResourceTest, RootsComeInOrderAndOnce) {
    EXPECT_EQ(resource_roots({"mau"}),
              (QStringList{root() + "/unpacked/mau", root() + "/exe/_internal/mau", root() + "/exe/mau"}));

    // Without a reported unpacked folder the executable's folder plays it.
    (*_fake)->unpacked.clear();
    // Two entries, not three: a folder that takes on both parts is listed once.
    EXPECT_EQ(resource_roots({"assets"}),
              (QStringList{root() + "/exe/_internal/assets", root() + "/exe/assets"}));

    // In a development run the source root is the one place searched, and without a subfolder name
    // the root itself is returned.
    set_frozen_runtime_override(false);
    set_source_root_override(source_dir());
    EXPECT_EQ(resource_roots(), QStringList{source_dir()});
}

// Each root is searched completely, including its mau-co-san subfolder, before the next one. The
// file in the subfolder of the unpacked root therefore beats the one lying directly in the
// executable's mau folder.
TEST_F(ResourceTest, TemplateFileSkipsLockFilesAndLooksInTheSubfolder) {
    // Names starting with ~$ are the lock files Office leaves beside an open document. They exist
    // in two roots here and are refused even when asked for by their exact name.
    write_file(QStringLiteral("unpacked/mau/~$Mau.xlsx"), "lock");
    write_file(QStringLiteral("exe/mau/~$Mau.xlsx"), "lock");
    write_file(QStringLiteral("unpacked/mau/mau-co-san/Mau.xlsx"), "x");
    write_file(QStringLiteral("exe/mau/Mau.xlsx"), "x");
    // A folder with a matching name: existing is not enough, the result has to be a file.
    QDir().mkpath(root() + QStringLiteral("/unpacked/mau/Folder.xlsx"));

    EXPECT_EQ(resolve_mau_file(QStringLiteral("~$Mau.xlsx")), std::nullopt);
    EXPECT_EQ(resolve_mau_file(QStringLiteral("Mau.xlsx")),
              root() + QStringLiteral("/unpacked/mau/mau-co-san/Mau.xlsx"));
    EXPECT_EQ(resolve_mau_file(QStringLiteral("Folder.xlsx")), std::nullopt);
    EXPECT_EQ(resolve_mau_file(QStringLiteral("Missing.xlsx")), std::nullopt);
}

// The root decides first and the name second. "0-XNT.xlsx" sorts before the others but lies in a
// later root, so "a-XNT.xlsx" wins; the lock file matches the pattern and is skipped.
TEST_F(ResourceTest, GlobPrefersAnEarlierRootThenSortedNames) {
    write_file(QStringLiteral("exe/_internal/mau/a-XNT.xlsx"), "x");
    write_file(QStringLiteral("exe/_internal/mau/~$0-XNT.xlsx"), "lock");
    write_file(QStringLiteral("exe/_internal/mau/c-XNT.xlsx"), "x");
    // Written after "c", so the order of creation differs from the sorted order.
    write_file(QStringLiteral("exe/_internal/mau/b-XNT.xlsx"), "x");
    write_file(QStringLiteral("exe/mau/0-XNT.xlsx"), "x");
    EXPECT_EQ(resolve_mau_glob(QStringLiteral("*XNT*.xlsx")),
              root() + QStringLiteral("/exe/_internal/mau/a-XNT.xlsx"));

    // A file added to the first root takes over at once, although its name sorts last.
    write_file(QStringLiteral("unpacked/mau/z-XNT.xlsx"), "x");
    EXPECT_EQ(resolve_mau_glob(QStringLiteral("*XNT*.xlsx")),
              root() + QStringLiteral("/unpacked/mau/z-XNT.xlsx"));
    EXPECT_EQ(resolve_mau_glob(QStringLiteral("*.pdf")), std::nullopt);
}

// Checks for the two folders in turn and reports the first one missing, so assets/ is named only
// after mau/ exists. Success comes with an empty message.
TEST_F(ResourceTest, BundledResourcesAreCheckedOnlyInAPackagedRun) {
    EXPECT_EQ(verify_bundled_resources(),
              std::make_pair(false, QStringLiteral("Thiếu tài nguyên đóng gói: mau/")));
    QDir().mkpath(root() + QStringLiteral("/unpacked/mau"));
    EXPECT_EQ(verify_bundled_resources(),
              std::make_pair(false, QStringLiteral("Thiếu tài nguyên đóng gói: assets/")));
    QDir().mkpath(root() + QStringLiteral("/unpacked/assets"));
    EXPECT_EQ(verify_bundled_resources(), std::make_pair(true, QString()));

    // The folder is removed again to show that a development run passes without it.
    QDir(root() + QStringLiteral("/unpacked/mau")).removeRecursively();
    set_frozen_runtime_override(false);
    EXPECT_EQ(verify_bundled_resources(), std::make_pair(true, QString()));
}

}  // namespace
