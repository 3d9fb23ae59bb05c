/*
 * Copies each source database from the remote server to a local Mongo, keeping two generations
 * there: today's and yesterday's. run_backup pulls a source into a staging database, moves a whole
 * today copy to yesterday, then refills today from staging; copy_database and copy_documents do
 * the copying. Marks in META_DB tell whole generations from unfinished ones, and a run log beside
 * them feeds status_text. Each name is checked against the sources and the system databases before
 * a rotation drops anything. Clients come from open_client, whose replaceable maker is shared by
 * the process and guarded by a mutex.
 */
#include "services/mongo_local_backup_service.h"

#include "config/settings.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "db/connection_string.h"
#include "db/indexes.h"
#include "db/mongo/bson_documents.h"
#include "db/mongo/mongo_database.h"
#include "diagnostics/logging.h"

#include <QDateTime>
#include <QLocale>
#include <QMutex>

#include <algorithm>
#include <limits>

TESMORA_LOGGING_CATEGORY(lc_mongo_backup, "tesmora.services.mongo_local_backup")

namespace {

// Names that are refused as a source and as a destination. META_DB is among them because dropping
// it would lose the run log and the generation marks.
const QStringList PROTECTED_DBS = {QStringLiteral("admin"), QStringLiteral("local"), QStringLiteral("config"),
                                   MongoLocalBackupService::META_DB};
const QString SKIP_REASON = QStringLiteral("Chưa có trên Atlas");
const QString RUNS = QStringLiteral("runs");
const QString GENERATIONS = QStringLiteral("generations");

QMutex& maker_mutex() {
    static QMutex mutex;
    return mutex;
}

// Read and replaced only under maker_mutex. An empty maker means the built-in clients are used.
BackupClientMaker& maker_slot() {
    static BackupClientMaker maker;
    return maker;
}

// Picks the client in this order: the maker that was set, the file server, then a real Mongo
// client. The maker is copied under the lock and called outside it, so a slow connection does not
// block set_client_maker.
std::unique_ptr<DatabaseClient> open_client(const QString& uri, int timeout_ms) {
    BackupClientMaker maker;
    {
        QMutexLocker lock(&maker_mutex());
        maker = maker_slot();
    }
    if (maker)
        return maker(uri, timeout_ms);
    if (is_file_server_uri(uri))
        return make_database_client(uri);
    MongoClientOptions options;
    options.server_selection_timeout_ms = timeout_ms;
    // The caller's limit can only shorten the default connect timeout, never lengthen it: the
    // default is still in `options` when min reads it.
    options.connect_timeout_ms = std::min(timeout_ms, options.connect_timeout_ms);
    return std::make_unique<MongoClient>(uri, QString(), options);
}

// Takes off blanks and one pair of matching quotes, as values from environment files often carry
// them: "' abc '" within single quotes becomes abc. Quotes that do not match stay, a lone quote
// stays, and of two nested pairs only the outer one goes.
QString clean(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2).trimmed();
    return value;
}

// An srv address names a DNS record, not the servers themselves, so its text cannot show whether
// they are near; can_run refuses it as a destination for that reason.
bool is_srv(const QString& uri) {
    return uri.startsWith(QStringLiteral("mongodb+srv://"), Qt::CaseInsensitive);
}

