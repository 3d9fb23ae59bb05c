/*
 * Checks the dashboard's headcounts, tuition debts and finance figures for a month, a quarter, a
 * year or all time against fixed sums. Helpers write documents straight into the collections, some
 * with raw fields set after the builder has run, and each test then asks DashboardService for its
 * figures under an actor's scope. Students come first, since classes and bills refer to their ids.
 * Tests that depend on the current year pin the clock, and the campus selected in BranchContext is
 * shared state that must be cleared after a test. Both stores run the suite, apart from two tests
 * that skip the local one.
 */
#include "services/dashboard_service.h"

#include "core/date_time.h"
#include "models/class_leave.h"
#include "models/expense.h"
#include "models/stock.h"
#include "services/tuition_fixture.h"
#include "support/collections.h"
#include "support/seams.h"

namespace {

// One tuition line as a test wants it stored. The status is given apart from the amounts, so a
// line can say paid while it is still 150000 short.
struct LineSpec {
    QString student;
    qint64 due = 0;
    qint64 paid = 0;
    QString status = LINE_STATUS_UNPAID;
};

}  // namespace

// The figures with the center's documents on the server stand-in and in the
// local copy: both must give the same numbers.
class DashboardServiceTest : public TuitionTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }

    void TearDown() override {
        // BranchContext is reached through static calls, so a selection outlives the fixture
        // object. Left set, it would narrow the group administrator of a later test to one campus.
        BranchContext::clear();
        TuitionTest::TearDown();
    }

    // Returns the new student's id. Without a campus no branch_id is passed on, so the student is
    // added for the center alone.
    QString student(const QString& name, const QString& campus = {}, bool active = true) {
        Document extra{{QStringLiteral("is_active"), active}};
        if (!campus.isEmpty())
            extra.set(QStringLiteral("branch_id"), oid(campus));
        return add_student(name, extra);
    }

    // A class on the campus from the start date on (or between the dates),
    // with the roster as given, repeats and foreign ids included.
    QString klass(const QString& name, const QString& campus, const QStringList& roster,
                  const QString& start = QStringLiteral("01/01/2025"), const Document& extra = {}) {
        Array ids;
        // An entry that does not parse as an object id stays plain text, which lets a test put
        // junk into a roster. Repeats are kept, so {s1, s1} is stored as two entries.
        for (const QString& id : roster)
            ids.push_back(to_object_id(QStringView(id)) ? Value(oid(id)) : Value(id));
        Document fields{{QStringLiteral("student_ids"), ids}, {QStringLiteral("expected_start_date"), start}};
        // Extra fields go in last, so they can add to the two defaults or replace them.
        for (const auto& [key, value] : extra)
            fields.set(key, value);
        return add_class(name, campus, fields);
    }

    // Writes one bill for the class and month, with a line per spec. The status goes to the
    // builder as given, even when it disagrees with the amounts, because the status test relies on
    // such lines.
    void bill(const QString& class_id, int year, int month, const std::vector<LineSpec>& specs,
              const QString& campus = {}) {
        std::vector<TuitionLine> lines;
        for (const LineSpec& spec : specs) {
            lines.push_back(build_tuition_line(
                oid(spec.student),
                {.amount_due = spec.due, .amount_paid = spec.paid, .line_status = spec.status}));
            // Paid in the bill's own month: the figures count money on the day it came.
            if (spec.paid > 0)
                lines.back().paid_at = DateTime::from_civil(year, month, 15, 12);
        }
        TuitionBillFields fields;
        if (!campus.isEmpty())
            fields.branch_id = campus;
        store(TUITION_BILLS)
            ->insert_one(build_tuition_bill_doc(center, oid(class_id), year, month, CALC_MODE_FULL_MONTH, 0,
                                                lines, fields));
    }

    // Stores a goods issue with a single line, worth quantity times price in the sales figure. The
    // date is a Value rather than a checked date, so a test can pass text in different layouts or
    // text that is no date at all.
    void issue(const Value& date, qint64 quantity, qint64 price, const QString& campus = {},
               const Document& extra = {}) {
        Document doc = build_inventory_issue_doc(
            center,
            {.recipient = QStringLiteral("Lớp A"),
             .lines = {build_issue_line({.product_id = {}, .quantity = quantity, .unit_price = price})},
             .branch_id = campus.isEmpty() ? std::nullopt : std::optional<QString>(campus)});
        // Set after the build, so the date text reaches the collection exactly as the test wrote
        // it. The extras follow and can override built fields such as is_active and created_at.
        doc.set(QStringLiteral("issue_date"), date);
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        store(ISSUES)->insert_one(doc);
    }

    // Each pair is a quantity and a unit price.
    void receipt(const QString& date, const std::vector<std::pair<qint64, qint64>>& lines,
                 const QString& campus = {}) {
        Document doc = build_inventory_receipt_doc(
            center, {.receipt_date = date,
                     .branch_id = campus.isEmpty() ? std::nullopt : std::optional<QString>(campus)});
        Array stored;
        for (const auto& [quantity, price] : lines)
            stored.push_back(
                Document{{QStringLiteral("quantity"), quantity}, {QStringLiteral("unit_price"), price}});
        // Replaces the document's lines directly, so a negative quantity is stored as it is and
        // the figures have to cope with it.
        doc.set(QStringLiteral("lines"), stored);
        store(RECEIPTS)->insert_one(doc);
    }

    // With payroll items the amount may be 0: the June expense of the finance example then counts
    // at its payroll sum.
    void expense(const QString& date, qint64 amount, const QString& category, const QString& campus = {},
                 Array payroll = {}) {
        Document doc = build_expense_doc(
            center, {.expense_date = date,
                     .title = QStringLiteral("Chi"),
                     .amount = amount,
                     .payroll_items = std::move(payroll),
                     .branch_id = campus.isEmpty() ? std::nullopt : std::optional<QString>(campus)});
        // Stored as typed long ago, blanks and letter case included.
        doc.set(QStringLiteral("category"), category);
        store(EXPENSES)->insert_one(doc);
    }

    // Each leave gets a fresh class id that matches no stored class, so counting leavers cannot
    // depend on finding the class. The date is stored as given, in whichever layout the test uses.
    void leave(const QString& student_id, const QString& date, const QString& campus = {}) {
        ClassLeaveFields fields;
        if (!campus.isEmpty())
            fields.branch_id = campus;
        store(QStringLiteral("class_leaves"))
            ->insert_one(build_class_leave_doc(center, student_id, new_id().hex(), date, fields));
    }

    // The finance example: one class on campus A with bills of December 2024,
    // April, May and July 2025, goods and expenses of the second quarter.
    void seed_finance() {
        an = student(QStringLiteral("An"), campus_a);
        binh = student(QStringLiteral("Bình"), campus_a);
        class_a = klass(QStringLiteral("Lớp A"), campus_a, {an, binh}, QStringLiteral("01/06/2024"));
        // An still owes 200000 from 2024, which becomes the debt of the prior year when 2025 is
        // asked for. Bình's 500000 is exempt and must not add to it.
        bill(class_a, 2024, 12, {{an, 300000, 100000}, {binh, 500000, 0, LINE_STATUS_EXEMPT}}, campus_a);
        // April brings in 1000000 + 400000 = 1400000 and leaves Bình owing 600000. May adds An's
        // unpaid 1000000, so the quarter has two debtors and 1600000 pending.
        bill(class_a, 2025, 4,
             {{an, 1000000, 1000000, LINE_STATUS_PAID}, {binh, 1000000, 400000, LINE_STATUS_PARTIAL}},
             campus_a);
        bill(class_a, 2025, 5, {{an, 1000000, 0}}, campus_a);
        // July lies just outside the second quarter, so its 500000 shows up in the year and
        // all-time figures but must stay out of the quarter.
        bill(class_a, 2025, 7, {{an, 500000, 500000, LINE_STATUS_PAID}}, campus_a);
        // Three date layouts, one per month of the quarter: 200000 + 300000 + 100000 = 600000 in
        // sales.
        issue(QStringLiteral("15/04/2025"), 2, 100000, campus_a);
        issue(QStringLiteral("2025-05-15"), 3, 100000, campus_a);
        issue(QStringLiteral("15-06-2025"), 1, 100000, campus_a);
        // This text names no day, so the issue belongs to no month and its 50000 appears only in
        // the all-time sales.
        issue(QStringLiteral("sắp tới"), 1, 50000, campus_a);
        // An inactive issue counts nowhere. The odd price of 999 would show in a sum at once if it
        // slipped in.
        issue(QStringLiteral("16/04/2025"), 1, 999, campus_a, Document{{QStringLiteral("is_active"), false}});
        // Only the first line counts, 3 x 50000 = 150000. The line with quantity -2 must not take
        // 140000 off the purchases.
        receipt(QStringLiteral("10/04/2025"), {{3, 50000}, {-2, 70000}}, campus_a);
        // Salaries are found by category despite the blanks and capitals, or through payroll
        // items: 2000000 here and 1000000 from the June payroll make 3000000.
        expense(QStringLiteral("05/04/2025"), 2000000, QStringLiteral(" LƯƠNG "), campus_a);
        expense(QStringLiteral("06/05/2025"), 300000, QStringLiteral("Điện nước"), campus_a);
        expense(QStringLiteral("07/06/2025"), 0, QStringLiteral("Khác"), campus_a,
                Array{Document{{"full_name", "Trần Bích"}, {"salary", 1000000}}});
    }

    // Gives the accountant the center but no campus, so the finance check covers the whole center.
    ActorScope accountant() const { return {UserRole::ACCOUNTANT, center, {}, user_id}; }

    DashboardService dashboard;
    // Ids filled in by seed_finance; they stay empty in tests that do not call it.
    QString an;
    QString binh;
    QString class_a;
};

