/*
 * Gathers the documents that stock reports are computed from. Each read goes by the actor's center
 * and then through one access filter; the period list, the stock at a date and the workbook export
 * build on those reads. Nothing is cached, so each call queries the store again.
 */
#include "services/stock_report_service.h"

#include "core/document_helpers.h"
#include "services/center_scope.h"

std::vector<Document> StockReportService::_visible(const ActorScope& actor,
                                                   std::vector<Document> documents) const {
    std::vector<Document> out;
    // Kept documents are moved out in their original order, so the repository's sorting survives
    // the filter.
    for (Document& document : documents)
        if (assert_branch_access(actor, &document))
            out.push_back(std::move(document));
    return out;
}

std::vector<Document> StockReportService::all_products(const ActorScope& actor) const {
    if (!has_center(actor))
        return {};
    return _visible(
        actor, _products.find_by_center(actor.center_id, {.active_only = false, .limit = EVERY_DOCUMENT}));
}

std::vector<Document> StockReportService::all_receipts(const ActorScope& actor) const {
    if (!has_center(actor))
        return {};
    return _visible(actor, _receipts.find_by_center(actor.center_id, EVERY_DOCUMENT));
}

std::vector<Document> StockReportService::all_issues(const ActorScope& actor) const {
    if (!has_center(actor))
        return {};
    return _visible(actor, _issues.find_by_center(actor.center_id, EVERY_DOCUMENT));
}

std::vector<Document> StockReportService::period_receipts(const ActorScope& actor, const QDate& start,
                                                          const QDate& end) const {
    std::vector<Document> out;
    for (Document& receipt : all_receipts(actor)) {
        const auto date = parse_stock_date(field_text(receipt, u"receipt_date"));
        // Both ends count: for 1 to 31 March, a receipt of 31 March stays and one of 1 April goes.
        // A receipt whose date cannot be parsed is left out.
        if (date && *date >= start && *date <= end)
            out.push_back(std::move(receipt));
    }
    return out;
}

std::vector<StockRow> StockReportService::stock_as_of(const ActorScope& actor, const QDate& as_of) const {
    // The leading :: is needed: inside the class the plain name finds this method, not the free
    // function that does the calculation. The lists go in uncut by date, with `as_of` beside them.
    return ::stock_as_of(all_products(actor), all_receipts(actor), all_issues(actor), as_of);
}

// `center` does not choose the data: the lists follow actor.center_id. Without a center they are
// empty and the export still runs.
QString StockReportService::export_inventory_xnt(const ActorScope& actor, const QString& output_path,
                                                 const Document& center, const QDate& date_from,
                                                 const QDate& date_to, const QString& period_label,
                                                 const std::optional<QString>& template_path) const {
    XntExportOptions options;
    options.center = center;
    options.products = all_products(actor);
    options.receipts = all_receipts(actor);
    options.issues = all_issues(actor);
    options.date_from = date_from;
    options.date_to = date_to;
    options.period_label = period_label;
    options.template_path = template_path;
    return ::export_inventory_xnt(output_path, options);
}
