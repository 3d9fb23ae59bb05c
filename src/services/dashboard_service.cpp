#include "services/dashboard_service.h"

#include "core/center_id.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "models/classroom.h"
#include "models/stock.h"
#include "models/tuition.h"
#include "models/tuition_adjustment.h"
#include "reports/education_journal.h"
#include "services/page_rights.h"
#include "utils/display_dates.h"
#include "utils/money.h"
#include "utils/money_arithmetic.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <set>

namespace {

const QString CLASSROOMS = QStringLiteral("classrooms");
const QString STUDENTS = QStringLiteral("students");
const QString TEACHER_PROFILES = QStringLiteral("teacher_profiles");
const QString TUITION_BILLS = QStringLiteral("tuition_bills");
const QString CLASS_LEAVES = QStringLiteral("class_leaves");
const QString INVENTORY_ISSUES = QStringLiteral("inventory_issues");
const QString INVENTORY_RECEIPTS = QStringLiteral("inventory_receipts");
const QString EXPENSES = QStringLiteral("expenses");
const QString TUITION_ADJUSTMENTS = QStringLiteral("tuition_adjustments");

// Sums are shown, not stored: past the range of qint64 they stay at its edge
// instead of wrapping round into nonsense.
void add_to(qint64& sum, qint64 amount) {
    sum = add_money(sum, amount);
}

qint64 minus(qint64 a, qint64 b) {
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return difference;
}

// The server sends only these fields; the local copy ignores a projection and
// gives whole documents, which reads the same.
FindOptions fields(std::initializer_list<const char*> names) {
    Document projection;
    for (const char* name : names)
        projection.set(QString::fromLatin1(name), 1);
    FindOptions options;
    options.projection = projection;
    return options;
}

Document with(Document filter, const QString& key, const Value& value) {
    filter.set(key, value);
    return filter;
}

Document not_false() {
    return Document{{QStringLiteral("$ne"), false}};
}

bool is_inactive(const Document& doc) {
    const Value* active = doc.find(u"is_active");
    return active && active->is_bool() && !active->as_bool();
}

bool is_active_class(const Document& classroom) {
    return !is_class_finished(classroom) && !is_inactive(classroom);
}

// Ids inside documents (rosters, lines, leaves) are compared as hex text,
// whether stored as ObjectIds or as their text.
QString id_string(const Value& value) {
    if (value.is_object_id())
        return value.as_object_id().hex();
    return value.is_null() ? QString() : value.text().trimmed();
}

// Student ids as rosters and bill lines hold them, by the same rule as
// id_string. Hex text is kept as the id it names: a large center's rosters
// then cost no text per entry. Other text is kept as it is. The ids are
// gathered in a plain list and sorted once when first asked, so building
// the sets of a center's rosters allocates nothing per entry.
class IdSet {
public:
    // False for a missing or empty id, which is never kept.
    bool insert(const Value& value) {
        std::optional<ObjectId> id;
        QString text;
        if (!key(value, id, text))
            return false;
        if (id) {
            _ids.push_back(*id);
            _sorted = _ids.size() < 2;
        } else {
            _texts.insert(text);
        }
        return true;
    }
    bool contains(const Value& value) const {
        std::optional<ObjectId> id;
        QString text;
        if (!key(value, id, text))
            return false;
        return id ? contains(*id) : _texts.contains(text);
    }
    bool contains(const ObjectId& id) const {
        settle();
        return std::binary_search(_ids.begin(), _ids.end(), id);
    }
    void unite(const IdSet& other) {
        _ids.insert(_ids.end(), other._ids.begin(), other._ids.end());
        _sorted = _ids.size() < 2;
        _texts.unite(other._texts);
    }
    qint64 size() const {
        settle();
        return qint64(_ids.size()) + qint64(_texts.size());
    }
    // The entries that are also in `other`.
    qint64 count_in(const IdSet& other) const {
        settle();
        qint64 count = 0;
        for (const ObjectId& id : _ids)
            count += other.contains(id) ? 1 : 0;
        for (const QString& text : _texts)
            count += other._texts.contains(text) ? 1 : 0;
        return count;
    }
    // Only these can name a stored student; sorted.
    const std::vector<ObjectId>& object_ids() const {
        settle();
        return _ids;
    }

private:
    static bool key(const Value& value, std::optional<ObjectId>& id, QString& text) {
        if (value.is_object_id()) {
            id = value.as_object_id();
            return true;
        }
        text = value.is_null() ? QString() : value.text().trimmed();
        if (text.isEmpty())
            return false;
        id = ObjectId::from_hex(QStringView(text));
        return true;
    }
    void settle() const {
        if (_sorted)
            return;
        std::sort(_ids.begin(), _ids.end());
        _ids.erase(std::unique(_ids.begin(), _ids.end()), _ids.end());
        _sorted = true;
    }