// The current year is 2026 throughout, so the year before it is 2025.
TEST_P(DashboardServiceTest, MonthQuarterAndAllTimeFinanceFigures) {
    // Pins today to February 2026 until the test ends. The month-only query below measures the
    // prior year from this clock, so its expected debt would otherwise change with the real date.
    const ScopedClock clock([] { return DateTime::from_civil(2026, 2, 10, 3, 0, 0).msecs(); });
    seed_finance();

    // The second quarter adds up April to June and owes 2024's pending tuition.
    const DashboardStats q2 = dashboard.get_overview(owner(), {.year = 2025, .months = quarter_months(2)});
    EXPECT_TRUE(q2.show_finance);
    EXPECT_FALSE(q2.figures_incomplete);
    EXPECT_EQ(q2.tuition_collected, 1400000);
    EXPECT_EQ(q2.tuition_pending, 1600000);
    EXPECT_EQ(q2.tuition_prior_year, 200000);
    EXPECT_EQ(q2.sales_amount, 600000);
    EXPECT_EQ(q2.purchase_amount, 150000);
    EXPECT_EQ(q2.staff_salary, 3000000);
    // Revenue is tuition collected plus sales, 1400000 + 600000. Expense is 2000000 + 300000 +
    // 1000000 of expenses plus 150000 of purchases, 3450000, which leaves a loss of 1450000.
    EXPECT_EQ(q2.revenue_month, 2000000);
    EXPECT_EQ(q2.expense_month, 3450000);
    EXPECT_EQ(q2.profit, -1450000);
    EXPECT_EQ(format_vnd(q2.profit), QStringLiteral("-1.450.000 ₫"));
    // Counts students, not unpaid lines: Bình owes for April and An for May.
    EXPECT_EQ(q2.unpaid_students, 2);

    // The matrix's month equals the month's own figures.
    const YearlyFinanceMatrix matrix = dashboard.get_yearly_finance_matrix(owner(), 2025);
    const DashboardStats april = dashboard.get_overview(owner(), {.year = 2025, .month = 4});
    EXPECT_EQ(april.revenue_month, 1600000);
    EXPECT_EQ(april.expense_month, 2150000);
    // The matrix arrays start at January, so April is index 3.
    EXPECT_EQ(matrix.revenue[3], april.revenue_month);
    EXPECT_EQ(matrix.expense[3], april.expense_month);
    EXPECT_EQ(april.unpaid_students, 1);
    // Months not listed in the braces are value-initialised to 0, so the lists stop after the last
    // month with money.
    EXPECT_EQ(matrix.revenue, (std::array<qint64, 12>{0, 0, 0, 1600000, 300000, 100000, 500000}));
    EXPECT_EQ(matrix.expense, (std::array<qint64, 12>{0, 0, 0, 2150000, 300000, 1000000}));
    // The third quarter holds only July's 500000, and the year comes to -1450000 + 500000 =
    // -950000.
    EXPECT_EQ(matrix.quarter_profit, (std::array<qint64, 4>{0, -1450000, 500000, 0}));
    EXPECT_EQ(matrix.year_profit, -950000);

    // Cut to the quarter, the other nine months are 0 and the year is the quarter.
    const YearlyFinanceMatrix quarter = filter_matrix_by_quarter(matrix, 2);
    // July's 500000 is gone from the filtered copy, and with it the third quarter's profit. The
    // totals must then equal those get_overview computed separately for the same quarter.
    EXPECT_EQ(quarter.revenue, (std::array<qint64, 12>{0, 0, 0, 1600000, 300000, 100000}));
    EXPECT_EQ(quarter.year_revenue, q2.revenue_month);
    EXPECT_EQ(quarter.year_expense, q2.expense_month);
    EXPECT_EQ(quarter.year_profit, q2.profit);
    EXPECT_EQ(quarter.quarter_profit, (std::array<qint64, 4>{0, -1450000, 0, 0}));
    EXPECT_EQ(quarter.visible_months, (std::vector<int>{4, 5, 6}));

    // April of every year; the year before the current one owes 1.6 million.
    const DashboardStats every_april = dashboard.get_overview(owner(), {.month = 4});
    EXPECT_EQ(every_april.revenue_month, 1600000);
    EXPECT_EQ(every_april.tuition_prior_year, 1600000);
    // All time: the issue whose date does not read counts too.
    const DashboardStats all_time = dashboard.get_overview(owner());
    // The dated issues give 600000 and the undated one 50000; the inactive one stays out even
    // here.
    EXPECT_EQ(all_time.sales_amount, 650000);
    // 100000 of 2024, 1400000 of April and 500000 of July. Pending is 200000 + 600000 + 1000000 =
    // 1800000.
    EXPECT_EQ(all_time.tuition_collected, 2000000);
    EXPECT_EQ(all_time.tuition_pending, 1800000);
}

