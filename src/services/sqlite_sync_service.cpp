#include "services/sqlite_sync_service.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"
#include "diagnostics/logging.h"
#include "jobs/background_jobs.h"
#include "services/backup_service.h"
#include "services/local_change_sender.h"
#include "services/local_changes_keeper.h"
#include "sync/backup_payload.h"
#include "sync/data_version.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <exception>
#include <iterator>
#include <optional>
#include <vector>

namespace {

const QString MISSING_CENTER_MESSAGE = QStringLiteral("Thiếu mã trung tâm.");
const QString LOCAL_MODE_MESSAGE = QStringLiteral("Đang ở chế độ SQLite local — không đồng bộ từ Mongo.");
const QString UP_TO_DATE_MESSAGE = QStringLiteral("SQLite local đã khớp data_version trên Mongo.");
const QString SYNC_STOPPED_MESSAGE = QStringLiteral("Đồng bộ đã dừng vì chương trình đang đóng.");

const QString PULLING_TEXT = QStringLiteral("Đang lấy dữ liệu từ máy chủ…");
const QString STORING_TEXT = QStringLiteral("Đang ghi backup local (SQLite)…");
const QString STORING_CENTER_TEXT = QStringLiteral("Đang lưu trung tâm vào SQLite…");
const QString REPULL_TEXT = QStringLiteral("Phát hiện dữ liệu mới — đồng bộ lại…");
const QString SENDING_TEXT = QStringLiteral("Đang gửi lên máy chủ các thay đổi làm khi không có mạng…");

// The collections whose size tells a large center, largest first in practice.
const QStringList MAIN_COLLECTIONS = {
    QStringLiteral("students"),       QStringLiteral("classrooms"),          QStringLiteral("users"),
    QStringLiteral("tuition_bills"),  QStringLiteral("attendance_sessions"), QStringLiteral("grade_entries"),
    QStringLiteral("schedule_slots"),
};

// A download is worth more than a status line: a failing callback is ignored.
void report_quietly(const ProgressCb& progress, const QString& text) {
    if (!progress)
        return;
    try {
        progress(text);
    } catch (...) {
    }
}

// The store reports through the callback unguarded: a failing callback ends
// the store as an error, like any other.
void report(const ProgressCb& progress, const QString& text) {
    if (progress)
        progress(text);
}

std::vector<Document> payload_list(const BackupPayload& payload, const QString& key) {
    std::vector<Document> docs;
    const Value* list = payload.find(key);
    if (!list || !list->is_array())
        return docs;
    docs.reserve(size_t(list->as_array().size()));
    for (const Value& item : list->as_array())
        if (item.is_document())
            docs.push_back(item.as_document());
    return docs;
}

// A payload already in memory as a source: each list as one page.
PayloadSource payload_source(const BackupPayload& payload) {
    return {payload.value(u"center").as_document(),
            [&payload](const QString& key, const Collection::PageTaker& take) {
                std::vector<Document> docs = payload_list(payload, key);
                if (!docs.empty())
                    take(docs);
            }};
}

// The password hashes the copy holds, by account id.
QHash<QString, Value> local_password_hashes(SqliteStore& store) {
    QHash<QString, Value> local_hashes;
    if (const SqliteStore::Snapshot local = store.documents(QStringLiteral("users"))) {
        for (const Document& user : *local) {
            const Value hash = user.value(u"password_hash");
            if (hash.truthy())
                local_hashes.insert(user.value(u"_id").text(), hash);
        }
    }
    return local_hashes;
}

// Serialised accounts without remembered-sign-in tokens (they belong to the
// device that made them). An account whose document carries no password hash
// (a snapshot taken without them) keeps the hash the copy held before, so
// offline sign-in keeps working.
std::vector<Document> _clean_user_docs(const QHash<QString, Value>& local_hashes,
                                       const std::vector<Document>& docs) {
    std::vector<Document> cleaned;
    cleaned.reserve(docs.size());
    for (const Document& doc : docs) {
        Document user = serialize_doc(doc);
        user.remove(u"remember_token_hash");
        if (!user.value(u"password_hash").truthy()) {
            const auto it = local_hashes.constFind(user.value(u"_id").text());
            if (it != local_hashes.constEnd())
                user.set(QStringLiteral("password_hash"), *it);
        }
        cleaned.push_back(std::move(user));
    }
    return cleaned;
}

ServiceResult store_failed(const std::exception_ptr& error) {
    const QString text = exception_text(error);
    qCCritical(lc_sync, "SQLite sync from backup failed: %s", qUtf8Printable(text));
    return ServiceResult::failure(text);
}

// The meta keys that say whose copy the store is and at which version.
struct CopyMarks {
    QString center_id;
    QString center_code;
    QString center_name;
    QString local_data_version;

