/*
 * Checks how tuition bills are judged and read, first through static rules that take hand-built
 * documents and need no store, then through queries on stored bills. The query tests write bills
 * straight into the collection, read them back through the tuition service as some actor, and
 * compare class names or rows in exact order. Each query test body runs twice, once per value
 * handed to use_local_store(), and the same expectations must hold both times. Filters, ordering,
 * the list cap and the actor's center and campus are all judged by what comes back.
 */
#include "services/tuition_fixture.h"

#include <limits>

namespace {

// Each call makes a fresh student id, so two lines of one bill never stand for the same student.
// The status is stored exactly as passed, blanks and letter case included, which the exempt rows
// rely on.
Document status_line(const char* status, qint64 due, qint64 paid, const char* name = "") {
    return Document{{"student_id", new_id()},
                    {"student_name", name},
                    {"amount_due", due},
                    {"amount_paid", paid},
                    {"line_status", status}};
}

// A bill with no other field than its lines: the bill-level rules must reach their answer from the
// lines alone.
Document bill_with(const Array& lines) {
    return Document{{"lines", lines}};
}

}  // namespace

// Unpaid and settled are separate questions, not opposites, and a line may be both. With status
// "unpaid" and 1,000,000 received of 1,000,000, the status keeps it unpaid while the amounts make
// it settled.
TEST(TuitionLineRules, UnpaidSettledAndRemaining) {
    struct Case {
        const char* what;
        Document line;
        bool unpaid;
        bool settled;
        qint64 remaining;
    };
    // The remainder is due minus paid, never below zero, and ignores the status: 1,000,000 less
    // 1,200,000 gives 0, yet an exempt line still shows 1,000,000. Amounts stored as text are read
    // when they are plain digits; "1,000" counts as 0, so 300,000 stays open. A due of 0 outweighs
    // the status "unpaid".
    const Case cases[] = {
        {"paid short of its due", status_line("paid", 1'000'000, 500'000), true, false, 500'000},
        {"unpaid but fully received", status_line("unpaid", 1'000'000, 1'000'000), true, true, 0},
        {"partial and overpaid", status_line("partial", 1'000'000, 1'200'000), true, true, 0},
        {"nothing due", status_line("unpaid", 0, 0), false, true, 0},
        {"exempt as stored", status_line("exempt", 1'000'000, 0), false, true, 1'000'000},
        {"exempt in another case", status_line(" Exempt ", 1'000'000, 0), true, true, 1'000'000},
        {"paid in full", status_line("paid", 1'000'000, 1'000'000), false, true, 0},
        {"partly paid", status_line("partial", 1'000'000, 400'000), true, false, 600'000},
        {"amounts as text", Document{{"amount_due", "300000"}, {"amount_paid", "1,000"}}, true, false,
         300'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TuitionService::is_line_unpaid(c.line), c.unpaid) << c.what;
        EXPECT_EQ(TuitionService::is_line_settled(c.line), c.settled) << c.what;
        EXPECT_EQ(TuitionService::line_remaining(c.line), c.remaining) << c.what;
    }
    // A bill whose lines are empty or absent must not pass as paid, although "no line is open"
    // would hold for it trivially.
    EXPECT_FALSE(TuitionService::is_bill_fully_paid(bill_with({})));
    EXPECT_FALSE(TuitionService::is_bill_fully_paid(Document{}));
    // Three ways to be settled in one bill: paid in full, exempt with 100 outstanding, and nothing
    // due.
    EXPECT_TRUE(TuitionService::is_bill_fully_paid(bill_with(
        {status_line("paid", 100, 100), status_line("exempt", 100, 0), status_line("unpaid", 0, 0)})));
    // One line short by 1 is enough to keep the whole bill open.
    EXPECT_FALSE(TuitionService::is_bill_fully_paid(
        bill_with({status_line("paid", 100, 100), status_line("paid", 100, 99)})));
    EXPECT_EQ(TuitionService::format_period(2025, 9), QStringLiteral("Tháng 09/2025"));
}

TEST(TuitionLineRules, TotalsAddEachLinesOwnShortfall) {
    struct Case {
        const char* what;
        Array lines;
        BillTotals totals;
    };
    // Totals are listed as students, due, paid, remain. In the first row the shortfalls are 0 and
    // 1,000,000, so 1,000,000 remains, where subtracting the sums would give only 500,000. In the
    // last row 1e30 does not fit a qint64, so each such amount is held at the maximum, and adding
    // more must stay there instead of wrapping to a negative number.
    const Case cases[] = {
        {"an overpayment pays no other student's debt",
         {status_line("paid", 1'000'000, 1'500'000), status_line("unpaid", 1'000'000, 0)},
         {2, 2'000'000, 1'500'000, 1'000'000}},
        {"an exempt line counts only as a student",
         {status_line("exempt", 1'000'000, 0), status_line("partial", 800'000, 300'000)},
         {2, 800'000, 300'000, 500'000}},
        {"everything settled", {status_line("paid", 500'000, 500'000)}, {1, 500'000, 500'000, 0}},
        {"no lines", {}, {0, 0, 0, 0}},
        {"stored amounts at the limit stop there",
         {Document{{"amount_due", 1e30}, {"amount_paid", 0}},
          Document{{"amount_due", 1e30}, {"amount_paid", 1e30}}, status_line("unpaid", 5, 0)},
         {3, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(),
          std::numeric_limits<qint64>::max()}},
    };
    for (const Case& c : cases) {
        const BillTotals totals = TuitionService::bill_totals(bill_with(c.lines));
        EXPECT_EQ(totals.students, c.totals.students) << c.what;
        EXPECT_EQ(totals.due, c.totals.due) << c.what;
        EXPECT_EQ(totals.paid, c.totals.paid) << c.what;
        EXPECT_EQ(totals.remain, c.totals.remain) << c.what;
    }
}

// Bills stored directly, as other workstations and older versions leave them.
class TuitionQueriesTest : public TuitionTest, public ::testing::WithParamInterface<bool> {
protected:
    // Passes the test parameter to the base fixture, which is how one test body reaches both
    // stores.
    bool use_local_store() const override { return GetParam(); }

    // Stores one bill and returns its id in hex. The school year is the same whatever the year
    // argument says, so a 1999 bill also carries 2025-2026; the filter on the older term fields
    // depends on this.
    QString put_bill(const QString& class_name, int year, int month, const Array& lines,
                     const Document& extra = {}, const QString& campus = {}) {
        TuitionBillFields fields;
        fields.class_name = class_name;
        fields.school_year = QStringLiteral("2025-2026");
        // Without a campus the field keeps its default and the bill belongs to the center as a
        // whole, a difference the campus test needs.
        if (!campus.isEmpty())
            fields.branch_id = campus;
        Document bill = build_tuition_bill_doc(center, new_id(), year, month, CALC_MODE_FULL_MONTH, 1'000'000,
                                               lines, fields);
        // Applied after the builder so that these values win, for example when "full_course"
        // replaces the full-month mode passed above.
        for (const auto& [key, value] : extra)
            bill.set(key, value);
        const ObjectId id = new_id();
        bill.set(QStringLiteral("_id"), id);
        store(TUITION_BILLS)->insert_one(bill);
        return id.hex();
    }

    // Keeps the order of the bills, so comparing the names checks the sorting as well as the
    // selection.
    static QStringList classes_of(const std::vector<Document>& bills) {
        QStringList names;
        for (const Document& bill : bills)
            names << bill.value(u"class_name").text();
        return names;
    }

    QStringList listed(const ListBillsOptions& options) {
        return classes_of(tuition.list_bills(owner(), options));
    }
};

TEST_P(TuitionQueriesTest, BillsByPeriodKeywordAndStatus) {
    const Array owing{status_line("unpaid", 1'000'000, 0, "An")};
    put_bill(QStringLiteral("Lớp Toán 10A"), 2025, 9, owing);
    put_bill(QStringLiteral("Văn 11"), 2025, 10, owing);
    // Three months from 11/2025 cover 11/2025, 12/2025 and 01/2026, so this bill is found under
    // 01/2026 but not under 02/2026.
    put_bill(QStringLiteral("Khóa Anh"), 2025, 11, owing,
             Document{{"calc_mode", "full_course"}, {"course_months", 3}});
    // Fourteen months from 06/2024 end in 07/2025. They touch every month number and reach into
    // 2025, so the bill answers to month 9 in any year and to the year 2025, but not to 09/2025.
    put_bill(QStringLiteral("Khóa Hè"), 2024, 6, owing,
             Document{{"calc_mode", "full_course"}, {"course_months", 14}});
    put_bill(QStringLiteral("Đã thu"), 2025, 9, owing, Document{{"status", "completed"}});
    put_bill(QStringLiteral("Năm cũ"), 1999, 9, owing);

    struct Case {
        const char* what;
        ListBillsOptions options;
        QStringList classes;
    };
    const auto period = [](std::optional<int> year, std::optional<int> month) {
        ListBillsOptions options;
        options.year = year;
        options.month = month;
        return options;
    };
    // The blanks and the small letter must not matter: this has to find "Lớp Toán 10A".
    ListBillsOptions keyword;
    keyword.keyword = QStringLiteral("  toán ");
    ListBillsOptions all;
    all.include_completed = true;
    // As all six bills share the school year, only the month narrows this filter, and the 2024
    // course and the 1999 bill stay in.
    ListBillsOptions term;
    term.school_year = QStringLiteral("2025-2026");
    term.month = 9;
    const Case cases[] = {
        {"open bills, newest month first", {}, {"Khóa Anh", "Văn 11", "Lớp Toán 10A", "Khóa Hè", "Năm cũ"}},
        {"with completed ones", all, {"Khóa Anh", "Văn 11", "Lớp Toán 10A", "Đã thu", "Khóa Hè", "Năm cũ"}},
        {"a month covered by a course", period(2026, 1), {"Khóa Anh"}},
        {"a month after the course", period(2026, 2), {}},
        {"a month of a year", period(2025, 9), {"Lớp Toán 10A"}},
        {"a month number in any year", period(std::nullopt, 1), {"Khóa Anh", "Khóa Hè"}},
        {"a long course touches every month number",
         period(std::nullopt, 9),
         {"Lớp Toán 10A", "Khóa Hè", "Năm cũ"}},
        {"a year", period(2025, std::nullopt), {"Khóa Anh", "Văn 11", "Lớp Toán 10A", "Khóa Hè"}},
        {"0 is no filter", period(0, 0), {"Khóa Anh", "Văn 11", "Lớp Toán 10A", "Khóa Hè", "Năm cũ"}},
        {"a keyword in any letter case", keyword, {"Lớp Toán 10A"}},
        {"the older term fields", term, {"Lớp Toán 10A", "Khóa Hè", "Năm cũ"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listed(c.options), c.classes) << c.what;

    // An owner scope without a center must see nothing; an empty center may not lift the center
    // filter.
    EXPECT_TRUE(tuition.list_bills(ActorScope{UserRole::CENTER_OWNER, {}, {}, user_id}).empty());
    EXPECT_TRUE(tuition.list_bills(ActorScope{UserRole::CENTER_OWNER, other_center, {}, user_id}).empty());

    // The paid history goes by the stored status: this bill is listed although its only line still
    // owes 1,000,000.
    const std::vector<Document> done = tuition.list_fully_paid_bills(owner());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].value(u"class_name"), Value("Đã thu"));
}

// The cap of a screen list counts only bills that pass the filters; reports read everything.
TEST_P(TuitionQueriesTest, FiltersComeBeforeTheCap) {
    // 505 bills of 2026 and a single one of 01/2024. Being the oldest, the single one falls
    // outside the newest 500, so it is found only if the filters run before the list is cut.
    std::vector<Document> many;
    for (int i = 0; i < 505; ++i) {
        TuitionBillFields fields;
        fields.class_name = QStringLiteral("Lớp %1").arg(i, 3, 10, QLatin1Char('0'));
        many.push_back(build_tuition_bill_doc(center, new_id(), 2026, 1 + i % 12, CALC_MODE_FULL_MONTH, 100,
                                              Array{}, fields));
    }
    store(TUITION_BILLS)->insert_many(many, true);
    put_bill(QStringLiteral("Lớp Hiếm"), 2024, 1, {status_line("unpaid", 500, 0, "An")});

    EXPECT_EQ(tuition.list_bills(owner()).size(), 500u);
    // A limit of 0 lifts the default cap of 500, giving 505 + 1 = 506.
    ListBillsOptions everything;
    everything.limit = 0;
    EXPECT_EQ(tuition.list_bills(owner(), everything).size(), 506u);
    ListBillsOptions rare;
    rare.keyword = QStringLiteral("hiếm");
    EXPECT_EQ(listed(rare), QStringList{"Lớp Hiếm"});
    ListBillsOptions old;
    old.year = 2024;
    EXPECT_EQ(listed(old), QStringList{"Lớp Hiếm"});
    // The 505 bulk bills have no lines, so this one row can only come from "Lớp Hiếm".
    ListUnpaidLinesOptions unpaid;
    unpaid.month = 1;
    unpaid.year = 2024;
    ASSERT_EQ(tuition.list_unpaid_lines(owner(), unpaid).size(), 1u);
}

// Rows run from the oldest month to the newest, then by class and student name, the opposite month
// direction of the bill list.
TEST_P(TuitionQueriesTest, UnpaidLinesInMonthClassAndNameOrder) {
    put_bill(QStringLiteral("Văn"), 2025, 9,
             {status_line("unpaid", 900'000, 0, "Bình"), status_line("paid", 900'000, 900'000, "Ân")});
    put_bill(
        QStringLiteral("Toán"), 2025, 9,
        {status_line("partial", 1'000'000, 400'000, "Chi"), status_line("paid", 1'000'000, 500'000, "An"),
         status_line("exempt", 1'000'000, 0, "Dũng"), status_line("", 200'000, 0, "Em")});
    put_bill(QStringLiteral("Khóa"), 2025, 11, {status_line("unpaid", 2'400'000, 0, "Giang")},
             Document{{"calc_mode", "full_course"}, {"course_months", 3}});
    // A completed bill gives no rows even though its line owes 100; as the oldest month it would
    // otherwise come first.
    put_bill(QStringLiteral("Cũ"), 2025, 8, {status_line("unpaid", 100, 0, "Hà")},
             Document{{"status", "completed"}});

    const std::vector<UnpaidLine> rows = tuition.list_unpaid_lines(owner());
    QStringList order;
    for (const UnpaidLine& row : rows)
        order << row.class_name + QLatin1Char('/') + row.student_name;
    EXPECT_EQ(order, (QStringList{"Toán/An", "Toán/Chi", "Toán/Em", "Văn/Bình", "Khóa/Giang"}));

    const UnpaidLine& short_paid = rows[0];
    EXPECT_EQ(short_paid.amount_due, 1'000'000);
    EXPECT_EQ(short_paid.amount_paid, 500'000);
    EXPECT_EQ(short_paid.amount_remain, 500'000);
    EXPECT_EQ(short_paid.line_status, QStringLiteral("paid"));
    EXPECT_EQ(short_paid.period, QStringLiteral("Tháng 09/2025"));
    EXPECT_EQ(short_paid.year, 2025);
    EXPECT_EQ(short_paid.month, 9);
    // A row carries its bill and line documents along, and its ids must be those of these
    // documents.
    EXPECT_EQ(short_paid.bill_id, short_paid.bill.value(u"_id").text());
    EXPECT_EQ(short_paid.class_id, short_paid.bill.value(u"class_id").text());
    EXPECT_EQ(short_paid.student_id, short_paid.line.value(u"student_id").text());
    EXPECT_EQ(rows[2].line_status, QStringLiteral("unpaid")) << "a line without status";
    EXPECT_EQ(rows[4].period, QStringLiteral("Tháng 11/2025")) << "a course by its first month";

    // The filter asks which months a course covers, so the bill that begins in 11/2025 is found
    // here, although its row shows its first month.
    ListUnpaidLinesOptions january;
    january.year = 2026;
    january.month = 1;
    ASSERT_EQ(tuition.list_unpaid_lines(owner(), january).size(), 1u);
}

// Dated bills come first, B of 5 October before A of 2 October. Undated ones follow with 08/2025
// before 09/2025, and E before C although C was stored first.
TEST_P(TuitionQueriesTest, ThePaidHistoryIsNewestCompletionFirst) {
    const Array paid{status_line("paid", 100, 100, "An")};
    const auto completed = [](const char* at) {
        Document fields{{"status", "completed"}};
        if (*at)
            fields.set(QStringLiteral("completed_at"), DateTime::from_iso(QString::fromUtf8(at)).value());
        return fields;
    };
    put_bill(QStringLiteral("A"), 2025, 9, paid, completed("2025-10-02T08:00:00"));
    put_bill(QStringLiteral("B"), 2025, 9, paid, completed("2025-10-05T08:00:00"));
    put_bill(QStringLiteral("C"), 2025, 8, paid, completed(""));
    put_bill(QStringLiteral("D"), 2025, 9, paid, completed(""));
    put_bill(QStringLiteral("E"), 2025, 8, paid, completed(""));
    // Fully paid by its line but never marked completed, so it must stay out of the history.
    put_bill(QStringLiteral("Mở"), 2025, 9, paid);
    EXPECT_EQ(classes_of(tuition.list_fully_paid_bills(owner())), (QStringList{"B", "A", "E", "C", "D"}));
    // A, B and D belong to 09/2025, and the small "b" then leaves only B.
    ListFullyPaidBillsOptions september;
    september.year = 2025;
    september.month = 9;
    september.keyword = QStringLiteral("b");
    EXPECT_EQ(classes_of(tuition.list_fully_paid_bills(owner(), september)), QStringList{"B"});
}

// An actor without a campus reads both bills' kinds as its role allows, while one bound to a
// campus reads only that campus's bills and not the center-wide one. Text that is no id gives an
// empty result, not an error.
TEST_P(TuitionQueriesTest, ABillIsReadOnlyWithinTheActorsCenterAndCampus) {
    const QString in_a = put_bill(QStringLiteral("Cơ sở A"), 2025, 9, {}, {}, campus_a);
    const QString whole = put_bill(QStringLiteral("Toàn trung tâm"), 2025, 9, {});
    EXPECT_TRUE(tuition.get_bill(owner(), in_a));
    EXPECT_TRUE(tuition.get_bill(as(UserRole::ACCOUNTANT), whole));
    EXPECT_TRUE(tuition.get_bill(as(UserRole::CENTER_ADMIN, campus_a), in_a));
    EXPECT_FALSE(tuition.get_bill(as(UserRole::CENTER_ADMIN, campus_b), in_a));
    EXPECT_FALSE(tuition.get_bill(as(UserRole::BRANCH_MANAGER, campus_a), whole));
    EXPECT_FALSE(tuition.get_bill(ActorScope{UserRole::CENTER_OWNER, other_center, {}, user_id}, in_a));
    EXPECT_FALSE(tuition.get_bill(owner(), QStringLiteral("khong-phai-id")));
    // The campus narrows even an owner's list.
    EXPECT_EQ(classes_of(tuition.list_bills(as(UserRole::CENTER_OWNER, campus_a))), QStringList{"Cơ sở A"});
}

// The suffix tells in the test name which store failed; GoogleTest wants such names unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Stores, TuitionQueriesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });
