#pragma once

#include "core/value.h"
#include "services/expense_service.h"
#include "widgets/list_page_shell.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class AuthService;
class PeriodFilterBinder;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;

// The page of menu key `finance`: the center's expenses of a period with
// their total, the form that adds one (the monthly payroll included), the
// payroll of a salary expense, the export of a range of months and deletion.
class FinanceView : public QWidget {
    Q_OBJECT
public:
    explicit FinanceView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads under the page's loading cover.
    void refresh();

    QTableWidget* table() const { return _table; }
    QLineEdit* search_field() const { return _search; }
    QComboBox* day_box() const { return _day; }
    QComboBox* month_box() const { return _month; }
    QComboBox* year_box() const { return _year; }
    QLabel* total_label() const { return _total; }
    QToolButton* add_button() const { return _add_button; }
    QToolButton* export_button() const { return _export_button; }
    const ListPageShell& shell() const { return _shell; }
    // The expenses the table shows, in its order.
    const std::vector<Document>& rows() const { return _rows; }

private:
    void _build_ui();
    void _reload();
    QWidget* _row_actions(const Document& expense);
    ActorScope _actor() const;

    void _open_add_form();
    void _show_detail(const QString& expense_id);
    void _export_excel();
    void _delete(const QString& expense_id);

    AuthService& _auth;
    ListPageShell _shell;
    ExpenseService _service;
    std::function<void()> _refresh_method;

    QLineEdit* _search = nullptr;
    QComboBox* _day = nullptr;
    QComboBox* _month = nullptr;
    QComboBox* _year = nullptr;
    PeriodFilterBinder* _binder = nullptr;
    QToolButton* _export_button = nullptr;
    QToolButton* _add_button = nullptr;
    QLabel* _total = nullptr;
    QTableWidget* _table = nullptr;
    std::vector<Document> _rows;
};
