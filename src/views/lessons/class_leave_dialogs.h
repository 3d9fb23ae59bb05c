#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/classroom_service.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// Asks for the day, reason and notes of one or more students leaving a class.
// It records nothing: the caller records the leave of each student.
class LeaveClassDialog : public FormDialog {
    Q_OBJECT
public:
    LeaveClassDialog(const QStringList& student_names, const QString& class_name, QWidget* parent = nullptr);

    // The picked day as dd/mm/yyyy, the trimmed reason and notes.
    RosterEventDetails get_data() const;

    QLabel* intro_label() const { return _intro; }
    QDateEdit* date_edit() const { return _date; }
    QLineEdit* reason_field() const { return _reason; }
    QPlainTextEdit* notes_field() const { return _notes; }
    QPushButton* confirm_button() const { return _confirm; }

private:
    void _confirm_leave();

    QLabel* _intro = nullptr;
    QDateEdit* _date = nullptr;
    QLineEdit* _reason = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QPushButton* _confirm = nullptr;
};

// Which history a history dialog lists: a student's across all classes, else
// a class's, else every record of the actor's center that it may see.
struct RosterHistoryFilter {
    QString student_id{};
    QString class_id{};
};

// The leave records, newest first, with their export to a workbook.
class LeaveHistoryDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString DEFAULT_TITLE = QStringLiteral("Lịch sử nghỉ học");

    LeaveHistoryDialog(ClassroomService& classes, const ActorScope& actor,
                       const RosterHistoryFilter& filter = {}, const QString& title = DEFAULT_TITLE,
                       QWidget* parent = nullptr);

    const std::vector<Document>& rows() const { return _rows; }
    QTableWidget* table() const { return _table; }
    QPushButton* export_button() const { return _export; }

    // Writes the rows shown into a workbook the user names.
    void export_excel();

private:
    std::vector<Document> _rows;
    QTableWidget* _table = nullptr;
    QPushButton* _export = nullptr;
};

// Moves one student from its class to another the actor may see; accepted
// only once the move was made.
class TransferClassDialog : public FormDialog {
    Q_OBJECT
public:
    TransferClassDialog(ClassroomService& classes, const ActorScope& actor, const Document& student,
                        const QString& source_class_id, const QString& source_class_name,
                        QWidget* parent = nullptr);

    QComboBox* target_combo() const { return _target; }
    QLineEdit* date_field() const { return _date; }
    QLineEdit* reason_field() const { return _reason; }
    QLineEdit* notes_field() const { return _notes; }
    QPushButton* transfer_button() const { return _transfer; }

private:
    void _transfer_student();

    ClassroomService& _classes;
    ActorScope _actor;
    QString _student_id;
    QString _source_class_id;
    QComboBox* _target = nullptr;
    QLineEdit* _date = nullptr;
    QLineEdit* _reason = nullptr;
    QLineEdit* _notes = nullptr;
    QPushButton* _transfer = nullptr;
};

// The transfer records, newest first, moves out of and into a class alike.
class TransferHistoryDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString DEFAULT_TITLE = QStringLiteral("Lịch sử chuyển lớp");

    TransferHistoryDialog(ClassroomService& classes, const ActorScope& actor,
                          const RosterHistoryFilter& filter = {}, const QString& title = DEFAULT_TITLE,
                          QWidget* parent = nullptr);

    QTableWidget* table() const { return _table; }

private:
    QTableWidget* _table = nullptr;
};
