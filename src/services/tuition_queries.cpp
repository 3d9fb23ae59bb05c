// The read side of the tuition bills: one bill, the filtered lists of the
// screens and reports, and the rules on lines and bills they share.

#include "models/tuition.h"
#include "services/tuition_service.h"
#include "services/tuition_service_detail.h"
#include "utils/money.h"
#include "utils/money_arithmetic.h"

#include <algorithm>
#include <tuple>

namespace {

// A bill's number field when it holds a whole number (or its text).
std::optional<qint64> bill_number(const Document& bill, QStringView key) {
    // An unreadable or absent number stays empty here rather than becoming 0, so each caller
    // decides for itself what a missing year or month means.
    return read_whole_number(bill.value(key));
}

bool is_course(const Document& bill) {
    return bill.value(u"calc_mode").text() == CALC_MODE_FULL_COURSE;
}

// A course bill with a course month of that number in any year, any other
// bill of that month.
bool has_month_number(const Document& bill, int month) {
    const std::optional<qint64> start = bill_number(bill, u"month");
    if (!is_course(bill))
        return start && *start == month;
    if (!start || !bill_number(bill, u"year"))
        return false;
    const qint64 months = tuition_detail::course_month_count(bill.value(u"course_months"));
    // Twelve consecutive months already contain every month number, so a longer course needs no
    // more steps. The zero-based modulo wraps at the new year: a start of 11 with 4 months gives
    // 11, 12, 1 and 2.
    for (qint64 k = 0; k < std::min<qint64>(months, 12); ++k)
        if ((*start - 1 + k) % 12 + 1 == month)
            return true;
    return false;
}

}  // namespace

// A bill that is not found and one the actor may not access look the same to the caller: both give
// an empty result.
std::optional<Document> TuitionService::get_bill(const ActorScope& actor, const QString& bill_id) const {
    std::optional<Document> bill = _repo.find_by_id(bill_id);
    if (!assert_branch_access(actor, bill))
        return std::nullopt;
    return bill;
}

// Works in two stages: the query narrows the candidates, then the predicates below decide on each
// bill. The limit moves between the stages depending on the filters used.
std::vector<Document> TuitionService::list_bills(const ActorScope& actor,
                                                 const ListBillsOptions& options) const {
    if (actor.center_id.isEmpty())
        return {};
    const std::optional<int> year = tuition_detail::given(options.year);
    const std::optional<int> month = tuition_detail::given(options.month);
    const QString keyword = fold_case(options.keyword.trimmed());

    // Everything the store can decide is in the query, so the cap counts
    // only bills that pass every filter. A course bill is stored under its
    // first month, so courses that started earlier are read as candidates.
    Document filter = build_scope_filter(actor);
    if (!options.school_year.isEmpty())
        filter.set(QStringLiteral("school_year"), options.school_year);
    if (!options.semester.isEmpty())
        filter.set(QStringLiteral("semester"), options.semester);
    if (!options.include_completed)
        filter.set(QStringLiteral("status"),
                   Document{{QStringLiteral("$ne"), tuition_detail::BILL_COMPLETED}});
    // Built even without a year; the 0 is then a mere filler, because the document is used only in
    // the branches where a year was given.
    const Document earlier_courses{
        {QStringLiteral("calc_mode"), CALC_MODE_FULL_COURSE},
        {QStringLiteral("year"), Document{{QStringLiteral("$lte"), year.value_or(0)}}}};
    // A four-month course begun in 11/2024 is stored under that month, so a search for 02/2025 can
    // reach it only through the second alternative. That alternative also lets in courses that
    // ended long ago, which bill_covers_month drops afterwards.
    if (year && month)
        filter.set(QStringLiteral("$or"),
                   Array{Document{{QStringLiteral("year"), *year}, {QStringLiteral("month"), *month}},
                         earlier_courses});
    else if (year)
        filter.set(QStringLiteral("$or"), Array{Document{{QStringLiteral("year"), *year}}, earlier_courses});
    else if (month)
        filter.set(QStringLiteral("$or"),
                   Array{Document{{QStringLiteral("month"), *month}},
                         Document{{QStringLiteral("calc_mode"), CALC_MODE_FULL_COURSE}}});

    // Joined with $and instead of merged key by key, so a caller's own $or or status condition
    // cannot overwrite the scope and period conditions above.
    if (!options.where.empty())
        filter = Document{{QStringLiteral("$and"), Array{filter, options.where}}};

    // With a period or keyword the query may return bills that are dropped below. A limit passed
    // to the store would count those too and shorten the list, so the cut is made after sifting.
    const bool sifted = year || month || !keyword.isEmpty();
    std::vector<Document> bills = _repo.find_scoped(filter, sifted ? 0 : options.limit);
    std::erase_if(bills, [&](const Document& bill) {
        if (!options.include_completed && tuition_detail::is_completed(bill))
            return true;
        if (year && month && !bill_covers_month(bill, *year, *month))
            return true;
        if (year && !month && !bill_covers_year(bill, *year))
            return true;
        // A month without a year matches that month in any year, which is why bill_covers_month,
        // which needs both, is not used.
        if (month && !year && !has_month_number(bill, *month))
            return true;
        // The keyword was folded and trimmed once above. It is matched as a substring of the class
        // name, not of student names.
        return !keyword.isEmpty() && !fold_case(bill.value(u"class_name").text()).contains(keyword);
    });
    if (options.limit > 0 && qint64(bills.size()) > options.limit)
        bills.resize(size_t(options.limit));
    return bills;
}

