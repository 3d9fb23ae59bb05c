/*
 * Checks how a tuition adjustment is turned into a deduction, a lowered bill line and possibly a
 * refund, and who may create, confirm, cancel or list one. A first test calls the pure calculation
 * with plain documents. The others seed a class, students and bills straight into the store, act
 * through the service, then read the stored documents back and compare them. The fixture's boolean
 * parameter chooses the store, so each of those tests runs once per store. Bills must be seeded
 * before the adjustment that should see them, because the refund is worked out when the adjustment
 * is created.
 */
#include "services/tuition_adjustment_service.h"

#include "core/date_time.h"
#include "models/student.h"
#include "models/tuition.h"
#include "models/tuition_adjustment.h"
#include "services/classroom_fixture.h"
#include "support/collections.h"
#include "support/object_ids.h"
#include "support/seams.h"
#include "utils/money.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The same answer is expected for an unknown id, a malformed id and an id belonging to another
// center, so a caller cannot tell these cases apart.
const QString NOT_FOUND = QStringLiteral("Không tìm thấy phát sinh.");

// Holds just the three fields the calculation is tested on. They are passed as Value so that rows
// can supply text, a null mode or negative numbers, as a stored document might.
Document adjustment(const Value& mode, const Value& deduct_amount, const Value& exempt_sessions) {
    return Document{{"mode", mode}, {"deduct_amount", deduct_amount}, {"exempt_sessions", exempt_sessions}};
}

}  // namespace

// In sessions mode the deduction is the fee divided by the session count, times the exempt
// sessions, with halves rounded to the even neighbour: 100,005 / 2 = 50,002.5 gives 50,002, while
// 100,007 / 2 = 50,003.5 gives 50,004. Unusable input, such as a zero base, a negative count or
// grouped digits, gives 0 and no error. Any mode other than sessions is read as an amount.
TEST(TuitionDeduction, SessionsAreThePerSessionFeeRoundedHalfToEven) {
    const struct {
        const char* what;
        Document adjustment;
        DeductionBase base;
        qint64 deduction;
    } rows[] = {
        {"one of eight sessions", adjustment("sessions", 0, 1), {1000000, 8}, 125000},
        {"a half goes to the even neighbour", adjustment("sessions", 0, 1), {100005, 2}, 50002},
        {"three halves go up to the even neighbour", adjustment("sessions", 0, 1), {100007, 2}, 50004},
        {"division first", adjustment("sessions", 0, 3), {1000000, 7}, 428571},
        {"more sessions than the base deduct more than the fee",
         adjustment("sessions", 0, 10),
         {1000000, 8},
         1250000},
        {"no session base", adjustment("sessions", 0, 1), {1000000, 0}, 0},
        {"no fee", adjustment("sessions", 0, 1), {0, 8}, 0},
        {"negative sessions", adjustment("sessions", 0, -2), {1000000, 8}, 0},
        {"sessions as text", adjustment("sessions", 0, "2"), {1000000, 8}, 250000},
        {"sessions mode ignores the amount", adjustment("sessions", 999, 0), {1000000, 8}, 0},
        {"amount", adjustment("amount", 300000, 5), {1000000, 8}, 300000},
        {"amount as text, half to even", adjustment("amount", "300000.5", 0), {1000000, 8}, 300000},
        {"unreadable amount", adjustment("amount", "300,000", 0), {1000000, 8}, 0},
        {"negative amount", adjustment("amount", -5, 0), {1000000, 8}, 0},
        {"no mode is amount", adjustment(Value(), 70000, 3), {1000000, 8}, 70000},
        {"unknown mode is amount", adjustment("days", 70000, 3), {1000000, 8}, 70000},
    };
    std::vector<Document> all;
    qint64 sum = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(TuitionAdjustmentService::compute_deduction(row.adjustment, row.base), row.deduction);
        // The total takes one base for all the adjustments it is given, so only rows measured
        // against 1,000,000 over 8 sessions can be added up here. They come to 2,365,000, well
        // above the monthly fee, so a cap at the fee would show as a failure.
        if (row.base.monthly_fee == 1000000 && row.base.total_sessions == 8) {
            all.push_back(row.adjustment);
            sum += row.deduction;
        }
    }
    EXPECT_EQ(TuitionAdjustmentService::total_deduction_for_student(all, {1000000, 8}), sum) << "uncapped";
    // A student without adjustments owes the full fee: the empty list sums to 0.
    EXPECT_EQ(TuitionAdjustmentService::total_deduction_for_student({}, {1000000, 8}), 0);
}