    mutable std::vector<ObjectId> _ids;
    mutable bool _sorted = true;
    QSet<QString> _texts;
};

IdSet roster_of(const Document& classroom) {
    IdSet ids;
    for (const Value& entry : classroom[u"student_ids"].as_array())
        ids.insert(entry);
    return ids;
}

// Day/month/year only, one or two digits for the day and month.
std::optional<QDate> parse_day_month_year(const Value& value) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const QRegularExpressionMatch match =
        pattern.match(value.is_string() ? value.as_string().trimmed() : QString());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

bool has_period(const DashboardPeriod& period) {
    return period.year || period.month || !period.months.empty();
}

bool day_in_filter(const QDate& date, const DashboardPeriod& period) {
    if (!date.isValid() || (period.year && date.year() != *period.year))
        return false;
    if (!period.months.empty())
        return std::find(period.months.begin(), period.months.end(), date.month()) != period.months.end();
    return !period.month || date.month() == *period.month;
}

bool date_in_filter(const Value& value, const DashboardPeriod& period) {
    const std::optional<QDate> date = parse_vn_date(value);
    return date && day_in_filter(*date, period);
}

// The stored date of a goods movement, else the day it was created.
Value movement_date(const Document& doc, QStringView date_field) {
    const Value date = doc.value(date_field);
    return date.truthy() ? date : doc.value(u"created_at");
}

ClassPeriodFilter class_period(const DashboardPeriod& period) {
    return ClassPeriodFilter{period.year, period.month, period.months};
}

struct Line {
    qint64 due = 0;
    qint64 paid = 0;
    QString status;
    // A null value when the line names none; lives as long as the bill.
    const Value* student_id = nullptr;
};

template <typename Visit>
void for_each_line(const std::vector<Document>& bills, Visit visit) {
    static const Value none;
    for (const Document& bill : bills)
        for (const Value& entry : bill[u"lines"].as_array()) {
            if (!entry.is_document())
                continue;
            const Document& line = entry.as_document();
            const Value* student = line.find(u"student_id");
            visit(Line{parse_money(line.value(u"amount_due")), parse_money(line.value(u"amount_paid")),
                       line.string(u"line_status").trimmed(), student ? student : &none});
        }
}

// What the bills of one period, or one year, hold: paid and still owed.
struct TuitionSums {
    qint64 collected = 0;
    qint64 pending = 0;
};

TuitionSums tuition_sums(const std::vector<Document>& bills) {
    TuitionSums sums;
    for_each_line(bills, [&](const Line& line) {
        if (line.status == LINE_STATUS_EXEMPT)
            return;
        add_to(sums.collected, line.paid);
        if (line.due > 0)
            add_to(sums.pending, std::max<qint64>(0, line.due - line.paid));
    });
    return sums;
}

qint64 receipt_total(const Document& receipt) {
    qint64 total = 0;
    for (const Value& entry : receipt[u"lines"].as_array()) {
        if (!entry.is_document())
            continue;
        const qint64 quantity = read_whole_number(entry.as_document().value(u"quantity")).value_or(0);
        if (quantity <= 0)
            continue;
        const qint64 price = parse_money(entry.as_document().value(u"unit_price"));
        add_to(total, stock_line_total(quantity, price).value_or(std::numeric_limits<qint64>::max()));
    }
    return total;
}

bool is_salary_expense(const Document& expense) {
    const QString category = expense.string(u"category").trimmed().toCaseFolded();
    return category == QStringLiteral("lương") || category == QStringLiteral("luong") ||
           !expense[u"payroll_items"].as_array().empty();
}

// Tuition money that came in (above 0) or went back (below 0) on a local day.
struct TuitionMove {
    QDate day;
    qint64 amount = 0;
};

// The reads of one dashboard call, all from the one routed database.
class DashboardReads {
public:
    DashboardReads(std::shared_ptr<Database> db, const ObjectId& center, const QString& branch_id)
        : _db(std::move(db)), _center(center), _scope(center_id_filter(center)) {
        if (const std::optional<ObjectId> branch = to_object_id(QStringView(branch_id)))
            _scope.set(QStringLiteral("branch_id"), either_id_form(*branch));
    }

