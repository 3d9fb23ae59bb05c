#pragma once

#include "core/object_id.h"
#include "core/value.h"

#include <QStringList>

// The center that owns a document, as trimmed text: its `center_id`, or the
// older `centerId` when that is missing, null or empty; empty text otherwise.
QString document_center_id(const Document& doc);
QString document_center_id(const Document* doc);

// The center under which the local store files a serialised document: for
// `centers` the document's `center_id`, else its own `_id`; for every other
// collection document_center_id. Empty for an empty document.
QString sqlite_center_id(QStringView collection, const Document& serialized_doc);

// Matches every document of the center, whichever of the stored forms it
// carries: `center_id` or the older `centerId`, each as an ObjectId or its
// hex text.
Document center_id_filter(const ObjectId& center_id);

// The collections whose documents carry their center's id, in the order a
// center's data is deleted. `center_sync_state` comes last: every counted
// write before it would make its version record again.
inline const QStringList CENTER_ID_COLLECTIONS = {
    QStringLiteral("users"),
    QStringLiteral("teacher_profiles"),
    QStringLiteral("staff_profiles"),
    QStringLiteral("students"),
    QStringLiteral("classrooms"),
    QStringLiteral("schedule_slots"),
    QStringLiteral("holidays"),
    QStringLiteral("rooms"),
    QStringLiteral("class_transfers"),
    QStringLiteral("class_leaves"),
    QStringLiteral("tuition_adjustments"),
    QStringLiteral("tuition_bills"),
    QStringLiteral("abnormal_reports"),
    QStringLiteral("class_proposals"),
    QStringLiteral("class_curriculum_sessions"),
    QStringLiteral("curriculum_plans"),
    QStringLiteral("attendance_sessions"),
    QStringLiteral("grade_entries"),
    QStringLiteral("files"),
    QStringLiteral("placement_records"),
    QStringLiteral("assessments"),
    QStringLiteral("inventory_products"),
    QStringLiteral("inventory_receipts"),
    QStringLiteral("inventory_issues"),
    QStringLiteral("expenses"),
    QStringLiteral("tuition_notices"),
    QStringLiteral("settings"),
    QStringLiteral("audit_logs"),
    QStringLiteral("branches"),
    QStringLiteral("center_sync_state"),
};
