#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/classroom_service.h"
#include "services/tuition_adjustment_service.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class AuthService;
class MoneyLineEdit;
class PeriodFilterBinder;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

// The deduction a refund is measured by: the stored refund amount, else the
// deduction itself.
qint64 parse_refund_amount(const Document& adjustment);
// Whether the adjustment still owes the student money back.
bool is_refund_pending(const Document& adjustment);
bool is_refund_done(const Document& adjustment);
// "Chờ hoàn tiền (300,000 đ)": the refund state with the amount it concerns.
QString refund_label(const Document& adjustment);

// Records one adjustment for a student of a class and month.
class TuitionAdjustmentDialog : public FormDialog {
    Q_OBJECT
public:
    explicit TuitionAdjustmentDialog(const ActorScope& actor,
                                     const std::optional<std::vector<Document>>& classes = std::nullopt,
                                     QWidget* parent = nullptr);

    QComboBox* class_box() const { return _class; }
    QComboBox* student_box() const { return _student; }
    QSpinBox* month_field() const { return _month; }
    QSpinBox* year_field() const { return _year; }
    QComboBox* type_box() const { return _type; }
    QComboBox* mode_box() const { return _mode; }
    MoneyLineEdit* amount_field() const { return _amount; }
    QSpinBox* sessions_field() const { return _sessions; }
    QLineEdit* note_field() const { return _note; }
    QPushButton* save_button() const { return _save; }

private:
    void _load_students();
    void _sync_mode();
    void _on_save();

    ActorScope _actor;
    ClassroomService _classes;
    TuitionAdjustmentService _service;
    QComboBox* _class = nullptr;
    QComboBox* _student = nullptr;
    QSpinBox* _month = nullptr;
    QSpinBox* _year = nullptr;
    QComboBox* _type = nullptr;
    QComboBox* _mode = nullptr;
    MoneyLineEdit* _amount = nullptr;
    QSpinBox* _sessions = nullptr;
    QLineEdit* _note = nullptr;
    QPushButton* _save = nullptr;
};

// The adjustments of a year and month in two tabs, the work still to do
// first, where refunds are confirmed and adjustments cancelled.
class TuitionAdjustmentsView : public QDialog {
    Q_OBJECT
public:
    enum Column { PERIOD = 0, CLASS, STUDENT, TYPE, DEDUCT, SESSIONS, REFUND, NOTES, ACTION, COLUMN_COUNT };

    explicit TuitionAdjustmentsView(AuthService& auth, QWidget* parent = nullptr);

    void refresh();

    QLineEdit* search_field() const { return _search; }
    QComboBox* class_box() const { return _class; }
    QSpinBox* year_field() const { return _year; }
    QComboBox* month_box() const { return _month; }
    QTabWidget* tabs() const { return _tabs; }
    QTableWidget* pending_table() const { return _pending_table; }
    QTableWidget* done_table() const { return _done_table; }
    QLabel* pending_summary() const { return _pending_summary; }
    QLabel* done_summary() const { return _done_summary; }
    QPushButton* add_button() const { return _add; }
    // The adjustments each tab shows, in row order.
    const std::vector<Document>& pending_rows() const { return _pending; }
    const std::vector<Document>& done_rows() const { return _done; }
    // The buttons of a row's action cell (behind "Xem dữ liệu" when several).
    static QList<QPushButton*> row_actions(QTableWidget* table, int row);

private:
    ActorScope _actor() const;
    void _fill_class_box();
    void _fill_table(QTableWidget* table, const std::vector<Document>& rows, bool pending_tab);
    void _on_add();
    void _on_refunded(const QString& adjustment_id);
    void _on_cancel(const QString& adjustment_id);

    AuthService& _auth;
    ClassroomService _classes;
    TuitionAdjustmentService _service;
    std::vector<Document> _pending;
    std::vector<Document> _done;
    QLineEdit* _search = nullptr;
    QComboBox* _class = nullptr;
    QSpinBox* _year = nullptr;
    QComboBox* _month = nullptr;
    PeriodFilterBinder* _binder = nullptr;
    QTabWidget* _tabs = nullptr;
    QLabel* _pending_summary = nullptr;
    QLabel* _done_summary = nullptr;
    QTableWidget* _pending_table = nullptr;
    QTableWidget* _done_table = nullptr;
    QPushButton* _add = nullptr;
};
