/*
 * Tests how a packaged program prepares its process and refuses systems it cannot run on, with a
 * fake platform in place of the real one. A test sets the system, folders, stored paths or build
 * number on the fake, calls one function and reads back what the fake recorded: broadcasts,
 * library folders, error boxes and exit codes. The process environment and the overrides for
 * program folder and packaged mode are shared by all tests in the process, so the fixture sets
 * them up and puts them back around each test. The path filter is a plain function and is tested
 * without the fixture.
 */
#include "config/frozen_runtime.h"
#include "config/settings.h"
#include "support/fake_platform.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using Os = Platform::Os;
using Scope = Platform::EnvScope;

// Unset both before and after each test: a value from the developer's shell would change the
// outcome, and a value set by one test would reach the next.
const char* const RUNTIME_VARIABLES[] = {"TESMORA_QT5", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH",
                                         "QML2_IMPORT_PATH", "SSL_CERT_FILE"};

// A fake platform, the runtime variables unset and PATH restored afterwards.
class FrozenRuntimeTest : public TempEnvTest {
protected:
    // PATH is saved before a test can change it, as configure_frozen_runtime rewrites it for the
    // whole process.
    void SetUp() override {
        TempEnvTest::SetUp();
        _saved_path = qgetenv("PATH");
        for (const char* name : RUNTIME_VARIABLES)
            qunsetenv(name);
        set_base_dir_override(program_dir());
        _fake = std::make_unique<FakePlatformScope>();
    }
    // Undoes SetUp in roughly reverse order: the fake goes first and the base fixture last. The
    // packaged-run override is cleared here although SetUp does not set it, because the tests do.
    void TearDown() override {
        _fake.reset();
        qputenv("PATH", _saved_path);
        for (const char* name : RUNTIME_VARIABLES)
            qunsetenv(name);
        set_frozen_runtime_override(std::nullopt);
        set_base_dir_override({});
        TempEnvTest::TearDown();
    }
    // The first star reaches the scope object inside the unique_ptr, the second the fake platform
    // that the scope holds.
    FakePlatform& fake() { return **_fake; }

private:
    QByteArray _saved_path;
    std::unique_ptr<FakePlatformScope> _fake;
};

// An entry is dropped when it is a program folder, lies below one, or has a folder name that marks
// an earlier install. Whole folder names count, not prefixes, so "TesmoraTools" stays next to
// "Tesmora". Entries that stay are passed on as written, including trailing separators, spaces and
// unexpanded variables.
TEST(PathEntryRule, DropsTheProgramsFoldersOnly) {
    const QStringList win_dirs = {QStringLiteral("C:\\Program Files\\Tesmora"),
                                  QStringLiteral("C:/Temp/unpack123")};
    struct Case {
        const char* name;
        Os os;
        QString input;
        QString expected;
    };
    // On Windows letter case and slash direction are ignored and the separator is a semicolon. The
    // last row uses colons and exact case: "/srv/App/lib/" goes as a subfolder and "/opt/tesmora"
    // by name, while "/srv/app/lib" and "/opt/TESMORA-x" stay.
    const Case cases[] = {
        {"same folder with a trailing backslash", Os::Windows, "C:\\Program Files\\Tesmora\\;C:\\Windows",
         "C:\\Windows"},
        {"other letter case and forward slashes", Os::Windows, "c:/program files/TESMORA;C:\\Windows",
         "C:\\Windows"},
        {"subfolders of the unpacked folder", Os::Windows, "C:\\temp\\UNPACK123\\Qt6\\bin;D:\\Tools",
         "D:\\Tools"},
        {"a sibling with the same prefix stays", Os::Windows, "C:\\Program Files\\TesmoraTools;C:\\Windows",
         "C:\\Program Files\\TesmoraTools;C:\\Windows"},
        {"earlier installs by name", Os::Windows,
         "D:\\Old\\Tesmora;D:\\x\\tesmora_v1\\_internal;D:\\a\\Tesmora\\bin;D:\\Keep", "D:\\Keep"},
        {"_internal of another program stays", Os::Windows, "D:\\Other\\_internal;D:\\Keep",
         "D:\\Other\\_internal;D:\\Keep"},
        {"blank entries dropped, others kept verbatim", Os::Windows,
         ";  ;C:\\Windows\\ ;;%SystemRoot%\\system32;", "C:\\Windows\\ ;%SystemRoot%\\system32"},
        {"only program folders leaves nothing", Os::Windows,
         "C:\\Program Files\\Tesmora;C:\\PROGRAM FILES\\tesmora\\", ""},
        {"posix compares letter case", Os::Linux,
         "/srv/App:/srv/App/lib/:/srv/app/lib:/opt/TESMORA-x:/opt/tesmora:/usr/bin::",
         "/srv/app/lib:/opt/TESMORA-x:/usr/bin"},
    };
    // Written with a trailing slash, while the input has "/srv/App" without one, so the two must
    // be compared without regard to it.
    const QStringList posix_dirs = {QStringLiteral("/srv/App/")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filter_program_path_entries(c.input, c.os == Os::Windows ? win_dirs : posix_dirs, c.os),
                  c.expected);
    }
}

