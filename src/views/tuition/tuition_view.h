#pragma once

#include "core/value.h"
#include "services/business_report_service.h"
#include "services/center_service.h"
#include "services/classroom_service.h"
#include "services/inventory_service.h"
#include "services/tuition_adjustment_service.h"
#include "services/tuition_service.h"
#include "widgets/list_page_shell.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AuthService;
class PeriodFilterBinder;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

// How far a bill is collected, as its row shows it.
struct BillRowLook {
    // Invalid colours: the row keeps the table's look.
    QColor background;
    QColor text;
    // Empty when the row has no tip of its own.
    QString tooltip;
};
// The look of a bill's row: green when every line is settled, yellow when at
// least half of what is due came in, red below half, plain otherwise.
BillRowLook bill_row_look(const Document& bill);
// The share of `due` that `paid` is, as a whole percentage rounded half to
// even, followed by "%".
QString collected_percent(qint64 paid, qint64 due);
// The label of the unpaid list's filters: month and year, a class keyword,
// or "Theo bộ lọc trang Học phí" without any.
QString unpaid_period_label(int year, int month, const QString& keyword);

// The tuition page: the open bills of a month with how far each is
// collected, and the starting point of every tuition task.
class TuitionView : public QWidget {
    Q_OBJECT
public:
    explicit TuitionView(AuthService& auth, QWidget* parent = nullptr);

    void refresh();

    const std::vector<Document>& bills() const { return _bills; }
    QLineEdit* search_field() const { return _search; }
    QComboBox* status_box() const { return _status; }
    QComboBox* month_box() const { return _month; }
    QComboBox* year_box() const { return _year; }
    QLabel* hint_label() const { return _hint; }
    QTableWidget* table() const { return _table; }
    QToolButton* tool_button(const QString& tooltip) const;
    // The row's buttons: the single one, or those behind "Xem dữ liệu".
    QList<QPushButton*> row_actions(int row) const;
    const ListPageShell& shell() const { return _shell; }

private:
    ActorScope _actor() const;
    bool _is_owner() const;
    std::optional<Document> _center() const;
    std::optional<int> _chosen(QComboBox* box) const;
    void _reload();
    void _on_create();
    void _open_bill(const Document& bill);
    void _on_complete(const Document& bill);
    void _on_delete(const Document& bill);
    void _on_adjustments();
    void _on_history();
    void _on_unpaid();
    void _on_journal();

    AuthService& _auth;
    ListPageShell _shell;
    std::function<void()> _refresh_method;
    TuitionService _tuition;
    TuitionAdjustmentService _adjustments;
    ClassroomService _classes;
    CenterService _centers;
    InventoryService _inventory;
    BusinessReportService _business;
    std::vector<Document> _bills;

    QLineEdit* _search = nullptr;
    QComboBox* _status = nullptr;
    QComboBox* _month = nullptr;
    QComboBox* _year = nullptr;
    PeriodFilterBinder* _binder = nullptr;
    QLabel* _hint = nullptr;
    QTableWidget* _table = nullptr;
    QList<QToolButton*> _tools;
};
