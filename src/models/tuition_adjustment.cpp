/*
 * Turns the details of a tuition change for one student, class and month into a new active
 * document ready to be stored, and gives the display label of its type. Bad student or class ids
 * throw before anything is built, while unknown choices fall back to defaults and texts are
 * trimmed.
 */
#include "models/tuition_adjustment.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/model_helpers.h"
#include "utils/money.h"

#include <cmath>

namespace {

// Unreadable or negative counts become 0, so an adjustment never exempts fewer than no sessions.
qint64 session_count(const Value& value) {
    return std::max<qint64>(read_whole_number(value).value_or(0), 0);
}

}  // namespace

// An unknown key is returned as it is, so the caller still has a text to show.
QString adjustment_type_label(const QString& key) {
    for (const auto& [k, label] : ADJUSTMENT_TYPES)
        if (k == key)
            return label;
    return key;
}

// The year and month go in as passed; only the two ids are checked and can throw.
Document build_tuition_adjustment_doc(const QString& center_id, const Value& student_id,
                                      const Value& class_id, int year, int month,
                                      const QString& adjustment_type, const TuitionAdjustmentFields& fields) {
    const std::optional<ObjectId> student = to_object_id(student_id);
    if (!student)
        throw ValidationError(QStringLiteral("Invalid student_id"));
    const std::optional<ObjectId> classroom = to_object_id(class_id);
    if (!classroom)
        throw ValidationError(QStringLiteral("Invalid class_id"));

    const QString& type = adjustment_type;
    const QString& mode = fields.mode;
    QString refund_status = fields.refund_status;
    // Unknown statuses must become "none" before the next test, so that a required refund with an
    // unreadable status still ends as pending. A known status other than none is kept, whatever
    // `refund_required` says.
    if (!is_key_of(REFUND_STATUS_LABELS, refund_status))
        refund_status = REFUND_STATUS_NONE;
    if (refund_status == REFUND_STATUS_NONE && fields.refund_required)
        refund_status = REFUND_STATUS_PENDING;

    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("student_id"), *student);
    doc.set(QStringLiteral("class_id"), *classroom);
    doc.set(QStringLiteral("year"), year);
    doc.set(QStringLiteral("month"), month);
    doc.set(QStringLiteral("adjustment_type"),
            is_key_of(ADJUSTMENT_TYPES, type) ? type : ADJUSTMENT_TYPE_OTHER);
    // Sessions mode needs an exact match; every other text means an amount. The deducted amount
    // and the exempt sessions are both stored in either mode.
    doc.set(QStringLiteral("mode"),
            mode == ADJUSTMENT_MODE_SESSIONS ? ADJUSTMENT_MODE_SESSIONS : ADJUSTMENT_MODE_AMOUNT);
    doc.set(QStringLiteral("deduct_amount"), parse_money(fields.deduct_amount));
    doc.set(QStringLiteral("exempt_sessions"), session_count(fields.exempt_sessions));
    doc.set(QStringLiteral("student_name"), fields.student_name.trimmed());
    doc.set(QStringLiteral("class_name"), fields.class_name.trimmed());
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("refund_required"), fields.refund_required);
    doc.set(QStringLiteral("refund_amount"), parse_money(fields.refund_amount));
    doc.set(QStringLiteral("refund_status"), refund_status);
    doc.set(QStringLiteral("amount_paid_at_create"), parse_money(fields.amount_paid_at_create));
    doc.set(QStringLiteral("due_lowered"), parse_money(fields.due_lowered));
    doc.set(QStringLiteral("status"), ADJUSTMENT_STATUS_ACTIVE);
    doc.set(QStringLiteral("is_active"), true);
    // An unreadable creator id is dropped silently and does not stop the adjustment.
    if (fields.created_by)
        if (const std::optional<ObjectId> user = to_object_id(QStringView(*fields.created_by)))
            doc.set(QStringLiteral("created_by"), *user);
    return doc;
}
