/*
 * Runs the tuition services against a stored bill and checks the returned result, the document as
 * it reads afterwards and, in places, the audit entries. The fixture builds a roster, a class and
 * its bill through the service, then keeps their ids for the test body, so make_bill must run
 * before any helper that reads the bill. Tests that need an odd state write it straight to the
 * store, past the service's checks. Payment and edit tests run once on each of two stores, two of
 * them with competing threads; refunds, completion, roster sync, permissions and bank account
 * changes run once.
 */
#include "services/tuition_adjustment_service.h"
#include "services/tuition_fixture.h"
#include "support/fixed_times.h"
#include "support/seams.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Compared as a whole string with the replies of the edit, payment and removal calls, so a change
// of wording in the service must be repeated here.
const QString NOT_ON_BILL = QStringLiteral("Không tìm thấy học viên trong bảng học phí.");
// Sets only the amount due and the note. Payment, status, method and the line the form was filled
// from stay as a default UpdateLineOptions has them, so a test adds just the fields its case is
// about. The note is read as UTF-8 because the callers pass Vietnamese literals.
UpdateLineOptions edit(const Value& amount_due, const char* note = "") {
    UpdateLineOptions options;
    options.amount_due = amount_due;
    options.adjustment_note = QString::fromUtf8(note);
    return options;
}

}  // namespace

// A class of September 2025 with a fee of 1,000,000 and a bill for it.
class TuitionBillTest : public TuitionTest {
protected:
    // Students named HV 0, HV 1, … on the class's roster, and the class's bill.
    QString make_bill(int students, qint64 fee = 1'000'000, const QString& mode = CALC_MODE_FULL_MONTH) {
        // Appends to roster without clearing it, so index i matches the name "HV i" only on the
        // first call in a test. The tests use that index as the student number throughout.
        for (int i = 0; i < students; ++i)
            roster << add_student(QStringLiteral("HV %1").arg(i));
        // The students must exist first, since the class is given their ids. Placing it on
        // campus_a matters to the permission test, where an owner bound to campus_b must not find
        // the bill.
        class_id = add_fee_class(QStringLiteral("Toán A"), fee, roster, {}, campus_a);
        const ServiceResult created = tuition.create_bills(owner(), bills_for({class_id}, mode));
        // An ASSERT macro returns void and would not compile in a function that returns a QString,
        // so a refused creation is reported with its message through EXPECT.
        EXPECT_TRUE(created.ok) << created.message.toStdString();
        bill_id = bill_of(class_id)->value(u"_id").text();
        return bill_id;
    }

    // Looks the bill up again on each call, so a check made after a service call sees what was
    // stored and not an earlier copy. It dereferences the result, so the bill must exist; once it
    // is deleted, call bill_of directly.
    Document bill() { return *bill_of(class_id); }
    Document line(int student) { return line_of(bill(), roster[student]); }

    // Overwrites fields of a student's line as older versions may have stored it.
    void store_line(int student, const Document& fields) {
        // Works on a copy of the whole lines array. Only the named fields of the matching student
        // change; status and amounts are not recalculated, which lets a test store a combination
        // such as "paid" with too little money.
        Array lines = bill().value(u"lines").as_array();
        for (Value& value : lines.mutable_values())
            if (value.as_document().value(u"student_id").text() == roster[student])
                for (const auto& [key, field] : fields)
                    value.document_ptr()->set(key, field);
        // Replaces the complete array, so a payment saved between the read above and this write
        // would be lost. Call it only while no other thread is writing to the bill.
        set_bill(Document{{"lines", lines}});
    }
    // A deduction by amount for the student on the bill's month.
    TuitionAdjustmentData deduction(int student, qint64 amount) const {
        // Year and month are those of the bill, so the deduction applies to its lines. The note
        // matters too: the last test expects it as the adjustment note of a line built by the
        // sync.
        TuitionAdjustmentData data;
        data.student_id = roster[student];
        data.class_id = class_id;
        data.year = 2025;
        data.month = 9;
        data.deduct_amount = amount;
        data.notes = QStringLiteral("Nghỉ ốm");
        return data;
    }
    // Writes through $set, which leaves the bill's other fields alone, and goes directly to the
    // collection: no permission check, no validation and no audit entry.
    void set_bill(const Document& fields) {
        store(TUITION_BILLS)->update_one(Document{{"_id", oid(bill_id)}}, Document{{"$set", fields}});
    }

    // Student ids in the order of creation. Removing a line from the bill does not shorten this
    // list, so the indexes of the other students stay valid.
    QStringList roster;
    QString class_id;
    QString bill_id;
};

// Repeats the bill tests with the parameter choosing the store: true asks the fixture for the
// local one. Put a test here when its result depends on how a write is carried out, and in the
// plain fixture when one store is enough.
class TuitionPaymentStoresTest : public TuitionBillTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }
};

