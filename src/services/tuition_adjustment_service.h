#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/tuition_adjustment_repository.h"
#include "repositories/tuition_repository.h"
#include "services/audit_service.h"
#include "services/classroom_service.h"
#include "services/service_result.h"
#include "services/student_service.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

// What create_adjustment takes, as the add dialog fills it.
struct TuitionAdjustmentData {
    QString student_id{};
    QString class_id{};
    // Whole numbers; empty counts as 0.
    Value year{};
    Value month{};
    QString adjustment_type = QStringLiteral("other");
    QString mode = QStringLiteral("amount");
    Value deduct_amount = 0;
    Value exempt_sessions = 0;
    QString notes{};
};

struct AdjustmentFilter {
    // 0 counts as not given.
    std::optional<int> year{};
    std::optional<int> month{};
    // The screens' cap; reports pass 0 to read every match.
    qint64 limit = 500;
    // Further conditions of the caller, decided in the query.
    Document where{};
};

// The fee and the session base a deduction is measured against.
struct DeductionBase {
    qint64 monthly_fee = 0;
    qint64 total_sessions = 0;
};

// A class and month with a refund still owed.
struct RefundPeriodKey {
    QString class_id;
    qint64 year = 0;
    qint64 month = 0;

    friend bool operator==(const RefundPeriodKey&, const RefundPeriodKey&) = default;
    friend bool operator<(const RefundPeriodKey& a, const RefundPeriodKey& b) {
        return std::tie(a.class_id, a.year, a.month) < std::tie(b.class_id, b.year, b.month);
    }
};

// The refunds of one student's adjustments in force for a class and month.
struct StudentRefunds {
    // Pending or handed back.
    qint64 recorded = 0;
    // Handed back.
    qint64 handed_back = 0;
};

// The field of a bill line that counts the refunds owed or handed back on it
// through adjustments, so that they never exceed what was paid on it.
inline const QString LINE_REFUNDS_FIELD = QStringLiteral("refund_amount");

// Whether the actor may create and change tuition bills and adjustments: the
// center's owners and administrators, accountants, and staff accounts given
// the tuition page. A scope read from an account without a known role says
// STAFF, so a STAFF actor is confirmed against its stored account.
bool may_manage_tuition(const ActorScope& actor);

// Adjustments of tuition and the refunds they cause. Reading needs a center
// (and is narrowed to what the actor's scope reaches); creating, confirming
// a refund and cancelling need the right to manage tuition: the center's
// owners and administrators, accountants, and staff accounts given the
// tuition page. Nothing here changes a bill.
class TuitionAdjustmentService {
public:
    TuitionAdjustmentService() = default;

    // The listed adjustments the actor may see, optionally of one year and/or
    // month, newest first, at most the filter's limit; empty without a center.
    std::vector<Document> list_adjustments(const ActorScope& actor,
                                           const AdjustmentFilter& filter = {}) const;
    // The classes and months with a refund still owed, over list_adjustments.
    std::set<RefundPeriodKey> pending_refund_period_keys(const ActorScope& actor,
                                                         const AdjustmentFilter& filter = {}) const;
    // The adjustments in force for the class and month; empty without a center.
    std::vector<Document> list_for_bill_period(const ActorScope& actor, const QString& class_id, int year,
                                               int month) const;
    // list_for_bill_period grouped by student id text, each list newest first.
    std::map<QString, std::vector<Document>> adjustments_by_student(const ActorScope& actor,
                                                                    const QString& class_id, int year,
                                                                    int month) const;

    // Whole đồng one adjustment deducts: by sessions, the fee divided by the
    // session base times the exempt sessions, halves to even, uncapped; 0
    // without a fee or a session base. Otherwise its amount.
    static qint64 compute_deduction(const Document& adjustment, const DeductionBase& base = {});
    // The plain sum of compute_deduction; the caller floors the line at 0.
    static qint64 total_deduction_for_student(const std::vector<Document>& adjustments,
                                              const DeductionBase& base = {});

    // The refunds recorded on the line: its own count, or what the period's
    // adjustments hold for the student (`recorded_by_adjustments`) when that
    // is more, as for lines written before the line kept a count.
    static qint64 refunds_recorded(const Document& line, qint64 recorded_by_adjustments = 0);
    // What of the line's payment is still with the center and not owed back:
    // the amount paid (refunds the line's movements show already taken off)
    // less the refunds recorded that the movements do not show, never below 0.
    static qint64 unrefunded_payment(const Document& line, qint64 recorded_by_adjustments = 0);
    // The refunds pending or handed back of the student's adjustments in
    // force for the class and month.
    StudentRefunds refunds_of_student(const ActorScope& actor, const QString& class_id, int year, int month,
                                      const QString& student_id) const;

    // The result's id is the new adjustment's. On the month's bill, a line
    // with money paid records the refund owed (at most what was paid and not
    // yet owed back); a line with nothing paid has its due lowered by the
    // deduction. Nothing is stored when the bill cannot be written.
    ServiceResult create_adjustment(const ActorScope& actor, const TuitionAdjustmentData& data);
    ServiceResult mark_refunded(const ActorScope& actor, const QString& adjustment_id);
    // Cancels whatever the adjustment's state, except once its refund has
    // been handed back: the money is gone, and cancelling would hide it from
    // the reports. A refund still pending is no longer counted on the line.
    ServiceResult cancel_adjustment(const ActorScope& actor, const QString& adjustment_id);

private:
    // A cancelled adjustment gives its line back the due it lowered, and its
    // pending refund leaves the count on the line.
    // False when the bill could not be written.
    bool _undo_on_line(const Document& adjustment);
    // Puts the student's line back as `read` while it is still as `written`.
    void _restore_line(const Document& bill, const QString& student_id, const Document& written,
                       const Document& read);
    // A refund handed back leaves the line it was paid on as a movement.
    void _move_refund_off_line(const Document& adjustment, const DateTime& refunded_at);
    // Changes the student's line (or removed line) on the adjustment's bill;
    // false when the bill could not be written.
    bool _change_own_line(const Document& adjustment, const std::function<void(Document&)>& change);
    // The adjustment when it exists and the actor reaches it.
    std::optional<Document> _reachable(const ActorScope& actor, const QString& adjustment_id) const;

    TuitionAdjustmentRepository _repo;
    TuitionRepository _bills;
    ClassroomService _classes;
    StudentService _students;
    AuditService _audit;
};
