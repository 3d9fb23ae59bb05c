// The tuition bill's detail with its payment and line dialogs, over a bill of
// four students: one paid in cash, one part paid, one owing and one exempt.

#include "app_screen_kit.h"
#include "models/classroom.h"
#include "models/student.h"
#include "models/tuition.h"
#include "repositories/classroom_repository.h"
#include "repositories/student_repository.h"
#include "repositories/tuition_repository.h"
#include "screens.h"
#include "services/center_service.h"
#include "services/tuition_service.h"
#include "views/tuition/bill_detail_dialog.h"
#include "views/tuition/bill_line_dialog.h"
#include "views/tuition/bill_payment_dialog.h"
#include "widgets/dialog_utils.h"

#include <QRadioButton>

namespace {

// Stores a class of five students and a bill with one line each, reads the bill back as the owner
// and opens three dialogs on it. All dates are fixed to September 2025, so the bill's contents do
// not depend on the day of the run.
bool write_bill_detail(const QDir& out) {
    SeededRun run;
    bool ok = run.ready();
    const Array accounts{Document{{QStringLiteral("id"), QStringLiteral("vcb")},
                                  {QStringLiteral("label"), QStringLiteral("TK học phí")},
                                  {QStringLiteral("account_number"), QStringLiteral("0123456789")},
                                  {QStringLiteral("bank_name"), QStringLiteral("Vietcombank")},
                                  {QStringLiteral("bank_bin"), QStringLiteral("970436")},
                                  {QStringLiteral("account_holder"), QStringLiteral("TRUNG TAM HOA MAI")},
                                  {QStringLiteral("is_default"), true}},
                         Document{{QStringLiteral("id"), QStringLiteral("acb")},
                                  {QStringLiteral("account_number"), QStringLiteral("99988877")},
                                  {QStringLiteral("bank_name"), QStringLiteral("ACB")},
                                  {QStringLiteral("bank_bin"), QStringLiteral("970416")},
                                  {QStringLiteral("account_holder"), QStringLiteral("NGUYEN THI MAI")}}};
    // The last receipt number equals the one on the cash line below, "PT 014", so the center's
    // counter agrees with the receipts on the bill.
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"), false,
                                          Document{{QStringLiteral("bank_accounts"), accounts},
                                                   {QStringLiteral("last_receipt_number"), "PT 014"}});
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // Dereferences the conversion directly, so it must only be given valid object ids, such as
    // those returned by store_doc.
    const auto oid = [](const QString& hex) { return *to_object_id(QStringView(hex)); };

    const QStringList names{QStringLiteral("Nguyễn Ngọc Bảo Anh"), QStringLiteral("Trần Gia Huy"),
                            QStringLiteral("Lê Minh Khang"), QStringLiteral("Phạm Thu Trang"),
                            QStringLiteral("Đỗ Quang Vinh")};
    Array roster;
    QStringList ids;
    // ids and roster grow in the order of names, which lets the line helper below use one index
    // for both a student's name and id.
    for (const QString& name : names) {
        ids << store_doc<StudentRepository>(build_student_doc(center, name));
        roster.push_back(oid(ids.last()));
    }
    // The class is set in month 9 of 2025 and must stay in step with the year and month given to
    // the bill.
    Document classroom = build_classroom_doc(center, QStringLiteral("Tiếng Anh A2 — Ca tối"), 9, 2025);
    classroom.set(QStringLiteral("student_ids"), roster);
    classroom.set(QStringLiteral("monthly_fee"), 1200000);
    const QString class_id = store_doc<ClassroomRepository>(classroom);

