/*
 * Makes the desktop and menu entries that open the program, by a different route on each system: a
 * PowerShell script on Windows, a Finder copy plus a symbolic link on macOS, a text file written
 * directly on Linux. install_shortcuts picks the route from platform().os(), and the installer it
 * calls asks the same object for the executable's path. Helpers return a ShortcutItem holding the
 * path made or an error text; installers gather the paths and stop at the first failure, leaving
 * earlier entries in place.
 */
#include "platform/shortcuts.h"

#include "diagnostics/logging.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr int POWERSHELL_TIMEOUT_MS = 30'000;
// Copying a whole bundle gets four times the wait of a shortcut script: 120 seconds against 30.
constexpr int FINDER_COPY_TIMEOUT_MS = 120'000;

const QString WINDOWS_SHORTCUT_NAME = QStringLiteral("Tesmora.lnk");
const QString LINUX_LAUNCHER_NAME = QStringLiteral("tesmora.desktop");

// A path compared by what it points at; a path that does not exist yet is
// compared by its cleaned absolute form.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    // canonicalFilePath follows symbolic links and returns an empty string when nothing exists at
    // the path, which selects the fallback below.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString command_failure_text(const Platform::CommandResult& result) {
    if (!result.error.isEmpty())
        return result.error;
    return QStringLiteral("exit code %1").arg(result.exit_code);
}

// --- macOS -----------------------------------------------------------------

QString find_app_bundle(const QString& executable) {
    // Each pass goes up one folder: /Applications/Tesmora.app/Contents/MacOS/tesmora reaches the
    // bundle after three steps. A program outside a bundle yields an empty path.
    QString path = resolved(executable);
    while (!path.isEmpty()) {
        if (path.endsWith(QStringLiteral(".app")))
            return path;
        const QString parent = QFileInfo(path).absolutePath();
        // The root is its own parent, so without this stop the walk would never end for a program
        // outside a bundle.
        if (parent == path)
            break;
        path = parent;
    }
    return {};
}

ShortcutItem copy_to_applications(const QString& bundle) {
    const QString destination = QDir(platform().applications_dir()).filePath(QFileInfo(bundle).fileName());
    // A program already in the applications folder counts as installed. Without this test Finder
    // would be told to replace the bundle with itself.
    if (resolved(bundle) == resolved(destination))
        return {true, destination};

    // Both paths go in through one arg call, which fills the places in a single pass, so a bundle
    // name containing "%2" is left as it is.
    const QString script =
        QStringLiteral(
            "tell application \"Finder\" to duplicate (POSIX file %1 as alias) to "
            "(POSIX file %2 as alias) with replacing")
            .arg(applescript_string(bundle), applescript_string(platform().applications_dir()));
    const Platform::CommandResult result = platform().run_command(
        QStringLiteral("osascript"), {QStringLiteral("-e"), script}, FINDER_COPY_TIMEOUT_MS);
    // Covers a command that did not start, ran out of time or met an error in the runner. A
    // refusal by Finder arrives below instead, as a non-zero exit code.
    if (!result.started || result.timed_out || !result.error.isEmpty()) {
        const QString error = command_failure_text(result);
        qCCritical(lc_config).noquote() << QStringLiteral("Applications install error: %1").arg(error);
        return {false, error};
    }
    if (result.exit_code != 0) {
        const QString output = result.error_output.trimmed();
        qCCritical(lc_config).noquote() << QStringLiteral("Applications install failed: %1").arg(output);
        return {false, output.isEmpty() ? QStringLiteral("Không thể thêm vào Applications.") : output};
    }
    return {true, destination};
}

