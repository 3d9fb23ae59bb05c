// The changes made to a bill after its generation: the roster sync, line
// edits and payments, removal of a line, completion, deletion and the
// receiving account.

#include "core/errors.h"
#include "diagnostics/logging.h"
#include "models/bank_accounts.h"
#include "models/tuition.h"
#include "services/tuition_service.h"
#include "services/tuition_service_detail.h"
#include "utils/formatting.h"
#include "utils/money.h"

#include <QSet>

// Changes a stored tuition bill once it exists, mostly by editing its lines under an optimistic
// check. The public methods first ask for the actor's right and fetch the bill within reach, then
// hand an edit callback to `change_lines`, which reads the bill again, lets the callback judge and
// alter a working copy, and writes if the stored lines are still those just read. A lost race runs
// the callback again on fresh data, so callbacks decide from the document passed to them. Money
// received or handed back is put on a line as a movement through `record_line_movement`, weighed
// against the refunds known to the adjustments. Audit entries and the remembered receipt number
// follow after a successful write. Deleting a bill and changing its receiving account go straight
// to the repository instead.
TESMORA_LOGGING_CATEGORY(lc_tuition, "tesmora.services.tuition")

namespace {

// Each failed attempt means another workstation wrote the lines in between,
// so a writer is refused only after that many writes by others.
constexpr int LINE_WRITE_ATTEMPTS = 8;

// Shared by the methods that pass it to `_refuse_change`, so the same missing right reads the same
// wherever it is met.
const QString NO_RIGHT_UPDATE = QStringLiteral("Không có quyền cập nhật học phí.");
const QString NO_RIGHT_EDIT = QStringLiteral("Không có quyền sửa học phí.");
const QString STUDENT_NOT_ON_BILL = QStringLiteral("Không tìm thấy học viên trong bảng học phí.");
const QString LINES_BUSY = QStringLiteral("Bảng học phí đang được cập nhật ở máy khác — vui lòng thử lại.");
// Returned by `edit_line` when the status ends up as paid while the amount paid is below the due.
// The words in «» name the status the user picked.
const QString PAID_SHORT = QStringLiteral("Chưa thu đủ số tiền phải đóng — không thể ghi «Nộp hoàn thành».");

// The first line of the student; -1 when there is none.
qsizetype line_index(const Array& lines, const QString& student_id) {
    // Walks from the front, so if a student appears twice the earlier line is the one edited.
    // Removal can't rely on this index alone and compares the student id on the remaining lines
    // too.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (field_text(lines[i].as_document(), u"student_id") == student_id)
            return i;
    return -1;
}

// Records the method, receipt and evidence of a payment on the line; the
// refusal when the method or the receipt is missing.
std::optional<QString> apply_payment_fields(Document& line, const QString& payment_method,
                                            const QString& receipt_number) {
    // Both checks come before the first `set`, so a refusal leaves the line's payment fields as
    // they were. The method is compared as a trimmed key: an empty or unknown one is refused
    // rather than stored.
    const QString method = payment_method.trimmed();
    if (method != PAYMENT_METHOD_TRANSFER && method != PAYMENT_METHOD_CASH)
        return QStringLiteral("Chọn hình thức thu: Chuyển khoản hoặc Tiền mặt.");
    QString receipt = receipt_number.trimmed();
    if (method == PAYMENT_METHOD_CASH && receipt.isEmpty())
        return QStringLiteral("Thu tiền mặt phải nhập Số phiếu thu.");
    // A receipt number belongs to cash. One typed before the form was switched to transfer is
    // dropped here, so the stored receipt and the evidence built from it can't contradict the
    // method.
    if (method == PAYMENT_METHOD_TRANSFER)
        receipt.clear();
    line.set(QStringLiteral("payment_method"), method);
    line.set(QStringLiteral("receipt_number"), receipt);
    line.set(QStringLiteral("payment_evidence"), payment_evidence_value(method, receipt));
    return std::nullopt;
}

// Turns a status key into the label shown to the user. An unknown or empty key falls back to the
// first entry of `LINE_STATUS_LABELS`, which therefore must not be empty: `front()` on an empty
// container is undefined.
QString status_label(const QString& status) {
    for (const auto& [key, label] : LINE_STATUS_LABELS)
        if (key == status)
            return label;
    return LINE_STATUS_LABELS.front().second;
}

// A time as one text whether it is stored as an instant or as ISO text.
QString time_text(const Value& value) {
    // Both forms end in the same `to_iso` spelling, so an instant and its ISO text compare equal.
    // A null gives an empty string, and text that can't be read as a time is compared as trimmed
    // text.
    if (value.is_date_time())
        return value.as_date_time().to_iso();
    const QString text = value.is_null() ? QString() : value.text().trimmed();
    const std::optional<DateTime> instant = DateTime::from_iso(text);
    return instant ? instant->to_iso() : text;
}

// Whether two copies of a line hold the same money and payment, read by
// value: a copy read from the local mirror may keep an amount, an id or a
// time in another form than the server.
bool same_line(const Document& a, const Document& b) {
    // Amounts are compared after `parse_money`, so a number and its text form count as the same
    // sum. Fields outside these lists, such as `student_name` or `base_amount`, are ignored: a
    // name refreshed by the roster sync does not make an open form stale.
    for (const char16_t* amount : {u"amount_due", u"amount_paid", u"refund_amount"})
        if (parse_money(a.value(amount)) != parse_money(b.value(amount)))
            return false;
    for (const char16_t* text : {u"line_status", u"payment_method", u"receipt_number", u"payment_evidence",
                                 u"adjustment_note", u"student_id"})
        if (field_text(a, text).trimmed() != field_text(b, text).trimmed())
            return false;
    return time_text(a.value(u"paid_at")) == time_text(b.value(u"paid_at"));
}

// The refusal of a form's save when the stored line is no longer the one the
// form was filled from; the current line travels with it so the form can
// show what is stored now.
std::optional<ServiceResult> changed_meanwhile(const Document& line,
                                               const std::optional<Document>& read_line) {
    // Without a `read_line` the caller has no earlier state to compare, and the save goes on
    // against whatever is stored now.
    if (!read_line || same_line(*read_line, line))
        return std::nullopt;
    ServiceResult refusal = ServiceResult::failure(
        QStringLiteral("Dòng học phí của %1 vừa được thay đổi ở máy khác — chưa lưu gì.\n"
                       "Hiện tại: phải đóng %2, đã đóng %3 (%4).\n"
                       "Hãy xem lại dòng hiện tại rồi sửa lại nếu cần.")
            .arg(tuition_detail::line_label(line), format_money_vnd(parse_money(line.value(u"amount_due"))),
                 format_money_vnd(parse_money(line.value(u"amount_paid"))),
                 status_label(field_text(line, u"line_status"))));
    // The whole stored line goes into the result, including fields the message leaves out, so the
    // caller can refill its form without another read.
    refusal.document = line;
    return refusal;
}

// Empties the three fields that `apply_payment_fields` fills. They are kept as empty text, not
// removed from the document.
void clear_payment_fields(Document& line) {
    line.set(QStringLiteral("payment_method"), QString());
    line.set(QStringLiteral("receipt_number"), QString());
    line.set(QStringLiteral("payment_evidence"), QString());
}

// Nothing owed; the due goes to 0 and the evidence reads "Miễn". What the
// line still holds stays its amount paid until its refund is handed back:
// the callers allow that only for money already owed back.
void make_exempt(Document& line, const QString& note) {
    // The amount paid is written back through `parse_money`, which keeps its value but stores it
    // as a number. A refund that was handed back has to be recorded before this runs, because
    // nothing here lowers the amount.
    line.set(QStringLiteral("amount_due"), 0);
    line.set(QStringLiteral("amount_paid"), parse_money(line.value(u"amount_paid")));
    line.set(QStringLiteral("line_status"), LINE_STATUS_EXEMPT);
    line.set(QStringLiteral("adjustment_note"), note);
    line.set(QStringLiteral("payment_method"), QString());
    line.set(QStringLiteral("receipt_number"), QString());
    line.set(QStringLiteral("payment_evidence"), tuition_detail::EXEMPT_EVIDENCE);
}

// Guards the status asked for by a form. `edit_line` treats a key that fails this test as no
// request and derives the status from the amounts.
bool is_line_status(const QString& status) {
    return status == LINE_STATUS_UNPAID || status == LINE_STATUS_PARTIAL || status == LINE_STATUS_PAID ||
           status == LINE_STATUS_EXEMPT;
}

// The refusal of exempting or removing a line that still holds money: the
// payment would leave the books with no refund on record.
std::optional<QString> money_still_held(const Document& line, qint64 unrefunded, const QString& action) {
    // Zero or less means the payments are covered by recorded refunds, or there were none. With
    // 500.000 paid and 200.000 of refunds recorded, a caller passing 300.000 is refused. `action`
    // finishes the sentence shown to the user, so it must read as a verb phrase.
    if (unrefunded <= 0)
        return std::nullopt;
    return QStringLiteral(
               "%1 đã đóng %2 chưa được hoàn — ghi phát sinh hoàn tiền cho số tiền này trước khi %3.")
        .arg(tuition_detail::line_label(line), format_money_vnd(unrefunded), action);
}

// The action text for `money_still_held`, shared by the two exempting paths of `edit_line` and by
// `mark_student_paid`.
const QString EXEMPTING = QStringLiteral("miễn học phí");

// Builds a movement stamped with the present UTC time and the user carried in `money`. It names no
// payment method or receipt; callers recording a payment add those from the line, while refunds go
// without.
LineMovement movement_now(const QString& kind, qint64 amount, const LineMoney& money) {
    LineMovement movement;
    movement.kind = kind;
    movement.amount = amount;
    movement.at = DateTime::now_utc();
    movement.recorded_by = money.recorded_by;
    return movement;
}

// A refund handed back that the line does not show yet leaves the line's
// amount paid as it is recorded, up to what the line holds.
void move_handed_back_refunds(Document& line, const LineMoney& money) {
    // Takes the smaller of the two sums so a refund can't exceed what the line holds. Holding
    // 500.000 with 300.000 handed back and not yet moved records 300.000; holding 200.000 with the
    // same refund records 200.000. At zero no movement is added.
    const qint64 held = parse_money(line.value(u"amount_paid"));
    const qint64 amount = std::min(held, money.refunded_unmoved);
    if (amount > 0)
        record_line_movement(line, movement_now(MOVEMENT_REFUND, amount, money));
}

// Lowering what was received takes money out of the books, which only a
// refund handed back may do.
std::optional<QString> lowering_refused(const Document& line, qint64 held, qint64 paid,
                                        const LineMoney& money) {
    // Equal or higher amounts pass at once, and a decrease passes up to the refunds handed back
    // but not yet moved. With 1.000.000 held and 300.000 unmoved, lowering to 700.000 is accepted
    // and lowering to 600.000 is refused.
    if (paid >= held || held - paid <= money.refunded_unmoved)
        return std::nullopt;
    return QStringLiteral(
               "%1 đã đóng %2 — không thể giảm «Đã đóng» xuống %3 khi chưa có khoản hoàn tiền "
               "đã xác nhận cho phần chênh lệch. Ghi phát sinh hoàn tiền và bấm «Đã hoàn tiền» "
               "trước.")
        .arg(tuition_detail::line_label(line), format_money_vnd(held), format_money_vnd(paid));
}

// The edit of one line as the line dialog asks it; the refusal when it
// cannot be saved.
std::optional<QString> edit_line(Document& line, const UpdateLineOptions& options, const LineMoney& money) {
    // Works on the line in place and may return a refusal after some fields are already set. The
    // caller must therefore pass a copy and drop it on refusal, as `_change_student_line` does.
    const QString note = options.adjustment_note.trimmed();
    const qint64 new_amount = parse_money(options.amount_due);
    const qint64 base = parse_money(line.value(u"base_amount"));
    // A status that is not one of the four keys counts as none asked.
    const QString requested =
        options.line_status && is_line_status(*options.line_status) ? *options.line_status : QString();

    if (requested == LINE_STATUS_EXEMPT) {
        // A reason is demanded when there was a fee to waive. A line whose base amount is 0 can be
        // exempted without a note.
        if (note.isEmpty() && base > 0)
            return QStringLiteral("Khi miễn học phí phải nhập ghi chú lý do.");
        if (std::optional<QString> held = money_still_held(line, money.unrefunded, EXEMPTING))
            return held;
        // The order matters: the held-money check comes first, then refunds already handed back
        // are recorded, and then `make_exempt` sets the due to 0 and carries over the amount paid
        // that remains on the line.
        move_handed_back_refunds(line, money);
        make_exempt(line, note);
        return std::nullopt;
    }
    // The comparison is with the base amount, not with the present due. Returning a reduced line
    // to its base needs no note, while saving an earlier reduction again still does.
    if (new_amount != base && note.isEmpty())
        return QStringLiteral("Khi chỉnh số tiền phải nhập ghi chú (miễn giảm, lý do…).");
    line.set(QStringLiteral("amount_due"), new_amount);
    line.set(QStringLiteral("adjustment_note"), note);
    // `held` is what the line shows before this edit and `paid` is what it should show after. When
    // the form sends no amount, both are equal and no payment or refund movement comes out of the
    // comparison below.
    const qint64 held = parse_money(line.value(u"amount_paid"));
    const qint64 paid = options.amount_paid ? parse_money(*options.amount_paid) : held;
    if (std::optional<QString> refusal = lowering_refused(line, held, paid, money))
        return refusal;
    // A valid requested status wins; otherwise the amounts decide. For a due of 1.000.000, paying
    // 1.000.000 gives paid, 400.000 gives partial and 0 gives unpaid. For a due of 0, nothing paid
    // gives exempt, while money still shown as paid gives partial, because the paid case needs a
    // due above 0.
    const qint64 due = new_amount;
    QString status;
    if (!requested.isEmpty())
        status = requested;
    else if (paid >= due && due > 0)
        status = LINE_STATUS_PAID;
    else if (paid > 0)
        status = LINE_STATUS_PARTIAL;
    else
        status = due > 0 ? LINE_STATUS_UNPAID : LINE_STATUS_EXEMPT;

    // Reached when exemption was derived from the amounts, since a requested one has already
    // returned. It passes the same money check, so entering a due of 0 can't go round the rule
    // that applies to choosing the exempt status.
    if (status == LINE_STATUS_EXEMPT) {
        if (std::optional<QString> held_back = money_still_held(line, money.unrefunded, EXEMPTING))
            return held_back;
        move_handed_back_refunds(line, money);
        make_exempt(line, note);
        return std::nullopt;
    }
    // A line called paid while money is still owed would let the bill be
    // completed with a debt that no list shows as settled.
    if (status == LINE_STATUS_PAID && paid < due)
        return PAID_SHORT;
    line.set(QStringLiteral("line_status"), status);
    if (status == LINE_STATUS_PAID || status == LINE_STATUS_PARTIAL) {
        // Method and receipt are taken as a pair from one source: both from the form if it names a
        // method, otherwise both from the stored line. Mixing them could attach an old receipt to
        // a newly chosen method.
        const QString method =
            options.payment_method ? *options.payment_method : field_text(line, u"payment_method");
        const QString receipt =
            options.payment_method ? options.receipt_number : field_text(line, u"receipt_number");
        // Stored payment fields are checked again whenever money is on the line, so a paid or
        // partial line without a valid method is refused until one is given. With no method sent
        // and nothing paid, the check is skipped.
        if (options.payment_method || paid > 0)
            if (std::optional<QString> refusal = apply_payment_fields(line, method, receipt))
                return refusal;
    } else if (options.payment_method) {
        // An unpaid line loses its payment details when the form sent a method. If the form left
        // the method out, the stored details stay untouched.
        clear_payment_fields(line);
    }
    // Raising "Đã đóng" is a payment received now, with the method the line
    // now names; lowering it records the refunds already handed back.
    if (paid > held) {
        // Records the difference, not the new total: going from 400.000 to 1.000.000 is a payment
        // of 600.000. The method and receipt are read from the line, so `apply_payment_fields`
        // must have run before this for the movement to carry the values just accepted.
        LineMovement payment = movement_now(MOVEMENT_PAYMENT, paid - held, money);
        payment.payment_method = field_text(line, u"payment_method");
        payment.receipt_number = field_text(line, u"receipt_number");
        record_line_movement(line, payment);
    } else if (paid < held) {
        record_line_movement(line, movement_now(MOVEMENT_REFUND, held - paid, money));
    }
    // Fills in the time when the line has none. An existing `paid_at` is kept, so correcting a
    // note or a receipt later does not shift the payment to another day.
    const Value* paid_at = line.find(u"paid_at");
    if (status == LINE_STATUS_PAID && (!paid_at || paid_at->is_null()) && paid > 0)
        line.set(QStringLiteral("paid_at"), DateTime::now_utc());
    return std::nullopt;
}

}  // namespace