// A host on this machine or in a private network, by its text alone (no lookup).
bool is_near_host(const QString& host_port) {
    if (is_loopback_host(host_port))
        return true;
    QString host = host_port.section(u':', 0, -2);
    // Unique local IPv6 addresses, the private range of IPv6, start with fc or fd.
    if (host.startsWith(u'['))
        return host.startsWith(QStringLiteral("[fc")) || host.startsWith(QStringLiteral("[fd"));
    const std::optional<std::array<int, 4>> octets = ipv4_octets(host);
    if (!octets)
        return false;
    const int a = (*octets)[0];
    const int b = (*octets)[1];
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

// The identity of a server by its hosts only: the same hosts under another
// account are the same server.
QString cluster_identity(const QString& uri) {
    // connection_hosts sorts, so the same hosts listed in another order give the same identity. An
    // address without readable hosts is compared by its whole text in lower case.
    const QStringList hosts = MongoLocalBackupService::connection_hosts(uri);
    return hosts.isEmpty() ? uri.trimmed().toLower() : hosts.join(u',');
}

// Logs the line first, so it is recorded even with no callback or with one that throws.
void report_mongo_progress(const ProgressCb& progress, const QString& text) {
    qCInfo(lc_mongo_backup(), "mongo local backup: %s", qUtf8Printable(text));
    if (!progress)
        return;
    try {
        progress(text);
    } catch (...) {
        // A status line is never worth a failed copy.
    }
}

// `collections` and `docs` count what was read from the source side, while `centers` is counted in
// the target. It stays 0 when there is no such collection or when counting fails.
struct CopyCounts {
    qint64 collections = 0;
    qint64 docs = 0;
    qint64 centers = 0;
    // "collection: index (reason)" for each index the copy could not make,
    // and each collection whose values could not all keep their kinds.
    QStringList index_warnings;
};

// The lowest `_id` of each kind, in the server's sort order. A range
// condition only matches `_id`s of its own kind, so each kind is paged on
// its own; a null `_id` is read apart. The ObjectId floor ends in a letter:
// the file stand-in reads an id whose hex text is all digits as a number.
// Only ids made in the first second of 1970 lie below it.
const std::vector<Value>& id_kind_floors() {
    // The position in this list is the kind number that id_kind returns, and copy_documents
    // compares the two. A kind added or moved here must be changed there as well.
    static const std::vector<Value> floors = {Value(-std::numeric_limits<double>::infinity()),
                                              Value(QString()),
                                              Value(Document()),
                                              Value(*ObjectId::from_hex(u"00000000000000000000000a")),
                                              Value(false),
                                              Value(DateTime(std::numeric_limits<qint64>::min()))};
    return floors;
}

// The place of an `_id`'s kind in id_kind_floors; -1 for null.
int id_kind(const Value& id) {
    switch (id.type()) {
        case Value::Type::Int:
        // Integers and doubles share one kind because the server compares numbers by value
        // whatever their type, so one range covers both.
        case Value::Type::Double:
            return 0;
        case Value::Type::String:
            return 1;
        case Value::Type::Document:
            return 2;
        case Value::Type::ObjectId:
            return 3;
        case Value::Type::Bool:
            return 4;
        case Value::Type::DateTime:
            return 5;
        default:
            return -1;
    }
}

// Copies every document in batches, each batch read after the last `_id`
// read, so that a document removed on the source while the copy runs shifts
// nothing and every document present throughout is copied once. A store
// whose ranges reach across kinds hands a pass more than its kind; those
// documents are left to their own pass. Documents go across as the BSON
// they are read as, so every value keeps its kind between two servers;
// `not_kept` gains the kinds a destination that takes no BSON lost.
qint64 copy_documents(Collection& in, Collection& out, QStringList& not_kept) {
    const QString id = QStringLiteral("_id");
    qint64 copied = 0;
    // Filtering can leave a batch empty, so an empty one is passed over before the destination is
    // called.
    const auto write = [&](const std::vector<QByteArray>& batch) {
        if (batch.empty())
            return;
        write_bson(out, batch, false, not_kept);
        copied += qint64(batch.size());
    };
    FindOptions one;
    one.limit = 1;
    // One document is enough, as `_id` is unique. The kind is checked again before writing, so
    // that a store which answers the null query with some other document does not get it copied
    // twice.
    if (const std::vector<QByteArray> null_id = read_bson(in, Document{{id, nullptr}}, one);
        !null_id.empty() && id_kind(bson_field(null_id.front(), id)) < 0)
        write(null_id);
    FindOptions page;
    page.sort = {{id, 1}};
    page.limit = MongoLocalBackupService::BATCH_SIZE;
    const std::vector<Value>& floors = id_kind_floors();
    // With ids 1, 2 and "a", the number pass copies 1 and 2 and the string pass copies "a". Where
    // ranges cross kinds, the number pass reads all three but drops "a", which still arrives once
    // through its own pass.
    for (size_t kind = 0; kind < floors.size(); ++kind) {
        // The first page includes the floor itself, since an empty string or false can be a real
        // `_id`. Later pages use $gt, so the last document read is not read again.
        Document after{{QStringLiteral("$gte"), floors[kind]}};
        for (;;) {
            std::vector<QByteArray> batch = read_bson(in, Document{{id, after}}, page);
            if (batch.empty())
                break;
            // Taken before the filter below, so the pass moves on even when each document of the
            // batch belongs to another kind.
            after = Document{{QStringLiteral("$gt"), bson_field(batch.back(), id)}};
            // Also measured before the filter: a full page that loses some documents to it would
            // otherwise look like the last one and end the pass early.
            const bool last = qint64(batch.size()) < page.limit;
            std::erase_if(batch,
                          [&](const QByteArray& doc) { return id_kind(bson_field(doc, id)) != int(kind); });
            write(batch);
            if (last)
                break;
        }
    }
    return copied;
}

// Used for remote to staging as well as between two local generations. Nothing here clears the
// target, so the caller drops it first. An error while copying documents goes up to the caller;
// trouble with indexes only becomes a warning.
CopyCounts copy_database(DatabaseClient& from, const QString& source, DatabaseClient& to,
                         const QString& target, const ProgressCb& progress) {
    const std::shared_ptr<Database> src = from.database(source);
    const std::shared_ptr<Database> dst = to.database(target);
    QStringList names;
    // Names that begin with system. are reserved for the server's own collections.
    for (const QString& name : src->list_collection_names())
        if (!name.startsWith(QStringLiteral("system.")))
            names << name;
    CopyCounts counts;
    counts.collections = names.size();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        report_mongo_progress(
            progress,
            QStringLiteral("    [%1/%2] %3.%4 → %5").arg(i + 1).arg(names.size()).arg(source, name, target));
        const std::shared_ptr<Collection> in = src->collection(name);
        const std::shared_ptr<Collection> out = dst->collection(name);
        QStringList not_kept;
        counts.docs += copy_documents(*in, *out, not_kept);
        // Changed kinds do not stop the copy. They go into the same warning list as the indexes,
        // so the user sees them at the end of the run.
        if (!not_kept.isEmpty()) {
            qCWarning(lc_mongo_backup(), "%s.%s copied with values changed in kind: %s",
                      qUtf8Printable(target), qUtf8Printable(name),
                      qUtf8Printable(not_kept.join(QStringLiteral(", "))));
            counts.index_warnings << QStringLiteral(
                                         "%1: nguyên kiểu giá trị %2 (bản sao đổi sang kiểu gần nhất)")
                                         .arg(name, not_kept.join(QStringLiteral(", ")));
        }

        // Stays empty when the list cannot be read; the loop below then makes no index and the
        // copy goes on with its documents.
        std::vector<Document> indexes;
        try {
            indexes = in->list_indexes();
        } catch (...) {
            const QString error = exception_text(std::current_exception());
            qCWarning(lc_mongo_backup(), "list_indexes failed for %s.%s: %s", qUtf8Printable(source),
                      qUtf8Printable(name), qUtf8Printable(error));
            counts.index_warnings
                << QStringLiteral("%1: không đọc được danh sách chỉ mục (%2)").arg(name, error);
        }
        for (const Document& index : indexes) {
            const QString index_name = index.value(u"name").text();
            // The server makes the index on `_id` by itself along with the collection.
            if (index_name == u"_id_")
                continue;
            // Receives the reason from index_model_of or from a failed create_index. Still empty
            // after the try, it means there is nothing to warn about.
            QString why;
            try {
                const std::optional<IndexModel> model = index_model_of(index, &why);
                if (model && !model->keys.empty())
                    out->create_index(*model);
            } catch (...) {
                why = exception_text(std::current_exception());
            }
            if (why.isEmpty())
                continue;
            qCWarning(lc_mongo_backup(), "Skip index %s on %s.%s: %s", qUtf8Printable(index_name),
                      qUtf8Printable(target), qUtf8Printable(name), qUtf8Printable(why));
            counts.index_warnings << QStringLiteral("%1: chỉ mục «%2» (%3)").arg(name, index_name, why);
        }
    }
    if (names.contains(QStringLiteral("centers"))) {
        try {
            // Counted in the target, so the number tells what arrived there. A failed count does
            // not fail a copy that is already done.
            counts.centers = dst->collection(QStringLiteral("centers"))->count_documents({});
        } catch (...) {
            counts.centers = 0;
        }
    }
    return counts;
}