// Cleans the stored PATH of the user and of the machine in one run. Both change, but other
// programs are told once, after all writes, not once for each scope.
TEST_F(FrozenRuntimeTest, PersistentPathsAreCleanedAndBroadcastOnce) {
    set_frozen_runtime_override(true);
    fake().os_value = Os::Windows;
    fake().exe_dir = QStringLiteral("C:\\Program Files\\Tesmora");
    // Both entries belong to the program, so nothing remains and the whole value has to go. The
    // machine value below keeps one foreign entry and is rewritten.
    fake().env_paths[Scope::User] = {
        QStringLiteral("C:\\Program Files\\Tesmora\\;c:\\program files\\tesmora\\_internal"), 2};
    fake().env_paths[Scope::Machine] = {QStringLiteral("C:\\Windows;C:\\Program Files\\Tesmora"), 1};

    configure_frozen_runtime();

    EXPECT_EQ(fake().env_paths.count(Scope::User), 0u);  // deleted, not left empty
    ASSERT_EQ(fake().env_paths.count(Scope::Machine), 1u);
    EXPECT_EQ(fake().env_paths[Scope::Machine].value, QStringLiteral("C:\\Windows"));
    EXPECT_EQ(fake().env_paths[Scope::Machine].type, 1);  // the type as read
    EXPECT_EQ(fake().broadcasts, 1);
    EXPECT_EQ(fake().dll_directory_resets, 1);

    // Nothing left to clean: no write, no broadcast.
    configure_frozen_runtime();
    // Still 1 from the first run: cleaning is repeatable, and a start with nothing to clean causes
    // no notice.
    EXPECT_EQ(fake().broadcasts, 1);
}

// A user without administrator rights cannot change the machine value. The start must go on
// regardless, with the value untouched and no broadcast, since nothing was written.
TEST_F(FrozenRuntimeTest, KeyWithoutRightsIsSkipped) {
    set_frozen_runtime_override(true);
    fake().os_value = Os::Windows;
    fake().exe_dir = QStringLiteral("C:\\Tesmora");
    fake().env_paths[Scope::Machine] = {QStringLiteral("C:\\Tesmora;C:\\Windows"), 2};
    fake().read_only_scopes.insert(Scope::Machine);

    configure_frozen_runtime();
    EXPECT_EQ(fake().env_paths[Scope::Machine].value, QStringLiteral("C:\\Tesmora;C:\\Windows"));
    EXPECT_EQ(fake().broadcasts, 0);
}

