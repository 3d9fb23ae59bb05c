#include "services/mongo_local_backup_service.h"

#include "config/settings.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "db/mongo/mongo_database.h"
#include "diagnostics/logging.h"

#include <QDateTime>
#include <QLocale>
#include <QMutex>

#include <algorithm>

TESMORA_LOGGING_CATEGORY(lc_mongo_backup, "tesmora.services.mongo_local_backup")

namespace {

const QStringList PROTECTED_DBS = {QStringLiteral("admin"), QStringLiteral("local"), QStringLiteral("config"),
                                   MongoLocalBackupService::META_DB};
const QString SKIP_REASON = QStringLiteral("Chưa có trên Atlas");
const QString RUNS = QStringLiteral("runs");

QMutex& maker_mutex() {
    static QMutex mutex;
    return mutex;
}

BackupClientMaker& maker_slot() {
    static BackupClientMaker maker;
    return maker;
}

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
    options.connect_timeout_ms = std::min(timeout_ms, options.connect_timeout_ms);
    return std::make_unique<MongoClient>(uri, QString(), options);
}

QString clean(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2).trimmed();
    return value;
}

bool is_srv(const QString& uri) {
    return uri.startsWith(QStringLiteral("mongodb+srv://"), Qt::CaseInsensitive);
}

// A host on this machine or in a private network, by its text alone (no lookup).
bool is_near_host(const QString& host_port) {
    QString host = host_port.section(u':', 0, -2);
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    if (host == u"localhost" || host == u"::1")
        return true;
    if (host.startsWith(QStringLiteral("fc")) || host.startsWith(QStringLiteral("fd")))
        return host.contains(u':');
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    int octets[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octets[i] = parts[i].toInt(&ok);
        if (!ok || octets[i] < 0 || octets[i] > 255)
            return false;
    }
    return octets[0] == 127 || octets[0] == 10 || (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31) ||
           (octets[0] == 192 && octets[1] == 168);
}

// The identity of a server by its hosts only: the same hosts under another
// account are the same server.
QString cluster_identity(const QString& uri) {
    const QStringList hosts = MongoLocalBackupService::connection_hosts(uri);
    return hosts.isEmpty() ? uri.trimmed().toLower() : hosts.join(u',');
}

void report(const ProgressCb& progress, const QString& text) {
    qCInfo(lc_mongo_backup(), "mongo local backup: %s", qUtf8Printable(text));
    if (!progress)
        return;
    try {
        progress(text);
    } catch (...) {
        // A status line is never worth a failed copy.
    }
}

struct CopyCounts {
    qint64 collections = 0;
    qint64 docs = 0;
    qint64 centers = 0;
};

IndexModel index_model(const Document& index) {
    IndexModel model;
    const Value keys = index.value(u"key");
    for (const auto& [field, direction] : keys.as_document())
        model.keys.push_back({field, direction.as_int(1) < 0 ? -1 : 1});
    model.name = index.value(u"name").text();
    model.unique = index.value(u"unique").truthy();
    model.sparse = index.value(u"sparse").truthy();
    return model;
}

CopyCounts copy_database(DatabaseClient& from, const QString& source, DatabaseClient& to,
                         const QString& target, const ProgressCb& progress) {
    const std::shared_ptr<Database> src = from.database(source);
    const std::shared_ptr<Database> dst = to.database(target);
    QStringList names;
    for (const QString& name : src->list_collection_names())
        if (!name.startsWith(QStringLiteral("system.")))
            names << name;
    CopyCounts counts;
    counts.collections = names.size();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        report(
            progress,
            QStringLiteral("    [%1/%2] %3.%4 → %5").arg(i + 1).arg(names.size()).arg(source, name, target));
        const std::shared_ptr<Collection> in = src->collection(name);
        const std::shared_ptr<Collection> out = dst->collection(name);
        // Read a batch at a time in `_id` order, so memory holds one batch
        // whatever the size of the collection.
        FindOptions page;
        page.sort = {{QStringLiteral("_id"), 1}};
        page.limit = MongoLocalBackupService::BATCH_SIZE;
        for (;;) {
            std::vector<Document> batch = in->find({}, page);
            if (batch.empty())
                break;
            out->insert_many(batch, false);
            counts.docs += qint64(batch.size());
            page.skip += qint64(batch.size());
            if (qint64(batch.size()) < page.limit)
                break;
        }
        std::vector<Document> indexes;
        try {
            indexes = in->list_indexes();
        } catch (...) {
            qCWarning(lc_mongo_backup(), "list_indexes failed for %s.%s", qUtf8Printable(source),
                      qUtf8Printable(name));
        }
        for (const Document& index : indexes) {
            const IndexModel model = index_model(index);
            if (model.name == u"_id_" || model.keys.empty())
                continue;
            try {
                out->create_index(model);
            } catch (...) {
                qCDebug(lc_mongo_backup(), "Skip index %s on %s.%s", qUtf8Printable(model.name),
                        qUtf8Printable(target), qUtf8Printable(name));
            }
        }
    }
    if (names.contains(QStringLiteral("centers"))) {
        try {
            counts.centers = dst->collection(QStringLiteral("centers"))->count_documents({});
        } catch (...) {
            counts.centers = 0;
        }
    }
    return counts;
}

}  // namespace

