#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/inventory_repositories.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>

#include <optional>
#include <vector>

// The product form's fields. On update, a field left out keeps its stored
// value, except `unit` and `notes`, which the form always sends.
struct ProductData {
    QString name{};
    QString unit{};
    // Whole units, rounded half to even; negative is 0.
    std::optional<Value> quantity{};
    // Anything parse_money reads.
    std::optional<Value> unit_price{};
    QString notes{};
    // The campus of a new product, for an actor bound to none.
    std::optional<QString> branch_id{};
};

// One line of the receipt or issue form.
struct StockLineInput {
    QString product_id{};
    QString product_name{};
    QString unit{};
    Value quantity = 0;
    Value unit_price = 0;
};

struct ReceiptData {
    QString supplier{};
    QString receipt_date{};
    QString notes{};
    std::vector<StockLineInput> lines{};
};

struct IssueData {
    QString recipient{};
    QString issue_date{};
    QString payment_method{};
    QString issue_code{};
    QString notes{};
    std::vector<StockLineInput> lines{};
};

struct IssueFilter {
    QString keyword{};
    QString payment_method{};
    QString date_from{};
    QString date_to{};
};

// Whether an issue passes the filter: the stored method equals the filter's;
// the day/month/year date lies within the bounds that read as such (an issue
// date that does not read fails any bound in force); the keyword is found in
// the recipient, code, notes, method label and product names. The issue
// history narrows the rows it was given by the same rule.
bool issue_matches_filter(const Document& issue, const IssueFilter& filter);

// The stock of the actor's center: its products, goods receipts and goods
// issues. Reading is narrowed to the actor's center and campus; writing
// needs the inventory page, and the group administrator only looks. A
// receipt or an issue and its stock changes succeed or fail together.
class InventoryService {
public:
    InventoryService() = default;

    // By name; with `active_only` false deleted products too. Empty without a center.
    std::vector<Document> list_products(const ActorScope& actor, bool active_only = true) const;
    // Deleted products too.
    std::optional<Document> get_product(const ActorScope& actor, const QString& product_id) const;
    ServiceResult create_product(const ActorScope& actor, const ProductData& data);
    ServiceResult update_product(const ActorScope& actor, const QString& product_id, const ProductData& data);
    ServiceResult delete_product(const ActorScope& actor, const QString& product_id);

    // Newest first.
    std::vector<Document> list_receipts(const ActorScope& actor) const;
    ServiceResult create_receipt(const ActorScope& actor, const ReceiptData& data);

    // Newest first, narrowed by the filter's method, day/month/year bounds
    // (both included; a bound that does not read is ignored) and keyword.
    std::vector<Document> list_issues(const ActorScope& actor, const IssueFilter& filter = {}) const;
    ServiceResult create_issue(const ActorScope& actor, const IssueData& data);

private:
    // Why the actor may not change the stock; nothing when it may.
    std::optional<QString> _write_refusal(const ActorScope& actor, const QString& action,
                                          const QString& refusal) const;
    // The product when the actor reaches it and it takes stock movements.
    std::optional<Document> _movable_product(const ActorScope& actor, const QString& product_id) const;
    // A new product of the actor's center, its campus settled; no checks.
    QString _insert_product(const ActorScope& actor, const QString& name, const ProductData& data);
    void _log(const ActorScope& actor, const QString& action);

    InventoryProductRepository _products;
    InventoryReceiptRepository _receipts;
    InventoryIssueRepository _issues;
    AuditService _audit;
};
