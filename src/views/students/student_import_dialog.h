#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "reports/student_import_excel.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class ClassroomService;
class QCloseEvent;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class SettingsService;
class StudentImportWorker;
class StudentService;

// One parsed row of the workbook as the preview shows it.
struct PreviewRow {
    StudentImportRow item{};
    bool will_import = false;
    // Before the import the row's parse messages; after a failed creation the service's message.
    QStringList blocking{};
    // Before the import the matched classes; after it the classes actually joined.
    std::vector<Document> class_ok{};
    QStringList class_errors{};
    // Unset before the import; true once its student exists, false when it was not created.
    std::optional<bool> imported{};
    // The student was found from an earlier, interrupted import and not created again.
    bool already_imported = false;

    QString status_label() const;
    QString detail() const;
    bool has_messages() const { return !blocking.isEmpty() || !class_errors.isEmpty(); }
};

// Enrols students in bulk from the import workbook: the blank template, a
// preview of every row with its problems and the classes it will join, and
// only then the import, which runs on its own thread. Accepted when at least
// one student was created while it was open.
class StudentImportDialog : public QDialog {
    Q_OBJECT
public:
    enum class Phase { Idle, Preview, Import, Done };
    static const QStringList STEPS;

    StudentImportDialog(const ActorScope& actor, StudentService& student_service,
                        ClassroomService& class_service, SettingsService* settings_service = nullptr,
                        QWidget* parent = nullptr);

    int imported_count() const { return _imported_count; }
    Phase phase() const { return _phase; }
    int current_step() const { return _step; }
    const QList<PreviewRow>& rows() const { return _rows; }

    QPushButton* template_button() const { return _template_button; }
    QPushButton* choose_button() const { return _choose_button; }
    QPushButton* confirm_button() const { return _confirm_button; }
    QPushButton* close_button() const { return _close_button; }
    QLabel* file_label() const { return _file_label; }
    QDateEdit* join_day_edit() const { return _join_day; }
    QLabel* status_line() const { return _status; }
    QLabel* hint_label() const { return _hint; }
    QComboBox* filter_box() const { return _filter; }
    QTableWidget* table() const { return _table; }
    QProgressBar* progress_bar() const { return _progress_bar; }
    // "Tổng dòng", "Sẽ / đã import", "Sẽ / đã xếp lớp", "Lỗi".
    QLabel* counter(int index) const { return _counters.value(index); }
    // The cancellable progress window; only while an import runs.
    QProgressDialog* progress_dialog() const { return _progress_dialog; }

public slots:
    void reject() override;

signals:
    // Just before the import's thread starts, with its progress window open.
    void import_started(StudentImportWorker* worker);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build();
    void _on_template();
    void _on_choose();
    void _load_preview();
    void _on_confirm();
    void _set_step(int step, const QString& message = {});
    void _update_counters();
    void _fill_table();
    bool _shown_by_filter(const PreviewRow& row) const;

    ActorScope _actor;
    // The screen's service; the import's own thread makes its own.
    StudentService& _student_service;
    ClassroomService& _class_service;
    SettingsService* _settings_service = nullptr;
    QString _file_path;
    // The content of the file as previewed, kept on the students it creates.
    QString _file_key;
    int _imported_count = 0;
    QList<PreviewRow> _rows;
    Phase _phase = Phase::Idle;
    int _step = 1;
    bool _importing = false;

    QPushButton* _template_button = nullptr;
    QPushButton* _choose_button = nullptr;
    QPushButton* _confirm_button = nullptr;
    QPushButton* _close_button = nullptr;
    QLabel* _file_label = nullptr;
    QDateEdit* _join_day = nullptr;
    QLabel* _status = nullptr;
    QLabel* _hint = nullptr;
    QComboBox* _filter = nullptr;
    QTableWidget* _table = nullptr;
    QProgressBar* _progress_bar = nullptr;
    QList<QLabel*> _chips;
    QList<QLabel*> _counters;
    QProgressDialog* _progress_dialog = nullptr;
};
