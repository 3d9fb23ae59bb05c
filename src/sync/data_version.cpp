/*
 * Decides whether reads may use the local SQLite copy, by comparing a version counter kept per
 * center on the server with the stamp in the copy's meta. bump_data_version() raises the counter
 * for a write; should_read_sqlite(), installed as the read hook, compares the two and asks
 * request_background_sync() for a download when the copy does not qualify. on_full_sync_complete()
 * then stamps the copy, provided the server stood still meanwhile. The last server answer and the
 * last request are shared between threads in one RoutingState. A runner or a requester has to be
 * installed before a request can start anything.
 */
#include "sync/data_version.h"

#include "access/session.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/local/sqlite_database.h"
#include "db/local/sqlite_store.h"
#include "diagnostics/logging.h"
#include "jobs/background_jobs.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

namespace {

const QString LOCAL_DATA_VERSION_KEY = QStringLiteral("local_data_version");

// One reading of a center's sync record. Version 0 means no usable version, -1 that the server
// could not be read; `users` maps a user id to the version that user was last marked synced at.
struct VersionState {
    qint64 version = 0;
    QHash<QString, qint64> users;
};

// Holds the answer for one center at a time; reading another center replaces it.
struct VersionCache {
    QString center_id;
    VersionState state;
    qint64 read_at_ms = 0;
};

// The server version for which a background sync was last asked. It is kept
// with its center: centers count separately (two new centers both start at
// 1), so a version alone would make a request for one center look like one
// already made for another.
struct ScheduledSync {
    QString center_id;
    qint64 version = 0;
};

// Process-wide routing state; who is signed in lives in the Session.
// Everything here but the flag is read and written under `lock`; the lock is never held across a server call
// or a call into the local store.
struct RoutingState {
    // Recursive because monotonic_ms() calls the installed clock with the lock held, and that
    // clock may lock again on the same thread.
    std::recursive_mutex lock;
    // Atomic so that is_sync_in_progress() can read it without taking the lock.
    std::atomic<bool> syncing{false};
    std::optional<VersionCache> cache;
    std::optional<ScheduledSync> scheduled;
    std::function<qint64()> clock;
    BackgroundSyncRequester requester;
};

// A function-local static is built on first use, in a thread-safe way, so callers do not depend on
// the order in which globals are initialized.
RoutingState& routing() {
    static RoutingState state;
    return state;
}

// An installed clock wins; otherwise the steady clock is used, which a change of the system time
// cannot move, so cache ages stay correct.
qint64 monotonic_ms() {
    RoutingState& r = routing();
    {
        std::lock_guard guard(r.lock);
        if (r.clock)
            return r.clock();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<Collection> sync_state_collection() {
    return get_mongo_database()->collection(CENTER_SYNC_STATE_COLLECTION);
}

// Returns the cached answer when it is for this center and young enough, else asks the server and
// caches the result. An empty or malformed id gives version 0 without a server call.
VersionState read_version_state(const QString& center_id_in, bool use_cache) {
    const QString center_id = center_id_in.trimmed();
    if (center_id.isEmpty())
        return {};

    RoutingState& r = routing();
    if (use_cache) {
        const qint64 now = monotonic_ms();
        std::lock_guard guard(r.lock);
        // The center has to match as well as the age: versions count per center, so another
        // center's number would mean nothing here.
        if (r.cache && r.cache->center_id == center_id &&
            now - r.cache->read_at_ms < qint64(VERSION_TTL_SEC * 1000))
            return r.cache->state;
    }

    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id));
    if (!oid)
        return {};

    std::optional<Document> doc;
    try {
        FindOptions options;
        options.projection = Document{{QStringLiteral("data_version"), 1}, {QStringLiteral("user_sync"), 1}};
        doc = sync_state_collection()->find_one(Document{{QStringLiteral("center_id"), *oid}}, options);
    } catch (...) {
        qCDebug(lc_sync, "Failed to read center_sync_state: %s",
                qUtf8Printable(exception_text(std::current_exception())));
        // A failure is returned but not cached, so the next uncached call tries the server again.
        // -1 keeps "unreachable" apart from "no version yet", which can_read_sqlite() treats
        // differently.
        return {-1, {}};
    }

    VersionState state;
    if (doc) {
        state.version = read_whole_number((*doc)[u"data_version"]).value_or(0);
        // An entry is either a document with a `version` or a bare number. A document without
        // `version` counts as 0; a value that yields no whole number leaves the user out, which
        // later reads as 0 too.
        for (const auto& [user, entry] : (*doc)[u"user_sync"].as_document()) {
            std::optional<qint64> version;
            if (entry.is_document()) {
                const Value* v = entry.as_document().find(u"version");
                version = v ? read_whole_number(*v) : qint64(0);
            } else if (entry.is_number()) {
                version = entry.as_int();
            }
            if (version)
                state.users.insert(user, *version);
        }
    }

    // Taken after the server call, so the lifetime counts from the arrival of the answer and a
    // slow call does not use it up.
    const qint64 now = monotonic_ms();
    std::lock_guard guard(r.lock);
    // A center without a record is cached too, as version 0.
    r.cache = VersionCache{center_id, state, now};
    return state;
}

Document center_filter(const ObjectId& oid) {
    return Document{{QStringLiteral("center_id"), oid}};
}

UpdateOptions upsert() {
    UpdateOptions options;
    options.upsert = true;
    return options;
}

// Forgets the last request, so that the next one for the same center and version is not dropped as
// a repeat.
void clear_scheduled_version() {
    RoutingState& r = routing();
    std::lock_guard guard(r.lock);
    r.scheduled.reset();
}

// The copy's center, as its meta names it; empty when it names none.
QString copy_center_id() {
    return get_meta(QStringLiteral("center_id")).trimmed();
}

// An unreadable copy counts as holding changes: it is not current either.
bool copy_has_local_changes() {
    try {
        return has_local_changes();
    } catch (...) {
        return true;
    }
}

// True when the copy holds the center document (looked up like any local read).
bool copy_holds_center(const ObjectId& center) {
    return get_sqlite_database()
        ->collection(QStringLiteral("centers"))
        ->find_one(Document{{QStringLiteral("_id"), center}})
        .has_value();
}

// Returns a reference to the shared runner; callers hold the routing lock while they read or
// replace it.
SnapshotSyncRunner& installed_runner() {
    static SnapshotSyncRunner runner;
    return runner;
}

// Hands out a copy, so the runner can be called after the lock is released.
SnapshotSyncRunner snapshot_sync_runner() {
    RoutingState& r = routing();
    std::lock_guard guard(r.lock);
    return installed_runner();
}

// Starts the sync job; false when the slot is taken.
bool start_sync_job(const QString& center_id) {
    // An installed requester takes the place of the job entirely, and its call counts as started.
    // It is copied under the lock and called outside it, so it may call back into this code.
    BackgroundSyncRequester requester;
    {
        RoutingState& r = routing();
        std::lock_guard guard(r.lock);
        requester = r.requester;
    }
    if (requester) {
        requester(center_id);
        return true;
    }
    const SnapshotSyncRunner runner = snapshot_sync_runner();
    if (!runner) {
        qCWarning(lc_sync, "No snapshot sync is installed; the sync request is dropped");
        return false;
    }
    // The job captures its own copies of the runner and the id, so it does not depend on this
    // call's variables or on a runner installed later.
    return try_run_heavy(QStringLiteral("sqlite-sync"), [runner, center_id] { runner(center_id); });
}

}  // namespace

