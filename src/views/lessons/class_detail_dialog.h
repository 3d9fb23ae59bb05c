#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/attendance_service.h"
#include "services/classroom_service.h"
#include "services/curriculum_service.h"
#include "services/student_service.h"
#include "services/teacher_profile_service.h"
#include "views/lessons/session_attendance_dialogs.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AuthService;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

// What a tool of the class screen is opened with.
struct ClassToolContext {
    QWidget* parent = nullptr;
    AuthService* auth = nullptr;
    ActorScope actor{};
    QString class_id;
    QString class_name;
    // The screen's class row, with the remarks saved since it was read.
    Document class_row;
    // The main teacher as the header shows it; "—" when unknown.
    QString teacher_name;
};

// A student's remark as the "Nhận xét" button offers it.
struct RemarkRequest {
    QString student_id;
    QString student_name;  // "Học viên" when the student has none
    QString remark;        // trimmed
    bool read_only = false;
};

// The class screen's tools that live in dialogs of their own. A tool whose
// hook is empty does nothing; default_class_detail_tools gives the
// program's own dialogs.
struct ClassDetailTools {
    // "Quản lý HV": true when the roster dialog closed accepted, so the list reloads.
    std::function<bool(const ClassToolContext&)> manage_students;
    std::function<void(const ClassToolContext&)> curriculum_files;   // "Bài giảng"
    std::function<void(const ClassToolContext&)> schedule;           // "Lịch học"
    std::function<void(const ClassToolContext&)> grades;             // "Điểm số"
    std::function<void(const ClassToolContext&)> export_results;     // "Xuất ảnh KQ"
    std::function<void(const ClassToolContext&)> attendance_matrix;  // "Lịch sử ĐD"
    std::function<void(const ClassToolContext&)> attendance_history;  // "Lịch sử điểm danh" of "Điểm danh"
    // "Nhận xét": the new remark (trimmed) once it was saved; nothing when
    // the dialog was closed without a save.
    std::function<std::optional<QString>(const ClassToolContext&, const RemarkRequest&)> remark;
};

struct ClassDetailOptions {
    QString curriculum_session_id{};
    QString session_label{};
    std::optional<QDate> session_day{};  // today when not given
    // No roster changes, remarks only read.
    bool read_only_students = false;
    // Only looking: no grades, result images, attendance or ending.
    bool read_only = false;
    ClassDetailTools tools{};
};

// The lesson screen of one class: its header, the session in progress (the
// day field and the session combo, read afresh by every action), the lesson
// tools and the active students with their remarks. A session that was
// already ended, or carries the teacher's note, is neither taken nor ended
// again from here.
class ClassDetailDialog : public QDialog {
    Q_OBJECT
public:
    ClassDetailDialog(AuthService& auth, const ActorScope& actor, const QString& class_id,
                      const Document& class_row, ClassDetailOptions options = {}, QWidget* parent = nullptr);

    // The session the controls name now.
    SessionContext session_context() const;
    // The closed attendance session that blocks the context, if any.
    std::optional<Document> find_closed_session(const SessionContext& context) const;

    // "Điểm danh" and "Kết thúc buổi".
    void take_attendance();
    void end_session();
    void open_student_profile(int row);
    void open_remark(int row);

    bool is_read_only() const { return _read_only; }
    bool is_read_only_students() const { return _read_only_students; }
    // The tool buttons shown, left to right.
    QList<QPushButton*> tool_buttons() const;
    QPushButton* tool_button(const QString& text) const;
    QDateEdit* day_field() const { return _day; }
    QComboBox* session_combo() const { return _combo; }
    QLabel* session_hint() const { return _hint; }
    QLabel* header_line() const { return _header_line; }
    QLabel* plan_line() const { return _plan_line; }
    QLabel* count_label() const { return _count; }
    QTableWidget* student_table() const { return _table; }
    const Document& class_row() const { return _class_row; }
    const QHash<QString, QString>& remarks() const { return _remarks; }

private:
    void _build();
    void _load_combo();
    void _load_students();
    void _refresh_hint();
    void _follow_day();
    void _set_remark_button(int row, const QString& remark);
    bool _require_label(const SessionContext& context);
    ClassToolContext _tool_context();
    void _run_tool(const std::function<void(const ClassToolContext&)>& hook);

    AuthService& _auth;
    ActorScope _actor;
    QString _class_id;
    Document _class_row;
    QString _class_name;
    ClassDetailOptions _options;
    bool _read_only = false;
    bool _read_only_students = false;
    QString _teacher_name;
    QString _assistant_name;

    ClassroomService _classes;
    StudentService _students;
    CurriculumService _curriculum;
    TeacherProfileService _teachers;
    AttendanceService _attendance;

    std::vector<Document> _items;
    std::vector<Document> _student_rows;
    QHash<QString, QString> _remarks;

    QLabel* _header_line = nullptr;
    QLabel* _plan_line = nullptr;
    QDateEdit* _day = nullptr;
    QComboBox* _combo = nullptr;
    QLabel* _hint = nullptr;
    QList<QPushButton*> _tools;
    QLabel* _count = nullptr;
    QTableWidget* _table = nullptr;
};