// Whether a copy is whole is kept beside the run log: marked unfinished
// before the copy is dropped and refilled, whole once the refill has ended.
// A copy made before these marks existed counts as whole.
void mark_generation(DatabaseClient& local, const QString& name, bool whole) {
    const QString id = QStringLiteral("_id");
    // The first rotation has no mark to replace, so it must be inserted. With the database name as
    // `_id` there is one mark for each copy, overwritten at every change of state.
    UpdateOptions upsert;
    upsert.upsert = true;
    local.database(MongoLocalBackupService::META_DB)
        ->collection(GENERATIONS)
        ->replace_one(Document{{id, name}},
                      Document{{id, name},
                               {QStringLiteral("whole"), whole},
                               {QStringLiteral("updated_at"), DateTime::now_utc()}},
                      upsert);
}

QString whole_copies_line(const QStringList& names) {
    return names.isEmpty() ? QStringLiteral("Chưa có bản sao nào còn nguyên trên Mongo local.")
                           : QStringLiteral("Bản sao còn nguyên: ") + names.join(QStringLiteral(", ")) + u'.';
}

// Both sources of truth are needed: a mark alone does not count when the database is gone, and a
// database with a mark that says unfinished does not count either.
bool is_whole(DatabaseClient& local, const QStringList& local_names, const QString& name) {
    if (!local_names.contains(name))
        return false;
    const std::optional<Document> mark = local.database(MongoLocalBackupService::META_DB)
                                             ->collection(GENERATIONS)
                                             ->find_one(Document{{QStringLiteral("_id"), name}});
    return !mark || mark->value(u"whole").truthy();
}

}  // namespace

