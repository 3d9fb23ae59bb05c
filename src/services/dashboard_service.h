#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/center_repository.h"
#include "services/classroom_service.h"
#include "utils/finance_text.h"

#include <array>
#include <optional>
#include <vector>

// The period the dashboard's figures cover. A year, a month (of that year,
// or of every year without one) or several months (a quarter, of that year or
// of every year). Nothing at all: all time.
struct DashboardPeriod {
    std::optional<int> year{};
    std::optional<int> month{};
    std::vector<int> months{};
};

// The figures of the dashboard page. Every record carries every figure; one
// that the record's kind does not compute is 0.
struct DashboardStats {
    qint64 total_students = 0;
    qint64 active_students = 0;
    qint64 enrollment_count = 0;
    qint64 total_teachers = 0;
    qint64 total_classes = 0;
    qint64 active_classes = 0;
    qint64 avg_students_per_class = 0;
    qint64 unpaid_students = 0;
    qint64 left_students = 0;

    qint64 tuition_collected = 0;
    qint64 tuition_pending = 0;
    qint64 tuition_prior_year = 0;
    qint64 sales_amount = 0;
    qint64 purchase_amount = 0;
    qint64 staff_salary = 0;
    qint64 revenue_month = 0;
    qint64 expense_month = 0;
    qint64 profit = 0;

    bool show_finance = false;
    bool is_teacher = false;
    bool is_super_admin = false;

    qint64 total_centers = 0;
    qint64 active_centers = 0;
    qint64 locked_centers = 0;

    // A read of the finance figures failed: they hold what was read before
    // it and must not be shown as the period's sums.
    bool figures_incomplete = false;
};

// Revenue, cost and profit of one year by month, January first.
struct YearlyFinanceMatrix {
    int year = 0;
    std::array<qint64, 12> revenue{};
    std::array<qint64, 12> expense{};
    std::array<qint64, 12> profit{};
    std::array<qint64, 4> quarter_profit{};
    qint64 year_revenue = 0;
    qint64 year_expense = 0;
    qint64 year_profit = 0;
    // The months the page shows; empty means all twelve.
    std::vector<int> visible_months{};
    // As in DashboardStats.
    bool figures_incomplete = false;
};

// What one reload of the dashboard page shows: the overview and, when it
// holds the finance figures, the year's matrix.
struct DashboardFigures {
    DashboardStats stats{};
    std::optional<YearlyFinanceMatrix> matrix{};
};

// The months of quarter q: 3q − 2, 3q − 1 and 3q; empty for a q outside 1..4.
std::vector<int> quarter_months(int quarter);

// The matrix cut down to one quarter: its three months keep their figures,
// the other nine are 0, the year totals and that quarter's profit are the
// quarter's sums, and only its months are visible. A quarter outside 1..4
// leaves the matrix as it is.
YearlyFinanceMatrix filter_matrix_by_quarter(const YearlyFinanceMatrix& matrix, int quarter);

// The dashboard's figures, read afresh from the routed read database at every
// call (one database per call, so a record never mixes the local copy and
// the server). The operator without a center gets the center counts, a
// teacher counts over its own classes, everyone else of a center the
// center's (or the viewed campus's) counts. Money figures go only to those
// who hold the finance or tuition page and are not the read-only group
// administrator. Storage errors reach the caller, except that a failed read
// of the expenses leaves the finance figures marked incomplete.
class DashboardService {
public:
    DashboardService() = default;

    DashboardStats get_overview(const ActorScope& actor, const DashboardPeriod& period = {}) const;

    // The years the period filter offers for the actor's center: the current
    // year, the class years, bill years and day/month/year leave dates of the
    // whole center (every campus), newest first; never empty.
    std::vector<int> list_filter_years(const ActorScope& actor) const;

    // The year (the current one when not given) by month, for the viewed
    // campus or the whole center. All zeros for an actor without a valid
    // center or without the right to see money.
    YearlyFinanceMatrix get_yearly_finance_matrix(const ActorScope& actor,
                                                  std::optional<int> year = std::nullopt) const;

    // get_overview, and get_yearly_finance_matrix for `matrix_year` (the
    // current year when not given) when the overview holds the finance
    // figures: the same figures, from one read of each collection.
    DashboardFigures get_overview_with_matrix(const ActorScope& actor, const DashboardPeriod& period,
                                              std::optional<int> matrix_year) const;

private:
    DashboardStats _get_super_admin_overview() const;

    CenterRepository _centers;
    ClassroomService _classes;
};
