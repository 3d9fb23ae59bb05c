/*
 * Collects a center's money movements for one year and hands them to the journal and the profit
 * report. Each public method first asks `_refusal`, then reads bills and adjustments through
 * `_bills` and `_adjustments`, which deliberately reach beyond the year and drop repeats. The
 * journal then cuts its tuition entries back to the year by their own dates and merges them with
 * sales and refunds. The exports turn the writers' validation and file errors into failed results,
 * while errors of the reads before them reach the caller.
 */
#include "services/business_report_service.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "reports/profit_report.h"
#include "services/center_scope.h"
#include "services/page_rights.h"

#include <QSet>

#include <algorithm>

namespace {

const QString JOURNAL_REFUSED = QStringLiteral("Không có quyền xuất sổ nhật ký kinh doanh giáo dục.");
const QString PROFIT_REFUSED = QStringLiteral("Không có quyền xuất báo cáo lợi nhuận.");
const QStringList JOURNAL_PAGES = {QStringLiteral("tuition"), QStringLiteral("reports")};
const QStringList PROFIT_PAGES = {QStringLiteral("reports")};

// The documents of both lists, each once (a course bill may cover both years).
std::vector<Document> each_once(std::vector<Document> first, std::vector<Document> second) {
    // The order of the first list is kept and its copy of a repeated document wins; the second
    // list only adds what is new.
    QSet<QString> seen;
    std::vector<Document> out;
    for (std::vector<Document>* list : {&first, &second}) {
        for (Document& document : *list) {
            const QString id = field_text(document, u"_id");
            // Documents whose id text is empty cannot be told apart, so all of them are kept
            // rather than taken for repeats of one another.
            if (!id.isEmpty() && seen.contains(id))
                continue;
            seen.insert(id);
            out.push_back(std::move(document));
        }
    }
    return out;
}

// No list stays no set, which means every class. An empty list becomes an empty set, which leaves
// no bill at all, so the two must not be mixed up.
std::optional<QSet<QString>> as_set(const std::optional<QStringList>& ids) {
    if (!ids)
        return std::nullopt;
    QSet<QString> set;
    for (const QString& id : *ids)
        set.insert(id.trimmed());
    return set;
}

// A class id stored as an object id or as its text comes out as the same hex text, ready to be
// looked up in the set from `as_set`. Other text is only trimmed, and a null gives an empty
// string.
QString class_id_of(const Document& bill) {
    const Value stored = bill.value(u"class_id");
    if (const std::optional<ObjectId> id = to_object_id(stored))
        return id->hex();
    return stored.is_null() ? QString() : stored.text().trimmed();
}

ServiceResult write_failure(const std::exception& error) {
    return ServiceResult::failure(QString::fromUtf8(error.what()));
}

}  // namespace

// An empty optional means the actor may go on. The center is checked before the pages, so an actor
// lacking both is told about the center.
std::optional<ServiceResult> BusinessReportService::_refusal(const ActorScope& actor,
                                                             const QStringList& pages,
                                                             const QString& refusal) const {
    if (!to_object_id(QStringView(actor.center_id)))
        return ServiceResult::failure(NO_CENTER);
    if (!actor_holds_any_page(actor, pages))
        return ServiceResult::failure(refusal);
    return std::nullopt;
}

namespace {

// Documents with any of the times within the year, a day wider on each side
// so that a time read in the local zone is not missed; the rows are then
// kept by their own date.
Document moved_in_year(int year, std::initializer_list<const char*> times) {
    // For 2024 the range runs from 31 December 2023, included, to 2 January 2025, excluded.
    const Document range{{QStringLiteral("$gte"), DateTime::from_civil(year - 1, 12, 31)},
                         {QStringLiteral("$lt"), DateTime::from_civil(year + 1, 1, 2)}};
    Array any;
    // The times are alternatives: one of them in the range is enough for a document to match.
    for (const char* time : times)
        any.push_back(Document{{QString::fromLatin1(time), range}});
    return Document{{QStringLiteral("$or"), any}};
}

}  // namespace

std::vector<Document> BusinessReportService::_bills(const ActorScope& actor, int year) const {
    ListBillsOptions options;
    // Completed bills hold payments that belong in the year's money, so they are asked for, and
    // the limit is lifted so that a large center is not cut short.
    options.include_completed = true;
    options.limit = EVERY_DOCUMENT;
    options.year = year;
    std::vector<Document> of_year = _tuition.list_bills(actor, options);
    // The same options serve all three reads and only the period changes. The previous year's
    // bills are needed for payments that came in after the year turned.
    options.year = year - 1;
    std::vector<Document> periods = each_once(std::move(of_year), _tuition.list_bills(actor, options));
    // Paid in the year whatever month the bill is for: in advance, or late.
    // A payment is written with the bill, so a bill paid in the year was
    // last written in it or later.
    options.year = std::nullopt;
    // The `updated_at` branch has no upper bound because later edits move that time forward. For
    // 2024, a 2022 bill paid in March 2024 and edited in 2025 carries a 2025 time; a bound at the
    // year's end would lose it here.
    options.where = Document{
        {QStringLiteral("$or"),
         Array{moved_in_year(year, {"lines.paid_at", "lines.payment_at", "lines.collected_at"}),
               Document{{QStringLiteral("updated_at"),
                         Document{{QStringLiteral("$gte"), DateTime::from_civil(year - 1, 12, 31)}}}}}}};
    return each_once(std::move(periods), _tuition.list_bills(actor, options));
}