// Pending follows the amounts and never drops below 0: 120000 paid on 100000 leaves 0, not -20000.
// The unpaid count also looks at the status, so a fully paid line still marked partial counts its
// student while owing nothing. A line marked paid but 150000 short is counted as owing, and an
// exempt one is not.
TEST_P(DashboardServiceTest, TuitionLineStatusesDecideWhoOwes) {
    const QString s = student(QStringLiteral("Cường"));
    const QString class_id = klass(QStringLiteral("Lớp B"), {}, {s});
    const struct {
        const char* label;
        LineSpec line;
        qint64 collected;
        qint64 pending;
        qint64 unpaid;
    } cases[] = {
        {"exempt", {s, 500000, 0, LINE_STATUS_EXEMPT}, 0, 0, 0},
        {"nothing due", {s, 0, 0, LINE_STATUS_UNPAID}, 0, 0, 0},
        {"overpaid", {s, 100000, 120000, LINE_STATUS_PAID}, 120000, 0, 0},
        {"paid but still partial", {s, 200000, 200000, LINE_STATUS_PARTIAL}, 200000, 0, 1},
        {"half paid", {s, 200000, 50000, LINE_STATUS_PAID}, 50000, 150000, 1},
    };
    int month = 0;
    for (const auto& c : cases) {
        // Each case takes a month of its own, January to May. The student and class are the same
        // throughout, so a shared month would mix the cases' sums.
        bill(class_id, 2025, ++month, {c.line});
        const DashboardStats stats = dashboard.get_overview(owner(), {.year = 2025, .month = month});
        EXPECT_EQ(stats.tuition_collected, c.collected) << c.label;
        EXPECT_EQ(stats.tuition_pending, c.pending) << c.label;
        EXPECT_EQ(stats.unpaid_students, c.unpaid) << c.label;
    }
}

