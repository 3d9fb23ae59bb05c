/*
 * Checks how money that moved in a year turns into journal rows, and how those rows and the profit
 * report reach a workbook. The tests write bills, refunds and sales straight into the store, ask
 * the service for one year, and compare amounts, dates or cells read back from the exported file.
 * Throughout, the day money moved picks the year, not the period a bill was made for. The process
 * time zone is shared state: one test changes it and the fixture puts it back.
 */
#include "services/business_report_service.h"
#include "config/source_dir.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/stock.h"
#include "reports/workbook_reader.h"
#include "services/classroom_fixture.h"
#include "support/collections.h"
#include "support/seams.h"
#include "support/template_paths.h"

#include <QFile>

#include <cstdlib>
#include <ctime>

namespace {}  // namespace

class BusinessReportServiceTest : public ClassroomServiceTest {
protected:
    // The base set-up has to run first, because adding classes and storing bills both rely on the
    // center it prepares. class_a is the class that refunds and the class filter use; class_b
    // supplies payments the filter must leave out.
    void SetUp() override {
        ClassroomServiceTest::SetUp();
        class_a = add_class(QStringLiteral("A1"), {});
        class_b = add_class(QStringLiteral("B2"), {});
    }
    void TearDown() override {
        // TZ belongs to the process and would outlive the test that changes it. Setting the
        // variable alone is not enough: tzset makes the C library read it again, so both calls are
        // needed before the next test converts a date.
        qputenv("TZ", "UTC");
        tzset();
        ClassroomServiceTest::TearDown();
    }

    // A bill of one student who paid `amount` at `paid_at`.
    void add_bill(const QString& class_id, int year, int month, qint64 amount, const DateTime& paid_at,
                  const QString& status = QStringLiteral("open")) {
        // Inserting past the service lets the bill's period disagree with the day of payment,
        // which the year tests depend on. Any class id other than class_a is labelled B2,
        // including the fresh ids of the bulk bills; the tests compare amounts, not class names.
        store(BILLS)->insert_one(
            Document{{"_id", new_id()},
                     {"center_id", *to_object_id(QStringView(center))},
                     {"class_id", *to_object_id(QStringView(class_id))},
                     {"class_name", class_id == class_a ? QStringLiteral("A1") : QStringLiteral("B2")},
                     {"year", year},
                     {"month", month},
                     {"status", status},
                     // Written last when the payment was recorded.
                     {"updated_at", paid_at},
                     {"lines", Array{Document{{"student_name", QStringLiteral("Lê Văn An")},
                                              {"amount_paid", amount},
                                              {"line_status", QStringLiteral("paid")},
                                              {"paid_at", paid_at}}}}});
    }

    // A finished refund, filed under class_a. The year and month name the period, refunded_at the
    // day the money left. The amount is stored positive and comes back negated: 50 here is -50 in
    // the journal.
    void add_refund(int year, int month, qint64 amount, const DateTime& refunded_at) {
        store(ADJUSTMENTS)
            ->insert_one(Document{{"_id", new_id()},
                                  {"center_id", *to_object_id(QStringView(center))},
                                  {"class_id", *to_object_id(QStringView(class_a))},
                                  {"year", year},
                                  {"month", month},
                                  {"is_active", true},
                                  {"status", QStringLiteral("active")},
                                  {"refund_status", QStringLiteral("done")},
                                  {"refund_amount", amount},
                                  {"refunded_at", refunded_at},
                                  {"created_at", refunded_at}});
    }

    // Keeps the order of the entries, so comparing the result with a list checks the sorting by
    // date along with the amounts.
    static QList<qint64> amounts(const std::vector<JournalEntry>& entries) {
        QList<qint64> out;
        for (const JournalEntry& entry : entries)
            out << entry.amount;
        return out;
    }

    BusinessReportService reports;
    QString class_a;
    QString class_b;
};

