#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/holiday_service.h"
#include "widgets/list_page_shell.h"

#include <QWidget>

#include <functional>

class AuthService;
class QComboBox;
class QTableWidget;
class QToolButton;

// The page of menu key `holidays`: the center's holidays of one year (or of
// all years), in the order of their start text.
class HolidaysView : public QWidget {
    Q_OBJECT
public:
    explicit HolidaysView(AuthService& auth, QWidget* parent = nullptr);

    void refresh();
    // How many reloads have run; tests wait on it.
    int reload_count() const { return _reload_count; }

    QTableWidget* table() const { return _table; }
    QComboBox* year_filter() const { return _year; }
    QToolButton* create_button() const { return _create; }
    const ListPageShell& shell() const { return _shell; }

private:
    ActorScope _actor() const;
    void _reload();
    void _create_holiday();
    void _edit_holiday(const Document& holiday);
    void _delete_holiday(const Document& holiday);
    void _show_result(const ServiceResult& result);

    AuthService& _auth;
    HolidayService _service;
    ListPageShell _shell;
    std::function<void()> _reload_method;
    int _reload_count = 0;
    QComboBox* _year = nullptr;
    QTableWidget* _table = nullptr;
    QToolButton* _create = nullptr;
};