    std::vector<Document> find(const QString& collection, const Document& filter,
                               const FindOptions& options) const {
        return _db->collection(collection)->find(filter, options);
    }
    qint64 count(const QString& collection, const Document& filter) const {
        return _db->collection(collection)->count_documents(filter);
    }
    const Document& scope() const { return _scope; }

    std::vector<Document> classes() const {
        return find(CLASSROOMS, _scope,
                    fields({"class_status", "is_active", "student_ids", "expected_start_date",
                            "expected_end_date", "finished_at", "class_month", "class_year"}));
    }

    // The ids of the listed students that exist in the center and are not
    // inactive. The center condition keeps a roster entry that names another
    // center's student out of the counts.
    IdSet active_students(const IdSet& ids) const {
        Array valid;
        for (const ObjectId& id : ids.object_ids())
            valid.push_back(id);
        if (valid.empty())
            return {};
        const Document filter =
            with(center_id_filter(_center), QStringLiteral("_id"), Document{{QStringLiteral("$in"), valid}});
        return active_among(ids, find(STUDENTS, filter, fields({"_id", "is_active"})));
    }

    // Every student of the center, with only what the counts need. The
    // classes of a large center name most of its students, so one plain read
    // is cheaper than asking for each listed id.
    std::vector<Document> center_students() const {
        return find(STUDENTS, center_id_filter(_center), fields({"_id", "is_active"}));
    }

    static IdSet active_among(const IdSet& ids, const std::vector<Document>& students) {
        IdSet active;
        for (const Document& student : students)
            if (const Value* id = student.find(u"_id"); id && !is_inactive(student) && ids.contains(*id))
                active.insert(*id);
        return active;
    }

    bool whole_center() const { return !_scope.contains(u"branch_id"); }

    // Bills of the scope whose own (start) year and month are those given.
    std::vector<Document> bills(std::optional<int> year, std::optional<int> month,
                                const std::vector<int>& months = {},
                                const FindOptions& options = fields({"lines"})) const {
        Document filter = _scope;
        if (year)
            filter.set(QStringLiteral("year"), *year);
        if (!months.empty()) {
            Array listed;
            for (const int m : months)
                listed.push_back(m);
            filter.set(QStringLiteral("month"), Document{{QStringLiteral("$in"), listed}});
        } else if (month) {
            filter.set(QStringLiteral("month"), *month);
        }
        return find(TUITION_BILLS, filter, options);
    }

    std::vector<Document> expenses(std::optional<int> year, std::optional<int> month,
                                   const FindOptions& options) const {
        Document filter = with(_scope, QStringLiteral("is_active"), not_false());
        if (year)
            filter.set(QStringLiteral("year"), *year);
        if (month)
            filter.set(QStringLiteral("month"), *month);
        return find(EXPENSES, filter, options);
    }

    // Goods movements carry free-text dates, so they are read whole and
    // dated in memory; once for every figure of the call.
    const std::vector<Document>& issues() const {
        if (!_issues)
            _issues = find(INVENTORY_ISSUES, _scope,
                           fields({"is_active", "issue_date", "created_at", "total_amount"}));
        return *_issues;
    }
    const std::vector<Document>& receipts() const {
        if (!_receipts)
            _receipts = find(
                INVENTORY_RECEIPTS, _scope,
                fields({"is_active", "receipt_date", "created_at", "lines.quantity", "lines.unit_price"}));
        return *_receipts;
    }