// Adjustments on the server stand-in and, for the rules that depend on the
// store (conditional updates, filters), in the local copy too.
class TuitionAdjustmentServiceTest : public ClassroomServiceTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }

    // The base fixture is set up first because the class and the student are written using its
    // center and campuses. The class's fee of 1,000,000 is the figure behind the session
    // estimates. The student's name is padded with spaces on purpose: later tests expect it
    // trimmed in adjustments and audit entries.
    void SetUp() override {
        ClassroomServiceTest::SetUp();
        math = add_class(QStringLiteral("Toán 10A"), campus_a, Document{{"monthly_fee", 1000000}});
        an = add_student(QStringLiteral(" Lê Văn An "), campus_a);
    }
    // Injected write failures are cleared before the base teardown, so one that was armed but
    // never triggered cannot break the cleanup or the next test.
    void TearDown() override {
        FileServerFaults::clear();
        ClassroomServiceTest::TearDown();
    }

    // Writes the student straight to the store, so no service rule or permission is involved. An
    // empty in_center means the fixture's own center; passing another one makes a student the
    // tested actors should not reach. Returns the id as hex text, the form the service takes.
    QString add_student(const QString& name, const QString& campus, const QString& in_center = {}) {
        StudentFields fields;
        fields.branch_id = campus;
        Document doc = build_student_doc(in_center.isEmpty() ? center : in_center, name, fields);
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        store(QStringLiteral("students"))->insert_one(doc);
        return id.hex();
    }

    // A bill of the class starting in the month, with the students' paid
    // amounts: a line with money paid is paid up (its due is what was paid)
    // unless a due is given; one without owes 1,000,000.
    QString add_bill(const QString& class_id, int year, int month, qint64 total_sessions,
                     const std::vector<std::pair<QString, qint64>>& paid,
                     const QString& mode = CALC_MODE_FULL_MONTH, int course_months = 0,
                     std::optional<qint64> due = std::nullopt) {
        std::vector<TuitionLine> lines;
        // Paying up the line by default makes a whole deduction refundable: with 500,000 paid the
        // due is also 500,000, so a deduction of 300,000 leaves a due of 200,000 and 300,000 held
        // beyond it. Tests about partly paid lines must pass the due themselves.
        for (const auto& [student, amount] : paid)
            lines.push_back(build_tuition_line(
                student, {.amount_due = due.value_or(amount > 0 ? amount : 1000000), .amount_paid = amount}));
        // The bill is filed under campus A whatever the class, and its monthly fee is fixed at
        // 1,000,000. The session total is the divisor for session estimates, and 0 stands for a
        // bill without a session base.
        Document doc = build_tuition_bill_doc(
            center, class_id, year, month, mode, 1000000, lines,
            {.branch_id = campus_a, .total_sessions = total_sessions, .course_months = course_months});
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        store(BILLS)->insert_one(doc);
        return id.hex();
    }

    // A valid form for 2025 that tests alter one field at a time. The deduction is a Value so that
    // typed text can be tried as well as numbers, and the note is padded to show that it is stored
    // trimmed.
    static TuitionAdjustmentData amount_data(const QString& student, const QString& class_id, Value deduct,
                                             int month = 5) {
        return {.student_id = student,
                .class_id = class_id,
                .year = 2025,
                .month = month,
                .adjustment_type = QStringLiteral("medical"),
                .mode = QStringLiteral("amount"),
                .deduct_amount = std::move(deduct),
                .exempt_sessions = 0,
                .notes = QStringLiteral(" Ốm ")};
    }
    // The amount is left at 0, so any deduction found in the stored document must have been worked
    // out from the sessions.
    static TuitionAdjustmentData sessions_data(const QString& student, const QString& class_id, int sessions,
                                               int month = 5) {
        TuitionAdjustmentData data = amount_data(student, class_id, 0, month);
        data.mode = QStringLiteral("sessions");
        data.exempt_sessions = sessions;
        return data;
    }

    // Despite its name this creates nothing: it looks up the document a result points to, so
    // calling it twice on one result is harmless. A failed result is reported and yields an empty
    // document, which avoids reading an absent id.
    Document created(const ServiceResult& result) {
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        if (!result.id)
            return {};
        return store(ADJUSTMENTS)->find_one(Document{{"_id", oid(*result.id)}}).value_or(Document{});
    }
    // For tests that need the id alone. A refusal fails the test but does not stop it, and the id
    // is then empty.
    QString create(const TuitionAdjustmentData& data) {
        const ServiceResult result = service.create_adjustment(owner(), data);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.id.value_or(QString());
    }
    // Matches the whole action text, so a count of 1 proves both the wording of the entry and that
    // it was written once.
    qint64 audits(const QString& action) {
        return store(QStringLiteral("audit_logs"))->count_documents(Document{{"action", action}});
    }
    // Reads the store afresh on each call, so it shows what the service really wrote and not an
    // earlier copy. An unknown id gives an empty document.
    Document stored_adjustment(const QString& id) {
        return store(ADJUSTMENTS)->find_one(Document{{"_id", oid(id)}}).value_or(Document{});
    }

    TuitionAdjustmentService service;
    QString math;
    QString an;
};

// The deduction lowers the month's due first; only money received beyond the
// new due is owed back, never more than the deduction, and starts pending.
TEST_P(TuitionAdjustmentServiceTest, ADeductionLowersTheDueAndOnlyMoneyBeyondItIsOwedBack) {
    // Each line starts with a due of 1,000,000 and loses 300,000, so the new due is 700,000. The
    // refund is what was paid beyond that: 1,000,000 gives 300,000, 800,000 gives 100,000, and
    // 200,000 gives nothing. The last row has no line to lower, so its message mentions neither a
    // refund nor a lowered due.
    const struct {
        const char* what;
        std::optional<qint64> paid;  // none: the student has no line on the bill
        qint64 deduct;
        bool required;
        qint64 refund;
        const char* refund_status;
        const char* message;
    } rows[] = {
        {"paid in full", 1000000, 300000, true, 300000, "pending",
         "Đã ghi phát sinh học phí. Học viên đã đóng 1,000,000 đ — cần hoàn 300,000 đ (chờ xác nhận «Đã hoàn "
         "tiền»). Đã trừ 300,000 đ vào học phí tháng 01/2025 của học viên."},
        {"paid beyond the new due", 800000, 300000, true, 100000, "pending",
         "Đã ghi phát sinh học phí. Học viên đã đóng 800,000 đ — cần hoàn 100,000 đ (chờ xác nhận «Đã hoàn "
         "tiền»). Đã trừ 300,000 đ vào học phí tháng 02/2025 của học viên."},
        {"paid less than the new due", 200000, 300000, false, 0, "none",
         "Đã ghi phát sinh học phí. Đã trừ 300,000 đ vào học phí tháng 03/2025 của học viên."},
        {"paid nothing", 0, 300000, false, 0, "none",
         "Đã ghi phát sinh học phí. Đã trừ 300,000 đ vào học phí tháng 04/2025 của học viên."},
        {"no line on the bill", std::nullopt, 300000, false, 0, "none", "Đã ghi phát sinh học phí."},
    };
    // Each row gets its own month, so the bills stay apart. The expected messages name months 01
    // to 04, which ties them to the order of the rows.
    int month = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString other = add_student(QStringLiteral("Khác"), campus_a);
        const QString student = add_student(QStringLiteral("Học viên"), campus_a);
        // The other student always comes first, so the checks below can rely on index 0 being the
        // bystander and index 1, when present, the adjusted student.
        std::vector<std::pair<QString, qint64>> paid{{other, 900000}};
        if (row.paid)
            paid.emplace_back(student, *row.paid);
        // The due is given explicitly because the helper would otherwise treat a part payment as
        // paid up, and a payment of 200,000 would then produce a refund.
        const QString bill_id = add_bill(math, 2025, month, 8, paid, CALC_MODE_FULL_MONTH, 0, 1000000);
        const Document bill_before = *store(BILLS)->find_one(Document{{"_id", oid(bill_id)}});

        const ServiceResult result =
            service.create_adjustment(owner(), amount_data(student, math, row.deduct, month));
        EXPECT_EQ(result.message, QString::fromUtf8(row.message));
        const Document doc = created(result);
        EXPECT_EQ(doc["refund_required"], Value(row.required));
        EXPECT_EQ(doc["refund_amount"], Value(row.refund));
        EXPECT_EQ(doc["refund_status"], Value(row.refund_status));
        // The amount paid is recorded as it stood at creation, and a student without a line on the
        // bill counts as having paid 0.
        EXPECT_EQ(doc["amount_paid_at_create"], Value(row.paid.value_or(0)));
        EXPECT_EQ(doc["deduct_amount"], Value(row.deduct));
        const Document bill_after = *store(BILLS)->find_one(Document{{"_id", oid(bill_id)}});
        EXPECT_EQ(bill_after.value(u"lines").as_array()[0], bill_before.value(u"lines").as_array()[0])
            << "another student's line is left alone";
        // With a line, the payment stays as it was while the due and the refund count change.
        // Without one, the bill's lines must be exactly as before.
        if (row.paid) {
            const Document line = bill_after.value(u"lines").as_array()[1].as_document();
            EXPECT_EQ(line.value(u"amount_paid"), Value(*row.paid));
            EXPECT_EQ(parse_money(line.value(u"refund_amount")), row.refund)
                << "the refund counted on the line";
            EXPECT_EQ(line.value(u"amount_due"), Value(700000)) << "the line owes less";
        } else {
            EXPECT_EQ(bill_after.value(u"lines"), bill_before.value(u"lines"));
        }
        ++month;
    }
}

