#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// An expense (`expenses`): money a center spends outside stock purchases,
// among them the monthly payroll. A payroll expense carries one item per paid
// person or bonus line, and its amount is always the sum of their totals, so
// the dashboard can tell salaries apart and the figures add up. Expenses are
// never edited; deleting one clears `is_active` and keeps it stored.

inline const QString EXPENSE_CATEGORY_OTHER = QStringLiteral("Khác");
inline const QString PAYROLL_KIND_BONUS = QStringLiteral("bonus");

// The categories the expense form offers, in its order. Choosing the salary
// category turns the form into the payroll editor.
inline const QString SALARY_CATEGORY = QStringLiteral("Lương");
inline const QStringList EXPENSE_CATEGORIES{SALARY_CATEGORY,
                                            QStringLiteral("Thuê mặt bằng"),
                                            QStringLiteral("Điện nước"),
                                            QStringLiteral("Văn phòng phẩm"),
                                            QStringLiteral("Marketing"),
                                            QStringLiteral("Bảo trì"),
                                            QStringLiteral("Thuế / phí"),
                                            EXPENSE_CATEGORY_OTHER};

// One line of an expense's payroll as the payroll editor gives it.
struct PayrollItem {
    QString person_id{};
    QString kind = PAYROLL_KIND_BONUS;
    QString full_name{};
    QString role{};
    qint64 salary = 0;
    qint64 bonus = 0;
    qint64 total = 0;
    QString note{};

    // The map create_expense takes in `payroll_items`.
    Document to_document() const;
};

struct ExpenseFields {
    QString expense_date{};
    QString title{};
    // Anything parse_money reads; ignored when payroll items remain.
    Value amount = 0;
    QString category = EXPENSE_CATEGORY_OTHER;
    QString party{};
    QString notes{};
    // Maps with person_id, kind, full_name, role, salary, bonus and note;
    // other entries are skipped.
    Array payroll_items{};
    // Stored only when they are valid ids; the creator as plain text.
    std::optional<QString> branch_id{};
    std::optional<QString> created_by{};
    QString created_by_name{};
};

// The (year, month) of a date written d/m/y or d-m-y with a numeric year
// (two-digit years are 20xx); nothing when it does not read that way. The day
// and month are not checked against the calendar.
std::optional<std::pair<int, int>> expense_year_month(const QString& date);

// Whether the text is a real calendar day written d/m/yyyy, "/" or "-"
// between the parts, leading zeros optional.
bool is_expense_date(const QString& date);

// The payroll items as stored: salary and bonus made whole đồng, total their
// sum, texts trimmed (ids and kinds kept as sent), an empty kind as "bonus";
// lines with neither a name nor money dropped. Throws ValidationError "Số
// tiền quá lớn." when a total would not fit in 64 bits.
Array normalize_payroll_items(const Array& items);

// A new active expense, not yet stored. Throws ValidationError, checking in
// this order: "Ngày chi không hợp lệ." for an empty date, "Số tiền phải lớn
// hơn 0." when the amount (or the payroll sum) is not above 0, "Số tiền quá
// lớn." when the payroll sum would not fit in 64 bits, "Vui lòng nhập nội
// dung chi phí." for an empty title.
Document build_expense_doc(const QString& center_id, const ExpenseFields& fields);