    // The tuition money that moved, one per payment in and per refund handed
    // back, by the local day it moved (as the journal dates it), whatever
    // month its bill is for; of the year when given (all time otherwise).
    // Read once for every figure of the call: the moves of all time serve
    // any year.
    const std::vector<TuitionMove>& tuition_moved(std::optional<int> year) const {
        if (!_moved || (_moved_year && _moved_year != year)) {
            _moved = read_tuition_moved(year);
            _moved_year = year;
        }
        return *_moved;
    }

    std::vector<TuitionMove> read_tuition_moved(std::optional<int> year) const {
        Document bills_filter = _scope;
        Document refunds_filter = with(_scope, QStringLiteral("refund_status"), REFUND_STATUS_DONE);
        if (year) {
            // A day wider on each side, so that a time read in the local zone
            // is not missed; the entries are then kept by their own day. Money
            // written to a bill renews its update time.
            const Document since{{QStringLiteral("$gte"), DateTime::from_civil(*year - 1, 12, 31)}};
            const Document range{{QStringLiteral("$gte"), DateTime::from_civil(*year - 1, 12, 31)},
                                 {QStringLiteral("$lt"), DateTime::from_civil(*year + 1, 1, 2)}};
            bills_filter = Document{
                {QStringLiteral("$and"),
                 Array{bills_filter,
                       Document{{QStringLiteral("$or"),
                                 Array{Document{{QStringLiteral("updated_at"), since}},
                                       Document{{QStringLiteral("lines.paid_at"), range}},
                                       Document{{QString(REMOVED_LINES_FIELD + QStringLiteral(".paid_at")),
                                                 range}}}}}}}};
            refunds_filter = Document{
                {QStringLiteral("$and"),
                 Array{refunds_filter, Document{{QStringLiteral("$or"),
                                                 Array{Document{{QStringLiteral("refunded_at"), range}},
                                                       Document{{QStringLiteral("updated_at"), since}}}}}}}};
        }
        std::vector<TuitionMove> moved;
        for (const Document& bill :
             find(TUITION_BILLS, bills_filter,
                  fields({"year", "month", "lines", "removed_lines", "updated_at", "created_at"})))
            for_each_journal_payment(bill, [&](const JournalPayment& payment) {
                moved.push_back({payment.moment.date(), payment.movement.amount});
            });
        for (const Document& adjustment :
             find(TUITION_ADJUSTMENTS, refunds_filter,
                  fields({"is_active", "status", "refund_status", "refund_amount", "deduct_amount", "year",
                          "month", "refunded_at", "updated_at", "created_at"})))
            if (const std::optional<JournalRefund> refund = journal_refund(adjustment))
                moved.push_back({refund->moment.date(), -refund->amount});
        return moved;
    }

    // Tuition still owed on every bill whose start year is the year.
    qint64 unpaid_tuition(int year) const {
        if (year < 1)
            return 0;
        return tuition_sums(bills(year, std::nullopt)).pending;
    }

    // Distinct students owing on a bill of the period, among `among` when given.
    std::vector<Document> period_bills(const DashboardPeriod& period) const {
        return bills(period.year, period.month, period.months);
    }

    // Distinct students owing on one of the bills, among `among` when given.
    static qint64 unpaid_students(const std::vector<Document>& bills, const IdSet* among) {
        IdSet unpaid;
        for_each_line(bills, [&](const Line& line) {
            if (among && !among->contains(*line.student_id))
                return;
            if (line.due <= 0 || line.status == LINE_STATUS_EXEMPT)
                return;
            if (line.paid < line.due || line.status == LINE_STATUS_UNPAID ||
                line.status == LINE_STATUS_PARTIAL)
                unpaid.insert(*line.student_id);
        });
        return unpaid.size();
    }

