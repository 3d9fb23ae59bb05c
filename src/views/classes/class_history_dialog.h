#pragma once

#include "core/value.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class PeriodFilterBinder;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// The day a class was finished, from `finished_at` as stores and older
// copies hold it: a date-time by its own (UTC) day, dd/mm/yyyy or ISO 8601
// text (a trailing Z included) by its date part. Nothing for anything else.
std::optional<QDate> class_finish_date(const Document& classroom);

// The finished classes, read-only: a search and a month and year filter over
// the list the page hands in. Only the roster counts are read afresh.
class ClassHistoryDialog : public QDialog {
    Q_OBJECT
public:
    // `teacher_names`: teacher-profile id text to full name.
    ClassHistoryDialog(std::vector<Document> classes, QHash<QString, QString> teacher_names,
                       QWidget* parent = nullptr);

    // Filters, sorts and redraws the table.
    void reload();

    // The classes shown, in table order.
    const std::vector<Document>& shown() const { return _shown; }
    QLineEdit* search_field() const { return _search; }
    QComboBox* month_combo() const { return _month; }
    QComboBox* year_combo() const { return _year; }
    QTableWidget* table() const { return _table; }
    QLabel* summary_label() const { return _summary; }

private:
    QString _search_text(const Document& classroom) const;

    std::vector<Document> _classes;
    QHash<QString, QString> _teacher_names;
    std::vector<Document> _shown;
    QLineEdit* _search = nullptr;
    QComboBox* _month = nullptr;
    QComboBox* _year = nullptr;
    QLabel* _summary = nullptr;
    QTableWidget* _table = nullptr;
    PeriodFilterBinder* _binder = nullptr;
};
