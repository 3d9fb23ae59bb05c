#pragma once

#include "core/value.h"

#include <QString>

#include <optional>
#include <vector>

// One row of a cash receipt's table. Amounts are anything parse_money reads;
// a null value is a value left out.
struct TuitionReceiptItem {
    QString content{};   // may hold line breaks
    QString unit{};      // empty: "Tháng"
    Value qty{};         // a whole number; left out, 0 or less: 1
    Value unit_price{};  // left out: the amount
    Value amount{};      // left out: unit price × quantity
};

// The receipt's one default row for a line of a bill: the month, the student
// and the class, priced at the amount paid, or at the amount due when
// nothing is paid yet.
std::vector<TuitionReceiptItem> build_tuition_receipt_items(const Document& bill, const Document& line);

struct TuitionCashReceiptOptions {
    std::optional<Document> center{};
    Document bill{};
    Document line{};
    QString payer_address{};
    // Left out: build_tuition_receipt_items of the bill and the line.
    std::optional<std::vector<TuitionReceiptItem>> items{};
};

// Writes the cash receipt ("Phiếu thu", one A4 portrait sheet) for a line of
// a bill and returns the path; a file already there is replaced only once
// the new one is complete. A receipt confirms money received, so a line
// without an amount paid above 0 is refused with ValidationError; FileError
// when the workbook cannot be written.
QString export_tuition_cash_receipt(const QString& output_path, const TuitionCashReceiptOptions& options);

// The row height in points that a text needs in a cell span `width` column
// units wide, held between the smallest and the largest height.
double estimate_receipt_row_height(const QString& text, double width, double smallest = 22,
                                   double largest = 120);