    static CopyMarks read(SqliteStore& store) {
        return {store.get_meta(QStringLiteral("center_id")), store.get_meta(QStringLiteral("center_code")),
                store.get_meta(QStringLiteral("center_name")),
                store.get_meta(QStringLiteral("local_data_version"))};
    }
    static CopyMarks unnamed() { return {{}, {}, {}, QStringLiteral("0")}; }
    // The version goes first and comes back last: every state in between
    // is one that routing refuses.
    void write(SqliteStore& store) const {
        store.set_meta(QStringLiteral("local_data_version"), local_data_version);
        store.set_meta(QStringLiteral("center_id"), center_id);
        store.set_meta(QStringLiteral("center_code"), center_code);
        store.set_meta(QStringLiteral("center_name"), center_name);
    }
};

QString half_stored_message(const QString& reason) {
    return QStringLiteral(
               "Đồng bộ dừng giữa chừng: %1\nDữ liệu trên máy này lúc này có phần đã thay bằng dữ liệu mới, "
               "có phần vẫn còn cũ, nên chưa được dùng làm dữ liệu của trung tâm nào cho đến khi "
               "đồng bộ lại đầy đủ (chương trình sẽ tự đồng bộ lại khi có kết nối máy chủ).")
        .arg(reason);
}

// A store that ended before its end: untouched, the copy gets its marks
// back; partly replaced, it stays nobody's and the user learns why.
ServiceResult store_stopped_half_way(SqliteStore& store, const std::optional<CopyMarks>& marks,
                                     bool replaced_any, const QString& reason) {
    if (!replaced_any) {
        if (marks) {
            // Center first, version last, the reverse of unmarking.
            store.set_meta(QStringLiteral("center_id"), marks->center_id);
            store.set_meta(QStringLiteral("center_code"), marks->center_code);
            store.set_meta(QStringLiteral("center_name"), marks->center_name);
            store.set_meta(QStringLiteral("local_data_version"), marks->local_data_version);
            invalidate_version_cache();
        }
        return ServiceResult::failure(reason);
    }
    qCWarning(lc_sync, "Local copy left partly replaced; it names no center until a full sync");
    return ServiceResult::failure(half_stored_message(reason));
}

// The user hears of changes that were not sent once per program run, not at
// every sync that finds them still waiting.
void announce_unsent(const std::vector<UnsentChange>& unsent) {
    static QMutex mutex;
    static QSet<QString> announced;
    qint64 fresh = 0;
    {
        QMutexLocker lock(&mutex);
        for (const UnsentChange& item : unsent) {
            const QString key =
                item.change.collection + u'|' + item.change.doc_id + u'|' + item.change.written_at;
            if (!announced.contains(key)) {
                announced.insert(key);
                ++fresh;
            }
        }
    }
    if (fresh > 0)
        publish_kept_changes(KeptLocalChanges{qint64(unsent.size()), {}, KeepReason::NOT_SENT});
}

// Raises the sync flag for the lifetime of the guard, whatever way the sync ends.
class SyncFlagGuard {
public:
    SyncFlagGuard() { mark_sync_in_progress(true); }
    ~SyncFlagGuard() { mark_sync_in_progress(false); }
    SyncFlagGuard(const SyncFlagGuard&) = delete;
    SyncFlagGuard& operator=(const SyncFlagGuard&) = delete;
};

}  // namespace