// Two workstations paying different lines of one bill at the same moment:
// every payment is kept, none overwrites another.
TEST_P(TuitionPaymentStoresTest, ConcurrentPaymentsOnOneBillAreAllKept) {
    // Twelve lines split into 0–5 and 6–11, so the threads never pay the same student. A missing
    // payment can then only come from one write replacing the other's version of the bill.
    make_bill(12);
    std::atomic<int> failures = 0;
    // The thread body runs after this lambda has returned, so from and to must be copied; captured
    // by reference they would be gone. The other captures are locals of the test or fixture
    // members, which live until both waits are over.
    const auto payer = [&](int from, int to) {
        return QThread::create([&, from, to] {
            // Each thread has a service object of its own, as two workstations would, rather than
            // sharing the fixture's.
            TuitionService own;
            for (int i = from; i < to; ++i) {
                const ServiceResult paid = own.mark_student_paid(
                    owner(), bill_id, roster[i], MarkPaidOptions{PAYMENT_METHOD_TRANSFER, {}});
                // Failures are only counted here and checked on the test thread after the waits.
                // The counter is atomic because both threads may raise it.
                if (!paid.ok)
                    ++failures;
            }
        });
    };
    std::unique_ptr<QThread> one(payer(0, 6));
    std::unique_ptr<QThread> two(payer(6, 12));
    one->start();
    two->start();
    // The wait gives up after 60,000 ms and returns false, so a deadlock shows as a failed
    // assertion instead of a hanging run. Both threads must have ended before the lines are read.
    ASSERT_TRUE(one->wait(60000));
    ASSERT_TRUE(two->wait(60000));

    EXPECT_EQ(failures, 0);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(line(i).value(u"line_status"), Value("paid")) << i;
        EXPECT_EQ(line(i).value(u"amount_paid"), Value(1'000'000)) << i;
    }
    EXPECT_TRUE(TuitionService::is_bill_fully_paid(bill()));
}

