#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/branch_service.h"
#include "services/center_service.h"
#include "services/classroom_service.h"
#include "services/settings_service.h"
#include "services/student_delete_worker.h"
#include "services/student_service.h"
#include "widgets/list_page_shell.h"

#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AuthService;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QToolButton;

// The page of menu key `students`: the students of the user's scope, a page
// of 50 at a time and newest first, found by keyword and admission years,
// with the student form, a student's classes, the import, the list export,
// adding to a class and the deletion of ticked students, which runs on a
// worker thread. Every read and change goes through the student service; the
// group administrator only looks and exports.
class StudentsView : public QWidget {
    Q_OBJECT
public:
    explicit StudentsView(AuthService& auth, QWidget* parent = nullptr);
    // Waits for a running deletion: its thread must not outlive the page.
    ~StudentsView() override;

    // Reloads the current page under the page's loading cover.
    void refresh();

    bool is_view_only() const;
    qint64 page_index() const { return _page; }
    qint64 total() const { return _total; }
    // The students of the current page, in table order.
    const std::vector<Document>& rows() const { return _rows; }
    // The ids of the ticked rows, in table order.
    QStringList ticked_ids() const;
    // The number of reloads that have run to the end.
    int reload_count() const { return _reload_count; }
    // The bulk deletion under way, if any.
    DeleteStudentsWorker* delete_worker() const { return _worker; }
    QProgressDialog* delete_progress() const { return _progress; }

    const ListPageShell& shell() const { return _shell; }
    QTableWidget* table() const { return _table; }
    QLineEdit* search_field() const { return _search; }
    QComboBox* year_from_combo() const { return _year_from; }
    QComboBox* year_to_combo() const { return _year_to; }
    QCheckBox* header_box() const { return _header_box; }
    QLabel* page_label() const { return _page_label; }
    QPushButton* previous_button() const { return _previous; }
    QPushButton* next_button() const { return _next; }
    QToolButton* search_button() const { return _search_button; }
    QToolButton* export_button() const { return _export_button; }
    QToolButton* import_button() const { return _import_button; }
    QToolButton* assign_button() const { return _assign_button; }
    QToolButton* create_button() const { return _create_button; }
    QToolButton* delete_button() const { return _delete_button; }

signals:
    // "Xem lớp" in a student's classes: the lesson screens take over; the
    // classes list is read again once the call returns. `read_only` for the
    // group administrator.
    void enter_class_requested(const QString& class_id, bool read_only);
    // Just before a bulk deletion's thread starts, with its progress window open.
    void delete_started(DeleteStudentsWorker* worker);

private:
    ActorScope _actor() const;
    StudentListFilter _filter() const;
    void _build();
    void _reload();
    void _fill_table();
    void _fill_row(int row, const Document& student, bool view_only);
    QWidget* _row_actions(const Document& student, bool view_only);
    void _place_header_box();
    void _sync_header_box();
    void _set_all_ticked(bool ticked);
    void _go_to_first_page();

    void _open_classes(const Document& student);
    void _on_create();
    void _on_edit(const Document& student);
    void _on_toggle(const Document& student);
    void _on_delete_one(const Document& student);
    void _on_delete_ticked();
    void _on_export();
    void _on_import();
    void _on_assign();
    void _start_delete_worker(const QStringList& ids);
    // The form for a new student (nothing) or an edited one; the data when accepted.
    std::optional<Document> _run_form(const std::optional<Document>& student);

    AuthService& _auth;
    StudentService _students;
    ClassroomService _classes;
    BranchService _branches;
    CenterService _centers;
    SettingsService _settings;
    ListPageShell _shell;
    std::function<void()> _reload_method;

    qint64 _page = 0;
    qint64 _total = 0;
    std::vector<Document> _rows;
    int _reload_count = 0;
    QPointer<DeleteStudentsWorker> _worker;
    QPointer<QProgressDialog> _progress;

    QLineEdit* _search = nullptr;
    QTimer* _search_timer = nullptr;
    QComboBox* _year_from = nullptr;
    QComboBox* _year_to = nullptr;
    QToolButton* _search_button = nullptr;
    QToolButton* _export_button = nullptr;
    QToolButton* _import_button = nullptr;
    QToolButton* _assign_button = nullptr;
    QToolButton* _create_button = nullptr;
    QToolButton* _delete_button = nullptr;
    QTableWidget* _table = nullptr;
    QCheckBox* _header_box = nullptr;
    QLabel* _page_label = nullptr;
    QPushButton* _previous = nullptr;
    QPushButton* _next = nullptr;
};
