#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/attendance_service.h"
#include "services/curriculum_service.h"

#include <QDate>
#include <QDialog>
#include <QSet>
#include <QString>

#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// What the picker hands the class screen.
struct SessionSelection {
    QString curriculum_session_id;
    QString label;
    QDate day;
};

// The step before a class's lesson screen: the class's own curriculum
// sessions beside the sessions already taught in it, with the next one to
// teach suggested. A session that was ended (or carries the teacher's note)
// is locked for good; which sessions are closed is counted in this class only.
// Nothing is saved here.
class SelectSessionDialog : public QDialog {
    Q_OBJECT
public:
    SelectSessionDialog(const ActorScope& actor, const QString& class_id, const QString& class_name,
                        QWidget* parent = nullptr);

    SessionSelection get_selection() const;

    // The closed set: curriculum ids locked by the closed taught sessions.
    QSet<QString> closed_curriculum_ids() const;
    // Selects the curriculum row of the id (clearing a search that hides it);
    // nothing for a closed or unknown id.
    void select_curriculum_by_id(const QString& id);
    // What a click on a row of the taught table does.
    void select_taught_session(int row);
    // "Vào lớp": closes accepted when an open session is selected.
    void confirm();

    const QString& selected_id() const { return _selected_id; }
    QTableWidget* curriculum_table() const { return _curriculum_table; }
    QTableWidget* taught_table() const { return _taught_table; }
    QLabel* selection_line() const { return _selection_line; }
    QLabel* curriculum_count() const { return _curriculum_count; }
    QLabel* taught_count() const { return _taught_count; }
    QLabel* plan_line() const { return _plan_line; }
    QLineEdit* search_field() const { return _search; }
    QDateEdit* date_field() const { return _date; }

private:
    void _build(const QString& class_name);
    void _load();
    void _fill_curriculum(const QSet<QString>& closed);
    void _fill_taught();
    void _apply_search();
    void _on_curriculum_selection();
    const Document* _item(const QString& id) const;

    ActorScope _actor;
    QString _class_id;
    AttendanceService _attendance;
    CurriculumService _curriculum;

    std::vector<Document> _items;
    std::vector<Document> _taught;
    QString _selected_id;

    QLabel* _plan_line = nullptr;
    QDateEdit* _date = nullptr;
    QLineEdit* _search = nullptr;
    QTableWidget* _curriculum_table = nullptr;
    QTableWidget* _taught_table = nullptr;
    QLabel* _curriculum_count = nullptr;
    QLabel* _taught_count = nullptr;
    QLabel* _selection_line = nullptr;
};