    // Completes a line for student i. fields is taken by value, so filling in the name and base
    // amount leaves the caller's template untouched. i indexes both names and ids and must be from
    // 0 to 4.
    const auto line = [&](int i, TuitionLineFields fields) {
        fields.student_name = names[i];
        fields.base_amount = 1200000;
        Document doc = build_tuition_line(ids[i], fields).to_document();
        // A payment date belongs only to lines where money has come in, so it is added for the
        // paid and partly paid ones. It goes onto the finished document, after the line has been
        // built.
        if (fields.line_status == LINE_STATUS_PAID || fields.line_status == LINE_STATUS_PARTIAL)
            doc.set(QStringLiteral("paid_at"), DateTime::from_civil(2025, 9, 8, 3));
        return Value(doc);
    };
    TuitionLineFields paid;
    paid.amount_due = 1200000;
    paid.amount_paid = 1200000;
    paid.line_status = LINE_STATUS_PAID;
    paid.payment_method = PAYMENT_METHOD_CASH;
    paid.receipt_number = QStringLiteral("PT 014");
    // 500000 of 1200000 has been paid, which leaves 700000 open.
    TuitionLineFields partial;
    partial.amount_due = 1200000;
    partial.amount_paid = 500000;
    partial.line_status = LINE_STATUS_PARTIAL;
    partial.payment_method = PAYMENT_METHOD_TRANSFER;
    // Owes 1000000 against the base of 1200000, a reduction of 200000 explained by the note.
    // Neither a status nor a paid amount is set, so both keep their defaults.
    TuitionLineFields reduced;
    reduced.amount_due = 1000000;
    reduced.adjustment_note = QStringLiteral("Giảm 2 buổi nghỉ lễ Quốc khánh");
    // Starts as a copy of the cash payment, so it inherits the full amounts and the paid status.
    // The receipt number has to be cleared, or two lines would share "PT 014".
    TuitionLineFields transfer = paid;
    transfer.payment_method = PAYMENT_METHOD_TRANSFER;
    transfer.receipt_number.clear();
    // Sets no amount due, so that field keeps its default; the status and the note mark the
    // exemption.
    TuitionLineFields exempt;
    exempt.line_status = LINE_STATUS_EXEMPT;
    exempt.adjustment_note = QStringLiteral("Con giáo viên — miễn học phí");
    const Array lines{line(0, paid), line(1, partial), line(2, reduced), line(3, transfer), line(4, exempt)};

    TuitionBillFields fields;
    fields.class_name = QStringLiteral("Tiếng Anh A2 — Ca tối");
    // These values repeat the center's first account by hand. If that account changes above, they
    // must change too, or the bill will no longer match it.
    fields.bank_account_id = QStringLiteral("vcb");
    fields.bank_account_number = QStringLiteral("0123456789");
    fields.bank_name = QStringLiteral("Vietcombank");
    fields.bank_bin = QStringLiteral("970436");
    fields.bank_account_holder = QStringLiteral("TRUNG TAM HOA MAI");
    const QString bill_id = store_doc<TuitionRepository>(
        build_tuition_bill_doc(center, oid(class_id), 2025, 9, CALC_MODE_FULL_MONTH, 1200000, lines, fields));
    // Checked only after seeding, since the account has to exist before it can sign in. The actor
    // below needs the signed-in user.
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    const std::optional<Document> center_doc = CenterService().get_center(center);

    TuitionService tuition;
    // Fetches the bill through the service with the owner's scope, so an empty result ends the run
    // before any dialog is built.
    const std::optional<Document> bill = tuition.get_bill(actor, bill_id);
    if (!bill)
        return false;
    {
        TuitionBillDetailDialog dialog(*bill, tuition, actor, center_doc);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("bill_detail_dialog.png")));
    }
    // Lines are taken from the bill as read back, not from the local array, so the dialogs get the
    // stored form. The indexes match the order used when the lines were built.
    const Array stored = bill->value(u"lines").as_array();
    {
        MarkPaidDialog dialog(stored[1].as_document(), nullptr, center_doc);
        // click() also fires the button's clicked signal, as a user's press would, whereas
        // setChecked would only change its state.
        dialog.cash_button()->click();
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("bill_mark_paid_dialog.png")));
    }
    {
        // The line already paid in cash is the one being edited. The whole bill and the center go
        // along with it as context.
        EditStudentTuitionDialog dialog(stored[0].as_document(), nullptr,
                                        {.bill = bill, .center = center_doc});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("bill_line_edit_dialog.png")));
    }
    return ok;
}

QList<Screen> bill_detail_screens() {
    return {{QStringLiteral("bill_detail"),
             QStringLiteral("Chi tiết bảng học phí, xác nhận đã đóng và chỉnh học phí học viên"),
             write_bill_detail}};
}

// Hands the list function over during static initialisation, which makes this screen available
// without a call from elsewhere in the file.
const ScreenListRegistrar bill_detail_screens_registrar(bill_detail_screens);

}  // namespace
