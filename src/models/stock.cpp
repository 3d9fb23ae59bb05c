/*
 * Builds the documents for stock products, for receipt and issue lines, and for the receipts and
 * issues that carry those lines; nothing is stored here. A caller first makes lines with
 * build_receipt_line or build_issue_line, which fix quantity, price and line total. The receipt or
 * issue builder then adds up those line totals without multiplying again. A total that leaves 64
 * bits ends in a ValidationError instead of a document.
 */
#include "models/stock.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "utils/money.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString LINE_TOTAL_TOO_LARGE = QStringLiteral("Thành tiền quá lớn.");

// Whole units of a line: the fraction cut off, never negative.
qint64 line_quantity(const Value& value) {
    if (const std::optional<double> number = read_finite_number(value)) {
        if (*number <= 0)
            return 0;
        // Converting a double of 2^63 (about 9.22e18) or more to qint64 is undefined, so the cap
        // sits just below it. A capped quantity still passes at a price of 1, but at 2 the product
        // overflows and stock_line rejects it. Below the cap, 2.9 becomes 2.
        if (*number >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        return qint64(std::trunc(*number));
    }
    return 0;
}

Document stock_line(const StockLineFields& fields) {
    const qint64 quantity = line_quantity(fields.quantity);
    const qint64 price = parse_money(fields.unit_price);
    const std::optional<qint64> total = stock_line_total(quantity, price);
    if (!total)
        throw ValidationError(LINE_TOTAL_TOO_LARGE);
    Document line{{QStringLiteral("product_name"), fields.product_name.trimmed()},
                  {QStringLiteral("unit"), fields.unit.trimmed()},
                  {QStringLiteral("quantity"), quantity},
                  {QStringLiteral("unit_price"), price},
                  {QStringLiteral("line_total"), *total}};
    // An id that does not parse leaves the key out; the line is still built and still counts in
    // the total.
    if (const std::optional<ObjectId> id = to_object_id(QStringView(fields.product_id)))
        line.set(QStringLiteral("product_id"), *id);
    return line;
}

// The lines of a receipt or an issue and their total.
void add_lines(Document& doc, const std::vector<Document>& lines) {
    // Both keys are set only after the loop, so an overflow leaves neither on the document. No
    // lines give an empty array and a total of 0.
    Array stored;
    qint64 total = 0;
    for (const Document& line : lines) {
        if (__builtin_add_overflow(total, parse_money(line.value(u"line_total")), &total))
            throw ValidationError(LINE_TOTAL_TOO_LARGE);
        stored.push_back(line);
    }
    doc.set(QStringLiteral("lines"), stored);
    doc.set(QStringLiteral("total_amount"), total);
}

// The closing fields shared by receipts and issues. A missing or invalid `created_by` leaves the
// key out instead of failing.
void finish(Document& doc, const QString& notes, const std::optional<QString>& created_by) {
    doc.set(QStringLiteral("notes"), notes.trimmed());
    doc.set(QStringLiteral("status"), STOCK_STATUS_POSTED);
    doc.set(QStringLiteral("is_active"), true);
    if (created_by)
        if (const std::optional<ObjectId> user = to_object_id(QStringView(*created_by)))
            doc.set(QStringLiteral("created_by"), *user);
}

}  // namespace

std::optional<qint64> stock_line_total(qint64 quantity, qint64 unit_price) {
    qint64 total = 0;
    // The builtin reports the overflow that a plain signed multiplication would turn into
    // undefined behaviour; the wrapped value in `total` is then discarded.
    if (__builtin_mul_overflow(quantity, unit_price, &total))
        return std::nullopt;
    return total;
}

// Quantity is rounded here but cut in a stock line: 3.5 becomes 4 for a product and 3 for a line.
Document build_inventory_product_doc(const QString& center_id, const QString& name,
                                     const InventoryProductFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("name"), name.trimmed());
    doc.set(QStringLiteral("unit"), fields.unit.trimmed());
    // Halves go to the even neighbour and negatives to 0, as with money.
    doc.set(QStringLiteral("quantity"), parse_money(fields.quantity));
    doc.set(QStringLiteral("unit_price"), parse_money(fields.unit_price));
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("is_active"), fields.is_active);
    return doc;
}

Document build_receipt_line(const StockLineFields& fields) {
    return stock_line(fields);
}

Document build_issue_line(const StockLineFields& fields) {
    return stock_line(fields);
}

Document build_inventory_receipt_doc(const QString& center_id, const InventoryReceiptFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("supplier"), fields.supplier.trimmed());
    doc.set(QStringLiteral("receipt_date"), fields.receipt_date.trimmed());
    add_lines(doc, fields.lines);
    finish(doc, fields.notes, fields.created_by);
    return doc;
}

Document build_inventory_issue_doc(const QString& center_id, const InventoryIssueFields& fields) {
    // The match is exact, so a method with stray spaces falls back to transfer. The code, evidence
    // and label below use this settled method, not the raw field.
    const QString method = std::find(ISSUE_PAYMENT_METHODS.begin(), ISSUE_PAYMENT_METHODS.end(),
                                     fields.payment_method) != ISSUE_PAYMENT_METHODS.end()
                               ? fields.payment_method
                               : PAYMENT_METHOD_TRANSFER;
    // Cleared for a transfer before the evidence is worked out, so a leftover cash code reaches
    // neither field.
    const QString code = method == PAYMENT_METHOD_CASH ? fields.issue_code.trimmed() : QString();
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("recipient"), fields.recipient.trimmed());
    doc.set(QStringLiteral("issue_date"), fields.issue_date.trimmed());
    add_lines(doc, fields.lines);
    doc.set(QStringLiteral("payment_method"), method);
    doc.set(QStringLiteral("issue_code"), code);
    doc.set(QStringLiteral("payment_evidence"), payment_evidence_value(method, code));
    // The label is copied into the document beside its key; a method without an entry in the table
    // gets no label key.
    for (const auto& [key, label] : PAYMENT_METHOD_LABELS)
        if (key == method)
            doc.set(QStringLiteral("payment_method_label"), label);
    finish(doc, fields.notes, fields.created_by);
    return doc;
}
