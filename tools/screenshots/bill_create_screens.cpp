// The tuition bill dialogs: the create-bill dialog over a few classes (one
// without a fee), the notices dialog of a bill with its preview and history,
// the notice viewer and the payment code of one line.

#include "app_screen_kit.h"
#include "models/bank_accounts.h"
#include "models/classroom.h"
#include "models/student.h"
#include "models/tuition.h"
#include "repositories/center_repository.h"
#include "repositories/classroom_repository.h"
#include "repositories/student_repository.h"
#include "repositories/tuition_repository.h"
#include "services/center_service.h"
#include "services/classroom_service.h"
#include "services/tuition_notice_service.h"
#include "support/object_ids.h"
#include "utils/display_dates.h"
#include "views/tuition/create_tuition_dialog.h"
#include "views/tuition/tuition_notices_dialog.h"
#include "views/tuition/tuition_qr_dialog.h"
#include "widgets/dialog_utils.h"

#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// Seeds one center with four classes and a bill, then opens the dialogs from that data. The steps
// depend on each other: the owner must be signed in before an actor can be made, the bill needs
// the English class and the bank account, and the notice must be saved before the history is
// shown. A missing center or bill ends the run early with false.
bool write_bill_dialogs(const QDir& out) {
    SeededRun run;
    // The data folder is configured only when the run is ready, as && stops at the first false.
    bool ok = run.ready() && run.configure_data_folder();
    const QDate today = local_today();
    const int month = today.month();
    const int year = today.year();
    // Only the first account carries the closing true flag, and the second has an empty label.
    // Both are converted to documents because they are stored inside the center's own document.
    const Array accounts{
        BankAccount{QStringLiteral("vcb01"), QStringLiteral("TK chính"), QStringLiteral("0071000123456"),
                    QStringLiteral("Vietcombank"), QStringLiteral("970436"),
                    QStringLiteral("TRUNG TAM NGOAI NGU HOA MAI"), true}
            .to_document(),
        BankAccount{QStringLiteral("acb02"), QString(), QStringLiteral("88886666"), QStringLiteral("ACB"),
                    QStringLiteral("970416"), QStringLiteral("NGUYEN THI HOA"), false}
            .to_document()};
    const QString center =
        run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"), false,
                       Document{{QStringLiteral("address"), QStringLiteral("25 Lê Lợi, Huế")},
                                {QStringLiteral("phone"), QStringLiteral("0905123456")},
                                {QStringLiteral("bank_accounts"), accounts}});
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());

    QStringList students;
    Array roster;
    // The fourth student has no phone number. students and roster fill in the same order, and the
    // code below counts on it: index 0 gets the notice, 1 the payment code and 3 the exemption.
    for (const auto& [name, phone] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("Lê Minh Anh"), QStringLiteral("0912000111")},
             {QStringLiteral("Đỗ Gia Bảo"), QStringLiteral("0912000222")},
             {QStringLiteral("Vũ Khánh Linh"), QStringLiteral("0912000333")},
             {QStringLiteral("Ngô Thảo My"), QString()}}) {
        StudentFields fields;
        fields.contact_phone = phone;
        students << store_doc<StudentRepository>(build_student_doc(center, name, fields));
        roster.push_back(oid(students.last()));
    }
    // Stores a class of the current month with all four students and returns its id. It captures
    // roster by reference, so the loop above must have filled it before the first call.
    const auto add_class = [&](const QString& name, qint64 fee, const Document& extra = {}) {
        Document doc = build_classroom_doc(center, name, month, year);
        doc.set(QStringLiteral("monthly_fee"), fee);
        doc.set(QStringLiteral("student_ids"), roster);
        // Applied last, so a key in extra replaces a value set earlier under the same key.
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        return store_doc<ClassroomRepository>(doc);
    };
    // The one class whose id is kept, since the bill and the payment code belong to it. Its
    // transfer note parts are name, class and month, the same three the bill is given below.
    const QString english =
        add_class(QStringLiteral("Tiếng Anh A2 — Ca tối"), 1200000,
                  {{QStringLiteral("transfer_note_parts"),
                    Array{QStringLiteral("name"), QStringLiteral("class"), QStringLiteral("month")}}});
    add_class(QStringLiteral("Toán 6 nâng cao"), 850000);
    add_class(QStringLiteral("IELTS 6.5 cấp tốc cho học sinh lớp 11 và 12"), 12500000);
    // A fee of 0 stands for the class without a fee.
    add_class(QStringLiteral("Luyện viết chữ đẹp"), 0);

    ClassroomService classes;
    // Read through the service as the signed-in owner, after all four classes are stored; a class
    // added later would not appear in the dialog.
    const std::vector<Document> listed = classes.list_classes(actor);
    const std::optional<Document> center_doc = CenterService().get_center(center);
    if (!center_doc)
        return false;

    {
        CreateTuitionDialog dialog(
            listed, {.default_year = year, .default_month = month, .center = *center_doc, .actor = actor});
        // Ticks the first class in the list. The item is used without a null check, so the table
        // must have at least one row by now.
        dialog.table()->item(0, 0)->setCheckState(Qt::Checked);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("create_bill_dialog.png")));
        // The same dialog is used again, so the second picture keeps the ticked class and differs
        // by the calculation mode.
        dialog.mode_button(CALC_MODE_FULL_COURSE)->setChecked(true);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("create_bill_dialog_course.png")));
    }

    Array lines;
    const QStringList names{QStringLiteral("Lê Minh Anh"), QStringLiteral("Đỗ Gia Bảo"),
                            QStringLiteral("Vũ Khánh Linh"), QStringLiteral("Ngô Thảo My")};
    // The first three lines owe the full 1200000 and are unpaid. The line at index 3 keeps the
    // base amount of 1200000 but owes 0, with the exempt status and a note giving the reason.
    // names must stay in the order in which the students were stored.
    for (int i = 0; i < students.size(); ++i)
        lines.push_back(
            build_tuition_line(students[i],
                               {.student_name = names[i],
                                .base_amount = 1200000,
                                .amount_due = i == 3 ? 0 : 1200000,
                                .adjustment_note = i == 3 ? QStringLiteral("Nghỉ ốm cả tháng") : QString(),
                                .line_status = i == 3 ? LINE_STATUS_EXEMPT : LINE_STATUS_UNPAID})
                .to_document());
    // No account id is passed here, so get_bank_account picks the account from the center's
    // document. The snapshot's fields are then written into the bill itself.
    const BankSnapshot bank = bank_snapshot(get_bank_account(&*center_doc));
    const QString bill_id = store_doc<TuitionRepository>(build_tuition_bill_doc(
        center, english, year, month, CALC_MODE_FULL_MONTH, 1200000, lines,
        {.class_name = QStringLiteral("Tiếng Anh A2 — Ca tối"),
         .bank_account_id = bank.bank_account_id,
         .bank_account_number = bank.bank_account_number,
         .bank_name = bank.bank_name,
         .bank_bin = bank.bank_bin,
         .bank_account_holder = bank.bank_account_holder,
         .transfer_note_parts = {QStringLiteral("name"), QStringLiteral("class"), QStringLiteral("month")}}));
    // Read back by id so that the dialogs work on the bill as stored, not on the document passed
    // in.
    const std::optional<Document> bill = TuitionRepository().find_by_id(bill_id);
    if (!bill)
        return false;

    // One notice already sent, so the history has a row.
    TuitionNoticeService notices;
    // The folder and the notice image in it are deleted when this object is destroyed. It must
    // therefore outlive the notices dialog and the viewer, which is why it sits at function level.
    QTemporaryDir sent;
    // Needs a named variable because build_defaults is given its address.
    const Document first_line = lines[0].as_document();
    const NoticePayload first =
        notices.build_defaults({.center = &*center_doc, .bill = &*bill, .line = &first_line});
    const ServiceResult painted =
        notices.export_notice_image(*center_doc, first, sent.filePath(QStringLiteral("notice.png")), &*bill);
    ok &= painted.ok;
    // The image path is dereferenced only after a successful export. If painting fails, no notice
    // is saved and the viewer's picture is skipped, while the other dialogs are still shot.
    if (painted.ok)
        notices.save_notice(
            actor, {.bill = *bill, .student_id = students[0], .payload = first, .image_path = *painted.path});
    {
        TuitionNoticesDialog dialog(*center_doc, *bill, actor);
        // Ticks rows 0 and 2 and leaves 1 and 3 clear, so the picture shows a partial selection.
        dialog.student_list()->item(0)->setCheckState(Qt::Checked);
        dialog.student_list()->item(2)->setCheckState(Qt::Checked);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("notices_dialog.png")));
        // Changes the current row, not the ticks, so the two chosen students stay ticked. Row 3 is
        // meant to match the exempt line at index 3.
        dialog.student_list()->setCurrentRow(3);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("notices_dialog_exempt.png")));
        // Tab indexes start at 0, so this opens the second tab, saved as the history.
        dialog.tabs()->setCurrentIndex(1);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("notices_dialog_history.png")));
    }
    if (painted.ok) {
        NoticeImageViewer viewer(*painted.path, QStringLiteral("Thông báo học phí — Lê Minh Anh"));
        // Clears any maximised or full-screen state, so the picture shows the viewer as a normal
        // window.
        viewer.setWindowState(Qt::WindowNoState);
        ok &= shoot_dialog(viewer, out.filePath(QStringLiteral("notice_viewer.png")));
    }
    {
        // A copy, because the loop below overwrites its bank fields and center_doc should keep its
        // own values.
        Document qr_center = *center_doc;
        // Puts the account resolved for this bill over the center's fields, so the payment code is
        // built from the bill's account.
        for (const auto& [key, value] :
             payment_bank_as_center_fields(resolve_payment_bank(&*center_doc, {.bill = &*bill})))
            qr_center.set(key, value);
        // Index 1 must be used for both the student and the line passed below, or the code would
        // pair one student's details with another's amount. Both lookups are handed on as
        // optionals without being tested here.
        const std::optional<Document> student = StudentRepository().find_by_id(students[1]);
        const std::optional<Document> classroom = ClassroomRepository().find_by_id(english);
        TuitionQrDialog dialog(qr_center, *bill, lines[1].as_document(), student, classroom);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("tuition_qr_dialog.png")));
    }
    return ok;
}

QList<Screen> bill_create_screens() {
    // One name covers the whole set: up to seven pictures come from a single call, and one failure
    // makes the entry report false.
    return {{QStringLiteral("bill_dialogs"),
             QStringLiteral(
                 "the create-bill dialog over four classes (one without a fee), the notices dialog of a "
                 "bill with its history, the notice viewer and a line's payment code"),
             write_bill_dialogs}};
}

// Registers the list during static initialisation; the object has no other role in this file.
const ScreenListRegistrar bill_create_screens_registrar(bill_create_screens);

}  // namespace
