#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "reports/stock_reports.h"
#include "repositories/inventory_repositories.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

// The stock reports read from the store. Unlike the stock screens, which show
// the newest documents only, a report reads every receipt and issue of the
// center: a movement left out would silently drop from the period's sheets
// or leave the stock at a past date wrong.
class StockReportService {
public:
    StockReportService() = default;

    // Every product (deleted ones too), receipt and issue the actor may see.
    // Empty without a center.
    std::vector<Document> all_products(const ActorScope& actor) const;
    std::vector<Document> all_receipts(const ActorScope& actor) const;
    std::vector<Document> all_issues(const ActorScope& actor) const;

    // The receipts dated start..end (both included), newest created first.
    std::vector<Document> period_receipts(const ActorScope& actor, const QDate& start,
                                          const QDate& end) const;

    // The stock of every product at the end of `as_of`.
    std::vector<StockRow> stock_as_of(const ActorScope& actor, const QDate& as_of) const;

    // The stock movement workbook of the period for the center given.
    QString export_inventory_xnt(const ActorScope& actor, const QString& output_path, const Document& center,
                                 const QDate& date_from, const QDate& date_to,
                                 const QString& period_label = {},
                                 const std::optional<QString>& template_path = std::nullopt) const;

private:
    std::vector<Document> _visible(const ActorScope& actor, std::vector<Document> documents) const;

    InventoryProductRepository _products;
    InventoryReceiptRepository _receipts;
    InventoryIssueRepository _issues;
};