ShortcutItem make_desktop_link(const QString& target) {
    const QString link = QDir(platform().desktop_dir()).filePath(QFileInfo(target).fileName());
    // Equal when a desktop link already leads to the target, or when the target itself lies on the
    // desktop. In the second case, going on would meet the bundle as a real folder and report a
    // failure.
    if (resolved(link) == resolved(target))
        return {true, link};

    const auto fail = [](const QString& error) {
        qCCritical(lc_config).noquote() << QStringLiteral("Desktop link error: %1").arg(error);
        return ShortcutItem{false, error};
    };
    const QFileInfo existing(link);
    // The link test comes first because exists() follows links and is false for one whose target
    // is gone. Such a dangling link would slip past that test and block the new one.
    if (existing.isSymLink()) {
        // Only a link is ours to replace; removing it leaves what it points at alone.
        if (!QFile::remove(link))
            return fail(QStringLiteral("cannot remove the old link %1").arg(link));
    } else if (existing.exists()) {
        // A real file or folder here may be someone's work (or a whole copy of
        // the program): it is never deleted to make room for a link.
        return fail(QStringLiteral("%1 exists and is not a link").arg(link));
    }
    QFile target_file(target);
    if (!target_file.link(link))
        return fail(target_file.errorString());
    return {true, link};
}

// --- Linux -----------------------------------------------------------------