// The limit is passed on to list_bills and so counts bills, not rows: one bill gives a row for
// each of its unpaid lines.
std::vector<UnpaidLine> TuitionService::list_unpaid_lines(const ActorScope& actor,
                                                          const ListUnpaidLinesOptions& options) const {
    ListBillsOptions bill_options;
    bill_options.school_year = options.school_year;
    bill_options.semester = options.semester;
    bill_options.keyword = options.keyword;
    bill_options.year = options.year;
    bill_options.month = options.month;
    bill_options.limit = options.limit;

    std::vector<UnpaidLine> rows;
    for (const Document& bill : list_bills(actor, bill_options)) {
        // A bill without a readable year or month gets 0 and therefore sorts ahead of the dated
        // rows.
        const int year = int(bill_number(bill, u"year").value_or(0));
        const int month = int(bill_number(bill, u"month").value_or(0));
        const Value lines = bill.value(u"lines");
        for (const Value& value : lines.as_array()) {
            const Document& line = value.as_document();
            if (!is_line_unpaid(line))
                continue;
            UnpaidLine row;
            row.bill_id = field_text(bill, u"_id");
            row.bill = bill;
            row.line = line;
            row.student_id = field_text(line, u"student_id");
            row.student_name = field_text(line, u"student_name");
            row.class_id = field_text(bill, u"class_id");
            row.class_name = field_text(bill, u"class_name");
            row.year = year;
            row.month = month;
            row.period = format_period(year, month);
            row.amount_due = parse_money(line.value(u"amount_due"));
            row.amount_paid = parse_money(line.value(u"amount_paid"));
            // Can be 0 on a listed row: is_line_unpaid also accepts a fully covered line whose
            // status still says unpaid or partial.
            row.amount_remain = std::max<qint64>(0, row.amount_due - row.amount_paid);
            row.line_status = field_text(line, u"line_status");
            if (row.line_status.isEmpty())
                row.line_status = LINE_STATUS_UNPAID;
            row.adjustment_note = field_text(line, u"adjustment_note");
            rows.push_back(std::move(row));
        }
    }
    // Oldest debts come first. Rows equal in all four keys keep the order of their bills and of
    // the lines within a bill.
    std::stable_sort(rows.begin(), rows.end(), [](const UnpaidLine& a, const UnpaidLine& b) {
        return std::tie(a.year, a.month, a.class_name, a.student_name) <
               std::tie(b.year, b.month, b.class_name, b.student_name);
    });
    return rows;
}

// Selects by the bill's completed state, not by its amounts: a bill whose lines are all settled is
// left out until it is completed.
std::vector<Document> TuitionService::list_fully_paid_bills(const ActorScope& actor,
                                                            const ListFullyPaidBillsOptions& options) const {
    ListBillsOptions bill_options;
    bill_options.keyword = options.keyword;
    bill_options.year = options.year;
    bill_options.month = options.month;
    bill_options.include_completed = true;
    // No limit yet, because list_bills would cut before the completed filter and the sort. Cutting
    // at the end keeps the most recently completed bills.
    bill_options.limit = 0;
    std::vector<Document> bills = list_bills(actor, bill_options);
    std::erase_if(bills, [](const Document& bill) { return !tuition_detail::is_completed(bill); });

    std::stable_sort(bills.begin(), bills.end(), [](const Document& a, const Document& b) {
        const QString a_done = a.value(u"completed_at").text();
        const QString b_done = b.value(u"completed_at").text();
        // The times are compared as text, latest first. When they differ and one is empty, exactly
        // one is empty, so returning whether b is the empty one puts bills without a time last.
        if (a_done != b_done) {
            if (a_done.isEmpty() || b_done.isEmpty())
                return b_done.isEmpty();
            return a_done > b_done;
        }
        // Among equal completion times the earlier period comes first, while class names run in
        // descending order.
        const qint64 a_year = bill_number(a, u"year").value_or(0);
        const qint64 b_year = bill_number(b, u"year").value_or(0);
        if (a_year != b_year)
            return a_year < b_year;
        const qint64 a_month = bill_number(a, u"month").value_or(0);
        const qint64 b_month = bill_number(b, u"month").value_or(0);
        if (a_month != b_month)
            return a_month < b_month;
        return a.value(u"class_name").text() > b.value(u"class_name").text();
    });
    if (options.limit > 0 && qint64(bills.size()) > options.limit)
        bills.resize(size_t(options.limit));
    return bills;
}