// --- Writing lines ----------------------------------------------------------

std::optional<Document> TuitionBillWriter::read_current(const ObjectId& id) const {
    // Gives the bill as stored at this moment, or nothing if it is gone. `change_lines` calls it
    // on every attempt, because repeating a write with the earlier read would fail on the same
    // condition.
    return collection()->find_one(Document{{QStringLiteral("_id"), id}});
}

// Writes the new lines together with `other_fields` in a single `$set`, on the condition that the
// stored lines still equal `read_lines`. A false result tells `change_lines` to read again and
// repeat the edit. A null `read_removed` means the bill had no removed lines field when read,
// which the condition then requires to be still so.
bool TuitionBillWriter::write_lines_if_unchanged(const ObjectId& id, const Value& read_lines,
                                                 const Array& lines, const Document& other_fields,
                                                 const Value* read_removed) {
    Document set = other_fields;
    set.set(QStringLiteral("lines"), lines);
    // The removed lines keep money too: a refund recorded on one must not be
    // lost to a removal written at the same moment.
    const Value removed_condition =
        read_removed ? *read_removed : Value(Document{{QStringLiteral("$exists"), false}});
    const Document condition{{QStringLiteral("lines"), read_lines}, {REMOVED_LINES_FIELD, removed_condition}};
    return _update_atomically(id, condition, Document{{QStringLiteral("$set"), set}}, set);
}