// Enrolments count each class's distinct active students of the center; a
// roster entry naming another center's student never counts.
TEST_P(DashboardServiceTest, EnrolmentAndAverageCountActiveStudentsOfTheCenter) {
    const QString s1 = student(QStringLiteral("Một"));
    const QString s2 = student(QStringLiteral("Hai"), {}, false);
    const QString s3 = student(QStringLiteral("Ba"));
    const QString s4 = student(QStringLiteral("Bốn"));
    Document foreign_doc = build_student_doc(other_center, QStringLiteral("Người ngoài"));
    const ObjectId foreign = new_id();
    // The id is set by hand so that the same value can be placed in a roster of this center below.
    foreign_doc.set(QStringLiteral("_id"), foreign);
    store(QStringLiteral("students"))->insert_one(foreign_doc);

    // Six entries, two enrolments: s1 once and s3. The repeat, the inactive s2, the other center's
    // student and the text that is no id all drop out.
    klass(QStringLiteral("X"), {}, {s1, s1, s2, foreign.hex(), QStringLiteral("không-phải-id"), s3});
    const QString y = klass(QStringLiteral("Y"), {}, {s1, s3, s4});
    // A finished class counts among all classes only. Its three students add nothing to the
    // enrolments or to the average.
    klass(QStringLiteral("Đã xong"), {}, {s1, s3, s4}, QStringLiteral("01/01/2025"),
          Document{{QStringLiteral("class_status"), QStringLiteral("finished")}});

    DashboardStats stats = dashboard.get_overview(owner());
    EXPECT_EQ(stats.enrollment_count, 5);
    EXPECT_EQ(stats.active_classes, 2);
    EXPECT_EQ(stats.total_classes, 3);
    // X gives 2 and Y gives 3, so 5 enrolments over 2 active classes average 2.5. Halves round to
    // the even number, so one .5 case alone would not tell this from plain rounding up or down.
    EXPECT_EQ(stats.avg_students_per_class, 2);  // 2.5 goes to the even 2
    EXPECT_EQ(stats.total_students, 4);
    EXPECT_EQ(stats.active_students, 3);

    const QString s5 = student(QStringLiteral("Năm"));
    const QString s6 = student(QStringLiteral("Sáu"));
    // Y grows from 3 to 5 students, which makes 7 enrolments over the same 2 classes, or 3.5.
    store(CLASSROOMS)
        ->update_one(Document{{QStringLiteral("_id"), oid(y)}},
                     Document{{QStringLiteral("$push"),
                               Document{{QStringLiteral("student_ids"),
                                         Document{{QStringLiteral("$each"), Array{oid(s5), oid(s6)}}}}}}});
    stats = dashboard.get_overview(owner());
    EXPECT_EQ(stats.enrollment_count, 7);
    EXPECT_EQ(stats.avg_students_per_class, 4);  // 3.5 goes to the even 4
}