// ---- Session ----

void set_hybrid_session(const QString& user_id, const QString& center_id) {
    {
        // The ids change and the cached version goes under one lock, so no thread holding it sees
        // the new ids beside the old session's cached answer.
        RoutingState& r = routing();
        std::lock_guard guard(r.lock);
        Session::required()->set_routing_ids(user_id, center_id);
        r.cache.reset();
    }
    install_read_routing();
}

// The read hook stays installed; with empty ids should_read_sqlite() answers false outside local
// mode.
void clear_hybrid_session() {
    set_hybrid_session({}, {});
}

QString session_center_id() {
    const std::shared_ptr<Session> session = Session::current();
    return session ? session->center_id() : QString();
}

QString session_user_id() {
    const std::shared_ptr<Session> session = Session::current();
    return session ? session->user_id() : QString();
}

// ---- Versions ----

void invalidate_version_cache() {
    RoutingState& r = routing();
    std::lock_guard guard(r.lock);
    r.cache.reset();
}

// Missing or non-numeric meta gives 0, which can_read_sqlite() takes as a copy that was never
// stamped.
qint64 local_data_version() {
    bool ok = false;
    const qint64 version = get_meta(LOCAL_DATA_VERSION_KEY, QStringLiteral("0")).trimmed().toLongLong(&ok);
    return ok ? version : 0;
}

