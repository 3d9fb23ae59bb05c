#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/expense_service.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

class MoneyLineEdit;
class PayrollEditor;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QWidget;

// The form of a new expense. It opens on the salary category, where the
// payroll editor stands in for the title, amount and party fields; the
// service checks the date and the amount.
class ExpenseFormDialog : public FormDialog {
    Q_OBJECT
public:
    explicit ExpenseFormDialog(const ActorScope& actor, QWidget* parent = nullptr);

    // What create_expense takes, without the creator's name.
    ExpenseData get_data() const;
    bool salary_mode() const;

    QLineEdit* date_field() const { return _date; }
    QComboBox* category_box() const { return _category; }
    QLineEdit* title_field() const { return _title; }
    MoneyLineEdit* amount_field() const { return _amount; }
    QLineEdit* party_field() const { return _party; }
    QLineEdit* notes_field() const { return _notes; }
    PayrollEditor* payroll_editor() const { return _payroll; }
    QPushButton* save_button() const { return _save; }

private:
    void _apply_mode();
    void _on_save();

    QLineEdit* _date = nullptr;
    QComboBox* _category = nullptr;
    QFormLayout* _form = nullptr;
    QLineEdit* _title = nullptr;
    MoneyLineEdit* _amount = nullptr;
    QLineEdit* _party = nullptr;
    QLineEdit* _notes = nullptr;
    PayrollEditor* _payroll = nullptr;
    QPushButton* _save = nullptr;
};

// The payroll lines of a salary expense, read-only.
class PayrollExpenseDetailDialog : public QDialog {
    Q_OBJECT
public:
    explicit PayrollExpenseDetailDialog(const Document& expense, QWidget* parent = nullptr);

    QTableWidget* table() const { return _table; }

private:
    QTableWidget* _table = nullptr;
};

// The period of an expense export.
struct ExpenseExportRange {
    QString mode;  // "year" or "range"
    int from_year = 0;
    int from_month = 1;
    int to_year = 0;
    int to_month = 12;
    QString label;
};

// Chooses the months an export covers: a range of months, or a whole year.
class ExpenseExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExpenseExportDialog(QWidget* parent = nullptr);

    // The start never comes after the end.
    ExpenseExportRange get_range() const;

    QRadioButton* range_choice() const { return _range_choice; }
    QRadioButton* year_choice() const { return _year_choice; }
    QComboBox* from_month() const { return _from_month; }
    QComboBox* from_year() const { return _from_year; }
    QComboBox* to_month() const { return _to_month; }
    QComboBox* to_year() const { return _to_year; }
    QComboBox* year() const { return _year; }

private:
    void _apply_mode();

    QRadioButton* _range_choice = nullptr;
    QRadioButton* _year_choice = nullptr;
    QComboBox* _from_month = nullptr;
    QComboBox* _from_year = nullptr;
    QComboBox* _to_month = nullptr;
    QComboBox* _to_year = nullptr;
    QComboBox* _year = nullptr;
};
