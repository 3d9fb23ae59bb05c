/*
 * Reads and writes a center's expenses through the repository. A listing is narrowed twice: the
 * query takes the center and the year or month, then a loop in memory applies campus, month range,
 * day and keyword. Creating and deleting run their checks first, beginning with the actor's role,
 * then write, then log to the audit, so a refused request leaves no audit entry. Deleting clears
 * `is_active` and keeps the record.
 */
#include "services/expense_service.h"

#include "access/permissions.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/expense.h"
#include "utils/search_text.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

const QString EXPENSE_AUDIT_MODULE = QStringLiteral("finance");

// ASCII digits only, and at least one. toInt alone would also take a sign or surrounding spaces,
// such as "+5".
bool all_digits(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The day of month at the start of a stored date text; nothing when it is no number.
std::optional<int> leading_day(const Document& expense) {
    // Dashes become slashes first, so "05/03/2024" and "05-03-2024" both give "05" and then day 5.
    QString date = expense.value(u"expense_date").text();
    const QString first = date.replace(u'-', u'/').split(u'/').first();
    if (!all_digits(first))
        return std::nullopt;
    bool ok = false;
    // A run of digits too long for an int fails here and counts as no day.
    const int day = first.toInt(&ok);
    return ok ? std::optional<int>(day) : std::nullopt;
}

QString search_text(const Document& expense) {
    QStringList parts;
    for (const char16_t* key : {u"title", u"category", u"party", u"notes", u"expense_date"})
        parts << expense.value(QStringView(key)).text();
    // A named local stays alive for the whole loop, which a temporary inside the range expression
    // need not.
    const Value items = expense.value(u"payroll_items");
    for (const Value& item : items.as_array())
        parts << item.as_document().value(u"full_name").text();
    return fold_case(parts.join(u' '));
}

}  // namespace

std::vector<Document> ExpenseService::list_expenses(const ActorScope& actor,
                                                    const ExpenseListOptions& options) const {
    if (actor.center_id.isEmpty())
        return {};
    // Months alone do not start a range: with only `from_month` set, the other branch runs and
    // that month is ignored.
    const bool range = options.from_year || options.to_year;
    ExpenseFindOptions find;
    if (range) {
        // A range feeds exports and reports, which must hold every expense of
        // their months: the years are narrowed in the query and nothing is cut.
        find.from_year = options.from_year;
        find.to_year = options.to_year;
        find.limit = 0;
    } else {
        find.year = options.year;
        find.month = options.month;
    }
    // Pairs compare by year first, then by month. From 2023/11 to 2024/2, (2023, 12) is inside and
    // (2024, 3) is outside. A missing start month means January, a missing end month December, and
    // a missing year leaves that side open.
    const std::pair<qint64, qint64> start{options.from_year.value_or(0), options.from_month.value_or(1)};
    const std::pair<qint64, qint64> end{options.to_year.value_or(9999), options.to_month.value_or(12)};
    const QString keyword = fold_case(options.keyword.trimmed());

    std::vector<Document> out;
    // The reference is not const so that a kept expense can be moved into the result instead of
    // copied.
    for (Document& expense : _repo.find_by_center(actor.center_id, find)) {
        if (!assert_branch_access(actor, &expense))
            continue;
        if (range) {
            const qint64 year = read_whole_number(expense.value(u"year")).value_or(0);
            const qint64 month = read_whole_number(expense.value(u"month")).value_or(0);
            const std::pair<qint64, qint64> key{year, month};
            // The query narrowed by year only, so the months are cut here. An expense without a
            // readable year or month is dropped even when the start is open; otherwise (0, 5)
            // would pass a start of (0, 1).
            if (year <= 0 || month <= 0 || key < start || end < key)
                continue;
        }
        // An expense whose date has no leading number yields an empty optional, which differs from
        // the requested day, so it is left out.
        if (options.day && leading_day(expense) != options.day)
            continue;
        if (!keyword.isEmpty() && !search_text(expense).contains(keyword))
            continue;
        out.push_back(std::move(expense));
    }
    return out;
}

ServiceResult ExpenseService::create_expense(const ActorScope& actor, const ExpenseData& data) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("thêm chi phí")))
        return ServiceResult::failure(*denied);
    // The id has to parse as an object id; being non-empty, which is enough for the listing, does
    // not suffice for a write.
    if (!to_object_id(QStringView(actor.center_id)))
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));
    if (!is_expense_date(data.expense_date))
        return ServiceResult::failure(QStringLiteral("Ngày chi không hợp lệ (dd/MM/yyyy)."));
    ExpenseFields fields;
    fields.expense_date = data.expense_date;
    fields.title = data.title;
    fields.amount = data.amount;
    // Blank text counts as no category; other text is passed on untrimmed.
    fields.category = data.category.trimmed().isEmpty() ? EXPENSE_CATEGORY_OTHER : data.category;
    fields.party = data.party;
    fields.notes = data.notes;
    fields.payroll_items = data.payroll_items;
    fields.created_by_name = data.created_by_name;
    if (!actor.branch_id.isEmpty())
        fields.branch_id = actor.branch_id;
    if (!actor.user_id.isEmpty())
        fields.created_by = actor.user_id;
    Document doc;
    try {
        // Only a ValidationError turns into a failure message. Other exceptions, including those
        // from the insert below, reach the caller.
        doc = build_expense_doc(actor.center_id, fields);
    } catch (const ValidationError& error) {
        return ServiceResult::failure(error.message());
    }
    const QString id = _repo.insert(doc);
    _audit.log(
        actor.user_id, {},
        QStringLiteral("Thêm chi phí: %1 (%2)").arg(doc.string(u"title")).arg(doc.value(u"amount").as_int()),
        EXPENSE_AUDIT_MODULE, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã lưu chi phí."));
    result.id = id;
    return result;
}

std::optional<Document> ExpenseService::get_expense(const ActorScope& actor,
                                                    const QString& expense_id) const {
    // The lookup takes nothing but the id, so the two checks after it keep out expenses of other
    // centers and campuses. The caller gets the same empty answer for these as for an unknown id.
    std::optional<Document> expense = _repo.find_by_id(expense_id);
    if (!assert_same_center(actor, expense) || !assert_branch_access(actor, expense))
        return std::nullopt;
    return expense;
}

ServiceResult ExpenseService::delete_expense(const ActorScope& actor, const QString& expense_id) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("xóa chi phí")))
        return ServiceResult::failure(*denied);
    const std::optional<Document> expense = _repo.find_by_id(expense_id);
    // An expense of another center is answered as not found, so the reply does not reveal that it
    // exists. A campus mismatch inside the center gets its own message.
    if (!assert_same_center(actor, expense))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy khoản chi."));
    if (!assert_branch_access(actor, expense))
        return ServiceResult::failure(QStringLiteral("Không có quyền xóa khoản chi này."));
    // Only the flag is written, so get_expense can still load the record. An update that reports
    // false ends here, before the audit entry.
    if (!_repo.update(expense->value(u"_id"), Document{{QStringLiteral("is_active"), false}}))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy khoản chi."));
    _audit.log(actor.user_id, {}, QStringLiteral("Xóa chi phí: %1").arg(expense->string(u"title")),
               EXPENSE_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã xóa khoản chi."));
}
