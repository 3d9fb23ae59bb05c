#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/attendance_service.h"
#include "services/curriculum_service.h"
#include "services/schedule_service.h"
#include "services/teacher_profile_service.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class AuthService;
class BusyRefresh;
class QComboBox;
class QLabel;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

// The page of menu key `attendance`: the actor's active classes of a school
// year and term, with taking attendance, a class's history and its monthly
// report per class, and the saved sessions below with their Excel export.
class AttendanceView : public QWidget {
    Q_OBJECT
public:
    explicit AttendanceView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads under the page's busy cover; returns at once.
    void refresh();
    // The reload itself; counted for tests.
    void reload();
    int reload_count() const { return _reload_count; }

    // The row actions, by class row.
    void take_attendance(int row);
    void open_history(int row);
    void export_report(int row);
    // The download button.
    void export_history();

    bool is_view_only() const;
    QComboBox* year_combo() const { return _year; }
    QComboBox* semester_combo() const { return _semester; }
    QComboBox* history_class_combo() const { return _history_class; }
    QLabel* subtitle_label() const { return _subtitle; }
    QTableWidget* class_table() const { return _classes_table; }
    QTableWidget* history_table() const { return _history_table; }
    QToolButton* export_button() const { return _export; }
    const std::vector<Document>& classes() const { return _classes; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ActorScope _actor() const;
    void _fill_term_choices();
    void _on_term_changed(QComboBox* combo, const QString& term_type, const QString& title,
                          const QString& prompt);
    void _refresh_history();
    QString _teacher_name(const ActorScope& actor, const Document& cls) const;

    AuthService& _auth;
    AttendanceService _service;
    TeacherProfileService _teachers;
    CurriculumService _curriculum;
    ScheduleService _schedule;
    bool _term_defaults_applied = false;
    int _reload_count = 0;
    std::vector<Document> _classes;
    std::function<void()> _reload_method;
    BusyRefresh* _busy = nullptr;

    QLabel* _subtitle = nullptr;
    QVBoxLayout* _root = nullptr;
    QComboBox* _year = nullptr;
    QComboBox* _semester = nullptr;
    QTableWidget* _classes_table = nullptr;
    QComboBox* _history_class = nullptr;
    QToolButton* _export = nullptr;
    QTableWidget* _history_table = nullptr;
};

// The report's proposed file name part: letters and digits of any script,
// ".", "_" and "-" kept, everything else "_".
QString attendance_file_name_part(const QString& class_name);