// Returns nothing once the lines are written; otherwise the answer that ended the work. That
// answer may be a success, as when the edit finds there is nothing left to do, so callers return
// it as it is and skip their audit entry. A callback may run up to `LINE_WRITE_ATTEMPTS` times and
// must reset whatever it stores outside itself.
std::optional<ServiceResult> TuitionBillWriter::change_lines(const ObjectId& id, const LinesEdit& edit) {
    for (int attempt = 0; attempt < LINE_WRITE_ATTEMPTS; ++attempt) {
        const std::optional<Document> current = read_current(id);
        if (!current)
            return ServiceResult::failure(tuition_detail::BILL_NOT_FOUND);
        // The value as read is kept apart from the working copy because it becomes the write
        // condition. Building the condition from the edited lines would compare the store with the
        // wanted result and not with what was read.
        const Value read_lines = current->value(u"lines");
        Array lines = read_lines.as_array();
        Document other_fields;
        if (std::optional<ServiceResult> answer = edit(*current, lines, other_fields))
            return answer;
        if (write_lines_if_unchanged(id, read_lines, lines, other_fields, current->find(REMOVED_LINES_FIELD)))
            return std::nullopt;
    }
    return ServiceResult::failure(LINES_BUSY);
}

// A bill whose `_id` can't be turned into an object id gets the same answer as one that doesn't
// exist. Of the passed bill nothing but the id is used; the contents are read again by the writer.
std::optional<ServiceResult> TuitionService::_change_lines(const Document& bill, const LinesEdit& edit) {
    const std::optional<ObjectId> id = to_object_id(bill.value(u"_id"));
    if (!id)
        return ServiceResult::failure(tuition_detail::BILL_NOT_FOUND);
    return _writer.change_lines(*id, edit);
}

