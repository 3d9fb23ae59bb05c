#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/room_service.h"
#include "widgets/list_page_shell.h"

#include <QWidget>

#include <functional>

class AuthService;
class QTableWidget;
class QToolButton;

// The page of menu key `rooms`: the center's active rooms, which the slot
// forms offer and the clash check compares by name. Every rule is the
// room service's; the page shows its answers and reloads.
class RoomsView : public QWidget {
    Q_OBJECT
public:
    explicit RoomsView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads under the page's loading cover.
    void refresh();
    // How many reloads have run; tests wait on it.
    int reload_count() const { return _reload_count; }

    QTableWidget* table() const { return _table; }
    QToolButton* create_button() const { return _create; }
    const ListPageShell& shell() const { return _shell; }

private:
    ActorScope _actor() const;
    void _reload();
    void _create_room();
    void _edit_room(const Document& room);
    void _delete_room(const Document& room);
    void _show_result(const ServiceResult& result);

    AuthService& _auth;
    RoomService _service;
    ListPageShell _shell;
    std::function<void()> _reload_method;
    int _reload_count = 0;
    QTableWidget* _table = nullptr;
    QToolButton* _create = nullptr;
};