ServiceResult SqliteSyncService::sync_center(const QString& center_id_in, const SyncCenterOptions& options) {
    const QString center_id = center_id_in.trimmed();
    if (center_id.isEmpty())
        return ServiceResult::failure(MISSING_CENTER_MESSAGE);

    SyncFlagGuard flag;
    try {
        if (is_local_mode())
            return ServiceResult::failure(LOCAL_MODE_MESSAGE);

        // Writes made in local mode go to the server before the copy that
        // holds them is replaced; those the server moved past wait for the
        // user's choice, kept in a file.
        std::vector<UnsentChange> unsent;
        if (LocalChangeSender::has_pending(center_id)) {
            report_quietly(options.progress, SENDING_TEXT);
            unsent = LocalChangeSender().send_pending(center_id).unsent;
            // Kept in a file now, told about below rather than as replaced.
            if (const ServiceResult kept = keep_local_changes(nullptr, KeepReason::NOT_SENT); !kept.ok)
                return kept;
        }

        PullResult pull = _pull_and_store(center_id, options);
        announce_unsent(unsent);
        if (!pull.ok)
            return ServiceResult::failure(pull.message);
        if (!on_full_sync_complete(center_id, {pull.version_before, pull.version_after})) {
            // Something was written while the snapshot was read: the copy may
            // miss it, so read once more. A center that keeps moving stays
            // unstamped and the next routed read asks again.
            report_quietly(options.progress, REPULL_TEXT);
            pull = _pull_and_store(center_id, options);
            if (pull.ok)
                on_full_sync_complete(center_id, {pull.version_before, pull.version_after});
        }
        return pull.ok ? ServiceResult::success(pull.message) : ServiceResult::failure(pull.message);
    } catch (...) {
        const QString text = exception_text(std::current_exception());
        qCCritical(lc_sync, "SQLite full sync failed: %s", qUtf8Printable(text));
        return ServiceResult::failure(text);
    }
}

SqliteSyncService::PullResult SqliteSyncService::_pull_and_store(const QString& center_id,
                                                                 const SyncCenterOptions& options) {
    report_quietly(options.progress, PULLING_TEXT);
    PullResult result;
    result.version_before = mongo_data_version(center_id, false);

    // Each collection is read from the server when the store comes to it,
    // and let go once stored: the program holds one collection at a time,
    // not the whole center twice over.
    BackupService backup;
    report_quietly(options.progress, BackupService::loading_text(QStringLiteral("center")));
    const Document center = backup.snapshot_center(center_id);
    const ObjectId oid = *to_object_id(QStringView(center_id.trimmed()));
    PayloadSource source;
    source.center = serialize_doc(center);
    source.pages = [&backup, oid, &options](const QString& key, const Collection::PageTaker& take) {
        if (const QString text = BackupService::loading_text(key); !text.isEmpty())
            report_quietly(options.progress, text);
        backup.read_snapshot_pages(key, oid, true, SYNC_PAGE_DOCS, take);
    };
    // Until the copy is stamped again no read may be served from it: it is
    // part old, part new while the collections are replaced.
    set_local_data_version(0);
    report_quietly(options.progress, STORING_TEXT);
    const ServiceResult stored = _store_into_copy(source, options.progress);
    result.ok = stored.ok;
    result.message = stored.message;
    result.version_after = mongo_data_version(center_id, false);
    return result;
}

ServiceResult SqliteSyncService::sync_from_backup_payload(const BackupPayload& payload,
                                                          const ProgressCb& progress) {
    return _store_into_copy(payload_source(payload), progress);
}

ServiceResult SqliteSyncService::_store_into_copy(const PayloadSource& source, const ProgressCb& progress) {
    std::shared_ptr<SqliteStore> store;
    try {
        // Local-mode writes go to a file before the copy is replaced; when
        // they cannot be kept, nothing is replaced.
        if (const ServiceResult kept = keep_local_changes(); !kept.ok) {
            qCCritical(lc_sync, "Local changes not kept, copy left as it is: %s",
                       qUtf8Printable(kept.message));
            return kept;
        }
        store = get_sqlite_connection();
    } catch (...) {
        return store_failed(std::current_exception());
    }
    StorePayloadOptions options;
    options.progress = progress;
    return store_payload_source(*store, source, options);
}