// Fixes the full shape of a new document, in field order, so a field that is added, dropped or
// moved shows up here. The amount is given as text to show that typed digits are accepted.
TEST_P(TuitionAdjustmentServiceTest, TheStoredAdjustmentAndItsAuditEntry) {
    const ServiceResult result = service.create_adjustment(owner(), amount_data(an, math, "150000"));
    Document doc = created(result);
    // The id differs on each run and its place among the keys is not under test, so it is taken
    // out before the key lists are compared.
    doc.remove(u"_id");
    EXPECT_EQ(doc.keys(), (QStringList{"created_at",
                                       "updated_at",
                                       "center_id",
                                       "branch_id",
                                       "student_id",
                                       "class_id",
                                       "year",
                                       "month",
                                       "adjustment_type",
                                       "mode",
                                       "deduct_amount",
                                       "exempt_sessions",
                                       "student_name",
                                       "class_name",
                                       "notes",
                                       "refund_required",
                                       "refund_amount",
                                       "refund_status",
                                       "amount_paid_at_create",
                                       "due_lowered",
                                       "status",
                                       "is_active",
                                       "created_by"}));
    EXPECT_EQ(doc["branch_id"], Value(oid(campus_a))) << "the class's campus";
    EXPECT_EQ(doc["student_name"], Value("Lê Văn An"));
    EXPECT_EQ(doc["class_name"], Value("Toán 10A"));
    EXPECT_EQ(doc["notes"], Value("Ốm"));
    EXPECT_EQ(doc["status"], Value("active"));
    // Compared as text because the two stores hold this id in different types; the check on the
    // type itself follows for the server alone.
    EXPECT_EQ(doc["created_by"].text(), user_id);
    if (!GetParam()) {
        EXPECT_TRUE(doc["created_by"].is_object_id()) << "the local copy keeps other ids as text";
    }
    EXPECT_EQ(audits(QStringLiteral("Phát sinh HP Lê Văn An (Ốm đau) T05/2025")), 1);

    // A type outside the list is stored as "other" but named as given in the trail.
    TuitionAdjustmentData odd = amount_data(an, math, 1000, 9);
    odd.adjustment_type = QStringLiteral("flood");
    EXPECT_EQ(created(service.create_adjustment(owner(), odd))["adjustment_type"], Value("other"));
    EXPECT_EQ(audits(QStringLiteral("Phát sinh HP Lê Văn An (flood) T09/2025")), 1);

    // A class without a campus files the adjustment under the actor's own.
    const QString open_class = add_class(QStringLiteral("Văn"), QString());
    // The accountant is bound to campus B while the class has no campus, so finding campus B in
    // the document can only come from the actor.
    const ActorScope accountant{UserRole::ACCOUNTANT, center, campus_b, user_id};
    EXPECT_EQ(created(service.create_adjustment(accountant, amount_data(an, open_class, 1000)))["branch_id"],
              Value(oid(campus_b)));
}

// With a usable bill for the same class and start month, the deduction is the monthly fee divided
// by that bill's sessions, times the exempt sessions. When there is no such bill, or it has no
// sessions, the whole monthly fee is deducted whatever the number of exempt sessions.
TEST_P(TuitionAdjustmentServiceTest, SessionsAreEstimatedFromTheStartMonthsBill) {
    const QString binh = add_student(QStringLiteral("Bình"), campus_a);
    add_bill(math, 2025, 5, 8, {{an, 200000}, {binh, 0}});
    add_bill(math, 2025, 6, 0, {{an, 1000000}});
    add_bill(math, 2025, 8, 3, {{an, 1000000}}, CALC_MODE_FULL_COURSE, 3);

    // One session is 1,000,000 / 8 = 125,000. The line was paid up at 200,000, so its due falls to
    // 75,000 and the 125,000 held beyond that is owed back.
    const Document with_bill = created(service.create_adjustment(owner(), sessions_data(an, math, 1)));
    EXPECT_EQ(with_bill["deduct_amount"], Value(125000)) << "the fee over the bill's 8 sessions";
    EXPECT_EQ(with_bill["exempt_sessions"], Value(1));
    EXPECT_EQ(with_bill["mode"], Value("sessions"));
    EXPECT_EQ(with_bill["refund_amount"], Value(125000));

    // No bill exists for July, so there is no payment to look at either: the deduction is recorded
    // in full but nothing is owed back.
    const Document without_bill =
        created(service.create_adjustment(owner(), sessions_data(binh, math, 2, 7)));
    EXPECT_EQ(without_bill["deduct_amount"], Value(1000000)) << "no bill: the whole monthly fee";
    EXPECT_EQ(without_bill["refund_status"], Value("none"));

    // The June bill counts 0 sessions. Here the service falls back to the whole fee, unlike the
    // bare calculation, which gives 0 for such a base. The due drops from 1,000,000 to 0, so all
    // that was paid is owed back.
    const Document zero_sessions = created(service.create_adjustment(owner(), sessions_data(an, math, 3, 6)));
    EXPECT_EQ(zero_sessions["deduct_amount"], Value(1000000)) << "a bill with no session base";
    EXPECT_EQ(zero_sessions["refund_amount"], Value(1000000));

    // The August bill runs for three months and so covers September, but bills are looked up by
    // their starting month. The 1,000,000 paid on it therefore does not count as paid, and no
    // refund arises.
    const Document inside_course = created(service.create_adjustment(owner(), sessions_data(an, math, 1, 9)));
    EXPECT_EQ(inside_course["refund_status"], Value("none"))
        << "a course bill of an earlier start is not consulted";
    EXPECT_EQ(inside_course["amount_paid_at_create"], Value(0));
}

