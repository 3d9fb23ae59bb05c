#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/tuition_service.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QWidget;

struct CreateTuitionDialogOptions {
    // Today's when not given.
    std::optional<int> default_year{};
    std::optional<int> default_month{};
    // Read again by its id when the dialog opens, so freshly added accounts show.
    std::optional<Document> center{};
    // Without one the attendance estimates count nothing.
    std::optional<ActorScope> actor{};
};

// What the user chose; the tuition page checks it and generates the bills.
struct CreateTuitionData {
    int year = 0;
    int month = 0;
    QString calc_mode;
    // Returned in every mode; the generator reads it only for course bills.
    int course_months = 1;
    // Ticked rows, in table order.
    QStringList class_ids;
    // Empty when the center has no account.
    QString bank_account_id;
    // Empty when the field is blank, else dd/mm/yyyy.
    QString payment_deadline;
    // Never empty.
    QStringList transfer_note_parts;
};

// Prepares a bill run: period, deadline, receiving account, transfer-note
// parts, calc mode and the classes with an estimate per student. It changes
// nothing itself; the page reads get_data once it is accepted.
class CreateTuitionDialog : public FormDialog {
    Q_OBJECT
public:
    explicit CreateTuitionDialog(const std::vector<Document>& classes,
                                 const CreateTuitionDialogOptions& options = {}, QWidget* parent = nullptr);

    CreateTuitionData get_data() const;

    // The center the accounts come from (the fresh read, else the given one).
    const Document& center() const { return _center; }
    // The classes listed for the chosen period, in table order.
    const std::vector<Document>& eligible_classes() const { return _eligible; }
    // The transfer-note parts in the order they were ticked.
    QStringList chosen_parts() const;

    QComboBox* month_combo() const { return _month; }
    QLabel* month_label() const { return _month_label; }
    QSpinBox* year_spin() const { return _year; }
    QLineEdit* deadline_edit() const { return _deadline; }
    QComboBox* account_combo() const { return _account; }
    QLabel* account_hint() const { return _account_hint; }
    QCheckBox* note_box(const QString& key) const { return _note_boxes.value(key); }
    QLabel* note_preview() const { return _note_preview; }
    // Shown when the example note is longer than a payment code carries.
    QLabel* note_too_long_label() const { return _note_too_long; }
    QRadioButton* mode_button(const QString& mode) const { return _mode_buttons.value(mode); }
    QSpinBox* course_months_spin() const { return _course_months; }
    QWidget* course_row() const { return _course_row; }
    QLabel* class_header() const { return _class_header; }
    QLabel* empty_notice() const { return _empty_notice; }
    QTableWidget* table() const { return _table; }
    QPushButton* select_all_button() const { return _select_all; }
    QPushButton* clear_button() const { return _clear; }
    QPushButton* create_button() const { return _create; }
    QPushButton* cancel_button() const { return _cancel; }

private:
    QWidget* _build_period_card(QWidget* parent, std::optional<int> default_year,
                                std::optional<int> default_month);
    QWidget* _build_note_card(QWidget* parent);
    QWidget* _build_mode_card(QWidget* parent);
    QWidget* _build_class_panel(QWidget* parent);
    QWidget* _build_footer();

    void _on_period_changed();
    void _on_mode_changed();
    void _rebuild_table();
    void _refresh_estimates();
    void _refresh_preview();
    void _set_all_ticked(bool ticked);
    QString _calc_mode() const;
    int _chosen_year() const;
    int _chosen_month() const;
    const MonthAttendance& _attendance(const QString& class_id);

    std::vector<Document> _classes;
    std::vector<Document> _eligible;
    std::optional<ActorScope> _actor;
    Document _center;
    TuitionService _tuition;
    std::map<std::tuple<QString, int, int>, MonthAttendance> _attendance_cache;
    bool _deadline_typed = false;
    QStringList _part_order;

    QComboBox* _month = nullptr;
    QLabel* _month_label = nullptr;
    QSpinBox* _year = nullptr;
    QLineEdit* _deadline = nullptr;
    QComboBox* _account = nullptr;
    QLabel* _account_hint = nullptr;
    QMap<QString, QCheckBox*> _note_boxes;
    QLabel* _note_preview = nullptr;
    QLabel* _note_too_long = nullptr;
    QMap<QString, QRadioButton*> _mode_buttons;
    QSpinBox* _course_months = nullptr;
    QWidget* _course_row = nullptr;
    QLabel* _class_header = nullptr;
    QLabel* _empty_notice = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _select_all = nullptr;
    QPushButton* _clear = nullptr;
    QPushButton* _create = nullptr;
    QPushButton* _cancel = nullptr;
};

// What the estimate columns show for one class in the chosen mode.
struct TuitionEstimate {
    QString amount;
    QString sessions;
};
// fee 0 gives "—" twice; by attendance, the fee over the month's sessions
// times the mean presence of the students who came at least once.
TuitionEstimate estimate_tuition(const QString& calc_mode, qint64 fee, int course_months,
                                 const MonthAttendance& attendance);