// Each option that is set wins over the settings or the environment. Names that are empty after
// cleaning are dropped, so can_run can test for an empty list.
MongoLocalBackupService::MongoLocalBackupService(const MongoLocalBackupOptions& options) {
    const Settings s = settings();
    _remote_uri = clean(options.remote_uri.value_or(s.MONGODB_URI));
    _local_uri = clean(options.local_uri.value_or(s.LOCAL_MONGODB_URI));
    for (const QString& name : options.sources.value_or(s.MONGO_BACKUP_SOURCE_DBS))
        if (const QString trimmed = clean(name); !trimmed.isEmpty())
            _sources << trimmed;
    // Only the value 1 allows a remote destination from the environment; true or yes do not.
    _allow_remote = options.allow_remote_destination.value_or(
        clean(qEnvironmentVariable("LOCAL_MONGODB_ALLOW_REMOTE")) == u"1");
}

// Applies to every service object in the process, for clients opened from now on. An empty maker
// brings the built-in clients back.
void MongoLocalBackupService::set_client_maker(BackupClientMaker maker) {
    QMutexLocker lock(&maker_mutex());
    maker_slot() = std::move(maker);
}

// Sorted so that cluster_identity can compare two addresses by joining their hosts.
QStringList MongoLocalBackupService::connection_hosts(const QString& uri) {
    QStringList hosts = connection_string_hosts(uri);
    hosts.sort();
    return hosts;
}