void set_local_data_version(qint64 version) {
    // Negative values are stored as 0, so the -1 of a failed server read cannot become a stamp.
    set_meta(LOCAL_DATA_VERSION_KEY, QString::number(std::max<qint64>(version, 0)));
    invalidate_version_cache();
}

// Gives -1 when the server cannot be read, and 0 for a center without a version or with a
// malformed id.
qint64 mongo_data_version(const QString& center_id, bool use_cache) {
    return read_version_state(center_id, use_cache).version;
}

// A user without a mark gives 0, and so does a failed read, so 0 alone does not prove that the
// user never synced.
qint64 user_synced_version(const QString& center_id, const QString& user_id, bool use_cache) {
    return read_version_state(center_id, use_cache).users.value(user_id.trimmed(), 0);
}

bool should_bump_for_update(const QString& collection_name, const Document& fields) {
    if (SKIP_COLLECTIONS.contains(collection_name))
        return false;
    // One field outside the skip list is enough to count as a change; an empty update gives false.
    return std::any_of(fields.begin(), fields.end(),
                       [](const Document::Entry& e) { return !SKIP_UPDATE_FIELDS.contains(e.first); });
}

// Raises the server counter, then either stamps the copy as current or asks for a download.
// Returns the version read back, or 0 when the write was skipped or failed.
qint64 bump_data_version(const QString& center_id_in, const BumpOptions& options) {
    const QString center_id = center_id_in.trimmed();
    if (center_id.isEmpty() || SKIP_COLLECTIONS.contains(options.collection_name))
        return 0;
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id));
    if (!oid)
        return 0;

    qint64 new_version = 0;
    try {
        const DateTime now = DateTime::now_utc();
        // `$inc` starts from 0 when the field is missing, so the first write to a center creates
        // its record at version 1.
        const Document update{
            {QStringLiteral("$inc"), Document{{QStringLiteral("data_version"), 1}}},
            {QStringLiteral("$set"),
             Document{{QStringLiteral("updated_at"), now},
                      {QStringLiteral("updated_collection"), options.collection_name}}},
            {QStringLiteral("$setOnInsert"), Document{{QStringLiteral("center_id"), *oid}}},
        };
        sync_state_collection()->update_one(center_filter(*oid), update, upsert());
        // Read past the cache, because the cached number predates the increment. Any write by
        // others in between is included, and the check below relies on that.
        new_version = mongo_data_version(center_id, false);
    } catch (...) {
        qCCritical(lc_sync, "Failed to bump center data_version: %s",
                   qUtf8Printable(exception_text(std::current_exception())));
        // The increment may have reached the server even though the call failed, so the cached
        // number can no longer be relied on.
        invalidate_version_cache();
        return 0;
    }

    bool advanced = false;
    try {
        // A caller can pass the local version it started from; without one the copy's present
        // stamp is used.
        const qint64 previous = options.expected_local ? *options.expected_local : local_data_version();
        // The copy may follow the server without a download only when it
        // holds this very center and nobody else wrote in between; a copy of
        // another center must not be stamped current for data it does not hold.
        const bool copy_is_this_center = get_meta(QStringLiteral("center_id")).trimmed() == center_id;
        // With the copy at 7, a read-back of 8 means this write was the only one, and the stamp
        // moves to 8. A 9 means somebody else wrote too, so the copy lacks data and is not
        // stamped. A failed read-back of -1 cannot match either, since `previous` must be
        // positive.
        if (copy_is_this_center && has_local_center_users() && previous > 0 && new_version == previous + 1) {
            set_local_data_version(new_version);
            advanced = true;
        }
    } catch (...) {
        // The server write stands; a copy that cannot be read or stamped is
        // simply behind and gets a download.
        qCWarning(lc_sync, "Failed to advance local data_version: %s",
                  qUtf8Printable(exception_text(std::current_exception())));
    }
    if (advanced) {
        MarkUserSyncedOptions mark;
        mark.version = new_version;
        mark_user_synced(center_id, mark);
        return new_version;
    }

    invalidate_version_cache();
    // A write to a center the copy does not hold (an operator editing another
    // center) leaves the copy as it is: a sync would replace it with that
    // center. Only when the written center is the session's is the copy of
    // the wrong center anyway and replaced.
    QString copy_center;
    try {
        copy_center = copy_center_id();
    } catch (...) {
        // Unreadable copy: treated as holding no center, so it gets a download.
    }
    // Skips the download only when the copy names another center and the session is not on the
    // written one. For a copy of A and a session on A, a write to B leaves the copy alone; with
    // the session on B it is replaced.
    if (!copy_center.isEmpty() && copy_center != center_id && center_id != session_center_id())
        return new_version;
    request_background_sync(center_id);
    return new_version;
}

