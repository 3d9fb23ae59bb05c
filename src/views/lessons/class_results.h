#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "reports/learning_result_image.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class GradeService;
class QPlainTextEdit;
class QPushButton;

// Shows one student's teacher remark, read-only until "Chỉnh sửa" (which a
// read-only dialog does not offer); accepted only through "Lưu".
class StudentRemarkDialog : public FormDialog {
    Q_OBJECT
public:
    StudentRemarkDialog(const QString& student_name, const QString& remark, bool read_only = false,
                        QWidget* parent = nullptr);

    QString get_remark() const;
    bool was_edited() const { return _edited; }

    QPlainTextEdit* remark_box() const { return _box; }
    QPushButton* edit_button() const { return _edit; }
    QPushButton* save_button() const { return _save; }
    QPushButton* close_button() const { return _close; }

private:
    void _start_editing();

    bool _edited = false;
    QPlainTextEdit* _box = nullptr;
    QPushButton* _edit = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _close = nullptr;
};

// Opens a student's remark and, when it was edited and saved, stores it in
// the class and puts it into the class row's `grade_report_remarks`. Gives
// the stored (trimmed) remark, so the caller's cache and button follow it;
// nothing when the dialog was closed without an edit or the save was
// refused (the refusal is shown, and the stored remark still stands).
std::optional<QString> open_student_remark(QWidget* parent, GradeService& grades, const ActorScope& actor,
                                           const QString& class_id, Document& class_row,
                                           const QString& student_id, const QString& student_name,
                                           const QString& remark, bool read_only);

// One learning result sheet to write.
struct ResultImageJob {
    QString path;
    QString student_name;
    StudentResultImageOptions options;
};

// The sheets of a class's active students, one file each in the folder,
// named "{NN}_{class}_{student}.png" by position: the center, grades,
// remarks and sessions are read once for the whole class. `teacher_name` is
// the main teacher's name as the class screen shows it ("—" counts as none).
std::vector<ResultImageJob> build_result_image_jobs(const ActorScope& actor, const QString& class_id,
                                                    const QString& class_name, const Document& class_row,
                                                    const QString& teacher_name,
                                                    const std::vector<Document>& students,
                                                    const QString& folder);

// "Xuất ảnh KQ" of the class screen: asks for a folder, confirms, then
// paints the sheets off the GUI thread behind a progress box that can stop
// between students. A student whose sheet fails is logged and skipped.
// Returns the paths written.
QStringList export_class_result_images(QWidget* parent, const ActorScope& actor, const QString& class_id,
                                       const QString& class_name, const Document& class_row,
                                       const QString& teacher_name);

// The summary after an export: the count, then the first 12 file names and
// "…" when more were written.
QString result_images_summary(const QStringList& written, int total);
