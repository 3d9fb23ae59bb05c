#pragma once

#include "core/value.h"
#include "models/tuition.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The stock of a center: its products (`inventory_products`) with the
// quantity on hand and the last purchase price, and the goods receipts
// (`inventory_receipts`) and goods issues (`inventory_issues`) that move it.
// Receipts and issues are posted once and never change; the stock workbooks,
// the journal and the reports read their fields as stored here. Money is
// whole đồng.

inline const QString STOCK_STATUS_POSTED = QStringLiteral("posted");

// The ways an issue is paid, in the order the issue form offers them.
inline const std::vector<QString> ISSUE_PAYMENT_METHODS = {PAYMENT_METHOD_TRANSFER, PAYMENT_METHOD_CASH};

struct InventoryProductFields {
    std::optional<QString> branch_id{};
    QString unit{};
    // Rounded half to even; negative or unreadable is 0.
    Value quantity = 0;
    // Anything parse_money reads.
    Value unit_price = 0;
    QString notes{};
    bool is_active = true;
};

Document build_inventory_product_doc(const QString& center_id, const QString& name,
                                     const InventoryProductFields& fields = {});

struct StockLineFields {
    QString product_id{};
    QString product_name{};
    // Whole units: a fraction is cut off, a negative number is 0.
    Value quantity = 0;
    Value unit_price = 0;
    QString unit{};
};

// One line of a receipt or an issue; `product_id` only when it is a valid id.
// Throws ValidationError "Thành tiền quá lớn." when quantity × price would
// not fit in 64 bits.
Document build_receipt_line(const StockLineFields& fields);
Document build_issue_line(const StockLineFields& fields);

// quantity × price, or nothing when it would not fit in 64 bits.
std::optional<qint64> stock_line_total(qint64 quantity, qint64 unit_price);

struct InventoryReceiptFields {
    QString supplier{};
    QString receipt_date{};
    std::vector<Document> lines{};
    QString notes{};
    std::optional<QString> branch_id{};
    std::optional<QString> created_by{};
};

// A posted receipt; its total is the sum of the lines' totals. Throws
// ValidationError "Thành tiền quá lớn." when the sum would not fit in 64 bits.
Document build_inventory_receipt_doc(const QString& center_id, const InventoryReceiptFields& fields);

struct InventoryIssueFields {
    QString recipient{};
    QString issue_date{};
    std::vector<Document> lines{};
    // Anything but the methods of ISSUE_PAYMENT_METHODS is a transfer.
    QString payment_method = PAYMENT_METHOD_TRANSFER;
    // Kept for cash only.
    QString issue_code{};
    QString notes{};
    std::optional<QString> branch_id{};
    std::optional<QString> created_by{};
};

// A posted issue, as build_inventory_receipt_doc.
Document build_inventory_issue_doc(const QString& center_id, const InventoryIssueFields& fields);