TEST_F(BusinessReportServiceTest, JournalTakesEveryPaymentOfTheYearWhateverTheBill) {
    // Of these five bills, 100, 200 and 300 were paid in 2025. The 999 was paid in December 2024
    // and the 888 in January 2026, so both stay out, although the 888 is for a period of 2025.
    add_bill(class_a, 2025, 3, 100, DateTime::from_civil(2025, 3, 5, 3), QStringLiteral("completed"));
    add_bill(class_a, 2024, 12, 200, DateTime::from_civil(2025, 1, 2, 3));
    add_bill(class_b, 2024, 12, 999, DateTime::from_civil(2024, 12, 20, 3));
    add_bill(class_a, 2025, 12, 888, DateTime::from_civil(2026, 1, 3, 3));
    add_bill(class_b, 2025, 4, 300, DateTime::from_civil(2025, 4, 1, 3));
    // Past the 500 bills a screen lists (one class has one bill a month).
    for (int i = 0; i < 510; ++i)
        add_bill(new_id().hex(), 2025, 1 + i % 12, 1, DateTime::from_civil(2025, 1 + i % 12, 15, 3));
    // Only the refund of 50 left in 2025; the 70 went out in January 2024.
    add_refund(2024, 12, 50, DateTime::from_civil(2025, 1, 6, 3));
    add_refund(2023, 12, 70, DateTime::from_civil(2024, 1, 6, 3));
    store(QStringLiteral("inventory_issues"))
        ->insert_one(build_inventory_issue_doc(
            center, {.recipient = QStringLiteral("Ngô Hà"),
                     .issue_date = QStringLiteral("07/01/2025"),
                     .lines = {build_issue_line(
                         {.product_name = QStringLiteral("Vở"), .quantity = 2, .unit_price = 40})}}));

    const JournalRows all = reports.journal_rows(owner(), 2025);
    // 3 hand-made payments plus 510 bulk ones give 513. With one sale and one refund the joined
    // list has 515 rows.
    EXPECT_EQ(all.tuition.size(), 513u);
    EXPECT_EQ(all.sales.size(), 1u);
    EXPECT_EQ(all.refunds.size(), 1u);
    EXPECT_EQ(all.rows.size(), 515u);
    // By date: 200 on 2 January, the refund on the 6th, then the sale of 2 x 40 = 80 on the 7th.
    // The bulk payments start on the 15th, so they cannot disturb these three.
    EXPECT_EQ(amounts(all.rows).mid(0, 3), (QList<qint64>{200, -50, 80}));

    // The class filter drops the 300 of class_b and the bulk bills, but the sale of 80 stays, as
    // it carries no class.
    const JournalRows of_a = reports.journal_rows(owner(), 2025, QStringList{class_a});
    EXPECT_EQ(amounts(of_a.rows), (QList<qint64>{200, -50, 80, 100}));
}

// Money moved in the year counts in the year, whatever period it is for: a
// payment made in advance for next January, a refund of a later month.
TEST_F(BusinessReportServiceTest, AdvancePaymentsAndRefundsCountInTheYearTheyMoved) {
    add_bill(class_a, 2026, 1, 400, DateTime::from_civil(2025, 12, 28, 3));
    add_bill(class_a, 2027, 3, 600, DateTime::from_civil(2025, 11, 2, 3));
    add_refund(2026, 2, 30, DateTime::from_civil(2025, 12, 29, 3));
    add_bill(class_a, 2025, 12, 888, DateTime::from_civil(2026, 1, 3, 3));

    // November's 600 comes before December's 400, although its bill is for the later period. The
    // 888 shows up only when 2026 is asked for.
    EXPECT_EQ(amounts(reports.journal_rows(owner(), 2025).rows), (QList<qint64>{600, 400, -30}));
    EXPECT_EQ(amounts(reports.journal_rows(owner(), 2026).rows), (QList<qint64>{888}));

    const QString path = root() + QStringLiteral("/out/loi_nhuan_truoc.xlsx");
    ASSERT_TRUE(reports.export_profit_report(owner(), path, 2025, QDate(2025, 12, 31)).ok);
    const WorkbookReader reader(path);
    // Months run across from column C, so N is the twelfth, December. It holds the payment of 400
    // less the refund of 30, that is 370; the 600 belongs to November.
    EXPECT_EQ(reader.sheet("Tổng hợp")->cell("N6"), Value(400 - 30));
}

