/*
 * Builds a center's backup: it collects the center's documents into one payload, writes that
 * payload as a flat workbook and as a folder tree for the year, then refills the local SQLite copy
 * from it when the program is not in local mode. Collection runs list by list through one shared
 * description of each read, so the full-list and the paged readers apply the same filter, cap and
 * hidden fields. The export checks rights, data folder and center before it reads any list, and an
 * automatic backup passes an age test before it enters the same export. An adapter at the end
 * offers the service to the background workers.
 */
#include "services/backup_service.h"

#include "core/center_id.h"
#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/connection.h"
#include "diagnostics/logging.h"
#include "files/file_manager.h"
#include "jobs/background_jobs.h"
#include "reports/center_backup_excel.h"
#include "services/audit_service.h"
#include "services/background_worker.h"
#include "services/center_scope.h"
#include "sync/backup_payload.h"
#include "sync/data_version.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <future>
#include <memory>

TESMORA_LOGGING_CATEGORY(lc_backup, "tesmora.services.backup")

namespace {

// Refusals shown to the user. The first three come from export_center before it collects anything;
// the last one is the answer of the automatic backup when the year's tree is still fresh.
const QString NO_BACKUP_RIGHT = QStringLiteral("Bạn không có quyền sao lưu dữ liệu trung tâm.");
const QString NO_DATA_FOLDER =
    QStringLiteral("Chưa cấu hình thư mục dữ liệu. Vui lòng thiết lập trong Cài đặt.");
const QString NO_BACKUP_CENTER = QStringLiteral("Không xác định được trung tâm cần sao lưu.");
const QString RECENT_BACKUP = QStringLiteral("Đã có bản sao lưu gần đây.");

// The collections of a snapshot, in groups: each group is announced with its
// text, and the collector pauses after each part of a group so the interface
// thread can take the store lock.
struct CollectGroup {
    QString text;
    // Each inner list is read without a pause between its keys. The very first key of a group also
    // identifies the group in loading_text, so reordering keys changes which key brings up the
    // text.
    QList<QStringList> parts;  // payload keys
};

// Built once, on first use, and shared afterwards. The keys have to match those of
// BACKUP_KEY_TO_COLLECTION: collect_center_data fills the payload by that table, so a key present
// only there has no list read for it. audit_logs is absent here because it is read on its own at
// the end, with another order and cap.
const QList<CollectGroup>& collect_groups() {
    static const QList<CollectGroup> groups = {
        {QStringLiteral("Đang tải chi nhánh & tài khoản…"),
         {{QStringLiteral("branches"), QStringLiteral("users")}}},
        {QStringLiteral("Đang tải học viên & nhân sự…"),
         {{QStringLiteral("students")},
          {QStringLiteral("teacher_profiles"), QStringLiteral("staff_profiles")}}},
        {QStringLiteral("Đang tải lớp học & lịch…"),
         {{QStringLiteral("classrooms"), QStringLiteral("curriculum_plans"),
           QStringLiteral("curriculum_sessions")},
          {QStringLiteral("schedule_slots"), QStringLiteral("rooms"), QStringLiteral("holidays"),
           QStringLiteral("class_transfers"), QStringLiteral("class_leaves")}}},
        {QStringLiteral("Đang tải học phí…"),
         {{QStringLiteral("tuition_bills"), QStringLiteral("tuition_adjustments"),
           QStringLiteral("tuition_notices")},
          {QStringLiteral("class_proposals"), QStringLiteral("abnormal_reports"),
           QStringLiteral("placement_records")}}},
        {QStringLiteral("Đang tải điểm danh & điểm số…"),
         {{QStringLiteral("attendance_sessions"), QStringLiteral("grade_entries"),
           QStringLiteral("assessments")}}},
        {QStringLiteral("Đang tải kho & chi phí…"),
         {{QStringLiteral("files"), QStringLiteral("settings"), QStringLiteral("inventory_products"),
           QStringLiteral("inventory_receipts"), QStringLiteral("inventory_issues"),
           QStringLiteral("expenses")}}},
    };
    return groups;
}

// Used both while collecting and by loading_text, so the two ways of reading a snapshot announce
// the same step in the same words.
const QString AUDIT_LOG_TEXT = QStringLiteral("Đang tải nhật ký hệ thống…");
const QString CENTER_TEXT = QStringLiteral("Đang tải thông tin trung tâm…");

void report_backup_progress(const ProgressCb& progress, const QString& text) {
    if (!progress)
        return;
    try {
        progress(text);
    } catch (...) {
        // A status line is never worth a failed backup.
    }
}

// Takes the vector by value and moves each document out of it, so passing the temporary result of
// a find builds the list without copying the documents.
Array to_array(std::vector<Document> docs) {
    Array list;
    list.reserve(qsizetype(docs.size()));
    for (Document& doc : docs)
        list.push_back(Value(std::move(doc)));
    return list;
}

// The number of entries in a list field of each document (absent or not a list: 0).
qint64 nested_count(const Value& list, QStringView field) {
    qint64 total = 0;
    for (const Value& item : list.as_array())
        total += item.as_document().value(field).as_array().size();
    return total;
}

// Counts the entries with visible text in the grade_report_remarks map of each classroom. A map
// holding "Good" and a blank "  " adds 1, and a classroom whose field is absent or not a document
// adds nothing.
qint64 grade_remark_count(const Value& classrooms) {
    qint64 total = 0;
    for (const Value& item : classrooms.as_array()) {
        const Value remarks = item.as_document().value(u"grade_report_remarks");
        if (!remarks.is_document())
            continue;
        for (const auto& [student, remark] : remarks.as_document())
            if (!remark.text().trimmed().isEmpty())
                ++total;
    }
    return total;
}

// Derives the totals from the lists already in the payload, so it has to run after they are set.
// Besides list lengths it counts embedded entries: two bills with 3 and 1 lines give tuition_bills
// 2 and tuition_lines 4. A list cut at its cap is counted as cut, not as the store holds it.
Document payload_counts(const BackupPayload& payload) {
    const auto length = [&payload](const char* key) {
        return qint64(payload.value(QString::fromLatin1(key)).as_array().size());
    };
    Document counts;
    for (const char* key : {"branches", "users", "students", "teacher_profiles", "staff_profiles",
                            "classrooms", "curriculum_plans", "curriculum_sessions", "schedule_slots",
                            "rooms", "holidays", "class_transfers", "class_leaves", "tuition_bills"})
        counts.set(QString::fromLatin1(key), length(key));
    counts.set(QStringLiteral("tuition_lines"), nested_count(payload.value(u"tuition_bills"), u"lines"));
    for (const char* key : {"tuition_adjustments", "tuition_notices", "class_proposals", "abnormal_reports",
                            "placement_records", "attendance_sessions"})
        counts.set(QString::fromLatin1(key), length(key));
    counts.set(QStringLiteral("attendance_records"),
               nested_count(payload.value(u"attendance_sessions"), u"records"));
    counts.set(QStringLiteral("grade_entries"), length("grade_entries"));
    counts.set(QStringLiteral("grade_records"), nested_count(payload.value(u"grade_entries"), u"records"));
    counts.set(QStringLiteral("grade_remarks"), grade_remark_count(payload.value(u"classrooms")));
    for (const char* key : {"assessments", "files", "settings", "inventory_products", "inventory_receipts",
                            "inventory_issues", "expenses", "audit_logs"})
        counts.set(QString::fromLatin1(key), length(key));
    return counts;
}

}  // namespace

