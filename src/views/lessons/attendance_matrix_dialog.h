#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/classroom_service.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class AttendanceService;
class QPushButton;
class QTabWidget;
class QTableWidget;

// Opens one attendance session for viewing and editing; true when the
// session was saved. The session dialog of the attendance area is installed
// here by the program; without one, sessions cannot be opened from the list.
using AttendanceSessionEditor =
    std::function<bool(QWidget* parent, AttendanceService& service, const ActorScope& actor,
                       const QString& class_id, const QString& class_name, const QString& session_id)>;
void set_attendance_session_editor(AttendanceSessionEditor editor);

// A class's attendance at a glance: students by sessions with per-student
// counts and, per session, how many attended; and the sessions one a row,
// each opening the session dialog. It only reads; sessions before a
// student's join day are blank and count nowhere.
class AttendanceMatrixDialog : public QDialog {
    Q_OBJECT
public:
    AttendanceMatrixDialog(AttendanceService& service, const ActorScope& actor, const QString& class_id,
                           const QString& class_name, QWidget* parent = nullptr);

    void reload();

    // The sessions shown, oldest first, and the students, as last loaded.
    const std::vector<Document>& sessions() const { return _sessions; }
    const std::vector<Document>& students() const { return _students; }

    QTabWidget* tabs() const { return _tabs; }
    QTableWidget* matrix() const { return _matrix; }
    QTableWidget* session_table() const { return _session_table; }
    QPushButton* refresh_button() const { return _refresh; }

    // The width of a session column for its tooltip text.
    static int session_column_width(const QString& tooltip);

private:
    void _fill_matrix(const Document& classroom);
    void _fill_session_list();
    void _edit_session(const QString& session_id);

    AttendanceService& _service;
    ClassroomService _classes;
    ActorScope _actor;
    QString _class_id;
    QString _class_name;
    std::vector<Document> _students;
    std::vector<Document> _sessions;

    QTabWidget* _tabs = nullptr;
    QTableWidget* _matrix = nullptr;
    QTableWidget* _session_table = nullptr;
    QPushButton* _refresh = nullptr;
};