// The same April data is read under each role, so the differences come from the scope alone.
// Campus A has An, Bình and one class; campus B has Chi and two classes, one of them the
// teacher's.
TEST_P(DashboardServiceTest, EachRoleGetsItsOwnFigures) {
    const ScopedClock clock([] { return DateTime::from_civil(2026, 2, 10, 3, 0, 0).msecs(); });
    seed_finance();
    const QString chi = student(QStringLiteral("Chi"), campus_b);
    const QString class_b = klass(QStringLiteral("Lớp B"), campus_b, {chi});
    bill(class_b, 2025, 4, {{chi, 700000, 0}}, campus_b);
    // Chi is listed twice here and must count once in the teacher's enrolments.
    klass(QStringLiteral("Lớp cô Hoa"), campus_b, {an, chi, chi}, QStringLiteral("01/01/2025"),
          Document{{QStringLiteral("teacher_id"), oid(teacher_profile)}});
    leave(binh, QStringLiteral("20/04/2025"), campus_a);
    const DashboardPeriod april{.year = 2025, .month = 4};

    // The owner sees the whole center with its money.
    const DashboardStats owner_view = dashboard.get_overview(owner(), april);
    EXPECT_EQ(owner_view.total_students, 3);
    EXPECT_EQ(owner_view.total_classes, 3);
    // Bình owes 600000 and Chi 700000, hence two students and 1300000 pending.
    EXPECT_EQ(owner_view.unpaid_students, 2);
    EXPECT_EQ(owner_view.left_students, 1);
    EXPECT_EQ(owner_view.tuition_pending, 1300000);
    EXPECT_TRUE(owner_view.show_finance);
    EXPECT_TRUE(dashboard.get_overview(accountant(), april).show_finance);

    // A teacher counts its own class only, with no money and no leavers.
    const DashboardStats teacher_view = dashboard.get_overview(teacher(), april);
    EXPECT_TRUE(teacher_view.is_teacher);
    EXPECT_FALSE(teacher_view.show_finance);
    EXPECT_EQ(teacher_view.total_classes, 1);
    EXPECT_EQ(teacher_view.total_students, 2);
    EXPECT_EQ(teacher_view.enrollment_count, 2);
    // Chi's debt is on the bill of Lớp B, not of the teacher's class, so the count goes by the
    // students on the roster and not by the class's own bills.
    EXPECT_EQ(teacher_view.unpaid_students, 1);  // Chi; Bình is not in the class
    EXPECT_EQ(teacher_view.total_teachers, 0);
    EXPECT_EQ(teacher_view.left_students, 0);
    EXPECT_EQ(teacher_view.tuition_collected, 0);
    // A teacher user tied to none of these classes gets 0, not the center's 3.
    EXPECT_EQ(dashboard.get_overview(ActorScope{UserRole::TEACHER, center, {}, bare_teacher_user}, april)
                  .total_classes,
              0);

    // The group administrator looks at one campus, never at money.
    const ActorScope group_admin{UserRole::GROUP_ADMIN, center, {}, user_id};
    // The scope itself names no campus, so the narrowing comes from this selection alone. Once it
    // is cleared, the same scope sees all 3 students again.
    BranchContext::set_selected(campus_a);
    const DashboardStats campus_view = dashboard.get_overview(group_admin, april);
    EXPECT_EQ(campus_view.total_students, 2);
    EXPECT_EQ(campus_view.total_classes, 1);
    EXPECT_EQ(campus_view.unpaid_students, 1);
    EXPECT_EQ(campus_view.left_students, 1);
    EXPECT_FALSE(campus_view.show_finance);
    EXPECT_EQ(campus_view.tuition_collected, 0);
    EXPECT_EQ(campus_view.profit, 0);
    EXPECT_EQ(dashboard.get_yearly_finance_matrix(group_admin, 2025).year_revenue, 0);
    BranchContext::clear();
    EXPECT_EQ(dashboard.get_overview(group_admin, april).total_students, 3);

    // A branch manager sees its campus without money.
    const DashboardStats manager_view =
        dashboard.get_overview(ActorScope{UserRole::BRANCH_MANAGER, center, campus_b, user_id}, april);
    EXPECT_EQ(manager_view.total_students, 1);
    EXPECT_EQ(manager_view.total_classes, 2);
    EXPECT_EQ(manager_view.unpaid_students, 1);
    EXPECT_EQ(manager_view.left_students, 0);
    EXPECT_FALSE(manager_view.show_finance);
    // Chi's 700000 is withheld although she is counted as unpaid just above: hiding money zeroes
    // the amounts but keeps the headcount.
    EXPECT_EQ(manager_view.tuition_pending, 0);

    // Staff see money only with the finance or tuition page.
    EXPECT_FALSE(dashboard.get_overview(account(QStringLiteral("STAFF")), april).show_finance);
    EXPECT_TRUE(dashboard.get_overview(account(QStringLiteral("STAFF"), {QStringLiteral("tuition")}), april)
                    .show_finance);
}

