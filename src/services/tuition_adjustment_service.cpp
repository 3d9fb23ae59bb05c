/*
 * Records, refunds and cancels deductions from a student's monthly tuition, keeping two stores in
 * step: the adjustment record and the student's line on the month's bill. Creating changes the
 * line first and then inserts the record, putting the line back if the insert fails. Confirming a
 * refund and cancelling go the other way: the record changes first, by a write that can fail when
 * someone else was quicker, and the line follows. Lines are changed inside callbacks given to
 * `TuitionBillWriter`, which work on the lines handed to them. Listings are held to the actor's
 * center and campus.
 */
#include "services/tuition_adjustment_service.h"

#include "access/permissions.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/tuition.h"
#include "models/tuition_adjustment.h"
#include "services/page_rights.h"
#include "services/tuition_service.h"
#include "services/tuition_service_detail.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "utils/money_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString TUITION_ADJUSTMENT_AUDIT_MODULE = QStringLiteral("tuition");
const QString TUITION_PAGE = QStringLiteral("tuition");
// These texts are shared by the check before a write and the answer after a write that did not
// take effect, so a user reads the same reason either way.
const QString ADJUSTMENT_NOT_FOUND = QStringLiteral("Không tìm thấy phát sinh.");
const QString ADJUSTMENT_CANCELLED = QStringLiteral("Phát sinh đã bị hủy.");
const QString ALREADY_REFUNDED = QStringLiteral("Phát sinh này đã được đánh dấu hoàn tiền.");
const QString NO_REFUND_OWED = QStringLiteral("Phát sinh này không cần hoàn tiền.");
const QString REFUNDED_CANNOT_CANCEL = QStringLiteral("Không thể hủy phát sinh đã hoàn tiền.");

// A stored id as text: the hex of a valid id, else the trimmed text.
QString value_id_text(const Value& value) {
    if (const std::optional<ObjectId> oid = to_object_id(value))
        return oid->hex();
    return value.is_null() ? QString() : value.text().trimmed();
}

// Anything that does not read as a whole number becomes 0. Callers rely on that: month 0 fails the
// range check in `create_adjustment`, and a 0 year or month keeps a period out of the pending
// refund keys.
qint64 adjustment_whole_number(const Value& value) {
    return read_whole_number(value).value_or(0);
}

// Why a refund cannot be confirmed in the adjustment's present state; nothing when it can.
std::optional<QString> refund_refusal(const Document& adjustment) {
    // The order decides which reason is shown: an adjustment that is not active is reported as
    // cancelled even when its refund was also done.
    if (adjustment.value(u"status").text() != ADJUSTMENT_STATUS_ACTIVE)
        return ADJUSTMENT_CANCELLED;
    const QString refund_status = adjustment.value(u"refund_status").text();
    if (refund_status == REFUND_STATUS_DONE)
        return ALREADY_REFUNDED;
    // Either sign of a debt is enough, the flag or the pending status. Only a record with neither
    // is turned away.
    if (!adjustment.value(u"refund_required").truthy() && refund_status != REFUND_STATUS_PENDING)
        return NO_REFUND_OWED;
    return std::nullopt;
}

bool refund_done(const Document& adjustment) {
    return adjustment.value(u"refund_status").text() == REFUND_STATUS_DONE;
}

// The first line of the student; -1 when there is none.
qsizetype student_line(const Array& lines, const QString& student_id) {
    // Both sides are compared as text, so a line storing the id as an object id and one storing
    // its hex match the same student. `student_id` must therefore come in the form `value_id_text`
    // gives.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (value_id_text(lines[i].as_document().value(u"student_id")) == student_id)
            return i;
    return -1;
}

// Pending counts as well as done, because money promised back must not be promised a second time
// by the next adjustment.
bool refund_recorded(const Document& adjustment) {
    const QString status = adjustment.value(u"refund_status").text();
    return status == REFUND_STATUS_PENDING || status == REFUND_STATUS_DONE;
}