MongoLocalBackupService::MongoLocalBackupService(const MongoLocalBackupOptions& options) {
    const Settings s = settings();
    _remote_uri = clean(options.remote_uri.value_or(s.MONGODB_URI));
    _local_uri = clean(options.local_uri.value_or(s.LOCAL_MONGODB_URI));
    for (const QString& name : options.sources.value_or(s.MONGO_BACKUP_SOURCE_DBS))
        if (const QString trimmed = clean(name); !trimmed.isEmpty())
            _sources << trimmed;
    _allow_remote = options.allow_remote_destination.value_or(
        clean(qEnvironmentVariable("LOCAL_MONGODB_ALLOW_REMOTE")) == u"1");
}

void MongoLocalBackupService::set_client_maker(BackupClientMaker maker) {
    QMutexLocker lock(&maker_mutex());
    maker_slot() = std::move(maker);
}

QStringList MongoLocalBackupService::connection_hosts(const QString& uri) {
    const QString text = uri.trimmed();
    const qsizetype scheme = text.indexOf(QStringLiteral("://"));
    if (scheme < 0 || text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        return {};
    QString authority = text.mid(scheme + 3);
    authority = authority.section(u'/', 0, 0).section(u'?', 0, 0);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    QStringList hosts;
    for (QString host : authority.split(u',', Qt::SkipEmptyParts)) {
        host = host.trimmed().toLower();
        const bool bracketed = host.startsWith(u'[');
        const qsizetype close = bracketed ? host.indexOf(u']') : -1;
        const bool has_port = bracketed ? host.indexOf(u':', close) > 0 : host.contains(u':');
        if (!has_port)
            host += QStringLiteral(":27017");
        hosts << host;
    }
    hosts.sort();
    return hosts;
}

QString MongoLocalBackupService::_local_display() const {
    const QStringList hosts = connection_hosts(_local_uri);
    return hosts.isEmpty() ? QStringLiteral("máy này") : hosts.join(QStringLiteral(", "));
}

bool MongoLocalBackupService::_refused_name(const QString& name) const {
    return PROTECTED_DBS.contains(name) || _sources.contains(name);
}

void MongoLocalBackupService::_check_destination(const QString& name) const {
    if (_refused_name(name))
        throw ValidationError(
            QStringLiteral("Từ chối ghi/xóa database «%1» — trùng nguồn hoặc hệ thống.").arg(name));
}

CheckResult MongoLocalBackupService::can_run() const {
    if (_remote_uri.isEmpty())
        return {false, QStringLiteral("Chưa cấu hình MONGODB_URI (nguồn Atlas).")};
    if (_local_uri.isEmpty())
        return {false, QStringLiteral("Chưa cấu hình LOCAL_MONGODB_URI (Mongo local).")};
    if (_sources.isEmpty())
        return {false, QStringLiteral("Chưa cấu hình danh sách database cần backup.")};
    if (cluster_identity(_remote_uri) == cluster_identity(_local_uri))
        return {false, QStringLiteral(
                           "LOCAL_MONGODB_URI trùng cluster nguồn (Atlas). Backup 2 ngày chỉ được ghi vào "
                           "mongod local, không được ghi lên Atlas.")};
    if (!_allow_remote && !is_file_server_uri(_local_uri)) {
        const QStringList hosts = connection_hosts(_local_uri);
        if (is_srv(_local_uri) || hosts.isEmpty() || !std::all_of(hosts.begin(), hosts.end(), is_near_host))
            return {false,
                    QStringLiteral("LOCAL_MONGODB_URI phải là Mongo trên máy này hoặc trong mạng nội bộ "
                                   "(không dùng mongodb+srv). Đặt LOCAL_MONGODB_ALLOW_REMOTE=1 nếu thật sự "
                                   "cần ghi sang máy khác.")};
    }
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
                           .arg(_local_display(), exception_text(std::current_exception()))};
    }
}

std::optional<Document> MongoLocalBackupService::last_run() const {
    try {
        FindOptions newest;
        newest.sort = {{QStringLiteral("finished_at"), -1}};
        return open_client(_local_uri, 5000)->database(META_DB)->collection(RUNS)->find_one({}, newest);
    } catch (...) {
        return std::nullopt;
    }
}

QString MongoLocalBackupService::status_text() const {
    if (const CheckResult check = can_run(); !check.first)
        return check.second;
    if (const CheckResult ping = ping_local(); !ping.first)
        return ping.second;
    QStringList pairs;
    for (const QString& source : _sources)
        pairs << source + QStringLiteral(" -> ") + today_db_name(source) + QStringLiteral(" / ") +
                     yesterday_db_name(source);
    QStringList lines = {QStringLiteral("Mongo local: ") + _local_display(),
                         QStringLiteral("Snapshot toàn hệ thống (mọi trung tâm, mỗi DB riêng): ") +
                             pairs.join(QStringLiteral(", ")),
                         QStringLiteral("Không khôi phục tự động lên Atlas.")};
    const std::optional<Document> run = last_run();
    if (run && run->value(u"finished_at").is_date_time()) {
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
        }
        lines << QStringLiteral("Lần backup gần nhất: ") +
                     finished.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        lines << outcome;
    } else {
        lines << QStringLiteral("Chưa có bản backup trên Mongo local.");
    }
    return lines.join(u'\n');
}

