#pragma once

#include "services/campus_oversight_service.h"
#include "services/dashboard_service.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AuthService;
class BusyRefresh;
class MonthlyCompareChart;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class StatCard;
class YearlyFinanceTable;

// The page of menu key `dashboard`: the figures of the chosen period by
// role, the campus cards of a group administrator, and for those who may see
// money the finance cards, the yearly table and the monthly chart. Figures
// are computed on a worker thread behind the page's loading cover.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(AuthService& auth, QWidget* parent = nullptr);

    void refresh();

    QComboBox* month_box() const { return _month; }
    QComboBox* quarter_box() const { return _quarter; }
    QComboBox* year_box() const { return _year; }
    QFrame* filter_bar() const { return _filter_bar; }
    QFrame* quick_banner() const { return _quick_banner; }
    QPushButton* create_center_button() const { return _create_center; }
    QLabel* period_hint() const { return _hint; }
    QLabel* incomplete_notice() const { return _incomplete; }
    QTabWidget* tabs() const { return _tabs; }
    QLabel* campus_title() const { return _campus_title; }
    QLabel* campus_hint() const { return _campus_hint; }
    const std::vector<StatCard*>& activity_cards() const { return _activity_cards; }
    const std::vector<StatCard*>& finance_cards() const { return _finance_cards; }
    const std::vector<QFrame*>& campus_cards() const { return _campus_cards; }
    QGridLayout* activity_grid() const { return _activity_grid; }
    YearlyFinanceTable* finance_table() const { return _table; }
    MonthlyCompareChart* finance_chart() const { return _chart; }
    // Whether the finance and chart tabs are offered.
    bool finance_shown() const;
    // How many reloads have finished; tests wait on it.
    int reload_count() const { return _reload_count; }

signals:
    void create_center_requested();
    void campus_filter_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _build_ui();
    // Wraps the card grids to the page's width.
    void _reflow_cards();
    void _align_card_values();
    void _on_month_changed();
    void _on_quarter_changed();
    void _on_filter_changed();
    void _apply_current_month_default();
    void _rebuild_year_options();
    void _reload_cards_now();
    void _set_finance_visible(bool visible);
    void _show_activity_cards(const DashboardStats& stats, bool teacher);
    void _show_finance(const DashboardStats& stats, const YearlyFinanceMatrix& matrix);
    void _reload_campus_cards(const std::vector<CampusSummary>& campuses, bool shown);
    QFrame* _make_campus_card(const CampusSummary& campus, bool viewed);
    void _select_campus(const QString& branch_id);

    AuthService& _auth;
    DashboardService _service;
    CampusOversightService _campuses;
    BusyRefresh* _busy = nullptr;
    std::function<void()> _reload_cards;

    bool _period_touched = false;
    bool _period_syncing = false;
    bool _years_stale = false;
    int _reload_serial = 0;
    int _reload_count = 0;

    QFrame* _filter_bar = nullptr;
    QComboBox* _month = nullptr;
    QComboBox* _quarter = nullptr;
    QComboBox* _year = nullptr;
    QLabel* _hint = nullptr;
    QFrame* _quick_banner = nullptr;
    QPushButton* _create_center = nullptr;
    QLabel* _incomplete = nullptr;
    QTabWidget* _tabs = nullptr;
    QWidget* _finance_tab = nullptr;
    QWidget* _chart_tab = nullptr;
    QGridLayout* _activity_grid = nullptr;
    QLabel* _campus_title = nullptr;
    QLabel* _campus_hint = nullptr;
    QGridLayout* _campus_grid = nullptr;
    QGridLayout* _finance_grid = nullptr;
    QLabel* _chart_title = nullptr;
    YearlyFinanceTable* _table = nullptr;
    MonthlyCompareChart* _chart = nullptr;
    std::vector<StatCard*> _activity_cards;
    std::vector<StatCard*> _finance_cards;
    std::vector<QFrame*> _campus_cards;
    QScrollArea* _scroll = nullptr;
    int _activity_per_row = 4;
};