    qint64 left_students(const DashboardPeriod& period) const {
        QSet<QString> left;
        for (const Document& leave : find(CLASS_LEAVES, _scope, fields({"student_id", "leave_date"}))) {
            if (has_period(period) && !date_in_filter(leave.value(u"leave_date"), period))
                continue;
            if (const QString id = id_string(leave.value(u"student_id")); !id.isEmpty())
                left.insert(id);
        }
        return left.size();
    }

private:
    std::shared_ptr<Database> _db;
    ObjectId _center;
    Document _scope;
    mutable std::optional<std::vector<Document>> _issues;
    mutable std::optional<std::vector<Document>> _receipts;
    mutable std::optional<std::vector<TuitionMove>> _moved;
    mutable std::optional<int> _moved_year;
};

// Enrolment of the active classes: each class counts its distinct roster
// entries that name an active student of the center.
struct Enrolment {
    IdSet roster;
    IdSet active_students;
    qint64 count = 0;
};

// `rosters` are those of the active classes.
Enrolment enrolment(const DashboardReads& reads, const std::vector<IdSet>& rosters) {
    Enrolment result;
    for (const IdSet& roster : rosters)
        result.roster.unite(roster);
    result.active_students = reads.active_students(result.roster);
    for (const IdSet& roster : rosters)
        result.count += roster.count_in(result.active_students);
    return result;
}

// The center's student counts and the enrolment of its active classes
// (`rosters`), from every student of the center in one pass.
struct StudentCounts {
    qint64 total = 0;
    qint64 active = 0;
    qint64 enrolled = 0;
};

StudentCounts count_students(const std::vector<IdSet>& rosters, const std::vector<Document>& students) {
    StudentCounts counts;
    counts.total = qint64(students.size());
    IdSet active;
    for (const Document& student : students) {
        if (is_inactive(student))
            continue;
        ++counts.active;
        if (const Value* id = student.find(u"_id"))
            active.insert(*id);
    }
    for (const IdSet& roster : rosters)
        counts.enrolled += roster.count_in(active);
    return counts;
}

// Rounded half to even, as the dashboard has always shown it.
qint64 average(qint64 total, qint64 count) {
    if (count <= 0)
        return 0;
    const qint64 quotient = total / count;
    const qint64 twice_rest = (total % count) * 2;
    if (twice_rest > count || (twice_rest == count && quotient % 2 != 0))
        return quotient + 1;
    return quotient;
}

// The finance figures of one year and month (each optional), with the goods
// movements read once for the whole call.
struct FinanceParts {
    TuitionSums tuition;
    qint64 sales = 0;
    qint64 purchases = 0;
    qint64 salary = 0;
    qint64 other_expenses = 0;
    bool incomplete = false;