// Each row breaks one rule of an otherwise valid form and expects that rule's own message, with no
// id returned. One row breaks two rules at once to fix which is reported first.
TEST_P(TuitionAdjustmentServiceTest, CreationIsCheckedInOrder) {
    const QString in_b = add_student(QStringLiteral("Cơ sở B"), campus_b);
    const QString elsewhere = add_student(QStringLiteral("Trung tâm khác"), QString(), other_center);
    const QString foreign_class = add_class(QStringLiteral("Lớp khác"), QString(), {}, other_center);
    const ActorScope owner_of_a{UserRole::CENTER_OWNER, center, campus_a, user_id};
    const ActorScope no_center{UserRole::CENTER_OWNER, {}, {}, user_id};

    TuitionAdjustmentData no_notes = amount_data(an, math, 1000);
    no_notes.notes = QStringLiteral("   ");
    TuitionAdjustmentData month_13 = amount_data(an, math, 1000, 13);
    TuitionAdjustmentData year_1999 = amount_data(an, math, 1000);
    year_1999.year = 1999;
    TuitionAdjustmentData no_month = amount_data(an, math, 1000);
    no_month.month = Value();
    TuitionAdjustmentData worded_month = amount_data(an, math, 1000);
    worded_month.month = QStringLiteral("năm");
    // The form has sessions but no amount. Since an unknown mode is handled as an amount, the
    // sessions are not used and the missing amount is what gets reported.
    TuitionAdjustmentData unknown_mode = amount_data(an, math, 0);
    unknown_mode.mode = QStringLiteral("days");
    unknown_mode.exempt_sessions = 2;
    TuitionAdjustmentData month_as_text = amount_data(an, math, 1000);
    month_as_text.month = QStringLiteral(" 5 ");

    // The five rows about a student or class that is unknown, or outside the actor's center or
    // campus, share one message, so the reply does not reveal that a record exists elsewhere.
    const struct {
        const char* what;
        ActorScope actor;
        TuitionAdjustmentData data;
        const char* message;
    } rows[] = {
        {"no center", no_center, amount_data(an, math, 1000), "Không xác định được cơ sở."},
        {"unknown student", owner(), amount_data(new_id().hex(), math, 1000),
         "Không tìm thấy học viên hoặc lớp."},
        {"unknown class", owner(), amount_data(an, new_id().hex(), 1000),
         "Không tìm thấy học viên hoặc lớp."},
        {"student of another center", owner(), amount_data(elsewhere, math, 1000),
         "Không tìm thấy học viên hoặc lớp."},
        {"class of another center", owner(), amount_data(an, foreign_class, 1000),
         "Không tìm thấy học viên hoặc lớp."},
        {"student of another campus", owner_of_a, amount_data(in_b, math, 1000),
         "Không tìm thấy học viên hoặc lớp."},
        {"bad month before missing notes", owner(),
         [&] {
             // Both the month and the notes are wrong in this form; getting the message about the
             // period shows that it is checked before the notes.
             TuitionAdjustmentData both = month_13;
             both.notes = {};
             return both;
         }(),
         "Tháng/năm không hợp lệ."},
        {"month 13", owner(), month_13, "Tháng/năm không hợp lệ."},
        {"year 1999", owner(), year_1999, "Tháng/năm không hợp lệ."},
        {"no month", owner(), no_month, "Tháng/năm không hợp lệ."},
        {"month as a word", owner(), worded_month, "Tháng/năm không hợp lệ."},
        {"blank notes", owner(), no_notes, "Nhập ghi chú/lý do phát sinh."},
        {"no amount", owner(), amount_data(an, math, 0), "Nhập số tiền được trừ."},
        {"grouped amount", owner(), amount_data(an, math, "300,000"), "Nhập số tiền được trừ."},
        {"an unknown mode is amount", owner(), unknown_mode, "Nhập số tiền được trừ."},
        {"no sessions", owner(), sessions_data(an, math, 0), "Nhập số buổi được miễn/trừ."},
        {"negative sessions", owner(), sessions_data(an, math, -3), "Nhập số buổi được miễn/trừ."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ServiceResult result = service.create_adjustment(row.actor, row.data);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, QString::fromUtf8(row.message));
        EXPECT_FALSE(result.id);
    }
    // Counted before the one valid form is sent, so 0 means that none of the refused forms left a
    // record behind.
    EXPECT_EQ(store(ADJUSTMENTS)->count_documents({}), 0);
    EXPECT_TRUE(service.create_adjustment(owner(), month_as_text).ok) << "a month typed as text";
}