ServiceResult SqliteSyncService::store_backup_payload(SqliteStore& store, const BackupPayload& payload,
                                                      const StorePayloadOptions& options) {
    return store_payload_source(store, payload_source(payload), options);
}

ServiceResult SqliteSyncService::store_payload_source(SqliteStore& store, const PayloadSource& source,
                                                      const StorePayloadOptions& options) {
    const auto pause = [&](double seconds) {
        if (options.yield_between)
            soft_yield(seconds);
    };
    // The copy names its center and its version only while it is whole:
    // from the first replaced collection until the store completes it is
    // nobody's copy and at no version, so a store that stops half way (an
    // error, the program closing) never leaves a mix that reads as current,
    // for this center or for the one the copy held before.
    std::optional<CopyMarks> marks;
    bool replaced_any = false;
    const auto unmark_before_first_replace = [&] {
        if (marks)
            return;
        marks = CopyMarks::read(store);
        CopyMarks::unnamed().write(store);
        invalidate_version_cache();
    };
    try {
        Document counts;
        qint64 total = 0;

        const Document center = serialize_doc(source.center);
        if (!center.empty()) {
            report(options.progress, STORING_CENTER_TEXT);
            unmark_before_first_replace();
            const qint64 n = store.replace_collection(QStringLiteral("centers"), {center});
            replaced_any = true;
            counts.set(QStringLiteral("centers"), n);
            total += n;
            pause(0.01);
        }

        const qsizetype steps = BACKUP_KEY_TO_COLLECTION.size();
        for (qsizetype i = 0; i < steps; ++i) {
            // The program asks jobs to stop when it exits: the collections
            // stored so far stay, the copy is not stamped, and the next start
            // syncs again.
            if (heavy_job_should_stop()) {
                qCWarning(lc_sync, "SQLite sync from backup stopped at exit");
                return store_stopped_half_way(store, marks, replaced_any, SYNC_STOPPED_MESSAGE);
            }
            const BackupKeyCollection& row = BACKUP_KEY_TO_COLLECTION[i];
            const bool users = row.collection == u"users";
            // Taken before the replacement empties the collection.
            const QHash<QString, Value> hashes =
                users ? local_password_hashes(store) : QHash<QString, Value>();
            // The collection is read from the server, a page at a time, before
            // the store is locked to replace it: the window's writes into the
            // copy never wait on the network. A read that fails leaves the
            // collection as it was. The line saying it is stored comes once
            // its reading has begun.
            bool storing_told = false;
            const auto tell_storing = [&] {
                if (storing_told)
                    return;
                storing_told = true;
                report(options.progress,
                       QStringLiteral("Đang lưu %1 (%2/%3)…").arg(row.collection).arg(i + 1).arg(steps));
            };
            std::vector<Document> docs;
            source.pages(row.key, [&](std::vector<Document>& page) {
                tell_storing();
                if (users)
                    page = _clean_user_docs(hashes, page);
                docs.insert(docs.end(), std::make_move_iterator(page.begin()),
                            std::make_move_iterator(page.end()));
            });
            tell_storing();
            unmark_before_first_replace();
            const qint64 n = store.replace_collection(row.collection, docs);
            docs = {};
            replaced_any = true;
            counts.set(row.collection, n);
            total += n;
            pause(n > 200 ? 0.015 : 0.005);
        }

        store.set_meta(QStringLiteral("last_sync_at"), DateTime::now_utc().to_iso());
        store.set_meta(QStringLiteral("last_sync_counts"), QString::fromUtf8(dump_json(counts)));

        // The version stays 0: only the caller knows which server version
        // the payload matches (sync_center and the backup stamp it).
        const QString center_id = center.value(u"_id").text().trimmed();
        if (!center_id.isEmpty()) {
            if (const qint64 purged = store.purge_other_centers(center_id); purged > 0)
                qCInfo(lc_sync, "Purged %lld SQLite rows from other centers", purged);
            store.set_meta(QStringLiteral("center_id"), center_id);
        }
        if (const QString code = center.value(u"code").text().trimmed(); !code.isEmpty())
            store.set_meta(QStringLiteral("center_code"), code);
        if (const QString name = center.value(u"name").text().trimmed(); !name.isEmpty())
            store.set_meta(QStringLiteral("center_name"), name);

        const QString summary =
            QStringLiteral("Đã đồng bộ đầy đủ sang SQLite local: %1 bản ghi (HV %2, lớp %3, HP %4, điểm %5).")
                .arg(total)
                .arg(counts.value(u"students").as_int())
                .arg(counts.value(u"classrooms").as_int())
                .arg(counts.value(u"tuition_bills").as_int())
                .arg(counts.value(u"grade_entries").as_int());
        qCInfo(lc_sync, "%s", qUtf8Printable(summary));
        return ServiceResult::success(summary);
    } catch (...) {
        const ServiceResult failed = store_failed(std::current_exception());
        try {
            return store_stopped_half_way(store, marks, replaced_any, failed.message);
        } catch (...) {
            return failed;
        }
    }
}