// Shows the hosts and not the address itself, which may hold an account and its password.
QString MongoLocalBackupService::local_display() const {
    const QStringList hosts = connection_hosts(_local_uri);
    return hosts.isEmpty() ? QStringLiteral("máy này") : hosts.join(QStringLiteral(", "));
}

// The sources are refused too, so a copy can never be written over a database that bears a
// source's name, even on the local server.
bool MongoLocalBackupService::_refused_name(const QString& name) const {
    return PROTECTED_DBS.contains(name) || _sources.contains(name);
}

// Throws instead of returning a result: inside run_backup this ends the run and puts the reason in
// the run log.
void MongoLocalBackupService::_check_destination(const QString& name) const {
    if (_refused_name(name))
        throw ValidationError(
            QStringLiteral("Từ chối ghi/xóa database «%1» — trùng nguồn hoặc hệ thống.").arg(name));
}

// Looks at the configuration alone and opens no connection. The first problem found is returned;
// the empty values are ruled out first because the later checks compare them.
CheckResult MongoLocalBackupService::can_run() const {
    if (_remote_uri.isEmpty())
        return {false, QStringLiteral("Chưa cấu hình MONGODB_URI (nguồn Atlas).")};
    if (_local_uri.isEmpty())
        return {false, QStringLiteral("Chưa cấu hình LOCAL_MONGODB_URI (Mongo local).")};
    if (_sources.isEmpty())
        return {false, QStringLiteral("Chưa cấu hình danh sách database cần backup.")};
    // Comes before the remote permission is looked at, so LOCAL_MONGODB_ALLOW_REMOTE does not lift
    // it.
    if (cluster_identity(_remote_uri) == cluster_identity(_local_uri))
        return {false, QStringLiteral(
                           "LOCAL_MONGODB_URI trùng cluster nguồn (Atlas). Backup 2 ngày chỉ được ghi vào "
                           "mongod local, không được ghi lên Atlas.")};
    if (!_allow_remote && !is_file_server_uri(_local_uri)) {
        const QStringList hosts = connection_hosts(_local_uri);
        // all_of is true for an empty list, so an address without hosts has to be refused
        // separately.
        if (is_srv(_local_uri) || hosts.isEmpty() || !std::all_of(hosts.begin(), hosts.end(), is_near_host))
            return {false,
                    QStringLiteral("LOCAL_MONGODB_URI phải là Mongo trên máy này hoặc trong mạng nội bộ "
                                   "(không dùng mongodb+srv). Đặt LOCAL_MONGODB_ALLOW_REMOTE=1 nếu thật sự "
                                   "cần ghi sang máy khác.")};
    }
    // The derived names are tested as well as the source, since those are the ones a rotation
    // drops and fills.
    for (const QString& source : _sources) {
        if (PROTECTED_DBS.contains(source) || PROTECTED_DBS.contains(today_db_name(source)) ||
            PROTECTED_DBS.contains(yesterday_db_name(source)) ||
            PROTECTED_DBS.contains(staging_db_name(source)))
            return {false, QStringLiteral("Tên database «%1» không được dùng cho backup.").arg(source)};
    }
    return {true, QString()};
}

CheckResult MongoLocalBackupService::ping_local() const {
    try {
        open_client(_local_uri, 5000)->ping();
        return {true, QString()};
    } catch (...) {
        return {false, QStringLiteral(
                           "Không kết nối được Mongo local (%1). Hãy bật mongod trên máy này. Chi tiết: %2")
                           .arg(local_display(), exception_text(std::current_exception()))};
    }
}

// Gives nothing both when no run is recorded and when the server cannot be read, so a caller
// cannot tell the two apart from this result.
std::optional<Document> MongoLocalBackupService::last_run() const {
    try {
        FindOptions newest;
        newest.sort = {{QStringLiteral("finished_at"), -1}};
        return open_client(_local_uri, 5000)->database(META_DB)->collection(RUNS)->find_one({}, newest);
    } catch (...) {
        return std::nullopt;
    }
}