Document center_data_filter(const ObjectId& center_id) {
    return center_id_filter(center_id);
}

// A role not named here is refused, so a new role gains no backup right until it is added. The
// operator passes without a center of their own, which is why the callers still check for an empty
// center id afterwards.
bool BackupService::can_backup(const ActorScope& actor) const {
    switch (actor.role) {
        case UserRole::SUPER_ADMIN:
            return true;
        case UserRole::CENTER_OWNER:
        case UserRole::CENTER_ADMIN:
            return !actor.center_id.trimmed().isEmpty();
        default:
            return false;
    }
}

// Finds the center's document or throws ValidationError. Outside local mode Mongo is asked first,
// and a miss or an error there falls through to the repository. An id that does not parse as an
// ObjectId also ends in the exception, even if the repository found something; collect_center_data
// relies on that when it parses the same id without a check.
Document BackupService::snapshot_center(const QString& center_id) {
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id.trimmed()));
    std::optional<Document> center;
    if (!is_local_mode() && oid) {
        try {
            center = get_mongo_database()
                         ->collection(QStringLiteral("centers"))
                         ->find_one(Document{{QStringLiteral("_id"), *oid}});
        } catch (...) {
            // Not found here; the repository has its own ways to the center.
        }
    }
    if (!center)
        center = _center_repo.find_by_id(center_id.trimmed());
    if (!center || !oid)
        throw ValidationError(CENTER_NOT_FOUND);
    return *center;
}

