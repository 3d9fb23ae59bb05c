/*
 * Checks how install_shortcuts puts the program on the desktop and in the system's menu or
 * applications folder on Linux, Windows and macOS. A fake platform chooses the system, the folders
 * and the program path, records each command and lets a handler answer it, so no outside tool
 * runs. Files and links that the code makes itself land under a temporary root and are inspected
 * there. Where a tool would do the work, the tests read the recorded command instead. The fixtures
 * must set the fake's paths before the installer is called, since the expected paths are built
 * from the same values.
 */
#include "platform/shortcuts.h"

#include "config/resources.h"
#include "config/settings.h"

#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

using Os = Platform::Os;
using CommandResult = Platform::CommandResult;

// A command that ran to its end, with any exit code. started has to be set here because a result
// left at its defaults stands for a program that could not be started.
CommandResult finished(int exit_code, const QString& error_output = {}) {
    CommandResult result;
    result.started = true;
    result.exit_code = exit_code;
    result.error_output = error_output;
    return result;
}

// Reads the link itself without following it, so it also works when the target does not exist. A
// path that is missing or is no link gives an empty string.
QString link_target(const QString& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link.toStdString(), error);
    return error ? QString() : QString::fromStdString(target.string());
}

// Folders are made first because QFile does not create them. The ASSERT leaves just this helper,
// so a calling test goes on after a failure here, though it is still marked as failed.
void make_file(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Points the fake platform's home at the test's own home folder, so that what the installer writes
// can be found through home(). Derived fixtures call this SetUp first and then replace the values
// they need.
class ShortcutsTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        fake->home = home();
    }

    FakePlatformScope fake;
};

TEST_F(ShortcutsTest, WithBothFlagsOffNothingIsMadeOnAnyPlatform) {
    // The program sits inside an app bundle so that macOS would have something to copy and link.
    // Otherwise the macOS round would make nothing whatever the flags were.
    fake->exe_file = root() + QStringLiteral("/build/Tesmora.app/Contents/MacOS/tesmora");
    for (const Os os : {Os::Linux, Os::Windows, Os::MacOS}) {
        SCOPED_TRACE(int(os));
        fake->os_value = os;
        // The first flag asks for the desktop, the second for the applications menu or folder.
        const ShortcutInstall result = install_shortcuts(program_launcher(), false, false);
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.paths.isEmpty());
    }
    // Not even the lookup of the desktop folder may run when nothing is wanted.
    EXPECT_TRUE(fake->commands.empty());
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/Desktop")));
}

// --- Linux ------------------------------------------------------------------

TEST_F(ShortcutsTest, LinuxLaunchersGoToTheXdgDesktopAndTheApplicationsMenu) {
    // A program path with a blank, a percent sign and a dollar sign: the Exec
    // line must hand it over as one argument, taken literally.
    fake->exe_file = root() + QStringLiteral("/Chương trình/50% $HOME/tesmora");
    // The folder is deliberately not named Desktop, so the expected path can only come from the
    // command's answer and not from the fallback.
    const QString desktop = home() + QStringLiteral("/Bàn làm việc");
    // Only the exact call for DESKTOP gets an answer. It ends in a line break, as a tool prints
    // it, which the installer has to strip before using the path.
    fake->command_handler = [&](const FakePlatform::Command& command) {
        CommandResult result = finished(0);
        if (command.program == QStringLiteral("xdg-user-dir") && command.arguments == QStringList{"DESKTOP"})
            result.output = desktop + u'\n';
        return result;
    };

    const ShortcutInstall result = install_shortcuts(program_launcher(), true, true);

    ASSERT_TRUE(result.ok);
    const QString menu = home() + QStringLiteral("/.local/share/applications/tesmora.desktop");
    EXPECT_EQ(result.paths, QStringList({desktop + QStringLiteral("/tesmora.desktop"), menu}));
    const QString text = read_text(menu);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n"))) << text.toStdString();
    // In an Exec line a percent sign starts a field code, so it is doubled. The dollar sign ends
    // up with two backslashes: reading the value as a string turns them into one, and the quoting
    // rules then take that one as the escape for the dollar.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + root() +
                              QStringLiteral("/Chương trình/50%% \\\\$HOME/tesmora\"\n")))
        << text.toStdString();
    // The Path key has neither field codes nor argument quoting, so the same characters must stay
    // as they are. Escaping them here would name a folder that does not exist.
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nPath=") + root() + QStringLiteral("/Chương trình/50% $HOME\n")));
    EXPECT_EQ(read_text(result.paths[0]), text);
    // A launcher on the desktop starts only when it is executable.
    EXPECT_TRUE(QFileInfo(result.paths[0]).permission(QFileDevice::ExeOwner));
}