// Stops at the first problem in configuration or connection and returns its text as the whole
// status; the run log is read only once the server has answered.
QString MongoLocalBackupService::status_text() const {
    if (const CheckResult check = can_run(); !check.first)
        return check.second;
    if (const CheckResult ping = ping_local(); !ping.first)
        return ping.second;
    QStringList pairs;
    for (const QString& source : _sources)
        pairs << source + QStringLiteral(" -> ") + today_db_name(source) + QStringLiteral(" / ") +
                     yesterday_db_name(source);
    QStringList lines = {QStringLiteral("Mongo local: ") + local_display(),
                         QStringLiteral("Snapshot toàn hệ thống (mọi trung tâm, mỗi DB riêng): ") +
                             pairs.join(QStringLiteral(", ")),
                         QStringLiteral("Không khôi phục tự động lên Atlas.")};
    const std::optional<Document> run = last_run();
    if (run && run->value(u"finished_at").is_date_time()) {
        // The time is stored in UTC and turned into this machine's local time for display.
        const QDateTime finished =
            QDateTime::fromMSecsSinceEpoch(run->value(u"finished_at").as_date_time().msecs()).toLocalTime();
        QString outcome;
        if (run->value(u"ok").truthy()) {
            outcome = run->value(u"summary").text();
            if (outcome.isEmpty())
                outcome = QStringLiteral("Thành công.");
        } else {
            const QString error = run->value(u"error").text();
            outcome =
                QStringLiteral("Lỗi lần trước: ") + (error.isEmpty() ? QStringLiteral("không rõ") : error);
            // The key exists only for a failed run that had begun to rotate. An empty list still
            // gives a line, which then says that no copy is whole.
            if (const Value* whole = run->find(u"whole_copies"); whole && whole->is_array()) {
                QStringList names;
                for (const Value& name : whole->as_array())
                    names << name.text();
                outcome += u'\n' + whole_copies_line(names);
            }
        }
        lines << QStringLiteral("Lần backup gần nhất: ") +
                     finished.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        lines << outcome;
    } else {
        lines << QStringLiteral("Chưa có bản backup trên Mongo local.");
    }
    return lines.join(u'\n');
}