// Runs creation, refund confirmation and cancellation for each role. Oversight administrators get
// their own wording, while the other refused actors get the general one.
TEST_P(TuitionAdjustmentServiceTest, OnlyTuitionManagersChangeAdjustments) {
    // There is no bill, so this adjustment owes nothing back. That lets allowed actors try to
    // confirm a refund on it without changing it, and it serves as the target for the refused
    // ones.
    const QString id = create(amount_data(an, math, 1000));
    const ActorScope staff_with_tuition = account("STAFF", {"tuition"});
    const ActorScope staff_without = account("STAFF", {"students"});
    const ActorScope unknown_role = account("KE_TOAN");
    const ActorScope no_role = account(Value());
    // Guards the premise of the unknown-role row: the scope shows such an account as staff, yet it
    // must still be refused, so the role in the scope is not enough to grant access.
    ASSERT_EQ(unknown_role.role, UserRole::STAFF) << "the scope reads an unknown role as staff";

    const QString oversight_create =
        QStringLiteral("Quản trị tổng chỉ được xem, không được ghi phát sinh học phí.");
    // The super administrator has no center and still gets the permission message, not the one
    // about a missing center, so permission is checked before the center.
    const struct {
        const char* what;
        ActorScope actor;
        bool allowed;
        QString refusal_create;
        QString refusal_refund;
        QString refusal_cancel;
    } rows[] = {
        {"teacher", teacher(), false, "Không có quyền ghi phát sinh học phí.",
         "Không có quyền xác nhận hoàn tiền.", "Không có quyền hủy phát sinh."},
        {"branch manager",
         {UserRole::BRANCH_MANAGER, center, campus_a, user_id},
         false,
         "Không có quyền ghi phát sinh học phí.",
         "Không có quyền xác nhận hoàn tiền.",
         "Không có quyền hủy phát sinh."},
        {"super administrator",
         {UserRole::SUPER_ADMIN, {}, {}, user_id},
         false,
         "Không có quyền ghi phát sinh học phí.",
         "Không có quyền xác nhận hoàn tiền.",
         "Không có quyền hủy phát sinh."},
        {"group administrator",
         {UserRole::GROUP_ADMIN, center, {}, user_id},
         false,
         oversight_create,
         "Quản trị tổng chỉ được xem, không được xác nhận hoàn tiền.",
         "Quản trị tổng chỉ được xem, không được hủy phát sinh."},
        {"staff without the tuition page", staff_without, false, "Không có quyền ghi phát sinh học phí.",
         "Không có quyền xác nhận hoàn tiền.", "Không có quyền hủy phát sinh."},
        {"account of an unknown role", unknown_role, false, "Không có quyền ghi phát sinh học phí.",
         "Không có quyền xác nhận hoàn tiền.", "Không có quyền hủy phát sinh."},
        {"account without a role", no_role, false, "Không có quyền ghi phát sinh học phí.",
         "Không có quyền xác nhận hoàn tiền.", "Không có quyền hủy phát sinh."},
        {"staff with the tuition page", staff_with_tuition, true, {}, {}, {}},
        {"accountant", {UserRole::ACCOUNTANT, center, {}, user_id}, true, {}, {}, {}},
        {"center administrator", {UserRole::CENTER_ADMIN, center, {}, user_id}, true, {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ServiceResult made = service.create_adjustment(row.actor, amount_data(an, math, 1000));
        EXPECT_EQ(made.ok, row.allowed) << made.message.toStdString();
        const ServiceResult refunded = service.mark_refunded(row.actor, id);
        // An allowed actor cancels the adjustment it has just made; a refused one has none and
        // aims at the shared one instead. The shared one must therefore still be active after the
        // loop.
        const ServiceResult cancelled = service.cancel_adjustment(row.actor, made.id.value_or(id));
        if (row.allowed) {
            // Being told that no refund is due means the actor got past the permission check; the
            // refusal comes from the state of the adjustment.
            EXPECT_EQ(refunded.message, QStringLiteral("Phát sinh này không cần hoàn tiền."));
            EXPECT_TRUE(cancelled.ok) << cancelled.message.toStdString();
        } else {
            EXPECT_EQ(made.message, row.refusal_create);
            EXPECT_EQ(refunded.message, row.refusal_refund);
            EXPECT_EQ(cancelled.message, row.refusal_cancel);
        }
    }
    EXPECT_EQ(stored_adjustment(id)["status"], Value("active")) << "no refused call changed it";
}

// A confirmed refund is final: it records who confirmed it and when, keeps its amount, and blocks
// both a second confirmation and a cancellation.
TEST_P(TuitionAdjustmentServiceTest, ARefundIsConfirmedOnceAndThenCannotBeCancelled) {
    add_bill(math, 2025, 5, 8, {{an, 500000}});
    const QString id = create(amount_data(an, math, 300000));
    // The clock is pinned after the adjustment is created, so the confirmation time can be
    // compared exactly.
    ScopedClock clock([] { return DateTime::from_civil(2026, 1, 2, 9).msecs(); });

    const ServiceResult first = service.mark_refunded(owner(), id);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.message, QStringLiteral("Đã xác nhận hoàn tiền cho học viên."));
    const Document refunded = stored_adjustment(id);
    EXPECT_EQ(refunded["refund_status"], Value("done"));
    EXPECT_EQ(refunded["refund_required"], Value(true));
    EXPECT_EQ(refunded["refund_amount"], Value(300000)) << "the amount stays";
    EXPECT_EQ(refunded["refunded_by"].text(), user_id);
    if (!GetParam()) {
        EXPECT_TRUE(refunded["refunded_by"].is_object_id());
    }
    const Value refunded_at = refunded["refunded_at"];  // the local copy keeps ISO text
    // Reads the time in whichever form the store returned it, so one comparison serves both.
    EXPECT_EQ(
        refunded_at.is_date_time() ? refunded_at.as_date_time() : *DateTime::from_iso(refunded_at.text()),
        DateTime::from_civil(2026, 1, 2, 9));
    EXPECT_EQ(audits(QStringLiteral("Đã hoàn tiền phát sinh: Lê Văn An — Toán 10A")), 1);

    EXPECT_EQ(service.mark_refunded(owner(), id).message,
              QStringLiteral("Phát sinh này đã được đánh dấu hoàn tiền."));
    const ServiceResult cancel = service.cancel_adjustment(owner(), id);
    EXPECT_FALSE(cancel.ok);
    EXPECT_EQ(cancel.message, QStringLiteral("Không thể hủy phát sinh đã hoàn tiền."));
    EXPECT_EQ(stored_adjustment(id)["status"], Value("active"));
    EXPECT_EQ(service.list_adjustments(owner()).size(), 1u) << "the paid refund still reaches the reports";

    // An actor without a user id may still confirm, and the field is then stored as empty text.
    // June gets a bill of its own because the May refund is already confirmed and could not be
    // confirmed again.
    const ActorScope no_user{UserRole::ACCOUNTANT, center, {}, {}};
    add_bill(math, 2025, 6, 8, {{an, 500000}});
    const QString june = create(amount_data(an, math, 1000, 6));
    EXPECT_TRUE(service.mark_refunded(no_user, june).ok);
    EXPECT_EQ(stored_adjustment(june)["refunded_by"], Value("")) << "no user id";
}

TEST_P(TuitionAdjustmentServiceTest, CancellingDropsTheAdjustmentFromEveryList) {
    add_bill(math, 2025, 5, 8, {{an, 500000}});
    const QString id = create(amount_data(an, math, 300000));
    // Makes sure the adjustment is listed as pending first; otherwise the empty lists checked
    // after the cancellation would prove nothing.
    ASSERT_EQ(service.pending_refund_period_keys(owner()), (std::set<RefundPeriodKey>{{math, 2025, 5}}));

    const ServiceResult first = service.cancel_adjustment(owner(), id);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.message, QStringLiteral("Đã hủy phát sinh học phí."));
    // Repeating a cancellation succeeds with the same message but writes no second audit entry, so
    // a double click or a retry does no harm.
    const ServiceResult again = service.cancel_adjustment(owner(), id);
    EXPECT_TRUE(again.ok) << "cancelling twice is harmless";
    EXPECT_EQ(again.message, first.message);
    EXPECT_EQ(stored_adjustment(id)["is_active"], Value(false));
    EXPECT_EQ(stored_adjustment(id)["status"], Value("cancelled"));
    EXPECT_EQ(audits(QStringLiteral("Hủy phát sinh HP Lê Văn An (Ốm đau) T05/2025")), 1)
        << "the cancellation is in the trail, the repeat changed nothing";

    // A cancelled adjustment is still found by its id, so confirming its refund gets a specific
    // answer and not the one for an unknown id.
    EXPECT_EQ(service.mark_refunded(owner(), id).message, QStringLiteral("Phát sinh đã bị hủy."));
    EXPECT_TRUE(service.list_adjustments(owner()).empty());
    EXPECT_TRUE(service.pending_refund_period_keys(owner()).empty());
    EXPECT_TRUE(service.list_for_bill_period(owner(), math, 2025, 5).empty());

    const QString foreign_class = add_class(QStringLiteral("Lớp khác"), QString(), {}, other_center);
    Document foreign = build_tuition_adjustment_doc(other_center, an, foreign_class, 2025, 5, "other", {});
    store(ADJUSTMENTS)->insert_one(foreign);
    const QString foreign_id = foreign.value(u"_id").text();
    // The targets are a real id of another center, text that is not an id, and a well-formed id
    // that matches nothing.
    for (const QString& target : {foreign_id, QStringLiteral("x"), new_id().hex()}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(service.mark_refunded(owner(), target).message, NOT_FOUND);
        EXPECT_EQ(service.cancel_adjustment(owner(), target).message, NOT_FOUND);
    }
}

