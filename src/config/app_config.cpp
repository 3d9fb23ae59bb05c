/*
 * Keeps the settings as one JSON object in the program folder and can still read them from a
 * second file with the legacy name. Reads go through load(), which answers each failure with an
 * empty map. Writes go through save(), which merges the new values into what load() gives,
 * replaces the main file and then drops the legacy one. No settings stay in memory between calls.
 */
#include "config/app_config.h"

#include "config/settings.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "diagnostics/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Whether the nearest folder that exists on the way up can be written to,
// which tells a refusal of the file system apart from other failures.
bool writable_ancestor(QString dir) {
    // With only /a present, /a/b/c climbs to /a/b and then to /a, whose permission is the answer.
    while (!QFileInfo::exists(dir)) {
        const QString parent = QFileInfo(dir).absolutePath();
        // A root is its own parent, so without this stop a missing drive would loop forever.
        if (parent == dir)
            return false;
        dir = parent;
    }
    return QFileInfo(dir).isWritable();
}

}  // namespace

QString AppConfig::config_path() {
    return QDir(base_dir()).filePath(LOCAL_CONFIG_FILE_NAME);
}

QString AppConfig::legacy_config_path() {
    return QDir(base_dir()).filePath(LEGACY_CONFIG_FILE_NAME);
}

Document AppConfig::load() {
    QString path = config_path();
    if (!QFileInfo::exists(path)) {
        // The legacy file counts only while the main file is absent; a malformed main file does
        // not bring it back.
        path = legacy_config_path();
        if (!QFileInfo::exists(path))
            return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lc_config, "Could not load app config: %s", qUtf8Printable(file.errorString()));
        return {};
    }
    const QByteArray text = file.readAll();
    const std::optional<Value> parsed = parse_json_value(text);
    if (!parsed) {
        qCWarning(lc_config, "Could not load app config: %s",
                  qUtf8Printable(QStringLiteral("invalid JSON in ") + path));
        return {};
    }
    // Valid JSON that is not an object, such as a list, also gives an empty map.
    return parsed->is_document() ? parsed->as_document() : Document();
}

void AppConfig::save(const Document& values) {
    // Starting from the stored map keeps the keys the caller did not pass.
    Document merged = load();
    for (const auto& [key, value] : values)
        merged.set(key, value);

    const QString path = config_path();
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw FileError(QStringLiteral("Could not create the folder %1").arg(dir), !writable_ancestor(dir));
    // Written beside and renamed over the old file, so a crash while writing
    // leaves the previous settings intact.
    QSaveFile file(path);
    // The steps short-circuit: commit() runs only after a complete open and write, and without it
    // the target stays untouched.
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(dump_json(merged, {.indent = 2})) >= 0 && file.commit();
    if (!written) {
        const bool denied = file.error() == QFileDevice::PermissionsError || !writable_ancestor(dir) ||
                            (QFileInfo::exists(path) && !QFileInfo(path).isWritable());
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()), denied);
    }

    // Reached only after the commit, when the merged legacy values are already in the main file.
    // The path comparison keeps the new file from being deleted if both names lead to it.
    const QString legacy = legacy_config_path();
    if (QFileInfo::exists(legacy) &&
        QFileInfo(legacy).absoluteFilePath() != QFileInfo(path).absoluteFilePath())
        QFile::remove(legacy);
}

bool AppConfig::is_setup_completed() {
    return load()["setup_completed"].truthy();
}

void AppConfig::mark_setup_completed() {
    save({{QStringLiteral("setup_completed"), true}});
}

QString AppConfig::get_data_folder() {
    const Document config = load();
    // The named map must outlive this reference into it.
    const Value& folder = config["data_folder"];
    return folder.truthy() ? folder.text() : QString();
}
