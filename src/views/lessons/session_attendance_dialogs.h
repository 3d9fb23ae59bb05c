#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/attendance_service.h"
#include "widgets/unsaved_changes.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

// The lesson being taught, as the class screen reads it from its controls:
// an attendance session is found again by the class, the day and the label.
struct SessionContext {
    QDate day;
    QString curriculum_session_id;  // empty for a lesson outside the curriculum
    QString label;
    QString display_text;  // the label with the lesson's content
};

// The day as attendance sessions store it: midnight at the start of the date.
Value session_day_value(const QDate& day);

// Attendance is taken for lessons that were held: a day after today is
// refused with a warning over `parent`. True when the day may be saved.
bool accept_attendance_day(QWidget* parent, const QDate& day);
// The answer of a successful save: information, or a warning when some
// students were left out of it (they joined the class after that day).
void show_attendance_saved(QWidget* parent, const ServiceResult& result);

// What both lesson dialogs share: one row per active student with a status
// choice and a note, loaded from the session already stored for the day and
// label (so a second opening corrects that session instead of starting over),
// and the save through the attendance service.
class SessionRollDialog : public FormDialog {
    Q_OBJECT
public:
    QTableWidget* table() const { return _table; }
    QComboBox* status_combo(int row) const;
    QLineEdit* note_edit(int row) const;
    // The stored session's id once known (loaded or saved).
    const std::optional<QString>& session_id() const { return _session_id; }

    // Every status back to present; notes stay.
    void mark_all_present();

protected:
    SessionRollDialog(AttendanceService& service, const ActorScope& actor, const QString& class_id,
                      const QString& class_name, const SessionContext& session, QWidget* parent);

    QVBoxLayout* root() const { return _root; }
    void add_session_line();
    // A caption at the left and the outlined buttons at its right.
    void add_caption_row(const QString& caption, const QList<QPushButton*>& buttons);
    void add_table();
    void add_footer(QPushButton* primary);
    // The stored session of the day and label, if any; fills the rows.
    std::optional<Document> load_rows();
    // Saves the rows with the teacher's note; closes accepted on success.
    void save(const QString& notes, bool ending);

    AttendanceService& _service;
    ActorScope _actor;
    QString _class_id;
    QString _class_name;
    SessionContext _session;

private:
    QVBoxLayout* _root = nullptr;
    QTableWidget* _table = nullptr;
    std::vector<QString> _student_ids;
    std::optional<QString> _session_id;
};

// "Điểm danh": takes or corrects the attendance of the lesson.
class ClassAttendanceDialog : public SessionRollDialog {
    Q_OBJECT
public:
    ClassAttendanceDialog(AttendanceService& service, const ActorScope& actor, const QString& class_id,
                          const QString& class_name, const SessionContext& session,
                          QWidget* parent = nullptr);

    // What "Lịch sử điểm danh" opens; without one the button does nothing.
    void set_history_hook(std::function<void(QWidget* parent)> hook) { _history_hook = std::move(hook); }
    QPushButton* history_button() const { return _history; }
    QPushButton* save_button() const { return _save; }

private:
    std::function<void(QWidget*)> _history_hook;
    QPushButton* _history = nullptr;
    QPushButton* _save = nullptr;
};

// "Kết thúc buổi": the attendance and the teacher's note; ending closes the
// session for good.
class EndSessionDialog : public SessionRollDialog {
    Q_OBJECT
public:
    EndSessionDialog(AttendanceService& service, const ActorScope& actor, const QString& class_id,
                     const QString& class_name, const SessionContext& session, QWidget* parent = nullptr);

    QPlainTextEdit* note_box() const { return _note; }
    QPushButton* end_button() const { return _end; }

private:
    void _on_end();

    QPlainTextEdit* _note = nullptr;
    QPushButton* _end = nullptr;
};
