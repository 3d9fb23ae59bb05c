#pragma once

#include "core/value.h"

#include <QString>

#include <mutex>

// The outcome of a file operation: a success flag, the Vietnamese message for
// the user and, for the two file intakes, the description of the file (empty
// on failure).
struct FileResult {
    bool ok = false;
    QString message;
    Document info;
};

// The single owner of the data folder: its fixed subfolders, the copy-in of
// uploads under random names, files linked where they are, deletion (only
// inside the folder) and opening files with the desktop.
//
// The root is read by worker threads (the local store, backups) and written
// on the GUI thread, so every access to it goes through a mutex.
class FileManager {
public:
    static FileManager& instance();

    // The root folder; empty when none is configured.
    QString data_root() const;
    // A root is set and the folder exists now.
    bool is_configured() const;

    // Where the program's local store lives: `sqlite/tesmora_local.db` in the
    // data folder when one is configured, else in `TesmoraData/sqlite` in the
    // home folder. Worked out (and its folder created) whenever the root
    // changes, so the store's many callers only read it.
    QString local_store_path() const;

    // Creates the folder and its subfolders, makes it the root and records it
    // in the local settings file.
    FileResult set_data_folder(const QString& folder_path);

    // The module's subfolder inside the root, created when missing. Throws
    // ValidationError when no root is set or the subfolder would lie outside
    // the root, and FileError when it cannot be created.
    QString get_subdir(const QString& module) const;

    // Copies a file into the module's subfolder under a random name.
    FileResult save_file(const QString& source_path, const QString& module);
    // Accepts a file where it is, without copying it; needs no data folder.
    FileResult register_local_path(const QString& source_path);
    // Deletes a file inside the data folder; a linked file (is_local) is only
    // forgotten, never touched on disk.
    FileResult delete_file(const QString& file_path, bool is_local = false);
    FileResult open_file(const QString& file_path);
    FileResult open_file_location(const QString& file_path);
    // Opens a file that the program stored itself: it must lie inside the
    // data folder and be of a kind that could have been uploaded. A path
    // taken from a stored record goes through here, so a changed record can
    // never make the desktop run something else.
    FileResult open_stored_file(const QString& file_path);

    // The subfolder name for a module key.
    static QString subdir_name_for_module(const QString& module);
    // "image", "video", "document" or "other" for a lower-case extension with its dot.
    static QString file_type_for_extension(const QString& extension);

    // Reads the root from the local settings file again, as at start-up. For tests.
    void reload_from_config();

private:
    FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Checks extension and size shared by both intakes; empty when acceptable.
    static QString check_intake(const QString& extension, qint64 size);

    // Sets the root and works out the local store's path from it; the
    // caller must not hold the mutex.
    void _set_root(const QString& root);

    mutable std::mutex _mutex;
    QString _data_root;
    QString _local_store_path;
};
