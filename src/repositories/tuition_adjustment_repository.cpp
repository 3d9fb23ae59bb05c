/*
 * Lists tuition adjustments by class month or by center, and moves them between active, cancelled
 * and refunded. The two readers collect their conditions in an array, which all_conditions_within
 * joins with the caller's own. The state changes hand an id, a condition on the stored state and
 * the new fields to `_update_atomically`, and return whether it took effect. Cancelling also turns
 * `is_active` off, which hides the row from both readers, and restoring turns it on again.
 */
#include "repositories/tuition_adjustment_repository.h"

#include "core/center_id.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/tuition_adjustment.h"

namespace {

constexpr qint64 PERIOD_LIMIT = 500;

// Also decides which rows a capped list keeps: the oldest ones fall off.
const SortSpec NEWEST_FIRST{{QStringLiteral("created_at"), -1}};

// `$ne` false also matches a row without the field, so a row counts as listed until it is
// explicitly turned off.
Document listed() {
    return Document{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}};
}

// A row that has no `refund_status` passes too; only the done status is shut out.
Document refund_not_done() {
    return Document{{QStringLiteral("refund_status"), Document{{QStringLiteral("$ne"), REFUND_STATUS_DONE}}}};
}

// The caller's conditions go in as an element of their own, so one on a field already used here,
// such as the year, narrows the result instead of replacing that condition.
Document all_conditions_within(Array conditions, const Document& within) {
    if (!within.empty())
        conditions.push_back(within);
    return Document{{QStringLiteral("$and"), conditions}};
}

}  // namespace

TuitionAdjustmentRepository::TuitionAdjustmentRepository()
    : BaseRepository(QStringLiteral("tuition_adjustments")) {}

std::vector<Document> TuitionAdjustmentRepository::find_for_period(
    const QString& center_id, const QString& class_id, int year, int month,
    const AdjustmentPeriodOptions& options) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    const std::optional<ObjectId> classroom = to_object_id(QStringView(class_id));
    if (!center || !classroom)
        return {};
    // The class and student ids match whether stored as an object id or as text.
    Array conditions{center_id_filter(*center),
                     Document{{QStringLiteral("class_id"), either_id_form(*classroom)}},
                     Document{{QStringLiteral("year"), year}},
                     Document{{QStringLiteral("month"), month}},
                     Document{{QStringLiteral("status"), ADJUSTMENT_STATUS_ACTIVE}},
                     listed()};
    if (const std::optional<ObjectId> student = to_object_id(QStringView(options.student_id)))
        conditions.push_back(Document{{QStringLiteral("student_id"), either_id_form(*student)}});
    return find_all(all_conditions_within(conditions, options.within), 0, PERIOD_LIMIT, NEWEST_FIRST);
}

std::vector<Document> TuitionAdjustmentRepository::find_by_center(
    const QString& center_id, const AdjustmentCenterOptions& options) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    // No status is tested here: a cancelled row drops out because cancelling sets `is_active` to
    // false.
    Array conditions{center_id_filter(*center), listed()};
    // Year and month apply independently: month 5 with no year lists May of every year.
    if (options.year && *options.year != 0)
        conditions.push_back(Document{{QStringLiteral("year"), *options.year}});
    if (options.month && *options.month != 0)
        conditions.push_back(Document{{QStringLiteral("month"), *options.month}});
    return find_all(all_conditions_within(conditions, options.within), 0, options.limit, NEWEST_FIRST);
}

bool TuitionAdjustmentRepository::mark_refunded(const ObjectId& id, const Value& refunded_by,
                                                const DateTime& refunded_at) {
    // Either sign is enough: a row with `refund_required` true owes a refund even if its
    // `refund_status` was never set.
    const Document owes_refund{
        {QStringLiteral("$or"), Array{Document{{QStringLiteral("refund_required"), true}},
                                      Document{{QStringLiteral("refund_status"), REFUND_STATUS_PENDING}}}}};
    const Document condition{
        {QStringLiteral("$and"), Array{Document{{QStringLiteral("status"), ADJUSTMENT_STATUS_ACTIVE}},
                                       refund_not_done(), owes_refund}}};
    // `refund_required` is written as well, so a row that qualified only through its pending
    // status ends up with both fields set.
    const Document fields{{QStringLiteral("refund_status"), REFUND_STATUS_DONE},
                          {QStringLiteral("refund_required"), true},
                          {QStringLiteral("refunded_at"), refunded_at},
                          {QStringLiteral("refunded_by"), refunded_by}};
    return _update_atomically(id, condition, Document{{QStringLiteral("$set"), fields}}, fields);
}

bool TuitionAdjustmentRepository::cancel_in_force(const ObjectId& id) {
    const Document fields{{QStringLiteral("status"), ADJUSTMENT_STATUS_CANCELLED},
                          {QStringLiteral("is_active"), false}};
    // The first cancellation changes the status this condition asks for, so a second one no longer
    // matches and returns false.
    const Document condition{
        {QStringLiteral("$and"),
         Array{Document{{QStringLiteral("status"), ADJUSTMENT_STATUS_ACTIVE}}, refund_not_done()}}};
    return _update_atomically(id, condition, Document{{QStringLiteral("$set"), fields}}, fields);
}

bool TuitionAdjustmentRepository::restore_in_force(const ObjectId& id) {
    const Document fields{{QStringLiteral("status"), ADJUSTMENT_STATUS_ACTIVE},
                          {QStringLiteral("is_active"), true}};
    // A database error becomes false, the same answer as for a row that is not cancelled, so the
    // caller cannot tell the two apart. The other state changes here let the error through.
    try {
        return _update_atomically(id, Document{{QStringLiteral("status"), ADJUSTMENT_STATUS_CANCELLED}},
                                  Document{{QStringLiteral("$set"), fields}}, fields);
    } catch (const DatabaseError&) {
        return false;
    }
}

// Unlike cancel_in_force, this does not test the status, so an already cancelled row still
// matches; a refund marked done blocks both.
bool TuitionAdjustmentRepository::cancel(const ObjectId& id) {
    const Document fields{{QStringLiteral("status"), ADJUSTMENT_STATUS_CANCELLED},
                          {QStringLiteral("is_active"), false}};
    return _update_atomically(id, refund_not_done(), Document{{QStringLiteral("$set"), fields}}, fields);
}
