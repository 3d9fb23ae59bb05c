/*
 * Prepares the environment of a packaged run and ends the program on a Windows build that is too
 * old. configure_frozen_runtime() takes the program's folders out of the search paths, deletes
 * conflicting libraries and then points the loader and Qt at the bundled folders, which has to
 * happen before Qt loads its libraries and plug-ins. ensure_supported_windows() compares the build
 * with the minimum for the chosen edition. Facts about the system come from platform(), while
 * filter_program_path_entries() works on its arguments alone.
 */
#include "config/frozen_runtime.h"

#include "config/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QStringList FORBIDDEN_BUNDLE_DLLS = {
    QStringLiteral("d2d1.dll"),           QStringLiteral("d3d9.dll"),
    QStringLiteral("dxgi.dll"),           QStringLiteral("d3d10.dll"),
    QStringLiteral("d3d11.dll"),          QStringLiteral("d3d12.dll"),
    QStringLiteral("ddraw.dll"),          QStringLiteral("glu32.dll"),
    QStringLiteral("dwrite.dll"),         QStringLiteral("dxcore.dll"),
    QStringLiteral("d3d10_1.dll"),        QStringLiteral("opengl32.dll"),
    QStringLiteral("d3dcompiler_43.dll"), QStringLiteral("d3dcompiler_46.dll"),
    QStringLiteral("d3dcompiler_47.dll")};

namespace {

QChar path_list_separator(Platform::Os os) {
    // A colon cannot separate Windows entries because it follows the drive letter.
    return os == Platform::Os::Windows ? u';' : u':';
}
QChar dir_separator(Platform::Os os) {
    return os == Platform::Os::Windows ? u'\\' : u'/';
}

// The form in which two spellings of one folder compare equal: Windows
// ignores letter case and accepts both slashes; trailing separators never matter.
QString path_key(const QString& entry, Platform::Os os) {
    // On Windows " C:/Tesmora/Bin/ " becomes "c:\tesmora\bin".
    QString key = entry.trimmed();
    if (key.isEmpty())
        return key;
    if (os == Platform::Os::Windows) {
        // cleanPath() works on forward slashes, so the text is converted for it and turned back
        // afterwards to match dir_separator().
        key.replace(u'\\', u'/');
        key = QDir::cleanPath(key);
        key.replace(u'/', u'\\');
        key = key.toLower();
    } else {
        key = QDir::cleanPath(key);
    }
    // Cleaning leaves the slash of a root, so it is cut here: "C:\" becomes "c:", and "/" becomes
    // empty and matches nothing.
    while (key.endsWith(u'/') || key.endsWith(u'\\'))
        key.chop(1);
    return key;
}

// Expects keys made by path_key() for the same system; a raw path could miss its match.
bool belongs_to_program(const QString& key, const QStringList& program_keys, Platform::Os os) {
    if (key.isEmpty())
        return false;
    const QChar sep = dir_separator(os);
    for (const QString& program : program_keys) {
        // The added separator limits the prefix to real subfolders: with c:\app as the program
        // folder, c:\app\bin matches and c:\app2 does not.
        if (key == program || key.startsWith(program + sep))
            return true;
    }
    // Folders of earlier installs elsewhere, recognised by name.
    const QString low = key.toLower();
    const QString name = QStringLiteral("tesmora");
    // Matches d:\tesmora-2\_internal by the first test, d:\old\tesmora by the second and
    // d:\tesmora\bin by the third. The second looks only at the ending, so a folder called
    // mytesmora matches too.
    return (low.contains(name) && low.contains(QStringLiteral("_internal"))) || low.endsWith(name) ||
           low.contains(sep + name + sep);
}

QStringList program_dirs() {
    QStringList dirs{platform().executable_dir()};
    const QString unpacked = platform().unpacked_dir();
    if (!unpacked.isEmpty())
        dirs.append(unpacked);
    return dirs;
}

// Existing values win, whether they came from outside or from an earlier call here; the order of
// the plug-in folders below relies on that.
void set_env_default(const char* name, const QString& value) {
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, QFile::encodeName(value));
}

