#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/student_service.h"
#include "services/tuition_notice_service.h"
#include "services/tuition_service.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The students who still owe money on the bills the tuition page selected,
// worked on in one place: a line is edited or paid in full (with its cash
// receipt), the list is downloaded as a workbook, and payment notices are
// painted for the ticked students. Rows that owe nothing are never listed.
class UnpaidTuitionDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { CHECK = 0, STUDENT, CLASS, PERIOD, DUE, PAID, REMAIN, STATUS, ACTION, COLUMN_COUNT };

    UnpaidTuitionDialog(const ActorScope& actor, const Document& center, std::vector<UnpaidLine> rows,
                        const QString& period_label = {}, QWidget* parent = nullptr);

    const std::vector<UnpaidLine>& rows() const { return _rows; }
    // The dialog's copy of the center, with the last receipt number used here.
    const Document& center() const { return _center; }
    // Positions in rows() of the ticked rows, in table order.
    std::vector<int> selected_rows() const;
    // Positions in rows() of the rows the search lets through, in order.
    std::vector<int> visible_rows() const;

    QLabel* summary_label() const { return _summary; }
    QLabel* hint_label() const { return _hint; }
    QLineEdit* search_field() const { return _search; }
    QLineEdit* deadline_field() const { return _deadline; }
    QCheckBox* select_all_box() const { return _select_all; }
    QLabel* count_label() const { return _count; }
    QTableWidget* table() const { return _table; }
    QPushButton* excel_button() const { return _excel; }
    QPushButton* notices_button() const { return _notices; }
    // The buttons behind a row's "Xem dữ liệu" menu, in menu order.
    QList<QPushButton*> row_actions(int table_row) const;

private:
    void _fill_table();
    void _update_count();
    void _update_summary();
    void _on_select_all(bool checked);
    bool _valid_row(int position) const;
    void _remember_receipt(const QString& receipt);
    void _sync_row(int position);
    void _on_edit(int position);
    void _on_mark_paid(int position);
    void _on_export_excel();
    void _on_export_notices();

    ActorScope _actor;
    Document _center;
    std::vector<UnpaidLine> _rows;
    QString _period_label;
    TuitionService _tuition;
    TuitionNoticeService _notices_service;
    StudentService _students;

    QLabel* _summary = nullptr;
    QLabel* _hint = nullptr;
    QLineEdit* _search = nullptr;
    QLineEdit* _deadline = nullptr;
    QCheckBox* _select_all = nullptr;
    QLabel* _count = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _excel = nullptr;
    QPushButton* _notices = nullptr;
};