// The status a line's amounts give after an adjustment changed its due or
// the money it holds: nothing due and nothing held is exempt; money held
// with nothing due awaits its refund and stays paid.
void restate_line_status(Document& line) {
    // With 300,000 due, holding 300,000 gives paid, 100,000 gives partial and 0 gives unpaid. With
    // 0 due, 300,000 held stays paid and 0 held is exempt. Call this after the amounts have been
    // set, since the status is worked out from them alone.
    const qint64 due = parse_money(line.value(u"amount_due"));
    const qint64 held = parse_money(line.value(u"amount_paid"));
    QString status;
    if (due > 0)
        status = held >= due ? LINE_STATUS_PAID : held > 0 ? LINE_STATUS_PARTIAL : LINE_STATUS_UNPAID;
    else
        status = held > 0 ? LINE_STATUS_PAID : LINE_STATUS_EXEMPT;
    // The evidence must follow the status in both directions. A line that becomes exempt gets the
    // exempt marker; one that stops being exempt has it replaced by a value worked out from its
    // payment method and receipt. Evidence of any other kind is left as it stands.
    if (status == LINE_STATUS_EXEMPT) {
        line.set(QStringLiteral("payment_evidence"), tuition_detail::EXEMPT_EVIDENCE);
    } else if (line.value(u"payment_evidence").text() == tuition_detail::EXEMPT_EVIDENCE) {
        line.set(QStringLiteral("payment_evidence"),
                 payment_evidence_value(line.value(u"payment_method").text(),
                                        line.value(u"receipt_number").text()));
    }
    line.set(QStringLiteral("line_status"), status);
}

// The line of the student on the bill, among its lines or, when none is
// there, among the lines removed from it; nothing when neither holds one.
Document* bill_line_of(Array& lines, Array& removed, const QString& student_id) {
    // The current lines go first, so a removed line is touched only when the student has no
    // current one. The pointer leads into the caller's own array: changes through it alter that
    // array, and it must not be used after the array is resized or gone.
    for (Array* list : {&lines, &removed}) {
        const qsizetype i = student_line(*list, student_id);
        if (i >= 0)
            return (*list)[i].document_ptr();
    }
    return nullptr;
}

// What a deduction did to the month's bill line.
struct LineEffect {
    // `paid` is the money on the line before the deduction and `refund` the part of it to hand
    // back. All three stay 0 when the month has no bill or the student no line on it, and the
    // adjustment is then stored without any refund.
    qint64 paid = 0;
    qint64 refund = 0;
    // What the deduction took off the due of a line with nothing paid.
    qint64 lowered = 0;
};

// The actor's scope filter without its center, which the repository matches
// in every stored form itself; a campus is matched as an id or as its text.
Document campus_scope(const ActorScope& actor) {
    Document scope = build_scope_filter(actor);
    scope.remove(u"center_id");
    // The condition is rewritten only when the scope fixes a campus and its value is a valid id;
    // otherwise the scope stays as it was built.
    if (const Value* branch = scope.find(u"branch_id"))
        if (const std::optional<ObjectId> id = to_object_id(*branch))
            scope.set(QStringLiteral("branch_id"), either_id_form(*id));
    return scope;
}

}  // namespace

bool may_manage_tuition(const ActorScope& actor) {
    // Owners, administrators and accountants hold the tuition page by role;
    // staff only when their stored account lists it.
    return actor_holds_any_page(actor, {TUITION_PAGE});
}

// A missing adjustment and one outside the actor's reach give the same empty result, so callers
// answer both with "not found".
std::optional<Document> TuitionAdjustmentService::_reachable(const ActorScope& actor,
                                                             const QString& adjustment_id) const {
    std::optional<Document> adjustment = _repo.find_by_id(adjustment_id);
    if (!assert_branch_access(actor, adjustment))
        return std::nullopt;
    return adjustment;
}

std::vector<Document> TuitionAdjustmentService::list_adjustments(const ActorScope& actor,
                                                                 const AdjustmentFilter& filter) const {
    // A malformed center id ends in an empty list before any query is built. That matters because
    // `campus_scope` drops the center condition and leaves it to the repository.
    if (!to_object_id(QStringView(actor.center_id)))
        return {};
    Document within = campus_scope(actor);
    // The caller's condition is joined by `$and` rather than merged key by key. A `branch_id` in
    // `filter.where` can thus only narrow the actor's scope, never replace it.
    if (!filter.where.empty())
        within = Document{{QStringLiteral("$and"), Array{within, filter.where}}};
    return _repo.find_by_center(actor.center_id, {.year = tuition_detail::given(filter.year),
                                                  .month = tuition_detail::given(filter.month),
                                                  .limit = filter.limit,
                                                  .within = within});
}