void clean_process_path(const QStringList& dirs, Platform::Os os) {
    if (!qEnvironmentVariableIsSet("PATH"))
        return;
    const QString path = qEnvironmentVariable("PATH");
    const QString filtered = filter_program_path_entries(path, dirs, os);
    // Blank entries are dropped as well, so PATH may be rewritten even when it held no program
    // folder.
    if (filtered != path)
        qputenv("PATH", QFile::encodeName(filtered));
}

// An installer of an earlier version may have put the program's folders into
// the persistent Path; other programs would then load our libraries.
void clean_persistent_paths(const QStringList& dirs) {
    Platform& p = platform();
    bool changed = false;
    // Each scope is handled alone: a refused write to the machine Path, which needs administrator
    // rights, does not undo the user's.
    for (const Platform::EnvScope scope : {Platform::EnvScope::User, Platform::EnvScope::Machine}) {
        const std::optional<Platform::RegistryString> current = p.read_env_path(scope);
        if (!current || current->value.isEmpty())
            continue;
        const QString filtered = filter_program_path_entries(current->value, dirs, Platform::Os::Windows);
        if (filtered == current->value)
            continue;
        bool ok;
        // With no entry left the variable is deleted, and an empty value is written only if the
        // deletion fails.
        if (filtered.isEmpty()) {
            ok = p.delete_env_path(scope) || p.write_env_path(scope, {QString(), current->type});
        } else {
            // The type that was read is written back, because references such as %SystemRoot%
            // expand only under the matching registry type.
            ok = p.write_env_path(scope, {filtered, current->type});
        }
        changed = changed || ok;
    }
    // One notice after both scopes, sent only if at least one change succeeded.
    if (changed)
        p.broadcast_environment_change();
}

}  // namespace

QString bundle_dir() {
    const QString unpacked = platform().unpacked_dir();
    return unpacked.isEmpty() ? platform().executable_dir() : unpacked;
}

QString exe_dir() {
    return base_dir();
}

QString filter_program_path_entries(const QString& path_list, const QStringList& program_dirs,
                                    Platform::Os os) {
    QStringList program_keys;
    for (const QString& dir : program_dirs) {
        // The folders get the same form as the entries they are compared with. An empty key must
        // stay out: with the separator added it would be "/" and match every absolute path on
        // Linux.
        const QString key = path_key(dir, os);
        if (!key.isEmpty())
            program_keys.append(key);
    }
    const QChar list_sep = path_list_separator(os);
    QStringList kept;
    for (const QString& entry : path_list.split(list_sep)) {
        if (entry.trimmed().isEmpty())
            continue;
        if (belongs_to_program(path_key(entry, os), program_keys, os))
            continue;
        // The entry is kept as written, not as its key. With C:\App as the program folder,
        // "C:\App\bin;;C:\Tools" gives "C:\Tools".
        kept.append(entry);
    }
    return kept.join(list_sep);
}

void configure_frozen_runtime() {
    if (!is_frozen_runtime())
        return;
    Platform& p = platform();
    const Platform::Os os = p.os();
    const QStringList dirs = program_dirs();

    clean_process_path(dirs, os);
    if (p.is_windows())
        clean_persistent_paths(dirs);

    const QDir bundle(bundle_dir());
    // Done before the folder is offered to the loader below, so these copies are not found there.
    // A file that cannot be removed does not stop start-up.
    for (const QString& name : FORBIDDEN_BUNDLE_DLLS) {
        const QString file = bundle.filePath(name);
        if (QFileInfo::exists(file))
            QFile::remove(file);
    }

    if (p.is_windows())
        p.reset_dll_directory();
    for (const QString& dir :
         {bundle.absolutePath(), bundle.filePath(QT6_LIBRARY_DIR), bundle.filePath(QT5_LIBRARY_DIR)}) {
        // A bundle may hold just one Qt edition, so absent folders are passed over.
        if (QFileInfo(dir).isDir())
            p.add_library_dir(dir);
    }

    // Qt 6 first, so it wins when both editions' plug-ins are present.
    for (const QString& plugins : {bundle.filePath(QT6_PLUGINS_DIR), bundle.filePath(QT5_PLUGINS_DIR)}) {
        if (!QFileInfo(plugins).isDir())
            continue;
        // On the second pass this has no effect if the Qt 6 folder has already set the variable.
        set_env_default("QT_PLUGIN_PATH", plugins);
        const QString platforms = QDir(plugins).filePath(QStringLiteral("platforms"));
        if (QFileInfo(platforms).isDir())
            set_env_default("QT_QPA_PLATFORM_PLUGIN_PATH", platforms);
    }
    const QString qml = bundle.filePath(QT6_QML_DIR);
    if (QFileInfo(qml).isDir())
        set_env_default("QML2_IMPORT_PATH", qml);

    const QString ca_bundle = bundle.filePath(CA_BUNDLE_FILE);
    // OpenSSL takes its trusted certificates from this variable; one set by the user stays in
    // force.
    if (QFileInfo(ca_bundle).isFile())
        set_env_default("SSL_CERT_FILE", ca_bundle);
}

