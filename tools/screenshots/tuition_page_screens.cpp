// The tuition page over four bills of the current month (half collected,
// little collected, settled with a refund owed, and one just created), with
// the unpaid list, the adjustments and the paid history opened from it.

#include "app_screen_kit.h"
#include "models/classroom.h"
#include "models/student.h"
#include "models/tuition.h"
#include "models/tuition_adjustment.h"
#include "repositories/classroom_repository.h"
#include "repositories/student_repository.h"
#include "repositories/tuition_adjustment_repository.h"
#include "repositories/tuition_repository.h"
#include "screens.h"
#include "services/center_service.h"
#include "services/tuition_service.h"
#include "views/tuition/paid_tuition_history_dialog.h"
#include "views/tuition/tuition_adjustments_view.h"
#include "views/tuition/tuition_view.h"
#include "views/tuition/unpaid_tuition_dialog.h"
#include "widgets/dialog_utils.h"
#include "widgets/period_filters.h"

namespace {

// Seeds a center with classes, students, bills and adjustments for the current month, then saves
// five pictures as its owner: the tuition page and four dialogs. Each bill goes through one lambda
// that stores the students, then their class, then the bill, since each step needs the ids of the
// one before. The ids it returns tie the adjustments to students already billed. All seeding comes
// before the sign-in, and the pictures share one result, so a failed one doesn't stop those after
// it.
struct SeedLine {
    QString name;
    qint64 due;
    qint64 paid;
    QString status;
};

bool write_tuition_page(const QDir& out) {
    SeededRun run;
    bool ok = run.ready();
    // Passed along with the new center, whose document is read back later for the unpaid dialog.
    const Array accounts{Document{{QStringLiteral("id"), QStringLiteral("vcb")},
                                  {QStringLiteral("account_number"), QStringLiteral("0123456789")},
                                  {QStringLiteral("bank_name"), QStringLiteral("Vietcombank")},
                                  {QStringLiteral("bank_bin"), QStringLiteral("970436")},
                                  {QStringLiteral("account_holder"), QStringLiteral("TRUNG TAM HOA MAI")},
                                  {QStringLiteral("is_default"), true}}};
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"), false,
                                          Document{{QStringLiteral("bank_accounts"), accounts}});
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // Ids are kept as hex text and converted where a document needs an object id. The text must
    // parse, as the result is dereferenced unchecked.
    const auto oid = [](const QString& hex) { return *to_object_id(QStringView(hex)); };
    // Read once and reused for the classes, bills, adjustments and the unpaid filter, so they all
    // fall in the same period.
    const int year = today_year();
    const int month = today_month();

