#pragma once

#include "access/actor_scope.h"
#include "services/attendance_service.h"
#include "services/branch_service.h"
#include "services/business_report_service.h"
#include "services/center_service.h"
#include "services/classroom_service.h"
#include "services/curriculum_service.h"
#include "services/grade_service.h"
#include "services/schedule_service.h"
#include "services/student_service.h"
#include "services/teacher_profile_service.h"
#include "views/reports/report_dialogs.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class AuthService;
class MonthlyPackageWorker;
class QComboBox;
class QFrame;
class QLabel;
class QProgressDialog;
class QPushButton;

// Every character but letters, digits, ".", "_" and "-" becomes "_".
QString file_safe_label(const QString& text);

// The reports page of menu key `reports`: one row per exportable report of
// the signed-in user's center, the whole-month package and, for a group
// administrator of several campuses, the campus whose data every page shows.
// Each row reads its data afresh when used; nothing is kept between actions.
class ReportsView : public QWidget {
    Q_OBJECT
public:
    explicit ReportsView(AuthService& auth, QWidget* parent = nullptr);
    // A package still being written is cancelled and waited for.
    ~ReportsView() override;

    // Re-synchronises the campus bar; reports load only when used.
    void refresh();

    QWidget* scope_bar() const { return _scope_bar; }
    QComboBox* scope_combo() const { return _scope_combo; }
    QLabel* scope_hint() const { return _scope_hint; }
    QLabel* subtitle() const { return _subtitle; }
    QComboBox* month_combo() const { return _month; }
    QComboBox* year_combo() const { return _year; }
    QPushButton* month_export_button() const { return _month_export; }
    // The package being written, if any.
    MonthlyPackageWorker* package_worker() const { return _worker; }

    void export_students();
    void export_students_by_teacher();
    void export_attendance();
    void export_grades(bool by_student);
    void export_teaching_log();
    void export_profit_report();
    void export_month_package();

signals:
    void branch_scope_changed();

private:
    ActorScope _actor() const;
    QString _center_name() const;
    // Profile id to full name, active teachers only.
    QHash<QString, QString> _active_teacher_names() const;
    QFrame* _report_row(const QString& text, const QString& object_name, std::function<void()> action);
    QFrame* _monthly_panel();
    void _on_scope_picked(int index);
    // The classes of a scope dialog; nothing, after saying why, when there
    // is no class, the dialog is cancelled or no class matches.
    std::optional<ReportScope> _choose_classes(const QString& no_class, const QString& title,
                                               const QString& hint);
    // Runs the writer; an error shows "Lỗi" with `prefix` and its text.
    bool _guarded(const QString& prefix, const std::function<void()>& write);
    void _package_finished();

    AuthService& _auth;
    BranchService _branches;
    StudentService _students;
    ClassroomService _classes;
    AttendanceService _attendance;
    GradeService _grades;
    CurriculumService _curriculum;
    ScheduleService _schedule;
    TeacherProfileService _teachers;
    CenterService _centers;
    BusinessReportService _business;

    QLabel* _subtitle = nullptr;
    QWidget* _scope_bar = nullptr;
    QComboBox* _scope_combo = nullptr;
    QLabel* _scope_hint = nullptr;
    QComboBox* _month = nullptr;
    QComboBox* _year = nullptr;
    QPushButton* _month_export = nullptr;
    MonthlyPackageWorker* _worker = nullptr;
    QPointer<QProgressDialog> _progress;
};