// Tells which class months still have money to hand back. Several owed adjustments of one class
// and month collapse into a single key, as the result is a set.
std::set<RefundPeriodKey> TuitionAdjustmentService::pending_refund_period_keys(
    const ActorScope& actor, const AdjustmentFilter& filter) const {
    std::set<RefundPeriodKey> keys;
    for (const Document& adjustment : list_adjustments(actor, filter)) {
        // Only an explicit false in `is_active` leaves an adjustment out; a record without the
        // field goes on to the refund test.
        if (adjustment.value(u"status").text() == ADJUSTMENT_STATUS_CANCELLED ||
            adjustment.value(u"is_active") == Value(false))
            continue;
        const QString refund_status = adjustment.value(u"refund_status").text();
        // The second half catches records whose flag says a refund is required while their status
        // is blank or unknown. A status of done or none outweighs the flag, so those are not owed.
        const bool owed = refund_status == REFUND_STATUS_PENDING ||
                          (adjustment.value(u"refund_required").truthy() &&
                           refund_status != REFUND_STATUS_DONE && refund_status != REFUND_STATUS_NONE);
        if (!owed)
            continue;
        RefundPeriodKey key{value_id_text(adjustment.value(u"class_id")),
                            adjustment_whole_number(adjustment.value(u"year")),
                            adjustment_whole_number(adjustment.value(u"month"))};
        // A key lacking its class, year or month could not point to any bill, so it is dropped.
        if (!key.class_id.isEmpty() && key.year != 0 && key.month != 0)
            keys.insert(std::move(key));
    }
    return keys;
}

// Covers all students of the class for the month, since `student_id` is left empty.
// `adjustments_by_student` and `refunds_of_student` build on this list and sort out the student
// themselves.
std::vector<Document> TuitionAdjustmentService::list_for_bill_period(const ActorScope& actor,
                                                                     const QString& class_id, int year,
                                                                     int month) const {
    if (!to_object_id(QStringView(actor.center_id)))
        return {};
    return _repo.find_for_period(actor.center_id, class_id, year, month,
                                 {.student_id = {}, .within = campus_scope(actor)});
}

std::map<QString, std::vector<Document>> TuitionAdjustmentService::adjustments_by_student(
    const ActorScope& actor, const QString& class_id, int year, int month) const {
    std::map<QString, std::vector<Document>> by_student;
    // Each student's adjustments keep the order of the list they came from. One without a readable
    // student id belongs to nobody and is left out.
    for (Document& adjustment : list_for_bill_period(actor, class_id, year, month)) {
        const QString student = value_id_text(adjustment.value(u"student_id"));
        if (!student.isEmpty())
            by_student[student].push_back(std::move(adjustment));
    }
    return by_student;
}

// A mode other than sessions takes the stored amount and ignores `base`. By sessions, a fee of
// 1,000,000 over 12 sessions with 3 exempt gives 250,000. The result has no upper bound: 10 exempt
// of 8 sessions exceeds the fee, and `create_adjustment` is what keeps the due from falling below
// 0.
qint64 TuitionAdjustmentService::compute_deduction(const Document& adjustment, const DeductionBase& base) {
    if (adjustment.value(u"mode").text() != ADJUSTMENT_MODE_SESSIONS)
        return parse_money(adjustment.value(u"deduct_amount"));
    const qint64 sessions =
        std::max<qint64>(adjustment_whole_number(adjustment.value(u"exempt_sessions")), 0);
    // Without a session count or a fee there is no price per session, so nothing is deducted; this
    // also keeps the division below from dividing by zero.
    if (base.total_sessions <= 0 || base.monthly_fee <= 0)
        return 0;
    // Division first, as the fee per session is what people check by hand;
    // parse_money rounds the double with halves to the even neighbour.
    const double amount = double(base.monthly_fee) / double(base.total_sessions) * double(sessions);
    return parse_money(Value(amount));
}

// Status is not looked at here: a cancelled adjustment in the list would be added like the others,
// so the caller must pass only those that should count.
qint64 TuitionAdjustmentService::total_deduction_for_student(const std::vector<Document>& adjustments,
                                                             const DeductionBase& base) {
    qint64 total = 0;
    for (const Document& adjustment : adjustments) {
        total = add_money(total, compute_deduction(adjustment, base));
    }
    return total;
}

// The line's own count and the adjustments' total describe the same refunds, so the larger is
// taken instead of the sum. A line counting 200,000 against 300,000 in adjustments gives 300,000,
// not 500,000.
qint64 TuitionAdjustmentService::refunds_recorded(const Document& line, qint64 recorded_by_adjustments) {
    return std::max(parse_money(line.value(LINE_REFUNDS_FIELD)), recorded_by_adjustments);
}

