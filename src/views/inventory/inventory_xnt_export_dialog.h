#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

class QComboBox;

// The period of the stock movement workbook and its bounds.
struct XntExportChoice {
    QString mode;  // "month", "quarter" or "year"
    int year = 0;
    int month = 0;
    int quarter = 0;
    QDate date_from;
    QDate date_to;
    QString period_label;
};

// Chooses the month, quarter or year of the stock movement workbook; it
// opens on the current ones.
class InventoryXntExportDialog : public QDialog {
    Q_OBJECT
public:
    // `today` stands for the local date of the program's clock when invalid.
    explicit InventoryXntExportDialog(QWidget* parent = nullptr, const QDate& today = {});

    XntExportChoice get_data() const;

    QComboBox* mode_combo() const { return _mode; }
    QComboBox* year_combo() const { return _year; }
    QComboBox* month_combo() const { return _month; }
    QComboBox* quarter_combo() const { return _quarter; }

private:
    void _sync_mode();

    QComboBox* _mode = nullptr;
    QComboBox* _year = nullptr;
    QComboBox* _month = nullptr;
    QComboBox* _quarter = nullptr;
};