// The oversight role is tested first so that it gets its own explanation, built from `action`,
// before the general `refusal` for actors who may not manage tuition. Callers run this before
// loading the bill.
std::optional<ServiceResult> TuitionService::_refuse_change(const ActorScope& actor, const QString& refusal,
                                                            const QString& action) const {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, action))
        return ServiceResult::failure(*denied);
    if (!may_manage_tuition(actor))
        return ServiceResult::failure(refusal);
    return std::nullopt;
}

void TuitionService::_remember_cash_receipt(const ActorScope& actor, const QString& payment_method,
                                            const QString& receipt_number) {
    // A transfer has no receipt number worth remembering, and an empty number or an actor without
    // a center leaves the remembered one alone. Called after the line is saved, so a refused
    // payment can't advance it.
    if (payment_method.trimmed() != PAYMENT_METHOD_CASH)
        return;
    const QString receipt = receipt_number.trimmed();
    if (receipt.isEmpty() || actor.center_id.isEmpty())
        return;
    // Never fails the payment: the center service logs its own failures.
    _centers.remember_last_receipt_number(actor, actor.center_id, receipt);
}

// Sums the refunds recorded for the student in the bill's class, year and month. Removal uses the
// recorded figure, which `line_money_of` keeps distinct from the part already handed back.
qint64 TuitionService::_refunds_of_line(const ActorScope& actor, const Document& bill,
                                        const QString& student_id) const {
    return _adjustments
        .refunds_of_student(actor, field_text(bill, u"class_id"),
                            int(tuition_detail::whole_number(bill.value(u"year"))),
                            int(tuition_detail::whole_number(bill.value(u"month"))), student_id)
        .recorded;
}

namespace {

// Combines two views of refunds: `recorded` decides how much payment is still uncovered, while
// `handed_back` less what the line's movements already show decides how much may still be taken
// off it. With 500.000 handed back and 200.000 moved, 300.000 remains. The floor of 0 keeps a line
// that moved more than is now handed back from yielding a negative allowance.
LineMoney line_money_of(const Document& line, const StudentRefunds& refunds, const QString& recorded_by) {
    LineMoney money;
    money.unrefunded = TuitionAdjustmentService::unrefunded_payment(line, refunds.recorded);
    money.refunded_unmoved = std::max<qint64>(0, refunds.handed_back - line_refunds_moved(line));
    money.recorded_by = recorded_by;
    return money;
}

}  // namespace