// Three reads joined without repeats: the year's periods, the previous year's, and then any period
// whose refund, update or creation time falls near the year. The last finds an adjustment for 2021
// that was refunded in 2024.
std::vector<Document> BusinessReportService::_adjustments(const ActorScope& actor, int year) const {
    std::vector<Document> periods = each_once(
        _adjustments_service.list_adjustments(actor, {.year = year, .month = {}, .limit = EVERY_DOCUMENT}),
        _adjustments_service.list_adjustments(actor,
                                              {.year = year - 1, .month = {}, .limit = EVERY_DOCUMENT}));
    // Refunded in the year whatever month the adjustment is for.
    return each_once(std::move(periods),
                     _adjustments_service.list_adjustments(
                         actor, {.year = {},
                                 .month = {},
                                 .limit = EVERY_DOCUMENT,
                                 .where = moved_in_year(year, {"refunded_at", "updated_at", "created_at"})}));
}

JournalRows BusinessReportService::journal_rows(const ActorScope& actor, int year,
                                                const std::optional<QStringList>& class_ids) const {
    // The reason is dropped here and the caller only gets empty rows; `export_education_journal`
    // therefore checks for itself first, to be able to return the message.
    if (_refusal(actor, JOURNAL_PAGES, JOURNAL_REFUSED))
        return {};
    const std::optional<QSet<QString>> classes = as_set(class_ids);
    std::vector<Document> bills = _bills(actor, year);
    // A bill without a class has an empty class id, so it drops out as soon as a list of classes
    // is given, unless that list holds a blank entry.
    if (classes)
        std::erase_if(bills, [&](const Document& bill) { return !classes->contains(class_id_of(bill)); });

    JournalRows result;
    result.tuition = build_journal_entries_from_bills(bills);
    // Needed because `_bills` reads wide. Of two entries dated 28 December 2023 and 5 January
    // 2024, only the second stays in the 2024 journal.
    std::erase_if(result.tuition, [&](const JournalEntry& entry) { return entry.date.year() != year; });
    // Sales take no class filter, so a journal asked for one class still carries the sales of the
    // whole center.
    result.sales = build_journal_entries_from_issues(_stock.all_issues(actor), {.year = year});
    result.refunds = build_journal_entries_from_refunds(_adjustments(actor, year),
                                                        {.year = year, .month_to = {}, .class_ids = classes});
    result.rows = merge_journal_entries({result.tuition, result.sales, result.refunds});
    return result;
}

ServiceResult BusinessReportService::export_education_journal(
    const ActorScope& actor, const QString& output_path, int year,
    const std::optional<QStringList>& class_ids, const std::optional<QString>& template_path) const {
    if (auto refused = _refusal(actor, JOURNAL_PAGES, JOURNAL_REFUSED))
        return *refused;
    JournalExportOptions options;
    options.rows = journal_rows(actor, year, class_ids).rows;
    // A center that is not found becomes an empty document, so the export goes on without its
    // details.
    options.center = _centers.get_center(actor.center_id).value_or(Document{});
    options.year = year;
    options.template_path = template_path;
    int written = 0;
    // Only the writing is guarded. A validation or file error becomes a failed result with its
    // text; other exceptions pass through.
    try {
        written = export_education_journal_combined(output_path, options);
    } catch (const ValidationError& error) {
        return write_failure(error);
    } catch (const FileError& error) {
        return write_failure(error);
    }
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã xuất sổ nhật ký kinh doanh giáo dục."));
    result.count = written;
    result.path = output_path;
    return result;
}

ServiceResult BusinessReportService::export_profit_report(const ActorScope& actor, const QString& output_path,
                                                          int year, const std::optional<QDate>& as_of) const {
    if (auto refused = _refusal(actor, PROFIT_PAGES, PROFIT_REFUSED))
        return *refused;
    ProfitReportOptions options;
    options.year = year;
    options.center = _centers.get_center(actor.center_id).value_or(Document{});
    // Bills and adjustments come from the same wide reads as the journal's and are not trimmed
    // here; the year travels with them in the options.
    options.bills = _bills(actor, year);
    options.issues = _stock.all_issues(actor);
    options.adjustments = _adjustments(actor, year);
    options.receipts = _stock.all_receipts(actor);
    // A range of months, so the read is not cut at the screen's rows.
    ExpenseListOptions expenses;
    expenses.from_year = year;
    expenses.from_month = 1;
    expenses.to_year = year;
    expenses.to_month = 12;
    options.expenses = _expenses.list_expenses(actor, expenses);
    options.as_of = as_of;
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã xuất báo cáo lợi nhuận."));
    try {
        // The leading `::` is required: without it the name would find this method itself, which
        // hides the free function. The path it returns, not the one asked for, goes into the
        // result.
        result.path = ::export_profit_report(output_path, options);
    } catch (const ValidationError& error) {
        return write_failure(error);
    } catch (const FileError& error) {
        return write_failure(error);
    }
    return result;
}
