#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class QComboBox;

// Month and year filter combos: an all item (no data) and then one item per
// month (1..12) or year. Pages keep them on today's month and year until the
// user chooses another period.

int today_month();
int today_year();
// "Tháng 03".
QString today_month_label();

// The first item whose data matches the value: both empty; both whole
// numbers that are equal ("05" matches 5); else equal trimmed texts. -1 when
// none (or no combo).
int find_combo_data_index(const QComboBox* combo, const QVariant& value);
// Selects the item of the value, first inserting one labelled `insert_label`
// at `insert_at` (held within the items) when it is missing and a label is
// given. A selected item is not selected again, so no change signal is sent.
bool select_combo_value(QComboBox* combo, const QVariant& value, const QString& insert_label = {},
                        int insert_at = 1);
bool select_current_month(QComboBox* month_combo);
bool select_current_year(QComboBox* year_combo);

// Keeps a page's month and year combos on today until the user changes one
// of them; from then on the user's period stays. Its own changes never call
// back and never count as the user's.
class PeriodFilterBinder : public QObject {
    Q_OBJECT
public:
    PeriodFilterBinder(QComboBox* month_combo, QComboBox* year_combo, std::function<void()> on_change = {},
                       QObject* parent = nullptr);

    // Selects today's month and year in the bound combos.
    void apply(bool block_signals = true);
    // apply() unless the user has changed the period; pages call it at the
    // start of every refresh.
    void ensure();

    bool touched = false;

private:
    void changed();

    QPointer<QComboBox> _month;
    QPointer<QComboBox> _year;
    std::function<void()> _on_change;
    bool _syncing = false;
};
