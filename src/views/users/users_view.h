#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/user_service.h"
#include "widgets/list_page_shell.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class AuthService;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QToolButton;

// The page of menu key `users`. The operator looks over the accounts of every
// center and manages the administrators'; an owner or administrator manages
// the accounts of their own center. Every rule is the account service's: the
// page only shows its answers.
class UsersView : public QWidget {
    Q_OBJECT
public:
    // Label and role value of the operator's role filter, in offering order.
    struct RoleFilter {
        QString label;
        QString value;
    };
    static const std::vector<RoleFilter> ROLE_FILTERS;

    explicit UsersView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads the list for the signed-in role under the page's loading cover.
    void refresh();

    QTableWidget* table() const { return _table; }
    QLineEdit* search_field() const { return _search; }
    QComboBox* role_filter() const { return _role_filter; }
    QToolButton* create_button() const { return _create_button; }
    QToolButton* search_button() const { return _search_button; }
    QToolButton* clear_button() const { return _clear_button; }
    const ListPageShell& shell() const { return _shell; }

private:
    void _reload();
    void _apply_filter();
    void _setup_super_table();
    void _setup_center_table();
    void _fill_super_table(const std::vector<Document>& rows);
    void _fill_center_table(const std::vector<Document>& rows);
    void _fill_common_cells(int row, int first_column, const Document& user);
    void _fit_column(int column, int min_width);

    QWidget* _super_actions(const Document& user, int& leading_width);
    QWidget* _center_actions(const Document& user);

    void _on_create();
    void _on_edit(const Document& user);
    void _on_reset_password(const Document& user);
    void _on_toggle_active(const Document& user);
    void _on_delete(const Document& user);

    UserActor _actor() const;
    QString _campus_label(const Document& user);
    QString _search_text(const Document& user);
    void _ensure_branch_names();

    AuthService& _auth;
    UserService _service;
    ListPageShell _shell;
    std::function<void()> _reload_method;

    QLineEdit* _search = nullptr;
    QToolButton* _search_button = nullptr;
    QToolButton* _clear_button = nullptr;
    QComboBox* _role_filter = nullptr;
    QToolButton* _create_button = nullptr;
    QTableWidget* _table = nullptr;

    std::optional<UserRole> _mode;
    std::vector<Document> _all_users;
    std::vector<Document> _center_users;
    std::map<QString, QString> _branch_names;
    bool _branch_names_loaded = false;
};
