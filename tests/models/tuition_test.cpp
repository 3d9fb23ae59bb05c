/*
 * Checks the rules for tuition bills, their student lines and the adjustments made to them. The
 * period tests feed small hand-made documents to the functions that tell which months and years a
 * bill covers and how its period is labelled. The builder tests pass raw values, often text or out
 * of range, and compare what is stored. A line is built first and then handed to the bill builder,
 * which stores it in its document form. Throughout, unusable optional input falls back to a
 * default or is left out, while an unusable required id, year or month raises ValidationError.
 */
#include "models/tuition.h"

#include "models/tuition_adjustment.h"

#include "core/document_helpers.h"
#include "core/errors.h"

#include <gtest/gtest.h>

namespace {

// The ids are kept as hex text because the builders accept text and convert it. Expected values
// therefore go through to_object_id before they are compared with a stored id.
const QString TUITION_CENTER = QStringLiteral("65a0000000000000000000c1");
const QString TUITION_CLASS = QStringLiteral("65a0000000000000000000a1");
const QString TUITION_STUDENT = QStringLiteral("65a0000000000000000000b1");

// Holds just the four fields that the period functions are tested with. When course_months is not
// given, the key is still there with an empty value, which is how the row without a count is made.
Document tuition_bill(const Value& calc_mode, const Value& year, const Value& month,
                      const Value& course_months = {}) {
    return Document{
        {"calc_mode", calc_mode}, {"year", year}, {"month", month}, {"course_months", course_months}};
}

using Months = std::vector<std::pair<int, int>>;

// The months of 1998 to 2027 (0 and 13 included) the bill covers.
Months covered(const Document& b) {
    // The scan starts before 2000, the first year whose months count, and runs past the latest
    // year in the table. Months 0 and 13 are asked for as well, so a bill that wrongly matched its
    // own invalid month would show up. Results come in ascending order, and the expected lists
    // must be written the same way.
    Months months;
    for (int y = 1998; y <= 2027; ++y)
        for (int m = 0; m <= 13; ++m)
            if (bill_covers_month(b, y, m))
                months.emplace_back(y, m);
    return months;
}

// Asks bill_covers_year directly and does not derive the years from covered(), because the two can
// differ: a bill with month 13 of 2025 covers no month but still belongs to 2025.
std::vector<int> years_touched(const Document& b) {
    std::vector<int> years;
    for (int y = 1998; y <= 2027; ++y)
        if (bill_covers_year(b, y))
            years.push_back(y);
    return years;
}

}  // namespace

