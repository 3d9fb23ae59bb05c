#pragma once

#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The form of one entrance or exit assessment. It stores nothing itself: the
// caller hands get_data to the placement service.
//
// A saved record keeps its student, so an edit shows that student alone in a
// locked box. A new exit assessment needs the teacher's comment: "Lưu" warns
// and keeps the form open, with everything typed, until one is given.
class PlacementDialog : public FormDialog {
    Q_OBJECT
public:
    // `students` are the student documents offered for a new record; an edit
    // names its student from them, or by its id when it is not among them.
    explicit PlacementDialog(const std::vector<Document>& students,
                             const QString& placement_type = QStringLiteral("entrance"),
                             const std::optional<Document>& record = std::nullopt, QWidget* parent = nullptr);

    // `student_id`, `placement_type`, `assessment_date`, `level`,
    // `overall_score`, `teacher_name`, `subject_scores`, `teacher_comment`
    // and `notes`, as save_record takes them.
    Document get_data() const;

    QComboBox* student_box() const { return _student; }
    QLineEdit* date_edit() const { return _date; }
    QLineEdit* level_edit() const { return _level; }
    QLineEdit* overall_edit() const { return _overall; }
    QLineEdit* teacher_edit() const { return _teacher; }
    QPlainTextEdit* subjects_edit() const { return _subjects; }
    // Null for an entrance assessment.
    QPlainTextEdit* comment_edit() const { return _comment; }
    QPlainTextEdit* notes_edit() const { return _notes; }

private:
    void _build_student_box(const std::vector<Document>& students);
    void _save();

    QString _placement_type;
    std::optional<Document> _record;

    QComboBox* _student = nullptr;
    QLineEdit* _date = nullptr;
    QLineEdit* _level = nullptr;
    QLineEdit* _overall = nullptr;
    QLineEdit* _teacher = nullptr;
    QPlainTextEdit* _subjects = nullptr;
    QPlainTextEdit* _comment = nullptr;
    QPlainTextEdit* _notes = nullptr;
};