// Asks the adjustments anew on each call. As the line edits call it inside their callback, a retry
// weighs the line as it is then against the refunds as they are then.
LineMoney TuitionService::_line_money(const ActorScope& actor, const Document& bill,
                                      const QString& student_id, const Document& line) const {
    const StudentRefunds refunds = _adjustments.refunds_of_student(
        actor, field_text(bill, u"class_id"), int(tuition_detail::whole_number(bill.value(u"year"))),
        int(tuition_detail::whole_number(bill.value(u"month"))), student_id);
    return line_money_of(line, refunds, actor.user_id);
}

// --- Roster ------------------------------------------------------------------

ServiceResult TuitionService::sync_bill_roster(const ActorScope& actor, const QString& bill_id) {
    // Puts the number of added students on each result, refusals included, so a caller can read
    // `count` without first looking at the outcome.
    const auto answer = [](ServiceResult result, qint64 added) {
        result.count = added;
        return result;
    };
    if (std::optional<ServiceResult> refusal =
            _refuse_change(actor, NO_RIGHT_UPDATE, QStringLiteral("cập nhật học phí")))
        return answer(*refusal, 0);
    const std::optional<Document> bill = get_bill(actor, bill_id);
    if (!bill)
        return answer(ServiceResult::failure(tuition_detail::BILL_NOT_FOUND), 0);
    // Prepared once because completion is tested twice: here, to avoid building lines for nothing,
    // and again inside the edit, since another workstation may complete the bill in the meantime.
    const ServiceResult completed =
        ServiceResult::failure(QStringLiteral("Bảng học phí đã hoàn thành — không thể cập nhật danh sách."));
    if (tuition_detail::is_completed(*bill))
        return answer(completed, 0);
    const QString class_id = field_text(*bill, u"class_id");
    const std::optional<Document> classroom =
        class_id.isEmpty() ? std::nullopt : _classes.get_class(actor, class_id);
    if (!classroom)
        return answer(ServiceResult::failure(QStringLiteral("Không truy cập được lớp của bảng học phí này.")),
                      0);

    const int year = int(tuition_detail::whole_number(bill->value(u"year")));
    const int month = int(tuition_detail::whole_number(bill->value(u"month")));
    // A bill that stores no calculation mode is treated as billed by the full month. The mode also
    // decides which session count is written further down.
    QString mode = field_text(*bill, u"calc_mode");
    if (mode.isEmpty())
        mode = CALC_MODE_FULL_MONTH;
    // Built once, ahead of the write attempts, using the bill's own month, fee, mode and course
    // length, so late joiners are charged on the terms of this bill. Retries reuse these lines and
    // merge them into the newly read ones.
    const ClassLines fresh = _build_lines_for_class(
        actor, *classroom,
        BuildLinesOptions{year, month, mode, parse_money(bill->value(u"monthly_fee")),
                          tuition_detail::course_month_count(bill->value(u"course_months"))});

    qint64 added = 0;
    const std::optional<ServiceResult> refused =
        _change_lines(*bill, [&](const Document& current, Array& lines, Document& other_fields) {
            if (tuition_detail::is_completed(current))
                return std::optional<ServiceResult>(completed);
            // Merges without touching amounts or payments of lines already there. If the bill has
            // A and B and the class now gives B and C, then B may get a new name, C is appended,
            // and A stays although no longer on the roster.
            QSet<QString> on_bill;
            for (Value& value : lines.mutable_values()) {
                Document* line = value.document_ptr();
                if (!line)
                    continue;
                const QString student = field_text(*line, u"student_id");
                on_bill.insert(student);
                for (const Value& fresh_line : fresh.lines) {
                    const Document& candidate = fresh_line.as_document();
                    if (field_text(candidate, u"student_id") != student)
                        continue;
                    // A blank name from the roster does not overwrite the one on the bill, so a
                    // line keeps a readable label.
                    if (const QString name = trimmed_field(candidate, u"student_name"); !name.isEmpty())
                        line->set(QStringLiteral("student_name"), name);
                    break;
                }
            }
            // Reset here because the edit may run again after a lost write; otherwise students
            // counted in a failed attempt would be counted twice.
            added = 0;
            for (const Value& fresh_line : fresh.lines) {
                const QString student = field_text(fresh_line.as_document(), u"student_id");
                if (on_bill.contains(student))
                    continue;
                // Marks the student as present at once, so a second fresh line with the same id is
                // not appended either.
                on_bill.insert(student);
                lines.push_back(fresh_line);
                ++added;
            }
            // The class name and session count are refreshed even when nobody is added. They
            // travel in the same conditional write as the lines, so they can't be saved without
            // them.
            other_fields.set(QStringLiteral("class_name"), trimmed_field(*classroom, u"name"));
            if (mode == CALC_MODE_BY_ATTENDANCE)
                other_fields.set(QStringLiteral("total_sessions"), fresh.total_sessions);
            if (mode == CALC_MODE_FULL_MONTH)
                other_fields.set(QStringLiteral("holiday_sessions"), fresh.holiday_sessions);
            return std::optional<ServiceResult>();
        });
    if (refused)
        return answer(*refused, 0);

    // Logged also when nobody was added, since names and counts may have changed. The month is
    // padded to two digits, so March reads 03.
    _audit.log(actor.user_id, {},
               QStringLiteral("Cập nhật danh sách HV bảng HP %1 %2/%3: +%4 HV")
                   .arg(field_text(*bill, u"class_name"))
                   .arg(year)
                   .arg(month, 2, 10, QLatin1Char('0'))
                   .arg(added),
               tuition_detail::MODULE, {}, actor.center_id);
    if (added == 0)
        return answer(ServiceResult::success(QStringLiteral("Danh sách học viên đã khớp với lớp hiện tại.")),
                      0);
    return answer(
        ServiceResult::success(QStringLiteral("Đã thêm %1 học viên mới vào bảng học phí.").arg(added)),
        added);
}

