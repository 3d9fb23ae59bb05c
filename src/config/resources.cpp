/*
 * Finds the files that ship with the program by trying several folders in turn. resource_roots()
 * builds the ordered candidates, and the template and logo lookups walk them and take the first
 * hit, so that order decides which copy wins. verify_bundled_resources() instead checks the bundle
 * folder directly. Nothing is cached; each lookup goes to the disk.
 */
#include "config/resources.h"

#include "config/frozen_runtime.h"
#include "config/settings.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

const QString MAU_FOLDER = QStringLiteral("mau");
const QString MAU_SUBFOLDER = QStringLiteral("mau-co-san");

bool is_lock_file_name(const QString& name) {
    return name.startsWith(QStringLiteral("~$"));
}

}  // namespace

QStringList resource_roots(const QStringList& subfolders) {
    QStringList bases;
    // A packaged run tries the unpacked folder, then _internal, then the executable's folder; the
    // source root comes last and is the only base in a development run.
    if (is_frozen_runtime()) {
        const QString unpacked = platform().unpacked_dir();
        if (!unpacked.isEmpty())
            bases.append(unpacked);
        const QString exe = platform().executable_dir();
        bases.append(QDir(exe).filePath(QStringLiteral("_internal")));
        bases.append(exe);
    }
    bases.append(source_root());

    QStringList roots;
    QSet<QString> seen;
    for (const QString& base : bases) {
        QString candidate = base;
        for (const QString& part : subfolders)
            candidate = QDir(candidate).filePath(part);
        candidate = QDir::cleanPath(candidate);
        // The canonical path resolves links, so two spellings of one folder count once. It is
        // empty for a folder that does not exist, and then the cleaned text serves as the key. The
        // list keeps the candidate's own spelling.
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        const QString key = canonical.isEmpty() ? candidate : canonical;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        roots.append(candidate);
    }
    return roots;
}

std::optional<QString> resolve_mau_file(const QString& file_name) {
    // The name may carry a subfolder, so only its last part is tested: sub/~$a.xlsx is refused.
    if (file_name.isEmpty() || is_lock_file_name(QFileInfo(file_name).fileName()))
        return std::nullopt;
    for (const QString& root : resource_roots({MAU_FOLDER})) {
        // Both folders of one root are tried before the next root, so a file in the first root's
        // subfolder beats one directly in the second root.
        for (const QString& folder : {root, QDir(root).filePath(MAU_SUBFOLDER)}) {
            const QString path = QDir(folder).filePath(file_name);
            const QFileInfo info(path);
            // A folder with the requested name is not accepted as a match.
            if (info.isFile() && !is_lock_file_name(info.fileName()))
                return path;
        }
    }
    return std::nullopt;
}

std::optional<QString> resolve_mau_glob(const QString& pattern) {
    for (const QString& root : resource_roots({MAU_FOLDER})) {
        QDir dir(root);
        if (!dir.exists())
            continue;
        dir.setNameFilters({pattern});
        // File names on Linux differ by letter case, so the pattern does too.
        QDir::Filters filters = QDir::Files | QDir::Hidden;
        if (!platform().is_windows())
            filters |= QDir::CaseSensitive;
        dir.setFilter(filters);
        QStringList paths;
        for (const QString& name : dir.entryList()) {
            if (!is_lock_file_name(name))
                paths.append(dir.filePath(name));
        }
        // A folder where only lock files match counts as having no match, and the search goes on.
        if (paths.isEmpty())
            continue;
        // Sorting full paths makes the choice repeatable. The comparison is by character code, so
        // B.xlsx comes before a.xlsx.
        std::sort(paths.begin(), paths.end());
        return paths.first();
    }
    return std::nullopt;
}

std::pair<bool, QString> verify_bundled_resources() {
    if (!is_frozen_runtime())
        return {true, QString()};
    const QDir bundle(bundle_dir());
    // The order fixes the message: with both folders missing, it names mau/.
    for (const QString& folder : {QStringLiteral("mau"), QStringLiteral("assets")}) {
        if (!QFileInfo(bundle.filePath(folder)).isDir())
            return {false, QStringLiteral("Thiếu tài nguyên đóng gói: ") + folder + u'/'};
    }
    return {true, QString()};
}

LauncherInfo program_launcher() {
    // The icon path starts empty and stays so when no root has the logo.
    LauncherInfo launcher{APP_TITLE, {}};
    for (const QString& root : resource_roots({QStringLiteral("assets")})) {
        const QString path = QDir(root).filePath(QStringLiteral("logo.png"));
        if (QFileInfo(path).isFile()) {
            launcher.icon_path = path;
            break;
        }
    }
    return launcher;
}
