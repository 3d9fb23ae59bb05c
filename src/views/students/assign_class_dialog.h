#pragma once

#include "access/actor_scope.h"
#include "core/value.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class ClassroomService;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;
class StudentService;

// Puts many students on one class's roster in one go. Only the scope's
// active students who are not on the chosen class's roster yet are offered,
// so a tick can never mean "already there". Each student goes through the
// roster operation of the classes service on its own; refusals are named one
// by one, and a run where only some were added never reads as a success.
class AssignStudentsToClassDialog : public QDialog {
    Q_OBJECT
public:
    // `ticked`: the students ticked on the page that opens it; they start
    // ticked here, under every admission year.
    AssignStudentsToClassDialog(ClassroomService& classes, StudentService& students, const ActorScope& actor,
                                QWidget* parent = nullptr, const QStringList& ticked = {});

    // Students added while the dialog was open; the page reloads when above 0.
    int added_count() const { return _added_count; }

    // The students offered for the selected class, before the year and
    // keyword filter, and those shown after it, in table order.
    const std::vector<Document>& pool() const { return _pool; }
    const std::vector<Document>& shown() const { return _shown; }
    // The ids of the ticked rows, in table order.
    QStringList ticked_ids() const;

    QComboBox* class_combo() const { return _class_combo; }
    QComboBox* year_from_combo() const { return _year_from; }
    QComboBox* year_to_combo() const { return _year_to; }
    QLineEdit* search_field() const { return _search; }
    QTableWidget* table() const { return _table; }
    QLabel* count_label() const { return _count; }
    QToolButton* select_all_button() const { return _select_all; }
    QToolButton* clear_button() const { return _clear; }
    QToolButton* add_button() const { return _add; }
    QDateEdit* join_day_edit() const { return _join_day; }
    QToolButton* close_button() const { return _close; }

private:
    void _load_classes();
    void _load_pool();
    void _fill_year_combos(const std::vector<Document>& students);
    void _apply_filter();
    void _set_all_ticked(bool ticked);
    void _toggle_row(int row);
    void _add_ticked();
    QString _selected_class_id() const;

    ClassroomService& _classes;
    StudentService& _students;
    ActorScope _actor;
    std::vector<Document> _pool;
    std::vector<Document> _shown;
    int _added_count = 0;
    bool _years_defaulted = false;
    QStringList _carried;

    QComboBox* _class_combo = nullptr;
    QComboBox* _year_from = nullptr;
    QComboBox* _year_to = nullptr;
    QLineEdit* _search = nullptr;
    QLabel* _count = nullptr;
    QTableWidget* _table = nullptr;
    QToolButton* _select_all = nullptr;
    QToolButton* _clear = nullptr;
    QToolButton* _add = nullptr;
    QDateEdit* _join_day = nullptr;
    QToolButton* _close = nullptr;
};