// The money on the line that is still free of any refund. Refunds already moved off the line no
// longer weigh on it: with 500,000 held, 200,000 recorded and 50,000 of that moved, 150,000 is
// still owed back and 350,000 remains. Both floors at 0 keep mismatched counts from turning into
// negative money.
qint64 TuitionAdjustmentService::unrefunded_payment(const Document& line, qint64 recorded_by_adjustments) {
    const qint64 owed_back =
        std::max<qint64>(0, refunds_recorded(line, recorded_by_adjustments) - line_refunds_moved(line));
    return std::max<qint64>(0, parse_money(line.value(u"amount_paid")) - owed_back);
}

// `recorded` sums pending and confirmed refunds, `handed_back` the confirmed ones alone, so their
// difference is what the student still waits for.
StudentRefunds TuitionAdjustmentService::refunds_of_student(const ActorScope& actor, const QString& class_id,
                                                            int year, int month,
                                                            const QString& student_id) const {
    StudentRefunds refunds;
    for (const Document& adjustment : list_for_bill_period(actor, class_id, year, month)) {
        if (value_id_text(adjustment.value(u"student_id")) != student_id || !refund_recorded(adjustment))
            continue;
        const qint64 amount = parse_money(adjustment.value(u"refund_amount"));
        refunds.recorded = add_money(refunds.recorded, amount);
        if (refund_done(adjustment))
            refunds.handed_back = add_money(refunds.handed_back, amount);
    }
    return refunds;
}