// --- Rules on lines and bills -------------------------------------------

bool TuitionService::is_line_unpaid(const Document& line) {
    const QString status = line.value(u"line_status").text();
    if (status == LINE_STATUS_EXEMPT)
        return false;
    const qint64 due = parse_money(line.value(u"amount_due"));
    // Nothing due means nothing unpaid, whatever the status says.
    if (due == 0)
        return false;
    // The amounts outrank the status: a line marked paid with 500,000 due and 300,000 paid is
    // still unpaid.
    if (parse_money(line.value(u"amount_paid")) < due)
        return true;
    // A covered line counts as unpaid while its status says so. With 500,000 due and paid and a
    // partial status, this returns true and so does is_line_settled; the two are not opposites.
    return status == LINE_STATUS_UNPAID || status == LINE_STATUS_PARTIAL;
}

bool TuitionService::is_line_settled(const Document& line) {
    // A line called paid that still owes money is not settled: completing
    // its bill would move a debt into the history.
    if (tuition_detail::folded(line.value(u"line_status")) == LINE_STATUS_EXEMPT)
        return true;
    const qint64 due = parse_money(line.value(u"amount_due"));
    return due == 0 || parse_money(line.value(u"amount_paid")) >= due;
}

bool TuitionService::is_bill_fully_paid(const Document& bill) {
    const Value lines = bill.value(u"lines");
    const Array& items = lines.as_array();
    // The emptiness test is needed because all_of is true for an empty range, which would make a
    // bill without lines fully paid.
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const Value& line) {
        return is_line_settled(line.as_document());
    });
}

// The remainder is summed per line and need not equal due minus paid. Lines of 500 due with 700
// paid and 500 due with 200 paid give due 1000, paid 900 and remain 300, not 100.
BillTotals TuitionService::bill_totals(const Document& bill) {
    BillTotals totals;
    const Value lines = bill.value(u"lines");
    for (const Value& value : lines.as_array()) {
        const Document& line = value.as_document();
        // Counted before the exemption test, so exempt students are in the head count but not in
        // the sums.
        ++totals.students;
        if (tuition_detail::folded(line.value(u"line_status")) == LINE_STATUS_EXEMPT)
            continue;
        totals.due = add_money(totals.due, parse_money(line.value(u"amount_due")));
        totals.paid = add_money(totals.paid, parse_money(line.value(u"amount_paid")));
        // Each line's own shortfall: one student's overpayment pays no other's debt.
        totals.remain = add_money(totals.remain, line_remaining(line));
    }
    return totals;
}

// Looks at the amounts alone. For an exempt line with 500 due and nothing paid this gives 500,
// whereas amount_owed gives 0.
qint64 TuitionService::line_remaining(const Document& line) {
    return std::max<qint64>(0,
                            parse_money(line.value(u"amount_due")) - parse_money(line.value(u"amount_paid")));
}

qint64 TuitionService::amount_owed(const Document& line) {
    return tuition_detail::folded(line.value(u"line_status")) == LINE_STATUS_EXEMPT ? 0
                                                                                    : line_remaining(line);
}

// Stricter than is_line_settled, which also accepts exempt lines and lines with nothing due. Here
// money must have been due and be fully covered.
bool TuitionService::is_line_paid_up(const Document& line) {
    return tuition_detail::folded(line.value(u"line_status")) != LINE_STATUS_EXEMPT &&
           parse_money(line.value(u"amount_due")) > 0 && line_remaining(line) == 0;
}

QString TuitionService::format_period(int year, int month) {
    return QStringLiteral("Tháng ") + tuition_detail::month_year(year, month);
}

// The leading :: selects the free function; without it the method would call itself.
QString TuitionService::format_bill_period(const Document& bill) {
    return ::format_bill_period(bill);
}
