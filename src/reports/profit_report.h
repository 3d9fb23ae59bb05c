#pragma once

#include "core/value.h"
#include "reports/education_journal.h"

#include <QDate>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// The yearly profit report: revenue as the education journal counts it (money
// in at the moment it came in, confirmed refunds negative), cost as stock
// purchases plus recorded expenses, month by month up to an as-of date.

struct ExpenseRow {
    QDate date;
    QString kind;  // "Nhập hàng", "Lương", the expense's category, or "Chi phí"
    QString description;
    QString party;
    qint64 amount = 0;
    QString note;
};

// Twelve months, January first; nothing for a month after the as-of month.
using MonthValues = std::array<std::optional<qint64>, 12>;

struct MonthlyTotals {
    MonthValues revenue{};
    MonthValues cost{};
    MonthValues profit{};
};

// The last month of the year that counts as of the date: 12 for an earlier
// year, the as-of month in its own year, 0 for a later year.
int profit_month_cap(int year, const QDate& as_of);

// The journal's entries of the bills, issues and refunds, in time order,
// dated in the year and not after the as-of date.
std::vector<JournalEntry> build_income_rows(const std::vector<Document>& bills,
                                            const std::vector<Document>& issues, int year, const QDate& as_of,
                                            const std::vector<Document>& adjustments = {});
// Receipt lines and active expenses of the year up to the as-of date,
// sorted by (date, kind, description).
std::vector<ExpenseRow> build_expense_rows(const std::vector<Document>& receipts, int year,
                                           const QDate& as_of, const std::vector<Document>& expenses = {});
MonthlyTotals monthly_totals(const std::vector<JournalEntry>& income, const std::vector<ExpenseRow>& costs,
                             int year, const QDate& as_of);

// 100 × profit ÷ revenue to one decimal (halves to even); nothing without revenue.
std::optional<double> profit_margin(qint64 profit, qint64 revenue);

struct ProfitReportOptions {
    int year = 0;
    Document center{};  // `name`
    std::vector<Document> bills{};
    std::vector<Document> issues{};
    std::vector<Document> adjustments{};
    std::vector<Document> receipts{};
    std::vector<Document> expenses{};
    // Today (local) when not given.
    std::optional<QDate> as_of{};
};

// The sheets "Tổng hợp", "Chi" and "Thu"; makes the folder, replaces the
// file and returns the output path. Errors of the writer reach the caller.
QString export_profit_report(const QString& output_path, const ProfitReportOptions& options);
