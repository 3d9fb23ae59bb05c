/*
 * Declares a dialog that holds a list of bills next to the search, month and year controls and the
 * table, with its own tuition and centre services and one reload() entry point for callers.
 */
#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/center_service.h"
#include "services/tuition_service.h"

#include <QDialog>

#include <vector>

class PeriodFilterBinder;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// The bills completed after every student settled, by month, year and class
// name, with what they collected; each opens in the bill detail.
class PaidTuitionHistoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit PaidTuitionHistoryDialog(const ActorScope& actor, QWidget* parent = nullptr);

    void reload();

    // A reference to the member, valid only while the dialog lives; copy it to keep a list across
    // a reload.
    const std::vector<Document>& bills() const { return _bills; }
    QLineEdit* search_field() const { return _search; }
    QComboBox* month_box() const { return _month; }
    QComboBox* year_box() const { return _year; }
    QLabel* summary_label() const { return _summary; }
    QTableWidget* table() const { return _table; }

private:
    void _open_bill(const Document& bill);

    // Held by value, so the caller's scope object need not outlive the dialog.
    ActorScope _actor;
    TuitionService _tuition;
    CenterService _centers;
    std::vector<Document> _bills;
    QLineEdit* _search = nullptr;
    QComboBox* _month = nullptr;
    QComboBox* _year = nullptr;
    PeriodFilterBinder* _binder = nullptr;
    QLabel* _summary = nullptr;
    QTableWidget* _table = nullptr;
};