    void add(const FinanceParts& other) {
        add_to(tuition.collected, other.tuition.collected);
        add_to(tuition.pending, other.tuition.pending);
        add_to(sales, other.sales);
        add_to(purchases, other.purchases);
        add_to(salary, other.salary);
        add_to(other_expenses, other.other_expenses);
        incomplete = incomplete || other.incomplete;
    }
};

// All but the tuition, which the caller sums over the period's bills.
FinanceParts single_period_finance(const DashboardReads& reads, std::optional<int> year,
                                   std::optional<int> month, const std::vector<Document>& issues,
                                   const std::vector<Document>& receipts) {
    FinanceParts parts;

    const DashboardPeriod period{year, month, {}};
    for (const Document& issue : issues) {
        if (is_inactive(issue) ||
            (has_period(period) && !date_in_filter(movement_date(issue, u"issue_date"), period)))
            continue;
        add_to(parts.sales, parse_money(issue.value(u"total_amount")));
    }
    for (const Document& receipt : receipts) {
        if (is_inactive(receipt) ||
            (has_period(period) && !date_in_filter(movement_date(receipt, u"receipt_date"), period)))
            continue;
        add_to(parts.purchases, receipt_total(receipt));
    }

    try {
        for (const Document& expense :
             reads.expenses(year, month, fields({"amount", "category", "payroll_items"})))
            add_to(is_salary_expense(expense) ? parts.salary : parts.other_expenses,
                   parse_money(expense.value(u"amount")));
    } catch (const std::exception&) {
        // The other figures stand; the result says these are short.
        parts.incomplete = true;
    }
    return parts;
}

void compute_finance(DashboardStats& stats, const DashboardReads& reads, const DashboardPeriod& period,
                     const std::vector<Document>& period_bills) {
    const std::vector<Document>& issues = reads.issues();
    const std::vector<Document>& receipts = reads.receipts();
    FinanceParts parts;
    if (period.months.size() >= 2) {
        for (const int month : period.months)
            parts.add(single_period_finance(reads, period.year, month, issues, receipts));
    } else {
        parts = single_period_finance(reads, period.year, period.month, issues, receipts);
    }
    parts.tuition = tuition_sums(period_bills);
    // Collected is the money that came in (refunds handed back taken off) on
    // the days of the period, as the books count it.
    parts.tuition.collected = 0;
    for (const TuitionMove& move : reads.tuition_moved(period.year))
        if (day_in_filter(move.day, period))
            add_to(parts.tuition.collected, move.amount);
    stats.tuition_collected = parts.tuition.collected;
    stats.tuition_pending = parts.tuition.pending;
    stats.tuition_prior_year = reads.unpaid_tuition(period.year.value_or(local_today().year()) - 1);
    stats.sales_amount = parts.sales;
    stats.purchase_amount = parts.purchases;
    stats.staff_salary = parts.salary;
    stats.revenue_month = add_money(parts.tuition.collected, parts.sales);
    stats.expense_month = add_money(add_money(parts.purchases, parts.salary), parts.other_expenses);
    stats.profit = minus(stats.revenue_month, stats.expense_month);
    stats.figures_incomplete = parts.incomplete;
}

// Money is for those who hold the finance or tuition page; the group
// administrator only oversees campuses.
bool may_see_finance(const ActorScope& actor) {
    return !is_oversight_viewer(actor.role) &&
           actor_holds_any_page(actor, {QStringLiteral("finance"), QStringLiteral("tuition")});
}

// The campus whose figures the actor sees: a group administrator's current
// choice, else the campus on the account.
QString viewed_branch(const ActorScope& actor) {
    return actor.role == UserRole::GROUP_ADMIN ? BranchContext::get_selected() : actor.branch_id;
}

DashboardPeriod normalized(const DashboardPeriod& period) {
    DashboardPeriod out = period;
    if (out.months.size() == 1 && !out.month) {
        out.month = out.months.front();
        out.months.clear();
    }
    return out;
}

DashboardStats center_overview(const ActorScope& actor, const DashboardReads& reads,
                               const DashboardPeriod& period) {
    DashboardStats stats;

    std::vector<IdSet> active_rosters;
    IdSet period_roster;
    for (const Document& classroom : reads.classes()) {
        if (!class_operating_in_period(classroom, class_period(period)))
            continue;
        ++stats.total_classes;
        IdSet roster = roster_of(classroom);
        period_roster.unite(roster);
        if (is_active_class(classroom))
            active_rosters.push_back(std::move(roster));
    }
    stats.active_classes = qint64(active_rosters.size());

    if (reads.whole_center()) {
        // One read of the students serves the enrolment and both counts.
        const StudentCounts counts = count_students(active_rosters, reads.center_students());
        stats.enrollment_count = counts.enrolled;
        stats.total_students = counts.total;
        stats.active_students = counts.active;
    } else {
        stats.enrollment_count = enrolment(reads, active_rosters).count;
        stats.total_students = reads.count(STUDENTS, reads.scope());
        stats.active_students =
            reads.count(STUDENTS, with(reads.scope(), QStringLiteral("is_active"), not_false()));
    }
    stats.avg_students_per_class = average(stats.enrollment_count, stats.active_classes);
    stats.total_teachers =
        reads.count(TEACHER_PROFILES, with(reads.scope(), QStringLiteral("is_active"), not_false()));

    // The period's bills serve the unpaid count and the tuition figures.
    const std::vector<Document> bills = reads.period_bills(period);
    stats.unpaid_students =
        DashboardReads::unpaid_students(bills, has_period(period) ? &period_roster : nullptr);
    stats.left_students = reads.left_students(period);

    if (may_see_finance(actor)) {
        compute_finance(stats, reads, period, bills);
        stats.show_finance = true;
    }
    return stats;
}

// The center whose center record the actor gets from get_overview; nothing
// for the operator without a center, a teacher and an invalid center.
std::optional<ObjectId> center_record_center(const ActorScope& actor) {
    if (actor.center_id.isEmpty() || (actor.role == UserRole::TEACHER && !actor.user_id.isEmpty()))
        return std::nullopt;
    return to_object_id(QStringView(actor.center_id));
}

YearlyFinanceMatrix yearly_matrix(const DashboardReads& reads, int year) {
    YearlyFinanceMatrix matrix;
    matrix.year = year;
    const auto month_index = [](const Value& value) -> std::optional<size_t> {
        const std::optional<qint64> month = read_whole_number(value);
        if (!month || *month < 1 || *month > 12)
            return std::nullopt;
        return size_t(*month - 1);
    };
    const auto dated_in_year = [&](const Document& doc, QStringView field) -> std::optional<size_t> {
        const std::optional<QDate> date = parse_vn_date(movement_date(doc, field));
        if (!date || date->year() != matrix.year)
            return std::nullopt;
        return size_t(date->month() - 1);
    };

    // Tuition counts in the month the money moved, as the books count it.
    for (const TuitionMove& move : reads.tuition_moved(matrix.year))
        if (move.day.year() == matrix.year)
            add_to(matrix.revenue[size_t(move.day.month() - 1)], move.amount);
    for (const Document& issue : reads.issues())
        if (const std::optional<size_t> i =
                is_inactive(issue) ? std::nullopt : dated_in_year(issue, u"issue_date"))
            add_to(matrix.revenue[*i], parse_money(issue.value(u"total_amount")));
    for (const Document& receipt : reads.receipts())
        if (const std::optional<size_t> i =
                is_inactive(receipt) ? std::nullopt : dated_in_year(receipt, u"receipt_date"))
            add_to(matrix.expense[*i], receipt_total(receipt));
    try {
        for (const Document& expense : reads.expenses(matrix.year, std::nullopt, fields({"amount", "month"})))
            if (const std::optional<size_t> i = month_index(expense.value(u"month")))
                add_to(matrix.expense[*i], parse_money(expense.value(u"amount")));
    } catch (const std::exception&) {
        matrix.figures_incomplete = true;
    }

    for (size_t i = 0; i < 12; ++i) {
        matrix.profit[i] = minus(matrix.revenue[i], matrix.expense[i]);
        add_to(matrix.quarter_profit[i / 3], matrix.profit[i]);
        add_to(matrix.year_revenue, matrix.revenue[i]);
        add_to(matrix.year_expense, matrix.expense[i]);
    }
    matrix.year_profit = minus(matrix.year_revenue, matrix.year_expense);
    return matrix;
}

}  // namespace