TEST_P(DashboardServiceTest, FreeTextDatesOfGoodsAndLeaves) {
    const ScopedClock clock([] { return DateTime::from_civil(2026, 2, 10, 3, 0, 0).msecs(); });
    for (const char* date : {"15/03/2025", "2025-03-15", "15-03-2025", "không rõ"})
        issue(QString::fromUtf8(date), 1, 100000);
    // Without a date text the issue falls back to created_at. Late on 31 March still counts as
    // March, which brings the month to 4 x 100000.
    issue(QString(), 1, 100000, {},
          Document{{QStringLiteral("created_at"), DateTime::from_civil(2025, 3, 31, 20)}});
    const QString s = student(QStringLiteral("Dũng"));
    leave(s, QStringLiteral("1/5/2023"));
    leave(student(QStringLiteral("Em")), QStringLiteral("2023-05-01"));
    // A second leave of the same student in the same month. Three leaves by two students must give
    // 2.
    leave(s, QStringLiteral("02/05/2023"));

    EXPECT_EQ(dashboard.get_overview(owner(), {.year = 2025, .month = 3}).sales_amount, 400000);
    // The issue with unreadable text joins in only here, as the fifth 100000.
    EXPECT_EQ(dashboard.get_overview(owner()).sales_amount, 500000);
    EXPECT_EQ(dashboard.get_overview(owner(), {.year = 2023, .month = 5}).left_students, 2);
    // Only a day/month/year leave date offers its year.
    EXPECT_EQ(dashboard.list_filter_years(owner()), (std::vector<int>{2026, 2023}));
}