// What is owed back on a line never exceeds what was paid on it less the
// refunds already owed or handed back; a refund no longer owed frees its part.
TEST_P(TuitionAdjustmentServiceTest, RefundsOnALineNeverExceedWhatWasPaid) {
    // The line starts with 500,000 both due and paid. The first deduction leaves a due of 200,000
    // and owes 300,000. The second takes the due to 0, but 300,000 is already owed, so 200,000
    // remains to give back. The third finds nothing left and owes none.
    const QString bill_id = add_bill(math, 2025, 5, 8, {{an, 500000}});
    const Document first = created(service.create_adjustment(owner(), amount_data(an, math, 300000)));
    const Document second = created(service.create_adjustment(owner(), amount_data(an, math, 800000)));
    EXPECT_EQ(first["refund_amount"], Value(300000));
    EXPECT_EQ(second["refund_amount"], Value(200000));
    EXPECT_EQ(second["refund_status"], Value("pending"));

    const ServiceResult third = service.create_adjustment(owner(), amount_data(an, math, 100000));
    EXPECT_TRUE(third.message.contains(QStringLiteral("không hoàn thêm"))) << third.message.toStdString();
    EXPECT_EQ(created(third)["refund_status"], Value("none"));
    EXPECT_EQ(created(third)["refund_required"], Value(false));

    // Cancelling the pending 200,000 lets a later deduction owe it back again.
    ASSERT_TRUE(service.cancel_adjustment(owner(), second["_id"].text()).ok);
    EXPECT_EQ(created(service.create_adjustment(owner(), amount_data(an, math, 150000)))["refund_amount"],
              Value(150000));
    const Document bill = *store(BILLS)->find_one(Document{{"_id", oid(bill_id)}});
    // 300,000 from the first and 150,000 from the latest are still owed; the cancelled 200,000 has
    // left the count.
    EXPECT_EQ(parse_money(bill.value(u"lines").as_array()[0].as_document().value(u"refund_amount")), 450000);

    // Refunds recorded before the line kept a count still count.
    add_bill(math, 2025, 6, 8, {{an, 500000}});
    // Inserted directly, this earlier refund neither lowers the line's due nor adds to its count.
    // The service must find it among the adjustments: 500,000 paid less 400,000 handed back leaves
    // 100,000 held against a due that is still 500,000.
    TuitionAdjustmentFields legacy;
    legacy.refund_required = true;
    legacy.refund_amount = 400000;
    legacy.refund_status = QStringLiteral("done");
    legacy.deduct_amount = 400000;
    store(ADJUSTMENTS)->insert_one(build_tuition_adjustment_doc(center, an, math, 2025, 6, "other", legacy));
    // 100,000 is still held after it, which the new due of 200,000 keeps.
    EXPECT_EQ(created(service.create_adjustment(owner(), amount_data(an, math, 300000, 6)))["refund_amount"],
              Value(0));
    EXPECT_EQ(created(service.create_adjustment(owner(), amount_data(an, math, 150000, 6)))["refund_amount"],
              Value(50000))
        << "the due is now 50,000: the other 50,000 held is owed back";
}

// Two deductions of 300,000 and 800,000 race for the same paid-up line. In either order the
// refunds add up to the 500,000 paid: 300,000 then 200,000, or 500,000 then 0. If both worked from
// the same reading of the line they would owe 800,000 together.
TEST_P(TuitionAdjustmentServiceTest, TwoAdjustmentsAtOnceOweBackNoMoreThanWasPaid) {
    // Several rounds give the threads more chances to overlap, and a new month each time gives
    // them an untouched bill.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int month = round + 1;
        const QString bill_id = add_bill(math, 2025, month, 8, {{an, 500000}});
        std::atomic<qint64> owed = 0;
        const auto adjust = [&](qint64 amount) {
            // The amount is captured by value because it is a parameter of the enclosing lambda
            // and is gone by the time the thread runs. The rest outlives the threads, which are
            // waited for within the round. Each thread uses its own service object, as separate
            // workstations would.
            return QThread::create([&, amount] {
                const ServiceResult result = TuitionAdjustmentService().create_adjustment(
                    owner(), amount_data(an, math, amount, month));
                EXPECT_TRUE(result.ok) << result.message.toStdString();
                if (result.id)
                    owed += parse_money(stored_adjustment(*result.id)["refund_amount"]);
            });
        };
        std::unique_ptr<QThread> one(adjust(300000));
        std::unique_ptr<QThread> two(adjust(800000));
        one->start();
        two->start();
        ASSERT_TRUE(one->wait(60000));
        ASSERT_TRUE(two->wait(60000));
        // The sum from the stored adjustments and the count on the bill line are checked
        // separately, since they live in two collections and must agree.
        EXPECT_EQ(owed.load(), 500000);
        const Document bill = *store(BILLS)->find_one(Document{{"_id", oid(bill_id)}});
        EXPECT_EQ(parse_money(bill.value(u"lines").as_array()[0].as_document().value(u"refund_amount")),
                  500000);
    }
}