bool using_qt5_shim() {
    const QString value = qEnvironmentVariable("TESMORA_QT5").trimmed().toLower();
    return value == u"1" || value == u"yes" || value == u"true";
}

quint32 min_windows_build() {
    // Build 9600 passes with TESMORA_QT5=1 and is refused without it, as 9600 is below 17763.
    return using_qt5_shim() ? MIN_WINDOWS_BUILD_QT5 : MIN_WINDOWS_BUILD_QT6;
}

quint32 windows_build_number() {
    return platform().windows_build_number();
}

QString unsupported_windows_message(quint32 build) {
    const QString number = QString::number(build);
    // Follows the same switch as min_windows_build(), so the text names the requirement that was
    // applied.
    if (using_qt5_shim()) {
        return QStringLiteral(
                   "Bản Tesmora cho máy cũ cần Windows 8.1, Windows 10 (mọi bản) hoặc Windows 11 — "
                   "64-bit.\n\n"
                   "Máy này đang dùng Windows build ") +
               number +
               QStringLiteral(".\n\nKhông hỗ trợ Windows 7, Windows 8.0, hoặc máy 32-bit.\n\nHỗ trợ: ") +
               SUPPORT_PHONE;
    }
    return QStringLiteral(
               "Bản Tesmora chuẩn cần Windows 10 bản 1809 (tháng 10/2018) hoặc mới hơn, hoặc Windows 11 — "
               "máy "
               "64-bit.\n\nMáy này đang dùng Windows build ") +
           number +
           QStringLiteral(
               " (quá cũ).\n\nMáy Win10 cũ: tải bản Windows 10 cũ (Pellaro) trên trang tải Tesmora.\n"
               "Hoặc cập nhật Windows rồi dùng file Setup chuẩn.\n\nHỗ trợ: ") +
           SUPPORT_PHONE;
}

void ensure_supported_windows() {
    Platform& p = platform();
    if (!p.is_windows())
        return;
    const quint32 build = windows_build_number();
    // An unreadable build number is 0, below either minimum, and is therefore refused.
    if (build >= min_windows_build())
        return;
    p.show_native_error(WINDOWS_GATE_TITLE, unsupported_windows_message(build));
    p.exit_process(1);
}

QString qt_import_failure_message(const QString& error, quint32 build) {
    QString text = QStringLiteral("Không mở được giao diện Tesmora.\n\n");
    // Zero means no known build, so the line is left out.
    if (build != 0)
        text += QStringLiteral("Windows build: ") + QString::number(build) + u'\n';
    text += error;
    text +=
        QStringLiteral(
            "\n\nThường gặp trên Windows 10 chưa cập nhật. Cần bản 1809 (tháng 10/2018, số hiệu 17763) trở "
            "lên, hoặc Windows 11.\n\nVào Cài đặt → Windows Update, cài hết cập nhật, khởi động lại, rồi cài "
            "file Setup chuẩn (không cần bản ") +
        QT5_EDITION_NAME + QStringLiteral(").\n\nHỗ trợ: ") + SUPPORT_PHONE;
    return text;
}

void explain_qt_import_failure(const QString& error) {
    Platform& p = platform();
    const quint32 build = p.is_windows() ? windows_build_number() : 0;
    // A failing error box must not keep the process from ending with code 1.
    try {
        p.show_native_error(WINDOWS_GATE_TITLE, qt_import_failure_message(error, build));
    } catch (...) {
    }
    p.exit_process(1);
}
