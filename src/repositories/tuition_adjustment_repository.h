#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

struct AdjustmentPeriodOptions {
    // Narrows to one student when it is a valid id; other text is ignored.
    QString student_id{};
    // Further conditions of the caller (the actor's scope), applied in the
    // query so that the cap counts only what the caller may see.
    Document within{};
};

struct AdjustmentCenterOptions {
    // 0 counts as not given.
    std::optional<int> year{};
    std::optional<int> month{};
    qint64 limit = 500;
    Document within{};
};

// The tuition adjustments (`tuition_adjustments`). Their state changes are
// conditional updates on the current state, so two workstations confirming
// or cancelling the same adjustment at once cannot both succeed.
class TuitionAdjustmentRepository : public BaseRepository {
public:
    TuitionAdjustmentRepository();

    // The adjustments in force for the class and month, newest first, at
    // most 500. Empty for a center or class id that is no valid id.
    std::vector<Document> find_for_period(const QString& center_id, const QString& class_id, int year,
                                          int month, const AdjustmentPeriodOptions& options = {}) const;
    // The center's listed adjustments (cancelled ones excluded), newest
    // first. Empty for a center id that is no valid id.
    std::vector<Document> find_by_center(const QString& center_id,
                                         const AdjustmentCenterOptions& options = {}) const;

    // Records the refund as handed back, only while the adjustment is active,
    // not yet refunded and owes a refund. True when it did.
    bool mark_refunded(const ObjectId& id, const Value& refunded_by,
                       const DateTime& refunded_at = DateTime::now_utc());
    // Puts a cancelled adjustment back in force, when a cancellation could
    // not be carried to its bill. True when it did.
    bool restore_in_force(const ObjectId& id);
    // Cancels the adjustment unless its refund has been handed back. True
    // when it did (also for one cancelled before).
    bool cancel(const ObjectId& id);
    // Cancels the adjustment only while it is in force and not refunded, so
    // of two workstations cancelling it at once exactly one does.
    bool cancel_in_force(const ObjectId& id);
};