// Desktop-entry strings escape the backslash and control characters.
QString escape_entry_value(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// with the characters that stay special inside quotes escaped, and "%"
// doubled so it is not read as a field code.
QString exec_argument(const QString& argument) {
    static const QString RESERVED = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    // An empty argument needs quotes too, or it would vanish from the command line.
    bool needs_quotes = argument.isEmpty();
    for (const QChar c : argument)
        needs_quotes = needs_quotes || RESERVED.contains(c);
    QString out;
    // For example, /opt/My App/50% becomes "/opt/My App/50%%": the space asks for the quotes,
    // while the percent sign is doubled with or without them.
    for (const QChar c : argument) {
        if (needs_quotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        out += c;
        if (c == u'%')
            out += u'%';
    }
    return needs_quotes ? u'"' + out + u'"' : out;
}

ShortcutItem write_launcher(const QString& folder, const QString& content, bool executable) {
    const QString path = QDir(folder).filePath(LINUX_LAUNCHER_NAME);
    const auto fail = [&](const QString& error) {
        qCCritical(lc_config).noquote() << QStringLiteral("Shortcut error: %1").arg(error);
        return ShortcutItem{false, error};
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create %1").arg(folder));
    // QSaveFile writes to a temporary file and puts it in place at commit, so an existing launcher
    // stays whole if something fails before that. A failed write also makes commit return false,
    // so testing commit covers both.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    file.write(content.toUtf8());
    if (!file.commit())
        return fail(file.errorString());
    // Desktops refuse to start a launcher on the desktop that is not executable.
    if (executable) {
        // Runs after commit, when the file stands at its final path. The new bits are added to the
        // present ones, so read and write access stay as they were.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                        QFileDevice::ExeOther);
    }
    return {true, path};
}

}  // namespace

// O'Brien becomes 'O''Brien'. A typographic quote is doubled with itself, not with a plain
// apostrophe, so PowerShell reads the original text back.
QString powershell_quote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'\'';
    for (const QChar c : text) {
        out += c;
        // PowerShell ends a single-quoted string at the apostrophe and at the
        // typographic single quotes alike.
        if (c == u'\'' || c == QChar(0x2018) || c == QChar(0x2019) || c == QChar(0x201A) ||
            c == QChar(0x201B))
            out += c;
    }
    out += u'\'';
    return out;
}

QString applescript_string(const QString& text) {
    QString out = text;
    // Backslashes go first: those added for quotes on the next line would otherwise be doubled as
    // well, and the quote would end the literal.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return u'"' + out + u'"';
}

QString desktop_entry_text(const QString& executable, const LauncherInfo& launcher) {
    const QString& icon_path = launcher.icon_path;
    // A line break would end the entry's line and turn the rest of the path into a line of its
    // own. install_linux_shortcuts takes the empty result as a failure.
    for (const QString& value : {executable, icon_path}) {
        if (value.contains(u'\n') || value.contains(u'\r'))
            return {};
    }
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tesmora\n");
    text += QStringLiteral("Comment=") + escape_entry_value(launcher.title) + u'\n';
    // Two layers, applied in the reverse of the order in which they are read: quoting belongs to
    // the command line, escaping to the file's strings. A dollar sign becomes \$ in the first step
    // and \\$ in the second.
    text += QStringLiteral("Exec=") + escape_entry_value(exec_argument(executable)) + u'\n';
    // Not a command line, so the folder gets neither quotes nor doubled percent signs.
    text += QStringLiteral("Path=") + escape_entry_value(QFileInfo(executable).absolutePath()) + u'\n';
    if (!icon_path.isEmpty())
        text += QStringLiteral("Icon=") + escape_entry_value(icon_path) + u'\n';
    text += QStringLiteral("Terminal=false\nCategories=Education;Office;\n");
    return text;
}

ShortcutInstall install_shortcuts(const LauncherInfo& launcher, bool desktop, bool start_menu) {
    switch (platform().os()) {
        case Platform::Os::Windows:
            return install_windows_shortcuts(launcher, desktop, start_menu);
        case Platform::Os::MacOS:
            return install_macos_shortcuts(desktop, start_menu);
        case Platform::Os::Linux:
            return install_linux_shortcuts(launcher, desktop, start_menu);
    }
    // Reached only by a value outside the three cases; the default result reads as success with no
    // paths.
    return {};
}

ShortcutInstall install_windows_shortcuts(const LauncherInfo& launcher, bool desktop, bool start_menu) {
    const QString target = platform().executable_path();
    const QString working_dir = QFileInfo(target).absolutePath();
    ShortcutInstall result;
    // Keeps the path of a shortcut that worked. The error text goes no further than the log, since
    // ShortcutInstall has no place for it.
    const auto add = [&](const QString& path) {
        const ShortcutItem item = create_shortcut(path, target, working_dir, launcher.title);
        if (item.ok)
            result.paths.append(item.value);
        return item.ok;
    };
    if (desktop && !add(QDir(platform().desktop_dir()).filePath(WINDOWS_SHORTCUT_NAME))) {
        result.ok = false;
        return result;
    }
    // The subfolder need not exist yet: create_shortcut makes missing folders before it runs the
    // script.
    if (start_menu && !add(QDir(platform().applications_dir())
                               .filePath(QStringLiteral("Tesmora/") + WINDOWS_SHORTCUT_NAME))) {
        result.ok = false;
        return result;
    }
    return result;
}

ShortcutItem create_shortcut(const QString& shortcut_path, const QString& target_path,
                             const QString& working_dir, const QString& description) {
    const QString folder = QFileInfo(shortcut_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        const QString error = QStringLiteral("cannot create %1").arg(folder);
        qCCritical(lc_config).noquote() << QStringLiteral("Shortcut error: %1").arg(error);
        return {false, error};
    }
    // Separators are turned to backslashes before quoting, and the four values are filled in one
    // pass, so a "%3" within a path or description is not taken for a placeholder.
    const QString script =
        QStringLiteral(
            "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(%1); $s.TargetPath = %2; "
            "$s.WorkingDirectory = %3; $s.Description = %4; $s.Save()")
            .arg(powershell_quote(QDir::toNativeSeparators(shortcut_path)),
                 powershell_quote(QDir::toNativeSeparators(target_path)),
                 powershell_quote(QDir::toNativeSeparators(working_dir)), powershell_quote(description));
    // -NoProfile keeps the user's profile scripts from running first, where they could take time
    // or change what the command does.
    const Platform::CommandResult result =
        platform().run_command(QStringLiteral("powershell"),
                               {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                                QStringLiteral("Bypass"), QStringLiteral("-Command"), script},
                               POWERSHELL_TIMEOUT_MS);
    if (!result.started || result.timed_out || !result.error.isEmpty()) {
        const QString error = command_failure_text(result);
        qCCritical(lc_config).noquote() << QStringLiteral("Shortcut error: %1").arg(error);
        return {false, error};
    }
    if (result.exit_code != 0) {
        // The script's own reason is on the error output; when that is blank a fixed sentence
        // stands in, so a failed item still has a text to show.
        const QString output = result.error_output.trimmed();
        qCCritical(lc_config).noquote() << QStringLiteral("Shortcut failed: %1").arg(output);
        return {false, output.isEmpty() ? QStringLiteral("Không thể tạo shortcut.") : output};
    }
    return {true, shortcut_path};
}

ShortcutInstall install_macos_shortcuts(bool desktop, bool applications) {
    ShortcutInstall result;
    const QString bundle = find_app_bundle(platform().executable_path());
    // Outside a bundle there is nothing to copy or link. The result is ok with no paths, so a
    // caller must look at paths to learn whether anything was made.
    if (bundle.isEmpty()) {
        qCWarning(lc_config) << "macOS shortcuts skipped: not running from a .app bundle";
        return result;
    }
    // The copy is made before the link, so that the desktop leads to Applications rather than to
    // the place the program was started from, such as a mounted disk image.
    QString link_target = bundle;
    if (applications) {
        const ShortcutItem copy = copy_to_applications(bundle);
        if (!copy.ok) {
            result.ok = false;
            return result;
        }
        link_target = copy.value;
        result.paths.append(copy.value);
    }
    if (desktop) {
        const ShortcutItem link = make_desktop_link(link_target);
        if (!link.ok) {
            result.ok = false;
            return result;
        }
        result.paths.append(link.value);
    }
    return result;
}

ShortcutInstall install_linux_shortcuts(const LauncherInfo& launcher, bool desktop, bool applications_menu) {
    ShortcutInstall result;
    // With nothing asked for, the call succeeds before the path is examined, so a path that cannot
    // be written is no error here.
    if (!desktop && !applications_menu)
        return result;
    const QString content = desktop_entry_text(platform().executable_path(), launcher);
    if (content.isEmpty()) {
        qCCritical(lc_config) << "Shortcut error: the program path cannot be written into a launcher";
        result.ok = false;
        return result;
    }
    const auto add = [&](const QString& folder, bool executable) {
        const ShortcutItem item = write_launcher(folder, content, executable);
        if (item.ok)
            result.paths.append(item.value);
        return item.ok;
    };
    // The || stops at the first failure: when the desktop launcher cannot be written, the menu one
    // is not tried.
    if ((desktop && !add(platform().desktop_dir(), true)) ||
        (applications_menu && !add(platform().applications_dir(), false)))
        result.ok = false;
    return result;
}

ShortcutTexts shortcut_texts(Platform::Os os) {
    switch (os) {
        case Platform::Os::MacOS:
            return {QStringLiteral("• Thêm ứng dụng vào Applications và Desktop\n"),
                    QStringLiteral("tìm kiếm bằng Spotlight / Launchpad trên macOS."),
                    QStringLiteral("Thêm vào Applications (Launchpad & Spotlight)"),
                    QStringLiteral("Tesmora.app")};
        case Platform::Os::Windows:
            return {QStringLiteral("• Tạo biểu tượng trên Desktop và menu Start\n"),
                    QStringLiteral("tìm kiếm trong menu Start của Windows."),
                    QStringLiteral("Thêm vào menu Start (tìm kiếm được trong Windows)"),
                    QStringLiteral("Tesmora.exe")};
        case Platform::Os::Linux:
            // Linux leaves the switch to reach the shared return below, which also serves a value
            // outside the enum.
            break;
    }
    // The launcher goes into the desktop's applications menu.
    return {QStringLiteral("• Tạo biểu tượng trên Desktop và menu ứng dụng\n"),
            QStringLiteral("tìm kiếm trong menu ứng dụng."),
            QStringLiteral("Thêm vào menu ứng dụng (tìm kiếm được trong danh sách ứng dụng)"),
            QStringLiteral("tesmora")};
}
