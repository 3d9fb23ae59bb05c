#pragma once

#include "access/actor_scope.h"
#include "models/expense.h"

#include <QString>
#include <QWidget>

#include <vector>

class MoneyLineEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// A person the payroll starts from, with the salary of their profile.
struct PayrollPerson {
    QString person_id{};
    QString kind{};  // "teacher" or "staff"
    QString full_name{};
    QString role{};
    qint64 salary = 0;
    qint64 bonus = 0;
    QString note{};
};

// The active teachers (role "Giáo viên") and then the active staff (their
// position, or "Nhân viên"), each group by name, with their default salaries.
std::vector<PayrollPerson> _load_payroll_people(const ActorScope& actor);

// The month's payroll: one row per person with an editable salary and bonus,
// plus free bonus lines; the sum of the rows is the salary expense.
class PayrollEditor : public QWidget {
    Q_OBJECT
public:
    explicit PayrollEditor(const std::vector<PayrollPerson>& people, QWidget* parent = nullptr);

    qint64 total() const;
    // The rows that pay something, in table order.
    std::vector<PayrollItem> items() const;

    // Appends an empty bonus line.
    void add_bonus_row();

    QTableWidget* table() const { return _table; }
    QPushButton* add_bonus_button() const { return _add_bonus; }
    QLabel* total_label() const { return _total_label; }
    // The row's salary field, bonus field, name field (bonus rows only, else
    // null), note field, total label and remove button (bonus rows only).
    MoneyLineEdit* salary_field(int row) const { return _rows.at(size_t(row)).salary; }
    MoneyLineEdit* bonus_field(int row) const { return _rows.at(size_t(row)).bonus; }
    QLineEdit* name_field(int row) const { return _rows.at(size_t(row)).name; }
    QLineEdit* note_field(int row) const { return _rows.at(size_t(row)).note; }
    QLabel* row_total_label(int row) const { return _rows.at(size_t(row)).total; }
    QPushButton* remove_button(int row) const { return _rows.at(size_t(row)).remove; }

private:
    struct Row {
        QString person_id;
        QString kind;
        QLineEdit* name = nullptr;
        QString full_name;
        QString role;
        MoneyLineEdit* salary = nullptr;
        MoneyLineEdit* bonus = nullptr;
        QLineEdit* note = nullptr;
        QLabel* total = nullptr;
        QPushButton* remove = nullptr;
    };

    void _add_row(const PayrollPerson& person, bool bonus_line);
    void _remove_row(QPushButton* button);
    void _fit_name_column();
    void _recalculate();
    // Salary (0 when its field is disabled) plus bonus.
    static qint64 _row_total(const Row& row);

    QTableWidget* _table = nullptr;
    QPushButton* _add_bonus = nullptr;
    QLabel* _total_label = nullptr;
    std::vector<Row> _rows;
};