// --- Lines and payments ---------------------------------------------------

std::optional<ServiceResult> TuitionService::_change_student_line(const ActorScope& actor,
                                                                  const QString& bill_id,
                                                                  const QString& student_id,
                                                                  const LineEdit& edit, Document& saved) {
    // Common path of editing and paying a line: right, bill, then the student's line. `edit` gets
    // a copy of the line and returns nothing to have it saved, or a result to stop.
    if (std::optional<ServiceResult> refusal =
            _refuse_change(actor, NO_RIGHT_EDIT, QStringLiteral("sửa học phí")))
        return refusal;
    const std::optional<Document> bill = get_bill(actor, bill_id);
    if (!bill)
        return ServiceResult::failure(tuition_detail::BILL_NOT_FOUND);
    const QString student = student_id.trimmed();
    return _change_lines(*bill, [&](const Document& current, Array& lines, Document&) {
        const qsizetype i = line_index(lines, student);
        if (i < 0)
            return std::optional<ServiceResult>(ServiceResult::failure(STUDENT_NOT_ON_BILL));
        // Worked on as a copy and put back only when the edit raises no answer, which is what
        // allows `edit_line` to change fields before it refuses.
        Document line = lines[i].as_document();
        if (std::optional<ServiceResult> answer = edit(current, line))
            return answer;
        // Set before the write is known to have succeeded and overwritten on a retry. It holds the
        // stored line when this method returns nothing; after a refusal the caller must not use
        // it.
        saved = line;
        lines[i] = line;
        return std::optional<ServiceResult>();
    });
}

ServiceResult TuitionService::update_student_line(const ActorScope& actor, const QString& bill_id,
                                                  const QString& student_id,
                                                  const UpdateLineOptions& options) {
    Document saved;
    const std::optional<ServiceResult> refused = _change_student_line(
        actor, bill_id, student_id,
        [&](const Document& current, Document& line) {
            // Compared with the line as just read and before any field changes; afterwards the
            // edit's own changes would look like someone else's. On a retry this also catches a
            // change that landed between the read and the write.
            if (std::optional<ServiceResult> changed = changed_meanwhile(line, options.read_line))
                return changed;
            if (const std::optional<QString> refusal =
                    edit_line(line, options, _line_money(actor, current, student_id.trimmed(), line)))
                return std::optional<ServiceResult>(ServiceResult::failure(*refusal));
            return std::optional<ServiceResult>();
        },
        saved);
    if (refused)
        return *refused;

    const QString note = options.adjustment_note.trimmed();
    QString action = QStringLiteral("Sửa học phí HV %1 → %2đ")
                         .arg(student_id.trimmed(), format_money(parse_money(options.amount_due)));
    if (!note.isEmpty())
        action += QStringLiteral(" (%1)").arg(note);
    _audit.log(actor.user_id, {}, action, tuition_detail::MODULE, {}, actor.center_id);
    // Taken from the saved line, not from the options: the form may have sent no method, and an
    // exempted line has had its payment details emptied, in which case nothing is remembered.
    _remember_cash_receipt(actor, field_text(saved, u"payment_method"), field_text(saved, u"receipt_number"));
    return ServiceResult::success(QStringLiteral("Đã cập nhật học phí học viên."));
}

ServiceResult TuitionService::mark_student_paid(const ActorScope& actor, const QString& bill_id,
                                                const QString& student_id, const MarkPaidOptions& options) {
    Document saved;
    const std::optional<ServiceResult> answered = _change_student_line(
        actor, bill_id, student_id,
        [&](const Document& current, Document& line) {
            const qint64 due = parse_money(line.value(u"amount_due"));
            const qint64 paid = parse_money(line.value(u"amount_paid"));
            // Confirming the same line twice answers with success and records no second payment.
            // This stands before the stale-form check because a form opened before the first
            // confirmation would otherwise be told that the line had changed.
            if (field_text(line, u"line_status") == LINE_STATUS_PAID && paid >= due && due > 0)
                return std::optional<ServiceResult>(ServiceResult::success(
                    tuition_detail::line_label(line) + QStringLiteral(" đã được đánh dấu đã đóng.")));
            // The amount confirmed is the due the form showed, not one changed since.
            if (std::optional<ServiceResult> changed = changed_meanwhile(line, options.read_line))
                return changed;
            if (const std::optional<QString> refusal =
                    apply_payment_fields(line, options.payment_method, options.receipt_number))
                return std::optional<ServiceResult>(ServiceResult::failure(*refusal));
            const LineMoney money = _line_money(actor, current, student_id.trimmed(), line);
            // With nothing due, confirming turns the line into an exempt one, so the same rule
            // holds as when exempting it in the dialog: uncovered payments block it, and refunds
            // handed back are recorded first.
            if (due <= 0) {
                if (std::optional<QString> held = money_still_held(line, money.unrefunded, EXEMPTING))
                    return std::optional<ServiceResult>(ServiceResult::failure(*held));
                move_handed_back_refunds(line, money);
            }
            // What is still owed comes in now; money held beyond the due stays.
            if (due > paid) {
                // A due of 1.000.000 with 400.000 paid records a payment of 600.000. When the
                // amount paid already meets the due, no movement is added and just the status and
                // payment details change.
                LineMovement payment = movement_now(MOVEMENT_PAYMENT, due - paid, money);
                payment.payment_method = field_text(line, u"payment_method");
                payment.receipt_number = field_text(line, u"receipt_number");
                record_line_movement(line, payment);
            }
            // Chosen by the due alone: above 0 the line becomes paid, otherwise exempt. Any
            // missing money has been recorded by now, so a paid line does not owe anything.
            line.set(QStringLiteral("line_status"), due > 0 ? LINE_STATUS_PAID : LINE_STATUS_EXEMPT);
            return std::optional<ServiceResult>();
        },
        saved);
    if (answered)
        return *answered;

    const QString label = tuition_detail::line_label(saved);
    QString action = QStringLiteral("Đánh dấu đã đóng HP: ") + label;
    if (const QString evidence = field_text(saved, u"payment_evidence"); !evidence.isEmpty())
        action += QStringLiteral(" — ") + evidence;
    _audit.log(actor.user_id, {}, action, tuition_detail::MODULE, {}, actor.center_id);
    _remember_cash_receipt(actor, options.payment_method, options.receipt_number);
    return ServiceResult::success(QStringLiteral("Đã đánh dấu %1 đã đóng.").arg(label));
}