// Runs the same call twice on one folder layout, first as a development run and then as a packaged
// one. The order matters, because the packaged run deletes files and rewrites PATH, which the
// first half needs intact.
TEST_F(FrozenRuntimeTest, PackagedRunPreparesTheProcess) {
    const QString unpacked = root() + QStringLiteral("/unpacked");
    const QString exe = root() + QStringLiteral("/exe");
    // Plugin folders for both Qt versions exist. With TESMORA_QT5 unset by the fixture, the
    // variables checked below must point into Qt6.
    for (const char* dir : {"Qt6/bin", "Qt6/plugins/platforms", "Qt5/plugins/platforms", "Qt6/qml"})
        QDir().mkpath(unpacked + u'/' + QLatin1StringView(dir));
    write_file(QStringLiteral("unpacked/d3d11.dll"), "x");
    write_file(QStringLiteral("unpacked/opengl32.dll"), "x");
    write_file(QStringLiteral("unpacked/keep.dll"), "x");
    write_file(QStringLiteral("unpacked/certs/cacert.pem"), "x");
    fake().exe_dir = exe;
    fake().unpacked = unpacked;
    // Set in advance to show that a certificate file chosen by the user wins over the bundled
    // certs/cacert.pem.
    qputenv("SSL_CERT_FILE", "/etc/ssl/mine.pem");
    // Joined with colons, which fits a system other than Windows. The test leaves the fake's
    // system at its default and relies on that.
    qputenv("PATH", (exe + u':' + unpacked + QStringLiteral("/Qt6/bin:/usr/bin")).toUtf8());

    set_frozen_runtime_override(false);
    configure_frozen_runtime();  // a development run is left alone
    EXPECT_TRUE(QFileInfo::exists(unpacked + QStringLiteral("/d3d11.dll")));
    EXPECT_EQ(qgetenv("PATH"), (exe + u':' + unpacked + QStringLiteral("/Qt6/bin:/usr/bin")).toUtf8());

    set_frozen_runtime_override(true);
    configure_frozen_runtime();
    // The executable folder and the Qt6/bin folder below the unpacked one are both removed, which
    // leaves the one foreign entry.
    EXPECT_EQ(qgetenv("PATH"), QByteArray("/usr/bin"));
    // These two libraries are deleted by name from the unpacked folder. keep.dll lies beside them
    // and must survive.
    EXPECT_FALSE(QFileInfo::exists(unpacked + QStringLiteral("/d3d11.dll")));
    EXPECT_FALSE(QFileInfo::exists(unpacked + QStringLiteral("/opengl32.dll")));
    EXPECT_TRUE(QFileInfo::exists(unpacked + QStringLiteral("/keep.dll")));
    // The order is checked too: the unpacked folder is added before its Qt6/bin subfolder.
    EXPECT_EQ(fake().library_dirs, (QStringList{unpacked, unpacked + QStringLiteral("/Qt6/bin")}));
    EXPECT_EQ(fake().dll_directory_resets, 0);  // Windows only
    EXPECT_EQ(qEnvironmentVariable("QT_PLUGIN_PATH"), unpacked + QStringLiteral("/Qt6/plugins"));
    EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"),
              unpacked + QStringLiteral("/Qt6/plugins/platforms"));
    EXPECT_EQ(qEnvironmentVariable("QML2_IMPORT_PATH"), unpacked + QStringLiteral("/Qt6/qml"));
    EXPECT_EQ(qEnvironmentVariable("SSL_CERT_FILE"), QStringLiteral("/etc/ssl/mine.pem"));
}

// The switch is on for "1", "yes" and "true" after trimming and without regard to letter case.
// Other text, such as "on", counts as off, just like an empty or unset variable.
TEST_F(FrozenRuntimeTest, OlderWindowsSwitchLowersTheMinimum) {
    struct Case {
        const char* value;
        quint32 expected;
    };
    const Case cases[] = {{" YES ", 9600}, {"1", 9600}, {"True", 9600},
                          {"on", 17763},   {"", 17763}, {nullptr, 17763}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        c.value ? qputenv("TESMORA_QT5", c.value) : qunsetenv("TESMORA_QT5");
        EXPECT_EQ(min_windows_build(), c.expected);
    }
}

// The rows sit on both sides of each limit: 17762 and 17763 for the standard build, 9599 and 9600
// with the switch set. A build of 0, meaning it could not be read, is refused on Windows, while on
// Linux the number is not looked at.
TEST_F(FrozenRuntimeTest, WindowsGateRefusesOldAndUnreadableBuilds) {
    const QString standard_0 = QStringLiteral(
                                   "Bản Tesmora chuẩn cần Windows 10 bản 1809 (tháng 10/2018) hoặc mới hơn, "
                                   "hoặc Windows 11 — máy 64-bit.\n\n"
                                   "Máy này đang dùng Windows build 0 (quá cũ).\n\n"
                                   "Máy Win10 cũ: tải bản Windows 10 cũ (Pellaro) trên trang tải Tesmora.\n"
                                   "Hoặc cập nhật Windows rồi dùng file Setup chuẩn.\n\nHỗ trợ: ") +
                               SUPPORT_PHONE;
    const QString shim_9599 =
        QStringLiteral(
            "Bản Tesmora cho máy cũ cần Windows 8.1, Windows 10 (mọi bản) hoặc Windows 11 — 64-bit.\n\n"
            "Máy này đang dùng Windows build 9599.\n\n"
            "Không hỗ trợ Windows 7, Windows 8.0, hoặc máy 32-bit.\n\nHỗ trợ: ") +
        SUPPORT_PHONE;
    struct Case {
        Os os;
        quint32 build;
        bool shim;
        QString message;  // empty: starts
    };
    const Case cases[] = {
        {Os::Windows, 17762, false,
         QString(standard_0).replace(QStringLiteral("build 0"), QStringLiteral("build 17762"))},
        {Os::Windows, 17763, false, {}},
        {Os::Windows, 0, false, standard_0},
        {Os::Windows, 9599, true, shim_9599},
        {Os::Windows, 9600, true, {}},
        {Os::Linux, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "build " << c.build << " shim " << c.shim);
        fake().os_value = c.os;
        fake().build = c.build;
        // One fake serves all rows, so the records of the row before must go, or a passing row
        // would appear to have shown a box.
        fake().error_boxes.clear();
        fake().exit_codes.clear();
        c.shim ? qputenv("TESMORA_QT5", "yes") : qunsetenv("TESMORA_QT5");

        // Returns even when the start is refused, because the fake notes the exit code instead of
        // ending the test process.
        ensure_supported_windows();

        if (c.message.isEmpty()) {
            EXPECT_TRUE(fake().error_boxes.empty());
            EXPECT_TRUE(fake().exit_codes.empty());
        } else {
            // Guards the index below: with no box recorded, reading element 0 would be undefined.
            ASSERT_EQ(fake().error_boxes.size(), 1u);
            EXPECT_EQ(fake().error_boxes[0].title, QStringLiteral("Tesmora không chạy được trên máy này"));
            EXPECT_EQ(fake().error_boxes[0].text, c.message);
            EXPECT_EQ(fake().exit_codes, std::vector<int>{1});
        }
    }
}

// The same failure is reported on two systems. The Windows text puts a line with the build number
// before the loader's error, and the Linux text leaves that line out; the closing advice is the
// same in both.
TEST_F(FrozenRuntimeTest, QtLoadFailureNamesTheBuildAndTheError) {
    const QString tail = QStringLiteral(
                             "\n\nThường gặp trên Windows 10 chưa cập nhật. Cần bản 1809 (tháng 10/2018, số "
                             "hiệu 17763) trở lên, hoặc "
                             "Windows 11.\n\nVào Cài đặt → Windows Update, cài hết cập nhật, khởi động lại, "
                             "rồi cài file Setup chuẩn "
                             "(không cần bản Pellaro).\n\nHỗ trợ: ") +
                         SUPPORT_PHONE;
    fake().os_value = Os::Windows;
    fake().build = 19045;
    explain_qt_import_failure(QStringLiteral("DLL load failed"));
    fake().os_value = Os::Linux;
    explain_qt_import_failure(QStringLiteral("libQt6Widgets.so.6: not found"));

    ASSERT_EQ(fake().error_boxes.size(), 2u);
    EXPECT_EQ(fake().error_boxes[0].title, QStringLiteral("Tesmora không chạy được trên máy này"));
    EXPECT_EQ(
        fake().error_boxes[0].text,
        QStringLiteral("Không mở được giao diện Tesmora.\n\nWindows build: 19045\nDLL load failed") + tail);
    EXPECT_EQ(fake().error_boxes[1].text,
              QStringLiteral("Không mở được giao diện Tesmora.\n\nlibQt6Widgets.so.6: not found") + tail);
    // Each call asks for exit code 1, so a failed load ends the program on either system.
    EXPECT_EQ(fake().exit_codes, (std::vector<int>{1, 1}));
}

}  // namespace
