#pragma once

#include "services/dashboard_service.h"

#include <QColor>
#include <QFrame>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class QLabel;
class QTableWidget;

// Revenue, cost and profit of one year as a fixed grid: a row per series,
// the months under their quarters and the whole year at the end. Cells hold
// the short texts; their tooltips the full amounts.
class YearlyFinanceTable : public QFrame {
    Q_OBJECT
public:
    static constexpr int _ROW_COUNT = 5;
    static constexpr int _COL_COUNT = 14;
    static constexpr int _COL_TOTAL = 13;

    explicit YearlyFinanceTable(QWidget* parent = nullptr);

    void set_data(const YearlyFinanceMatrix& matrix);

    QLabel* title_label() const { return _title; }
    QTableWidget* inner_table() const { return _table; }
    // Made by the first set_data; null before.
    QLabel* footer_label() const { return _footer; }

private:
    void _set_title_year(int year);
    void _build_headers();
    void _fit_figures();
    void _fill_row(int row, const QString& label, const QString& background, const QString& color,
                   const std::array<qint64, 12>& months, qint64 total, bool is_profit);

    QLabel* _title;
    QTableWidget* _table;
    QLabel* _footer = nullptr;
};

// A painted bar chart of the three series per visible month. Pointing at a
// bar or at a month's group shows that month's amounts in a box.
class MonthlyCompareChart : public QFrame {
    Q_OBJECT
public:
    struct Bar {
        int month_index = 0;  // 0 for January
        QRectF rect;
        QString series;
        double value = 0;
        QColor color;
    };

    explicit MonthlyCompareChart(QWidget* parent = nullptr);

    void set_data(const YearlyFinanceMatrix& matrix);

    QString title() const { return _title; }
    const std::vector<int>& visible_months() const { return _visible_months; }
    // The bars of the last paint, in drawing order.
    const std::vector<Bar>& bars() const { return _bars; }
    std::optional<int> hovered_month() const { return _hover_month; }
    QString hovered_series() const { return _hover_series; }
    // The lines of the information box for the current hover; empty when
    // nothing is hovered.
    QStringList info_lines() const;
    // Where the last paint put the information box; empty when it drew none.
    QRectF info_box() const { return _info_box; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _clear_hover();

    QString _title;
    std::array<double, 12> _revenue{};
    std::array<double, 12> _expense{};
    std::array<double, 12> _profit{};
    std::vector<int> _visible_months;
    std::vector<Bar> _bars;
    QRectF _info_box;

    std::optional<int> _hover_month;
    QString _hover_series;
    std::optional<double> _hover_value;
    std::optional<QPoint> _hover_pos;
};