ServiceResult TuitionService::remove_student_line(const ActorScope& actor, const QString& bill_id,
                                                  const QString& student_id) {
    if (std::optional<ServiceResult> refusal =
            _refuse_change(actor, QStringLiteral("Không có quyền xóa học phí học viên."),
                           QStringLiteral("xóa học phí học viên")))
        return *refusal;
    const std::optional<Document> bill = get_bill(actor, bill_id);
    if (!bill)
        return ServiceResult::failure(tuition_detail::BILL_NOT_FOUND);
    const QString student = student_id.trimmed();

    // Filled inside the edit and read after it, for the audit entry and the answer, because the
    // line is gone from the bill by then.
    QString label;
    const std::optional<ServiceResult> refused =
        _change_lines(*bill, [&](const Document& current, Array& lines, Document& other_fields) {
            if (tuition_detail::is_completed(current))
                return std::optional<ServiceResult>(ServiceResult::failure(
                    QStringLiteral("Bảng học phí đã hoàn thành — không thể xóa dòng.")));
            const qsizetype first = line_index(lines, student);
            if (first < 0)
                return std::optional<ServiceResult>(ServiceResult::failure(STUDENT_NOT_ON_BILL));
            label = tuition_detail::line_label(lines[first].as_document());
            // Looked up within the edit so that a retry sees refunds recorded since the last
            // attempt. A student may have several lines, and one that still holds uncovered money
            // stops the removal of them all.
            const qint64 recorded = _refunds_of_line(actor, current, student);
            for (const Value& value : lines)
                if (field_text(value.as_document(), u"student_id") == student)
                    if (std::optional<QString> held = money_still_held(
                            value.as_document(),
                            TuitionAdjustmentService::unrefunded_payment(value.as_document(), recorded),
                            QStringLiteral("xóa dòng")))
                        return std::optional<ServiceResult>(ServiceResult::failure(*held));
            // Lines with payment or refund movements are carried over to the removed lines, so
            // their money history stays with the bill. A line without movements is simply dropped.
            Array removed = current.value(REMOVED_LINES_FIELD).as_array();
            const qsizetype removed_before = removed.size();
            std::erase_if(lines.mutable_values(), [&](const Value& line) {
                if (field_text(line.as_document(), u"student_id") != student)
                    return false;
                if (!line_movements(line.as_document()).empty())
                    removed.push_back(line);
                return true;
            });
            // Tested after the erase because several lines may have gone at once. The erase
            // touched the working copy, so this refusal leaves the stored bill as it was.
            if (lines.empty())
                return std::optional<ServiceResult>(ServiceResult::failure(
                    QStringLiteral("Không thể xóa học viên cuối cùng trên bảng học phí.")));
            // Written when something was added to it, so removing a line without movements does
            // not create an empty field on the bill.
            if (removed.size() != removed_before)
                other_fields.set(REMOVED_LINES_FIELD, removed);
            return std::optional<ServiceResult>();
        });
    if (refused)
        return *refused;

    _audit.log(actor.user_id, {},
               QStringLiteral("Xóa học phí HV %1 khỏi bảng %2 %3")
                   .arg(label, field_text(*bill, u"class_name"),
                        format_period(int(tuition_detail::whole_number(bill->value(u"year"))),
                                      int(tuition_detail::whole_number(bill->value(u"month"))))),
               tuition_detail::MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã xóa học phí của %1.").arg(label));
}

// --- The bill ---------------------------------------------------------------

ServiceResult TuitionService::complete_bill(const ActorScope& actor, const QString& bill_id) {
    if (std::optional<ServiceResult> refusal =
            _refuse_change(actor, NO_RIGHT_UPDATE, QStringLiteral("cập nhật học phí")))
        return *refusal;
    const std::optional<Document> bill = get_bill(actor, bill_id);
    if (!bill)
        return ServiceResult::failure(tuition_detail::BILL_NOT_FOUND);

    // Conditioned on the lines like a payment, so a line changed meanwhile is
    // judged again before the bill moves to the history.
    const std::optional<ServiceResult> answered =
        _change_lines(*bill, [&](const Document& current, Array&, Document& other_fields) {
            // A bill completed by someone else in the meantime answers with success and keeps its
            // first `completed_at` and `completed_by`; no second audit entry is made.
            if (tuition_detail::is_completed(current))
                return std::optional<ServiceResult>(
                    ServiceResult::success(QStringLiteral("Bảng học phí đã nằm trong lịch sử thu.")));
            if (!is_bill_fully_paid(current))
                return std::optional<ServiceResult>(ServiceResult::failure(QStringLiteral(
                    "Chỉ hoàn thành khi mọi học viên đã «Nộp hoàn thành» hoặc được miễn/giảm.")));
            // The lines are handed back unaltered, and the status fields are saved in the same
            // write. The bill can't be marked as completed on the strength of lines that have
            // since changed.
            other_fields.set(QStringLiteral("status"), tuition_detail::BILL_COMPLETED);
            other_fields.set(QStringLiteral("completed_at"), DateTime::now_utc());
            other_fields.set(QStringLiteral("completed_by"), actor.user_id);
            return std::optional<ServiceResult>();
        });
    if (answered)
        return *answered;

    _audit.log(actor.user_id, {},
               QStringLiteral("Hoàn thành bảng học phí: %1 (%2)")
                   .arg(field_text(*bill, u"class_name"),
                        format_period(int(tuition_detail::whole_number(bill->value(u"year"))),
                                      int(tuition_detail::whole_number(bill->value(u"month"))))),
               tuition_detail::MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã chuyển bảng học phí vào lịch sử thu."));
}

ServiceResult TuitionService::delete_bill(const ActorScope& actor, const QString& bill_id) {
    // Narrower than the other changes: the test is on two roles, not on the right to manage
    // tuition, so holding that right alone is not enough to delete a bill.
    if (actor.role != UserRole::CENTER_OWNER && actor.role != UserRole::CENTER_ADMIN)
        return ServiceResult::failure(QStringLiteral("Chỉ admin được xóa bảng học phí."));
    const std::optional<Document> bill = get_bill(actor, bill_id);
    // The bill is fetched first because its class name and period are needed for the audit entry
    // once it is gone. A removal that reports false, for example because the bill disappeared
    // after the read, is answered as not found.
    if (!bill || !_repo.remove(bill->value(u"_id")))
        return ServiceResult::failure(tuition_detail::BILL_NOT_FOUND);
    // Payments vanish with the bill, so who removed it must stay on record.
    _audit.log(actor.user_id, {},
               QStringLiteral("Xóa bảng học phí: %1 (%2)")
                   .arg(field_text(*bill, u"class_name"),
                        format_period(int(tuition_detail::whole_number(bill->value(u"year"))),
                                      int(tuition_detail::whole_number(bill->value(u"month"))))),
               tuition_detail::MODULE, Document{{QStringLiteral("bill_id"), field_text(*bill, u"_id")}},
               actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã xóa bảng học phí."));
}

ServiceResult TuitionService::update_bill_bank_account(const ActorScope& actor, const QString& bill_id,
                                                       const BillBankAccountOptions& options) {
    if (std::optional<ServiceResult> refusal =
            _refuse_change(actor, NO_RIGHT_UPDATE, QStringLiteral("cập nhật học phí")))
        return *refusal;
    const std::optional<Document> bill = get_bill(actor, bill_id);
    if (!bill)
        return ServiceResult::failure(tuition_detail::BILL_NOT_FOUND);
    // A center passed in by the caller spares a lookup; otherwise the actor's own is loaded. If
    // none is found, an empty document takes its place so that the account list can still be
    // asked.
    std::optional<Document> center = options.center;
    if (!center)
        center = _centers.get_center(actor.center_id);
    if (!center)
        center = Document{};
    const std::vector<BankAccount> accounts = list_bank_accounts(center);
    if (accounts.empty())
        return ServiceResult::failure(
            QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở."));
    const QString wanted = options.bank_account_id.trimmed();
    // The chosen id has to be among the center's present accounts, so one removed since the form
    // was opened is refused and the bill keeps its account.
    const auto account = std::find_if(accounts.begin(), accounts.end(),
                                      [&](const BankAccount& candidate) { return candidate.id == wanted; });
    if (account == accounts.end())
        return ServiceResult::failure(QStringLiteral("Không tìm thấy tài khoản ngân hàng đã chọn."));

    // The bill receives the account's details as fields of its own. This update does not go
    // through `_change_lines`, as no line is edited and a payment being saved meanwhile need not
    // be repeated.
    const BankSnapshot snapshot = bank_snapshot(*account);
    if (!_repo.update(bill->value(u"_id"), snapshot.to_document()))
        return ServiceResult::failure(tuition_detail::BILL_NOT_FOUND);
    const QString class_id = field_text(*bill, u"class_id");
    // Skipped for a bill without a class or an account without an id, since there would be nothing
    // to point to. An exception is logged and goes no further, so the user still gets the success
    // that the saved bill deserves.
    if (!class_id.isEmpty() && !snapshot.bank_account_id.isEmpty()) {
        // The class's account only serves later bills; the bill is already saved.
        try {
            _classes.update_class(actor, class_id,
                                  Document{{QStringLiteral("bank_account_id"), snapshot.bank_account_id}});
        } catch (const std::exception& error) {
            qCWarning(lc_tuition, "class account update failed: %s", error.what());
        }
    }
    _audit.log(actor.user_id, {},
               QStringLiteral("Đổi TK nhận học phí lớp %1: %2 %3")
                   .arg(field_text(*bill, u"class_name"), snapshot.bank_name, snapshot.bank_account_number),
               tuition_detail::MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã cập nhật tài khoản nhận học phí."));
}