// Runs in a fixed order: rights, input, the size of the deduction, the bill line, the record, the
// audit entry. Nothing is written before all input checks have passed, and the audit entry comes
// last so that a failed insert leaves none.
ServiceResult TuitionAdjustmentService::create_adjustment(const ActorScope& actor,
                                                          const TuitionAdjustmentData& data) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("ghi phát sinh học phí")))
        return ServiceResult::failure(*denied);
    if (!may_manage_tuition(actor))
        return ServiceResult::failure(QStringLiteral("Không có quyền ghi phát sinh học phí."));
    if (!to_object_id(QStringView(actor.center_id)))
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));
    // Both lookups are held to the actor's scope, so a student or class of another campus is
    // answered like one that does not exist.
    const std::optional<Document> student = _students.get_student(actor, data.student_id);
    const std::optional<Document> classroom = _classes.get_class(actor, data.class_id);
    if (!student || !classroom)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy học viên hoặc lớp."));
    const qint64 month = adjustment_whole_number(data.month);
    const qint64 year = adjustment_whole_number(data.year);
    // The upper bound on the year is what lets it be narrowed to `int` further down without
    // overflowing.
    if (month < 1 || month > 12 || year < 2000 || year > std::numeric_limits<int>::max())
        return ServiceResult::failure(QStringLiteral("Tháng/năm không hợp lệ."));
    const QString notes = data.notes.trimmed();
    if (notes.isEmpty())
        return ServiceResult::failure(QStringLiteral("Nhập ghi chú/lý do phát sinh."));
    // The stored mode is amount for anything but sessions, so the amount rule
    // holds for every such mode: an adjustment that deducts nothing is refused.
    const bool by_sessions = data.mode == ADJUSTMENT_MODE_SESSIONS;
    const qint64 exempt_sessions = std::max<qint64>(adjustment_whole_number(data.exempt_sessions), 0);
    if (!by_sessions && parse_money(data.deduct_amount) <= 0)
        return ServiceResult::failure(QStringLiteral("Nhập số tiền được trừ."));
    if (by_sessions && exempt_sessions <= 0)
        return ServiceResult::failure(QStringLiteral("Nhập số buổi được miễn/trừ."));

    // Taken from the records found rather than from the input, so they have the form that
    // `student_line` compares.
    const QString student_id = value_id_text(student->value(u"_id"));
    const QString class_id = value_id_text(classroom->value(u"_id"));
    // Serves for the session count and the bill's id only. The lines to change are those passed to
    // the callback, as the ones in this copy may be out of date by then.
    const std::optional<Document> bill = _bills.find_by_class_period(class_id, year, month);

    qint64 deduction = 0;
    if (by_sessions) {
        // The bill's session count sets the price of one session: a fee of 800,000 over 8 sessions
        // with 2 exempt deducts 200,000.
        qint64 base_sessions =
            bill ? std::max<qint64>(adjustment_whole_number(bill->value(u"total_sessions")), 0) : 0;
        if (base_sessions <= 0)
            base_sessions = std::max<qint64>(exempt_sessions, 1);
        // A minimal document is enough for `compute_deduction`, which reads just these two fields
        // in this mode; using it keeps the stored amount in line with later calculations.
        const Document estimate{{QStringLiteral("mode"), ADJUSTMENT_MODE_SESSIONS},
                                {QStringLiteral("exempt_sessions"), exempt_sessions}};
        deduction = compute_deduction(estimate, {.monthly_fee = parse_money(classroom->value(u"monthly_fee")),
                                                 .total_sessions = base_sessions});
    } else {
        deduction = parse_money(data.deduct_amount);
    }

    // The bill's line is changed first, conditioned on the lines read, so two
    // adjustments recorded at once cannot both owe back the same money.
    LineEffect effect;
    // The student's line as read and as written, to put back when the
    // adjustment cannot be stored after it.
    Document line_read;
    // Stays empty as long as no line has been changed, which is how the failed insert below knows
    // whether there is something to put back.
    Document line_written;
    if (bill) {
        // Read before the line is changed. A refund another adjustment adds after this point is
        // still seen, because it is also counted on the line itself and `refunds_recorded` takes
        // the larger of the two.
        const qint64 recorded_before =
            refunds_of_student(actor, class_id, int(year), int(month), student_id).recorded;
        const QString note = notes;
        std::optional<ServiceResult> refused;
        try {
            refused = TuitionBillWriter().change_lines(
                *to_object_id(bill->value(u"_id")), [&](const Document&, Array& lines, Document&) {
                    // Cleared first, so that nothing from an earlier run of this callback is left
                    // in the amounts stored with the adjustment.
                    effect = {};
                    const qsizetype i = student_line(lines, student_id);
                    if (i < 0)
                        return std::optional<ServiceResult>(ServiceResult::success());
                    Document line = lines[i].as_document();
                    effect.paid = parse_money(line.value(u"amount_paid"));
                    // The month's line owes less, as a line built after the
                    // adjustment would; only money held beyond the new due,
                    // and not already owed back, is to be handed back.
                    const qint64 due_before = parse_money(line.value(u"amount_due"));
                    // The due stops at 0, so `lowered` can be less than the deduction: taking
                    // 300,000 off a due of 200,000 lowers it by 200,000.
                    const qint64 due = std::max<qint64>(0, due_before - deduction);
                    effect.lowered = due_before - due;
                    // Take a due of 1,000,000 with 800,000 paid and a deduction of 300,000. The
                    // due becomes 700,000, and with no earlier refunds 100,000 lies beyond it and
                    // is to be handed back.
                    const qint64 beyond_due =
                        std::max<qint64>(0, unrefunded_payment(line, recorded_before) - due);
                    // The cap keeps an older overpayment out of this adjustment. With 1,200,000
                    // paid on a due of 1,000,000, a deduction of 100,000 leaves 300,000 beyond the
                    // new due, yet only 100,000 is refunded.
                    effect.refund = std::min(beyond_due, deduction);
                    if (effect.lowered <= 0 && effect.refund <= 0)
                        return std::optional<ServiceResult>(ServiceResult::success());
                    // The note is added to earlier ones instead of replacing them, so a line
                    // lowered twice shows both reasons.
                    if (effect.lowered > 0) {
                        line.set(QStringLiteral("amount_due"), due);
                        const QString before = line.value(u"adjustment_note").text().trimmed();
                        line.set(QStringLiteral("adjustment_note"),
                                 before.isEmpty() ? note : before + QStringLiteral("; ") + note);
                    }
                    // Starts from the larger of the two counts, so a line that never carried the
                    // field takes in the refunds known from earlier adjustments before this one is
                    // added.
                    if (effect.refund > 0)
                        line.set(LINE_REFUNDS_FIELD,
                                 add_money(refunds_recorded(line, recorded_before), effect.refund));
                    restate_line_status(line);
                    // The copy must be taken before `lines[i]` is overwritten. The pair lets
                    // `_restore_line` recognise the line it wrote and put the former one back.
                    line_read = lines[i].as_document();
                    line_written = line;
                    lines[i] = line;
                    return std::optional<ServiceResult>();
                });
        } catch (const DatabaseError& error) {
            // A database error becomes a refusal, so both kinds of failure leave through the same
            // message and no adjustment is stored.
            refused = ServiceResult::failure(error.message());
        }
        // A successful result is no refusal: it means the line needed no change, or the student
        // has none, and the adjustment is still recorded.
        if (refused && !refused->ok)
            return ServiceResult::failure(
                QStringLiteral("Chưa ghi phát sinh: không cập nhật được bảng học phí "
                               "tháng %1/%2 — %3")
                    .arg(two_digits(month), QString::number(year), refused->message));
    }
    const qint64 paid = effect.paid;
    const qint64 refund_amount = effect.refund;
    const bool refund_required = refund_amount > 0;

    // The class decides the campus; the actor's own is used only when the class names none. If
    // both are empty the field is not set.
    QString branch_id = value_id_text(classroom->value(u"branch_id"));
    if (branch_id.isEmpty())
        branch_id = actor.branch_id;
    const QString student_name = student->value(u"full_name").text().trimmed();

    TuitionAdjustmentFields fields;
    fields.student_name = student_name;
    fields.class_name = classroom->value(u"name").text();
    fields.mode = by_sessions ? ADJUSTMENT_MODE_SESSIONS : ADJUSTMENT_MODE_AMOUNT;
    fields.deduct_amount = deduction;
    fields.exempt_sessions = exempt_sessions;
    fields.notes = notes;
    if (!branch_id.isEmpty())
        fields.branch_id = branch_id;
    fields.created_by = actor.user_id;
    fields.refund_required = refund_required;
    fields.refund_amount = refund_amount;
    fields.refund_status = refund_required ? REFUND_STATUS_PENDING : REFUND_STATUS_NONE;
    fields.amount_paid_at_create = paid;
    // Stored apart from `deduct_amount` because the two can differ when the due reached 0.
    // Cancelling adds back this figure, so the due returns to what it was and no higher.
    fields.due_lowered = effect.lowered;
    Document doc = build_tuition_adjustment_doc(actor.center_id, student_id, class_id, int(year), int(month),
                                                data.adjustment_type, fields);
    QString id;
    try {
        id = _repo.insert(doc);
    } catch (const DatabaseError& error) {
        // The line already owes less and counts the refund: it goes back as it
        // was, so no line keeps the effect of an adjustment never recorded.
        if (!line_written.empty())
            _restore_line(*bill, student_id, line_written, line_read);
        return ServiceResult::failure(QStringLiteral("Chưa ghi phát sinh: %1").arg(error.message()));
    }

    _audit.log(actor.user_id, {},
               QStringLiteral("Phát sinh HP %1 (%2) T%3/%4")
                   .arg(student_name, adjustment_type_label(data.adjustment_type), two_digits(month),
                        QString::number(year)),
               TUITION_ADJUSTMENT_AUDIT_MODULE, {}, actor.center_id);

    QString message = QStringLiteral("Đã ghi phát sinh học phí.");
    // The middle case is a student who has paid but whose money is already owed back in full, with
    // no due left to lower. The note on the lowered due stands apart, so a single adjustment can
    // report both a refund and a lower due.
    if (refund_required)
        message += QStringLiteral(" Học viên đã đóng %1 — cần hoàn %2 (chờ xác nhận «Đã hoàn tiền»).")
                       .arg(format_money_vnd(paid), format_money_vnd(refund_amount));
    else if (paid > 0 && deduction > 0 && effect.lowered == 0)
        message +=
            QStringLiteral(" Học viên đã đóng %1 nhưng số tiền này đã được ghi hoàn hết — không hoàn thêm.")
                .arg(format_money_vnd(paid));
    if (effect.lowered > 0)
        message += QStringLiteral(" Đã trừ %1 vào học phí tháng %2/%3 của học viên.")
                       .arg(format_money_vnd(effect.lowered), two_digits(month), QString::number(year));
    ServiceResult result = ServiceResult::success(message);
    result.id = id;
    return result;
}

