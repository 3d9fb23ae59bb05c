#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/attendance_service.h"
#include "widgets/unsaved_changes.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

struct AttendanceSessionOptions {
    bool read_only = false;
};

// Takes, corrects or shows one attendance session of a class: the day, the
// curriculum session taught, the teacher's comment and a status per active
// student. Students who had not yet joined the class on the chosen day are
// shown greyed out and get no record.
class AttendanceSessionDialog : public FormDialog {
    Q_OBJECT
public:
    AttendanceSessionDialog(AttendanceService& service, const ActorScope& actor, const QString& class_id,
                            const QString& class_name, const std::optional<QString>& session_id = {},
                            QWidget* parent = nullptr, AttendanceSessionOptions options = {});

    // "Đánh dấu tất cả có học (X)": every enrolled student's choice to present.
    void mark_all_present();
    // "Lưu điểm danh": accepted after a successful save.
    void save();

    bool is_read_only() const { return _read_only; }
    QDateEdit* date_field() const { return _date; }
    QComboBox* curriculum_combo() const { return _curriculum; }
    QLabel* hint_label() const { return _hint; }
    // Shown while a row is shaded for a student not yet in the class.
    QLabel* late_legend() const { return _late_legend; }
    QPlainTextEdit* comment_box() const { return _comment; }
    QTableWidget* table() const { return _table; }
    QPushButton* mark_all_button() const { return _mark_all; }
    QPushButton* save_button() const { return _save; }  // null when read only
    // The row's status choice, null for a student not enrolled on the day.
    QComboBox* status_combo(int row) const;
    QLineEdit* note_edit(int row) const;
    bool is_row_enrolled(int row) const;

private:
    struct StudentRow {
        QString student_id;
        QComboBox* status = nullptr;
        QLineEdit* note = nullptr;
        bool enrolled = false;
    };

    void _build(const QString& class_name);
    void _load_session();
    void _fill_curriculum();
    void _update_hint();
    // The open session already stored for the day and the chosen lesson, for
    // a new session: its records are the starting point, never all present.
    void _adopt_stored_session();
    void _rebuild_rows();
    void _store_records(const Document& session);

    AttendanceService& _service;
    ActorScope _actor;
    QString _class_id;
    std::optional<QString> _session_id;
    bool _read_only = false;
    Document _classroom;
    std::vector<Document> _students;
    QHash<QString, Document> _records;
    // Which stored session the records of a new session were taken from.
    std::optional<QString> _adopted_id;
    QString _remembered_label;
    QString _remembered_curriculum_id;
    // The choice that keeps a stored session's own label and link, when no
    // lesson of the curriculum is that session's (-1 when there is none).
    int _kept_index = -1;
    std::vector<Document> _curriculum_items;
    std::vector<StudentRow> _rows;

    QDateEdit* _date = nullptr;
    QComboBox* _curriculum = nullptr;
    QLabel* _hint = nullptr;
    QLabel* _late_legend = nullptr;
    QPlainTextEdit* _comment = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _mark_all = nullptr;
    QPushButton* _save = nullptr;
};