TEST_F(BusinessReportServiceTest, JournalAndProfitReportDateAPaymentByTheCentersDay) {
    // The zone must be set before the service turns the stored UTC moment into a day. At seven
    // hours ahead, 23:30 on 31 December becomes 06:30 on 1 January, which moves the payment into
    // 2025.
    qputenv("TZ", "Asia/Ho_Chi_Minh");
    tzset();
    // 06:30 on 1 January in the center, still 31 December in UTC.
    add_bill(class_a, 2024, 12, 500000, DateTime::from_civil(2024, 12, 31, 23, 30));

    EXPECT_TRUE(reports.journal_rows(owner(), 2024).rows.empty());
    const JournalRows rows = reports.journal_rows(owner(), 2025);
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].date, QDate(2025, 1, 1));

    const QString path = root() + QStringLiteral("/out/loi_nhuan.xlsx");
    const ServiceResult result = reports.export_profit_report(owner(), path, 2025, QDate(2025, 12, 31));
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.path, path);
    const WorkbookReader reader(path);
    // C6 is the January column, so the report must use the same local day as the journal. The
    // income sheet repeats it as text, day first.
    EXPECT_EQ(reader.sheet("Tổng hợp")->cell("C6"), Value(500000));
    EXPECT_EQ(reader.sheet("Thu")->cell("B5").text(), "01/01/2025");
}

TEST_F(BusinessReportServiceTest, JournalExportWritesTheRowsOrSaysThereAreNone) {
    add_bill(class_a, 2025, 3, 100000, DateTime::from_civil(2025, 3, 5, 3));
    // The heading of the exported journal names the center's representative, so one is stored
    // before exporting.
    store(QStringLiteral("centers"))
        ->update_one(Document{{"_id", *to_object_id(QStringView(center))}},
                     Document{{"$set", Document{{"representative", QStringLiteral("Nguyễn Thị Hoa")}}}});
    const QString path = root() + QStringLiteral("/out/so_nhat_ky.xlsx");

    const ServiceResult written =
        reports.export_education_journal(owner(), path, 2025, {}, journal_template_path());
    ASSERT_TRUE(written.ok) << written.message.toStdString();
    EXPECT_EQ(written.count, 1);
    const WorkbookReader reader(path);
    EXPECT_EQ(reader.sheets().first().cell("H11"), Value(100000));
    EXPECT_TRUE(
        reader.sheets().first().cell("A1").text().startsWith("HỘ, CÁ NHÂN KINH DOANH: Nguyễn Thị Hoa"));

    // A year without rows is a failure with a message, and no file may be left at the path.
    const ServiceResult empty = reports.export_education_journal(
        owner(), root() + QStringLiteral("/out/rong.xlsx"), 2023, {}, journal_template_path());
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.message, "Không có dữ liệu thu học phí để xuất.");
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/out/rong.xlsx")));
}

TEST_F(BusinessReportServiceTest, OnlyTheMoneyPagesMayReadTheReports) {
    add_bill(class_a, 2025, 3, 100000, DateTime::from_civil(2025, 3, 5, 3));
    const QString path = root() + QStringLiteral("/out/x.xlsx");
    // The expected access is split in two because the rights differ: staff holding the tuition
    // page may read the journal but not the profit report.
    struct Case {
        ActorScope actor;
        bool journal;
        bool profit;
    };
    const std::vector<Case> cases = {
        {teacher(), false, false},
        {account(QStringLiteral("STAFF"), {QStringLiteral("tuition")}), true, false},
        {account(QStringLiteral("STAFF"), {QStringLiteral("students")}), false, false},
        {account(QStringLiteral("ACCOUNTANT")), true, true},
        {{UserRole::GROUP_ADMIN, center, {}, user_id}, true, true},
        {{UserRole::CENTER_OWNER, {}, {}, user_id}, false, false},
    };
    for (const Case& c : cases) {
        // A refused caller gets an empty list, not an error. The payment seeded above is what
        // tells a refusal from a year without money.
        EXPECT_EQ(!reports.journal_rows(c.actor, 2025).rows.empty(), c.journal)
            << role_value(c.actor.role).toStdString();
        const ServiceResult journal =
            reports.export_education_journal(c.actor, path, 2025, {}, journal_template_path());
        EXPECT_EQ(journal.ok, c.journal) << journal.message.toStdString();
        const ServiceResult profit = reports.export_profit_report(c.actor, path, 2025, QDate(2025, 6, 1));
        EXPECT_EQ(profit.ok, c.profit) << profit.message.toStdString();
        // The owner without a center is left out of this check; the empty scope after the loop
        // shows the message for a caller whose center is unknown.
        if (!c.profit && !c.actor.center_id.isEmpty()) {
            EXPECT_EQ(profit.message, "Không có quyền xuất báo cáo lợi nhuận.");
        }
    }
    EXPECT_EQ(reports.export_profit_report(ActorScope{}, path, 2025).message, "Không xác định được cơ sở.");
}