TEST_F(ShortcutsTest, LinuxDesktopFallsBackToHomeDesktopWhenXdgCannotTell) {
    fake->exe_dir = root() + QStringLiteral("/bin");
    struct Case {
        const char* name;
        std::function<CommandResult(const FakePlatform::Command&)> handler;
    };
    // An answer equal to the home folder counts as no desktop at all; otherwise the launcher would
    // land loose in the home folder. The empty handler leaves the fake platform without an answer
    // for the command.
    const Case cases[] = {
        {"xdg-user-dir missing", {}},
        {"answers the home folder",
         [&](const FakePlatform::Command&) {
             CommandResult result = finished(0);
             result.output = home() + u'\n';
             return result;
         }},
        {"fails", [](const FakePlatform::Command&) { return finished(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one home, so from the second on the launcher file already exists and the
        // installation has to succeed over it.
        fake->command_handler = c.handler;
        const ShortcutInstall result = install_shortcuts(program_launcher(), true, false);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.paths, QStringList{home() + QStringLiteral("/Desktop/tesmora.desktop")});
    }
}

TEST_F(ShortcutsTest, LinuxLauncherRefusesAProgramPathThatWouldBreakTheFile) {
    // A line break in the path would end the Exec line early and let the rest be read as a second
    // Exec key. No escape is attempted: the text comes back empty, and the installer then reports
    // failure without leaving a file in the menu.
    fake->exe_file = root() + QStringLiteral("/bin\nExec=rm -rf ~/tesmora");
    EXPECT_TRUE(desktop_entry_text(fake->exe_file, program_launcher()).isEmpty());
    const ShortcutInstall result = install_shortcuts(program_launcher(), true, true);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.paths.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.local/share/applications/tesmora.desktop")));
}

// --- Windows ----------------------------------------------------------------

TEST(PowershellQuote, DoublesEverySingleQuotePowershellAccepts) {
    // PowerShell reads the curly marks U+2018, U+2019, U+201A and U+201B as single quotes too, so
    // each is doubled with its own kind. The last quote row shows the count: one opening quote
    // plus a doubled one gives three at the start, and the same at the end. An empty text still
    // gives a pair of quotes, so it stays an argument.
    struct Row {
        QString in;
        QString out;
    };
    const Row rows[] = {
        {QStringLiteral("C:/Tesmora"), QStringLiteral("'C:/Tesmora'")},
        {QStringLiteral("O'Brien"), QStringLiteral("'O''Brien'")},
        {QStringLiteral("a\u2018b\u2019c\u201Ad\u201Be"),
         QStringLiteral("'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be'")},
        {QStringLiteral("'; Remove-Item -Recurse C:/ ; '"),
         QStringLiteral("'''; Remove-Item -Recurse C:/ ; '''")},
        {QString(), QStringLiteral("''")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(powershell_quote(row.in), row.out) << row.in.toStdString();
}

// The home folder holds both a plain and a curly quote, so a path put into a script without
// powershell_quote would end its string early. From here on fake->home differs from home(), and
// the link helpers use the former.
class WindowsShortcutsTest : public ShortcutsTest {
protected:
    void SetUp() override {
        ShortcutsTest::SetUp();
        fake->os_value = Os::Windows;
        fake->home = root() + QStringLiteral("/Users/O'Brien\u2019s");
        fake->exe_file = root() + QStringLiteral("/Program Files/Tesmora/Tesmora.exe");
    }

    QString desktop_link() const { return fake->home + QStringLiteral("/Desktop/Tesmora.lnk"); }
    QString menu_link() const {
        return fake->home +
               QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tesmora/Tesmora.lnk");
    }
};

TEST_F(WindowsShortcutsTest, BothShortcutsAreMadeForAHomeWithQuotesInItsName) {
    // Success is only reported and no .lnk file is written, so the test judges the scripts and not
    // the files.
    fake->command_handler = [](const FakePlatform::Command&) { return finished(0); };

    const ShortcutInstall result = install_shortcuts(program_launcher(), true, true);

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.paths, QStringList({desktop_link(), menu_link()}));
    // An ASSERT, because the loop below indexes two commands and would read past the end if fewer
    // had been recorded.
    ASSERT_EQ(fake->commands.size(), 2u);
    const QString exe = powershell_quote(fake->exe_file);
    // The order matters: the desktop comes first and the start menu second, the same as in
    // result.paths.
    for (size_t i = 0; i < 2; ++i) {
        const FakePlatform::Command& command = fake->commands[i];
        EXPECT_EQ(command.program, QStringLiteral("powershell"));
        EXPECT_EQ(command.timeout_ms, 30000);
        ASSERT_EQ(command.arguments.size(), 5);
        EXPECT_EQ(command.arguments.mid(0, 4),
                  QStringList({"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"}));
        // The script travels as one argument after -Command, so the quoting inside it is entirely
        // up to the code that builds it.
        const QString& script = command.arguments[4];
        const QString link = i == 0 ? desktop_link() : menu_link();
        EXPECT_TRUE(script.contains(QStringLiteral("CreateShortcut(") + powershell_quote(link) + u')'))
            << script.toStdString();
        EXPECT_TRUE(script.contains(QStringLiteral("/Users/O''Brien\u2019\u2019s/")));
        EXPECT_TRUE(script.contains(QStringLiteral("$s.TargetPath = ") + exe + u';'));
        EXPECT_TRUE(script.contains(QStringLiteral("$s.WorkingDirectory = ") +
                                    powershell_quote(QFileInfo(fake->exe_file).absolutePath()) + u';'));
        // Save has to come last, since a shortcut object writes nothing to disk until then and
        // properties set later would be lost.
        EXPECT_TRUE(script.endsWith(QStringLiteral("$s.Save()")));
    }
    // The start menu's own folder is made before PowerShell is asked.
    EXPECT_TRUE(QFileInfo(QFileInfo(menu_link()).absolutePath()).isDir());
}

TEST_F(WindowsShortcutsTest, AFailedShortcutStopsTheInstallationAndSaysWhy) {
    // paths_made lists what was finished before the failure: nothing when the desktop fails, the
    // desktop link when the start menu does.
    struct Case {
        const char* name;
        int fail_at;  // the command that fails (0 desktop, 1 start menu)
        CommandResult failure;
        QString error;
        QStringList paths_made;
    };
    // started keeps its default here, which marks a program that could not be run; the time-out
    // below did start but did not finish.
    CommandResult not_started;
    not_started.error = QStringLiteral("powershell: not found");
    CommandResult timed_out;
    timed_out.started = true;
    timed_out.timed_out = true;
    timed_out.error = QStringLiteral("powershell timed out after 30 s");
    // The reason comes from the command's error output, trimmed of its line break, when it ran and
    // failed. If it failed without a word, a general message is used, and if it did not start or
    // timed out, the platform's own error text is passed on.
    const Case cases[] = {
        {"refused with a message",
         0,
         finished(1, QStringLiteral("Access is denied.\r\n")),
         QStringLiteral("Access is denied."),
         {}},
        {"refused silently", 0, finished(1), QStringLiteral("Không thể tạo shortcut."), {}},
        {"powershell missing", 0, not_started, not_started.error, {}},
        {"time-out", 0, timed_out, timed_out.error, {}},
        {"start menu refused",
         1,
         finished(5, QStringLiteral("denied")),
         QStringLiteral("denied"),
         {desktop_link()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->commands.clear();
        // The fake records a command before it calls the handler, so size() - 1 is the index of
        // the command being answered. That only matches fail_at if the list is cleared before
        // every installation.
        fake->command_handler = [&](const FakePlatform::Command&) {
            return int(fake->commands.size()) - 1 == c.fail_at ? c.failure : finished(0);
        };
        const ShortcutInstall result = install_shortcuts(program_launcher(), true, true);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.paths, c.paths_made);
        // One command more than the index of the failing one means that nothing ran after the
        // failure.
        EXPECT_EQ(fake->commands.size(), size_t(c.fail_at + 1));

        // The list is cleared again so that this single shortcut is command 0. A case that fails
        // at command 1 therefore succeeds here and has no message to compare, hence the condition
        // below.
        fake->commands.clear();
        const ShortcutItem item = create_shortcut(desktop_link(), fake->exe_file, root(), APP_TITLE);
        if (c.fail_at == 0) {
            EXPECT_FALSE(item.ok);
            EXPECT_EQ(item.value, c.error);
        }
    }
}

// --- macOS ------------------------------------------------------------------

TEST(AppleScriptString, EscapesBackslashesAndQuotes) {
    // An ordinary path only gains the surrounding quotes.
    EXPECT_EQ(applescript_string(QStringLiteral("/Users/a/Tesmora.app")),
              QStringLiteral("\"/Users/a/Tesmora.app\""));
    // The input has a backslash followed by a quote, which must become two backslashes and then an
    // escaped quote, four characters in all. If the quote alone were escaped, the backslash before
    // it would cancel that escape and the text after it would run as script.
    EXPECT_EQ(applescript_string(QStringLiteral("/x\\\" & do shell script \"rm")),
              QStringLiteral("\"/x\\\\\\\" & do shell script \\\"rm\""));
}

class MacShortcutsTest : public ShortcutsTest {
protected:
    // Both target folders are created here because the tests expect them to exist, as on a real
    // Mac. The program file is made too, and commands succeed unless a test puts in another
    // handler.
    void SetUp() override {
        ShortcutsTest::SetUp();
        fake->os_value = Os::MacOS;
        fake->applications = root() + QStringLiteral("/Applications");
        fake->desktop = home() + QStringLiteral("/Desktop");
        QDir().mkpath(fake->applications);
        QDir().mkpath(fake->desktop);
        run_from(bundle());
        fake->command_handler = [](const FakePlatform::Command&) { return finished(0); };
    }

    QString bundle() const { return root() + QStringLiteral("/build/Tesmora.app"); }
    QString applications_copy() const { return fake->applications + QStringLiteral("/Tesmora.app"); }
    QString desktop_link() const { return fake->desktop + QStringLiteral("/Tesmora.app"); }

    // The program lies at Contents/MacOS inside the bundle, and this path is what tells the
    // installer which bundle is running. It can be called again within a test to move the program.
    void run_from(const QString& app_bundle) {
        fake->exe_file = app_bundle + QStringLiteral("/Contents/MacOS/tesmora");
        make_file(fake->exe_file);
    }
};

TEST_F(MacShortcutsTest, TheBundleIsCopiedToApplicationsAndTheDesktopLinkPointsToTheCopy) {
    const ShortcutInstall result = install_shortcuts(program_launcher(), true, true);

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.paths, QStringList({applications_copy(), desktop_link()}));
    // The fake command copies nothing, so this link points to a bundle that is not there. Reading
    // the link without following it is what makes the check possible.
    EXPECT_EQ(link_target(desktop_link()), applications_copy());
    // Only the copy needs a command; the link is made by the code itself.
    ASSERT_EQ(fake->commands.size(), 1u);
    const FakePlatform::Command& command = fake->commands[0];
    EXPECT_EQ(command.program, QStringLiteral("osascript"));
    EXPECT_EQ(command.timeout_ms, 120000);
    ASSERT_EQ(command.arguments.size(), 2);
    EXPECT_EQ(command.arguments[0], QStringLiteral("-e"));
    EXPECT_TRUE(command.arguments[1].contains(QStringLiteral("duplicate (POSIX file ") +
                                              applescript_string(bundle())));
    // Without this ending, Finder would refuse to copy over a bundle left by an earlier
    // installation.
    EXPECT_TRUE(command.arguments[1].endsWith(QStringLiteral("with replacing")));
}

TEST_F(MacShortcutsTest, TheDesktopLinkPointsToTheRunningBundleWhenNoCopyIsMade) {
    struct Case {
        const char* name;
        bool runs_from_applications;
        bool applications;
        QStringList paths;
        QString target;
    };
    // When the program already runs from the applications folder, its path is still reported as
    // the first result although nothing is copied. Copying a bundle over itself while it runs is
    // what the empty command list rules out.
    const Case cases[] = {
        {"applications off", false, false, {desktop_link()}, bundle()},
        {"already in Applications", true, true, {applications_copy(), desktop_link()}, applications_copy()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link made by the previous case, so the target read below must come from this
        // round. QFile::remove deletes the link and not the bundle it points to.
        QFile::remove(desktop_link());
        fake->commands.clear();
        run_from(c.runs_from_applications ? applications_copy() : bundle());
        const ShortcutInstall result = install_shortcuts(program_launcher(), true, c.applications);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.paths, c.paths);
        EXPECT_EQ(link_target(desktop_link()), c.target);
        EXPECT_TRUE(fake->commands.empty());
    }
}

TEST_F(MacShortcutsTest, OnlyAnOldLinkOnTheDesktopIsReplaced) {
    // An earlier link, even one whose target is gone, makes way for the new one.
    QFile(root() + QStringLiteral("/old/Tesmora.app")).link(desktop_link());
    // Confirms the starting point: the link exists although its target does not. QFileInfo::exists
    // follows links and would report nothing here, so the installer cannot rely on it to find an
    // old link.
    ASSERT_TRUE(QFileInfo(desktop_link()).isSymLink());
    ShortcutInstall result = install_shortcuts(program_launcher(), true, false);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(link_target(desktop_link()), bundle());

    // A real folder or file of that name is someone's and stays as it is.
    struct Case {
        const char* name;
        QString inside;  // a file inside the item; empty: the item is a plain file
    };
    // With a text in inside, make_file creates the folder Tesmora.app around that file; with an
    // empty one, Tesmora.app is the file itself.
    const Case cases[] = {
        {"folder with contents", QStringLiteral("/Contents/Info.plist")},
        {"plain file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first round this clears the link made above, so that make_file does not write
        // through it into the bundle.
        QFile::remove(desktop_link());
        make_file(desktop_link() + c.inside);
        result = install_shortcuts(program_launcher(), true, false);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.paths.isEmpty());
        EXPECT_FALSE(QFileInfo(desktop_link()).isSymLink());
        // Still finding the file shows that the item was not deleted or swapped before the failure
        // was reported.
        EXPECT_TRUE(QFileInfo(desktop_link() + c.inside).isFile());
        // Frees the name for the next case, which needs a plain file where this one had a folder.
        QDir(desktop_link()).removeRecursively();
    }
}

TEST_F(MacShortcutsTest, AFailedCopyStopsBeforeTheDesktopLink) {
    // Exit code 1 stands for a copy that Finder refused.
    fake->command_handler = [](const FakePlatform::Command&) { return finished(1); };
    const ShortcutInstall result = install_shortcuts(program_launcher(), true, true);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.paths.isEmpty());
    // A link made anyway would point to a copy that does not exist.
    EXPECT_FALSE(QFileInfo(desktop_link()).isSymLink());
}

TEST_F(MacShortcutsTest, OutsideABundleNothingIsMade) {
    // No parent folder of this path is an app bundle, so there is nothing to copy or to link to.
    fake->exe_file = root() + QStringLiteral("/build/bin/tesmora");
    make_file(fake->exe_file);
    const ShortcutInstall result = install_shortcuts(program_launcher(), true, true);
    // This counts as success with no paths, so callers that want to know whether something was
    // made have to look at paths and not at ok.
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.paths.isEmpty());
    EXPECT_TRUE(fake->commands.empty());
    EXPECT_TRUE(QDir(fake->desktop).isEmpty());
}

}  // namespace
