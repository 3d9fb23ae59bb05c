/*
 * Follows the business journal from stored documents to the finished workbook. Bills, stock issues
 * and refunds are each turned into JournalEntry rows by their own builder, then merged by moment
 * or grouped by class, and finally written into a template sheet as one combined journal or one
 * sheet per class. The first half checks entries as plain values: times, amounts, evidence, notes
 * and order. The workbook half reads the saved file twice, through WorkbookReader for values and
 * through WorkbookEditor for formulas, styles, merges and row heights. Cases that depend on the
 * local clock fix the process's time zone first.
 */
#include "reports/education_journal.h"
#include "config/source_dir.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_editor.h"
#include "reports/workbook_reader.h"
#include "reports/xlsx_fixture.h"
#include "support/fake_platform.h"
#include "support/printers.h"
#include "support/source_root.h"
#include "support/template_paths.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// A wall-clock time in the center, labelled as UTC. Journal moments are already shifted to local
// time and carry the same label, so comparing them converts nothing and does not depend on the
// machine's zone.
QDateTime wall(int year, int month, int day, int hour = 0, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// A partly paid line by default. The extra fields are set last, so they override the defaults, as
// with "line_status" in the paid case.
Document tuition_line(const QString& student, const Value& paid, const Document& extra = {}) {
    Document line{
        {"student_name", student}, {"amount_paid", paid}, {"line_status", QStringLiteral("partial")}};
    for (const auto& [key, value] : extra)
        line.set(key, value);
    return line;
}

// One month's bill for one class. The extra fields go on the bill itself, not on its lines.
Document journal_bill(int year, int month, const QString& class_name, std::vector<Value> lines,
                      const Document& extra = {}) {
    Document doc{{"year", year}, {"month", month}, {"class_name", class_name}, {"lines", Array(lines)}};
    for (const auto& [key, value] : extra)
        doc.set(key, value);
    return doc;
}

// A refund that passes the filters by default: active, done, with a period and a class. A case
// names only the fields it changes, and passing Value() blanks a default such as the year.
Document refund(const Document& fields) {
    Document doc{{"is_active", true},
                 {"status", QStringLiteral("active")},
                 {"refund_status", QStringLiteral("done")},
                 {"student_name", QStringLiteral("Lê Văn An")},
                 {"class_name", QStringLiteral("A1")},
                 {"adjustment_type", QStringLiteral("medical")},
                 {"year", 2025},
                 {"month", 4}};
    for (const auto& [key, value] : fields)
        doc.set(key, value);
    return doc;
}

// A complete teaching entry at 08:00 on its day. The merge cases overwrite sort_ts where the
// moment matters.
JournalEntry journal_entry(const QDate& date, qint64 amount,
                           const QString& note = QStringLiteral("ghi chú")) {
    JournalEntry e;
    e.date = date;
    e.sort_ts = QDateTime(date, QTime(8, 0), Qt::UTC);
    e.student_name = QStringLiteral("Nguyễn Văn Bình");
    e.class_name = QStringLiteral("A1");
    e.description = QStringLiteral("Thu học phí Tháng 03/2025 — A1");
    e.evidence = QStringLiteral("Chuyển khoản");
    e.category = JOURNAL_CATEGORY_TEACHING;
    e.amount = amount;
    e.note = note;
    return e;
}

// The process's zone for one test.
class ScopedZone {
public:
    // The old value is read before TZ is overwritten. tzset() is needed because the C library
    // keeps the zone it worked out earlier.
    explicit ScopedZone(const char* zone) : _previous(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT, so
    // the zone does not leak into later tests.
    ~ScopedZone() {
        qputenv("TZ", _previous);
        tzset();
    }

private:
    QByteArray _previous;
};

}  // namespace

TEST(JournalEntriesTest, TuitionLinesGiveNoteEvidenceAndMoment) {
    const ScopedZone zone("Asia/Ho_Chi_Minh");
    // The amounts come as an integer, a text and a double, as stored documents may hold them. The
    // lines are out of date order on purpose, and the first bill's updated_at is not needed
    // because both paid lines have their own time.
    const std::vector<Document> bills = {
        journal_bill(
            2025, 3, QStringLiteral("A1"),
            {tuition_line(QStringLiteral("Không Đóng"), 0),
             tuition_line(QStringLiteral("Trần Thị Bé"), QStringLiteral("300000"),
                          {{"payment_method", QStringLiteral("transfer")},
                           {"paid_at", DateTime::from_civil(2025, 3, 10, 2, 0)}}),
             tuition_line(QStringLiteral(" Lê  Văn An "), 500000.0,
                          {{"line_status", QStringLiteral("paid")},
                           {"paid_at", QStringLiteral("2025-03-31T17:30:00Z")}})},
            {{"status", QStringLiteral("completed")}, {"updated_at", DateTime::from_civil(2025, 4, 1)}}),
        journal_bill(2024, 2, QStringLiteral("B2"),
                     {tuition_line(QStringLiteral("Phạm Minh"), 100000,
                                   {{"adjustment_note", QStringLiteral(" giảm 10% ")},
                                    {"payment_method", QStringLiteral("cash")},
                                    {"receipt_number", QStringLiteral(" PT-07 ")}})}),
        journal_bill(0, 5, QStringLiteral("C3"), {tuition_line(QStringLiteral("Bỏ qua"), 100000)}),
    };
    const std::vector<JournalEntry> entries = build_journal_entries_from_bills(bills);
    // By class, date and student; the unpaid line and the bill without a year give nothing.
    ASSERT_EQ(entries.size(), 3u);

    // The class is compared before the date, so both A1 entries of 2025 precede the B2 entry of
    // 2024.
    const JournalEntry& transfer = entries[0];
    EXPECT_EQ(transfer.student_name, "Trần Thị Bé");
    EXPECT_EQ(transfer.evidence, "Chuyển khoản");
    // This line has no adjustment note, so the note comes from its "partial" status.
    EXPECT_EQ(transfer.note, "Đóng một phần");
    EXPECT_EQ(transfer.description, "Thu học phí Tháng 03/2025 — A1");
    EXPECT_EQ(transfer.category, "Dạy Học");
    EXPECT_EQ(transfer.amount, 300000);
    // 02:00 UTC is 09:00 in the center.
    EXPECT_EQ(transfer.sort_ts, wall(2025, 3, 10, 9));

    // Paid at 00:30 local on 1 April: the day the money came in there.
    const JournalEntry& paid = entries[1];
    // Only the outer blanks are trimmed; the double blank inside the name stays.
    EXPECT_EQ(paid.student_name, "Lê  Văn An");
    EXPECT_EQ(paid.note, "Đã nộp tiền");
    // Without a receipt number or payment method the evidence is made up from the student's
    // initials and the bill's month: Lê Văn An and 03/2025 give LVA and 032025. The payment day in
    // April plays no part.
    EXPECT_EQ(paid.evidence, "HP-LVA-032025");
    EXPECT_EQ(paid.date, QDate(2025, 4, 1));

    // No time anywhere: the last day of the bill's month, a leap day here.
    const JournalEntry& cash = entries[2];
    EXPECT_EQ(cash.class_name, "B2");
    // The receipt number wins over the payment method, which is cash here.
    EXPECT_EQ(cash.evidence, "PT-07");
    // An adjustment note takes the place of the status text.
    EXPECT_EQ(cash.note, "giảm 10%");
    EXPECT_EQ(cash.date, QDate(2024, 2, 29));
    EXPECT_EQ(cash.sort_ts, wall(2024, 2, 29));
}

TEST(JournalEntriesTest, PaidAmountsAreSignedWholeDong) {
    struct Case {
        Value paid;
        qint64 amount;  // 0: no entry
    };
    // Halves go to the even neighbour: -2.5 gives -2, 3.5 gives 4 and 250000.5 gives 250000. Texts
    // may have outer blanks, but a thousands comma or a double sign makes them unreadable, and
    // like a null they give no entry. Negative amounts keep their sign.
    const std::vector<Case> cases = {
        {QStringLiteral("-150000.5"), -150000},
        {QStringLiteral(" 250000.5 "), 250000},
        {-2.5, -2},
        {3.5, 4},
        {QStringLiteral("1,000"), 0},
        {QStringLiteral("--5"), 0},
        {Value(), 0},
        {qint64(-7), -7},
    };
    for (const Case& c : cases) {
        const auto entries = build_journal_entries_from_bills(
            {journal_bill(2025, 1, QStringLiteral("A1"), {tuition_line("An", c.paid)})});
        // An empty result is mapped to 0 before front() is called, which would be undefined on an
        // empty vector.
        EXPECT_EQ(entries.empty() ? 0 : entries.front().amount, c.amount) << c.paid.text().toStdString();
    }
}

TEST(JournalEntriesTest, TimesReadInEveryStoredForm) {
    const ScopedZone zone("Asia/Ho_Chi_Minh");
    // A stored value and the local time expected from it; nullopt means that it cannot be read as
    // a time.
    struct Case {
        Value value;
        std::optional<QDateTime> expected;
    };
    // Stored moments are UTC and move by seven hours, even in text without a zone: "2025-01-02
    // 01:00:00" becomes 08:00. The first case crosses midnight, so 23:30 on 31 December lands in
    // the next year. Day texts are not shifted. 31/02 is no real date, and a bare number such as
    // 20250105 is not taken for one.
    const std::vector<Case> cases = {
        {DateTime::from_civil(2024, 12, 31, 23, 30), wall(2025, 1, 1, 6, 30)},
        {QStringLiteral("2025-01-02T01:00:00.250Z"), wall(2025, 1, 2, 8, 0).addMSecs(250)},
        {QStringLiteral(" 2025-01-02T01:00:00+00:00 "), wall(2025, 1, 2, 8, 0)},
        {QStringLiteral("2025-01-02 01:00:00"), wall(2025, 1, 2, 8, 0)},
        // Typed day texts are the center's own.
        {QStringLiteral("05/01/2025 14:20"), wall(2025, 1, 5, 14, 20)},
        {QStringLiteral("5/1/2025"), wall(2025, 1, 5)},
        {QStringLiteral("2025-01-05"), wall(2025, 1, 5)},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("hôm qua"), std::nullopt},
        {QStringLiteral("31/02/2025"), std::nullopt},
        {Value(), std::nullopt},
        {Value(20250105), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_journal_time(c.value), c.expected) << c.value.text().toStdString();
}

TEST(JournalEntriesTest, SalesOfTheWindowWithBuyerEvidenceAndGoods) {
    // Builds one sold item, wrapped in a Value because the lines of an issue are an Array.
    const auto line = [](const QString& name, const Value& quantity, const QString& unit) {
        return Value(Document{{"product_name", name}, {"quantity", quantity}, {"unit", unit}});
    };
    // The first three issues give entries. The others are each dropped for one reason: inactive, a
    // negative total, another year, and no date at all. The second has no issue_date and is dated
    // by created_at.
    const std::vector<Document> issues = {
        Document{{"issue_date", QStringLiteral("05/03/2025")},
                 {"total_amount", 90000},
                 {"recipient", QStringLiteral("Ngô Hà")},
                 {"lines", Array{line(QStringLiteral("Vở"), 3, QStringLiteral("quyển"))}}},
        Document{{"created_at", DateTime::from_civil(2025, 1, 10, 3, 0)},
                 {"total_amount", QStringLiteral("45000")},
                 {"payment_method", QStringLiteral("cash")},
                 {"issue_code", QStringLiteral("PX001")},
                 {"lines", Array{line(QStringLiteral(" "), 2.0, QString()),
                                 line(QStringLiteral("Bút"), 1, QStringLiteral(" cây "))}}},
        Document{{"issue_date", QStringLiteral("2025-02-01")},
                 {"total_amount", 10000},
                 {"recipient", QStringLiteral("Lý Thu")},
                 {"payment_method", QStringLiteral("other")}},
        Document{{"issue_date", QStringLiteral("01/02/2025")}, {"total_amount", 10000}, {"is_active", false}},
        Document{{"issue_date", QStringLiteral("01/02/2025")}, {"total_amount", -5}},
        Document{{"issue_date", QStringLiteral("01/02/2024")}, {"total_amount", 10000}},
        Document{{"total_amount", 10000}},
    };
    const auto all = build_journal_entries_from_issues(issues, {.year = 2025});
    ASSERT_EQ(all.size(), 3u);
    // By buyer, then date: "Khách hàng" < "Lý Thu" < "Ngô Hà".
    EXPECT_EQ(all[0].description, "Bán hàng — Khách hàng");
    // 03:00 UTC and 10:00 in the center fall on the same day, so the date holds although this test
    // sets no zone.
    EXPECT_EQ(all[0].date, QDate(2025, 1, 10));
    // The issue's own code comes before the payment method.
    EXPECT_EQ(all[0].evidence, "PX001");
    // Several goods become a heading and one bullet each. A blank product name turns into "SP",
    // 2.0 is printed without decimals, and a missing unit leaves nothing behind the number.
    EXPECT_EQ(all[0].note, "Bán:\n• SP × 2\n• Bút × 1 cây");
    EXPECT_EQ(all[0].amount, 45000);
    EXPECT_EQ(all[0].class_name, "—");
    EXPECT_EQ(all[0].category, "Bán hàng");
    // There is no code, and the method "other" names no evidence, so it is built from the buyer's
    // initials and the sale's month: Lý Thu and 02/2025.
    EXPECT_EQ(all[1].evidence, "PX-LT-022025");
    // An issue without lines gets the general text instead of a list of goods.
    EXPECT_EQ(all[1].note, "Bán hàng");
    // A single item stays on the heading's line, without a bullet.
    EXPECT_EQ(all[2].note, "Bán: Vở × 3 quyển");
    EXPECT_EQ(all[2].sort_ts, wall(2025, 3, 5));

    // Up to February only: the March sale goes.
    const auto early = build_journal_entries_from_issues(issues, {.year = 2025, .month_to = 2});
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[1].student_name, "Lý Thu");
}