// The record is confirmed first and the money is then taken off the bill line. The confirmation is
// reported as done even if the line could not be written.
ServiceResult TuitionAdjustmentService::mark_refunded(const ActorScope& actor, const QString& adjustment_id) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("xác nhận hoàn tiền")))
        return ServiceResult::failure(*denied);
    if (!may_manage_tuition(actor))
        return ServiceResult::failure(QStringLiteral("Không có quyền xác nhận hoàn tiền."));
    const std::optional<Document> adjustment = _reachable(actor, adjustment_id);
    if (!adjustment)
        return ServiceResult::failure(ADJUSTMENT_NOT_FOUND);
    if (const std::optional<QString> refusal = refund_refusal(*adjustment))
        return ServiceResult::failure(*refusal);

    // A malformed user id does not stop the confirmation; the record then gets an empty text as
    // its user.
    const std::optional<ObjectId> user = to_object_id(QStringView(actor.user_id));
    const ObjectId id = *to_object_id(adjustment->value(u"_id"));
    // One moment is used for both the record and the movement on the line, so the two carry the
    // same time.
    const DateTime refunded_at = DateTime::now_utc();
    // The check above was made on an earlier read, so this write may still find the adjustment
    // changed. The fresh read then picks the reason that holds now.
    if (!_repo.mark_refunded(id, user ? Value(*user) : Value(QString()), refunded_at)) {
        // Someone else confirmed or cancelled it meanwhile: say what it is now.
        const std::optional<Document> now = _repo.find_by_id(id);
        return ServiceResult::failure(now ? refund_refusal(*now).value_or(ADJUSTMENT_NOT_FOUND)
                                          : ADJUSTMENT_NOT_FOUND);
    }
    // The copy read earlier lacks the user who confirmed, and `_move_refund_off_line` takes that
    // name from the document for the movement it records.
    Document confirmed = *adjustment;
    confirmed.set(QStringLiteral("refunded_by"), actor.user_id);
    _move_refund_off_line(confirmed, refunded_at);
    _audit.log(actor.user_id, {},
               QStringLiteral("Đã hoàn tiền phát sinh: %1 — %2")
                   .arg(adjustment->value(u"student_name").text(), adjustment->value(u"class_name").text()),
               TUITION_ADJUSTMENT_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã xác nhận hoàn tiền cho học viên."));
}