// Records on the server which version a user's copy has reached. Failures are only logged: routing
// does not depend on the mark, and should_read_sqlite() writes it again when it finds it out of
// date.
void mark_user_synced(const QString& center_id_in, const MarkUserSyncedOptions& options) {
    try {
        const QString center_id = center_id_in.trimmed();
        const QString user_id = (options.user_id ? *options.user_id : session_user_id()).trimmed();
        if (center_id.isEmpty() || user_id.isEmpty())
            return;
        const std::optional<ObjectId> oid = to_object_id(QStringView(center_id));
        if (!oid)
            return;
        const qint64 version = options.version ? *options.version : mongo_data_version(center_id, false);
        // Covers both a center without a version (0) and a failed read (-1); neither is a state a
        // user can have synced to.
        if (version <= 0)
            return;

        const DateTime now = DateTime::now_utc();
        // The dotted path replaces this user's entry alone and keeps the other users' marks.
        // `data_version` is set only when the record is created, so a mark cannot move an existing
        // counter.
        const Document update{
            {QStringLiteral("$set"),
             Document{{QStringLiteral("user_sync.") + user_id,
                       Document{{QStringLiteral("version"), version}, {QStringLiteral("synced_at"), now}}},
                      {QStringLiteral("updated_at"), now}}},
            {QStringLiteral("$setOnInsert"),
             Document{{QStringLiteral("center_id"), *oid}, {QStringLiteral("data_version"), version}}},
        };
        sync_state_collection()->update_one(center_filter(*oid), update, upsert());
        invalidate_version_cache();
    } catch (...) {
        qCDebug(lc_sync, "Failed to mark user sqlite sync status: %s",
                qUtf8Printable(exception_text(std::current_exception())));
    }
}

// Makes sure the center has a counter of at least 1, so that a copy can be stamped with it.
// Returns an existing version unchanged, and 0 for a malformed id or a failure.
qint64 ensure_mongo_version(const QString& center_id_in) {
    const QString center_id = center_id_in.trimmed();
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id));
    if (!oid)
        return 0;
    try {
        qint64 version = mongo_data_version(center_id, false);
        if (version > 0)
            return version;

        auto collection = sync_state_collection();
        // `$setOnInsert` leaves a record alone that another client created since the read above,
        // so its counter is not put back to 1.
        collection->update_one(center_filter(*oid),
                               Document{{QStringLiteral("$setOnInsert"),
                                         Document{{QStringLiteral("center_id"), *oid},
                                                  {QStringLiteral("data_version"), 1},
                                                  {QStringLiteral("updated_at"), DateTime::now_utc()}}}},
                               upsert());
        version = mongo_data_version(center_id, false);
        if (version <= 0) {
            // A record made elsewhere without a version (by a mark, say).
            collection->update_one(center_filter(*oid),
                                   Document{{QStringLiteral("$set"),
                                             Document{{QStringLiteral("data_version"), 1},
                                                      {QStringLiteral("updated_at"), DateTime::now_utc()}}}},
                                   upsert());
            version = mongo_data_version(center_id, false);
        }
        // Turns the -1 of a failed read into 0, so callers have one value for "no version".
        return std::max<qint64>(version, 0);
    } catch (...) {
        qCCritical(lc_sync, "Failed to initialize center data_version: %s",
                   qUtf8Printable(exception_text(std::current_exception())));
        return 0;
    }
}

