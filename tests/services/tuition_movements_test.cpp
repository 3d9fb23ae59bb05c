/*
 * Drives tuition payments, deductions, refunds and cancellations through the services, then checks
 * that the journal, the profit report and the dashboard date and total the money alike. The base
 * fixture bills one class and steers the services' clock through `now`, so an operation lands on
 * the day a test sets beforehand. A second fixture adds a course bill and replays seeded random
 * operations against an in-memory ledger, which changes only when a service answers ok. A third
 * makes single writes fail and compares the stored line with running totals. Stored bills are read
 * again after each operation, so the checks see what was written.
 */
#include "core/errors.h"
#include "reports/profit_report.h"
#include "services/business_report_service.h"
#include "services/dashboard_service.h"
#include "services/tuition_adjustment_service.h"
#include "services/tuition_fixture.h"
#include "support/seams.h"
#include "utils/money.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Midday UTC leaves twelve hours on either side, so the calendar day stays the same when the
// instant is converted to a local zone less than twelve hours from UTC. Tests about day boundaries
// use utc() with exact hours instead.
qint64 noon(int year, int month, int day) {
    return DateTime::from_civil(year, month, day, 12).msecs();
}

// The signed sum of the entries dated in the year and month (any month when 0).
qint64 sum_of(const std::vector<JournalEntry>& entries, int year, int month = 0) {
    qint64 sum = 0;
    // Refund entries carry negative amounts, so a plain sum nets them: 1,000,000 received and
    // 300,000 handed back in one month gives 700,000.
    for (const JournalEntry& entry : entries)
        if (entry.date.year() == year && (month == 0 || entry.date.month() == month))
            sum += entry.amount;
    return sum;
}

// A stored time in milliseconds, whether the store gives it back as an
// instant or as ISO text; -1 for none.
qint64 ms_of(const Value& value) {
    if (value.is_date_time())
        return value.as_date_time().msecs();
    const std::optional<DateTime> instant = DateTime::from_iso(value.text());
    return instant ? instant->msecs() : -1;
}

}  // namespace

// One class with a fee of 1,000,000 and its bill of December 2025, on both
// stores; the clock is set by each step.
class MoneyMovesTest : public TuitionTest, public ::testing::WithParamInterface<bool> {
protected:
    // The test parameter chooses the store, so one test body runs once with false and once with
    // true where the suite is instantiated with both values.
    bool use_local_store() const override { return GetParam(); }

    // The order matters: students exist before the class that enrols them, and the clock is set
    // before the bill is created so that it is made on 1 December. The ASSERT comes before
    // bill_of() is dereferenced, because a bill that was not created would leave nothing to read
    // an id from.
    void SetUp() override {
        TuitionTest::SetUp();
        for (int i = 0; i < 2; ++i)
            roster << add_student(QStringLiteral("Học viên %1").arg(i));
        class_id = add_fee_class(QStringLiteral("Toán 9"), 1'000'000, roster, {}, campus_a);
        at(2025, 12, 1);
        const ServiceResult created =
            tuition.create_bills(owner(), bills_for({class_id}, CALC_MODE_FULL_MONTH, 2025, 12));
        ASSERT_TRUE(created.ok) << created.message.toStdString();
        bill_id = bill_of(class_id, 2025, 12)->value(u"_id").text();
    }

    // Only assigns `now`; the clock installed below reads that variable at each call, so services
    // see the new time at once. Nothing forces time forwards, and a test may step it back.
    void at(int year, int month, int day) { now = noon(year, month, day); }

    // Reads the bill from the store on each call and dereferences the result without a check, so
    // the bill must exist. The returned document is a copy: changing it alters nothing stored
    // until it is written back.
    Document bill() { return *bill_of(class_id, 2025, 12); }
    Document line(int student = 0) { return line_of(bill(), roster[student]); }

    // `amount_paid` is the new total on the line, not the part handed over now. With 1,000,000
    // already recorded, pay(1'200'000) records a movement of 200,000. A total below the recorded
    // one asks to lower what was received, which the service may refuse.
    ServiceResult pay(qint64 amount_paid, int student = 0, const QString& method = PAYMENT_METHOD_TRANSFER,
                      const QString& receipt = {}) {
        UpdateLineOptions options;
        // The stored due and note are sent back unchanged, so the edit concerns only the payment.
        options.amount_due = line(student).value(u"amount_due");
        options.adjustment_note = line(student).value(u"adjustment_note").text();
        options.amount_paid = Value(amount_paid);
        options.payment_method = method;
        options.receipt_number = receipt;
        return tuition.update_student_line(owner(), bill_id, roster[student], options);
    }

    // Returns the new adjustment's id, or an empty string when the service gives none. A failure
    // is reported with EXPECT, so the calling test carries on with that empty id. The service's
    // message is kept in `last_message` because some tests check whether it announces a refund.
    QString deduct(qint64 amount, int student = 0) {
        TuitionAdjustmentData data;
        data.student_id = roster[student];
        data.class_id = class_id;
        data.year = 2025;
        data.month = 12;
        data.deduct_amount = amount;
        data.notes = QStringLiteral("Nghỉ ốm");
        const ServiceResult made = adjustments.create_adjustment(owner(), data);
        EXPECT_TRUE(made.ok) << made.message.toStdString();
        last_message = made.message;
        return made.id.value_or(QString());
    }

    Document adjustment(const QString& id) {
        return *store(QStringLiteral("tuition_adjustments"))->find_one(Document{{"_id", oid(id)}});
    }

    // The tuition rows of the year's journal as the export writes them.
    std::vector<JournalEntry> journal(int year) {
        // Refund rows are appended after the payment rows, so index 0 is a payment whenever the
        // year has one. The combined list is not sorted by date.
        const JournalRows rows = BusinessReportService().journal_rows(owner(), year);
        std::vector<JournalEntry> tuition_rows = rows.tuition;
        tuition_rows.insert(tuition_rows.end(), rows.refunds.begin(), rows.refunds.end());
        return tuition_rows;
    }

    // The profit report's revenue of the month.
    qint64 profit_revenue(int year, int month) {
        // Feeds the stored bills and adjustments straight to the report builders, with a fixed
        // date at the end of 2026 instead of the test clock. A month without a value becomes -1,
        // so it cannot pass for a month whose revenue is 0.
        const std::vector<Document> bills = store(TUITION_BILLS)->find(Document{});
        const std::vector<Document> adjusted = store(QStringLiteral("tuition_adjustments"))->find(Document{});
        const MonthlyTotals totals = monthly_totals(
            build_income_rows(bills, {}, year, QDate(2026, 12, 31), adjusted), {}, year, QDate(2026, 12, 31));
        return totals.revenue[size_t(month - 1)].value_or(-1);
    }