// The role, the configuration and the connection are checked before anything is opened for the
// run, and a refusal there leaves no entry in the run log. Past that point an exception ends in
// the catch below, which turns it into a result, so none of them reaches the caller from the
// copying itself.
CheckResult MongoLocalBackupService::run_backup(const ActorScope& actor, const ProgressCb& progress) {
    if (actor.role != UserRole::SUPER_ADMIN)
        return {false, QStringLiteral("Chỉ quản trị hệ thống được chạy backup Mongo local.")};
    if (const CheckResult check = can_run(); !check.first)
        return check;
    if (const CheckResult ping = ping_local(); !ping.first)
        return ping;

    const DateTime started = DateTime::now_utc();
    Array results;
    QStringList rotating;  // the sources whose copies this run has begun to change
    // Declared outside the try so that the catch can use it. It is still null when the remote
    // server could not be reached, and then no failed run is recorded.
    std::unique_ptr<DatabaseClient> local;
    try {
        report_mongo_progress(progress, QStringLiteral("Đang kết nối Atlas…"));
        std::unique_ptr<DatabaseClient> remote = open_client(_remote_uri, 20000);
        remote->ping();
        local = open_client(_local_uri, 10000);
        local->ping();

        QStringList summary;
        QStringList warning_lines;
        bool any_copied = false;
        for (const QString& source : _sources) {
            const QString today = today_db_name(source);
            const QString yesterday = yesterday_db_name(source);
            const QString staging = staging_db_name(source);
            Document result{{QStringLiteral("source"), source},
                            {QStringLiteral("today"), today},
                            {QStringLiteral("yesterday"), yesterday}};
            // A source the remote server lacks is skipped, not failed, and the local copies made
            // of it earlier stay as they are.
            if (!remote->list_database_names().contains(source)) {
                report_mongo_progress(progress,
                                      QStringLiteral("Bỏ qua «%1»: chưa có trên Atlas.").arg(source));
                result.set(QStringLiteral("collections"), 0);
                result.set(QStringLiteral("docs"), 0);
                result.set(QStringLiteral("skipped"), true);
                result.set(QStringLiteral("reason"), SKIP_REASON);
                results.push_back(result);
                summary << source + QStringLiteral(": bỏ qua (") + SKIP_REASON + u')';
                continue;
            }
            report_mongo_progress(progress,
                                  QStringLiteral("Backup «%1»: xoay hôm nay -> hôm qua…").arg(source));
            for (const QString& name : {today, yesterday, staging})
                _check_destination(name);
            // After the checks above, so a source whose names were refused is not listed as one
            // whose copies were changed.
            rotating << source;

            // The new copy is complete before either generation is touched.
            report_mongo_progress(progress,
                                  QStringLiteral("  Kéo mới từ Atlas «%1» vào «%2»…").arg(source, staging));
            _check_destination(staging);
            // Clears what an interrupted run may have left, since copy_database adds to whatever
            // the target holds.
            local->drop_database(staging);
            const CopyCounts copied = copy_database(*remote, source, *local, staging, progress);

            // Yesterday's copy gives way only to a whole today copy: a today
            // copy left unfinished by an earlier run never replaces it.
            const QStringList local_names = local->list_database_names();
            // Suppose run 2 made a whole today copy and run 3 breaks while refilling today. Run 3
            // had already moved run 2's data to yesterday, and today is marked unfinished. Run 4
            // then finds today not whole, leaves yesterday with run 2's data and only replaces
            // today.
            if (is_whole(*local, local_names, today)) {
                report_mongo_progress(progress, QStringLiteral("  Xóa «%1»…").arg(yesterday));
                _check_destination(yesterday);
                // The mark goes down before the drop and comes up after the last document. A stop
                // anywhere between leaves it down, so a half-filled copy is not taken for a whole
                // one.
                mark_generation(*local, yesterday, false);
                local->drop_database(yesterday);
                report_mongo_progress(progress, QStringLiteral("  Chép «%1» -> «%2»…").arg(today, yesterday));
                copy_database(*local, today, *local, yesterday, progress);
                mark_generation(*local, yesterday, true);
            } else if (local_names.contains(today)) {
                report_mongo_progress(progress,
                                      QStringLiteral("  «%1» chưa chép trọn ở lần trước — giữ nguyên «%2».")
                                          .arg(today, yesterday));
            } else {
                report_mongo_progress(progress,
                                      QStringLiteral("  Chưa có «%1» — bỏ qua bước hôm qua.").arg(today));
            }
            report_mongo_progress(
                progress, QStringLiteral("  Xóa «%1» và thay bằng bản mới «%2»…").arg(today, staging));
            _check_destination(today);
            mark_generation(*local, today, false);
            local->drop_database(today);
            // Filled from staging and not from the remote server, so losing the remote connection
            // at this stage does no harm to the refill.
            const CopyCounts placed = copy_database(*local, staging, *local, today, progress);
            mark_generation(*local, today, true);
            // Dropped last: until today is marked whole, staging is the complete copy of the new
            // data.
            local->drop_database(staging);

            QStringList warnings = copied.index_warnings + placed.index_warnings;
            // An index that fails on the way to staging can be reported again on the way to today
            // with the same text.
            warnings.removeDuplicates();
            if (!warnings.isEmpty()) {
                Array listed;
                for (const QString& warning : warnings) {
                    listed.push_back(warning);
                    warning_lines << QStringLiteral("Cảnh báo «%1»: không chép được %2").arg(source, warning);
                }
                result.set(QStringLiteral("warnings"), listed);
            }
            // The collection and document counts come from the pull out of the remote server,
            // while the centers are those counted in the finished today copy.
            result.set(QStringLiteral("collections"), copied.collections);
            result.set(QStringLiteral("docs"), copied.docs);
            result.set(QStringLiteral("skipped"), false);
            result.set(QStringLiteral("centers"), placed.centers);
            results.push_back(result);
            any_copied = true;
            // The count is written with commas whatever the machine's language, so 12345 docs
            // reads 12,345.
            summary << QStringLiteral("%1: %2 docs / %3 collections / %4 trung tâm")
                           .arg(source,
                                QLocale(QLocale::English, QLocale::UnitedStates).toString(copied.docs))
                           .arg(copied.collections)
                           .arg(placed.centers);
        }
        // Thrown when every source was skipped, so that such a run is logged as failed through the
        // catch below and not as an empty success.
        if (!any_copied)
            throw ValidationError(
                QStringLiteral("Không backup được database nào. Kiểm tra Atlas có varneth / varneth2."));

        const QString summary_text = summary.join(QStringLiteral("; "));
        local->database(META_DB)->collection(RUNS)->insert_one(
            Document{{QStringLiteral("ok"), true},
                     {QStringLiteral("started_at"), started},
                     {QStringLiteral("finished_at"), DateTime::now_utc()},
                     {QStringLiteral("sources"), results},
                     {QStringLiteral("summary"), summary_text},
                     {QStringLiteral("error"), QString()}});
        report_mongo_progress(progress, QStringLiteral("Hoàn tất. ") + summary_text);
        // Warnings follow the final line and do not change the outcome: the run still returns true
        // with them added to its text.
        for (const QString& line : warning_lines)
            report_mongo_progress(progress, line);
        const QString warnings_text = warning_lines.isEmpty() ? QString() : u'\n' + warning_lines.join(u'\n');
        return {true, QStringLiteral(
                          "Đã backup toàn bộ Atlas lên Mongo local (mọi trung tâm, mỗi DB riêng).\nMỗi DB: "
                          "hôm nay <- Atlas mới nhất; hôm qua <- bản hôm nay trước đó.\nKhông khôi phục tự "
                          "động lên Atlas.\n") +
                          summary_text + warnings_text};
    } catch (...) {
        const QString text = exception_text(std::current_exception());
        qCCritical(lc_mongo_backup(), "Mongo local backup failed: %s", qUtf8Printable(text));
        // Which copies a failed rotation left whole, so that nobody has to guess.
        Array whole;
        QString whole_text;
        // With nothing rotated the copies are as they were before the run, so no list of whole
        // ones is made.
        if (local && !rotating.isEmpty()) {
            try {
                const QStringList local_names = local->list_database_names();
                QStringList names;
                // Both generations of each source begun are tested. After a stop while today was
                // being refilled, yesterday is listed and today is not.
                for (const QString& source : rotating)
                    for (const QString& name : {today_db_name(source), yesterday_db_name(source)})
                        if (is_whole(*local, local_names, name))
                            names << name;
                for (const QString& name : names)
                    whole.push_back(name);
                whole_text = u'\n' + whole_copies_line(names);
            } catch (...) {
                whole_text = QStringLiteral("\nKhông đọc được Mongo local để biết bản sao nào còn nguyên.");
            }
        }
        if (local) {
            // `sources` holds what was finished or skipped before the error; the source that
            // failed appears only through the error text and the list of whole copies.
            try {
                Document record{{QStringLiteral("ok"), false},
                                {QStringLiteral("started_at"), started},
                                {QStringLiteral("finished_at"), DateTime::now_utc()},
                                {QStringLiteral("sources"), results},
                                {QStringLiteral("summary"), QString()},
                                {QStringLiteral("error"), text}};
                // status_text goes by the presence of this key, so it is left out when no copy was
                // touched.
                if (!rotating.isEmpty())
                    record.set(QStringLiteral("whole_copies"), whole);
                local->database(META_DB)->collection(RUNS)->insert_one(record);
            } catch (...) {
                // The run already failed; its record is best effort.
            }
        }
        return {false, QStringLiteral("Backup thất bại: ") + text + whole_text};
    }
}