std::vector<int> quarter_months(int quarter) {
    if (quarter < 1 || quarter > 4)
        return {};
    return {3 * quarter - 2, 3 * quarter - 1, 3 * quarter};
}

YearlyFinanceMatrix filter_matrix_by_quarter(const YearlyFinanceMatrix& matrix, int quarter) {
    const std::vector<int> months = quarter_months(quarter);
    if (months.empty())
        return matrix;
    YearlyFinanceMatrix out;
    out.year = matrix.year;
    out.figures_incomplete = matrix.figures_incomplete;
    for (const int month : months) {
        const size_t i = size_t(month - 1);
        out.revenue[i] = matrix.revenue[i];
        out.expense[i] = matrix.expense[i];
        out.profit[i] = matrix.profit[i];
        add_to(out.year_revenue, matrix.revenue[i]);
        add_to(out.year_expense, matrix.expense[i]);
    }
    out.year_profit = minus(out.year_revenue, out.year_expense);
    out.quarter_profit[size_t(quarter - 1)] = out.year_profit;
    out.visible_months = months;
    return out;
}

DashboardStats DashboardService::get_overview(const ActorScope& actor,
                                              const DashboardPeriod& requested) const {
    const DashboardPeriod period = normalized(requested);
    if (actor.role == UserRole::SUPER_ADMIN && actor.center_id.isEmpty())
        return _get_super_admin_overview();
    if (actor.center_id.isEmpty())
        return {};
    const std::optional<ObjectId> center = to_object_id(QStringView(actor.center_id));
    if (!center)
        return {};
    if (actor.role != UserRole::TEACHER || actor.user_id.isEmpty())
        return center_overview(actor, DashboardReads(get_read_database(), *center, viewed_branch(actor)),
                               period);

    // A teacher counts over its own classes, on every campus of the center.
    DashboardStats stats;
    stats.is_teacher = true;
    const ActorScope teacher{UserRole::TEACHER, actor.center_id, {}, actor.user_id};
    std::vector<IdSet> active_rosters;
    for (const Document& classroom : _classes.list_classes(teacher)) {
        if (!class_operating_in_period(classroom, class_period(period)))
            continue;
        ++stats.total_classes;
        if (is_active_class(classroom))
            active_rosters.push_back(roster_of(classroom));
    }
    const DashboardReads reads(get_read_database(), *center, {});
    const Enrolment enrolled = enrolment(reads, active_rosters);
    stats.total_students = stats.active_students = qint64(enrolled.active_students.size());
    stats.enrollment_count = enrolled.count;
    stats.active_classes = qint64(active_rosters.size());
    stats.avg_students_per_class = average(stats.enrollment_count, stats.active_classes);
    stats.unpaid_students = DashboardReads::unpaid_students(reads.period_bills(period), &enrolled.roster);
    return stats;
}

