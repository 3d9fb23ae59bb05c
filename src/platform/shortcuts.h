#pragma once

#include "platform/platform.h"

#include <QString>
#include <QStringList>

// Launchers that make the program easy to open after setup. Nothing here
// throws: every call reports whether it worked and what it made.

struct ShortcutInstall {
    bool ok = true;
    QStringList paths;  // what was made, in the order made
};

// What a launcher shows: the caller names the program and its logo.
struct LauncherInfo {
    QString title;      // the launcher's comment, the shortcut's description
    QString icon_path;  // empty for none
};

struct ShortcutItem {
    bool ok = false;
    QString value;  // the path made, or the error text
};

// The installer of the running platform: desktop and start-menu shortcuts on
// Windows, the Applications copy and a Desktop link on macOS (start_menu
// meaning Applications there), desktop-entry launchers on Linux.
ShortcutInstall install_shortcuts(const LauncherInfo& launcher, bool desktop = true, bool start_menu = true);

// "Tesmora.lnk" on the Desktop and in the per-user start menu's "Tesmora" folder.
ShortcutInstall install_windows_shortcuts(const LauncherInfo& launcher, bool desktop = true,
                                          bool start_menu = true);
// Writes one Windows shortcut through PowerShell; an existing one is overwritten.
ShortcutItem create_shortcut(const QString& shortcut_path, const QString& target_path,
                             const QString& working_dir, const QString& description);

ShortcutInstall install_macos_shortcuts(bool desktop = true, bool applications = true);

// "tesmora.desktop" on the desktop and in the applications menu folder.
ShortcutInstall install_linux_shortcuts(const LauncherInfo& launcher, bool desktop = true,
                                        bool applications_menu = true);

// Text as a single-quoted PowerShell string: every kind of single quote that
// PowerShell accepts is doubled, so no value can end the string early.
QString powershell_quote(const QString& text);
// Text as an AppleScript string literal.
QString applescript_string(const QString& text);
// The launcher file for the executable; empty when the path cannot be
// written into one (a line break in it).
QString desktop_entry_text(const QString& executable, const LauncherInfo& launcher);

// What the setup wizard calls the launchers of a platform: the line of its
// welcome page, the end of the shortcuts page's hint, the menu check box and
// the program file to open when no shortcut could be made.
struct ShortcutTexts {
    QString welcome_line;
    QString hint_tail;
    QString menu_check;
    QString program_file;
};
ShortcutTexts shortcut_texts(Platform::Os os);
