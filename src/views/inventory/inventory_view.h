#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/center_service.h"
#include "services/inventory_service.h"
#include "widgets/list_page_shell.h"

#include <QWidget>

class AuthService;
class QTableWidget;
class QToolButton;

// The stock page of menu key `inventory`: the products of the actor's center
// with their stock and its value, the product form, goods receipts and
// issues, their histories and the stock movement workbook. Every rule is the
// service's; a group administrator only looks.
class InventoryView : public QWidget {
    Q_OBJECT
public:
    explicit InventoryView(AuthService& auth, QWidget* parent = nullptr);

    // Reloads the product table.
    void refresh();

    QTableWidget* table() const { return _table; }
    QToolButton* receipt_history_button() const { return _receipt_history_button; }
    QToolButton* issue_history_button() const { return _issue_history_button; }
    QToolButton* xnt_button() const { return _xnt_button; }
    QToolButton* receipt_button() const { return _receipt_button; }
    QToolButton* issue_button() const { return _issue_button; }
    QToolButton* create_button() const { return _create_button; }
    const ListPageShell& shell() const { return _shell; }

private:
    ActorScope _actor() const;
    bool _read_only() const;
    QWidget* _row_actions(const Document& product);
    // Shows the service's answer and reloads after a success.
    void _show_result(const ServiceResult& result);

    void _create_product();
    void _edit(const Document& product);
    void _delete(const Document& product);
    void _import_stock();
    void _export_stock();
    void _show_receipts();
    void _show_issues();
    void _export_xnt();

    AuthService& _auth;
    InventoryService _service;
    CenterService _centers;
    ListPageShell _shell;

    QTableWidget* _table = nullptr;
    QToolButton* _receipt_history_button = nullptr;
    QToolButton* _issue_history_button = nullptr;
    QToolButton* _xnt_button = nullptr;
    QToolButton* _receipt_button = nullptr;
    QToolButton* _issue_button = nullptr;
    QToolButton* _create_button = nullptr;
};