namespace {

// Where and how a payload key's list is read: the collection, the center's
// filter and the find's cap, order and hidden secrets.
struct SnapshotRead {
    std::shared_ptr<Collection> collection;
    Document filter;
    FindOptions find;
};

// Single place that decides how a key is read, so a change to a filter, cap or hidden field
// belongs here and reaches both readers below.
SnapshotRead snapshot_read(const QString& key, const ObjectId& center_id, bool include_password_hashes) {
    // Outside local mode the lists come straight from Mongo, because the resulting payload is also
    // what refills the local copy.
    const std::shared_ptr<Database> source = is_local_mode() ? get_database() : get_mongo_database();
    SnapshotRead read;
    read.filter = center_data_filter(center_id);
    if (key == u"audit_logs") {
        // Newest first, so that the limit drops the oldest log entries. The other lists set no
        // order, and their cap keeps whatever the find returns first.
        read.find.sort = {{QStringLiteral("created_at"), -1}};
        read.find.limit = BackupService::AUDIT_LOG_LIMIT;
        read.collection = source->collection(QStringLiteral("audit_logs"));
        return read;
    }
    read.find.limit = BackupService::BACKUP_LIMIT;
    // Account secrets and remember-me tokens leave the program only in
    // the copy that offline sign-in needs.
    if (key == u"users" && !include_password_hashes) {
        // A projection value of 0 excludes the named field and leaves the rest of the account
        // document in place. Only names listed in SENSITIVE_KEYS are held back.
        Document hidden;
        for (const QString& secret : SENSITIVE_KEYS)
            hidden.set(secret, 0);
        read.find.projection = hidden;
    }
    read.collection = source->collection(collection_for_backup_key(key));
    return read;
}

}  // namespace

// Returns the whole list of one key in memory; the collector uses this form.
std::vector<Document> BackupService::read_snapshot_list(const QString& key, const ObjectId& center_id,
                                                        bool include_password_hashes) const {
    const SnapshotRead read = snapshot_read(key, center_id, include_password_hashes);
    return read.collection->find(read.filter, read.find);
}

// Hands the same documents to the taker page by page instead of returning them all at once. The
// overall cap still applies, since it travels in the find options and not in the page size.
void BackupService::read_snapshot_pages(const QString& key, const ObjectId& center_id,
                                        bool include_password_hashes, qint64 page_size,
                                        const Collection::PageTaker& take) const {
    const SnapshotRead read = snapshot_read(key, center_id, include_password_hashes);
    read.collection->find_pages(read.filter, read.find, page_size, take);
}

// Gives the text to show when a reader that walks the keys one by one reaches this key. Only the
// first key of a group answers with text: "students" returns the group's line, while
// "teacher_profiles" from the same group returns an empty string, meaning that the current line
// can stay.
QString BackupService::loading_text(const QString& key) {
    if (key == u"center")
        return CENTER_TEXT;
    if (key == u"audit_logs")
        return AUDIT_LOG_TEXT;
    for (const CollectGroup& group : collect_groups())
        if (!group.parts.isEmpty() && !group.parts.first().isEmpty() && group.parts.first().first() == key)
            return group.text;
    return {};
}

