/*
 * Pins the exact characters of Vietnamese money texts: amounts with the đồng sign, full and
 * shortened table cells, and the rounding to whole numbers beneath them. Two tests run tables of
 * input and expected text, and the last checks single values. The calls share no state.
 */
#include "utils/finance_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct TextRow {
    Value amount;
    const char* text;
};

// The half rule shows in pairs: 1234.5 falls to the even 1234, while 1235.5 rises to 1236. The
// lowest qint64 has no positive counterpart in its type, so its digits can't be had by simply
// negating it.
TEST(FormatVnd, GroupsWithDotsKeepsTheSignAndRoundsHalfToEven) {
    const TextRow rows[] = {
        {1234567, "1.234.567 ₫"},
        {0, "0 ₫"},
        {-2500, "-2.500 ₫"},
        {-500000, "-500.000 ₫"},
        {1234.5, "1.234 ₫"},
        {1235.5, "1.236 ₫"},
        {-2.5, "-2 ₫"},
        {999, "999 ₫"},
        {"1500000", "1.500.000 ₫"},
        {" -1000 ", "-1.000 ₫"},
        {Value(), "0 ₫"},
        {"", "0 ₫"},
        {"một triệu", "0 ₫"},
        {"1.000.000", "0 ₫"},
        {std::numeric_limits<qint64>::min(), "-9.223.372.036.854.775.808 ₫"},
    };
    for (const TextRow& row : rows)
        EXPECT_EQ(format_vnd(row.amount), QString::fromUtf8(row.text)) << row.amount.text().toStdString();
}

// The unit follows the unrounded magnitude: from a million one decimal of "tr", from a billion up
// to two of "tỷ", with trailing zeros dropped. So 12345678 gives 12,3 tr.
TEST(YearlyFinanceNumbers, CompactTextsOfTheTableCells) {
    const struct {
        qint64 value;
        const char* full;
        const char* compact;
    } rows[] = {
        {0, "-", "-"},
        {950000, "950.000", "950.000"},
        {-950000, "-950.000", "-950.000"},
        {1500000, "1.500.000", "1,5 tr"},
        {2000000, "2.000.000", "2 tr"},
        // 1.25 is exact in binary and goes to the even digit; 1.05 lies just above.
        {1250000, "1.250.000", "1,2 tr"},
        {1050000, "1.050.000", "1,1 tr"},
        {12345678, "12.345.678", "12,3 tr"},
        {-2500000, "-2.500.000", "-2,5 tr"},
        {-1000000, "-1.000.000", "-1 tr"},
        // The rounding does not carry it over to tỷ.
        {999999999, "999.999.999", "1000 tr"},
        {1000000000, "1.000.000.000", "1 tỷ"},
        {1234567890, "1.234.567.890", "1,23 tỷ"},
        {-1500000000, "-1.500.000.000", "-1,5 tỷ"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(yearly_finance::num(row.value), QString::fromUtf8(row.full)) << row.value;
        EXPECT_EQ(yearly_finance::num_compact(row.value), QString::fromUtf8(row.compact)) << row.value;
    }
}

TEST(YearlyFinanceNumbers, AsIntRoundsHalfToEvenAndReadsNothingAsZero) {
    // Halves go to the even neighbour on both sides of zero.
    EXPECT_EQ(yearly_finance::as_int(1234.5), 1234);
    EXPECT_EQ(yearly_finance::as_int(-3.5), -4);
    EXPECT_EQ(yearly_finance::as_int("2500.5"), 2500);
    EXPECT_EQ(yearly_finance::as_int(Value()), 0);
    EXPECT_EQ(yearly_finance::as_int("không đọc được"), 0);
}

}  // namespace