TEST_P(DashboardServiceTest, EmptyCenterOperatorAndUnknownCenter) {
    const ScopedClock clock([] { return DateTime::from_civil(2026, 2, 10, 3, 0, 0).msecs(); });
    // The other center holds no data in this test, so the figures must come out as 0, and the
    // average must survive having no class to divide by.
    const ActorScope empty_owner{UserRole::CENTER_OWNER, other_center, {}, user_id};
    const DashboardStats empty = dashboard.get_overview(empty_owner, {.year = 2026, .month = 2});
    EXPECT_TRUE(empty.show_finance);
    EXPECT_EQ(empty.total_students + empty.total_classes + empty.avg_students_per_class +
                  empty.revenue_month + empty.tuition_prior_year,
              0);
    EXPECT_EQ(dashboard.list_filter_years(empty_owner), std::vector<int>{2026});

    // An id that does not parse gives empty figures without finance instead of an error, and the
    // current year remains on offer.
    const ActorScope unknown{UserRole::CENTER_OWNER, QStringLiteral("khong-hop-le"), {}, user_id};
    EXPECT_FALSE(dashboard.get_overview(unknown).show_finance);
    EXPECT_EQ(dashboard.list_filter_years(unknown), std::vector<int>{2026});
    EXPECT_EQ(dashboard.get_yearly_finance_matrix(unknown).year, 2026);

    const DashboardStats operator_view =
        dashboard.get_overview(ActorScope{UserRole::SUPER_ADMIN, {}, {}, user_id});
    EXPECT_TRUE(operator_view.is_super_admin);
    EXPECT_FALSE(operator_view.show_finance);
    EXPECT_EQ(operator_view.total_centers, operator_view.active_centers + operator_view.locked_centers);
}

// Every center counts, not only a first page of them.
TEST_P(DashboardServiceTest, OperatorCountsEveryCenter) {
    if (GetParam())
        GTEST_SKIP() << "the operator signs in online";
    // 520 new centers and the 2 of the fixture make 522. The first 10 are locked, so 512 stay
    // active.
    std::vector<Document> centers;
    for (int i = 0; i < 520; ++i)
        centers.push_back(Document{{QStringLiteral("name"), QStringLiteral("TT %1").arg(i)},
                                   {QStringLiteral("code"), QStringLiteral("C%1").arg(i)},
                                   {QStringLiteral("is_locked"), i < 10}});
    server_collection(QStringLiteral("centers"))->insert_many(centers);
    const DashboardStats stats = dashboard.get_overview(ActorScope{UserRole::SUPER_ADMIN, {}, {}, user_id});
    EXPECT_EQ(stats.total_centers, 522);
    EXPECT_EQ(stats.locked_centers, 10);
    EXPECT_EQ(stats.active_centers, 512);
}

// A failed read of the expenses must not pass for a month without costs.
TEST_P(DashboardServiceTest, FailedExpenseReadMarksTheFiguresIncomplete) {
    if (GetParam())
        GTEST_SKIP() << "faults are injected into the server stand-in";
    const ScopedClock clock([] { return DateTime::from_civil(2026, 2, 10, 3, 0, 0).msecs(); });
    seed_finance();
    // Only reads of the expenses fail. Tuition is still reported in full, and the flag tells the
    // caller that the costs cannot be relied on.
    FileServerFaults::fail_reads(EXPENSES);
    const DashboardStats april = dashboard.get_overview(owner(), {.year = 2025, .month = 4});
    EXPECT_TRUE(april.figures_incomplete);
    EXPECT_EQ(april.tuition_collected, 1400000);
    EXPECT_TRUE(dashboard.get_yearly_finance_matrix(owner(), 2025).figures_incomplete);
    // The fault stays on until cleared, so the last check shows that the flag follows each read
    // and does not stick.
    FileServerFaults::clear();
    EXPECT_FALSE(dashboard.get_overview(owner(), {.year = 2025, .month = 4}).figures_incomplete);
}

// The parameter is what use_local_store returns, so false runs as Server and true as LocalStore.
INSTANTIATE_TEST_SUITE_P(Stores, DashboardServiceTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LocalStore" : "Server"; });