CheckResult MongoLocalBackupService::run_backup(const ActorScope& actor, const ProgressCb& progress) {
    if (actor.role != UserRole::SUPER_ADMIN)
        return {false, QStringLiteral("Chỉ quản trị hệ thống được chạy backup Mongo local.")};
    if (const CheckResult check = can_run(); !check.first)
        return check;
    if (const CheckResult ping = ping_local(); !ping.first)
        return ping;

    const DateTime started = DateTime::now_utc();
    Array results;
    std::unique_ptr<DatabaseClient> local;
    try {
        report(progress, QStringLiteral("Đang kết nối Atlas…"));
        std::unique_ptr<DatabaseClient> remote = open_client(_remote_uri, 20000);
        remote->ping();
        local = open_client(_local_uri, 10000);
        local->ping();

        QStringList summary;
        bool any_copied = false;
        for (const QString& source : _sources) {
            const QString today = today_db_name(source);
            const QString yesterday = yesterday_db_name(source);
            const QString staging = staging_db_name(source);
            Document result{{QStringLiteral("source"), source},
                            {QStringLiteral("today"), today},
                            {QStringLiteral("yesterday"), yesterday}};
            if (!remote->list_database_names().contains(source)) {
                report(progress, QStringLiteral("Bỏ qua «%1»: chưa có trên Atlas.").arg(source));
                result.set(QStringLiteral("collections"), 0);
                result.set(QStringLiteral("docs"), 0);
                result.set(QStringLiteral("skipped"), true);
                result.set(QStringLiteral("reason"), SKIP_REASON);
                results.push_back(result);
                summary << source + QStringLiteral(": bỏ qua (") + SKIP_REASON + u')';
                continue;
            }
            report(progress, QStringLiteral("Backup «%1»: xoay hôm nay -> hôm qua…").arg(source));
            for (const QString& name : {today, yesterday, staging})
                _check_destination(name);

            // The new copy is complete before either generation is touched.
            report(progress, QStringLiteral("  Kéo mới từ Atlas «%1» vào «%2»…").arg(source, staging));
            _check_destination(staging);
            local->drop_database(staging);
            const CopyCounts copied = copy_database(*remote, source, *local, staging, progress);

            const QStringList local_names = local->list_database_names();
            report(progress, QStringLiteral("  Xóa «%1»…").arg(yesterday));
            _check_destination(yesterday);
            local->drop_database(yesterday);
            if (local_names.contains(today)) {
                report(progress, QStringLiteral("  Chép «%1» -> «%2»…").arg(today, yesterday));
                _check_destination(yesterday);
                copy_database(*local, today, *local, yesterday, progress);
            } else {
                report(progress, QStringLiteral("  Chưa có «%1» — bỏ qua bước hôm qua.").arg(today));
            }
            report(progress, QStringLiteral("  Xóa «%1» và thay bằng bản mới «%2»…").arg(today, staging));
            _check_destination(today);
            local->drop_database(today);
            const CopyCounts placed = copy_database(*local, staging, *local, today, progress);
            local->drop_database(staging);

            result.set(QStringLiteral("collections"), copied.collections);
            result.set(QStringLiteral("docs"), copied.docs);
            result.set(QStringLiteral("skipped"), false);
            result.set(QStringLiteral("centers"), placed.centers);
            results.push_back(result);
            any_copied = true;
            summary << QStringLiteral("%1: %2 docs / %3 collections / %4 trung tâm")
                           .arg(source,
                                QLocale(QLocale::English, QLocale::UnitedStates).toString(copied.docs))
                           .arg(copied.collections)
                           .arg(placed.centers);
        }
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
        report(progress, QStringLiteral("Hoàn tất. ") + summary_text);
        return {true, QStringLiteral(
                          "Đã backup toàn bộ Atlas lên Mongo local (mọi trung tâm, mỗi DB riêng).\nMỗi DB: "
                          "hôm nay <- Atlas mới nhất; hôm qua <- bản hôm nay trước đó.\nKhông khôi phục tự "
                          "động lên Atlas.\n") +
                          summary_text};
    } catch (...) {
        const QString text = exception_text(std::current_exception());
        qCCritical(lc_mongo_backup(), "Mongo local backup failed: %s", qUtf8Printable(text));
        if (local) {
            try {
                local->database(META_DB)->collection(RUNS)->insert_one(
                    Document{{QStringLiteral("ok"), false},
                             {QStringLiteral("started_at"), started},
                             {QStringLiteral("finished_at"), DateTime::now_utc()},
                             {QStringLiteral("sources"), results},
                             {QStringLiteral("summary"), QString()},
                             {QStringLiteral("error"), text}});
            } catch (...) {
                // The run already failed; its record is best effort.
            }
        }
        return {false, QStringLiteral("Backup thất bại: ") + text};
    }
}
