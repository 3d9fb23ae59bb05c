#pragma once

#include "core/value.h"
#include "services/classroom_service.h"
#include "services/grade_service.h"
#include "services/teacher_profile_service.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class AuthService;
class BusyRefresh;
class GradeReportPanel;
class QComboBox;
class QTabWidget;
class QTableWidget;

// The page of menu key `learning`: the active classes of the chosen school
// year and semester, each opening its grade board, and the grade report of
// the same classes in the second tab. Loads nothing until refresh.
class LearningView : public QWidget {
    Q_OBJECT
public:
    explicit LearningView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads under the page's loading cover, on the next turn of the event loop.
    void refresh();
    // "Bảng điểm" of the row; reloads the page when the board closes with "Đóng".
    void open_board(int row);

    QComboBox* year_combo() const { return _year; }
    QComboBox* semester_combo() const { return _semester; }
    QTabWidget* tabs() const { return _tabs; }
    QTableWidget* class_table() const { return _table; }
    GradeReportPanel* report_panel() const { return _report; }
    const std::vector<Document>& classes() const { return _classes; }

private:
    void _reload_term_filters();
    void _reload();
    // Gives the rows from _pending_row on their "Bảng điểm" buttons for a
    // few tens of milliseconds, then the rest on later turns of the event
    // loop; a later reload's round stops an earlier one.
    void _add_board_buttons(quint64 round);

    AuthService& _auth;
    GradeService _grades;
    TeacherProfileService _teachers;
    ClassroomService _classrooms;
    std::vector<Document> _classes;
    bool _defaults_applied = false;
    // A reload started while an earlier one waits on its reads is newer.
    quint64 _reload_serial = 0;
    quint64 _draw_round = 0;
    int _pending_row = 0;
    int _action_width = 0;

    BusyRefresh* _busy = nullptr;
    std::function<void()> _refresh_method;
    QComboBox* _year = nullptr;
    QComboBox* _semester = nullptr;
    QTabWidget* _tabs = nullptr;
    QTableWidget* _table = nullptr;
    GradeReportPanel* _report = nullptr;
};
