/*
 * Checks that money sums and products end at the qint64 limits when the true result lies outside
 * them.
 */
#include "utils/money_arithmetic.h"
#include "utils/money.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

// MIN × -1 would be one more than MAX, so it stops at MAX. MAX / 36 + 1 is the smallest factor
// whose product with 36 passes the limit.
TEST(MoneyArithmetic, StopsAtTheLimitsInsteadOfWrapping) {
    constexpr qint64 MAX = std::numeric_limits<qint64>::max();
    constexpr qint64 MIN = std::numeric_limits<qint64>::min();
    const std::vector<std::tuple<qint64, qint64, qint64, qint64>> cases{
        // a, b, a + b, a × b
        {1'000'000, 36, 1'000'036, 36'000'000},
        {MAX, 1, MAX, MAX},
        {MAX, MAX, MAX, MAX},
        {MAX, -1, MAX - 1, -MAX},
        {MIN, -1, MIN, MAX},
        {MAX / 36 + 1, 36, MAX / 36 + 37, MAX},
        {-MAX, 2, -MAX + 2, MIN},
    };
    for (const auto& [a, b, sum, product] : cases) {
        EXPECT_EQ(add_money(a, b), sum) << a << " + " << b;
        EXPECT_EQ(multiply_money(a, b), product) << a << " × " << b;
    }
    // Both operands are already capped by parse_money.
    EXPECT_EQ(add_money(parse_money(Value(1e30)), parse_money(Value(1e30))), MAX);
}