// Works in the reverse order of creation: the record loses its force, then the line gets back its
// due and its refund count, then the entry is logged. With the status changed first, two
// simultaneous cancellations cannot both add the amount back.
ServiceResult TuitionAdjustmentService::cancel_adjustment(const ActorScope& actor,
                                                          const QString& adjustment_id) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("hủy phát sinh")))
        return ServiceResult::failure(*denied);
    if (!may_manage_tuition(actor))
        return ServiceResult::failure(QStringLiteral("Không có quyền hủy phát sinh."));
    const std::optional<Document> adjustment = _reachable(actor, adjustment_id);
    if (!adjustment)
        return ServiceResult::failure(ADJUSTMENT_NOT_FOUND);
    if (refund_done(*adjustment))
        return ServiceResult::failure(REFUNDED_CANNOT_CANCEL);

    const ObjectId id = *to_object_id(adjustment->value(u"_id"));
    // Only the workstation whose write ends the adjustment's force releases
    // its refund and writes the entry; cancelling it again changes nothing.
    if (!_repo.cancel_in_force(id)) {
        // Reached when the adjustment was no longer in force. Success here repeats an earlier
        // cancellation, so neither the line nor the audit log is touched; otherwise the fresh read
        // tells a confirmed refund from a record that is gone.
        if (_repo.cancel(id))
            return ServiceResult::success(QStringLiteral("Đã hủy phát sinh học phí."));
        const std::optional<Document> now = _repo.find_by_id(id);
        return ServiceResult::failure(now && refund_done(*now) ? REFUNDED_CANNOT_CANCEL
                                                               : ADJUSTMENT_NOT_FOUND);
    }
    // The line gives back what the adjustment did to it, or the adjustment
    // stays in force: a cancelled one must not keep lowering the due.
    if (!_undo_on_line(*adjustment)) {
        _repo.restore_in_force(id);
        return ServiceResult::failure(
            QStringLiteral("Chưa hủy phát sinh: không cập nhật được bảng học phí — vui lòng thử lại."));
    }
    const qint64 month = adjustment_whole_number(adjustment->value(u"month"));
    _audit.log(
        actor.user_id, {},
        QStringLiteral("Hủy phát sinh HP %1 (%2) T%3/%4")
            .arg(adjustment->value(u"student_name").text(),
                 adjustment_type_label(adjustment->value(u"adjustment_type").text()), two_digits(month),
                 QString::number(adjustment_whole_number(adjustment->value(u"year")))),
        TUITION_ADJUSTMENT_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã hủy phát sinh học phí."));
}

// Returns true when there was nothing to undo or the line took the change, and false when the bill
// could not be written. Only a pending refund is taken off the count. A due lowered from 500,000
// to 300,000 goes back to 500,000.
bool TuitionAdjustmentService::_undo_on_line(const Document& adjustment) {
    const qint64 refund = adjustment.value(u"refund_status").text() == REFUND_STATUS_PENDING
                              ? parse_money(adjustment.value(u"refund_amount"))
                              : 0;
    const qint64 lowered = parse_money(adjustment.value(u"due_lowered"));
    if (refund <= 0 && lowered <= 0)
        return true;
    return _change_own_line(adjustment, [&](Document& line) {
        if (refund > 0) {
            const qint64 counted = parse_money(line.value(LINE_REFUNDS_FIELD));
            // Floored at 0, as the line may count less than this refund.
            line.set(LINE_REFUNDS_FIELD, std::max<qint64>(0, counted - refund));
        }
        if (lowered > 0) {
            line.set(QStringLiteral("amount_due"),
                     add_money(parse_money(line.value(u"amount_due")), lowered));
            // Needed only when the due changed; the refund count has no part in the status.
            restate_line_status(line);
        }
    });
}

