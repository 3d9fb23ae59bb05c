/*
 * Checks the amounts on stock lines and how the payment method shapes an issue document. Lines are
 * built first and handed to the issue builder, which adds up their totals. Numbers may arrive as
 * text or fractions but are stored as whole 64-bit values.
 */
#include "models/stock.h"

#include "core/document_helpers.h"
#include "core/errors.h"

#include <gtest/gtest.h>

TEST(StockDocs, LinesAreWholeUnitsTimesWholeDong) {
    const QString id = new_id().hex();
    const Document line = build_receipt_line({.product_id = id,
                                              .product_name = " Vở ",
                                              .quantity = 2.9,
                                              .unit_price = "1500.5",
                                              .unit = " quyển "});
    // Both factors are cut to whole numbers before multiplying: 2 × 1500 = 3000. Multiplying first
    // would give 2.9 × 1500.5, about 4351.
    EXPECT_EQ(line.value(u"quantity").as_int(), 2);
    EXPECT_EQ(line.value(u"unit_price").as_int(), 1500);
    EXPECT_EQ(line.value(u"line_total").as_int(), 3000);
    EXPECT_EQ(line.string(u"product_name"), QStringLiteral("Vở"));
    EXPECT_EQ(line.string(u"unit"), QStringLiteral("quyển"));
    EXPECT_EQ(line.value(u"product_id"), Value(*to_object_id(QStringView(id))));

    const Document odd = build_issue_line({.product_id = "abc", .quantity = -3, .unit_price = 100});
    // A negative quantity becomes 0 instead of being refused, and an id that cannot be read leaves
    // its key out.
    EXPECT_EQ(odd.value(u"quantity").as_int(), 0);
    EXPECT_FALSE(odd.contains(u"product_id"));
    // quantity × price past 64 bits is refused, never wrapped into a small or negative total.
    EXPECT_THROW(build_issue_line({.quantity = "4000000000000000000", .unit_price = 10}), ValidationError);
}

TEST(StockDocs, AnIssueKeepsItsCodeForCashOnly) {
    // 2 × 1000 = 2000 per line, and each issue below holds the line twice, which makes its total
    // 4000.
    const Document line = build_issue_line({.product_name = "Vở", .quantity = 2, .unit_price = 1000});
    // The input is the same in each row except for the method. Card is stored as transfer. The
    // evidence is the issue code for cash and the method's label otherwise.
    const struct {
        const char* method;
        const char* stored_method;
        const char* code;
        const char* evidence;
        const char* label;
    } rows[] = {
        {"cash", "cash", "PX01", "PX01", "Tiền mặt"},
        {"transfer", "transfer", "", "Chuyển khoản", "Chuyển khoản"},
        {"card", "transfer", "", "Chuyển khoản", "Chuyển khoản"},
    };
    for (const auto& row : rows) {
        const Document issue = build_inventory_issue_doc(QStringLiteral("64b000000000000000000001"),
                                                         {.recipient = " Lớp A ",
                                                          .issue_date = "01/03/2025",
                                                          .lines = {line, line},
                                                          .payment_method = row.method,
                                                          .issue_code = " PX01 ",
                                                          .created_by = "nope"});
        EXPECT_EQ(issue.string(u"payment_method"), QString::fromUtf8(row.stored_method)) << row.method;
        EXPECT_EQ(issue.string(u"issue_code"), QString::fromUtf8(row.code)) << row.method;
        EXPECT_EQ(issue.string(u"payment_evidence"), QString::fromUtf8(row.evidence)) << row.method;
        EXPECT_EQ(issue.string(u"payment_method_label"), QString::fromUtf8(row.label)) << row.method;
        EXPECT_EQ(issue.value(u"total_amount").as_int(), 4000);
        EXPECT_EQ(issue.string(u"recipient"), QStringLiteral("Lớp A"));
        EXPECT_EQ(issue.string(u"status"), QStringLiteral("posted"));
        // The text "nope" is no object id, so the key is absent rather than stored as text.
        EXPECT_FALSE(issue.contains(u"created_by"));
    }
}