bool SqliteSyncService::needs_auto_sync(const NeedsAutoSyncOptions& options) {
    const QString center_id = options.center_id.trimmed();
    if (!center_id.isEmpty()) {
        try {
            const qint64 mongo = mongo_data_version(center_id, false);
            if (mongo < 0)
                return false;
            // A copy of another center is never current for this one, whatever
            // its version number (new centers all start at 1).
            if (get_meta(QStringLiteral("center_id")).trimmed() != center_id || has_local_changes())
                return true;
            const qint64 local = local_data_version();
            return local <= 0 || local != mongo;
        } catch (...) {
            qCDebug(lc_sync, "Version check failed: %s",
                    qUtf8Printable(exception_text(std::current_exception())));
        }
    }

    const QString last = get_meta(QStringLiteral("last_sync_at")).trimmed();
    if (last.isEmpty())
        return true;
    const std::optional<IsoParts> parts = parse_iso8601(last);
    if (!parts)
        return true;
    // The stored time is UTC; an offset some other writer added is ignored.
    const double age_minutes = double(clock_now_ms() - parts->wall_ms) / 60000.0;
    return age_minutes >= options.max_age_minutes;
}

ServiceResult SqliteSyncService::auto_sync_if_needed(const QString& center_id,
                                                     const AutoSyncOptions& options) {
    if (!options.force) {
        NeedsAutoSyncOptions needs;
        needs.center_id = center_id;
        needs.max_age_minutes = options.max_age_minutes;
        if (!needs_auto_sync(needs)) {
            try {
                const qint64 mongo = mongo_data_version(center_id, false);
                if (mongo > 0 && mongo == local_data_version()) {
                    MarkUserSyncedOptions mark;
                    mark.version = mongo;
                    mark_user_synced(center_id, mark);
                }
            } catch (...) {
                // Marking the user is informative only.
            }
            return ServiceResult::failure(UP_TO_DATE_MESSAGE);
        }
    }
    SyncCenterOptions sync;
    sync.actor_name = options.actor_name;
    sync.progress = options.progress;
    return sync_center(center_id, sync);
}

void SqliteSyncService::install_as_background_sync() {
    set_snapshot_sync_runner([](const QString& center_id) { SqliteSyncService().sync_center(center_id); });
}

bool SqliteSyncService::local_ready() {
    return has_local_center_users();
}

qint64 SqliteSyncService::estimate_center_docs(const QString& center_id) {
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id.trimmed()));
    if (!oid)
        return 0;
    const std::shared_ptr<Database> db = get_mongo_database();
    const Document filter = center_data_filter(*oid);
    FindOptions capped;
    capped.projection = Document{{QStringLiteral("_id"), 1}};
    capped.limit = LARGE_SYNC_DOCS + 1;
    qint64 total = 0;
    for (const QString& name : MAIN_COLLECTIONS) {
        try {
            total += qint64(db->collection(name)->find(filter, capped).size());
        } catch (...) {
            qCDebug(lc_sync, "Count of %s failed: %s", qUtf8Printable(name),
                    qUtf8Printable(exception_text(std::current_exception())));
        }
        if (total > LARGE_SYNC_DOCS)
            break;
    }
    return total;
}

bool SqliteSyncService::is_large_first_sync(const QString& center_id) {
    return estimate_center_docs(center_id) > LARGE_SYNC_DOCS;
}