void TuitionAdjustmentService::_move_refund_off_line(const Document& adjustment,
                                                     const DateTime& refunded_at) {
    const QString adjustment_id = value_id_text(adjustment.value(u"_id"));
    // Confirmed already: a bill that cannot be written keeps the money on
    // the line, where the refund on record still counts it as owed back,
    // and the books read the refund from the adjustment.
    _change_own_line(adjustment, [&](Document& line) {
        // Moves what this adjustment has not moved yet, and no more than the line holds. A refund
        // of 300,000 on a line with 200,000 moves 200,000; once the full 300,000 has been moved, a
        // repeat finds 0 left and does nothing.
        const qint64 amount = std::min(
            parse_money(adjustment.value(u"refund_amount")) - line_refunds_moved(line, adjustment_id),
            parse_money(line.value(u"amount_paid")));
        if (amount <= 0)
            return;
        LineMovement refund;
        refund.kind = MOVEMENT_REFUND;
        refund.amount = amount;
        refund.at = refunded_at;
        refund.recorded_by = adjustment.value(u"refunded_by").text();
        refund.adjustment_id = adjustment_id;
        // The movement comes before the status, which is worked out from the amounts the line has
        // afterwards.
        record_line_movement(line, refund);
        restate_line_status(line);
    });
}

// Applies `change` to the line of the adjustment's student on the bill of its class and month.
// True also covers the cases with nothing to change: no bill, no line for the student, or a line
// left as it was. False means the writer refused or the database failed, and `cancel_adjustment`
// relies on that to put the adjustment back in force.
bool TuitionAdjustmentService::_change_own_line(const Document& adjustment,
                                                const std::function<void(Document&)>& change) {
    const std::optional<Document> bill = _bills.find_by_class_period(
        value_id_text(adjustment.value(u"class_id")), adjustment_whole_number(adjustment.value(u"year")),
        adjustment_whole_number(adjustment.value(u"month")));
    const std::optional<ObjectId> bill_id = bill ? to_object_id(bill->value(u"_id")) : std::nullopt;
    if (!bill_id)
        return true;
    const QString student_id = value_id_text(adjustment.value(u"student_id"));
    try {
        const std::optional<ServiceResult> refused = TuitionBillWriter().change_lines(
            *bill_id, [&](const Document& current, Array& lines, Document& other_fields) {
                // This is a copy, unlike `lines`, so a change made in it is lost unless it is
                // handed back through `other_fields` below.
                Array removed = current.value(REMOVED_LINES_FIELD).as_array();
                Document* line = bill_line_of(lines, removed, student_id);
                if (!line)
                    return std::optional<ServiceResult>(ServiceResult::success());
                // Kept for comparison: a `change` that alters nothing ends with a success result
                // instead of asking for a write.
                const Document before = *line;
                change(*line);
                if (*line == before)
                    return std::optional<ServiceResult>(ServiceResult::success());
                // Set only on a bill that already has the field, so that a bill without removed
                // lines does not gain an empty list.
                if (current.contains(REMOVED_LINES_FIELD))
                    other_fields.set(REMOVED_LINES_FIELD, removed);
                return std::optional<ServiceResult>();
            });
        return !refused || refused->ok;
    } catch (const DatabaseError& error) {
        qWarning("adjustment line update failed: %s", qPrintable(error.message()));
        return false;
    }
}

// Puts the line back after a failed insert, provided the whole line still equals what was written.
// A failure is only logged, since the caller is already reporting that the adjustment was not
// recorded.
void TuitionAdjustmentService::_restore_line(const Document& bill, const QString& student_id,
                                             const Document& written, const Document& read) {
    const std::optional<ObjectId> bill_id = to_object_id(bill.value(u"_id"));
    if (!bill_id)
        return;
    try {
        TuitionBillWriter().change_lines(*bill_id, [&](const Document&, Array& lines, Document&) {
            const qsizetype i = student_line(lines, student_id);
            // Changed again meanwhile: that change stands.
            if (i < 0 || lines[i].as_document() != written)
                return std::optional<ServiceResult>(ServiceResult::success());
            lines[i] = read;
            return std::optional<ServiceResult>();
        });
    } catch (const DatabaseError& error) {
        qWarning("adjustment line restore failed: %s", qPrintable(error.message()));
    }
}
