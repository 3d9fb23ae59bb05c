/*
 * Seeds classes, asks for bills and compares the stored bills and the exact messages with amounts
 * worked out by hand. The parameterized tests cover the three ways of calculating (full month, by
 * attendance, full course), then repeated bills, classes that cannot be billed and requests
 * refused outright. The last test stages a rival insert against a unique index on the server. A
 * session's price is the fee divided by the month's sessions; holidays and adjustments come off in
 * that unit or as plain money, down to 0 at most. Seeding must be finished before create_bills,
 * which works from what is stored then.
 */
#include "db/indexes.h"
#include "services/tuition_fixture.h"
#include "support/counting_database.h"
#include "support/seams.h"

#include <limits>

namespace {

// 1,200,000 ÷ 9 sessions = 133,333.33, shown as 133,333 with commas between thousands. The class
// meets on Mondays and Wednesdays, and one Wednesday is a holiday.
const QString MONDAY_WEDNESDAY_NOTE = QStringLiteral("Trừ 1 buổi trùng lịch nghỉ (133,333 đ)");

}  // namespace

// The same rules with the data on the server stand-in and in the local copy.
class TuitionGenerationTest : public TuitionTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }
};

TEST_P(TuitionGenerationTest, FullMonthTakesHolidayClassDaysOff) {
    const QString an = add_student(QStringLiteral("Nguyễn An"));
    const QString binh = add_student(QStringLiteral("Trần Bình"));
    // Stays on the roster while inactive, so billing has to look at the student's own state and
    // not just at the roster.
    const QString left =
        add_student(QStringLiteral("Lê Nghỉ"), Document{{QStringLiteral("is_active"), false}});
    const QString id = add_fee_class(QStringLiteral("Toán A"), 1'200'000, {an, binh, left});
    add_slot(id, 0, QStringLiteral("08:00"), QStringLiteral("09:30"));
    add_slot(id, 0, QStringLiteral("14:00"), QStringLiteral("15:30"));  // the same day, counted once
    add_slot(id, 2);
    add_holiday(QStringLiteral("03/09/2025"));
    add_holiday(QStringLiteral("02/09/2025"));  // a Tuesday: no class that day

    // September 2025 starts on a Monday: Mondays 1, 8, 15, 22, 29 and Wednesdays 3, 10, 17, 24
    // make 9. planned still includes the holiday, which is counted apart.
    EXPECT_EQ(tuition.count_holiday_sessions_for_month(owner(), id, 2025, 9).planned, 9);
    const ServiceResult result = tuition.create_bills(owner(), bills_for({id}, CALC_MODE_FULL_MONTH));
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Đã tạo 1 bảng học phí."));
    EXPECT_EQ(result.count, 1);

    const Document bill = *bill_of(id);
    // The total stays at 9 with a holiday in it, because it is the divisor for the session price
    // and not the number of sessions left.
    EXPECT_EQ(bill.value(u"total_sessions"), Value(9));
    EXPECT_EQ(bill.value(u"holiday_sessions"), Value(1));
    EXPECT_EQ(bill.value(u"course_months"), Value(0));
    EXPECT_EQ(bill.value(u"notes"), Value("Đã trừ 1 buổi trùng lịch nghỉ"));
    EXPECT_EQ(bill.value(u"status"), Value("open"));
    // The options left these unset, so the defaults show: the month's last day, three note parts,
    // and the account flagged as default.
    EXPECT_EQ(bill.value(u"payment_deadline"), Value("30/09/2025"));
    EXPECT_EQ(bill.value(u"transfer_note_parts"), Value(Array{"name", "phone", "class"}));
    EXPECT_EQ(bill.value(u"bank_account_id"), Value("acc1"));
    EXPECT_EQ(bill.value(u"bank_account_number"), Value("0123456789"));
    ASSERT_EQ(bill.value(u"lines").as_array().size(), 2) << "inactive students get no line";
    for (const QString& student : {an, binh}) {
        const Document line = line_of(bill, student);
        EXPECT_EQ(line.value(u"base_amount"), Value(1'200'000));
        // 1,200,000 − 133,333 = 1,066,667. The base keeps the fee before deductions, so the two
        // amounts differ by the sum named in the note.
        EXPECT_EQ(line.value(u"amount_due"), Value(1'066'667));
        EXPECT_EQ(line.value(u"total_sessions"), Value(9));
        EXPECT_EQ(line.value(u"adjustment_note"), Value(MONDAY_WEDNESDAY_NOTE));
        EXPECT_EQ(line.value(u"line_status"), Value("unpaid"));
        // An unpaid line has no paid_at field at all, rather than an empty one.
        EXPECT_FALSE(line.contains(u"paid_at"));
    }
    EXPECT_EQ(line_of(bill, an).value(u"student_name"), Value("Nguyễn An"));
    // One entry covers the call, and its text carries the class count and the label of the calc
    // mode.
    EXPECT_EQ(audits(QStringLiteral("Tạo học phí tháng 09/2025: 1 lớp (Toàn tháng (học phí tháng))")), 1);
}

