#pragma once

#include "core/value.h"
#include "services/center_service.h"
#include "services/user_service.h"
#include "widgets/list_page_shell.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AuthService;
class MongoLocalBackupWorker;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QThread;
class QToolButton;

// The operator's page of menu key `centers`: every center with its
// administrator accounts, and every operation on centers, their
// administrators and their campuses. The services hold every rule; the page
// asks, calls and shows their answers.
class CentersView : public QWidget {
    Q_OBJECT
public:
    // One center as the page lists it. A multi-campus center has group
    // administrators and no administrator; a single-campus one the reverse.
    struct CenterRow {
        Document center;
        std::optional<Document> admin;
        std::vector<Document> group_admins;
    };

    explicit CentersView(AuthService& auth, QWidget* parent = nullptr);
    ~CentersView() override;

    // Reloads every center and its accounts and applies the search again.
    void refresh();
    // The create-center form, for the operator only.
    Q_INVOKABLE void open_create_dialog();

    const std::vector<CenterRow>& rows() const { return _rows; }
    QTableWidget* table() const { return _table; }
    QLineEdit* search_field() const { return _search; }
    QToolButton* search_button() const { return _search_button; }
    QToolButton* clear_button() const { return _clear_button; }
    QWidget* empty_panel() const { return _empty_panel; }
    QPushButton* quick_button() const { return _quick_button; }
    QPushButton* import_button() const { return _import_button; }
    QPushButton* export_button() const { return _export_button; }
    QPushButton* create_button() const { return _create_button; }
    QPushButton* mongo_backup_button() const { return _mongo_backup_button; }
    QLabel* mongo_status_label() const { return _mongo_status; }
    bool mongo_backup_running() const { return !_mongo_worker.isNull(); }
    // True while the status line is still being read.
    bool mongo_status_pending() const;

private:
    void _reload();
    void _apply_search();
    void _fill_table(const std::vector<const CenterRow*>& rows);
    QWidget* _row_actions(const CenterRow& row, int& width);
    bool _is_operator() const;
    CenterActor _center_actor() const;
    UserActor _user_actor() const;

    void _on_create();
    void _on_quick_create();
    void _on_import_excel();
    void _on_export_accounts();
    void _on_mongo_backup();
    void _on_mongo_backup_finished(bool ok, const QString& message);
    // Reads the local copy's status on a thread of its own: the local server's
    // connection time-outs must not freeze the window.
    void _read_mongo_status();
    void _on_edit(const Document& center);
    void _on_add_admin(const Document& center);
    void _on_edit_admin(const Document& admin);
    void _on_reset_admin_password(const Document& admin);
    void _on_upgrade(const Document& center);
    void _on_add_group_admin(const Document& center);
    void _on_group_admins(const CenterRow& row);
    void _on_campuses(const Document& center);
    void _on_toggle_lock(const Document& center);
    void _on_delete(const Document& center);
    // Writes the center's data to a file the operator picks; false when the
    // operator cancelled or the backup failed (reported here).
    bool _backup_before_delete(const Document& center);

    AuthService& _auth;
    CenterService _centers;
    UserService _users;
    ListPageShell _shell;
    std::function<void()> _reload_method;

    QPushButton* _quick_button = nullptr;
    QPushButton* _import_button = nullptr;
    QPushButton* _export_button = nullptr;
    QPushButton* _create_button = nullptr;
    QPushButton* _mongo_backup_button = nullptr;
    QLabel* _mongo_status = nullptr;
    QPointer<MongoLocalBackupWorker> _mongo_worker;
    QThread* _status_reader = nullptr;
    bool _status_again = false;
    QLineEdit* _search = nullptr;
    QToolButton* _search_button = nullptr;
    QToolButton* _clear_button = nullptr;
    QWidget* _empty_panel = nullptr;
    QTableWidget* _table = nullptr;

    std::vector<CenterRow> _rows;
};