// Reads everything one backup needs and returns it as a payload; an error in a read leaves through
// the exception, so no partly filled payload is returned. Progress callbacks run on the calling
// thread, between the reads.
BackupPayload BackupService::collect_center_data(const QString& center_id,
                                                 const CollectCenterDataOptions& options) {
    report_backup_progress(options.progress, CENTER_TEXT);
    const Document center = snapshot_center(center_id);
    // The dereference depends on the line above: snapshot_center has already thrown if this id
    // does not parse.
    const ObjectId oid = *to_object_id(QStringView(center_id.trimmed()));

    BackupPayload payload;
    payload.set(QStringLiteral("center"), serialize_doc(center));
    payload.set(QStringLiteral("backup_time"), QDateTime::fromMSecsSinceEpoch(clock_now_ms())
                                                   .toLocalTime()
                                                   .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    payload.set(QStringLiteral("actor_name"), options.actor_name);

    // The lists are gathered here in reading order and set into the payload afterwards in the
    // order of BACKUP_KEY_TO_COLLECTION. That separates the grouping for progress and pauses from
    // the layout of the payload.
    Document lists;
    const auto read = [&](const QString& key) {
        lists.set(key, to_array(read_snapshot_list(key, oid, options.include_password_hashes)));
    };
    for (const CollectGroup& group : collect_groups()) {
        report_backup_progress(options.progress, group.text);
        for (const QStringList& part : group.parts) {
            for (const QString& key : part)
                read(key);
            soft_yield(0.01);
        }
    }
    report_backup_progress(options.progress, AUDIT_LOG_TEXT);
    read(QStringLiteral("audit_logs"));

    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        payload.set(row.key, lists.value(row.key));
    // Must stay after the loop, because the counts are taken from the payload's own lists.
    payload.set(QStringLiteral("counts"), payload_counts(payload));
    return payload;
}

namespace {

// Goes through clock_now_ms, the same clock that needs_auto_backup measures ages with, so the
// chosen year and the age test agree on the time.
QDateTime local_now() {
    return QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toLocalTime();
}

// Fixed-width parts from year down to second make the names sort by time; a backup started at
// 14:07:09 gets a name ending in _140709.
QString file_stamp(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

qint64 count_of(const BackupPayload& payload, QStringView key) {
    return payload.value(u"counts").as_document().value(key).as_int(0);
}

}  // namespace

// Turns a center code into a folder name made only of A-Z, 0-9, "_" and "-". " hn 01/a " becomes
// "HN_01_A", and "../x" becomes "___X", so a code cannot add path levels. Converting a result
// again leaves it unchanged; this matters because export_center passes a converted code to the
// folder methods while auto_backup_if_needed passes the raw one, and both must reach the same
// folder.
QString backup_center_folder_code(const QString& code) {
    QString out;
    for (const QChar ch : code.trimmed().toUpper()) {
        const char16_t c = ch.unicode();
        const bool safe = (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        out += safe ? ch : QChar(u'_');
    }
    return out.isEmpty() ? QStringLiteral("CENTER") : out;
}

// Names the lists that may be incomplete. A list of exactly BACKUP_LIMIT entries counts too, since
// a capped find cannot tell whether more existed. The audit log has a limit of its own and is left
// out, so a long log does not mark the backup as cut.
QStringList capped_backup_keys(const BackupPayload& payload) {
    QStringList capped;
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        if (row.key != u"audit_logs" &&
            payload.value(row.key).as_array().size() >= BackupService::BACKUP_LIMIT)
            capped << row.key;
    return capped;
}

// Converts the code itself, so callers may pass it raw or already converted.
QString BackupService::get_center_backup_dir(const QString& center_code) const {
    return FileManager::instance().get_subdir(QStringLiteral("backup")) + u'/' +
           backup_center_folder_code(center_code);
}

QString BackupService::get_year_backup_dir(const QString& center_code, int year) const {
    return get_center_backup_dir(center_code) + QStringLiteral("/Nam_") + QString::number(year);
}

// Merges two kinds of files: the stamped workbooks directly in the center's folder and the latest
// workbook inside each year's tree. They are ordered by modification time, newest first, and cut
// to the limit. A missing folder, or a limit of 0 or less, gives an empty list.
QStringList BackupService::list_recent_backups(const QString& center_code, int limit) const {
    const QDir center_dir(get_center_backup_dir(center_code));
    if (!center_dir.exists())
        return {};
    QList<QFileInfo> found = center_dir.entryInfoList({QStringLiteral("sao_luu_*.xlsx")}, QDir::Files);
    for (const QFileInfo& year : center_dir.entryInfoList({QStringLiteral("Nam_*")}, QDir::Dirs)) {
        const QFileInfo latest(year.filePath() + QStringLiteral("/00_Tong_hop/sao_luu_moi_nhat.xlsx"));
        if (latest.isFile())
            found << latest;
    }
    // The sort is stable, so files with the same modification time keep the order in which they
    // were listed.
    std::stable_sort(found.begin(), found.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    QStringList paths;
    for (const QFileInfo& info : found) {
        if (paths.size() >= limit)
            break;
        if (!paths.contains(info.filePath()))
            paths << info.filePath();
    }
    return paths;
}

// Judges the age of a year's tree by the modification time of its _meta.json. A missing file, an
// unreadable time or an exception all count as due, so doubt leads to one more backup rather than
// to none. The first check in a new year is due as well, because that year's folder has no such
// file yet.
bool BackupService::needs_auto_backup(const QString& center_code, std::optional<int> year) const {
    try {
        const QFileInfo meta(get_year_backup_dir(center_code, year.value_or(local_now().date().year())) +
                             QStringLiteral("/_meta.json"));
        if (!meta.isFile())
            return true;
        const QDateTime modified = meta.lastModified();
        if (!modified.isValid())
            return true;
        // Milliseconds to hours as a fraction: 5,400,000 ms is 1.5 hours. A file time ahead of the
        // clock gives a negative age, which is not due.
        const double hours = double(clock_now_ms() - modified.toMSecsSinceEpoch()) / 1000.0 / 3600.0;
        return hours >= AUTO_BACKUP_HOURS;
    } catch (...) {
        return true;
    }
}

// Runs a backup at once, without asking how old the last one is, and reports refusals and failures
// through the result. Only the operator may name a center other than their own; an empty center id
// means the actor's center. Blocks until the workbook and the tree are both written.
ServiceResult BackupService::export_center(const ActorScope& actor, const ExportCenterOptions& options) {
    if (!can_backup(actor))
        return ServiceResult::failure(NO_BACKUP_RIGHT);
    // Owners and administrators back up their own center only.
    const QString requested = options.center_id.trimmed();
    if (actor.role != UserRole::SUPER_ADMIN && !requested.isEmpty() && requested != actor.center_id.trimmed())
        return ServiceResult::failure(NO_BACKUP_RIGHT);
    if (!FileManager::instance().is_configured())
        return ServiceResult::failure(NO_DATA_FOLDER);
    const QString center_id = requested.isEmpty() ? actor.center_id.trimmed() : requested;
    if (center_id.isEmpty())
        return ServiceResult::failure(NO_BACKUP_CENTER);

    std::optional<Document> center;
    try {
        center = _center_repo.find_by_id(center_id);
    } catch (...) {
        const QString text = exception_text(std::current_exception());
        qCCritical(lc_backup(), "Center backup failed: %s", qUtf8Printable(text));
        return ServiceResult::failure(QStringLiteral("Sao lưu thất bại: ") + text);
    }
    if (!center)
        return ServiceResult::failure(CENTER_NOT_FOUND);

    // The converted code names both the folder and the tree, and it is what the audit entry shows.
    const QString code = backup_center_folder_code(center->value(u"code").text());
    const QDateTime started = local_now();
    // The year selects the tree only; the flat workbook is stamped with the start time even when
    // another year is asked for.
    const int year = options.year.value_or(started.date().year());
    const bool local = is_local_mode();

    BackupPayload payload;
    QString workbook_path;
    QString year_dir;
    // Read before the first list so that, together with the version read after the refill, it
    // brackets the whole collection. Taken any later, a change made during the reads could go
    // unnoticed.
    qint64 version_before = 0;
    try {
        workbook_path = get_center_backup_dir(code) + QStringLiteral("/sao_luu_") + file_stamp(started) +
                        QStringLiteral(".xlsx");
        if (!local)
            version_before = mongo_data_version(center_id, false);
        CollectCenterDataOptions collect;
        collect.actor_name = options.actor_name;
        collect.include_password_hashes = true;
        payload = collect_center_data(center_id, collect);
        // The snapshot's workbook and the tree's workbooks share nothing but
        // the payload, which both only read: the workbook is written on a
        // thread of its own meanwhile, and the tree waits for it only to
        // copy it. Leaving this scope waits for that thread in any case.
        std::future<void> snapshot = std::async(
            std::launch::async, [&payload, &workbook_path] { export_center_backup(payload, workbook_path); });
        // The tree's fresh reads (grades, refunds) cover the backed-up center
        // only, also when the operator, who sees every center, runs it.
        ActorScope scope = actor;
        // Works on a copy, so the actor's real role stays as it was. Clearing the branch keeps the
        // lowered role from being narrowed to one branch of the center.
        if (scope.role == UserRole::SUPER_ADMIN) {
            scope.role = UserRole::CENTER_OWNER;
            scope.branch_id.clear();
        }
        scope.center_id = center_id;
        // The tree takes the workbook just written rather than writing it again.
        ExportYearTreeOptions tree{year, code, workbook_path};
        // Called when the tree needs the finished workbook. get() waits for the writing thread and
        // rethrows its error here, so a failed workbook fails the backup. A future can be read
        // only once, hence the valid() test here and again after the tree.
        tree.snapshot_written = [&snapshot] {
            if (snapshot.valid())
                snapshot.get();
        };
        year_dir = export_year_tree(scope, payload, tree);
        // Covers a tree that returned without calling the hook: the workbook's error still has to
        // surface before success is reported.
        if (snapshot.valid())
            snapshot.get();
    } catch (...) {
        const QString text = exception_text(std::current_exception());
        qCCritical(lc_backup(), "Center backup failed: %s", qUtf8Printable(text));
        return ServiceResult::failure(QStringLiteral("Sao lưu thất bại: ") + text);
    }

    // From here on the backup files exist. A failed refill of the local copy is only logged and
    // does not turn the result into a failure.
    const QStringList capped = capped_backup_keys(payload);
    if (!local)
        _refresh_local_copy(center_id, payload, version_before, !capped.isEmpty());

    QString message = QStringLiteral(
                          "Đã sao lưu trung tâm %1.\nHọc viên: %2 · Lớp: %3 · Học phí: %4 · Điểm danh: %5\n"
                          "Cây thư mục năm %6: %7\nFile tổng hợp: %8\n(Thư mục dữ liệu: %9)")
                          .arg(center->value(u"name").text())
                          .arg(count_of(payload, u"students"))
                          .arg(count_of(payload, u"classrooms"))
                          .arg(count_of(payload, u"tuition_bills"))
                          .arg(count_of(payload, u"attendance_sessions"))
                          .arg(year)
                          .arg(year_dir, workbook_path, FileManager::instance().data_root());
    // A cut list does not fail the backup; the message names the affected lists instead. The same
    // finding keeps the local copy unstamped.
    if (!capped.isEmpty())
        message += QStringLiteral("\nLưu ý: %1 có từ %2 bản ghi trở lên; bản sao lưu chỉ giữ %2 bản ghi đầu.")
                       .arg(capped.join(QStringLiteral(", ")))
                       .arg(BACKUP_LIMIT);

    // Reached only by successful backups. The center id is passed explicitly because the operator
    // may have backed up a center other than the one in their own scope.
    AuditService().log(options.actor_id, options.actor_name,
                       QStringLiteral("Sao lưu dữ liệu trung tâm %1 → Nam_%2").arg(code).arg(year),
                       QStringLiteral("backup"),
                       Document{{QStringLiteral("path"), year_dir},
                                {QStringLiteral("flat"), workbook_path},
                                {QStringLiteral("counts"), payload.value(u"counts")}},
                       center_id);
    ServiceResult result = ServiceResult::success(message);
    // The path is the year's folder; the flat workbook is named only in the message and the audit
    // entry.
    result.path = year_dir;
    return result;
}

// Replaces the local copy with the payload in a fixed order: clear the stamp, store the documents,
// then stamp. An error while storing returns early and leaves the version at 0, so a half-filled
// copy is not taken for a current one. Nothing is thrown to export_center.
void BackupService::_refresh_local_copy(const QString& center_id, const BackupPayload& payload,
                                        qint64 version_before, bool capped) {
    try {
        // Until the copy is stamped again no read may be served from it.
        set_local_data_version(0);
        const ServiceResult stored = SqliteSyncService().sync_from_backup_payload(payload);
        if (!stored.ok) {
            qCCritical(lc_backup(), "SQLite sync after backup failed: %s", qUtf8Printable(stored.message));
            return;
        }
    } catch (...) {
        qCCritical(lc_backup(), "SQLite sync after backup failed: %s",
                   qUtf8Printable(exception_text(std::current_exception())));
        return;
    }
    // A copy cut at the snapshot's cap misses documents: it stays unstamped.
    if (capped)
        return;
    try {
        // Both versions go to on_full_sync_complete, which decides whether the copy may be
        // stamped; when it answers false, a new background sync is requested to bring the copy up
        // to date.
        const qint64 version_after = mongo_data_version(center_id, false);
        if (!on_full_sync_complete(center_id, {version_before, version_after}))
            request_background_sync(center_id);
    } catch (...) {
        qCDebug(lc_backup(), "Stamp local data_version after backup failed: %s",
                qUtf8Printable(exception_text(std::current_exception())));
    }
}

// Backs up the actor's own center if the current year's tree is old enough. When it cannot run,
// through lack of rights, folder or center or a failed lookup, it fails with an empty message,
// leaving a background caller no text to show; only a recent backup and the export itself give a
// reason.
ServiceResult BackupService::auto_backup_if_needed(const ActorScope& actor, const QString& actor_id,
                                                   const QString& actor_name) {
    if (!can_backup(actor) || !FileManager::instance().is_configured())
        return ServiceResult::failure(QString());
    const QString center_id = actor.center_id.trimmed();
    if (center_id.isEmpty())
        return ServiceResult::failure(QString());
    std::optional<Document> center;
    try {
        center = _center_repo.find_by_id(center_id);
    } catch (...) {
        return ServiceResult::failure(QString());
    }
    if (!center)
        return ServiceResult::failure(QString());
    // Taken once and passed on to the export, so the tree that was tested is also the one written,
    // even if the year changes in between.
    const int year = local_now().date().year();
    if (!needs_auto_backup(center->value(u"code").text(), year))
        return ServiceResult::failure(RECENT_BACKUP);
    ExportCenterOptions options;
    options.center_id = center_id;
    options.actor_id = actor_id;
    options.actor_name = actor_name;
    options.year = year;
    return export_center(actor, options);
}

namespace {

// Connects the background workers' interface to BackupService by forwarding each call. The worker
// that receives an instance owns it and runs it on its own thread.
class CenterAutoBackupService : public AutoBackupService {
public:
    bool can_backup(const ActorScope& actor) const override { return _service.can_backup(actor); }
    ServiceResult auto_backup_if_needed(const ActorScope& actor, const QString& actor_id,
                                        const QString& actor_name) override {
        return _service.auto_backup_if_needed(actor, actor_id, actor_name);
    }
    // Leaves center id and year unset, so export_center falls back to the actor's center and the
    // current year. An operator without a center in their scope therefore gets the refusal for an
    // unknown center.
    ServiceResult backup_now(const ActorScope& actor, const QString& actor_id,
                             const QString& actor_name) override {
        ExportCenterOptions options;
        options.actor_id = actor_id;
        options.actor_name = actor_name;
        return _service.export_center(actor, options);
    }

private:
    // Held by value, so each adapter made by the factory has its own service and shares no
    // instance with another worker.
    BackupService _service;
};

}  // namespace

// Has to run before the background work asks for a service, since until then the default one
// answers. The factory builds a new adapter per call, and installing it again merely sets an
// equivalent factory.
void install_center_auto_backup() {
    set_auto_backup_service_factory([] { return std::make_unique<CenterAutoBackupService>(); });
}