TEST(JournalEntriesTest, ConfirmedRefundsAreNegativeWithTheirReason) {
    // Two of these count. The first has no refund_amount and falls back to deduct_amount. The next
    // three are pending, cancelled and inactive. The last has neither a time nor a period, so
    // there is no day to book it on.
    const std::vector<Document> adjustments = {
        refund({{"refund_amount", 0},
                {"deduct_amount", 200000},
                {"notes", QStringLiteral(" nằm viện ")},
                {"refunded_at", DateTime::from_civil(2025, 4, 20, 3, 0)}}),
        refund({{"refund_amount", 50000}, {"refund_status", QStringLiteral("pending")}}),
        refund({{"refund_amount", 50000}, {"status", QStringLiteral("cancelled")}}),
        refund({{"refund_amount", 50000}, {"is_active", false}}),
        refund({{"refund_amount", 70000},
                {"student_name", QString()},
                {"class_name", QString()},
                {"adjustment_type", QStringLiteral("lạ")}}),
        refund({{"refund_amount", 10000}, {"year", Value()}, {"month", Value()}}),
    };
    const auto entries = build_journal_entries_from_refunds(adjustments);
    ASSERT_EQ(entries.size(), 2u);
    // By class: "A1" before "—" in code-point order.
    const JournalEntry& medical = entries[0];
    // The stored amounts are positive; the sign is turned here because the money leaves the
    // center.
    EXPECT_EQ(medical.amount, -200000);
    EXPECT_EQ(medical.evidence, "Hoàn tiền Tháng 04/2025 — Lê Văn An");
    EXPECT_EQ(medical.description, "Hoàn học phí Tháng 04/2025 — A1");
    // The reason code "medical" is shown by its label and followed by the trimmed notes on a line
    // of their own. The amount repeats the sign and has thousands separators.
    EXPECT_EQ(
        medical.note,
        "Hoàn tiền cho học viên: Lê Văn An\nLý do phát sinh: Ốm đau\nnằm viện\nSố tiền hoàn: -200,000đ");
    EXPECT_EQ(medical.category, "Dạy Học");
    // Without any time: the 28th of the period month.
    const JournalEntry& bare = entries[1];
    EXPECT_EQ(bare.date, QDate(2025, 4, 28));
    EXPECT_EQ(bare.student_name, "Học viên");
    EXPECT_EQ(bare.class_name, "—");
    // An unknown reason code is shown as it is, and the notes line is left out when there are no
    // notes.
    EXPECT_EQ(bare.note, "Hoàn tiền cho học viên: Học viên\nLý do phát sinh: lạ\nSố tiền hoàn: -70,000đ");
}

