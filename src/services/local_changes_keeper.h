#pragma once

#include "db/local/sqlite_store.h"
#include "services/service_result.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Writes made in local mode live only in the local copy until something
// replaces it (a snapshot sync, a copy from a backup payload, the wipe of
// the local center). The keeper saves them first, to a file the user can
// read, so none is ever lost without a word; sending them to the server is
// not done.

// Why the copy that held the changes goes: the next store replaces it with
// the server's data, or the copy's own center was deleted with its data; or
// changes were sent and some the server had moved past wait for the user.
enum class KeepReason { COPY_REPLACED, CENTER_DELETED, NOT_SENT };

struct KeptLocalChanges {
    qint64 count = 0;
    QString path;  // empty when nothing had to be kept
    KeepReason reason = KeepReason::COPY_REPLACED;
};

// Saves every marked local-mode change of the local store to a new
// time-stamped JSON file in `local_changes/` of the data folder (the folder
// that holds the store's own `sqlite/` folder), written under a temporary
// name and renamed, then clears the marks of what it saved. With no change:
// success, no file. When the file cannot be written: failure with the reason
// and the marks untouched; the caller must then not replace the copy. A
// saved file is also published for the notice below.
ServiceResult keep_local_changes(KeptLocalChanges* kept = nullptr,
                                 KeepReason reason = KeepReason::COPY_REPLACED);

// The notice the user gets once after a sync that kept changes. The listener
// (the main window) is called on the thread that kept them; without one the
// notice waits, for the next listener or take_kept_changes_notice. Setting a
// listener hands it a waiting notice at once and gives a token:
// clear_kept_changes_listener removes the listener only while it is still the
// one that token names (an old window closing after a new one opened).
int set_kept_changes_listener(std::function<void(const KeptLocalChanges&)> listener);
void clear_kept_changes_listener(int token);
std::optional<KeptLocalChanges> take_kept_changes_notice();
// Hands a notice to the listener (or keeps it waiting for one).
void publish_kept_changes(const KeptLocalChanges& kept);
QString kept_changes_message(const KeptLocalChanges& kept);

// A kept file of the center's changes, as it reads now (files written by
// older versions included: their entries have no before-image).
struct KeptFile {
    QString path;
    Document file_doc;
    std::vector<SqliteStore::LocalChange> changes;
};
// The kept files of the center, oldest first; unreadable files are skipped.
std::vector<KeptFile> read_kept_files(const QString& center_id);
// Takes the change out of its file (matched on collection, id and time),
// removing the file when nothing is left. Throws when the file cannot be
// read or written.
void remove_kept_change(const QString& path, const SqliteStore::LocalChange& change);
