#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The per-center data version: one counter per center on the server
// (`center_sync_state`), incremented by every counted repository write, and
// the version the local copy matches (meta `local_data_version`). Reads may
// be served from the local copy only while the two agree.
//
// Who is signed in, as read routing sees it, lives in the Session; the version
// cache and everything else process-wide here are guarded by one re-entrant
// routing lock; no server call is made while it is held.

// Writes to these collections never count.
inline const QStringList SKIP_COLLECTIONS = {QStringLiteral("audit_logs"),
                                             QStringLiteral("center_sync_state")};
// An update that writes only these fields changes nothing another device
// needs, so it does not count.
inline const QStringList SKIP_UPDATE_FIELDS = {
    QStringLiteral("last_login"),          QStringLiteral("updated_at"),
    QStringLiteral("remember_expires"),    QStringLiteral("sqlite_synced_at"),
    QStringLiteral("remember_token_hash"), QStringLiteral("sqlite_sync_version"),
};
// How long a version read from the server is trusted, in seconds.
inline constexpr double VERSION_TTL_SEC = 2.0;

inline const QString CENTER_SYNC_STATE_COLLECTION = QStringLiteral("center_sync_state");

// ---- The hybrid session: who is signed in, as read routing sees it ----

// Stores both ids trimmed as the Session's routing ids and drops the version
// cache; throws std::logic_error when no session is installed.
void set_hybrid_session(const QString& user_id, const QString& center_id);
void clear_hybrid_session();
// The Session's routing ids; empty text while none is installed.
QString session_center_id();
QString session_user_id();

// ---- Versions ----

void invalidate_version_cache();

// The version the local copy matches; 0 when absent or not a whole number.
qint64 local_data_version();
// Stores the larger of the version and 0; drops the version cache.
void set_local_data_version(qint64 version);

// The server's version of the center: 0 for an empty or invalid id or a
// missing record, -1 when the server cannot be read. A read is reused for
// VERSION_TTL_SEC.
qint64 mongo_data_version(const QString& center_id, bool use_cache = true);
// The version up to which the user's device copy was marked current; 0 when none.
qint64 user_synced_version(const QString& center_id, const QString& user_id, bool use_cache = true);

// False for a collection in SKIP_COLLECTIONS; otherwise true when at least one
// written field is outside SKIP_UPDATE_FIELDS.
bool should_bump_for_update(const QString& collection_name, const Document& fields);

struct BumpOptions {
    QString collection_name;
    // The local version before the write; read from the copy when not given.
    std::optional<qint64> expected_local;
};
// Counts a write of the center: increments its server version and, when the
// local copy is this center's and was current right before the write, moves
// the local version along with it; otherwise asks for a background sync, but
// not when the copy holds another center than the written one and the written
// center is not the session's (an operator editing another center must not
// make the copy switch to it).
// Returns the new version (-1 when it could not be read back), or 0 when
// nothing was counted. Never throws for server errors.
qint64 bump_data_version(const QString& center_id, const BumpOptions& options = {});

struct MarkUserSyncedOptions {
    std::optional<QString> user_id;  // default: the session user
    std::optional<qint64> version;   // default: the server's, read afresh
};
// Records on the server that the user's device copy matches the version.
// Failures are logged and ignored: the record is informative only.
void mark_user_synced(const QString& center_id, const MarkUserSyncedOptions& options = {});

// Makes sure the center's record exists with a version of at least 1;
// returns the version, or 0 on failure.
qint64 ensure_mongo_version(const QString& center_id);

// ---- Read routing ----

// Raised by a snapshot sync for its whole run: meanwhile every online routed
// read goes to the server, so no screen reads a half-replaced copy. Lowering
// it drops the version cache.
void mark_sync_in_progress(bool flag);
bool is_sync_in_progress();

struct CanReadSqliteOptions {
    qint64 local_version = 0;
    qint64 mongo_version = 0;
    qint64 user_version = 0;  // plays no part in the decision
    bool local_ready = false;
    bool syncing = false;
};
// Whether reads may be served from the copy, from the versions alone: never
// while a sync runs or without a ready copy; with the server unreadable (-1)
// whenever the copy was ever synced; otherwise only when both versions agree
// and are above 0.
bool can_read_sqlite(const CanReadSqliteOptions& options);

// The routing decision get_read_database consults online on every read: true
// when the copy holds this session's center exactly as the server does. On the
// way it may ask for a background sync (the copy is behind or of another
// center) and mark the signed-in user current. True in local mode.
bool should_read_sqlite();

// Installs should_read_sqlite as the routing decision of get_read_database.
// Called by set_hybrid_session, since routing only matters once somebody is
// signed in; calling it again is harmless.
void install_read_routing();

struct FullSyncVersions {
    qint64 version_before = 0;  // the server's version before the download
    qint64 version_after = 0;   // and after the copy was stored
};
// Stamps the copy as current after a complete snapshot of the center was
// stored, unless the server's version moved meanwhile (then the copy may miss
// that write and stays unstamped). A version of 0 is first made 1. True when
// the copy was stamped.
bool on_full_sync_complete(const QString& center_id, const FullSyncVersions& versions);

// ---- Background sync ----

// Asks for a refresh of the local copy from the server for the center (the
// session center when empty), as the job "sqlite-sync" in the background-job
// slot. Nothing in local mode, without a center, when the copy already is
// this center's at the server's version, or when a sync of the center was
// already asked for at the same server version. A busy slot drops the
// request; the next read or write that finds the copy behind asks again.
void request_background_sync(const QString& center_id = {});

// What a requested sync runs in the heavy-job slot ("sqlite-sync"): the
// snapshot sync of the center, which the start-up installs from the services
// layer. Without one a request is logged and dropped.
using SnapshotSyncRunner = std::function<void(const QString& center_id)>;
void set_snapshot_sync_runner(SnapshotSyncRunner runner);

// Replaces starting the sync job: request_background_sync hands the (trimmed,
// non-empty) center to it, after its own checks, and counts the job as
// started. For tests, which record requests instead of running syncs; an
// empty function restores the job. Setting it also forgets the version a sync
// was last asked for.
using BackgroundSyncRequester = std::function<void(const QString& center_id)>;
void set_background_sync_requester(BackgroundSyncRequester requester);

// The monotonic clock (milliseconds) that ages the version cache is the
// steady clock unless another source is installed here; an empty function
// restores the steady clock.
void set_version_clock_source(std::function<qint64()> monotonic_ms);
