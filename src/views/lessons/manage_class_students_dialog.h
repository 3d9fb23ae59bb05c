#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/service_result.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class ClassroomService;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;
class StudentService;

// Edits one class's roster: ticks in the lower table add the center's active
// students, ticks in the class table record leaves, move one student or show
// histories. Each change goes through the roster operations of the classes
// service one student at a time, and the tables are reloaded after it. In
// view-only mode it shows the roster alone. "Đóng" accepts, so the caller
// reloads after every use.
class ManageClassStudentsDialog : public QDialog {
    Q_OBJECT
public:
    ManageClassStudentsDialog(ClassroomService& classes, StudentService& students, const ActorScope& actor,
                              const QString& class_id, bool read_only = false, QWidget* parent = nullptr);

    // The class's students as last loaded, and the addable students after
    // the search, both in table order.
    const std::vector<Document>& class_rows() const { return _class_rows; }
    const std::vector<Document>& shown_pool() const { return _shown_pool; }
    // The ids of the ticked rows of a table, in table order.
    static QStringList ticked_ids(const QTableWidget* table);
    static void set_all_ticked(QTableWidget* table, bool ticked);

    QTableWidget* class_table() const { return _class_table; }
    QTableWidget* pool_table() const { return _pool_table; }  // null in view-only mode
    QDateEdit* join_day_edit() const { return _join_day; }    // null in view-only mode
    QLineEdit* search_field() const { return _search; }       // null in view-only mode

    void reload();
    void add_ticked();
    void leave_ticked();
    void transfer_ticked();
    void show_transfer_history();
    void show_leave_history();

private:
    QTableWidget* _make_table(const QString& object_name);
    void _fill(QTableWidget* table, const std::vector<Document>& students);
    void _apply_search();
    QString _class_name() const;
    // The ticked students of the class table, in table order.
    std::vector<Document> _ticked_class_students() const;
    // Makes the roster call for each id in order, then reports how many took
    // (success_text's %1) and the last refusal, and reloads.
    void _run_batch(const QStringList& ids, const std::function<ServiceResult(const QString&)>& call,
                    const QString& success_text);

    ClassroomService& _classes;
    StudentService& _students;
    ActorScope _actor;
    QString _class_id;
    bool _read_only = false;
    std::vector<Document> _class_rows;
    std::vector<Document> _pool;
    std::vector<Document> _shown_pool;

    QTableWidget* _class_table = nullptr;
    QTableWidget* _pool_table = nullptr;
    QLineEdit* _search = nullptr;
    QDateEdit* _join_day = nullptr;
};
