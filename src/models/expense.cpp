/*
 * Checks an entered expense and turns it into a new active document, cleaning its payroll lines on
 * the way. build_expense_doc derives the year and month from the date, normalizes the payroll
 * items, and takes the amount from their totals or, when none remain, from the typed amount.
 * Payroll sums go through checked_sum, so one that does not fit ends in a ValidationError instead
 * of a wrong figure. Of the two date readers, expense_year_month is the lenient one the builder
 * uses, and is_expense_date is the strict calendar check.
 */
#include "models/expense.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "utils/money.h"

#include <QDate>
#include <QRegularExpression>

namespace {

const QString AMOUNT_TOO_LARGE = QStringLiteral("Số tiền quá lớn.");

// Accepts ASCII digits only, so signs and blanks fail. Empty text needs its own test because the
// loop would let it pass.
bool all_digits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The builtin reports overflow instead of performing it, which matters because signed overflow is
// undefined in C++.
qint64 checked_sum(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        throw ValidationError(AMOUNT_TOO_LARGE);
    return sum;
}

}  // namespace

std::optional<std::pair<int, int>> expense_year_month(const QString& date) {
    QString text = date;
    // replace changes the string in place, hence the copy. Turning "-" into "/" first lets one
    // split serve both forms, and mixed ones such as "5-3/24".
    const QStringList parts = text.replace(u'-', u'/').split(u'/');
    // The year is tested untrimmed, so "5/3/ 24" and "5/3/+24" give nothing, while blanks around
    // the day and month are tolerated below.
    if (parts.size() != 3 || !all_digits(parts[2]))
        return std::nullopt;
    bool day_ok = false;
    bool month_ok = false;
    bool year_ok = false;
    // Only whether the day reads as a number matters here; its value is not part of the result.
    parts[0].trimmed().toInt(&day_ok);
    const int month = parts[1].trimmed().toInt(&month_ok);
    int year = parts[2].toInt(&year_ok);
    if (!day_ok || !month_ok || !year_ok)
        return std::nullopt;
    // "5/3/24" gives 2024 and "5/3/99" gives 2099; a year of 100 or more stays as written.
    if (year < 100)
        year += 2000;
    return std::pair{year, month};
}

bool is_expense_date(const QString& date) {
    // The pattern checks the shape and QDate the calendar: "29/2/2024" passes, "29/2/2023" matches
    // but is refused. QDate takes year, month, day, so the captures are passed in reverse.
    static const QRegularExpression FORM(QStringLiteral("^(\\d{1,2})[/-](\\d{1,2})[/-](\\d{4})$"));
    const QRegularExpressionMatch match = FORM.match(date.trimmed());
    return match.hasMatch() &&
           QDate(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt()).isValid();
}

Array normalize_payroll_items(const Array& items) {
    Array out;
    for (const Value& entry : items) {
        if (!entry.is_document())
            continue;
        const Document& item = entry.as_document();
        const qint64 salary = parse_money(item.value(u"salary"));
        const qint64 bonus = parse_money(item.value(u"bonus"));
        // The total is worked out here and a `total` sent with the item is not read. It comes
        // before the skip below, which needs it.
        const qint64 total = checked_sum(salary, bonus);
        const QString full_name = item.value(u"full_name").text().trimmed();
        // A named line without money is kept with total 0; only a line lacking both is dropped.
        if (total == 0 && full_name.isEmpty())
            continue;
        const QString kind = item.value(u"kind").text();
        out.push_back(Document{{QStringLiteral("person_id"), item.value(u"person_id").text()},
                               {QStringLiteral("kind"), kind.isEmpty() ? PAYROLL_KIND_BONUS : kind},
                               {QStringLiteral("full_name"), full_name},
                               {QStringLiteral("role"), item.value(u"role").text().trimmed()},
                               {QStringLiteral("salary"), salary},
                               {QStringLiteral("bonus"), bonus},
                               {QStringLiteral("total"), total},
                               {QStringLiteral("note"), item.value(u"note").text().trimmed()}});
    }
    return out;
}

Document build_expense_doc(const QString& center_id, const ExpenseFields& fields) {
    const QString date = fields.expense_date.trimmed();
    if (date.isEmpty())
        throw ValidationError(QStringLiteral("Ngày chi không hợp lệ."));
    const std::optional<std::pair<int, int>> period = expense_year_month(date);
    const Array items = normalize_payroll_items(fields.payroll_items);
    qint64 amount = 0;
    // The typed amount counts only when no item survived normalizing. Otherwise totals of 5000000
    // and 200000 give 5200000, and items that add up to 0 fail the next check whatever amount was
    // typed.
    if (items.empty())
        amount = parse_money(fields.amount);
    for (const Value& item : items)
        amount = checked_sum(amount, item.as_document().value(u"total").as_int());
    if (amount <= 0)
        throw ValidationError(QStringLiteral("Số tiền phải lớn hơn 0."));
    const QString title = fields.title.trimmed();
    if (title.isEmpty())
        throw ValidationError(QStringLiteral("Vui lòng nhập nội dung chi phí."));
    const QString category = fields.category.trimmed();

    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("expense_date"), date);
    // A non-empty date that does not read as day, month and year is still accepted: its text is
    // stored, with year and month null.
    doc.set(QStringLiteral("year"), period ? Value(period->first) : Value());
    doc.set(QStringLiteral("month"), period ? Value(period->second) : Value());
    doc.set(QStringLiteral("title"), title);
    doc.set(QStringLiteral("category"), category.isEmpty() ? EXPENSE_CATEGORY_OTHER : category);
    doc.set(QStringLiteral("party"), fields.party.trimmed());
    doc.set(QStringLiteral("amount"), amount);
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("payroll_items"), items);
    doc.set(QStringLiteral("created_by"), fields.created_by ? Value(*fields.created_by) : Value());
    doc.set(QStringLiteral("created_by_name"), fields.created_by_name.trimmed());
    doc.set(QStringLiteral("is_active"), true);
    return doc;
}

// The keys are those normalize_payroll_items reads; total travels along but is recomputed there.
Document PayrollItem::to_document() const {
    return Document{{QStringLiteral("person_id"), person_id}, {QStringLiteral("kind"), kind},
                    {QStringLiteral("full_name"), full_name}, {QStringLiteral("role"), role},
                    {QStringLiteral("salary"), salary},       {QStringLiteral("bonus"), bonus},
                    {QStringLiteral("total"), total},         {QStringLiteral("note"), note}};
}
