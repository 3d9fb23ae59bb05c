/*
 * Builds expense records from padded, blank or odd input and checks what is stored, what is
 * refused and with which message. `fields` prepares an input that is valid except perhaps for its
 * amount, and each case then spoils one or two parts of it. `expense_refusal` turns a thrown
 * `ValidationError` into its text, so several refusals can be compared in a row. The last test
 * covers the two date readers, which differ in strictness.
 */
#include "models/expense.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace {

// The role is padded on purpose, so a stored item also shows whether its text was trimmed.
Document payroll_item(const char* name, const Value& salary, const Value& bonus, const char* kind = "") {
    return Document{{"person_id", "p1"},     {"kind", kind},     {"full_name", name},
                    {"role", " Giáo viên "}, {"salary", salary}, {"bonus", bonus}};
}

// An empty result means the build went through. Any other exception type escapes and fails the
// calling test.
QString expense_refusal(const ExpenseFields& fields) {
    try {
        build_expense_doc(QStringLiteral("64b000000000000000000001"), fields);
    } catch (const ValidationError& error) {
        return error.message();
    }
    return {};
}

// Text fields carry outer spaces and the category is blank, so one build exercises both trimming
// and the category default.
ExpenseFields fields(const Value& amount, Array items = {}) {
    ExpenseFields out;
    out.expense_date = QStringLiteral(" 05-03-2025 ");
    out.title = QStringLiteral("  Lương tháng 3 ");
    out.party = QStringLiteral(" Nhân sự ");
    out.amount = amount;
    out.payroll_items = std::move(items);
    out.category = QStringLiteral("  ");
    return out;
}

}  // namespace

TEST(ExpenseDoc, PayrollItemsMakeTheAmountAndEmptyLinesAreDropped) {
    const Document doc = build_expense_doc(
        QStringLiteral("64b000000000000000000001"),
        fields(0, Array{payroll_item("An", 8000000, 0, "teacher"), payroll_item("Bình", "0", "500000", ""),
                        payroll_item("", 0, 0), payroll_item("Chi", 0, 0, "staff"), Value("not a map")}));
    // 8,000,000 for An plus 500,000 for Bình; the given amount of 0 gives way to this sum.
    EXPECT_EQ(doc.value(u"amount").as_int(), 8500000);
    EXPECT_EQ(doc.string(u"title"), QStringLiteral("Lương tháng 3"));
    EXPECT_EQ(doc.string(u"party"), QStringLiteral("Nhân sự"));
    EXPECT_EQ(doc.string(u"category"), QStringLiteral("Khác"));
    EXPECT_EQ(doc.string(u"expense_date"), QStringLiteral("05-03-2025"));
    // The day comes first in 05-03-2025, so the month is 3 and not 5.
    EXPECT_EQ(doc.value(u"year"), Value(2025));
    EXPECT_EQ(doc.value(u"month"), Value(3));
    EXPECT_EQ(doc.value(u"is_active"), Value(true));
    const Array items = doc.value(u"payroll_items").as_array();
    // Five entries go in. The one without name or money and the one that is no document are
    // dropped, while Chi stays because a name alone is enough.
    ASSERT_EQ(items.size(), 3);
    // Bình has an empty kind and only a bonus, and the kind is filled in from that.
    EXPECT_EQ(items[1].as_document().value(u"kind").text(), QStringLiteral("bonus"));
    EXPECT_EQ(items[1].as_document().value(u"total").as_int(), 500000);
    EXPECT_EQ(items[0].as_document().value(u"role").text(), QStringLiteral("Giáo viên"));
    EXPECT_EQ(items[2].as_document().value(u"full_name").text(), QStringLiteral("Chi"));
    EXPECT_EQ(items[2].as_document().value(u"total").as_int(), 0);
}

TEST(ExpenseDoc, AmountsReadAsPlainDecimalsAndRefusalsComeInOrder) {
    EXPECT_EQ(build_expense_doc({}, fields("1500000")).value(u"amount").as_int(), 1500000);
    // The point is a decimal point, not a thousands separator, so this is one and not one
    // thousand.
    EXPECT_EQ(build_expense_doc({}, fields("1.000")).value(u"amount").as_int(), 1);
    const QString no_amount = QStringLiteral("Số tiền phải lớn hơn 0.");
    EXPECT_EQ(expense_refusal(fields("1,500,000")), no_amount);
    EXPECT_EQ(expense_refusal(fields("1.500.000")), no_amount);
    EXPECT_EQ(expense_refusal(fields(0, Array{payroll_item("", 0, 0)})), no_amount);
    // A payroll sum beyond 64 bits is refused rather than wrapped around.
    EXPECT_EQ(
        expense_refusal(fields(0, Array{payroll_item("An", "9e18", 0), payroll_item("Bình", "9e18", 0)})),
        QStringLiteral("Số tiền quá lớn."));

    // Each input with two things wrong shows which check runs first: the date before the title
    // here, then the amount before the title below.
    ExpenseFields no_date = fields(100);
    no_date.expense_date = QStringLiteral("  ");
    no_date.title.clear();
    EXPECT_EQ(expense_refusal(no_date), QStringLiteral("Ngày chi không hợp lệ."));
    ExpenseFields no_title = fields(0);
    no_title.title = QStringLiteral("  ");
    EXPECT_EQ(expense_refusal(no_title), no_amount);
    no_title.amount = 5;
    EXPECT_EQ(expense_refusal(no_title), QStringLiteral("Vui lòng nhập nội dung chi phí."));

    // The builder refuses only a blank date. Other text is accepted, and year and month become
    // null when it cannot be read.
    ExpenseFields odd_date = fields(5);
    odd_date.expense_date = QStringLiteral("hôm qua");
    const Document unread = build_expense_doc({}, odd_date);
    EXPECT_TRUE(unread.value(u"year").is_null());
    EXPECT_TRUE(unread.value(u"month").is_null());
}

TEST(ExpenseDoc, DatesAreRealDaysWrittenDayMonthYear) {
    const struct {
        const char* date;
        bool accepted;
    } rows[] = {
        {"05/03/2025", true},  {"5-3-2025", true},    {" 29/02/2024 ", true},
        {"31/02/2025", false}, {"2025-03-05", false}, {"05/03/25", false},
        {"", false},           {"05.03.2025", false}, {"32/01/2025", false},
        {"05/13/2025", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(is_expense_date(QString::fromUtf8(row.date)), row.accepted) << row.date;
    // This reader takes a two-digit year as 20xx, though `is_expense_date` refuses one.
    EXPECT_EQ(expense_year_month(QStringLiteral("5/3/25")), (std::pair{2025, 3}));
    EXPECT_FALSE(expense_year_month(QStringLiteral("2025-03")));
}
