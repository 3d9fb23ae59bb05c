#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class ClassScheduleDraftWidget;
class FieldPairGrid;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QTableWidget;

struct ClassProposalDialogOptions {
    // Student documents offered for picking, in display order.
    std::vector<Document> students{};
    // Teacher profiles offered as the proposed teacher.
    std::vector<Document> teachers{};
    // Room documents offered by the slot editor.
    std::vector<Document> rooms{};
    // Needed for the room clash check; without it every slot set is refused.
    std::optional<ActorScope> actor{};
    // Class id to class name, for clash messages.
    QHash<QString, QString> class_names{};
    // The proposal being edited; nothing for a new one.
    std::optional<Document> proposal{};
    // Written into each picked student's `registered_by`.
    QString proposer_name{};
};

// The form of a class proposal: class, opening day, teacher, slots and the
// students who confirmed. It stores nothing: on "Lưu" it checks the form and
// the slots and closes as accepted; the screen hands `get_data` to the
// proposal service. A proposed student who is no longer offered has no row,
// so saving an edit leaves him out.
class ClassProposalDialog : public FormDialog {
    Q_OBJECT
public:
    explicit ClassProposalDialog(ClassProposalDialogOptions options, QWidget* parent = nullptr);

    // The proposal form: class_name, opening_date, teacher_id (null for
    // none), teacher_name, schedule_slots, schedule_text, preparation, notes,
    // students (snapshots of the ticked rows, in picker order) and
    // proposer_name.
    Document get_data() const;

    QLineEdit* name_edit() const { return _name; }
    QLineEdit* opening_date_edit() const { return _opening_date; }
    QComboBox* teacher_box() const { return _teacher; }
    QLineEdit* preparation_edit() const { return _preparation; }
    QPlainTextEdit* notes_edit() const { return _notes; }
    ClassScheduleDraftWidget* schedule_editor() const { return _editor; }
    QPlainTextEdit* schedule_notice() const { return _notice; }
    QPushButton* check_button() const { return _check; }
    QLineEdit* search_edit() const { return _search; }
    QPushButton* select_all_button() const { return _select_all; }
    QPushButton* select_none_button() const { return _select_none; }
    QTableWidget* picker() const { return _picker; }
    QLabel* counter_label() const { return _counter; }
    // The box of the student's row; null when the student is not offered.
    QCheckBox* student_box(const QString& student_id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Pick {
        Document student;
        QCheckBox* box = nullptr;
        QString search_key;
    };

    QWidget* _build_form();
    QWidget* _build_picker();
    // The teacher field keeps each name whole (up to a limit), and the name
    // and the date share a line only where each has the room of a date.
    void _fit_choices();
    void _on_row_clicked(int row, int column);
    void _filter_students(const QString& text);
    void _set_visible_checked(bool checked);
    void _update_counter();
    void _check_schedule_conflicts();
    void _accept();

    ClassProposalDialogOptions _options;
    std::vector<Pick> _picks;
    FieldPairGrid* _info_grid = nullptr;
    QLineEdit* _name = nullptr;
    QLineEdit* _opening_date = nullptr;
    QComboBox* _teacher = nullptr;
    QLineEdit* _preparation = nullptr;
    QPlainTextEdit* _notes = nullptr;
    ClassScheduleDraftWidget* _editor = nullptr;
    QPlainTextEdit* _notice = nullptr;
    QPushButton* _check = nullptr;
    QLineEdit* _search = nullptr;
    QPushButton* _select_all = nullptr;
    QPushButton* _select_none = nullptr;
    QTableWidget* _picker = nullptr;
    QLabel* _counter = nullptr;
};
