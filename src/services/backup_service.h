#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/center_repository.h"
#include "services/service_result.h"
#include "services/sqlite_sync_service.h"
#include "utils/file_names.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The documents of a center, whichever form its id was stored in: the
// ObjectId or its hex text in `center_id`, or the older `centerId`.
Document center_data_filter(const ObjectId& center_id);

struct ExportCenterOptions {
    // The actor's own center when empty.
    QString center_id;
    QString actor_id;
    QString actor_name;
    // The current local year when not given.
    std::optional<int> year;
};

struct ExportYearTreeOptions {
    int year = 0;
    QString center_code;
    // The snapshot's workbook when it was already written for this payload:
    // the tree copies it instead of writing it again.
    QString snapshot_workbook{};
    // When given, called before that workbook is copied: it returns once the
    // workbook is whole and throws when writing it failed.
    std::function<void()> snapshot_written{};
};

struct CollectCenterDataOptions {
    QString actor_name;
    ProgressCb progress;
    // The snapshot sync asks for them so that offline sign-in works from the copy.
    bool include_password_hashes = false;
};

// Backups of a center's whole data set.
class BackupService {
public:
    // At most this many documents of one collection go into a snapshot.
    static constexpr qint64 BACKUP_LIMIT = 50000;
    // The newest audit entries a snapshot keeps.
    static constexpr qint64 AUDIT_LOG_LIMIT = 2000;

    // A backup older than this many hours is due again.
    static constexpr int AUTO_BACKUP_HOURS = 12;

    BackupService() = default;

    // CENTER_OWNER and CENTER_ADMIN of a center, and the operator.
    bool can_backup(const ActorScope& actor) const;

    // Reads the center's whole data set into one payload: online from the
    // server, in local mode from the copy. Throws ValidationError
    // "Không tìm thấy trung tâm." when the center is found nowhere; errors
    // of the database reach the caller, so no partial payload is returned.
    // The progress callback may fail without stopping the collection.
    BackupPayload collect_center_data(const QString& center_id, const CollectCenterDataOptions& options = {});
    // The two steps of a collection, for readers that take one list at a
    // time: the center (online from the server first; ValidationError as
    // above when it is found nowhere), and one payload key's list, read as collect_center_data
    // reads it (its cap, the newest audit entries, the hidden secrets).
    Document snapshot_center(const QString& center_id);
    std::vector<Document> read_snapshot_list(const QString& key, const ObjectId& center_id,
                                             bool include_password_hashes) const;
    // The same list handed to `take` a page of at most `page_size` at a time
    // (Collection::find_pages), so the reader holds one page, not the list.
    void read_snapshot_pages(const QString& key, const ObjectId& center_id, bool include_password_hashes,
                             qint64 page_size, const Collection::PageTaker& take) const;
    // The status line a collection shows before reading the list of the key
    // ("center" for the center): a group's text before its first key, empty
    // for the keys that follow it.
    static QString loading_text(const QString& key);

    // The center's folder of backups: the data folder's `backups`, then the
    // code as a folder name ("CENTER" for none). Throws ValidationError when
    // no data folder is set.
    QString get_center_backup_dir(const QString& center_code) const;
    QString get_year_backup_dir(const QString& center_code, int year) const;
    // The newest backup workbooks of the center, newest first.
    QStringList list_recent_backups(const QString& center_code, int limit = 5) const;

    // Writes the center's backup workbook and its year tree, then refreshes
    // the local copy from the same snapshot (online only). The path is the
    // year folder.
    ServiceResult export_center(const ActorScope& actor, const ExportCenterOptions& options = {});
    // Due when the year's `_meta.json` is missing, unreadable or at least
    // AUTO_BACKUP_HOURS old.
    bool needs_auto_backup(const QString& center_code, std::optional<int> year = std::nullopt) const;
    ServiceResult auto_backup_if_needed(const ActorScope& actor, const QString& actor_id,
                                        const QString& actor_name);

    // Writes the readable year tree of the snapshot and returns the year
    // folder. Grades and refunds are read afresh in the snapshot center's
    // scope with the actor's role.
    QString export_year_tree(const ActorScope& actor, const BackupPayload& payload,
                             const ExportYearTreeOptions& options);

private:
    void _refresh_local_copy(const QString& center_id, const BackupPayload& payload, qint64 version_before,
                             bool capped);

    CenterRepository _center_repo;
};

// The code as a backup folder name: trimmed, upper case, only letters,
// digits, "_" and "-" kept; "CENTER" when nothing is left.
QString backup_center_folder_code(const QString& code);
// A class or bill name as a folder or file name (see the year tree), at most
// 80 characters and `max_bytes` bytes of UTF-8, so that what the tree adds
// to it still fits within a name's bytes.
QString backup_folder_name(const QString& name, qsizetype max_bytes = MAX_FILE_NAME_BYTES);
// The payload lists that reached the snapshot's cap (audit entries, capped
// on purpose, are not counted).
QStringList capped_backup_keys(const BackupPayload& payload);

// Makes the main window's automatic backup and the settings page's "backup
// now" run BackupService.
void install_center_auto_backup();
