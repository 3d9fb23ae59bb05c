#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "reports/education_journal.h"
#include "services/center_service.h"
#include "services/expense_service.h"
#include "services/service_result.h"
#include "services/stock_report_service.h"
#include "services/tuition_adjustment_service.h"
#include "services/tuition_service.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The journal's rows of one year, by kind and merged in time order.
struct JournalRows {
    std::vector<JournalEntry> tuition;
    std::vector<JournalEntry> sales;
    std::vector<JournalEntry> refunds;
    std::vector<JournalEntry> rows;
};

// The education business journal and the profit report of the actor's
// center, read from the store and written as workbooks. Both cover money by
// the day it moved: a year's reads take in every bill, issue and refund that
// may hold such money, past the caps of the screens, and bills of the year
// before (a January payment on a December bill belongs to January).
// The journal needs the tuition or the reports page, the profit report the
// reports page; both need a center.
class BusinessReportService {
public:
    BusinessReportService() = default;

    // Tuition of the bills of the listed classes (every class without a
    // list), the center's sales and its confirmed refunds (of the listed
    // classes, and those naming none), all dated in the year. Empty when the
    // actor may not read the journal.
    JournalRows journal_rows(const ActorScope& actor, int year,
                             const std::optional<QStringList>& class_ids = std::nullopt) const;

    // Writes the one-sheet journal; the result's count is the number of rows
    // and its path the file written. Fails when there is no row, and with
    // the error's text when the template or the file cannot be used.
    ServiceResult export_education_journal(const ActorScope& actor, const QString& output_path, int year,
                                           const std::optional<QStringList>& class_ids = std::nullopt,
                                           const std::optional<QString>& template_path = std::nullopt) const;

    // Writes the profit report of the year as of the date (today when not
    // given); the result's path is the file written.
    ServiceResult export_profit_report(const ActorScope& actor, const QString& output_path, int year,
                                       const std::optional<QDate>& as_of = std::nullopt) const;

private:
    std::optional<ServiceResult> _refusal(const ActorScope& actor, const QStringList& pages,
                                          const QString& refusal) const;
    // The year's bills and those of the year before, completed ones included.
    std::vector<Document> _bills(const ActorScope& actor, int year) const;
    // The adjustments of the year's and the previous year's periods.
    std::vector<Document> _adjustments(const ActorScope& actor, int year) const;

    TuitionService _tuition;
    TuitionAdjustmentService _adjustments_service;
    StockReportService _stock;
    ExpenseService _expenses;
    CenterService _centers;
};