TEST(JournalEntriesTest, RefundsBelongToTheYearAndClassesTheyWerePaidIn) {
    // The last two have no refunded_at and count on the 28th of their period: 28 April and 28
    // March 2025.
    const std::vector<Document> adjustments = {
        // December's refund handed back in January.
        refund({{"refund_amount", 30000},
                {"year", 2024},
                {"month", 12},
                {"class_id", QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaa")},
                {"refunded_at", QStringLiteral("2025-01-05T02:00:00")}}),
        refund({{"refund_amount", 40000}, {"class_id", QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbb")}}),
        refund({{"refund_amount", 50000}, {"month", 3}}),
    };
    const auto of_2025 = build_journal_entries_from_refunds(adjustments, {.year = 2025});
    // The first refund belongs to December 2024 but counts in 2025, when it was handed back. That
    // is also why asking for 2024 gives nothing.
    ASSERT_EQ(of_2025.size(), 3u);
    EXPECT_TRUE(build_journal_entries_from_refunds(adjustments, {.year = 2024}).empty());
    const auto to_march = build_journal_entries_from_refunds(adjustments, {.year = 2025, .month_to = 3});
    // January and 28 March stay; the April refund lies beyond month_to.
    ASSERT_EQ(to_march.size(), 2u);

    const QSet<QString> only_a{QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaa")};
    const auto of_a = build_journal_entries_from_refunds(adjustments, {.year = 2025, .class_ids = only_a});
    ASSERT_EQ(of_a.size(), 2u);  // the class's refund and the one naming no class
    EXPECT_EQ(of_a[0].date, QDate(2025, 1, 5));
    // The evidence keeps naming the period that was refunded, although the entry is dated in the
    // next year.
    EXPECT_EQ(of_a[0].evidence, "Hoàn tiền Tháng 12/2024 — Lê Văn An");
}

TEST(JournalEntriesTest, MergeOrdersByMomentMoneyInBeforeRefundsAndStably) {
    const QDateTime noon = wall(2025, 3, 1, 12);
    // The refund and the payment share the same noon, so only the rule for equal moments can
    // separate them.
    JournalEntry payback = journal_entry(QDate(2025, 3, 1), -100);
    payback.sort_ts = noon;
    JournalEntry payment = journal_entry(QDate(2025, 3, 1), 100);
    payment.sort_ts = noon;
    payment.student_name = QStringLiteral("Zô");  // would sort last by name
    JournalEntry sale = journal_entry(QDate(2025, 3, 1), 50);
    sale.sort_ts = wall(2025, 3, 1);
    sale.category = JOURNAL_CATEGORY_SALES;
    JournalEntry tuition_midnight = journal_entry(QDate(2025, 3, 1), 70);
    tuition_midnight.sort_ts = wall(2025, 3, 1);
    JournalEntry dated_only = journal_entry(QDate(2025, 2, 1), 1);
    // An entry may have no moment. Its date of 1 February still has to place it before the March
    // entries.
    dated_only.sort_ts.reset();
    // The twins differ only in their notes, so a sort that is not stable could swap them unnoticed
    // by the amounts.
    JournalEntry twin_a = journal_entry(QDate(2025, 4, 1), 5, QStringLiteral("first"));
    JournalEntry twin_b = journal_entry(QDate(2025, 4, 1), 5, QStringLiteral("second"));

    // The lists are given out of order, and the empty one adds nothing. Expected are 1 from
    // February, then at midnight the sale of 50 before the tuition of 70, at noon the payment of
    // 100 before the refund of -100, and the twins last.
    const auto merged = merge_journal_entries(
        {{payback, twin_a}, {}, {tuition_midnight, payment}, {twin_b, sale, dated_only}});
    std::vector<qint64> amounts;
    for (const JournalEntry& e : merged)
        amounts.push_back(e.amount);
    EXPECT_EQ(amounts, (std::vector<qint64>{1, 50, 70, 100, -100, 5, 5}));
    EXPECT_EQ(merged[5].note, "first");
    EXPECT_EQ(merged[6].note, "second");

    // With sorting off the lists are simply joined, so the refund stays ahead of the payment.
    const auto unsorted = merge_journal_entries({{payback}, {payment}}, false);
    EXPECT_EQ(unsorted[0].amount, -100);
}

TEST(JournalEntriesTest, GroupsByClassInTheGivenOrder) {
    JournalEntry a = journal_entry(QDate(2025, 1, 1), 1);
    JournalEntry b = journal_entry(QDate(2025, 1, 2), 2);
    b.class_name = QStringLiteral("B2");
    JournalEntry none = journal_entry(QDate(2025, 1, 3), 3);
    // An entry without a class name is collected under the heading "Lớp".
    none.class_name.clear();
    JournalEntry a2 = journal_entry(QDate(2025, 1, 4), 4);

    // Without a given order the groups go by name, although B2 comes first in the input. Inside a
    // group the rows keep their input order, so a2 follows a.
    const auto by_name = group_entries_by_class({b, a, none, a2});
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name[0].class_name, "A1");
    EXPECT_EQ(by_name[0].rows.size(), 2u);
    EXPECT_EQ(by_name[0].rows[1].amount, 4);
    EXPECT_EQ(by_name[2].class_name, "Lớp");

    // The list names B2 alone. Classes it does not mention follow after it and are not lost.
    const auto ordered = group_entries_by_class({a, none, b}, QStringList{QStringLiteral("B2")});
    EXPECT_EQ(ordered[0].class_name, "B2");
    EXPECT_EQ(ordered[1].class_name, "A1");
    EXPECT_EQ(ordered[2].class_name, "Lớp");
}

TEST(JournalEntriesTest, ClassesSortByPeriodStartAndName) {
    // The start dates come with slashes, dashes and a two-digit year. "5/9/25" and "05/09/2025"
    // are the same day, so "late" and "same" are separated by name, a before b. "early" is named C
    // and still precedes both, because the date counts before the name. The class without any
    // period comes first.
    const std::vector<Document> classes = {
        Document{{"_id", QStringLiteral("late")},
                 {"name", QStringLiteral("b")},
                 {"class_year", 2025},
                 {"class_month", 9},
                 {"expected_start_date", QStringLiteral("5/9/25")}},
        Document{{"_id", QStringLiteral("early")},
                 {"name", QStringLiteral("C")},
                 {"class_year", 2025},
                 {"class_month", 9},
                 {"expected_start_date", QStringLiteral("01-09-2025")}},
        Document{{"_id", QStringLiteral("same")},
                 {"name", QStringLiteral("a")},
                 {"class_year", 2025},
                 {"class_month", 9},
                 {"expected_start_date", QStringLiteral("05/09/2025")}},
        Document{{"_id", QStringLiteral("undated")}, {"name", QStringLiteral("Z")}},
    };
    QStringList order;
    for (const Document& cls : sort_classes_by_time(classes))
        order << cls.value(u"_id").text();
    EXPECT_EQ(order, (QStringList{"undated", "early", "same", "late"}));
}

TEST(JournalEntriesTest, ClassLabels) {
    struct Case {
        Document cls;
        QString label;
    };
    // The month and year with the start date give the first form, and the school year with the
    // semester gives the second. Without a name the period stands alone, with no dash before it,
    // and without a period the name does.
    const std::vector<Case> cases = {
        {Document{{"name", QStringLiteral(" A1 ")},
                  {"class_month", 9},
                  {"class_year", 2025},
                  {"expected_start_date", QStringLiteral("05/09/2025")}},
         "A1 — 09/2025 (bắt đầu 05/09/2025)"},
        {Document{{"name", QStringLiteral("B")},
                  {"school_year", QStringLiteral("2025-2026")},
                  {"semester", QStringLiteral("Học kỳ 1")}},
         "B — 2025-2026 / Học kỳ 1"},
        {Document{{"name", QString()}, {"school_year", QStringLiteral("2025-2026")}}, "2025-2026"},
        {Document{{"name", QStringLiteral("C")}}, "C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(class_display_label(c.cls), c.label);
}

TEST(JournalEntriesTest, RowHeightFollowsTheLongestCell) {
    // Each cell is given as text, column width and font size. A line takes 1.25 times the font
    // size, so three lines at 12 points need 6 + 3 × 15 = 51.
    EXPECT_EQ(journal_row_height({{QStringLiteral("a\nb\nc"), 32, 12}}), 51);
    EXPECT_EQ(journal_row_height({{QStringLiteral("ngắn"), 32, 12}}), 21);
    // 60 characters over 28 usable (32 × 0.9) need 3 lines; a 14-point font 17.5 a line.
    EXPECT_EQ(journal_row_height({{QString(60, u'x'), 32, 11}, {QStringLiteral("y"), 18, 14}}), 6 + 3 * 17.5);
    // At about 5 usable characters a line this text would need 400 lines; the height is capped at
    // 150.
    EXPECT_EQ(journal_row_height({{QString(2000, u'x'), 6, 12}}), 150);
    // No cells still give the height of one 12-point line, 6 + 15.
    EXPECT_EQ(journal_row_height({}), 21);
}

class JournalWorkbookTest : public TempEnvTest {
protected:
    // The out folder is not created here, so the exports and the editor's save have to do it.
    QString out(const QString& name) const { return root() + QStringLiteral("/out/") + name; }

    // Consecutive days from 1 January 2025 with amounts of 100000, 200000 and so on, so both the
    // row and its order can be told from the values.
    static std::vector<JournalEntry> entries(int count) {
        std::vector<JournalEntry> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(journal_entry(QDate(2025, 1, 1).addDays(i), 100000 * (i + 1)));
        return rows;
    }

    // There is no address on purpose: the sheet's heading then has to show a dotted line to fill
    // in by hand.
    const Document center{{"name", QStringLiteral("Trung tâm Hoa Sen")},
                          {"representative", QStringLiteral("Nguyễn Thị Hoa")},
                          {"tax_code", QStringLiteral("0101234567")}};
};

TEST_F(JournalWorkbookTest, SixteenEntriesPushTheTotalAndSignatureDown) {
    // The template has room for 15 entries, in rows 11 to 25. The sixteenth goes to row 26 and
    // pushes the total from row 26 to 27.
    std::vector<JournalEntry> rows = entries(16);
    // Three lines of note make row 11 higher than the others, which is checked at the end.
    rows[0].note = QStringLiteral("một\nhai\nba");
    rows[1].amount = -20000;
    const int written = export_education_journal_combined(
        out("so.xlsx"),
        {.rows = rows, .center = center, .year = 2025, .template_path = journal_template_path()});
    EXPECT_EQ(written, 16);

    const WorkbookReader reader(out("so.xlsx"));
    ASSERT_EQ(reader.sheet_names(), QStringList{"SỔ S1a"});
    const WorkbookSheet& sheet = reader.sheets().first();
    // The heading names the representative and not the center's own name.
    EXPECT_EQ(sheet.cell("A1").text(),
              "HỘ, CÁ NHÂN KINH DOANH: Nguyễn Thị Hoa\nMã số thuế: 0101234567\nĐịa chỉ: ………………");
    EXPECT_EQ(sheet.cell("A5").text(), "SỔ NHẬT KÝ KINH DOANH GIÁO DỤC NĂM 2025");
    EXPECT_EQ(sheet.cell("A6").text(), "Địa điểm kinh doanh: ………………");
    EXPECT_EQ(sheet.cell("A7").text(), "Kỳ kê khai: Cả năm 2025");
    EXPECT_EQ(sheet.cell("A9").text(), "STT");
    // Entries start at row 11, below the two heading rows 9 and 10.
    EXPECT_EQ(sheet.cell("A11"), Value(1));
    EXPECT_EQ(sheet.cell("B11"), Value(DateTime::from_civil(2025, 1, 1)));
    EXPECT_EQ(sheet.cell("C11").text(), "Nguyễn Văn Bình");
    EXPECT_EQ(sheet.cell("G11").text(), "Dạy Học");
    // A refund stays a negative number in the amount column, so the total subtracts it.
    EXPECT_EQ(sheet.cell("H12"), Value(-20000));
    EXPECT_EQ(sheet.cell("A26"), Value(16));
    EXPECT_EQ(sheet.cell("B26"), Value(DateTime::from_civil(2025, 1, 16)));
    EXPECT_EQ(sheet.cell("A27").text(), "Tổng cộng");
    EXPECT_TRUE(sheet.cell("A28").is_null());
    const QStringList signature = {"Ngày ... tháng ... năm ...", "NGƯỜI ĐẠI DIỆN HỘ KINH DOANH/",
                                   "CÁ NHÂN KINH DOANH", "(Ký, họ tên, đóng dấu)"};
    // The signature block keeps its distance to the total: one blank row, then four lines in
    // column I.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sheet.cell(29 + i, 9).text(), signature[i]);
    EXPECT_EQ(sheet.max_row(), 32);

    const WorkbookEditor editor(out("so.xlsx"));
    // Function 9 of SUBTOTAL is a sum that skips rows hidden by a filter, so the total follows
    // what the reader has filtered. The range must reach the added row 26.
    EXPECT_EQ(editor.formula("SỔ S1a", "H27"), "SUBTOTAL(9,H11:H26)");
    EXPECT_TRUE(editor.merged_ranges("SỔ S1a").contains("A27:G27"));
    // Row 26 held the total in the template, so an entry placed there needs the date and amount
    // formats of the data rows.
    EXPECT_EQ(editor.cell_format("SỔ S1a", "B26").number_format_code, "dd/mm/yyyy");
    EXPECT_EQ(editor.cell_format("SỔ S1a", "H26").number_format_code, "#,##0");
    EXPECT_TRUE(editor.cell_format("SỔ S1a", "I29").bold);
    EXPECT_EQ(editor.cell_format("SỔ S1a", "I29").font_name, "Times New Roman");
    EXPECT_EQ(editor.row_height("SỔ S1a", 11), 51);
    EXPECT_EQ(editor.row_height("SỔ S1a", 12), 21);
    EXPECT_EQ(editor.row_height("SỔ S1a", 30), 18);
    // Print_Titles is the built-in name for rows repeated on each printed page, here the two
    // heading rows.
    EXPECT_EQ(editor.defined_name("_xlnm.Print_Titles", "SỔ S1a"), "'SỔ S1a'!$9:$10");
}

TEST_F(JournalWorkbookTest, ThreeEntriesLeaveTheTemplateRowsEmptyAndStyled) {
    // Neither a center nor a year is given, so the heading falls back to dotted lines and the
    // period to "Toàn bộ".
    const int written = export_education_journal_combined(
        out("ba.xlsx"),
        {.rows = entries(3), .center = {}, .year = {}, .template_path = journal_template_path()});
    EXPECT_EQ(written, 3);
    const WorkbookReader reader(out("ba.xlsx"));
    const WorkbookSheet& sheet = reader.sheets().first();
    EXPECT_EQ(sheet.cell("A1").text(), "HỘ, CÁ NHÂN KINH DOANH: ………………\nMã số thuế: ………………\nĐịa chỉ: ………………");
    EXPECT_EQ(sheet.cell("A5").text(), "SỔ NHẬT KÝ KINH DOANH GIÁO DỤC NĂM ….");
    EXPECT_EQ(sheet.cell("A7").text(), "Kỳ kê khai: Toàn bộ");
    EXPECT_EQ(sheet.cell("H13"), Value(300000));
    // The unused template rows stay in place, empty, so a short journal keeps the printed form's
    // length.
    for (int row = 14; row <= 25; ++row)
        for (int column = 1; column <= 9; ++column)
            EXPECT_TRUE(sheet.cell(row, column).is_null()) << row << ":" << column;
    EXPECT_EQ(sheet.cell("A26").text(), "Tổng cộng");
    EXPECT_EQ(sheet.cell(28, 9).text(), "Ngày ... tháng ... năm ...");
    EXPECT_EQ(sheet.cell(31, 9).text(), "(Ký, họ tên, đóng dấu)");

    const WorkbookEditor editor(out("ba.xlsx"));
    // The sum covers the three filled rows only, although the total still stands in row 26.
    EXPECT_EQ(editor.formula("SỔ S1a", "H26"), "SUBTOTAL(9,H11:H13)");
    EXPECT_TRUE(editor.merged_ranges("SỔ S1a").contains("A26:G26"));
    // The same style index as in the template shows that an unused row keeps its borders and
    // formats.
    EXPECT_EQ(editor.style_index("SỔ S1a", "C20"),
              WorkbookEditor(journal_template_path()).style_index("SỔ S1a", "C20"));
    EXPECT_EQ(editor.row_height("SỔ S1a", 20), 21);
}

TEST_F(JournalWorkbookTest, ATemplateSheetNamedOtherwiseIsFoundByItsTitle) {
    WorkbookEditor prepared(journal_template_path());
    // The copy is put in front and its title in A5 is overwritten. The journal is then neither the
    // first sheet nor the one with the usual name, and its title is what is left to find it by.
    prepared.copy_sheet("SỔ S1a", "Ghi chú", 0);
    prepared.set_value("Ghi chú", "A5", QStringLiteral("Hướng dẫn"));
    prepared.rename_sheet("SỔ S1a", "Nhật ký 2025");
    const QString custom = prepared.save(out("mau_khac.xlsx"));

    export_education_journal_combined(
        out("doi_ten.xlsx"), {.rows = entries(2), .center = center, .year = 2025, .template_path = custom});
    const WorkbookReader reader(out("doi_ten.xlsx"));
    // The notes sheet is dropped and the sheet that was found gets the standard name back.
    EXPECT_EQ(reader.sheet_names(), QStringList{"SỔ S1a"});
    EXPECT_EQ(reader.sheets().first().cell("C12").text(), "Nguyễn Văn Bình");
}

TEST_F(JournalWorkbookTest, PerClassSheetsAreNamedSafelyAndUniquely) {
    // Sheet names ignore letter case, so "a1" clashes with "A1" and becomes "a1_2". A slash is not
    // allowed in them and turns into an underscore. A class without a name is called by its place
    // in the list, here the fourth. Inner tabs, line breaks and no-break spaces become underscores
    // too, while the trailing carriage return leaves none.
    std::vector<JournalClassExport> classes = {{QStringLiteral("A1"), entries(2)},
                                               {QStringLiteral("a1"), entries(1)},
                                               {QStringLiteral("Lớp 6/1"), entries(3)},
                                               {QString(), entries(1)},
                                               // Pasted from a sheet: blanks a sheet name cannot hold.
                                               {QStringLiteral("Lớp\t7\nB\u00A0C\r"), entries(1)}};
    const int written = export_education_journal(
        out("lop.xlsx"),
        {.class_exports = classes, .center = center, .year = 2025, .template_path = journal_template_path()});
    // The count covers the entries of all sheets: 2 + 1 + 3 + 1 + 1.
    EXPECT_EQ(written, 8);
    const WorkbookReader reader(out("lop.xlsx"));
    EXPECT_EQ(reader.sheet_names(), (QStringList{"A1", "a1_2", "Lớp 6_1", "Lop_4", "Lớp_7_B_C"}));
    // Inside the sheet the class keeps its real name with the slash; only the tab's name is
    // changed.
    EXPECT_EQ(reader.sheet("Lớp 6_1")->cell("A7").text(), "Kỳ kê khai: Cả năm 2025 — Lớp Lớp 6/1");
    // The running number starts again at 1 on each sheet.
    EXPECT_EQ(reader.sheet("Lớp 6_1")->cell("A13"), Value(3));
}

TEST_F(JournalWorkbookTest, NothingToWriteAndNoTemplateAreRefused) {
    // The message is shown to the user, so it is compared as text, which needs a catch block.
    // FAIL() covers the case that nothing is thrown.
    try {
        export_education_journal_combined(out("rong.xlsx"), {.template_path = journal_template_path()});
        FAIL() << "an empty journal was written";
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.message(), "Không có dữ liệu thu học phí để xuất.");
    }
    EXPECT_THROW(export_education_journal(out("rong.xlsx"), {.template_path = journal_template_path()}),
                 ValidationError);
    // The refusal has to come before anything is written.
    EXPECT_FALSE(QFile::exists(out("rong.xlsx")));
    FakePlatformScope fake;
    // The source root now points to a folder that this test never fills, so the repository's own
    // template cannot be found.
    const ScopedSourceRoot source_root(root() + QStringLiteral("/source"));
    try {
        resolve_education_journal_template();
        FAIL() << "a template was found";
    } catch (const FileError& error) {
        EXPECT_EQ(error.message(), "Không tìm thấy mẫu Excel sổ nhật ký giáo dục trong thư mục mau/.");
    }
}