TEST_P(TuitionPaymentStoresTest, ALineEditIsCheckedBeforeAnythingIsWritten) {
    const ScopedClock clock(march_tenth);
    make_bill(12);
    // One row per rule. An empty message means the save must succeed; otherwise it is the exact
    // refusal, and the remaining values describe the untouched line: unpaid, 1,000,000 due,
    // nothing paid.
    struct Case {
        const char* what;
        UpdateLineOptions options;
        QString message;  // empty: saved
        const char* status;
        qint64 due;
        qint64 paid;
        const char* method;
        const char* evidence;
    };
    // Takes the options by value, so each row changes its own copy. A nullopt status states no
    // choice and lets the service derive it: 1,000,000 paid of 1,000,000 due becomes "paid".
    const auto with = [](UpdateLineOptions options, std::optional<Value> paid, std::optional<QString> status,
                         std::optional<QString> method = std::nullopt, const char* receipt = "") {
        options.amount_paid = paid;
        options.line_status = status;
        options.payment_method = method;
        options.receipt_number = QString::fromUtf8(receipt);
        return options;
    };
    const QString PARTIAL = LINE_STATUS_PARTIAL;
    const QString PAID = LINE_STATUS_PAID;
    // Row order is also the student number, and the checks after the loop count on it: row 1 is
    // the unchanged amount, row 2 the reduction, row 7 the cash payment. Twelve rows use up the
    // twelve lines, so a new row needs a larger bill and belongs at the end. Note three stored
    // results: exempting drops the 300,000 entered as paid to 0, " PT-01 " loses its spaces, and
    // an overpayment of 1,200,000 is kept in full, not cut to the 1,000,000 due.
    const Case cases[] = {
        {"a changed amount needs a note", edit(800'000),
         QStringLiteral("Khi chỉnh số tiền phải nhập ghi chú (miễn giảm, lý do…)."), "unpaid", 1'000'000, 0,
         "", ""},
        {"the same amount needs none", edit(1'000'000), {}, "unpaid", 1'000'000, 0, "", ""},
        {"a reduction with its reason", edit(800'000, "Giảm anh em"), {}, "unpaid", 800'000, 0, "", ""},
        {"exempting needs a reason", with(edit(0), std::nullopt, LINE_STATUS_EXEMPT),
         QStringLiteral("Khi miễn học phí phải nhập ghi chú lý do."), "unpaid", 1'000'000, 0, "", ""},
        {"exempt with a reason",
         with(edit(0, "Con giáo viên"), Value(300'000), LINE_STATUS_EXEMPT),
         {},
         "exempt",
         0,
         0,
         "",
         "Miễn"},
        {"partial without a method", with(edit(1'000'000), Value(400'000), PARTIAL),
         QStringLiteral("Chọn hình thức thu: Chuyển khoản hoặc Tiền mặt."), "unpaid", 1'000'000, 0, "", ""},
        {"cash without a receipt", with(edit(1'000'000), Value(400'000), PARTIAL, PAYMENT_METHOD_CASH),
         QStringLiteral("Thu tiền mặt phải nhập Số phiếu thu."), "unpaid", 1'000'000, 0, "", ""},
        {"cash with a receipt",
         with(edit(1'000'000), Value(400'000), PARTIAL, PAYMENT_METHOD_CASH, " PT-01 "),
         {},
         "partial",
         1'000'000,
         400'000,
         "cash",
         "PT-01"},
        {"paid while money is owed", with(edit(1'000'000), Value(500'000), PAID, PAYMENT_METHOD_TRANSFER),
         QStringLiteral("Chưa thu đủ số tiền phải đóng — không thể ghi «Nộp hoàn thành»."), "unpaid",
         1'000'000, 0, "", ""},
        {"the amounts decide",
         with(edit(1'000'000), Value(1'000'000), std::nullopt, PAYMENT_METHOD_TRANSFER),
         {},
         "paid",
         1'000'000,
         1'000'000,
         "transfer",
         "Chuyển khoản"},
        {"an overpayment is paid",
         with(edit(1'000'000), Value(1'200'000), PAID, QStringLiteral("transfer")),
         {},
         "paid",
         1'000'000,
         1'200'000,
         "transfer",
         "Chuyển khoản"},
        {"nothing due and nothing paid is exempt", edit(0, "Học bổng"), {}, "exempt", 0, 0, "", "Miễn"},
    };
    // Moves on by one for each row, so every case starts from a fresh unpaid line and no result
    // depends on the row before it.
    int student = 0;
    for (const Case& c : cases) {
        const Document before = line(student);
        const ServiceResult result =
            tuition.update_student_line(owner(), bill_id, roster[student], c.options);
        EXPECT_EQ(result.ok, c.message.isEmpty()) << c.what;
        EXPECT_EQ(result.message,
                  c.message.isEmpty() ? QStringLiteral("Đã cập nhật học phí học viên.") : c.message)
            << c.what;
        const Document after = line(student);
        // Compares the entire line, so a refused save that changed even a field not listed in the
        // table would fail here.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(after, before) << c.what;
        }
        EXPECT_EQ(after.value(u"line_status"), Value(c.status)) << c.what;
        EXPECT_EQ(after.value(u"amount_due"), Value(c.due)) << c.what;
        EXPECT_EQ(after.value(u"amount_paid"), Value(c.paid)) << c.what;
        EXPECT_EQ(after.value(u"payment_method"), Value(c.method)) << c.what;
        EXPECT_EQ(after.value(u"payment_evidence"), Value(c.evidence)) << c.what;
        // A payment time must be present exactly when money was recorded. The exempt rows have
        // evidence but 0 paid, and so must have none.
        EXPECT_EQ(after.contains(u"paid_at"), c.paid > 0) << c.what;
        ++student;
    }
    EXPECT_EQ(line(7).value(u"receipt_number"), Value("PT-01"));
    // The audit text names the student by id and puts the note in brackets; without a note, as for
    // student 1 on the next check, the brackets are left out. A count of 1 also shows that each
    // save was logged once.
    EXPECT_EQ(audits(QStringLiteral("Sửa học phí HV %1 → 800,000đ (Giảm anh em)").arg(roster[2])), 1);
    EXPECT_EQ(audits(QStringLiteral("Sửa học phí HV %1 → 1,000,000đ").arg(roster[1])), 1);

    // Saving "unpaid" with a method clears what proved the earlier payment;
    // the money received stays (taking it back needs a refund).
    const ServiceResult undone = tuition.update_student_line(
        owner(), bill_id, roster[7], with(edit(1'000'000), Value(400'000), LINE_STATUS_UNPAID, QString()));
    ASSERT_TRUE(undone.ok) << undone.message.toStdString();
    EXPECT_EQ(line(7).value(u"payment_evidence"), Value(""));
    EXPECT_EQ(line(7).value(u"receipt_number"), Value(""));
    EXPECT_TRUE(line(7).contains(u"paid_at")) << "never cleared";

    // Both ids are newly generated and match nothing, which separates two refusals: the bill
    // exists but lacks the student, or the bill itself is not found.
    EXPECT_EQ(tuition.update_student_line(owner(), bill_id, new_id().hex(), edit(1)).message, NOT_ON_BILL);
    EXPECT_EQ(tuition.update_student_line(owner(), new_id().hex(), roster[0], edit(1)).message,
              BILL_NOT_FOUND);
}

TEST_P(TuitionPaymentStoresTest, AFullPaymentIsRecordedOnce) {
    const ScopedClock clock(march_tenth);
    make_bill(3);
    store_line(2, Document{{"amount_due", 0}, {"line_status", "exempt"}});

    // Two refusals come first, cash without a receipt and no method at all. The same line is then
    // paid successfully, so neither attempt may have marked it as paid.
    EXPECT_EQ(tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_CASH, {}}).message,
              QStringLiteral("Thu tiền mặt phải nhập Số phiếu thu."));
    EXPECT_EQ(tuition.mark_student_paid(owner(), bill_id, roster[0], {}).message,
              QStringLiteral("Chọn hình thức thu: Chuyển khoản hoặc Tiền mặt."));
    const ServiceResult paid = tuition.mark_student_paid(owner(), bill_id, roster[0],
                                                         {PAYMENT_METHOD_CASH, QStringLiteral("PT-07")});
    EXPECT_EQ(paid.message, QStringLiteral("Đã đánh dấu HV 0 đã đóng."));
    EXPECT_EQ(line(0).value(u"amount_paid"), Value(1'000'000));
    EXPECT_EQ(line(0).value(u"line_status"), Value("paid"));
    EXPECT_EQ(line(0).value(u"payment_evidence"), Value("PT-07"));
    // Only the start of the text is compared, down to the second, so the check does not depend on
    // what follows it. The fixed clock at the top of the test makes the value predictable.
    EXPECT_TRUE(line(0).value(u"paid_at").text().startsWith(QStringLiteral("2026-03-10T12:00:00")));
    EXPECT_EQ(audits(QStringLiteral("Đánh dấu đã đóng HP: HV 0 — PT-07")), 1);

    // Paying a paid line counts as success but changes nothing. The second call deliberately uses
    // another method: had it been written, the evidence would read "Chuyển khoản" instead of PT-07
    // and a second audit entry would exist.
    const ServiceResult again =
        tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}});
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.message, QStringLiteral("HV 0 đã được đánh dấu đã đóng."));
    EXPECT_EQ(line(0).value(u"payment_evidence"), Value("PT-07")) << "nothing written";
    EXPECT_EQ(audits(QStringLiteral("Đánh dấu đã đóng HP: HV 0 — Chuyển khoản")), 0);

    // Nothing due: the line is exempt, keeps the transfer as evidence and gets no payment time.
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[2], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    EXPECT_EQ(line(2).value(u"line_status"), Value("exempt"));
    EXPECT_EQ(line(2).value(u"payment_evidence"), Value("Chuyển khoản"));
    EXPECT_FALSE(line(2).contains(u"paid_at"));
    EXPECT_EQ(
        tuition.mark_student_paid(owner(), bill_id, new_id().hex(), {PAYMENT_METHOD_TRANSFER, {}}).message,
        NOT_ON_BILL);
}

// A form filled before a payment was recorded elsewhere must not write its
// stale amounts over that payment: the save is refused and the current line
// comes back with the refusal.
TEST_P(TuitionPaymentStoresTest, AFormFilledBeforeAPaymentCannotEraseIt) {
    make_bill(2);
    // Kept as the form's view of the line: 1,000,000 due and nothing paid. It must be read before
    // the payment below, or the later save would not be stale.
    const Document read = line(0);
    // A separate service object plays the other workstation. The nullopt passes no earlier reading
    // of the line, so this payment is not compared with one.
    const ServiceResult paid = TuitionService().mark_student_paid(
        owner(), bill_id, roster[0], {PAYMENT_METHOD_CASH, QStringLiteral("PT 7"), std::nullopt});
    ASSERT_TRUE(paid.ok) << paid.message.toStdString();

    // The user only wanted to add a note, but the form sends back all it showed, including 0 paid
    // and an empty method. Written as they are, those values would wipe out the 1,000,000 in cash.
    UpdateLineOptions note_only = edit(1'000'000, "Gọi phụ huynh");
    note_only.amount_paid = Value(0);
    note_only.payment_method = QString();
    note_only.read_line = read;
    const ServiceResult saved = tuition.update_student_line(owner(), bill_id, roster[0], note_only);
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.message.contains(QStringLiteral("thay đổi ở máy khác"))) << saved.message.toStdString();
    // The refusal must carry the line as it is now stored, so that the caller can show the payment
    // without another read.
    ASSERT_TRUE(saved.document);
    EXPECT_EQ(*saved.document, line(0));
    EXPECT_EQ(line(0).value(u"line_status"), Value("paid"));
    EXPECT_EQ(line(0).value(u"amount_paid"), Value(1'000'000));
    EXPECT_EQ(line(0).value(u"payment_method"), Value("cash"));
    EXPECT_EQ(line(0).value(u"receipt_number"), Value("PT 7"));
    EXPECT_EQ(line(0).value(u"payment_evidence"), Value("PT 7"));

    // Read again, the same save goes through; a full payment confirmed from
    // a form showing an older due is refused the same way.
    note_only.read_line = line(1);
    EXPECT_TRUE(tuition.update_student_line(owner(), bill_id, roster[1], note_only).ok);
    const Document stale = line(1);
    // Raises the due from 1,000,000 to 1,200,000 behind the form's back. Confirming full payment
    // from the older reading would settle an amount the user never saw, so it must be refused and
    // the paid amount stay 0.
    store_line(1, Document{{"amount_due", 1'200'000}});
    EXPECT_FALSE(
        tuition.mark_student_paid(owner(), bill_id, roster[1], {PAYMENT_METHOD_TRANSFER, {}, stale}).ok);
    EXPECT_EQ(line(1).value(u"amount_paid"), Value(0));
}

// A note saved from a stale form and a payment racing on two threads: the
// conditional write lets exactly one through, and a payment is never undone.
TEST_P(TuitionPaymentStoresTest, ARacingEditAndPaymentNeverEraseThePayment) {
    make_bill(1);
    // Thread timing decides who wins, so several rounds give both orders a chance. The checks
    // accept either winner and do not require that both occur.
    for (int round = 0; round < 6; ++round) {
        // Puts back the amounts, status, method, receipt, evidence and note that the previous
        // round's winner may have changed, so each round starts from an unpaid line without a
        // note.
        store_line(0, Document{{"amount_paid", 0},
                               {"line_status", "unpaid"},
                               {"payment_method", ""},
                               {"receipt_number", ""},
                               {"payment_evidence", ""},
                               {"adjustment_note", ""}});
        // Must follow the reset, so that it equals the stored line. Both threads hand in this same
        // reading; whichever writes first makes it out of date for the other.
        const Document read = line(0);
        std::atomic<bool> paid_ok = false;
        std::atomic<bool> edit_ok = false;
        std::unique_ptr<QThread> payer(QThread::create([&] {
            paid_ok = TuitionService()
                          .mark_student_paid(owner(), bill_id, roster[0],
                                             {PAYMENT_METHOD_CASH, QStringLiteral("PT 7"), read})
                          .ok;
        }));
        std::unique_ptr<QThread> editor(QThread::create([&] {
            UpdateLineOptions note_only = edit(1'000'000, "Gọi phụ huynh");
            note_only.amount_paid = Value(0);
            note_only.payment_method = QString();
            note_only.read_line = read;
            edit_ok = TuitionService().update_student_line(owner(), bill_id, roster[0], note_only).ok;
        }));
        payer->start();
        editor->start();
        ASSERT_TRUE(payer->wait(60000));
        ASSERT_TRUE(editor->wait(60000));
        // Exactly one may succeed. Two successes would mean that the later write ignored the
        // earlier one, and two failures that a line nobody had changed was refused.
        EXPECT_NE(paid_ok.load(), edit_ok.load()) << round;
        const Document now = line(0);
        // The loser must leave no trace: a winning payment goes with an empty note, and a winning
        // note with 0 paid. A mixture of both would show a partial overwrite.
        if (paid_ok) {
            EXPECT_EQ(now.value(u"amount_paid"), Value(1'000'000)) << round;
            EXPECT_EQ(now.value(u"receipt_number"), Value("PT 7")) << round;
            EXPECT_EQ(now.value(u"adjustment_note"), Value("")) << round;
        } else {
            EXPECT_EQ(now.value(u"amount_paid"), Value(0)) << round;
            EXPECT_EQ(now.value(u"adjustment_note"), Value("Gọi phụ huynh")) << round;
        }
    }
}

// Registers each TEST_P above twice, with false and with true; without this they would not run.
// The TEST_F tests of the base fixture take no parameter and are unaffected.
INSTANTIATE_TEST_SUITE_P(Stores, TuitionPaymentStoresTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The returned text becomes the end of the test name, so it must be
                             // unique within the suite and made of letters and digits.
                             return info.param ? "LocalCopy" : "Server";
                         });

// Money paid on a line leaves the books only through a refund on record:
// exempting or removing the line waits until the adjustments owe it back.
TEST_F(TuitionBillTest, APaidLineIsNeitherExemptedNorRemovedWhileItHoldsMoney) {
    // One student for each path: 0 pays and is held back until refunded, 1 is exempted unpaid, 2
    // is removed unpaid.
    make_bill(3);
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    const QString HELD_EXEMPT = QStringLiteral(
        "HV 0 đã đóng 1,000,000 đ chưa được hoàn — ghi phát sinh hoàn tiền cho số tiền này trước khi miễn "
        "học phí.");
    UpdateLineOptions exempt = edit(0, "Con giáo viên");
    exempt.line_status = LINE_STATUS_EXEMPT;
    EXPECT_EQ(tuition.update_student_line(owner(), bill_id, roster[0], exempt).message, HELD_EXEMPT);
    // No status is given, so due 0 and paid 0 would by themselves make the line exempt. This
    // roundabout way meets a different refusal, the one against lowering the paid amount from
    // 1,000,000 to 0 without a confirmed refund.
    UpdateLineOptions nothing_due = edit(0, "Học bổng");
    nothing_due.amount_paid = Value(0);
    EXPECT_EQ(
        tuition.update_student_line(owner(), bill_id, roster[0], nothing_due).message,
        QStringLiteral("HV 0 đã đóng 1,000,000 đ — không thể giảm «Đã đóng» xuống 0 đ khi chưa có khoản "
                       "hoàn tiền đã xác nhận cho phần chênh lệch. Ghi phát sinh hoàn tiền và bấm «Đã hoàn "
                       "tiền» trước."))
        << "the amounts deciding on exempt";
    EXPECT_EQ(tuition.remove_student_line(owner(), bill_id, roster[0]).message,
              QStringLiteral("HV 0 đã đóng 1,000,000 đ chưa được hoàn — ghi phát sinh hoàn tiền cho số tiền "
                             "này trước khi xóa dòng."));
    EXPECT_EQ(line(0).value(u"amount_paid"), Value(1'000'000));
    EXPECT_EQ(line(0).value(u"line_status"), Value("paid"));

    // A part refunded: the rest still holds the line.
    TuitionAdjustmentData data = deduction(0, 400'000);
    ASSERT_TRUE(TuitionAdjustmentService().create_adjustment(owner(), data).ok);
    // With 400,000 of the 1,000,000 owed back, 600,000 still holds the line. The next deduction
    // brings the total to 400,000 + 600,000 = 1,000,000, and only then may the line be exempted.
    EXPECT_FALSE(tuition.remove_student_line(owner(), bill_id, roster[0]).ok);
    data.deduct_amount = 600'000;
    ASSERT_TRUE(TuitionAdjustmentService().create_adjustment(owner(), data).ok);
    EXPECT_TRUE(tuition.update_student_line(owner(), bill_id, roster[0], exempt).ok);
    EXPECT_EQ(line(0).value(u"line_status"), Value("exempt"));

    // An unpaid line is exempted and removed as before.
    EXPECT_TRUE(tuition.update_student_line(owner(), bill_id, roster[1], exempt).ok);
    EXPECT_TRUE(tuition.remove_student_line(owner(), bill_id, roster[2]).ok);
}

TEST_F(TuitionBillTest, ACashReceiptBecomesTheCentersLastOne) {
    make_bill(2);
    // Reads the center again at each call, so every check sees the number stored at that moment.
    const auto last_receipt = [&] {
        return store(QStringLiteral("centers"))
            ->find_one(Document{{"_id", oid(center)}})
            ->value(u"last_receipt_number");
    };
    ASSERT_TRUE(
        tuition
            .mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_CASH, QStringLiteral(" PT-9 ")})
            .ok);
    EXPECT_EQ(last_receipt(), Value("PT-9"));
    // A transfer has no receipt, so it must leave the center's last number alone and not blank it.
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[1], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    EXPECT_EQ(last_receipt(), Value("PT-9"));
    // Saving a cash line again makes its receipt the last one again.
    store(QStringLiteral("centers"))
        ->update_one(Document{{"_id", oid(center)}},
                     Document{{"$set", Document{{"last_receipt_number", "PT-10"}}}});
    // The edit names neither method nor receipt. The number therefore comes from the line itself,
    // which still holds PT-9, and replaces the PT-10 set just before.
    ASSERT_TRUE(tuition.update_student_line(owner(), bill_id, roster[0], edit(1'000'000)).ok);
    EXPECT_EQ(last_receipt(), Value("PT-9"));
}

TEST_F(TuitionBillTest, RemovingLinesAndCompletingTheBill) {
    make_bill(3);
    EXPECT_EQ(tuition.remove_student_line(owner(), bill_id, new_id().hex()).message, NOT_ON_BILL);
    const ServiceResult removed = tuition.remove_student_line(owner(), bill_id, roster[2]);
    EXPECT_EQ(removed.message, QStringLiteral("Đã xóa học phí của HV 2."));
    EXPECT_EQ(bill().value(u"lines").as_array().size(), 2);
    EXPECT_EQ(audits(QStringLiteral("Xóa học phí HV HV 2 khỏi bảng Toán A Tháng 09/2025")), 1);

    const QString SHORT =
        QStringLiteral("Chỉ hoàn thành khi mọi học viên đã «Nộp hoàn thành» hoặc được miễn/giảm.");
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    // One short on purpose: 999,999 of 1,000,000 is "partial", and the smallest possible debt is
    // enough to keep the bill from being completed.
    UpdateLineOptions part = edit(1'000'000);
    part.amount_paid = Value(999'999);
    part.payment_method = PAYMENT_METHOD_TRANSFER;
    ASSERT_TRUE(tuition.update_student_line(owner(), bill_id, roster[1], part).ok);
    EXPECT_EQ(line(1).value(u"line_status"), Value("partial"));
    EXPECT_EQ(tuition.complete_bill(owner(), bill_id).message, SHORT);
    // A line stored as paid while short (older data) does not settle the bill either.
    store_line(1, Document{{"line_status", "paid"}});
    EXPECT_EQ(tuition.complete_bill(owner(), bill_id).message, SHORT);
    // The stored status says "paid", yet 999,999 is below 1,000,000, so the line counts as unpaid:
    // the amounts outweigh the status.
    EXPECT_TRUE(TuitionService::is_line_unpaid(line(1)));

    // Lowers the due to the 999,999 already paid. Now the amounts agree with the stored "paid",
    // student 0 is settled and student 2 is gone, so completion goes through.
    store_line(1, Document{{"amount_due", 999'999}});
    const ServiceResult done = tuition.complete_bill(as(UserRole::ACCOUNTANT), bill_id);
    EXPECT_EQ(done.message, QStringLiteral("Đã chuyển bảng học phí vào lịch sử thu."));
    EXPECT_EQ(bill().value(u"status"), Value("completed"));
    EXPECT_EQ(bill().value(u"completed_by"), Value(user_id));
    EXPECT_TRUE(bill().value(u"completed_at").is_date_time());
    EXPECT_EQ(audits(QStringLiteral("Hoàn thành bảng học phí: Toán A (Tháng 09/2025)")), 1);
    // Completing again succeeds with another message and must not log a second time, hence the
    // audit count that stays at 1.
    const ServiceResult twice = tuition.complete_bill(owner(), bill_id);
    EXPECT_TRUE(twice.ok);
    EXPECT_EQ(twice.message, QStringLiteral("Bảng học phí đã nằm trong lịch sử thu."));
    EXPECT_EQ(audits(QStringLiteral("Hoàn thành bảng học phí: Toán A (Tháng 09/2025)")), 1);

    // A completed bill keeps its lines but still takes edits.
    EXPECT_EQ(tuition.remove_student_line(owner(), bill_id, roster[1]).message,
              QStringLiteral("Bảng học phí đã hoàn thành — không thể xóa dòng."));
    EXPECT_EQ(tuition.sync_bill_roster(owner(), bill_id).message,
              QStringLiteral("Bảng học phí đã hoàn thành — không thể cập nhật danh sách."));
    EXPECT_TRUE(tuition.update_student_line(owner(), bill_id, roster[1], edit(999'999, "Làm tròn")).ok);

    // The last line stays.
    const QString single = add_fee_class(QStringLiteral("Một người"), 100'000, {roster[0]});
    ASSERT_TRUE(tuition.create_bills(owner(), bills_for({single}, CALC_MODE_FULL_MONTH)).ok);
    EXPECT_EQ(tuition.remove_student_line(owner(), bill_of(single)->value(u"_id").text(), roster[0]).message,
              QStringLiteral("Không thể xóa học viên cuối cùng trên bảng học phí."));
    // Changes a copy in memory only. A bill without lines has no unpaid line, but must not pass as
    // fully paid for that reason.
    Document empty = *bill_of(single);
    empty.set(QStringLiteral("lines"), Array{});
    EXPECT_FALSE(TuitionService::is_bill_fully_paid(empty));
}

TEST_F(TuitionBillTest, TheRosterSyncAddsNewcomersAndKeepsPayments) {
    make_bill(2);
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    const QString first = add_student(QStringLiteral("Mới Một"));
    const QString second = add_student(QStringLiteral("Mới Hai"));
    // The sum of the lists is a temporary, so roster keeps its two original students. The class
    // then holds the old ids first and the newcomers after them, which is the order expected of
    // the lines.
    Array ids;
    for (const QString& id : roster + QStringList{first, second})
        ids.push_back(oid(id));
    store(CLASSROOMS)
        ->update_one(Document{{"_id", oid(class_id)}},
                     Document{{"$set", Document{{"student_ids", ids}, {"name", "Toán A1"}}}});
    // Renames a student already on the bill, and the update above renames the class, so the sync
    // has to refresh existing names as well as add lines.
    store(QStringLiteral("students"))
        ->update_one(Document{{"_id", oid(roster[1])}},
                     Document{{"$set", Document{{"full_name", "Tên Mới"}}}});

    const ServiceResult synced = tuition.sync_bill_roster(owner(), bill_id);
    EXPECT_EQ(synced.message, QStringLiteral("Đã thêm 2 học viên mới vào bảng học phí."));
    EXPECT_EQ(synced.count, 2);
    // Held in a named variable so that the reference taken from as_array on the next line does not
    // point into a temporary.
    const Value lines_value = bill().value(u"lines");
    const Array& lines = lines_value.as_array();
    ASSERT_EQ(lines.size(), 4);
    // Lines already on the bill keep their places and their money; newcomers follow in class
    // order, each owing the full fee of 1,000,000.
    EXPECT_EQ(lines[0].as_document().value(u"amount_paid"), Value(1'000'000));
    EXPECT_EQ(lines[1].as_document().value(u"student_name"), Value("Tên Mới"));
    EXPECT_EQ(lines[2].as_document().value(u"student_id").text(), first);
    EXPECT_EQ(lines[3].as_document().value(u"student_name"), Value("Mới Hai"));
    EXPECT_EQ(lines[3].as_document().value(u"amount_due"), Value(1'000'000));
    EXPECT_EQ(bill().value(u"class_name"), Value("Toán A1"));
    // The entry uses the class name the bill had before this sync, "Toán A". The second sync
    // further down logs "Toán A1", and does so even though it adds nobody.
    EXPECT_EQ(audits(QStringLiteral("Cập nhật danh sách HV bảng HP Toán A 2025/09: +2 HV")), 1);

    const ServiceResult again = tuition.sync_bill_roster(owner(), bill_id);
    EXPECT_EQ(again.message, QStringLiteral("Danh sách học viên đã khớp với lớp hiện tại."));
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(audits(QStringLiteral("Cập nhật danh sách HV bảng HP Toán A1 2025/09: +0 HV")), 1);

    // A newcomer to a course pays the whole course.
    const QString course_class = add_fee_class(QStringLiteral("Khóa hè"), 700'000, {roster[0]});
    // Billed for three months at 700,000, so a student added later owes 3 × 700,000 = 2,100,000
    // and not one month's fee.
    CreateBillsOptions course = bills_for({course_class}, CALC_MODE_FULL_COURSE);
    course.course_months = 3;
    ASSERT_TRUE(tuition.create_bills(owner(), course).ok);
    store(CLASSROOMS)
        ->update_one(Document{{"_id", oid(course_class)}},
                     Document{{"$set", Document{{"student_ids", Array{oid(roster[0]), oid(first)}}}}});
    const Document course_bill = *bill_of(course_class);
    // The copy taken before the sync serves only for its id; the new line has to be read from the
    // bill fetched again.
    EXPECT_EQ(tuition.sync_bill_roster(owner(), course_bill.value(u"_id").text()).count, 1);
    EXPECT_EQ(line_of(*bill_of(course_class), first).value(u"amount_due"), Value(2'100'000));
}

TEST_F(TuitionBillTest, WhoMayChangeABill) {
    make_bill(2);
    const QString OWNERS_ONLY = QStringLiteral("Chỉ admin được xóa bảng học phí.");
    // Calls that share a refusal share a field: edit covers payment and line edit, complete covers
    // completion, roster sync and bank account, remove covers one line and erase the whole bill.
    struct Case {
        ActorScope actor;
        QString edit;
        QString complete;
        QString remove;
        QString erase;
    };
    const QString GROUP = QStringLiteral("Quản trị tổng chỉ được xem, không được ");
    // The wording depends on who asks. Roles that reach the bill but lack the right are told so,
    // group administrators in words of their own. Actors outside its campus or center get the same
    // answer as for a bill that does not exist, so the reply does not reveal it.
    const Case cases[] = {
        {as(UserRole::GROUP_ADMIN), GROUP + QStringLiteral("sửa học phí."),
         GROUP + QStringLiteral("cập nhật học phí."), GROUP + QStringLiteral("xóa học phí học viên."),
         OWNERS_ONLY},
        {as(UserRole::BRANCH_MANAGER, campus_a), QStringLiteral("Không có quyền sửa học phí."),
         QStringLiteral("Không có quyền cập nhật học phí."),
         QStringLiteral("Không có quyền xóa học phí học viên."), OWNERS_ONLY},
        {as(UserRole::TEACHER), QStringLiteral("Không có quyền sửa học phí."),
         QStringLiteral("Không có quyền cập nhật học phí."),
         QStringLiteral("Không có quyền xóa học phí học viên."), OWNERS_ONLY},
        {as(UserRole::SUPER_ADMIN), QStringLiteral("Không có quyền sửa học phí."),
         QStringLiteral("Không có quyền cập nhật học phí."),
         QStringLiteral("Không có quyền xóa học phí học viên."), OWNERS_ONLY},
        // An account whose stored role is unknown reads as STAFF, and staff
        // without the tuition page: neither has the right.
        {account(QStringLiteral("GIAM_DOC")), QStringLiteral("Không có quyền sửa học phí."),
         QStringLiteral("Không có quyền cập nhật học phí."),
         QStringLiteral("Không có quyền xóa học phí học viên."), OWNERS_ONLY},
        {account(QStringLiteral("STAFF"), {QStringLiteral("students")}),
         QStringLiteral("Không có quyền sửa học phí."), QStringLiteral("Không có quyền cập nhật học phí."),
         QStringLiteral("Không có quyền xóa học phí học viên."), OWNERS_ONLY},
        // An owner bound to the other campus, and one of another center, do not reach the bill.
        {as(UserRole::CENTER_OWNER, campus_b), BILL_NOT_FOUND, BILL_NOT_FOUND, BILL_NOT_FOUND,
         BILL_NOT_FOUND},
        {ActorScope{UserRole::CENTER_ADMIN, other_center, {}, user_id}, BILL_NOT_FOUND, BILL_NOT_FOUND,
         BILL_NOT_FOUND, BILL_NOT_FOUND},
    };
    // All actors work on the same bill, which is possible only because every call must be refused.
    // One that slipped through would also disturb the rows after it.
    for (const Case& c : cases) {
        EXPECT_EQ(
            tuition.mark_student_paid(c.actor, bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}}).message,
            c.edit);
        EXPECT_EQ(tuition.update_student_line(c.actor, bill_id, roster[0], edit(1'000'000)).message, c.edit);
        EXPECT_EQ(tuition.complete_bill(c.actor, bill_id).message, c.complete);
        EXPECT_EQ(tuition.sync_bill_roster(c.actor, bill_id).message, c.complete);
        EXPECT_EQ(tuition.update_bill_bank_account(c.actor, bill_id, {QStringLiteral("acc2"), center_doc()})
                      .message,
                  c.complete);
        EXPECT_EQ(tuition.remove_student_line(c.actor, bill_id, roster[0]).message, c.remove);
        EXPECT_EQ(tuition.delete_bill(c.actor, bill_id).message, c.erase);
    }
    // Checked once after all the refused calls: the first student is still unpaid and both lines
    // are still there.
    EXPECT_EQ(line(0).value(u"line_status"), Value("unpaid"));
    EXPECT_EQ(bill().value(u"lines").as_array().size(), 2);

    // Accountants and staff take payments; only owners and administrators delete.
    EXPECT_TRUE(
        tuition.mark_student_paid(as(UserRole::ACCOUNTANT), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}})
            .ok);
    EXPECT_TRUE(
        tuition.mark_student_paid(as(UserRole::STAFF), bill_id, roster[1], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    EXPECT_EQ(tuition.delete_bill(as(UserRole::ACCOUNTANT), bill_id).message, OWNERS_ONLY);
    // This owner is bound to campus_a, where the class is, and may delete; the owner bound to
    // campus_b in the table could not even find the bill.
    const ServiceResult deleted = tuition.delete_bill(as(UserRole::CENTER_OWNER, campus_a), bill_id);
    EXPECT_EQ(deleted.message, QStringLiteral("Đã xóa bảng học phí."));
    // Uses bill_of directly, because bill() would dereference a bill that is no longer there.
    EXPECT_FALSE(bill_of(class_id));
    EXPECT_EQ(audits(QStringLiteral("Xóa bảng học phí: Toán A (Tháng 09/2025)")), 1);
    EXPECT_EQ(tuition.delete_bill(owner(), bill_id).message, BILL_NOT_FOUND);
}

TEST_F(TuitionBillTest, TheReceivingAccountChangesOnTheBillAndTheClass) {
    make_bill(1);
    // The id is passed with spaces and must be stored without them. The account's number, bank
    // code and holder are written on the bill as well as its id.
    const ServiceResult changed =
        tuition.update_bill_bank_account(owner(), bill_id, {QStringLiteral(" acc2 "), center_doc()});
    EXPECT_EQ(changed.message, QStringLiteral("Đã cập nhật tài khoản nhận học phí."));
    EXPECT_EQ(bill().value(u"bank_account_id"), Value("acc2"));
    EXPECT_EQ(bill().value(u"bank_account_number"), Value("999888777"));
    EXPECT_EQ(bill().value(u"bank_bin"), Value("970416"));
    EXPECT_EQ(bill().value(u"bank_account_holder"), Value("SAO MAI"));
    // The class takes over the chosen account too, so the change is not limited to this one bill.
    EXPECT_EQ(stored(class_id)->value(u"bank_account_id"), Value("acc2"));
    EXPECT_EQ(audits(QStringLiteral("Đổi TK nhận học phí lớp Toán A: ACB 999888777")), 1);

    EXPECT_EQ(
        tuition.update_bill_bank_account(owner(), bill_id, {QStringLiteral("gone"), center_doc()}).message,
        QStringLiteral("Không tìm thấy tài khoản ngân hàng đã chọn."));
    // This center document has a name but no bank accounts, which gives another message than an id
    // that is not found among existing ones.
    EXPECT_EQ(
        tuition.update_bill_bank_account(owner(), bill_id, {QStringLiteral("acc1"), Document{{"name", "x"}}})
            .message,
        QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở."));
    // Both refusals must leave the account chosen at the start of the test.
    EXPECT_EQ(bill().value(u"bank_account_id"), Value("acc2"));
}

// A deduction recorded after the student paid lowers the line's due and
// owes back what was paid beyond it; lines built afterwards deduct it too.
TEST_F(TuitionBillTest, AnAdjustmentAfterPaymentLowersTheDueAndOwesTheRestBack) {
    make_bill(1);
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    // The student has paid 1,000,000. Deducting 300,000 lowers the due to 700,000, so the message
    // has to announce the other 300,000 as money to give back.
    TuitionAdjustmentData data = deduction(0, 300'000);
    const ServiceResult adjusted = TuitionAdjustmentService().create_adjustment(owner(), data);
    ASSERT_TRUE(adjusted.ok) << adjusted.message.toStdString();
    EXPECT_TRUE(adjusted.message.contains(QStringLiteral("cần hoàn 300,000 đ")));
    EXPECT_EQ(line(0).value(u"amount_due"), Value(700'000));
    // The amount still to collect is 0, not -300,000: what was paid beyond the due does not count
    // as a negative debt.
    EXPECT_EQ(TuitionService::bill_totals(bill()).remain, 0);

    const QString newcomer = add_student(QStringLiteral("Mới"));
    // Recorded while the newcomer has no line on the bill yet. It must still be accepted and take
    // effect later, when the sync builds the line.
    data.student_id = newcomer;
    ASSERT_TRUE(TuitionAdjustmentService().create_adjustment(owner(), data).ok);
    store(CLASSROOMS)
        ->update_one(Document{{"_id", oid(class_id)}},
                     Document{{"$set", Document{{"student_ids", Array{oid(roster[0]), oid(newcomer)}}}}});
    ASSERT_EQ(tuition.sync_bill_roster(owner(), bill_id).count, 1);
    // The sync must not apply the deduction a second time: student 0 stays at 700,000 and does not
    // drop to 400,000.
    EXPECT_EQ(line(0).value(u"amount_due"), Value(700'000));
    EXPECT_EQ(line_of(bill(), newcomer).value(u"amount_due"), Value(700'000));
    EXPECT_EQ(line_of(bill(), newcomer).value(u"adjustment_note"), Value("Nghỉ ốm"));
}
