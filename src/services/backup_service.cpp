#include "services/backup_service.h"

#include "core/center_id.h"
#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/connection.h"
#include "jobs/background_jobs.h"
#include "sync/backup_payload.h"

#include <QDateTime>

#include <memory>

namespace {

const QString CENTER_NOT_FOUND = QStringLiteral("Không tìm thấy trung tâm.");

// The collections of a snapshot, in groups: each group is announced with its
// text, and the collector pauses after each part of a group so the interface
// thread can take the store lock.
struct CollectGroup {
    QString text;
    QList<QStringList> parts;  // payload keys
};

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

const QString AUDIT_LOG_TEXT = QStringLiteral("Đang tải nhật ký hệ thống…");
const QString CENTER_TEXT = QStringLiteral("Đang tải thông tin trung tâm…");

void report(const ProgressCb& progress, const QString& text) {
    if (!progress)
        return;
    try {
        progress(text);
    } catch (...) {
        // A status line is never worth a failed backup.
    }
}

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

BackupPayload BackupService::collect_center_data(const QString& center_id,
                                                 const CollectCenterDataOptions& options) {
    report(options.progress, CENTER_TEXT);
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id.trimmed()));
    const bool local = is_local_mode();

    std::optional<Document> center;
    if (!local && oid) {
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

    BackupPayload payload;
    payload.set(QStringLiteral("center"), serialize_doc(*center));
    payload.set(QStringLiteral("backup_time"), QDateTime::fromMSecsSinceEpoch(clock_now_ms())
                                                   .toLocalTime()
                                                   .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    payload.set(QStringLiteral("actor_name"), options.actor_name);

    const std::shared_ptr<Database> source = local ? get_database() : get_mongo_database();
    const Document filter = center_data_filter(*oid);
    Document lists;
    const auto read = [&](const QString& key) {
        FindOptions find;
        find.limit = BACKUP_LIMIT;
        if (key == u"users" && !options.include_password_hashes)
            find.projection = Document{{QStringLiteral("password_hash"), 0}};
        lists.set(key, to_array(source->collection(collection_for_backup_key(key))->find(filter, find)));
    };

    for (const CollectGroup& group : collect_groups()) {
        report(options.progress, group.text);
        for (const QStringList& part : group.parts) {
            for (const QString& key : part)
                read(key);
            soft_yield(0.01);
        }
    }
    report(options.progress, AUDIT_LOG_TEXT);
    {
        FindOptions newest;
        newest.sort = {{QStringLiteral("created_at"), -1}};
        newest.limit = AUDIT_LOG_LIMIT;
        lists.set(QStringLiteral("audit_logs"),
                  to_array(source->collection(QStringLiteral("audit_logs"))->find(filter, newest)));
    }

    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        payload.set(row.key, lists.value(row.key));
    payload.set(QStringLiteral("counts"), payload_counts(payload));
    return payload;
}
