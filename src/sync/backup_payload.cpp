/*
 * Pairs the payload keys of a center snapshot with collection names, and derives from that one
 * table the list of names to pull and a lookup in each direction.
 */
#include "sync/backup_payload.h"

namespace {

// Builds a row whose key and collection share one name; a row with two different names is written
// out in full.
BackupKeyCollection same(const char* name) {
    return {QString::fromLatin1(name), QString::fromLatin1(name)};
}

}  // namespace

const QList<BackupKeyCollection> BACKUP_KEY_TO_COLLECTION = {
    same("branches"),
    same("users"),
    same("students"),
    same("teacher_profiles"),
    same("staff_profiles"),
    same("classrooms"),
    same("curriculum_plans"),
    {QStringLiteral("curriculum_sessions"), QStringLiteral("class_curriculum_sessions")},
    same("schedule_slots"),
    same("rooms"),
    same("holidays"),
    same("class_transfers"),
    same("class_leaves"),
    same("tuition_bills"),
    same("tuition_adjustments"),
    same("tuition_notices"),
    same("class_proposals"),
    same("abnormal_reports"),
    same("placement_records"),
    same("attendance_sessions"),
    same("grade_entries"),
    same("assessments"),
    same("files"),
    same("settings"),
    same("inventory_products"),
    same("inventory_receipts"),
    same("inventory_issues"),
    same("expenses"),
    same("audit_logs"),
};

// Defined after the table in the same file, so it is built from it.
const QStringList SYNC_COLLECTIONS = [] {
    // The center comes first and has no row in the table, so neither lookup knows it.
    QStringList names{QStringLiteral("center")};
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        names.append(row.key);
    return names;
}();

// Scans from the top and returns the first match, so a key must stay unique.
QString collection_for_backup_key(QStringView key) {
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        if (row.key == key)
            return row.collection;
    return {};
}

// The reverse scan: `class_curriculum_sessions` gives `curriculum_sessions`, while
// `curriculum_sessions` itself gives empty text.
QString backup_key_for_collection(QStringView collection) {
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        if (row.collection == collection)
            return row.key;
    return {};
}
