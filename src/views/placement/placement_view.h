#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/center_service.h"
#include "services/placement_service.h"
#include "services/student_service.h"
#include "widgets/list_page_shell.h"

#include <QWidget>

#include <vector>

class AuthService;
class QComboBox;
class QTableWidget;
class QToolButton;

// The page of menu key `placement`: the entrance or the exit assessments of
// the actor's center, their form, and an exit assessment painted as a sheet
// for the family. Every rule is the placement service's.
class PlacementView : public QWidget {
    Q_OBJECT
public:
    explicit PlacementView(AuthService& auth, QWidget* parent = nullptr);

    // Lists the records of the selected type.
    void refresh();

    QComboBox* type_box() const { return _type_box; }
    QToolButton* add_button() const { return _add_button; }
    QTableWidget* table() const { return _table; }

private:
    ActorScope _actor() const;
    QString _selected_type() const;
    std::vector<Document> _active_students(const ActorScope& actor) const;
    QWidget* _row_actions(const Document& record);
    // Shows the service's answer and reloads after a success.
    void _show_result(const ServiceResult& result);

    void _add();
    void _edit(const Document& record);
    void _delete(const Document& record);
    void _export(const Document& record);

    AuthService& _auth;
    PlacementService _service;
    StudentService _students;
    CenterService _centers;
    ListPageShell _shell;

    QComboBox* _type_box = nullptr;
    QToolButton* _add_button = nullptr;
    QTableWidget* _table = nullptr;
    std::vector<Document> _records;
};