TEST_P(TuitionGenerationTest, ByAttendanceCountsOnlyPresenceInTheMonthsOwnSessions) {
    const QString once = add_student(QStringLiteral("Một buổi"));
    const QString twice = add_student(QStringLiteral("Hai buổi"));
    const QString trial = add_student(QStringLiteral("Học thử"));
    const QString id = add_fee_class(QStringLiteral("Anh B"), 1'000'000, {once, twice, trial});
    // A day is one session of the class whatever the statuses, so September has 3. The first
    // student is present once, the second twice, and the third comes to all three on trial without
    // being counted as present.
    add_session(id, 2025, 9, 3, {{once, "present"}, {twice, "present"}, {trial, "trial"}});
    add_session(id, 2025, 9, 10, {{once, "absent"}, {twice, "present"}, {trial, "trial"}});
    add_session(id, 2025, 9, 17, {{once, "excused"}, {trial, "trial"}});
    // Guards the month's lower edge: if this session slipped in, the divisor would be 4 and both
    // students would gain a presence.
    add_session(id, 2025, 8, 27, {{once, "present"}, {twice, "present"}});
    // More sessions after the month than a class's newest-200 read holds:
    // September must still be counted whole.
    for (int i = 0; i < 201; ++i) {
        // The days run from 1 October 2025 to 19 April 2026. The first student is present on each,
        // so a session leaking into September would raise that count above 1.
        const QDate day = QDate(2025, 10, 1).addDays(i);
        add_session(id, day.year(), day.month(), day.day(), {{once, "present"}});
    }

    const MonthAttendance counted = tuition.count_attendance_for_month(owner(), id, 2025, 9);
    EXPECT_EQ(counted.sessions, 3);
    EXPECT_EQ(counted.present.value(once), 1);
    EXPECT_EQ(counted.present.value(twice), 2);
    EXPECT_EQ(counted.present.value(trial), 0);

    // A class without sessions in the month would mean a division by 0. It still gets a bill, with
    // 0 due on the line.
    const QString empty_month = add_fee_class(QStringLiteral("Anh C"), 1'000'000, {once});
    const ServiceResult result =
        tuition.create_bills(owner(), bills_for({id, empty_month}, CALC_MODE_BY_ATTENDANCE));
    ASSERT_EQ(result.count, 2) << result.message.toStdString();

    const Document bill = *bill_of(id);
    EXPECT_EQ(bill.value(u"total_sessions"), Value(3));
    EXPECT_EQ(bill.value(u"holiday_sessions"), Value(0));
    struct Case {
        QString student;
        qint64 present;
        qint64 due;
    };
    // 1,000,000 ÷ 3 gives 333,333 for one presence. Two give 666,666.67, rounded to 666,667:
    // rounding comes after the multiplication, since 2 × 333,333 would be 666,666.
    for (const Case& c : {Case{once, 1, 333'333}, Case{twice, 2, 666'667}, Case{trial, 0, 0}}) {
        const Document line = line_of(bill, c.student);
        EXPECT_EQ(line.value(u"present_sessions"), Value(c.present)) << c.due;
        EXPECT_EQ(line.value(u"amount_due"), Value(c.due));
        // In this mode the base is the attended share of the fee, not the whole monthly fee.
        EXPECT_EQ(line.value(u"base_amount"), Value(c.due));
        EXPECT_EQ(line.value(u"line_status"), Value("unpaid")) << "nothing was deducted";
        EXPECT_EQ(line.value(u"payment_evidence"), Value(""));
    }
    // An amount of 0 does not by itself make a line exempt; that status needs a deduction that
    // brought it down to 0.
    const Document none = line_of(*bill_of(empty_month), once);
    EXPECT_EQ(none.value(u"amount_due"), Value(0));
    EXPECT_EQ(none.value(u"line_status"), Value("unpaid"));
}