// ---- Read routing ----

void mark_sync_in_progress(bool flag) {
    // The end of a sync also drops the cached version, so the next routing decision compares the
    // new copy with a fresh server number. The start leaves the cache in place.
    RoutingState& r = routing();
    std::lock_guard guard(r.lock);
    r.syncing.store(flag, std::memory_order_release);
    if (!flag)
        r.cache.reset();
}

bool is_sync_in_progress() {
    return routing().syncing.load(std::memory_order_acquire);
}

// The bare rule, without any I/O. Local 5 against server 5 may be read; 5 against 6 may not, nor 0
// against 0, since an unstamped copy is no match. `user_version` plays no part in the answer.
bool can_read_sqlite(const CanReadSqliteOptions& options) {
    if (options.syncing || !options.local_ready)
        return false;
    // The server is unreachable: any stamped copy will do, so local 5 against -1 is readable.
    if (options.mongo_version < 0)
        return options.local_version > 0;
    if (options.local_version <= 0 || options.local_version != options.mongo_version)
        return false;
    return true;
}

// Local mode reads the copy unconditionally. Otherwise the copy has to pass the checks on its own
// content before versions are compared, because equal numbers prove nothing for a copy of another
// center or an incomplete one.
bool should_read_sqlite() {
    if (is_local_mode())
        return true;
    const QString user_id = session_user_id();
    const QString center_id = session_center_id();
    if (user_id.isEmpty() || center_id.isEmpty())
        return false;
    // The copy may be half replaced, so reads go to the server; no new sync is asked for while one
    // runs.
    if (is_sync_in_progress())
        return false;

    if (copy_center_id() != center_id) {
        request_background_sync(center_id);
        return false;
    }
    if (!has_local_center_users()) {
        request_background_sync(center_id);
        return false;
    }
    // Local-mode changes the server has not seen: the copy differs from it
    // until they are sent and the copy is replaced.
    if (copy_has_local_changes()) {
        request_background_sync(center_id);
        return false;
    }
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id));
    if (!oid)
        return false;
    // The meta can name the center while its document is absent, so the document itself is looked
    // up. A lookup that throws counts as absent.
    bool holds_center = false;
    try {
        holds_center = copy_holds_center(*oid);
    } catch (...) {
        holds_center = false;
    }
    if (!holds_center) {
        request_background_sync(center_id);
        return false;
    }

    // The cached version is accepted here, so that a run of reads does not cost a server call
    // each. Another client's write may therefore go unnoticed until the cache expires.
    const VersionState state = read_version_state(center_id, true);
    CanReadSqliteOptions decision;
    decision.local_version = local_data_version();
    decision.mongo_version = state.version;
    decision.user_version = state.users.value(user_id, 0);
    decision.local_ready = true;
    decision.syncing = false;
    if (can_read_sqlite(decision)) {
        // The copy is current but this user's mark is not, for example after another user's sync
        // on the same machine. The test for a positive version skips the write when the server
        // could not be read.
        if (decision.user_version != state.version && state.version > 0) {
            MarkUserSyncedOptions mark;
            mark.version = state.version;
            mark_user_synced(center_id, mark);
        }
        return true;
    }
    request_background_sync(center_id);
    return false;
}

void install_read_routing() {
    set_should_read_sqlite_hook(&should_read_sqlite);
}