    // Stores one class with its bill and returns the class id and the student ids in the order of
    // the seeds. The fee is the base amount of every line, while a seed's due amount may be lower:
    // Lê Minh Khang owes 1'000'000 of a 1'200'000 fee.
    const auto add_bill = [&](const QString& class_name, qint64 fee, const std::vector<SeedLine>& seeds,
                              const QString& status = {}) {
        Array roster;
        Array lines;
        QStringList ids;
        for (const SeedLine& seed : seeds) {
            ids << store_doc<StudentRepository>(build_student_doc(center, seed.name));
            roster.push_back(oid(ids.last()));
            lines.push_back(
                build_tuition_line(ids.last(),
                                   {.student_name = seed.name,
                                    .base_amount = fee,
                                    .amount_due = seed.due,
                                    .amount_paid = seed.paid,
                                    .line_status = seed.status,
                                    .payment_method = seed.paid > 0 ? PAYMENT_METHOD_TRANSFER : QString()})
                    .to_document());
        }
        // The roster and fee are set on the built document, so they must be in place before it is
        // stored.
        Document classroom = build_classroom_doc(center, class_name, month, year);
        classroom.set(QStringLiteral("student_ids"), roster);
        classroom.set(QStringLiteral("monthly_fee"), fee);
        const QString class_id = store_doc<ClassroomRepository>(classroom);
        Document bill = build_tuition_bill_doc(center, oid(class_id), year, month, CALC_MODE_FULL_MONTH, fee,
                                               lines, {.class_name = class_name});
        // With no status given, the bill keeps what its builder set. A given one replaces it and
        // adds a fixed completion time that doesn't follow the current month.
        if (!status.isEmpty()) {
            bill.set(QStringLiteral("status"), status);
            bill.set(QStringLiteral("completed_at"), QStringLiteral("2025-12-01 09:00:00"));
        }
        store_doc<TuitionRepository>(bill);
        return std::pair(class_id, ids);
    };
    // Of 3'400'000 due, 1'800'000 is paid, a little over half. The three lines cover paid, partial
    // and unpaid.
    add_bill(QStringLiteral("Tiếng Anh A2 — Ca tối"), 1'200'000,
             {{QStringLiteral("Nguyễn Ngọc Bảo Anh"), 1'200'000, 1'200'000, LINE_STATUS_PAID},
              {QStringLiteral("Trần Gia Huy"), 1'200'000, 600'000, LINE_STATUS_PARTIAL},
              {QStringLiteral("Lê Minh Khang"), 1'000'000, 0, LINE_STATUS_UNPAID}});
    // Here 300'000 of 1'800'000 is paid, about a sixth.
    add_bill(QStringLiteral("Toán 9 — Luyện thi vào 10"), 900'000,
             {{QStringLiteral("Phạm Thu Trang"), 900'000, 300'000, LINE_STATUS_PARTIAL},
              {QStringLiteral("Đỗ Quang Vinh"), 900'000, 0, LINE_STATUS_UNPAID}});
    // The ids are kept for the adjustments below: kids[0] is Vũ Hà My, who has paid, and kids[1]
    // is Bùi Đức Long, who is exempt.
    const auto [kids_class, kids] =
        add_bill(QStringLiteral("Tiếng Anh thiếu nhi Starters"), 800'000,
                 {{QStringLiteral("Vũ Hà My"), 800'000, 800'000, LINE_STATUS_PAID},
                  {QStringLiteral("Bùi Đức Long"), 800'000, 0, LINE_STATUS_EXEMPT}});
    // No seeds means an empty roster and a bill without lines.
    add_bill(QStringLiteral("Ngữ văn 8"), 700'000, {});
    add_bill(QStringLiteral("IELTS 6.5"), 2'500'000,
             {{QStringLiteral("Hoàng Lan Chi"), 2'500'000, 2'500'000, LINE_STATUS_PAID}},
             QStringLiteral("completed"));

    // This student has already paid the full 800'000, so the 200'000 deducted is also entered as a
    // refund still to be made. Both amounts are set by hand and kept equal.
    TuitionAdjustmentFields pending;
    pending.student_name = QStringLiteral("Vũ Hà My");
    pending.class_name = QStringLiteral("Tiếng Anh thiếu nhi Starters");
    pending.deduct_amount = 200'000;
    pending.notes = QStringLiteral("Nghỉ ốm 2 buổi");
    pending.refund_required = true;
    pending.refund_amount = 200'000;
    pending.refund_status = REFUND_STATUS_PENDING;
    store_doc<TuitionAdjustmentRepository>(build_tuition_adjustment_doc(
        center, kids[0], kids_class, year, month, QStringLiteral("medical"), pending));
    // Nothing was paid on this line, so the refund fields keep their defaults and the list shows
    // an adjustment without a refund beside one with it.
    TuitionAdjustmentFields plain;
    plain.student_name = QStringLiteral("Bùi Đức Long");
    plain.class_name = QStringLiteral("Tiếng Anh thiếu nhi Starters");
    plain.deduct_amount = 100'000;
    plain.notes = QStringLiteral("Bận việc gia đình");
    store_doc<TuitionAdjustmentRepository>(build_tuition_adjustment_doc(
        center, kids[1], kids_class, year, month, QStringLiteral("valid_absence"), plain));

    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("tuition"), out.filePath(QStringLiteral("tuition_page.png")));

    // Built after the sign-in, because it takes its scope from the current user, here the center
    // owner.
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    TuitionService tuition;
    ListUnpaidLinesOptions options;
    options.year = year;
    options.month = month;
    {
        // If the center can't be found, the dialog gets an empty document instead. The lines are
        // fetched for the seeded month, and the period text is made from the same year and month.
        UnpaidTuitionDialog dialog(actor, CenterService().get_center(center).value_or(Document{}),
                                   tuition.list_unpaid_lines(actor, options),
                                   TuitionService::format_period(year, month));
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("tuition_unpaid_dialog.png")));
    }
    {
        TuitionAdjustmentsView dialog(run.auth);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("tuition_adjustments_view.png")));
    }
    {
        // Gets only the actor and none of the stored adjustments.
        TuitionAdjustmentDialog dialog(actor);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("tuition_adjustment_dialog.png")));
    }
    {
        PaidTuitionHistoryDialog dialog(actor);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("tuition_paid_history.png")));
    }
    return ok;
}

// One name on the command line writes all five files, and the screen counts as failed if any of
// them does.
QList<Screen> tuition_page_screens() {
    return {{QStringLiteral("tuition_page"),
             QStringLiteral("Trang học phí, danh sách chưa đóng, phát sinh và lịch sử thu"),
             write_tuition_page}};
}

const ScreenListRegistrar tuition_page_screens_registrar(tuition_page_screens);

}  // namespace