// A deduction recorded after the month's bill, while nothing is paid on the
// line, lowers that line's due; when the bill cannot be written nothing is
// recorded and the user is told.
TEST_P(TuitionAdjustmentServiceTest, ADeductionLowersAnUnpaidLineOfTheMonthsBill) {
    const QString binh = add_student(QStringLiteral("Bình"), campus_a);
    const QString bill_id = add_bill(math, 2025, 5, 8, {{an, 0}, {binh, 0}});
    // Fetches the bill again on each call, so every check sees the line as it stands after the
    // latest adjustment.
    const auto line_of = [&](int i) {
        return store(BILLS)
            ->find_one(Document{{"_id", oid(bill_id)}})
            ->value(u"lines")
            .as_array()[i]
            .as_document();
    };
    created(service.create_adjustment(owner(), amount_data(an, math, 300000)));
    EXPECT_EQ(line_of(0).value(u"amount_due"), Value(700000));
    EXPECT_EQ(line_of(0).value(u"adjustment_note"), Value("Ốm"));
    EXPECT_EQ(line_of(0).value(u"line_status"), Value("unpaid"));
    // Eight of the bill's 8 sessions are worth the full 1,000,000, more than the 700,000 still
    // due. The due stops at 0, the line becomes exempt, and the new note is added to the earlier
    // one after a semicolon.
    created(service.create_adjustment(owner(), sessions_data(an, math, 8)));
    EXPECT_EQ(line_of(0).value(u"amount_due"), Value(0)) << "never below 0";
    EXPECT_EQ(line_of(0).value(u"adjustment_note"), Value("Ốm; Ốm"));
    EXPECT_EQ(line_of(0).value(u"line_status"), Value("exempt"));
    EXPECT_EQ(line_of(1).value(u"amount_due"), Value(1000000));

    if (!GetParam()) {
        FileServerFaults::fail_next_writes(1, BILLS);
        const ServiceResult refused = service.create_adjustment(owner(), amount_data(binh, math, 300000));
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.message.startsWith(QStringLiteral("Chưa ghi phát sinh")))
            << refused.message.toStdString();
        EXPECT_EQ(line_of(1).value(u"amount_due"), Value(1000000));
        EXPECT_EQ(service.list_for_bill_period(owner(), math, 2025, 5).size(), 2u) << "nothing recorded";
    }
}

// The guard lives in the store's update, not only in the service's reading
// before it: a workstation that read the adjustment before another one
// changed it still cannot write over that change.
TEST_P(TuitionAdjustmentServiceTest, StateChangesAreConditionalInTheStore) {
    // Prepares three end states: a refund handed back, an adjustment cancelled while its refund of
    // 100,000 was pending, and one in July that owes nothing because that month has no bill.
    add_bill(math, 2025, 5, 8, {{an, 500000}});
    const QString refunded = create(amount_data(an, math, 300000));
    const QString cancelled = create(amount_data(an, math, 100000));
    const QString no_refund = create(amount_data(an, math, 100000, 7));
    ASSERT_TRUE(service.mark_refunded(owner(), refunded).ok);
    ASSERT_TRUE(service.cancel_adjustment(owner(), cancelled).ok);

    // Calling the repository directly skips the checks the service makes beforehand, which stands
    // in for a caller acting on an outdated reading. Each refused update must return false and
    // leave the stored status alone.
    TuitionAdjustmentRepository stale;
    EXPECT_FALSE(stale.cancel(oid(refunded))) << "a handed-back refund stays in force";
    EXPECT_EQ(stored_adjustment(refunded)["status"], Value("active"));
    EXPECT_FALSE(stale.mark_refunded(oid(refunded), Value(oid(user_id)))) << "confirmed once";
    EXPECT_FALSE(stale.mark_refunded(oid(cancelled), Value(oid(user_id))));
    // Cancelling does not reset the refund status, so a condition on pending alone would let this
    // confirmation through; the update must also reject cancelled adjustments.
    EXPECT_EQ(stored_adjustment(cancelled)["refund_status"], Value("pending"));
    EXPECT_FALSE(stale.mark_refunded(oid(no_refund), Value(oid(user_id))));
    EXPECT_EQ(stored_adjustment(no_refund)["refund_status"], Value("none"));
    EXPECT_FALSE(stale.mark_refunded(new_id(), Value(oid(user_id)))) << "nothing matched is no success";
    EXPECT_FALSE(stale.cancel(new_id()));
}

// Six threads confirm the same refund, each with its own service. One must succeed and the others
// must be told it is already done, with a single audit entry, so losing the race leaves no trace
// in the trail.
TEST_P(TuitionAdjustmentServiceTest, TwoWorkstationsConfirmingOneRefundConfirmItOnce) {
    add_bill(math, 2025, 5, 8, {{an, 500000}});
    const QString id = create(amount_data(an, math, 300000));

    constexpr int WORKSTATIONS = 6;
    std::atomic<int> confirmed = 0;
    // Counts just the one expected refusal. A thread that failed for another reason would be in
    // neither counter, and the total below would fall short.
    std::atomic<int> told_done = 0;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < WORKSTATIONS; ++i)
        threads.emplace_back(QThread::create([&] {
            TuitionAdjustmentService own;
            const ServiceResult result = own.mark_refunded(owner(), id);
            if (result.ok)
                ++confirmed;
            else if (result.message == QStringLiteral("Phát sinh này đã được đánh dấu hoàn tiền."))
                ++told_done;
        }));
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        ASSERT_TRUE(thread->wait(60000));

    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(told_done, WORKSTATIONS - 1);
    EXPECT_EQ(audits(QStringLiteral("Đã hoàn tiền phát sinh: Lê Văn An — Toán 10A")), 1);
}

// Either action is allowed on a pending refund, but each rules out the other. A cancelled refund
// cannot be paid out and a paid one cannot be cancelled, whichever thread arrives first.
TEST_P(TuitionAdjustmentServiceTest, AConfirmationAndACancellationNeverBothWin) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int month = round + 1;
        add_bill(math, 2025, month, 8, {{an, 500000}});
        const QString id = create(amount_data(an, math, 300000, month));
        std::atomic<bool> refund_ok = false;
        std::atomic<bool> cancel_ok = false;
        std::unique_ptr<QThread> refund(
            QThread::create([&] { refund_ok = TuitionAdjustmentService().mark_refunded(owner(), id).ok; }));
        std::unique_ptr<QThread> cancel(QThread::create(
            [&] { cancel_ok = TuitionAdjustmentService().cancel_adjustment(owner(), id).ok; }));
        refund->start();
        cancel->start();
        ASSERT_TRUE(refund->wait(60000));
        ASSERT_TRUE(cancel->wait(60000));

        EXPECT_NE(refund_ok.load(), cancel_ok.load()) << "exactly one wins";
        const Document doc = stored_adjustment(id);
        // The stored state must match what each caller was told: a success that was overwritten,
        // or a refusal that still changed the document, would fail here.
        EXPECT_EQ(doc["refund_status"] == Value("done"), refund_ok.load());
        EXPECT_EQ(doc["status"] == Value("cancelled"), cancel_ok.load());
    }
}

