#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/center_service.h"
#include "services/class_proposal_service.h"
#include "services/classroom_service.h"
#include "services/room_service.h"
#include "services/student_service.h"
#include "services/teacher_profile_service.h"

#include <QWidget>

#include <vector>

class AuthService;
class QPushButton;
class QTabWidget;
class QTableWidget;

// The page of menu key `proposals`: the pending class proposals and the
// decided ones in two tabs. Staff file proposals here; center owners and
// administrators approve them (which opens the class) or reject them. Every
// rule is the proposal service's; the page shows its answers and reloads.
class ProposalsView : public QWidget {
    Q_OBJECT
public:
    explicit ProposalsView(AuthService& auth, QWidget* parent = nullptr);

    void refresh();

    QTabWidget* tabs() const { return _tabs; }
    QTableWidget* pending_table() const { return _pending_table; }
    QTableWidget* history_table() const { return _history_table; }
    QPushButton* create_button() const { return _create_button; }

private:
    ActorScope _actor() const;
    bool _is_owner() const;
    void _fill(QTableWidget* table, const std::vector<Document>& proposals, bool history);
    QWidget* _row_actions(const Document& proposal, bool history);
    // Runs the proposal dialog; the form data when it was accepted.
    std::optional<Document> _dialog_data(const std::optional<Document>& proposal);
    void _create();
    void _edit(const Document& proposal);
    void _set_status(const Document& proposal, const QString& status);
    void _delete(const Document& proposal);
    void _export(const Document& proposal);

    AuthService& _auth;
    ClassProposalService _proposals;
    ClassroomService _classes;
    StudentService _students;
    TeacherProfileService _teachers;
    RoomService _rooms;
    CenterService _centers;
    std::vector<Document> _pending;
    std::vector<Document> _history;
    QPushButton* _create_button = nullptr;
    QTabWidget* _tabs = nullptr;
    QTableWidget* _pending_table = nullptr;
    QTableWidget* _history_table = nullptr;
};
