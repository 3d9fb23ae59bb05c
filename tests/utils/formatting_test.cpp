/*
 * Covers both directions of money text: amounts written with comma groups and currency words, and
 * values or typed text read back as qint64. The tables for writing and reading expect the same
 * rounding to even and the same 0 for negative or unreadable input. Reading comes in two kinds
 * that must not be swapped: parse_money takes a number as written, parse_money_input gathers
 * digits from whatever was typed.
 */
#include "utils/formatting.h"
#include "utils/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct MoneyRow {
    const char* label;
    Value amount;
    const char* plain;
    const char* vnd;
    const char* vnd_long;
};

// One amount goes through all three writers, which must agree on the number and differ only in the
// ending. A fraction rounds alike as number or text: 1500000.6 gives 1,500,001 either way.
TEST(FormatMoney, WritesTheAmountsOfTheDisplayTable) {
    const MoneyRow rows[] = {
        {"zero", 0, "0", "0 đ", "0 đồng"},
        {"whole number", 1234567, "1,234,567", "1,234,567 đ", "1,234,567 đồng"},
        {"fraction as number", 1500000.6, "1,500,001", "1,500,001 đ", "1,500,001 đồng"},
        {"fraction as text", "1500000.6", "1,500,001", "1,500,001 đ", "1,500,001 đồng"},
        {"half goes down to even", 2.5, "2", "2 đ", "2 đồng"},
        {"half goes up to even", 3.5, "4", "4 đ", "4 đồng"},
        {"negative", -500, "0", "0 đ", "0 đồng"},
        {"empty text", "", "0", "0 đ", "0 đồng"},
        {"nothing", Value(), "0", "0 đ", "0 đồng"},
        {"text with letters", "abc", "0", "0 đ", "0 đồng"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(format_money(row.amount), QString::fromUtf8(row.plain));
        EXPECT_EQ(format_money_vnd(row.amount), QString::fromUtf8(row.vnd));
        EXPECT_EQ(format_money_vnd_long(row.amount), QString::fromUtf8(row.vnd_long));
    }
}

// The group border lies between 999 and 1,000. A caller's suffix gets no blank of its own, so 1500
// with "VND" becomes 1,500VND.
TEST(FormatMoney, GroupsEveryThreeDigitsAndAppendsTheSuffixDirectly) {
    EXPECT_EQ(format_money(999), QStringLiteral("999"));
    EXPECT_EQ(format_money(1000), QStringLiteral("1,000"));
    EXPECT_EQ(format_money(100000), QStringLiteral("100,000"));
    EXPECT_EQ(format_money(std::numeric_limits<qint64>::max()), QStringLiteral("9,223,372,036,854,775,807"));
    EXPECT_EQ(format_money(1500, QStringLiteral("VND")), QStringLiteral("1,500VND"));
}

struct ParseRow {
    const char* label;
    Value value;
    qint64 expected;
};

// Results stay between 0 and the qint64 maximum: negatives end at 0 and larger numbers at the
// maximum. Text has to be rounded from its digits, not through a double: 2.5000000000000001 would
// become exactly 2.5 there and yield 2 instead of 3. The exponents of many digits don't fit an
// integer themselves, yet still have to lead to the maximum or to 0.
TEST(ParseMoney, ReadsValuesOfEveryKind) {
    const double inf = std::numeric_limits<double>::infinity();
    const ParseRow rows[] = {
        {"int", 1500000, 1500000},
        {"negative int", -1, 0},
        {"half to even below", 0.5, 0},
        {"half to even above", 1.5, 2},
        {"just above a half", 2.5000001, 3},
        {"negative fraction", -0.4, 0},
        {"true counts as one", true, 1},
        {"false counts as zero", false, 0},
        {"infinity", inf, 0},
        {"minus infinity", -inf, 0},
        {"not a number", std::nan(""), 0},
        {"double beyond qint64", 1e30, std::numeric_limits<qint64>::max()},
        {"text with blanks", "  1200  ", 1200},
        {"text with plus sign", "+7", 7},
        {"negative text", "-500", 0},
        {"text half to even", "2.5", 2},
        {"text half to even up", "3.5", 4},
        {"text decimal just above a half", "2.5000000000000001", 3},
        {"text fraction only", ".6", 1},
        {"text trailing point", "5.", 5},
        {"text exponent", "1.5e3", 1500},
        {"text negative exponent", "25e-1", 2},
        {"text capital exponent", "2E+2", 200},
        {"text thousands separators", "1,500,000", 0},
        {"text dot separators", "1.500.000", 0},
        {"text with currency", "1500 đ", 0},
        {"text infinity", "inf", 0},
        {"text nan", "nan", 0},
        {"text lone point", ".", 0},
        {"text exponent without digits", "1e", 0},
        {"text beyond qint64", "99999999999999999999", std::numeric_limits<qint64>::max()},
        {"text with huge exponent", "1e999999999999999999999", std::numeric_limits<qint64>::max()},
        {"text with tiny exponent", "1e-999999999999999999999", 0},
        {"largest qint64 as text", "9223372036854775807", std::numeric_limits<qint64>::max()},
        {"object id", ObjectId(), 0},
        {"list", Array{Value(5)}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(parse_money(row.value), row.expected);
    }
}

// A null QString reads as 0, like the empty Value in the display table.
TEST(ParseMoney, TextOverloadsAgreeWithTheValueForm) {
    EXPECT_EQ(parse_money(QStringLiteral("1500000.6")), 1500001);
    EXPECT_EQ(parse_money("1500000.6"), 1500001);
    EXPECT_EQ(parse_money(QString()), 0);
}

// Separators and signs are dropped rather than understood, so "1.500.000 đ" gives 1500000 where
// parse_money gives 0 for "1.500.000". The price is that "12,5" becomes 125. A run of digits too
// long for qint64 ends at its maximum.
TEST(ParseMoneyInput, KeepsOnlyTheDigitsOfTypedText) {
    const struct {
        const char* typed;
        qint64 expected;
    } rows[] = {
        {"1.500.000 đ", 1500000},
        {"1,500,000", 1500000},
        {"−200", 200},  // typographic minus
        {"-200", 200},
        {"12,5", 125},
        {"", 0},
        {"không có số", 0},
        {"007", 7},
        {"99999999999999999999999", std::numeric_limits<qint64>::max()},
    };
    for (const auto& row : rows) {
        // Names the typed text in a failure, since the rows have no label.
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(parse_money_input(QString::fromUtf8(row.typed)), row.expected);
    }
    EXPECT_EQ(parse_money_input(QString()), 0);
}

}  // namespace