TEST_P(TuitionAdjustmentServiceTest, PendingRefundsFlagTheirClassAndMonth) {
    const QString art = add_class(QStringLiteral("Mỹ thuật"), campus_a);
    // Builds a standard document and then overrides single fields, to reach combinations such as a
    // required refund with an empty status. It is inserted directly, so no bill or refund
    // calculation takes part.
    const auto raw = [&](const QString& class_id, int year, int month, const Document& extra) {
        Document doc =
            build_tuition_adjustment_doc(center, an, class_id, year, month, "other", {.branch_id = campus_a});
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        store(ADJUSTMENTS)->insert_one(doc);
    };
    // Two pending refunds for the same class and month give one key, since the result is a set.
    raw(math, 2025, 5, {{"refund_status", "pending"}});
    raw(math, 2025, 5, {{"refund_status", "pending"}});
    // A required refund with an empty status counts as pending, while the next two rows show that
    // a status of none or done does not, even though the refund is marked as required.
    raw(art, 2025, 5, {{"refund_required", true}, {"refund_status", ""}});
    raw(art, 2025, 6, {{"refund_required", true}, {"refund_status", "none"}});
    raw(art, 2025, 7, {{"refund_required", true}, {"refund_status", "done"}});
    // Either sign of cancellation, the status or the inactive flag, is enough on its own to leave
    // a pending refund out.
    raw(math, 2025, 8, {{"refund_status", "pending"}, {"status", "cancelled"}});
    raw(math, 2025, 9, {{"refund_status", "pending"}, {"is_active", false}});
    raw(math, 2026, 5, {{"refund_status", "pending"}});
    // Without a class there is nothing to flag, so this one gives no key at all.
    raw(math, 2025, 10, {{"refund_status", "pending"}, {"class_id", ""}});

    using Keys = std::set<RefundPeriodKey>;
    EXPECT_EQ(service.pending_refund_period_keys(owner()),
              (Keys{{math, 2025, 5}, {art, 2025, 5}, {math, 2026, 5}}));
    // Year and month filter independently: 2025 drops the 2026 key, while month 5 alone keeps May
    // of both years.
    EXPECT_EQ(service.pending_refund_period_keys(owner(), {.year = 2025, .month = {}}),
              (Keys{{math, 2025, 5}, {art, 2025, 5}}));
    EXPECT_EQ(service.pending_refund_period_keys(owner(), {.year = {}, .month = 5}),
              (Keys{{math, 2025, 5}, {art, 2025, 5}, {math, 2026, 5}}));
    // A zero year or month means no filter, as an unset one does, so all three keys come back.
    EXPECT_EQ(service.pending_refund_period_keys(owner(), {.year = 0, .month = 0}).size(), 3u);
    EXPECT_TRUE(service.pending_refund_period_keys({UserRole::CENTER_OWNER, {}, {}, user_id}).empty());
}

TEST_P(TuitionAdjustmentServiceTest, ReadsFollowTheActorsCenterAndCampus) {
    const QString binh = add_student(QStringLiteral("Bình"), campus_a);
    const QString in_b = add_class(QStringLiteral("Cơ sở B"), campus_b, Document{{"monthly_fee", 500000}});
    qint64 now = DateTime::from_civil(2026, 1, 1).msecs();
    // Each reading moves the clock on by one second, so the adjustments get distinct creation
    // times in the order they are made and the newest-first check cannot depend on ties.
    ScopedClock clock([&] { return now += 1000; });
    const QString an_first = create(amount_data(an, math, 1000));
    const QString binh_first = create(amount_data(binh, math, 2000));
    const QString an_second = create(sessions_data(an, math, 1));
    create(amount_data(an, math, 4000, 6));
    create(amount_data(an, in_b, 5000));

    const std::map<QString, std::vector<Document>> by_student =
        service.adjustments_by_student(owner(), math, 2025, 5);
    // Just three of the five adjustments belong to this class in May; the June one and the one for
    // the other class must not appear.
    ASSERT_EQ(by_student.size(), 2u);
    ASSERT_EQ(by_student.at(an).size(), 2u);
    EXPECT_EQ(by_student.at(an)[0].value(u"_id").text(), an_second) << "newest first";
    EXPECT_EQ(by_student.at(an)[1].value(u"_id").text(), an_first);
    EXPECT_EQ(by_student.at(binh)[0].value(u"_id").text(), binh_first);
    // With no bill in May, the sessions adjustment was stored with the whole fee of 1,000,000. The
    // total works it out again from its one session and the base passed in, 1,000,000 / 4 =
    // 250,000, and adds the fixed 1,000.
    const qint64 total =
        TuitionAdjustmentService::total_deduction_for_student(by_student.at(an), {1000000, 4});
    EXPECT_EQ(total, 1000 + 250000) << "the sessions adjustment measured against the bill's own base";

    // Older documents may hold their center and campus ids as text.
    Document text_ids = build_tuition_adjustment_doc(center, an, in_b, 2025, 4, "other", {});
    text_ids.set(QStringLiteral("center_id"), center);
    text_ids.set(QStringLiteral("branch_id"), campus_b);
    store(ADJUSTMENTS)->insert_one(text_ids);

    // Five adjustments made through the service and the one with text ids, so both id forms must
    // match the center filter.
    EXPECT_EQ(service.list_adjustments(owner()).size(), 6u);
    EXPECT_EQ(service.list_adjustments(owner(), {.year = 2025, .month = 6}).size(), 1u);
    const ActorScope owner_of_b{UserRole::CENTER_OWNER, center, campus_b, user_id};
    // The two are the 5,000 for the class in campus B and the document with text ids. Adjustments
    // of the other class belong to campus A and stay hidden, even when that class is asked for by
    // id.
    EXPECT_EQ(service.list_adjustments(owner_of_b).size(), 2u) << "a campus-bound owner sees its campus";
    EXPECT_TRUE(service.list_for_bill_period(owner_of_b, math, 2025, 5).empty());
    EXPECT_TRUE(service.list_adjustments({UserRole::CENTER_OWNER, other_center, {}, user_id}).empty());
    // An actor without a center gets an empty list and not the data of all centers, whatever the
    // role.
    EXPECT_TRUE(service.list_adjustments({UserRole::SUPER_ADMIN, {}, {}, user_id}).empty());
    EXPECT_TRUE(service.list_for_bill_period({UserRole::ACCOUNTANT, {}, {}, user_id}, math, 2025, 5).empty());
}

// Runs the suite against both stores. The generator turns the flag into a readable suffix, so a
// failing test's name tells which store it used.
INSTANTIATE_TEST_SUITE_P(Stores, TuitionAdjustmentServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });
