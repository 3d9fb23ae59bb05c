#pragma once

#include "core/value.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

// The stock workbooks and the period and stock-at-a-date rules behind them.
// Writers take their data as arguments and never read the database; they
// create the output folder, replace an existing file and let every error of
// the workbook reader and writer reach the caller.

inline const QString XNT_TEMPLATE_NAME = QStringLiteral("Xuất nhập tồn.xlsx");
inline const QString XNT_TEMPLATE_GLOB = QStringLiteral("Xuất nhập tồn*.xlsx");
inline constexpr int XNT_DATA_START = 8;
inline constexpr int XNT_TEMPLATE_DATA_ROWS = 12;
inline constexpr int XNT_TOTAL_ROW_TEMPLATE = 20;
// Thousands grouped, negatives in brackets, zero as a dash, no currency sign.
inline const QString XNT_MONEY_FORMAT = QStringLiteral("_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)");

struct PeriodBounds {
    QDate start;
    QDate end;
    QString label;
};

// `mode` is "month" (also when empty or unknown), "quarter" or "year",
// compared trimmed and case-folded; a missing or 0 month or quarter is 1,
// others are clamped into range.
PeriodBounds period_bounds(const QString& mode, int year, std::optional<int> month = std::nullopt,
                           std::optional<int> quarter = std::nullopt);

// A receipt or issue date: "d/m/yyyy", "d-m-yyyy" or "yyyy-m-d"; nothing for
// anything else.
std::optional<QDate> parse_stock_date(const QString& text);

// One line of a receipt or an issue dated within a period.
struct MovementRow {
    QDate date;
    QString date_text;  // dd/mm/yyyy
    QString product_name;
    QString unit;
    qint64 quantity = 0;
    qint64 unit_price = 0;
    QString supplier;   // receipts
    QString recipient;  // issues
    QString notes;
    QString product_id;  // empty when the line names none
};

// Every line with a quantity above 0 of the documents dated start..end (both
// included), sorted by date and product name (character codes); ties keep
// the order of the documents and of their lines. Undated documents are left out.
std::vector<MovementRow> flatten_receipt_lines(const std::vector<Document>& receipts, const QDate& start,
                                               const QDate& end);
std::vector<MovementRow> flatten_issue_lines(const std::vector<Document>& issues, const QDate& start,
                                             const QDate& end);

struct StockRow {
    QString product_id;
    QString product_name;
    QString unit;
    qint64 unit_price = 0;  // the current price
    qint64 quantity = 0;
    QString notes;
};

// The stock at the end of `as_of`, rebuilt from today's stock by undoing the
// receipts and issues dated later. From today on the stock is taken as it is
// now. Quantities below 0 become 0; products without a name and stock are
// dropped; sorted by name in character-code order.
std::vector<StockRow> stock_as_of(const std::vector<Document>& products,
                                  const std::vector<Document>& receipts, const std::vector<Document>& issues,
                                  const QDate& as_of);

// The stock movement template from the "mau" folders. Throws FileError
// "Không tìm thấy mẫu «Xuất nhập tồn.xlsx» trong thư mục mau/." without one.
QString resolve_xnt_template();

struct XntExportOptions {
    Document center;  // `name`, `address`
    std::vector<Document> products;
    std::vector<Document> receipts;
    std::vector<Document> issues;
    QDate date_from;
    QDate date_to;
    QString period_label;
    // Looked up with resolve_xnt_template when not given.
    std::optional<QString> template_path;
};

// Fills the template's sheets "Nhập", "Xuất" and "Tồn (Nhập-Xuất)" and saves
// the workbook; returns the output path.
QString export_inventory_xnt(const QString& output_path, const XntExportOptions& options);

// The stock list "Tồn kho", one row per product in the order given.
QString export_inventory_products(const QString& output_path, const std::vector<Document>& products,
                                  const QString& center_name = {}, const QString& period_label = {});

// The receipt list "Phiếu nhập", one row per receipt line.
QString export_inventory_receipts(const QString& output_path, const std::vector<Document>& receipts,
                                  const QString& center_name = {}, const QString& period_label = {});