    qint64 dashboard_collected(int year, int month) {
        return DashboardService().get_overview(owner(), DashboardPeriod{year, month, {}}).tuition_collected;
    }
    qint64 panel_revenue(int year, int month) {
        return DashboardService().get_yearly_finance_matrix(owner(), year).revenue[size_t(month - 1)];
    }

    // Every figure of money moved in the month, in one list to compare.
    std::vector<qint64> moved_in(int year, int month) {
        // The order is journal, profit report, dashboard, yearly matrix. When a comparison fails,
        // the position of the differing number tells which reader disagrees.
        return {sum_of(journal(year), year, month), profit_revenue(year, month),
                dashboard_collected(year, month), panel_revenue(year, month)};
    }

    qint64 now = noon(2025, 12, 1);
    // Declared after `now` because the lambda reads it through `this`: members are built in
    // declaration order and destroyed in reverse, so `now` is initialised before the clock exists
    // and outlives it.
    ScopedClock clock{[this] { return now; }};
    TuitionAdjustmentService adjustments;
    QStringList roster;
    QString class_id;
    QString bill_id;
    QString last_message;
};

// A fee paid in two parts, across the turn of the year: each part is its own
// movement and counts in the month it came in, wherever the figure is read.
TEST_P(MoneyMovesTest, APaymentInPartsCountsOnTheDayEachPartCame) {
    at(2025, 12, 20);
    ASSERT_TRUE(pay(300'000, 0, PAYMENT_METHOD_CASH, QStringLiteral("PT-01")).ok);
    at(2026, 1, 5);
    // Marking the line paid takes only what is missing: 1,000,000 due less 300,000 held gives a
    // movement of 700,000, dated by the clock on 5 January.
    const ServiceResult rest =
        tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}, std::nullopt});
    ASSERT_TRUE(rest.ok) << rest.message.toStdString();

    const std::vector<LineMovement> movements = line_movements(line());
    ASSERT_EQ(movements.size(), 2u);
    EXPECT_EQ(movements[0].amount, 300'000);
    EXPECT_EQ(movements[0].receipt_number, QStringLiteral("PT-01"));
    EXPECT_EQ(ms_of(movements[0].at), noon(2025, 12, 20));
    EXPECT_EQ(movements[0].recorded_by, user_id);
    EXPECT_EQ(movements[1].amount, 700'000);
    EXPECT_EQ(movements[1].payment_method, PAYMENT_METHOD_TRANSFER);
    EXPECT_EQ(line().value(u"amount_paid"), Value(1'000'000)) << "the sum";
    EXPECT_EQ(ms_of(line().value(u"paid_at")), noon(2026, 1, 5)) << "the latest";
    EXPECT_EQ(line().value(u"line_status"), Value("paid"));

    // The bill belongs to December 2025, yet the second part counts in January 2026. A figure
    // grouped by the bill's month would show 1,000,000 and 0 here instead of 300,000 and 700,000.
    EXPECT_EQ(moved_in(2025, 12), (std::vector<qint64>{300'000, 300'000, 300'000, 300'000}));
    EXPECT_EQ(moved_in(2026, 1), (std::vector<qint64>{700'000, 700'000, 700'000, 700'000}));
    const std::vector<JournalEntry> december = journal(2025);
    ASSERT_EQ(december.size(), 1u);
    EXPECT_EQ(december[0].evidence, QStringLiteral("PT-01"));
    // The second part has no receipt number, so its evidence is the label of the payment method.
    EXPECT_EQ(journal(2026).at(0).evidence, QStringLiteral("Chuyển khoản"));
}

// A line written before movements were kept reads as one payment at its paid_at.
TEST_P(MoneyMovesTest, ALineWithoutMovementsReadsAsOnePaymentAtItsTime) {
    // The line is edited in a copy and the whole array is written back to the store directly.
    // Going through the service would record a movement, and this case needs a paid line that has
    // none.
    Array lines = bill().value(u"lines").as_array();
    Document* stored = lines.mutable_values()[0].document_ptr();
    stored->set(QStringLiteral("amount_paid"), 1'000'000);
    stored->set(QStringLiteral("line_status"), LINE_STATUS_PAID);
    stored->set(QStringLiteral("payment_method"), PAYMENT_METHOD_CASH);
    stored->set(QStringLiteral("receipt_number"), QStringLiteral("PT-9"));
    stored->set(QStringLiteral("payment_evidence"), QStringLiteral("PT-9"));
    stored->set(QStringLiteral("paid_at"), DateTime(noon(2026, 1, 5)));
    store(TUITION_BILLS)
        ->update_one(Document{{"_id", oid(bill_id)}}, Document{{"$set", Document{{"lines", lines}}}});

    const std::vector<LineMovement> movements = line_movements(line());
    ASSERT_EQ(movements.size(), 1u);
    EXPECT_EQ(movements[0].amount, 1'000'000);
    // `recorded` is false because this movement was derived from the line's own amount and
    // paid_at, not read from a stored list.
    EXPECT_FALSE(movements[0].recorded);
    EXPECT_EQ(moved_in(2025, 12), (std::vector<qint64>{0, 0, 0, 0}));
    EXPECT_EQ(moved_in(2026, 1), (std::vector<qint64>{1'000'000, 1'000'000, 1'000'000, 1'000'000}));
    EXPECT_EQ(journal(2026).at(0).evidence, QStringLiteral("PT-9"));

    // A later payment keeps the first one where it was.
    at(2026, 2, 2);
    // Only the 200,000 above the old total is new money, dated 2 February. The derived payment has
    // to be kept as a movement of its own, otherwise the full 1,200,000 would shift to the later
    // date and January would lose its 1,000,000.
    ASSERT_TRUE(pay(1'200'000).ok);
    EXPECT_EQ(line_movements(line()).size(), 2u);
    EXPECT_EQ(sum_of(journal(2026), 2026, 1), 1'000'000);
    EXPECT_EQ(sum_of(journal(2026), 2026, 2), 200'000);
}

// Money received never leaves the books while its refund stays.
TEST_P(MoneyMovesTest, ExemptingOrRemovingARefundedLineKeepsTheYearBalanced) {
    at(2025, 12, 5);
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[1], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    at(2025, 12, 10);
    // The line is fully paid, so deducting 1,000,000 brings its due to 0 and leaves the whole
    // 1,000,000 to hand back. The refund stays pending, and amount_paid does not fall until it is
    // confirmed.
    const QString first = deduct(1'000'000, 0);
    EXPECT_EQ(adjustment(first).value(u"refund_status"), Value("pending"));
    EXPECT_EQ(adjustment(first).value(u"refund_amount"), Value(1'000'000));
    at(2025, 12, 12);
    ASSERT_TRUE(adjustments.mark_refunded(owner(), first).ok);
    EXPECT_EQ(line(0).value(u"amount_paid"), Value(0)) << "handed back";
    UpdateLineOptions exempt;
    exempt.amount_due = 0;
    exempt.adjustment_note = QStringLiteral("Nghỉ học");
    exempt.line_status = LINE_STATUS_EXEMPT;
    // Exempting is accepted because the confirmed refund has already brought the amount held to 0.
    const ServiceResult exempted = tuition.update_student_line(owner(), bill_id, roster[0], exempt);
    ASSERT_TRUE(exempted.ok) << exempted.message.toStdString();

    // The second student: removed while the refund is pending, then confirmed.
    const QString second = deduct(1'000'000, 1);
    // The line still holds 1,000,000, but the pending refund covers all of it, so removal is
    // accepted. The line moves to the bill's removed lines, where the later confirmation can still
    // lower its amount_paid.
    ASSERT_TRUE(tuition.remove_student_line(owner(), bill_id, roster[1]).ok);
    at(2025, 12, 15);
    ASSERT_TRUE(adjustments.mark_refunded(owner(), second).ok);

    // Two payments of 1,000,000 and two refunds of 1,000,000 cancel out. Dropping the payment of
    // the removed line while keeping its refund would leave -1,000,000.
    EXPECT_EQ(sum_of(journal(2025), 2025), 0);
    EXPECT_EQ(moved_in(2025, 12), (std::vector<qint64>{0, 0, 0, 0}));
    const Value removed = bill().value(REMOVED_LINES_FIELD);
    ASSERT_EQ(removed.as_array().size(), 1);
    EXPECT_EQ(removed.as_array()[0].as_document().value(u"amount_paid"), Value(0));
}

// Lowering "Đã đóng" is a refund, which only a refund handed back may be;
// a correction after one never counts it twice.
TEST_P(MoneyMovesTest, LoweringWhatWasReceivedNeedsARefundHandedBack) {
    at(2025, 12, 5);
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[1], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    const QString refund = deduct(300'000, 0);
    at(2025, 12, 8);
    ASSERT_TRUE(adjustments.mark_refunded(owner(), refund).ok);
    // Confirming the refund already lowered the line from 1,000,000 to 700,000, so entering
    // 700,000 changes no money. Recording another 300,000 here would count the same refund twice.
    const ServiceResult corrected = pay(700'000, 0);
    ASSERT_TRUE(corrected.ok) << corrected.message.toStdString();
    EXPECT_EQ(line(0).value(u"amount_paid"), Value(700'000));

    // Edited to nothing and unpaid with no refund on record: refused, nothing written.
    const Document before = line(1);
    UpdateLineOptions undo;
    undo.amount_due = 1'000'000;
    undo.amount_paid = Value(0);
    undo.line_status = LINE_STATUS_UNPAID;
    undo.payment_method = QString();
    const ServiceResult refused = tuition.update_student_line(owner(), bill_id, roster[1], undo);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("không thể giảm «Đã đóng»")))
        << refused.message.toStdString();
    EXPECT_EQ(line(1), before);

    // The first line contributes 1,000,000 less 300,000 handed back and the second its full
    // 1,000,000, which gives 1,700,000.
    EXPECT_EQ(sum_of(journal(2025), 2025, 12), 1'700'000);
    EXPECT_EQ(moved_in(2025, 12), (std::vector<qint64>{1'700'000, 1'700'000, 1'700'000, 1'700'000}));

    // Written by an older version: the refund handed back is not on the line
    // yet, and the correction records it once.
    Array lines = bill().value(u"lines").as_array();
    Document* stored = lines.mutable_values()[1].document_ptr();
    // Without its movements the line reads as a single payment of 1,000,000. The refund total is
    // set to 300,000 while no refund movement exists, so the handed-back money is known only from
    // the adjustment added below.
    stored->remove(LINE_MOVEMENTS_FIELD);
    stored->set(LINE_REFUNDS_FIELD, 300'000);
    store(TUITION_BILLS)
        ->update_one(Document{{"_id", oid(bill_id)}}, Document{{"$set", Document{{"lines", lines}}}});
    add_adjustment(roster[1], class_id, 2025, 12,
                   TuitionAdjustmentFields{.student_name = QStringLiteral("Học viên 1"),
                                           .deduct_amount = 300'000,
                                           .notes = QStringLiteral("Cũ"),
                                           .refund_required = true,
                                           .refund_amount = 300'000,
                                           .refund_status = REFUND_STATUS_DONE},
                   Document{{"refunded_at", DateTime(noon(2025, 12, 9))}});
    // The journal takes the 300,000 from the finished adjustment although the line does not show
    // it yet: 1,700,000 less 300,000 is 1,400,000.
    EXPECT_EQ(sum_of(journal(2025), 2025, 12), 1'400'000);
    ASSERT_TRUE(pay(700'000, 1).ok);
    EXPECT_EQ(line(1).value(u"amount_paid"), Value(700'000));
    EXPECT_EQ(sum_of(journal(2025), 2025, 12), 1'400'000) << "the correction is no second refund";
    // The edit to 700,000 used up the 300,000 handed back. Going down another 100,000 has no
    // refund behind it, so it is refused.
    EXPECT_FALSE(pay(600'000, 1).ok);
}

// A deduction lowers what is still asked first; only money received beyond
// the new due is owed back. Cancelling it gives the due back.
TEST_P(MoneyMovesTest, ADeductionLowersTheDueFirstAndItsCancellationGivesItBack) {
    at(2025, 12, 5);
    ASSERT_TRUE(pay(300'000, 0).ok);
    // The due falls from 1,000,000 to 500,000, still above the 300,000 received, so nothing is
    // owed back and 200,000 remains to pay.
    const QString partly = deduct(500'000, 0);
    EXPECT_FALSE(last_message.contains(QStringLiteral("cần hoàn"))) << last_message.toStdString();
    EXPECT_EQ(line(0).value(u"amount_due"), Value(500'000));
    EXPECT_EQ(TuitionService::line_remaining(line(0)), 200'000);
    EXPECT_EQ(adjustment(partly).value(u"refund_status"), Value("none"));
    EXPECT_EQ(adjustment(partly).value(u"due_lowered"), Value(500'000));

    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[1], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    // This line is paid in full, so the same kind of deduction leaves 1,000,000 held against a due
    // of 700,000, and the 300,000 beyond it must be handed back. The line still counts as paid.
    const QString paid_up = deduct(300'000, 1);
    EXPECT_TRUE(last_message.contains(QStringLiteral("cần hoàn 300,000 đ"))) << last_message.toStdString();
    EXPECT_EQ(line(1).value(u"amount_due"), Value(700'000));
    EXPECT_EQ(line(1).value(u"line_status"), Value("paid"));

    // Cancelling raises the due to 1,000,000 again. With 300,000 received the first line becomes
    // partial, while the second, whose pending 300,000 was never handed back, returns to fully
    // paid with no refund owed.
    ASSERT_TRUE(adjustments.cancel_adjustment(owner(), partly).ok);
    EXPECT_EQ(line(0).value(u"amount_due"), Value(1'000'000));
    EXPECT_EQ(line(0).value(u"line_status"), Value("partial"));
    ASSERT_TRUE(adjustments.cancel_adjustment(owner(), paid_up).ok);
    EXPECT_EQ(line(1).value(u"amount_due"), Value(1'000'000));
    EXPECT_EQ(line(1).value(u"line_status"), Value("paid"));
    EXPECT_EQ(parse_money(line(1).value(LINE_REFUNDS_FIELD)), 0);
    EXPECT_EQ(TuitionService::bill_totals(bill()).paid, 1'300'000);
}

namespace {

// The process's local zone for one test; tzset makes the C library read it.
class LocalZoneOfTest {
public:
    // The old value and whether it was set are both read before qputenv replaces it. The flag is
    // needed because qgetenv gives an empty array for an unset variable as well as for one set to
    // empty text.
    explicit LocalZoneOfTest(const char* zone)
        : _previous(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Restores the zone even when an ASSERT leaves the test early, so later tests in the process
    // do not inherit it. The second tzset is needed for the C library to take up the restored
    // value.
    ~LocalZoneOfTest() {
        if (_had)
            qputenv("TZ", _previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray _previous;
    bool _had = false;
};

qint64 utc(int year, int month, int day, int hour, int minute) {
    return DateTime::from_civil(year, month, day, hour, minute).msecs();
}

}  // namespace

// In Hanoi (UTC+7) the books date money by the center's own day: a payment
// made just after local midnight belongs to the new day (and month) though
// UTC still says the old one, one just before it to the old day. The
// dashboard's collected figure, its yearly matrix and the journal agree on
// every month and period, whether the page reads the figures and the matrix
// apart or together.
TEST_P(MoneyMovesTest, DashboardTuitionIsTheJournalSummedByLocalMonth) {
    // Declared before the first operation and alive to the end of the test, so payments are
    // recorded and figures are read under the same zone.
    const LocalZoneOfTest zone("Asia/Ho_Chi_Minh");
    // 00:30 on 1 December in Hanoi, still November in UTC: part of the fee.
    now = utc(2025, 11, 30, 17, 30);
    ASSERT_TRUE(pay(300'000, 0, PAYMENT_METHOD_CASH, QStringLiteral("PT-1")).ok);
    // The rest of the December bill at 00:10 on 1 January in Hanoi.
    now = utc(2025, 12, 31, 17, 10);
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[0], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    // The second student at 23:50 on 31 December in Hanoi.
    now = utc(2025, 12, 31, 16, 50);
    // The clock steps back twenty minutes here, from 00:10 on 1 January to 23:50 on 31 December.
    // The money must follow the time of each payment, not the order in which the payments were
    // recorded.
    ASSERT_TRUE(tuition.mark_student_paid(owner(), bill_id, roster[1], {PAYMENT_METHOD_TRANSFER, {}}).ok);
    // Part of it handed back at 00:20 on 1 February in Hanoi.
    now = utc(2026, 1, 20, 3, 0);
    // The deduction is created on 20 January and only leaves a refund pending. No money moves
    // until it is confirmed on 1 February local time, so January keeps its full 700,000.
    const QString refund = deduct(400'000, 1);
    now = utc(2026, 1, 31, 17, 20);
    ASSERT_TRUE(adjustments.mark_refunded(owner(), refund).ok);

    const std::vector<JournalEntry> rows_2025 = journal(2025);
    const std::vector<JournalEntry> rows_2026 = journal(2026);
    ASSERT_EQ(rows_2025.size(), 2u);
    for (const JournalEntry& entry : rows_2025)
        EXPECT_EQ(entry.date.month(), 12) << entry.amount;
    // Checks the exact day as well as the month: the payment made at 17:30 UTC on 30 November must
    // be dated 1 December.
    EXPECT_EQ(std::count_if(rows_2025.begin(), rows_2025.end(),
                            [](const JournalEntry& e) { return e.date == QDate(2025, 12, 1); }),
              1);
    ASSERT_EQ(rows_2026.size(), 2u);

    // November is listed with 0 to catch a payment dated by its UTC day. December holds 300,000 +
    // 1,000,000, January the remaining 700,000 and February the refund as -400,000.
    const struct {
        int year;
        int month;
        qint64 moved;
    } months[] = {{2025, 11, 0}, {2025, 12, 1'300'000}, {2026, 1, 700'000}, {2026, 2, -400'000}};
    for (const auto& m : months) {
        SCOPED_TRACE(std::to_string(m.month) + "/" + std::to_string(m.year));
        const std::vector<JournalEntry>& rows = m.year == 2025 ? rows_2025 : rows_2026;
        EXPECT_EQ(sum_of(rows, m.year, m.month), m.moved) << "journal";
        EXPECT_EQ(moved_in(m.year, m.month), (std::vector<qint64>{m.moved, m.moved, m.moved, m.moved}));
        const DashboardFigures together = DashboardService().get_overview_with_matrix(
            owner(), DashboardPeriod{m.year, m.month, {}}, m.year);
        EXPECT_EQ(together.stats.tuition_collected, m.moved);
        ASSERT_TRUE(together.matrix);
        EXPECT_EQ(together.matrix->revenue[size_t(m.month - 1)], m.moved);
    }

    // Quarters, whole years and all time: the same days summed.
    const struct {
        // A period may name a year, a month, a list of months or none of them. Month 12 without a
        // year covers December of every year, 1,300,000 here, and the empty period covers
        // everything: 1,300,000 + 700,000 - 400,000 = 1,600,000.
        DashboardPeriod period;
        qint64 collected;
    } periods[] = {{{2025, {}, {10, 11, 12}}, 1'300'000}, {{2026, {}, {1, 2, 3}}, 300'000},
                   {{2025, {}, {}}, 1'300'000},           {{2026, {}, {}}, 300'000},
                   {{std::nullopt, 12, {}}, 1'300'000},   {{}, 1'600'000}};
    for (const auto& p : periods) {
        const DashboardStats apart = DashboardService().get_overview(owner(), p.period);
        EXPECT_EQ(apart.tuition_collected, p.collected);
        // The matrix year is varied independently of the period, so a combined read that applied
        // the period's filter to the matrix, or the matrix year to the period's figures, would
        // differ from the separate reads.
        for (const int year : {2025, 2026}) {
            const DashboardFigures together =
                DashboardService().get_overview_with_matrix(owner(), p.period, year);
            EXPECT_EQ(together.stats.tuition_collected, apart.tuition_collected);
            EXPECT_EQ(together.stats.tuition_pending, apart.tuition_pending);
            EXPECT_EQ(together.stats.revenue_month, apart.revenue_month);
            EXPECT_EQ(together.stats.unpaid_students, apart.unpaid_students);
            const YearlyFinanceMatrix matrix = DashboardService().get_yearly_finance_matrix(owner(), year);
            ASSERT_TRUE(together.matrix);
            EXPECT_EQ(together.matrix->revenue, matrix.revenue);
            EXPECT_EQ(together.matrix->expense, matrix.expense);
            EXPECT_EQ(together.matrix->year_profit, matrix.year_profit);
        }
    }
}

// Runs each test of the suite once per store. The lambda supplies the readable suffix that
// replaces the parameter's index in the test name.
INSTANTIATE_TEST_SUITE_P(Stores, MoneyMovesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });

namespace {

// The test's own ledger of the money on the bills: what each line is asked
// and holds, what each adjustment lowered and owes back, and the money that
// moved, by day.
struct LedgerLine {
    // Index into `bill_ids` and `class_ids`: 0 is the monthly bill, 1 the course bill.
    int bill = 0;
    QString student;
    qint64 due = 0;
    // Money received less refunds confirmed. A pending refund is still included, because that
    // money has not been handed back yet.
    qint64 held = 0;
    bool removed = false;
};

// None marks a deduction that owed nothing back, so confirming it as a refund must fail. Pending
// can become Done or Cancelled, None can become Cancelled, and Done and Cancelled are final.
enum class RefundState { None, Pending, Done, Cancelled };

// Keeps what the deduction actually did, not the amount asked for. A deduction of 800,000 on a due
// of 500,000 lowers it by only 500,000, and cancelling must give back exactly that.
struct LedgerAdjustment {
    QString id;
    // Index into Ledger::lines, so an adjustment chosen at random can be applied to its own line
    // whichever line the current step picked.
    size_t line = 0;
    qint64 lowered = 0;
    qint64 refund = 0;
    RefundState state = RefundState::None;
};

struct Ledger {
    std::vector<LedgerLine> lines;
    std::vector<LedgerAdjustment> adjustments;
    std::map<std::pair<int, int>, qint64> moved;  // (year, month) → money in less money back

    qint64 pending(size_t line) const {
        qint64 sum = 0;
        for (const LedgerAdjustment& a : adjustments)
            if (a.line == line && a.state == RefundState::Pending)
                sum += a.refund;
        return sum;
    }
    // The part of the held money that no pending refund covers: 1,000,000 held with 300,000
    // pending gives 700,000. Exempting or removing a line is expected to succeed only when this is
    // 0.
    qint64 unrefunded(size_t line) const { return std::max<qint64>(0, lines[line].held - pending(line)); }
    // Adding through operator[] creates the month's entry, which remains even if later amounts
    // bring it back to 0. check_figures relies on this to ask the dashboard about months that had
    // movement but net to nothing.
    void move(const QDate& day, qint64 amount) { moved[{day.year(), day.month()}] += amount; }
};

}  // namespace

// Random sequences of money operations on a monthly bill and a course bill,
// with fixed seeds, against the ledger: every answer is the one the ledger
// expects, every stored line says what the ledger says after every step, no
// line ever owes back more than it holds, and after each sequence every
// figure of money moved agrees with the ledger month by month.
class MoneyLedgerTest : public MoneyMovesTest {
protected:
    // The course bill spans 3 months at 500,000, so each of its lines starts at 1,500,000, the
    // amount run_sequence assumes. Both id lists are filled in the same order because a ledger
    // line uses one index for the two of them.
    void SetUp() override {
        MoneyMovesTest::SetUp();
        for (int i = 0; i < 2; ++i)
            course_roster << add_student(QStringLiteral("Khóa %1").arg(i));
        course_class = add_fee_class(QStringLiteral("Hè 2026"), 500'000, course_roster, {}, campus_a);
        CreateBillsOptions course = bills_for({course_class}, CALC_MODE_FULL_COURSE, 2025, 12);
        course.course_months = 3;
        ASSERT_TRUE(tuition.create_bills(owner(), course).ok);
        bill_ids = {bill_id, bill_of(course_class, 2025, 12)->value(u"_id").text()};
        class_ids = {class_id, course_class};
    }

    Document stored_bill(int bill) { return *bill_of(class_ids[size_t(bill)], 2025, 12); }

    // The stored line of a ledger line, from the bill's lines or its removed ones.
    std::optional<Document> stored_line(const LedgerLine& line) {
        const Document bill = stored_bill(line.bill);
        for (const QString& list : {QStringLiteral("lines"), REMOVED_LINES_FIELD}) {
            const Value items = bill.value(list);
            for (const Value& item : items.as_array())
                if (item.as_document().value(u"student_id").text() == line.student)
                    return item.as_document();
        }
        return std::nullopt;
    }

    // A line found nowhere is accepted only if the ledger says it was removed and holds nothing.
    // Otherwise due, paid amount and the signed sum of the movements are compared, so a stored
    // total that no longer matches its own history fails even when the total itself is right.
    void check_lines(const Ledger& ledger, const std::string& where) {
        for (const LedgerLine& line : ledger.lines) {
            const std::optional<Document> stored = stored_line(line);
            if (!stored) {
                // Only a line that never moved money leaves the bill for good.
                EXPECT_TRUE(line.removed && line.held == 0) << where;
                continue;
            }
            EXPECT_EQ(parse_money(stored->value(u"amount_due")), line.due) << where;
            EXPECT_EQ(parse_money(stored->value(u"amount_paid")), line.held) << where;
            // Refunds promised on the line less those already moved, which is what is still to be
            // handed back. It must not exceed the amount paid, or confirming the refunds would
            // take the line below zero.
            const qint64 owed_back =
                parse_money(stored->value(LINE_REFUNDS_FIELD)) - line_refunds_moved(*stored);
            EXPECT_LE(owed_back, parse_money(stored->value(u"amount_paid")))
                << where << " owes back too much";
            qint64 sum = 0;
            for (const LineMovement& movement : line_movements(*stored))
                sum += movement.signed_amount();
            EXPECT_EQ(sum, line.held) << where << " movements add up to the amount paid";
        }
    }

    void check_figures(const Ledger& ledger, const std::string& where) {
        for (int year : {2025, 2026}) {
            const std::vector<JournalEntry> rows = journal(year);
            // Loaded once per year and indexed by month below, because it already holds all twelve
            // months.
            const YearlyFinanceMatrix panel = DashboardService().get_yearly_finance_matrix(owner(), year);
            for (int month = 1; month <= 12; ++month) {
                const auto found = ledger.moved.find({year, month});
                const qint64 expected = found == ledger.moved.end() ? 0 : found->second;
                const std::string at = where + " " + std::to_string(month) + "/" + std::to_string(year);
                EXPECT_EQ(sum_of(rows, year, month), expected) << at << " journal";
                EXPECT_EQ(profit_revenue(year, month), expected) << at << " profit report";
                EXPECT_EQ(panel.revenue[size_t(month - 1)], expected) << at << " finance panel";
                // The dashboard is asked only about months with a ledger entry, since each call
                // loads an overview of its own. Months without movement are still checked against
                // 0 through the other three figures.
                if (expected != 0 || found != ledger.moved.end()) {
                    EXPECT_EQ(dashboard_collected(year, month), expected) << at << " dashboard";
                }
            }
        }
        // The tuition page's figures: each bill's due and collected as the lines stand.
        for (int bill = 0; bill < 2; ++bill) {
            const Document stored = stored_bill(bill);
            qint64 due = 0;
            qint64 paid = 0;
            for (const LedgerLine& line : ledger.lines) {
                const std::optional<Document> on_bill = stored_line(line);
                // Removed and exempt lines are outside the page's totals. Exemption is read from
                // the stored status because the ledger does not track it; such a line can still
                // hold money awaiting a refund, which would otherwise be added to `paid`.
                if (line.bill != bill || line.removed || !on_bill ||
                    on_bill->value(u"line_status").text() == LINE_STATUS_EXEMPT)
                    continue;
                due += line.due;
                paid += line.held;
            }
            const BillTotals totals = TuitionService::bill_totals(stored);
            EXPECT_EQ(totals.due, due) << where << " page due of bill " << bill;
            EXPECT_EQ(totals.paid, paid) << where << " page collected of bill " << bill;
        }
    }

    // One sequence of `steps` random operations; returns how many ran.
    int run_sequence(unsigned seed, int steps) {
        // The output of mt19937 for a given seed is set by the C++ standard, and plain modulo is
        // used instead of a library distribution, whose results may differ between
        // implementations. A failing seed and step can therefore be replayed anywhere.
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        Ledger ledger;
        for (int bill = 0; bill < 2; ++bill) {
            const QStringList& students = bill == 0 ? roster : course_roster;
            for (const QString& student : students)
                ledger.lines.push_back({bill, student, bill == 0 ? 1'000'000 : 1'500'000, 0, false});
        }
        QDate today(2025, 12, 1);
        for (int step = 0; step < steps; ++step) {
            // Advances 0 to 8 days, so several operations can share a day. Twenty steps add at
            // most 160 days, which ends by 10 May 2026 and stays inside the two years that
            // check_figures reads.
            today = today.addDays(pick(9));
            at(today.year(), today.month(), today.day());
            const size_t l = size_t(pick(int(ledger.lines.size())));
            // The reference stays valid through the step because `lines` is not resized once the
            // sequence has begun.
            LedgerLine& line = ledger.lines[l];
            const QString bill = bill_ids[size_t(line.bill)];
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            UpdateLineOptions edit;
            // An edit sends a due with it, so the ledger's current one is used to leave it
            // unchanged unless the exempting case overwrites it.
            edit.amount_due = line.due;
            edit.adjustment_note = QStringLiteral("Sổ kiểm tra");
            switch (pick(8)) {
                case 0: {  // a part paid
                    // Between 100,000 and 600,000, without regard to what is still due, so
                    // overpaid lines occur and later deductions meet them.
                    const qint64 part = 100'000 * (1 + pick(6));
                    edit.amount_paid = Value(line.held + part);
                    edit.payment_method = PAYMENT_METHOD_TRANSFER;
                    const ServiceResult result =
                        tuition.update_student_line(owner(), bill, line.student, edit);
                    EXPECT_EQ(result.ok, !line.removed) << where << " " << result.message.toStdString();
                    if (result.ok) {
                        line.held += part;
                        ledger.move(today, part);
                    }
                    break;
                }
                case 1: {  // paid in full
                    const ServiceResult result =
                        tuition.mark_student_paid(owner(), bill, line.student,
                                                  {PAYMENT_METHOD_CASH, QStringLiteral("PT-%1").arg(step)});
                    // Refused on a removed line, and on a line with nothing due that still holds
                    // money no refund covers. A due of 0 with nothing uncovered is accepted.
                    const bool expected = !line.removed && (line.due > 0 || ledger.unrefunded(l) == 0);
                    EXPECT_EQ(result.ok, expected) << where << " " << result.message.toStdString();
                    // When the line already holds its due or more, the call succeeds without
                    // moving money: with 700,000 due and 1,000,000 held, nothing is added.
                    if (result.ok && line.due > line.held) {
                        ledger.move(today, line.due - line.held);
                        line.held = line.due;
                    }
                    break;
                }
                case 2: {  // a deduction
                    const qint64 amount = 100'000 * (1 + pick(10));
                    TuitionAdjustmentData data;
                    data.student_id = line.student;
                    data.class_id = class_ids[size_t(line.bill)];
                    data.year = 2025;
                    data.month = 12;
                    data.deduct_amount = amount;
                    data.notes = QStringLiteral("Nghỉ");
                    const qint64 unrefunded = ledger.unrefunded(l);
                    const ServiceResult result = adjustments.create_adjustment(owner(), data);
                    EXPECT_TRUE(result.ok) << where << " " << result.message.toStdString();
                    if (!result.ok)
                        break;
                    LedgerAdjustment adjustment{*result.id, l, 0, 0, RefundState::None};
                    // A deduction on a removed line is accepted but lowers nothing and owes
                    // nothing back, so the entry keeps its zeros and the state None.
                    if (!line.removed) {
                        adjustment.lowered = std::min(line.due, amount);
                        line.due -= adjustment.lowered;
                        // The refund is the uncovered money beyond the new due, capped at the
                        // deduction. With 1,200,000 held, 1,000,000 due and 100,000 deducted, the
                        // due becomes 900,000 and the excess 300,000, yet only 100,000 is owed
                        // back; the earlier overpayment is not this deduction's to return.
                        adjustment.refund = std::min(amount, std::max<qint64>(0, unrefunded - line.due));
                        if (adjustment.refund > 0)
                            adjustment.state = RefundState::Pending;
                    }
                    ledger.adjustments.push_back(adjustment);
                    break;
                }
                case 3: {  // a refund handed back
                    // With no adjustment to choose, the step does nothing but still counts, which
                    // keeps the number of steps fixed. The check also protects pick(), which
                    // cannot take 0.
                    if (ledger.adjustments.empty())
                        break;
                    LedgerAdjustment& adjustment =
                        ledger.adjustments[size_t(pick(int(ledger.adjustments.size())))];
                    const ServiceResult result = adjustments.mark_refunded(owner(), adjustment.id);
                    EXPECT_EQ(result.ok, adjustment.state == RefundState::Pending)
                        << where << " " << result.message.toStdString();
                    if (result.ok) {
                        adjustment.state = RefundState::Done;
                        // Goes through the adjustment's own line, which may differ from `line`.
                        // The amount held falls only now, on confirmation, and the money counts in
                        // today's month rather than in that of the deduction.
                        ledger.lines[adjustment.line].held -= adjustment.refund;
                        ledger.move(today, -adjustment.refund);
                    }
                    break;
                }
                case 4: {  // an adjustment cancelled
                    if (ledger.adjustments.empty())
                        break;
                    LedgerAdjustment& adjustment =
                        ledger.adjustments[size_t(pick(int(ledger.adjustments.size())))];
                    const ServiceResult result = adjustments.cancel_adjustment(owner(), adjustment.id);
                    EXPECT_EQ(result.ok, adjustment.state != RefundState::Done)
                        << where << " " << result.message.toStdString();
                    // Cancelling a second time is answered with ok but must change nothing, and
                    // without this test the ledger would give the due back twice. The amount held
                    // is left alone because a pending refund never left it.
                    if (result.ok && adjustment.state != RefundState::Cancelled) {
                        ledger.lines[adjustment.line].due += adjustment.lowered;
                        adjustment.state = RefundState::Cancelled;
                    }
                    break;
                }
                case 5: {  // exempted
                    edit.amount_due = 0;
                    edit.line_status = LINE_STATUS_EXEMPT;
                    const ServiceResult result =
                        tuition.update_student_line(owner(), bill, line.student, edit);
                    // Money that no pending refund covers blocks the exemption, since the line
                    // would otherwise keep a payment with nothing due for it.
                    EXPECT_EQ(result.ok, !line.removed && ledger.unrefunded(l) == 0)
                        << where << " " << result.message.toStdString();
                    if (result.ok)
                        line.due = 0;
                    break;
                }
                case 6: {  // the line removed
                    // Counts the bill's remaining lines, this one included, so `left > 1` means
                    // another would stay. The last line of a bill cannot be removed.
                    int left = 0;
                    for (const LedgerLine& other : ledger.lines)
                        left += other.bill == line.bill && !other.removed;
                    const ServiceResult result = tuition.remove_student_line(owner(), bill, line.student);
                    EXPECT_EQ(result.ok, !line.removed && ledger.unrefunded(l) == 0 && left > 1)
                        << where << " " << result.message.toStdString();
                    if (result.ok)
                        line.removed = true;
                    break;
                }
                case 7: {  // "Đã đóng" lowered with no refund handed back: refused
                    if (line.held <= 0 || line.removed)
                        break;
                    // Lowers by 200,000, or to 0 when less is held. Every confirmed refund has
                    // already been taken off `held`, so none is left to justify the lower figure
                    // and the edit must be refused.
                    edit.amount_paid = Value(line.held - std::min<qint64>(line.held, 200'000));
                    edit.payment_method = PAYMENT_METHOD_TRANSFER;
                    const ServiceResult result =
                        tuition.update_student_line(owner(), bill, line.student, edit);
                    EXPECT_FALSE(result.ok) << where;
                    break;
                }
            }
            check_lines(ledger, where);
            // Stops at the first wrong step, because later ones would only repeat the same
            // disagreement. The monthly figures are then skipped too.
            if (::testing::Test::HasFailure())
                return step + 1;
        }
        check_figures(ledger, "seed " + std::to_string(seed));
        return steps;
    }

    QStringList course_roster;
    QString course_class;
    QStringList bill_ids;
    QStringList class_ids;
};

// Runs eight seeds of twenty steps on each store. The seeds are fixed, so every run covers the
// same operations, and a new seed starts only while nothing has failed.
TEST_P(MoneyLedgerTest, RandomSequencesAgreeWithTheLedger) {
    // Each sequence starts from fresh bills: the fixture's, then new ones.
    constexpr int SEQUENCES = 8;
    constexpr int STEPS = 20;
    int operations = 0;
    for (unsigned seed = 1; seed <= SEQUENCES && !HasFailure(); ++seed) {
        if (seed > 1) {
            for (const QString& id : bill_ids)
                ASSERT_TRUE(tuition.delete_bill(owner(), id).ok);
            // The new ledger starts without adjustments, and profit_revenue reads this whole
            // collection. Refunds left from the previous seed would be counted against the new
            // bills.
            store(QStringLiteral("tuition_adjustments"))->delete_many(Document{});
            // The previous sequence left the clock at a later date; the new bills must be created
            // on 1 December like the fixture's.
            at(2025, 12, 1);
            ASSERT_TRUE(
                tuition.create_bills(owner(), bills_for({class_id}, CALC_MODE_FULL_MONTH, 2025, 12)).ok);
            CreateBillsOptions course = bills_for({course_class}, CALC_MODE_FULL_COURSE, 2025, 12);
            course.course_months = 3;
            ASSERT_TRUE(tuition.create_bills(owner(), course).ok);
            // New bills have new ids, so the list must be filled again. `class_ids` stays as it is
            // because the classes are reused.
            bill_ids = {bill_of(class_id, 2025, 12)->value(u"_id").text(),
                        bill_of(course_class, 2025, 12)->value(u"_id").text()};
        }
        operations += run_sequence(seed, STEPS);
    }
    // 8 × 20 = 160 steps; a smaller count shows that a sequence stopped early.
    EXPECT_EQ(operations, SEQUENCES * STEPS);
}

INSTANTIATE_TEST_SUITE_P(Stores, MoneyLedgerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });

// A payment sequence on one line with the first write of one step, to the
// bills or to the adjustments, failing, for every step in turn. A step that
// fails leaves the line and the adjustments as they were; one that succeeds
// despite a failed second write keeps the money right. Either way the books
// agree with what succeeded and the line never owes back more than it holds.
class MoneyFaultTest : public MoneyMovesTest {};

TEST_P(MoneyFaultTest, AFailedWriteAtAnyStepLeavesTheMoneyRight) {
    constexpr int STEPS = 6;
    int runs = 0;
    for (const QString& failing : {TUITION_BILLS, QStringLiteral("tuition_adjustments")}) {
        // One step is faulted per run and the remaining ones still execute, so the runs also cover
        // what follows a failure. Two collections and six steps make twelve runs.
        for (int faulted = 0; faulted < STEPS; ++faulted) {
            SCOPED_TRACE(failing.toStdString() + " fails at step " + std::to_string(faulted));
            // A class and bill of its own for each run.
            at(2025, 12, 1);
            // The run number makes the class name unique, which is how the journal rows of this
            // run are picked out at the end.
            const QString student = add_student(QStringLiteral("Lỗi %1").arg(runs));
            const QString cls =
                add_fee_class(QStringLiteral("Lỗi %1").arg(runs), 1'000'000, {student}, {}, campus_a);
            ASSERT_TRUE(tuition.create_bills(owner(), bills_for({cls}, CALC_MODE_FULL_MONTH, 2025, 12)).ok);
            const QString bill = bill_of(cls, 2025, 12)->value(u"_id").text();
            ++runs;

            // These three follow what has succeeded: the line's due, the money held apart from
            // pending refunds, and the net amount the journal should show.
            qint64 due = 1'000'000;
            qint64 held = 0;  // and not owed back
            qint64 books = 0;
            // Filled only when the matching deduction succeeds. After a failed one the id stays
            // empty, so the step that confirms or cancels it is expected to fail and leave
            // everything unchanged.
            QString big;
            QString small;
            qint64 big_lowered = 0;
            qint64 big_refund = 0;
            qint64 small_lowered = 0;
            qint64 small_refund = 0;
            const auto deduction = [&](qint64 amount) {
                TuitionAdjustmentData data;
                data.student_id = student;
                data.class_id = cls;
                data.year = 2025;
                data.month = 12;
                data.deduct_amount = amount;
                data.notes = QStringLiteral("Nghỉ");
                return adjustments.create_adjustment(owner(), data);
            };
            // The index of each step matches its case in the switch below. With no failure the
            // money runs: 300,000 paid; 1,000,000 paid; 400,000 deducted, leaving 600,000 due and
            // held; that refund confirmed; 100,000 deducted, leaving 500,000; and that deduction
            // cancelled, which ends at 600,000 due, held and in the books.
            const std::function<ServiceResult()> steps[STEPS] = {
                [&] {
                    UpdateLineOptions part;
                    part.amount_due = 1'000'000;
                    part.amount_paid = Value(300'000);
                    part.payment_method = PAYMENT_METHOD_TRANSFER;
                    return tuition.update_student_line(owner(), bill, student, part);
                },
                [&] {
                    return tuition.mark_student_paid(owner(), bill, student, {PAYMENT_METHOD_TRANSFER, {}});
                },
                [&] { return deduction(400'000); },
                [&] { return adjustments.mark_refunded(owner(), big); },
                [&] { return deduction(100'000); },
                [&] { return adjustments.cancel_adjustment(owner(), small); },
            };
            for (int step = 0; step < STEPS; ++step) {
                at(2025, 12, 2 + step);
                const std::optional<Document> line_before = line_of(*bill_of(cls, 2025, 12), student);
                const qint64 adjustments_before =
                    store(QStringLiteral("tuition_adjustments"))->count_documents({});
                if (step == faulted)
                    FileServerFaults::fail_next_writes(1, failing);
                ServiceResult result = ServiceResult::failure(QStringLiteral("not run"));
                try {
                    // A failed write may surface as a failed result or as a DatabaseError. Both
                    // become a failure here, so the same checks apply whichever way the service
                    // reports it.
                    result = steps[step]();
                } catch (const DatabaseError& error) {
                    result = ServiceResult::failure(error.message());
                }
                // A step that never writes to the chosen collection leaves its fault waiting.
                // Clearing it keeps the failure from striking a later step.
                FileServerFaults::clear();
                const Document line = line_of(*bill_of(cls, 2025, 12), student);
                if (!result.ok) {
                    EXPECT_EQ(line, *line_before) << "step " << step << ": " << result.message.toStdString();
                    EXPECT_EQ(store(QStringLiteral("tuition_adjustments"))->count_documents({}),
                              adjustments_before)
                        << "step " << step;
                } else {
                    // A deduction lowers the due first and owes back what is
                    // held beyond it; its cancellation gives both back.
                    const auto deducted = [&](qint64 amount, qint64& lowered, qint64& refund) {
                        lowered = std::min(due, amount);
                        due -= lowered;
                        // `held` already excludes refunds still pending, so the excess is measured
                        // against uncovered money. If the second payment failed, 300,000 is held;
                        // deducting 400,000 leaves 600,000 due and no refund.
                        refund = std::min(amount, std::max<qint64>(0, held - due));
                        held -= refund;
                    };
                    switch (step) {
                        case 0:
                            held += 300'000;
                            books += 300'000;
                            break;
                        case 1:
                            // Adds what was missing: 700,000 after a successful first payment, or
                            // the full 1,000,000 when that one failed.
                            books += due - held;
                            held = due;
                            break;
                        case 2:
                            big = *result.id;
                            deducted(400'000, big_lowered, big_refund);
                            break;
                        case 3:
                            // `held` was already lowered when the deduction was made, so
                            // confirming the refund changes only the books. This differs from the
                            // ledger above, where the amount held falls on confirmation.
                            books -= big_refund;
                            break;
                        case 4:
                            small = *result.id;
                            deducted(100'000, small_lowered, small_refund);
                            break;
                        case 5:
                            due += small_lowered;
                            held += small_refund;
                            break;
                    }
                }
                const qint64 owed_back =
                    parse_money(line.value(LINE_REFUNDS_FIELD)) - line_refunds_moved(line);
                EXPECT_LE(owed_back, parse_money(line.value(u"amount_paid"))) << "step " << step;
                // Compared after failed steps too, against totals that did not change, so a
                // half-written operation shows up at once.
                EXPECT_EQ(TuitionAdjustmentService::unrefunded_payment(line), held) << "step " << step;
                EXPECT_EQ(parse_money(line.value(u"amount_due")), due) << "step " << step;
            }
            qint64 journal_sum = 0;
            // `runs` was increased after the class was named, so the current class carries the
            // previous number. The journal covers the whole year and includes earlier runs'
            // classes, hence the filter by name.
            const QString class_name = QStringLiteral("Lỗi %1").arg(runs - 1);
            for (const JournalEntry& entry : journal(2025)) {
                if (entry.class_name == class_name)
                    journal_sum += entry.amount;
            }
            EXPECT_EQ(journal_sum, books);
        }
    }
    EXPECT_EQ(runs, 2 * STEPS);
}

// Runs with the parameter false only, so use_local_store() answers false and the failed writes are
// exercised on the server store alone.
INSTANTIATE_TEST_SUITE_P(Server, MoneyFaultTest, ::testing::Values(false));
