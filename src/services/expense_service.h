#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/expense_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>

#include <optional>
#include <vector>

// What the finance screen's list asks for; every filter is optional. A start
// or end year turns on the range of (year, month) pairs, both ends included,
// and then `year` and `month` are ignored.
struct ExpenseListOptions {
    std::optional<int> year{};
    std::optional<int> month{};
    std::optional<int> day{};
    QString keyword{};
    std::optional<int> from_year{};
    std::optional<int> from_month{};
    std::optional<int> to_year{};
    std::optional<int> to_month{};
};

// What create_expense takes, as the finance screen and the payroll editor fill it.
struct ExpenseData {
    QString expense_date{};
    QString title{};
    Value amount = 0;
    QString category{};
    QString party{};
    QString notes{};
    Array payroll_items{};
    QString created_by_name{};
};

// The center's expenses. Reading and deleting are narrowed to the actor's
// center and campus; the group administrator only looks.
class ExpenseService {
public:
    ExpenseService() = default;

    // Empty without a center. The order is the repository's.
    std::vector<Document> list_expenses(const ActorScope& actor,
                                        const ExpenseListOptions& options = {}) const;
    // The result's id is the new expense's.
    ServiceResult create_expense(const ActorScope& actor, const ExpenseData& data);
    // Deleted expenses too, so that what the screen shows can still be opened.
    std::optional<Document> get_expense(const ActorScope& actor, const QString& expense_id) const;
    ServiceResult delete_expense(const ActorScope& actor, const QString& expense_id);

private:
    ExpenseRepository _repo;
    AuditService _audit;
};