TEST(TuitionBillPeriod, CoverageYearsAndLabelOfEachKindOfBill) {
    const char* course = "full_course";
    // One row per kind of bill, with what all three period functions must say about it. A course
    // of 3 months from 11/2025 runs through month 11 + 3 - 1 = 13, which is 01/2026, so it touches
    // two years. The course from 12/1999 has an unusable first month and so covers nothing and has
    // no label, yet its span of 3 months reaches 02/2000 and the year check answers 2000.
    const struct {
        const char* what;
        Document bill;
        Months months;
        std::vector<int> years;
        const char* label;
    } rows[] = {
        {"three-month course over new year",
         tuition_bill(course, 2025, 11, 3),
         {{2025, 11}, {2025, 12}, {2026, 1}},
         {2025, 2026},
         "Khóa 11/2025–01/2026"},
        {"one-month course", tuition_bill(course, 2025, 5, 1), {{2025, 5}}, {2025}, "Khóa 05/2025"},
        {"course of 0 months is its first month",
         tuition_bill(course, 2025, 5, 0),
         {{2025, 5}},
         {2025},
         "Khóa 05/2025"},
        {"course without a count", tuition_bill(course, 2025, 5), {{2025, 5}}, {2025}, "Khóa 05/2025"},
        {"course with a negative count",
         tuition_bill(course, 2025, 5, -4),
         {{2025, 5}},
         {2025},
         "Khóa 05/2025"},
        {"course count as text",
         tuition_bill(course, "2025", "12", "2"),
         {{2025, 12}, {2026, 1}},
         {2025, 2026},
         "Khóa 12/2025–01/2026"},
        {"monthly bill", tuition_bill("full_month", 2025, 5), {{2025, 5}}, {2025}, "Tháng 05/2025"},
        {"attendance bill ignores a course count",
         tuition_bill("by_attendance", 2025, 5, 3),
         {{2025, 5}},
         {2025},
         "Tháng 05/2025"},
        {"unknown mode is a monthly bill",
         tuition_bill("weekly", 2026, 10, 3),
         {{2026, 10}},
         {2026},
         "Tháng 10/2026"},
        {"year 1999", tuition_bill("full_month", 1999, 5), {}, {1999}, "—"},
        {"month 0", tuition_bill("full_month", 2025, 0), {}, {2025}, "—"},
        {"month 13", tuition_bill("full_month", 2025, 13), {}, {2025}, "—"},
        {"course of year 1999", tuition_bill(course, 1999, 12, 3), {}, {2000}, "—"},  // its span reaches 2000
        {"year as a word", tuition_bill("full_month", "năm", 5), {}, {}, "—"},
        {"month missing", tuition_bill("full_month", 2025, Value()), {}, {2025}, "—"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The three checks are EXPECTs, so one wrong answer does not hide the others; the trace
        // names the row in the failure message.
        EXPECT_EQ(covered(row.bill), row.months);
        EXPECT_EQ(years_touched(row.bill), row.years);
        EXPECT_EQ(format_bill_period(row.bill), QString::fromUtf8(row.label));
    }
}

TEST(TuitionBillPeriod, CourseMonthsStepOverTheYearAndSkipUnusableMonths) {
    EXPECT_EQ(iter_course_months(2025, 11, 3), (Months{{2025, 11}, {2025, 12}, {2026, 1}}));
    // A missing or unreadable count means one month, so a course still covers the month it starts
    // in.
    EXPECT_EQ(iter_course_months(2025, 11, Value()), (Months{{2025, 11}}));
    EXPECT_EQ(iter_course_months(2025, 11, "x"), (Months{{2025, 11}}));
    // Skipped months still use up the count: 11/1999 and 12/1999 are passed over and just the
    // third step, 01/2000, is kept.
    EXPECT_EQ(iter_course_months(1999, 11, 3), (Months{{2000, 1}})) << "months before 2000 are left out";
    // The invalid start month 13 is dropped, but stepping goes on from it and lands on the first
    // month of the next year.
    EXPECT_EQ(iter_course_months(2025, 13, 2), (Months{{2026, 1}}));
    // The result stops at 1200 entries, which is 100 years of months. Without such a limit, one
    // bad stored number would make the list grow to a billion pairs.
    EXPECT_EQ(iter_course_months(2025, 1, 1000000000).size(), 1200u) << "a corrupt count stays bounded";
}

TEST(TuitionBillPeriod, DefaultDeadlineIsTheLastDayOfTheMonth) {
    // February carries the leap year rules: 2024 is divisible by 4, 2000 by 400, and 1900 by 100
    // but not by 400, so it has 28 days. The year 1900 also shows that the limit at 2000 used for
    // bill months does not apply here. A month outside 1 to 12 or a year of 0 or less gives an
    // empty text.
    const struct {
        qint64 year;
        qint64 month;
        const char* deadline;
    } rows[] = {
        {2024, 2, "29/02/2024"},
        {2025, 2, "28/02/2025"},
        {2025, 3, "31/03/2025"},
        {2025, 4, "30/04/2025"},
        {2000, 2, "29/02/2000"},
        {1900, 2, "28/02/1900"},
        {2025, 12, "31/12/2025"},
        {2025, 0, ""},
        {2025, 13, ""},
        {0, 5, ""},
        {-3, 5, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.deadline);
        EXPECT_EQ(default_payment_deadline(row.year, row.month), QString::fromUtf8(row.deadline));
    }
}

TEST(TuitionLineBuilder, MethodReceiptEvidenceAndStatus) {
    // The method decides what happens to the receipt. For cash the trimmed number is kept and also
    // serves as the evidence; for a transfer it is dropped and a fixed text stands as the
    // evidence; for an unknown method both end up empty. The status is judged on its own, with
    // exact lower-case matching, and falls back to "unpaid".
    const struct {
        const char* what;
        const char* status;
        const char* method;
        const char* receipt;
        const char* stored_status;
        const char* stored_method;
        const char* stored_receipt;
        const char* evidence;
    } rows[] = {
        {"unknown method", "paid", "card", "R1", "paid", "", "", ""},
        {"transfer drops the receipt", "partial", "transfer", "R1", "partial", "transfer", "",
         "Chuyển khoản"},
        {"cash keeps the trimmed receipt", "paid", "cash", "  PT-007 ", "paid", "cash", "PT-007", "PT-007"},
        {"cash without receipt", "paid", "cash", "", "paid", "cash", "", ""},
        {"unknown status", "done", "", "", "unpaid", "", "", ""},
        {"status in capitals", "PAID", "", "", "unpaid", "", "", ""},
        {"exempt", "exempt", "", "", "exempt", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TuitionLine line =
            build_tuition_line(TUITION_STUDENT, {.line_status = QString::fromUtf8(row.status),
                                                 .payment_method = QString::fromUtf8(row.method),
                                                 .receipt_number = QString::fromUtf8(row.receipt)});
        // QString compares a null and an empty string as equal, so these checks accept either for
        // a field that was dropped.
        EXPECT_EQ(line.line_status, QString::fromUtf8(row.stored_status));
        EXPECT_EQ(line.payment_method, QString::fromUtf8(row.stored_method));
        EXPECT_EQ(line.receipt_number, QString::fromUtf8(row.stored_receipt));
        EXPECT_EQ(line.payment_evidence, QString::fromUtf8(row.evidence));
    }
    // Called directly, the function trims the method and the receipt itself, so callers need not
    // do so. The receipt may be left out, and a null method gives no evidence.
    EXPECT_EQ(payment_evidence_value(QStringLiteral(" cash "), QStringLiteral(" 12 ")), QStringLiteral("12"));
    EXPECT_EQ(payment_evidence_value(QStringLiteral(" transfer"), QStringLiteral("12")),
              QStringLiteral("Chuyển khoản"));
    EXPECT_EQ(payment_evidence_value(QString()), QString());
}

TEST(TuitionLineBuilder, AmountsCountsAndTheStoredForm) {
    // The id is wrapped in blanks to show that it is trimmed before it is parsed. The other fields
    // mix numbers, numeric text and bad input, as the builder reads them all into whole numbers.
    const TuitionLine line = build_tuition_line(Value(QStringLiteral(" %1 ").arg(TUITION_STUDENT)),
                                                {.student_name = "  Lê Thị Hoa ",
                                                 .base_amount = "1500000.5",
                                                 .present_sessions = -2,
                                                 .total_sessions = "8",
                                                 .amount_due = 1200000.4,
                                                 .amount_paid = "1,000",
                                                 .adjustment_note = " Nghỉ lễ "});
    EXPECT_EQ(line.student_id, *to_object_id(QStringView(TUITION_STUDENT)));
    EXPECT_EQ(line.student_name, QStringLiteral("Lê Thị Hoa"));
    EXPECT_EQ(line.base_amount, 1500000) << "halves go to the even neighbour";
    // A negative count is raised to 0, while the text "8" below is read as a number.
    EXPECT_EQ(line.present_sessions, 0);
    EXPECT_EQ(line.total_sessions, 8);
    EXPECT_EQ(line.amount_due, 1200000);
    EXPECT_EQ(line.amount_paid, 0) << "grouped text is unreadable";
    EXPECT_EQ(line.adjustment_note, QStringLiteral("Nghỉ lễ"));

    const Document stored = line.to_document();
    // QStringList equality depends on order, so this fixes the order of the stored keys as well as
    // their names. Adding, renaming or moving a field in to_document has to be matched here.
    EXPECT_EQ(stored.keys(),
              (QStringList{"student_id", "student_name", "base_amount", "present_sessions", "total_sessions",
                           "amount_due", "amount_paid", "adjustment_note", "line_status", "payment_method",
                           "receipt_number", "payment_evidence"}))
        << "no paid_at before a payment";
    // A word in place of a count is no error; it is stored as 0.
    EXPECT_EQ(build_tuition_line(TUITION_STUDENT, {.total_sessions = "tám"}).total_sessions, 0);

    // Unlike amounts and counts, the student id has no fallback. An empty value, empty text, text
    // that is no id and a plain number are all refused with the same message.
    for (const Value& bad : {Value(), Value(""), Value("xyz"), Value(42)}) {
        try {
            build_tuition_line(bad);
            ADD_FAILURE() << "accepted " << bad.text().toStdString();
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid student_id"));
        }
    }
}

TEST(TuitionBillBuilder, StoredFieldsInOrder) {
    const TuitionLine line =
        build_tuition_line(TUITION_STUDENT, {.student_name = "An", .amount_due = 900000});
    // Year, fee and course months are given as text and most texts carry outer blanks, so the
    // checks below show both the conversion and the trimming. The branch and creator ids are well
    // formed, since a bad one would remove its key from the list.
    const Document doc =
        build_tuition_bill_doc(TUITION_CENTER, TUITION_CLASS, "2025", 11, QStringLiteral("full_course"),
                               "900000", std::vector<TuitionLine>{line},
                               {.branch_id = QStringLiteral("65a0000000000000000000d1"),
                                .school_year = " 2025 ",
                                .semester = " Tháng 11 ",
                                .class_name = " Toán 10A ",
                                .total_sessions = 8,
                                .course_months = "3",
                                .holiday_sessions = -1,
                                .notes = " ghi chú ",
                                .created_by = QStringLiteral("65a0000000000000000000e1"),
                                .bank_account_id = " abc ",
                                .bank_account_number = " 0123 ",
                                .bank_name = " Ngân hàng ",
                                .bank_bin = " 970436 ",
                                .bank_account_holder = " TRUNG TAM ",
                                .payment_deadline = " 30/11/2025 ",
                                .transfer_note_parts = {"code", "month"}});
    // The whole key list is compared in order. Keys with no matching input, such as the two
    // timestamps and the status, are added by the builder itself.
    EXPECT_EQ(doc.keys(), (QStringList{"created_at",
                                       "updated_at",
                                       "center_id",
                                       "branch_id",
                                       "class_id",
                                       "class_name",
                                       "school_year",
                                       "semester",
                                       "year",
                                       "month",
                                       "calc_mode",
                                       "monthly_fee",
                                       "total_sessions",
                                       "course_months",
                                       "holiday_sessions",
                                       "lines",
                                       "notes",
                                       "status",
                                       "bank_account_id",
                                       "bank_account_number",
                                       "bank_name",
                                       "bank_bin",
                                       "bank_account_holder",
                                       "payment_deadline",
                                       "transfer_note_parts",
                                       "created_by"}));
    EXPECT_EQ(doc["class_id"], Value(*to_object_id(QStringView(TUITION_CLASS))));
    EXPECT_EQ(doc["year"], Value(2025));
    EXPECT_EQ(doc["monthly_fee"], Value(900000));
    EXPECT_EQ(doc["course_months"], Value(3));
    // The -1 given above is raised to 0.
    EXPECT_EQ(doc["holiday_sessions"], Value(0));
    EXPECT_EQ(doc["class_name"], Value("Toán 10A"));
    EXPECT_EQ(doc["bank_account_holder"], Value("TRUNG TAM"));
    EXPECT_EQ(doc["status"], Value("open"));
    // The bill stores a line exactly as its own to_document gives it, so a change to the line
    // format reaches stored bills too.
    EXPECT_EQ(doc["lines"], Value(Array{line.to_document()}));
    EXPECT_EQ(doc["transfer_note_parts"], Value(Array{"code", "month"}));
}

TEST(TuitionBillBuilder, ModesIdsAndRefusals) {
    // None of these bad values is refused: the unknown mode becomes "full_month", the fee of -5
    // becomes 0, and the two optional ids that are no ids lose their keys. An empty Array is
    // accepted for the lines in place of a vector of TuitionLine.
    const Document bare = build_tuition_bill_doc(
        TUITION_CENTER, TUITION_CLASS, 2025, 5, QStringLiteral("weekly"), -5, Array{},
        {.branch_id = QStringLiteral("campus"), .created_by = QStringLiteral("nobody")});
    EXPECT_EQ(bare["calc_mode"], Value("full_month"));
    EXPECT_FALSE(bare.contains("branch_id"));
    EXPECT_FALSE(bare.contains("created_by"));
    EXPECT_EQ(bare["monthly_fee"], Value(0));
    // Unlike the optional ids, this key stays when nothing is given and holds an empty array.
    EXPECT_EQ(bare["transfer_note_parts"], Value(Array{}));
    EXPECT_EQ(build_tuition_bill_doc(TUITION_CENTER, TUITION_CLASS, 1850, 5, CALC_MODE_BY_ATTENDANCE, 0,
                                     Array{})["year"],
              Value(1850))
        << "the builder sets no bounds on the year";

    // Each row spoils one argument and keeps the others valid, so the message shows which check
    // refused it. The month has to be within 1 to 12, whereas the year just has to be readable as
    // a number.
    const struct {
        const char* what;
        Value class_id;
        Value year;
        Value month;
        const char* message;
    } refused[] = {
        {"month 13", TUITION_CLASS, 2025, 13, "Invalid month"},
        {"month 0", TUITION_CLASS, 2025, 0, "Invalid month"},
        {"month as a word", TUITION_CLASS, 2025, "năm", "Invalid month"},
        {"year as a word", TUITION_CLASS, "hai nghìn", 5, "Invalid year"},
        {"class id that is no id", "lop-10", 2025, 5, "Invalid class_id"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        try {
            build_tuition_bill_doc(TUITION_CENTER, row.class_id, row.year, row.month, CALC_MODE_FULL_MONTH, 0,
                                   Array{});
            ADD_FAILURE() << "built";
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(row.message));
        }
    }
}

TEST(TuitionAdjustmentBuilder, UnknownKeysFallBackAndARequiredRefundIsPending) {
    // An unknown type is stored as "other" and an unknown mode as "amount", and matching is
    // case-sensitive. The refund status depends on two inputs: with a refund required, "none" or
    // an unknown status becomes "pending", but "done" is kept so that a finished refund is not
    // opened again. Without one, an unknown status becomes "none".
    const struct {
        const char* what;
        const char* type;
        const char* mode;
        bool refund_required;
        const char* refund_status;
        const char* stored_type;
        const char* stored_mode;
        const char* stored_refund_status;
    } rows[] = {
        {"known keys", "reserve", "sessions", false, "none", "reserve", "sessions", "none"},
        {"unknown type and mode", "flood", "days", false, "none", "other", "amount", "none"},
        {"keys in capitals are unknown", "MEDICAL", "Sessions", false, "none", "other", "amount", "none"},
        {"none with a refund required", "other", "amount", true, "none", "other", "amount", "pending"},
        {"unknown refund status", "other", "amount", false, "refunded", "other", "amount", "none"},
        {"unknown refund status, refund required", "other", "amount", true, "", "other", "amount", "pending"},
        {"done stays done", "other", "amount", true, "done", "other", "amount", "done"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Document doc = build_tuition_adjustment_doc(
            TUITION_CENTER, TUITION_STUDENT, TUITION_CLASS, 2025, 5, row.type,
            {.mode = row.mode, .refund_required = row.refund_required, .refund_status = row.refund_status});
        EXPECT_EQ(doc["adjustment_type"], Value(row.stored_type));
        EXPECT_EQ(doc["mode"], Value(row.stored_mode));
        EXPECT_EQ(doc["refund_status"], Value(row.stored_refund_status));
    }

    // Amounts follow the same reading as on a bill line: 150000.5 goes to the even 150000 and the
    // grouped "1,000" counts as 0. The ids "x" and "y" are no ids, so their keys are left out.
    const Document doc =
        build_tuition_adjustment_doc(TUITION_CENTER, TUITION_STUDENT, TUITION_CLASS, 2025, 5, "medical",
                                     {.deduct_amount = "150000.5",
                                      .exempt_sessions = -2,
                                      .branch_id = QStringLiteral("x"),
                                      .created_by = QStringLiteral("y"),
                                      .refund_amount = "1,000",
                                      .amount_paid_at_create = 200000.0});
    EXPECT_EQ(doc["deduct_amount"], Value(150000));
    EXPECT_EQ(doc["exempt_sessions"], Value(0));
    EXPECT_EQ(doc["refund_amount"], Value(0));
    EXPECT_EQ(doc["amount_paid_at_create"], Value(200000));
    EXPECT_EQ(doc["status"], Value("active"));
    EXPECT_EQ(doc["is_active"], Value(true));
    EXPECT_FALSE(doc.contains("branch_id"));
    EXPECT_FALSE(doc.contains("created_by"));
    // A known key gives its Vietnamese label, and an unknown one comes back unchanged, so there is
    // still something to show.
    EXPECT_EQ(adjustment_type_label(QStringLiteral("valid_absence")), QStringLiteral("Bận có lý do"));
    EXPECT_EQ(adjustment_type_label(QStringLiteral("flood")), QStringLiteral("flood"));

    // Student and class are both required. Each call has one of them bad and the rest valid, so
    // neither check can hide behind the other.
    EXPECT_THROW(build_tuition_adjustment_doc(TUITION_CENTER, "x", TUITION_CLASS, 2025, 5, "other"),
                 ValidationError);
    EXPECT_THROW(build_tuition_adjustment_doc(TUITION_CENTER, TUITION_STUDENT, Value(), 2025, 5, "other"),
                 ValidationError);
}