// Stamps a freshly downloaded copy and returns whether it did. The two versions are the server's
// counter before and after the download.
bool on_full_sync_complete(const QString& center_id, const FullSyncVersions& versions) {
    if (versions.version_before != versions.version_after) {
        qCInfo(lc_sync, "Skip advancing local data_version (%lld → %lld) — Mongo changed during sync",
               versions.version_before, versions.version_after);
        // With 7 before and 8 after, the copy may lack the write that made 8, so it keeps its old
        // stamp. Forgetting the request lets a new one for version 8 through.
        clear_scheduled_version();
        return false;
    }
    const qint64 version =
        versions.version_after > 0 ? versions.version_after : ensure_mongo_version(center_id);
    if (version <= 0)
        return false;
    // The stamp goes first, so the server does not list the user as synced before the copy itself
    // says so.
    set_local_data_version(version);
    MarkUserSyncedOptions mark;
    mark.version = version;
    mark_user_synced(center_id, mark);
    clear_scheduled_version();
    qCInfo(lc_sync, "Local SQLite marked synced at data_version=%lld", version);
    return true;
}

// ---- Background sync ----

void request_background_sync(const QString& center_id_in) {
    if (is_local_mode())
        return;
    const QString center_id = center_id_in.trimmed().isEmpty() ? session_center_id() : center_id_in.trimmed();
    if (center_id.isEmpty())
        return;

    const qint64 mongo_version = mongo_data_version(center_id);
    qint64 local_version = 0;
    QString copy_center;
    try {
        local_version = local_data_version();
        copy_center = copy_center_id();
    } catch (...) {
        // A copy that cannot be read is not current; the sync reports its own failure.
        local_version = 0;
        copy_center.clear();
    }
    // Nothing to download: the copy is of this center, is stamped with the server's version and
    // holds no unsent changes. Only the user's mark may need catching up.
    if (copy_center == center_id && mongo_version >= 0 && mongo_version == local_version &&
        local_version > 0 && !copy_has_local_changes()) {
        const QString user_id = session_user_id();
        if (!user_id.isEmpty() && user_synced_version(center_id, user_id) != mongo_version) {
            MarkUserSyncedOptions mark;
            mark.version = mongo_version;
            mark_user_synced(center_id, mark);
        }
        return;
    }

    RoutingState& r = routing();
    {
        std::lock_guard guard(r.lock);
        // Each read of a stale copy lands here, so repeats are dropped: after a request at version
        // 8 the next ones do nothing until the counter reads 9, the center changes or the request
        // is cleared.
        if (r.scheduled && r.scheduled->center_id == center_id && r.scheduled->version == mongo_version)
            return;
        // Recorded before the job starts, so a second thread arriving meanwhile sees it and does
        // not start another.
        r.scheduled = ScheduledSync{center_id, mongo_version};
    }

    if (!start_sync_job(center_id)) {
        std::lock_guard guard(r.lock);
        // Withdraws the failed request so that a later call can retry, but only if it is still the
        // one recorded here; another thread may have replaced it with a newer one.
        if (r.scheduled && r.scheduled->center_id == center_id && r.scheduled->version == mongo_version)
            r.scheduled.reset();
        return;
    }
    qCInfo(lc_sync, "Scheduled Mongo→SQLite sync (local=%lld mongo=%lld)", local_version, mongo_version);
}

// An empty runner is accepted and makes start_sync_job() drop requests with a warning. A job
// already started keeps the runner it copied.
void set_snapshot_sync_runner(SnapshotSyncRunner runner) {
    RoutingState& r = routing();
    std::lock_guard guard(r.lock);
    installed_runner() = std::move(runner);
}

void set_background_sync_requester(BackgroundSyncRequester requester) {
    RoutingState& r = routing();
    std::lock_guard guard(r.lock);
    r.requester = std::move(requester);
    // A new requester has seen none of the earlier requests, so the record is cleared and the next
    // request reaches it.
    r.scheduled.reset();
}

void set_version_clock_source(std::function<qint64()> monotonic_ms) {
    RoutingState& r = routing();
    std::lock_guard guard(r.lock);
    // An empty function brings back the steady clock. The installed one is called under the
    // routing lock, so it should return quickly.
    r.clock = std::move(monotonic_ms);
}
