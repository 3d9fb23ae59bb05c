#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <tuple>
#include <utility>

class QComboBox;
class QPushButton;

// Asks for the months of an attendance report: one sheet per month.
class AttendanceReportExportDialog : public QDialog {
    Q_OBJECT
public:
    AttendanceReportExportDialog(const QString& class_name, const QList<int>& available_years = {},
                                 QWidget* parent = nullptr);

    // (from month, from year, to month, to year) as chosen, not reordered.
    std::tuple<int, int, int, int> get_month_range() const;
    // The first month and its year.
    std::pair<int, int> get_month_year() const;

    QComboBox* from_month_combo() const { return _from_month; }
    QComboBox* from_year_combo() const { return _from_year; }
    QComboBox* to_month_combo() const { return _to_month; }
    QComboBox* to_year_combo() const { return _to_year; }
    QPushButton* export_button() const { return _export; }

private:
    QComboBox* _from_month = nullptr;
    QComboBox* _from_year = nullptr;
    QComboBox* _to_month = nullptr;
    QComboBox* _to_year = nullptr;
    QPushButton* _export = nullptr;
};
