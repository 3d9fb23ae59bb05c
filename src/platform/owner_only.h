#pragma once

#include <QByteArray>
#include <QString>

// Folders and files that hold secrets (the local copy keeps every account's
// password hash) are for the account that runs the program alone: folders
// 0700, files 0600. Where the system has no such modes these do nothing but
// make what is missing.

// Makes the folder (with its parents) when it is missing and leaves it open
// to its owner only. False when it cannot be made or changed.
bool make_owner_only_folder(const QString& path);

// An existing file gets owner-only modes; with `create`, a missing one is
// made empty with those modes from the start, so nothing written into it is
// ever readable by others. True when the file now exists with those modes
// (a missing file without `create` counts as done).
bool make_owner_only_file(const QString& path, bool create = false);

// Writes the bytes to a new owner-only file beside `path` and renames it to
// `path`, so the text is never readable by others and a crash never leaves
// half a file. `path` must not exist yet. False with the reason in `error`
// (when given) on failure; nothing is left behind then.
bool write_owner_only_file(const QString& path, const QByteArray& bytes, QString* error = nullptr);
