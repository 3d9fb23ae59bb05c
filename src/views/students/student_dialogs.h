#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class SettingsService;

struct StudentDialogOptions {
    // (key, label) pairs offered by the status combo, as pipeline_status_choices gives them.
    std::vector<std::pair<QString, QString>> pipeline_choices{};
    QString center_id{};
    // Where a newly typed status is recorded; without it (or a center) nothing is written.
    SettingsService* settings = nullptr;
};

// The form of a new student or of an edited one. It stores nothing itself:
// the caller hands get_data to the student service. "Lưu" checks the name and
// the dates before it accepts.
class StudentDialog : public FormDialog {
    Q_OBJECT
public:
    // Nothing means a new student; `branches` are the campus documents offered
    // while the campus field is shown.
    StudentDialog(const std::optional<Document>& student, const std::vector<Document>& branches,
                  const StudentDialogOptions& options = {}, QWidget* parent = nullptr);

    // The form's record for create_student or update_student. A status typed
    // that is not offered yet becomes one of the center's statuses here.
    Document get_data();

private:
    void _build(const std::vector<Document>& branches);
    void _select_initial_status();
    QString _resolve_status();
    Array _guardians() const;
    void _save();

    std::optional<Document> _student;
    StudentDialogOptions _options;

    QLineEdit* _name = nullptr;
    QLineEdit* _code = nullptr;
    QLineEdit* _birth = nullptr;
    QLineEdit* _admission = nullptr;
    QComboBox* _status = nullptr;
    QLineEdit* _school_name = nullptr;
    QLineEdit* _school_class = nullptr;
    QComboBox* _branch = nullptr;
    QLineEdit* _address = nullptr;
    QLineEdit* _phone = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _fee_exemption = nullptr;
    QLineEdit* _guardian_name = nullptr;
    QLineEdit* _guardian_relation = nullptr;
    QLineEdit* _guardian_phone = nullptr;
    QLineEdit* _guardian_email = nullptr;
    QPlainTextEdit* _notes = nullptr;
};

// The running classes of the actor's scope whose roster holds the student,
// with the day the student joined each. Entering a class is left to whoever
// opened the dialog, which calls reload once the class screen closes.
class StudentClassesDialog : public QDialog {
    Q_OBJECT
public:
    StudentClassesDialog(const ActorScope& actor, const Document& student, QWidget* parent = nullptr);

    void reload();
    QTableWidget* table() const { return _table; }

signals:
    void enter_class_requested(const QString& class_id);

private:
    ActorScope _actor;
    Document _student;
    QTableWidget* _table = nullptr;
    // Class id of each row; empty for the row saying there is none.
    std::vector<QString> _row_ids;
};

// One student's record, read-only.
class StudentInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit StudentInfoDialog(const Document& student, QWidget* parent = nullptr);
};
