#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/branch_service.h"
#include "services/campus_oversight_service.h"
#include "widgets/list_page_shell.h"

#include <QWidget>

#include <functional>
#include <vector>

class AuthService;
class QTableWidget;
class QToolButton;

// The page of menu key `branches`. For a center's owner or administrator it
// is the branch register (create, edit); for the group administrator the
// read-only overview of every campus with its people. The face is chosen
// from the role signed in when the page is built.
class BranchesView : public QWidget {
    Q_OBJECT
public:
    explicit BranchesView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads under the page's loading cover.
    void refresh();
    int reload_count() const { return _reload_count; }

    bool is_overview() const { return _overview; }
    QTableWidget* table() const { return _table; }
    QToolButton* create_button() const { return _create; }
    const ListPageShell& shell() const { return _shell; }

private:
    ActorScope _actor() const;
    void _reload();
    void _fill_register(const std::vector<Document>& branches);
    void _fill_overview(const std::vector<CampusSummary>& campuses);
    void _create_branch();
    void _edit_branch(const Document& branch);
    void _show_result(const ServiceResult& result);

    AuthService& _auth;
    bool _overview = false;
    BranchService _branches;
    CampusOversightService _oversight;
    ListPageShell _shell;
    std::function<void()> _reload_method;
    int _reload_count = 0;
    QTableWidget* _table = nullptr;
    QToolButton* _create = nullptr;
};
