#pragma once

#include "core/value.h"
#include "db/database.h"
#include "services/service_result.h"

#include <QString>

#include <functional>
#include <vector>

class SqliteStore;

// Takes one status text for the person waiting on a long job.
using ProgressCb = std::function<void(const QString&)>;

// One center's whole data set: `center` (serialised), `backup_time`,
// `actor_name`, one list of documents per key of BACKUP_KEY_TO_COLLECTION and,
// from the collector, `counts`. Lists may hold documents as the database
// returned them or already serialised (from the gateway); a missing or null
// list reads as empty.
using BackupPayload = Document;

// Age of the last snapshot after which a sync is due, where no version
// comparison can decide.
inline constexpr int AUTO_SYNC_MINUTES = 30;

struct SyncCenterOptions {
    QString actor_name;
    ProgressCb progress;
};

struct StorePayloadOptions {
    ProgressCb progress;
    // Sleeps a moment after each collection so that the interface thread can
    // take the store lock; off where nothing else waits on the store.
    bool yield_between = true;
};

// Where a store takes a snapshot from: the center and, one payload key at a
// time when that key's turn comes, its list, handed to `take` a page at a
// time. The store gathers a key's pages before it replaces the collection,
// so it holds one collection at a time, not the whole center.
struct PayloadSource {
    Document center;
    std::function<void(const QString& key, const Collection::PageTaker& take)> pages;
};

struct NeedsAutoSyncOptions {
    QString center_id;
    int max_age_minutes = AUTO_SYNC_MINUTES;
};

struct AutoSyncOptions {
    QString actor_name;
    bool force = false;
    int max_age_minutes = AUTO_SYNC_MINUTES;
    ProgressCb progress;
};

// Makes the local copy equal to the server for one center: downloads the
// center's snapshot and replaces the copy collection by collection. Also
// stores payloads that came another way (the gateway, a fresh backup).
// Keeps no state: it lives in the copy's meta and in the routing state.
class SqliteSyncService {
public:
    // A first sync of a center with more documents than this in the main
    // collections is shown in a blocking dialog.
    static constexpr qint64 LARGE_SYNC_DOCS = 4000;
    // Documents read from the server and written to the copy at a time.
    static constexpr qint64 SYNC_PAGE_DOCS = 1000;

    // Downloads and stores the center, once more when the server's version
    // moved during the download, and stamps the copy current when the
    // versions held still. Never throws; the result carries the error text.
    ServiceResult sync_center(const QString& center_id, const SyncCenterOptions& options = {});

    // Replaces the copy's collections with the payload's lists; the summary
    // on success. Each collection is replaced in one transaction, so none is
    // ever left half replaced. Does not stamp the local version.
    ServiceResult sync_from_backup_payload(const BackupPayload& payload, const ProgressCb& progress = {});

    // The store step of sync_from_backup_payload on the given store, without
    // keeping local-mode changes first. Never throws; stops between
    // collections when the program asks background jobs to stop.
    static ServiceResult store_backup_payload(SqliteStore& store, const BackupPayload& payload,
                                              const StorePayloadOptions& options = {});
    // The same store, taking the lists from the source one at a time.
    static ServiceResult store_payload_source(SqliteStore& store, const PayloadSource& source,
                                              const StorePayloadOptions& options = {});

    // With a center: due when the copy is not this center's at the server's
    // version (never while the server cannot be read). Without one: due when
    // the last snapshot is missing, unreadable or at least that old.
    bool needs_auto_sync(const NeedsAutoSyncOptions& options = {});

    ServiceResult auto_sync_if_needed(const QString& center_id, const AutoSyncOptions& options = {});

    // The copy holds at least one account, of any center.
    // Makes a requested background sync (request_background_sync) run
    // sync_center in the heavy-job slot.
    static void install_as_background_sync();

    static bool local_ready();
    // The center's documents in the main collections on the server, counted
    // only as far as needed to tell a large center (at most LARGE_SYNC_DOCS + 1).
    // 0 for an invalid id; failing counts are skipped, but a server that
    // cannot be had at all throws.
    static qint64 estimate_center_docs(const QString& center_id);
    static bool is_large_first_sync(const QString& center_id);

private:
    struct PullResult {
        bool ok = false;
        QString message;
        qint64 version_before = 0;
        qint64 version_after = 0;
    };
    PullResult _pull_and_store(const QString& center_id, const SyncCenterOptions& options);
    // Keeps the local-mode changes, then stores the source into the local copy.
    ServiceResult _store_into_copy(const PayloadSource& source, const ProgressCb& progress);
};