DashboardStats DashboardService::_get_super_admin_overview() const {
    DashboardStats stats;
    stats.is_super_admin = true;
    // Every center counts: the operator reads these as the system's totals.
    for (const Document& center : _centers.find_all({}, 0, 0)) {
        ++stats.total_centers;
        if (center.value(u"is_locked").truthy())
            ++stats.locked_centers;
    }
    stats.active_centers = stats.total_centers - stats.locked_centers;
    return stats;
}

std::vector<int> DashboardService::list_filter_years(const ActorScope& actor) const {
    std::set<int, std::greater<>> years{local_today().year()};
    const std::optional<ObjectId> center = to_object_id(QStringView(actor.center_id));
    if (!center)
        return {years.begin(), years.end()};
    const DashboardReads reads(get_read_database(), *center, {});
    const auto add_number = [&](const Value& value) {
        if (const std::optional<qint64> year = read_whole_number(value);
            year && *year != 0 && *year >= std::numeric_limits<int>::min() &&
            *year <= std::numeric_limits<int>::max())
            years.insert(int(*year));
    };
    for (const Document& classroom : reads.find(CLASSROOMS, reads.scope(), fields({"class_year"})))
        add_number(classroom.value(u"class_year"));
    for (const Document& bill : reads.find(TUITION_BILLS, reads.scope(), fields({"year"})))
        add_number(bill.value(u"year"));
    for (const Document& leave : reads.find(CLASS_LEAVES, reads.scope(), fields({"leave_date"})))
        if (const std::optional<QDate> date = parse_day_month_year(leave.value(u"leave_date")))
            years.insert(date->year());
    return {years.begin(), years.end()};
}

YearlyFinanceMatrix DashboardService::get_yearly_finance_matrix(const ActorScope& actor,
                                                                std::optional<int> year) const {
    const int matrix_year = year.value_or(local_today().year());
    const std::optional<ObjectId> center = to_object_id(QStringView(actor.center_id));
    if (!center || !may_see_finance(actor)) {
        YearlyFinanceMatrix matrix;
        matrix.year = matrix_year;
        return matrix;
    }
    return yearly_matrix(DashboardReads(get_read_database(), *center, viewed_branch(actor)), matrix_year);
}

DashboardFigures DashboardService::get_overview_with_matrix(const ActorScope& actor,
                                                            const DashboardPeriod& period,
                                                            std::optional<int> matrix_year) const {
    DashboardFigures figures;
    const std::optional<ObjectId> center = center_record_center(actor);
    if (!center) {
        figures.stats = get_overview(actor, period);
        return figures;
    }
    const DashboardReads reads(get_read_database(), *center, viewed_branch(actor));
    figures.stats = center_overview(actor, reads, normalized(period));
    if (figures.stats.show_finance)
        figures.matrix = yearly_matrix(reads, matrix_year.value_or(local_today().year()));
    return figures;
}