TEST_P(TuitionGenerationTest, DeductionsRoundHalfToEvenAndAWholeDeductionExempts) {
    // February 2026 has eight Mondays and Wednesdays.
    QStringList students;
    // One student per case: the index ties the adjustments below to the rows of the case table.
    for (int i = 0; i < 7; ++i)
        students << add_student(QStringLiteral("HV %1").arg(i));
    const QString id = add_fee_class(QStringLiteral("Văn C"), 1'000'000, students);
    add_slot(id, 0);
    add_slot(id, 2);
    // A deduction is stated either as a number of sessions, priced from the class's month, or as
    // money. The money variant below leaves mode at its default.
    const auto sessions = [](int count, const char* note) {
        TuitionAdjustmentFields fields;
        fields.mode = ADJUSTMENT_MODE_SESSIONS;
        fields.exempt_sessions = count;
        fields.notes = QString::fromUtf8(note);
        return fields;
    };
    const auto amount = [](qint64 money, const char* note) {
        TuitionAdjustmentFields fields;
        fields.deduct_amount = money;
        fields.notes = QString::fromUtf8(note);
        return fields;
    };
    add_adjustment(students[0], id, 2026, 2, sessions(1, "Ốm 1 buổi"));
    // Exactly the whole fee, the boundary at which a line turns exempt.
    add_adjustment(students[1], id, 2026, 2, amount(1'000'000, "Bảo lưu"));
    // Ten sessions against the month's eight, to check that the amount stops at 0 instead of
    // turning negative.
    add_adjustment(students[2], id, 2026, 2, sessions(10, "Nghỉ dài"));
    // Two adjustments of one student add up: 1,000,000 − 150,000 = 850,000. The second has no
    // note, and the line then shows the first one's text with no stray separator.
    add_adjustment(students[3], id, 2026, 2, amount(100'000, "Tai nạn"));
    add_adjustment(students[3], id, 2026, 2, amount(50'000, ""));
    add_adjustment(students[4], id, 2026, 1, amount(300'000, "Tháng khác"));
    // A refund handed back still stands as a deduction; a cancelled adjustment does not.
    TuitionAdjustmentFields refunded = amount(200'000, "Đã hoàn");
    refunded.refund_required = true;
    refunded.refund_amount = 200'000;
    refunded.refund_status = REFUND_STATUS_DONE;
    add_adjustment(students[5], id, 2026, 2, refunded);
    add_adjustment(students[6], id, 2026, 2, amount(400'000, "Đã hủy"),
                   Document{{"status", "cancelled"}, {"is_active", false}});

    ASSERT_EQ(tuition.create_bills(owner(), bills_for({id}, CALC_MODE_FULL_MONTH, 2026, 2)).count, 1);
    const Document bill = *bill_of(id, 2026, 2);
    EXPECT_EQ(bill.value(u"total_sessions"), Value(8));
    // No holiday is stored here, so the bill's own note stays empty although its lines carry
    // adjustment notes.
    EXPECT_EQ(bill.value(u"notes"), Value(""));
    struct Case {
        int student;
        qint64 due;
        const char* status;
        const char* evidence;
        const char* note;
    };
    const Case cases[] = {
        {0, 875'000, "unpaid", "", "Ốm 1 buổi"},  // 1,000,000 ÷ 8 × 1
        {1, 0, "exempt", "Miễn", "Bảo lưu"},
        {2, 0, "exempt", "Miễn", "Nghỉ dài"},  // 1,250,000 off, floored at 0
        {3, 850'000, "unpaid", "", "Tai nạn"},
        {4, 1'000'000, "unpaid", "", ""},  // another month's adjustment
        {5, 800'000, "unpaid", "", "Đã hoàn"},
        {6, 1'000'000, "unpaid", "", ""},
    };
    for (const Case& c : cases) {
        const Document line = line_of(bill, students[c.student]);
        // The base stays at the full fee in each case, exempt lines included: adjustments move
        // amount_due alone.
        EXPECT_EQ(line.value(u"base_amount"), Value(1'000'000)) << c.student;
        EXPECT_EQ(line.value(u"amount_due"), Value(c.due)) << c.student;
        EXPECT_EQ(line.value(u"line_status"), Value(c.status)) << c.student;
        EXPECT_EQ(line.value(u"payment_evidence"), Value(c.evidence)) << c.student;
        EXPECT_EQ(line.value(u"adjustment_note"), Value(c.note)) << c.student;
    }

    // By attendance on an odd fee: both the line and the deduction are halves.
    const QString odd = add_fee_class(QStringLiteral("Văn D"), 100'005, {students[0], students[1]});
    add_session(odd, 2025, 9, 1, {{students[0], "present"}, {students[1], "present"}});
    add_session(odd, 2025, 9, 8, {{students[0], "present"}, {students[1], "present"}});
    // This class has no weekly slots, so the session taken off is priced from the 4 sessions held
    // in the month.
    add_adjustment(students[0], odd, 2025, 9, sessions(1, "Nửa tháng"));
    // These two sessions hold a record for the second student only. The first has none, yet both
    // come out at 2 of 4, so a missing record counts like an absence.
    add_session(odd, 2025, 9, 15, {{students[1], "absent"}});
    add_session(odd, 2025, 9, 22, {{students[1], "absent"}});
    ASSERT_EQ(tuition.create_bills(owner(), bills_for({odd}, CALC_MODE_BY_ATTENDANCE)).count, 1);
    // 50,002.5 lies exactly between two whole amounts: half to even picks 50,002, where rounding
    // halves up would give 50,003.
    const Document odd_bill = *bill_of(odd);
    // 100,005 ÷ 4 × 2 = 50,002.5 → 50,002; the one-session deduction 25,001.25 → 25,001.
    EXPECT_EQ(line_of(odd_bill, students[0]).value(u"base_amount"), Value(50'002));
    EXPECT_EQ(line_of(odd_bill, students[0]).value(u"amount_due"), Value(50'002 - 25'001));
    EXPECT_EQ(line_of(odd_bill, students[1]).value(u"amount_due"), Value(50'002));
}

TEST_P(TuitionGenerationTest, HolidaysCoverTheWholeMonthAndCrossTheNewYear) {
    const QString an = add_student(QStringLiteral("Nguyễn An"));
    // The whole calendar month counts, even the days before the class starts.
    const QString late_start = add_fee_class(QStringLiteral("Vào giữa tháng"), 900'000, {an},
                                             Document{{"expected_start_date", "15/09/2025"}});
    // The Wednesdays are 3, 10, 17 and 24. Counting from the start on the 15th would leave two,
    // miss the holiday and charge the full 900,000 instead of 900,000 ÷ 4 × 3 = 675,000.
    add_slot(late_start, 2);
    add_holiday(QStringLiteral("03/09/2025"));
    ASSERT_EQ(tuition.create_bills(owner(), bills_for({late_start}, CALC_MODE_FULL_MONTH)).count, 1);
    EXPECT_EQ(bill_of(late_start)->value(u"total_sessions"), Value(4));
    EXPECT_EQ(line_of(*bill_of(late_start), an).value(u"amount_due"), Value(675'000));

    const QString mondays = add_fee_class(QStringLiteral("Thứ hai"), 900'000, {an});
    add_slot(mondays, 0);
    // Stored only after the first class is billed, since it would close all of that class's
    // Wednesdays too.
    add_holiday(QStringLiteral("01/09/2025"), QStringLiteral("30/09/2025"));
    ASSERT_EQ(tuition.create_bills(owner(), bills_for({mondays}, CALC_MODE_FULL_MONTH)).count, 1);
    const Document line = line_of(*bill_of(mondays), an);
    // All five Mondays are off, and 900,000 ÷ 5 × 5 takes the whole fee. A holiday deduction
    // exempts a line just as an adjustment does.
    EXPECT_EQ(line.value(u"amount_due"), Value(0));
    EXPECT_EQ(line.value(u"line_status"), Value("exempt"));
    EXPECT_EQ(line.value(u"payment_evidence"), Value("Miễn"));
    EXPECT_EQ(line.value(u"adjustment_note"), Value("Trừ 5 buổi trùng lịch nghỉ (900,000 đ)"));

    // 30/12/2025 to 02/01/2026 is filed under 2025 and still closes 1 January.
    const QString thursdays = add_fee_class(QStringLiteral("Thứ năm"), 500'000, {an});
    add_slot(thursdays, 3);
    add_holiday(QStringLiteral("30/12/2025"), QStringLiteral("02/01/2026"));
    // The Thursdays of January 2026 are 1, 8, 15, 22 and 29, and the holiday catches the first.
    // Those of December are 4, 11, 18 and 25, all before it begins, so December loses none.
    const MonthClassDays january = tuition.count_holiday_sessions_for_month(owner(), thursdays, 2026, 1);
    EXPECT_EQ(january.planned, 5);
    EXPECT_EQ(january.holidays, 1);
    const MonthClassDays december = tuition.count_holiday_sessions_for_month(owner(), thursdays, 2025, 12);
    EXPECT_EQ(december.planned, 4);
    EXPECT_EQ(december.holidays, 0);
    // A malformed class id gives a zero count rather than an exception.
    EXPECT_EQ(tuition.count_holiday_sessions_for_month(owner(), QStringLiteral("x"), 2026, 1).planned, 0);
}

TEST_P(TuitionGenerationTest, ACourseBillCoversItsMonths) {
    const QString an = add_student(QStringLiteral("Nguyễn An"));
    const QString id = add_fee_class(QStringLiteral("Lý E"), 800'000, {an});
    add_slot(id, 0);
    add_slot(id, 2);
    CreateBillsOptions course = bills_for({id}, CALC_MODE_FULL_COURSE, 2025, 11);
    // The course is counted from the month in the options: November 2025 and two more, so it runs
    // into the next year.
    course.course_months = 3;
    const ServiceResult created = tuition.create_bills(owner(), course);
    ASSERT_TRUE(created.ok) << created.message.toStdString();
    EXPECT_EQ(created.message, QStringLiteral("Đã tạo 1 bảng học phí toàn khóa (1 bảng / lớp cho cả khóa)."));
    const Document bill = *bill_of(id, 2025, 11);
    EXPECT_EQ(bill.value(u"course_months"), Value(3));
    EXPECT_EQ(bill.value(u"holiday_sessions"), Value(0));
    // November alone has 4 Mondays and 4 Wednesdays. The three months together hold 26 class days,
    // so this figure describes the start month and not the course.
    EXPECT_EQ(bill.value(u"total_sessions"), Value(8));
    EXPECT_EQ(bill.value(u"notes"),
              Value("Toàn khóa 3 tháng (11/2025–01/2026) × 800,000 đ — 1 bảng cho cả khóa"));
    // 800,000 × 3 = 2,400,000 on a single line for the student, not one line per month.
    EXPECT_EQ(line_of(bill, an).value(u"amount_due"), Value(2'400'000));
    EXPECT_EQ(line_of(bill, an).value(u"base_amount"), Value(2'400'000));
    EXPECT_EQ(audits(QStringLiteral("Tạo học phí khóa từ 11/2025 (3 tháng): 1 lớp (Toàn khóa — 1 bảng cho cả "
                                    "khóa (HP tháng × số tháng))")),
              1);

    // No bill is filed under December itself. The course bill filed under November blocks it,
    // because its three months reach over December.
    const ServiceResult december =
        tuition.create_bills(owner(), bills_for({id}, CALC_MODE_FULL_MONTH, 2025, 12));
    EXPECT_FALSE(december.ok);
    EXPECT_EQ(december.message,
              QStringLiteral("Bỏ qua 1 lớp (đã có học phí kỳ này hoặc toàn khóa). Chi tiết: Lớp «Lý "
                             "E» đã thu theo khóa (Khóa 11/2025–01/2026) — bỏ qua tháng 12/2025."));
    // February lies past the open course, yet a second course is refused there, while a single
    // month passes below. A monthly bill is checked against the months the course covers; a new
    // course is stopped by the open one even outside them.
    CreateBillsOptions later = bills_for({id}, CALC_MODE_FULL_COURSE, 2026, 2);
    EXPECT_EQ(tuition.create_bills(owner(), later).message,
              QStringLiteral(
                  "Bỏ qua 1 lớp (đã có học phí kỳ này hoặc toàn khóa). Chi tiết: Lớp «Lý E» đã có học phí "
                  "toàn khóa (Khóa 11/2025–01/2026) — không tạo thêm."));
    EXPECT_TRUE(tuition.create_bills(owner(), bills_for({id}, CALC_MODE_FULL_MONTH, 2026, 2)).ok)
        << "February lies outside the course";

    // Written straight into the stored bill, past the service, so that the status is the one thing
    // that changes.
    store(TUITION_BILLS)
        ->update_one(Document{{QStringLiteral("_id"), bill.value(u"_id")}},
                     Document{{QStringLiteral("$set"), Document{{QStringLiteral("status"), "completed"}}}});
    EXPECT_TRUE(tuition.create_bills(owner(), bills_for({id}, CALC_MODE_FULL_MONTH, 2025, 12)).ok)
        << "a completed course no longer holds its months";
    // Only the start month of a new course is looked up: February's bill does not stop it.
    CreateBillsOptions from_january = bills_for({id}, CALC_MODE_FULL_COURSE, 2026, 1);
    // This has to come after the update above: the first course, while open, would have refused
    // it. It covers January and February, and February already has its monthly bill from earlier
    // in this test.
    from_january.course_months = 2;
    EXPECT_TRUE(tuition.create_bills(owner(), from_january).ok);

    // At most 36 months, as the dialog offers; a fee at the limit stops there.
    const QString big = add_fee_class(QStringLiteral("Lớn"), std::numeric_limits<qint64>::max() / 2, {an});
    CreateBillsOptions too_long = bills_for({big}, CALC_MODE_FULL_COURSE, 2027, 1);
    // One month past the longest course, then exactly the longest with the same options: the
    // refused call must leave no bill that would block the second.
    too_long.course_months = 37;
    EXPECT_EQ(tuition.create_bills(owner(), too_long).message,
              QStringLiteral("Số tháng của khóa phải từ 1 đến 36."));
    too_long.course_months = 36;
    ASSERT_TRUE(tuition.create_bills(owner(), too_long).ok);
    EXPECT_EQ(line_of(*bill_of(big, 2027, 1), an).value(u"amount_due"),
              Value(std::numeric_limits<qint64>::max()));
}

TEST_P(TuitionGenerationTest, TheSecondBillOfAMonthIsSkipped) {
    const QString an = add_student(QStringLiteral("Nguyễn An"));
    const QString id = add_fee_class(QStringLiteral("Toán A"), 500'000, {an});
    // The class has no slots: a full month without any session to count still yields a bill.
    ASSERT_TRUE(tuition.create_bills(owner(), bills_for({id}, CALC_MODE_FULL_MONTH)).ok);
    // Another calc mode is still the same class and month.
    const ServiceResult again = tuition.create_bills(owner(), bills_for({id}, CALC_MODE_BY_ATTENDANCE));
    // ok is false when no bill was created, even though the class was merely skipped.
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, QStringLiteral("Bỏ qua 1 lớp (đã có học phí kỳ này hoặc toàn khóa)."));
    EXPECT_EQ(again.count, 0);
    EXPECT_EQ(store(TUITION_BILLS)->count_documents({}), 1);
}

TEST_P(TuitionGenerationTest, ClassesThatCannotBeBilledBecomeDetails) {
    const QString an = add_student(QStringLiteral("Nguyễn An"));
    // The message gives its reasons in the order of these ids and stops after five, so the order
    // decides what appears. The unknown id and the second class without a fee come sixth and
    // seventh and are left out.
    QStringList ids;
    ids << add_fee_class(QStringLiteral("Không phí"), 0, {an}, {}, campus_a);
    ids << add_fee_class(QStringLiteral("Không học viên"), 500'000, {}, {}, campus_a);
    ids << add_fee_class(QStringLiteral("Đã xong"), 500'000, {an}, Document{{"class_status", "finished"}},
                         campus_a);
    // Ends on the day before the billed month begins, the closest a class can come to still
    // running in it.
    ids << add_fee_class(QStringLiteral("Hết hạn"), 500'000, {an},
                         Document{{"expected_start_date", "01/06/2025"}, {"expected_end_date", "31/08/2025"}},
                         campus_a);
    ids << add_fee_class(QStringLiteral("Cơ sở khác"), 500'000, {an}, {}, campus_b);
    ids << new_id().hex();
    ids << add_fee_class(QStringLiteral("Không phí 2"), 0, {an}, {}, campus_a);
    // The owner is narrowed to campus_a, which puts the class of campus_b out of reach. The
    // message then identifies that class by its id and does not give its name.
    const ServiceResult result = tuition.create_bills(
        ActorScope{UserRole::CENTER_OWNER, center, campus_a, user_id}, bills_for(ids, CALC_MODE_FULL_MONTH));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.count, 0);
    // The two counted as skipped are the finished and the expired class. A missing fee, an empty
    // roster and a class out of reach are listed as details without being counted.
    EXPECT_EQ(
        result.message,
        QStringLiteral(
            "Bỏ qua 2 lớp (đã có học phí kỳ này hoặc toàn khóa). Chi tiết: Lớp \"Không phí\" chưa quy "
            "định mức thu HP/tháng (cơ sở tính theo buổi / tháng / khóa — admin nhập khi tạo/sửa lớp).; "
            "Lớp \"Không học viên\" chưa có học viên.; Đã xong: lớp đã kết thúc / đã xóa — bỏ qua; Hết "
            "hạn: không còn học trong kỳ đã chọn — bỏ qua; Không truy cập được lớp ") +
            ids[4]);
    EXPECT_EQ(store(TUITION_BILLS)->count_documents({}), 0);

    // With no class counted as skipped, the message opens with the details instead of a count of
    // 0.
    const QString fee_only = add_fee_class(QStringLiteral("Chỉ phí 0"), 0, {an});
    EXPECT_TRUE(tuition.create_bills(owner(), bills_for({fee_only}, CALC_MODE_FULL_MONTH))
                    .message.startsWith(QStringLiteral("Chi tiết: ")));

    // A typed deadline is kept; an empty one is the month's last day.
    const QString leap = add_fee_class(QStringLiteral("Năm nhuận"), 500'000, {an},
                                       Document{{"expected_start_date", "01/01/2024"}});
    // February has 29 days in 2024, so the deadline must come from the calendar. The start date in
    // January 2024 puts the billed months inside the class's run.
    ASSERT_TRUE(tuition.create_bills(owner(), bills_for({leap}, CALC_MODE_FULL_MONTH, 2024, 2)).ok);
    EXPECT_EQ(bill_of(leap, 2024, 2)->value(u"payment_deadline"), Value("29/02/2024"));
    CreateBillsOptions typed = bills_for({leap}, CALC_MODE_FULL_MONTH, 2024, 3);
    // The spaces are trimmed before the deadline is stored. The named acc2 wins over the default
    // account, and the unknown note part is dropped while the other two keep their order.
    typed.payment_deadline = QStringLiteral(" 10/03/2024 ");
    typed.bank_account_id = QStringLiteral("acc2");
    typed.transfer_note_parts = QStringLiteral("hp, month, bogus");
    ASSERT_TRUE(tuition.create_bills(owner(), typed).ok);
    const Document march = *bill_of(leap, 2024, 3);
    EXPECT_EQ(march.value(u"payment_deadline"), Value("10/03/2024"));
    EXPECT_EQ(march.value(u"bank_account_id"), Value("acc2"));
    EXPECT_EQ(march.value(u"transfer_note_parts"), Value(Array{"hp", "month"}));
}

TEST_P(TuitionGenerationTest, RefusalsComeBeforeAnyClassIsRead) {
    const QString an = add_student(QStringLiteral("Nguyễn An"));
    const QString id = add_fee_class(QStringLiteral("Toán A"), 500'000, {an});
    struct Case {
        ActorScope actor;
        CreateBillsOptions options;
        QString message;
    };
    // This center has no bank_accounts field at all, not just an empty list.
    CreateBillsOptions no_account = bills_for({id}, CALC_MODE_FULL_MONTH);
    no_account.center = Document{{"name", "Không tài khoản"}};
    // SUPER_ADMIN lacks a center as well but gets the message about rights, so the role is checked
    // before the center. ACCOUNTANT passes the role check and stops at the missing center. The
    // STAFF accounts are stored while this table is built, before the first call.
    const Case cases[] = {
        {as(UserRole::TEACHER), bills_for({id}, CALC_MODE_FULL_MONTH),
         QStringLiteral("Không có quyền tạo học phí.")},
        {as(UserRole::BRANCH_MANAGER), bills_for({id}, CALC_MODE_FULL_MONTH),
         QStringLiteral("Không có quyền tạo học phí.")},
        {ActorScope{UserRole::SUPER_ADMIN, {}, {}, user_id}, bills_for({id}, CALC_MODE_FULL_MONTH),
         QStringLiteral("Không có quyền tạo học phí.")},
        {as(UserRole::GROUP_ADMIN), bills_for({id}, CALC_MODE_FULL_MONTH),
         QStringLiteral("Quản trị tổng chỉ được xem, không được tạo học phí.")},
        {ActorScope{UserRole::ACCOUNTANT, {}, {}, user_id}, bills_for({id}, CALC_MODE_FULL_MONTH),
         QStringLiteral("Không xác định được cơ sở.")},
        {as(UserRole::STAFF), bills_for({}, CALC_MODE_FULL_MONTH), QStringLiteral("Chọn ít nhất một lớp.")},
        {as(UserRole::STAFF), bills_for({id}, QStringLiteral("weekly")),
         QStringLiteral("Cách tính học phí không hợp lệ.")},
        {as(UserRole::ACCOUNTANT), no_account,
         QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở.")},
    };
    for (const Case& c : cases) {
        const ServiceResult result = tuition.create_bills(c.actor, c.options);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.count, 0);
    }
    EXPECT_EQ(store(TUITION_BILLS)->count_documents({}), 0);
    // The same class and month go through for an allowed role with full options, so the refusals
    // came from the actor or the options and not from the class.
    EXPECT_EQ(tuition.create_bills(as(UserRole::ACCOUNTANT), bills_for({id}, CALC_MODE_FULL_MONTH)).count, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, TuitionGenerationTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Ends the test names in Server for false and LocalCopy for true, so
                             // a failure shows which storage it belongs to.
                             return info.param ? "LocalCopy" : "Server";
                         });

// Another workstation stores the month's bill between the look-up and the
// insertion: the server's unique index refuses ours, and that is a detail.
TEST_F(TuitionTest, AnIndexRefusalIsReportedNotThrown) {
    // The unique index has to exist before the race: without it both bills of the same class and
    // month would be stored and nothing would be refused.
    create_index_set(*server_db());
    const QString an = add_student(QStringLiteral("Nguyễn An"));
    const QString id = add_fee_class(QStringLiteral("Toán A"), 500'000, {an});
    const QString other = add_fee_class(QStringLiteral("Văn B"), 500'000, {an});

    bool raced = false;
    // The hook is told the collection and whether the access is a write, so it can let the
    // service's look-up pass and slip the rival bill in just ahead of the service's own insertion.
    set_database_client_factory([&](const QString& uri) {
        return std::make_unique<CountingClient>(uri, [&](const QString& collection, bool write) {
            if (collection != TUITION_BILLS || !write || raced)
                return;
            // Set before the insert so that the hook acts once. The first write to the bills is
            // for the first class, and the second class is then billed undisturbed.
            raced = true;
            Document theirs =
                build_tuition_bill_doc(center, oid(id), 2025, 9, CALC_MODE_FULL_MONTH, 500'000, Array{});
            server_collection(TUITION_BILLS)->insert_one(theirs);
        });
    });
    // Seeding has already used the database, so the state is reset for the service to connect
    // through the new factory.
    reset_connection_state();
    const ServiceResult result = tuition.create_bills(owner(), bills_for({id, other}, CALC_MODE_FULL_MONTH));
    // Cleared before the asserts, because the factory holds references to this test's locals and a
    // failed ASSERT_TRUE returns at once.
    set_database_client_factory({});
    reset_connection_state();

    ASSERT_TRUE(raced);
    // One class lost the race and one was billed, and a single created bill is enough for ok.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.message,
              QStringLiteral("Đã tạo 1 bảng học phí. Bỏ qua 1 lớp (đã có học phí kỳ này hoặc toàn "
                             "khóa). Chi tiết: Lớp «Toán A» vừa được tạo học phí tháng 09/2025 ở máy "
                             "khác — bỏ qua."));
    // The rival's bill for the first class and ours for the second; the refused insertion left
    // nothing behind.
    EXPECT_EQ(server_collection(TUITION_BILLS)->count_documents({}), 2);
}
