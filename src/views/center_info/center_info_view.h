#pragma once

#include "models/bank_accounts.h"
#include "services/center_service.h"
#include "services/file_service.h"

#include <QWidget>

#include <vector>

class AuthService;
class FilePickerWidget;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The page of menu key `center_info`: the center's own name, address, tax
// code, logo and receiving bank accounts. Account edits stay in the page's
// working list until "Lưu thông tin" writes everything at once; leaving the
// page with changes not written asks first. Only the
// center's owners and administrators may change anything; everyone else
// sees the page read-only.
class CenterInfoView : public QWidget {
    Q_OBJECT
public:
    explicit CenterInfoView(AuthService& auth, QWidget* parent = nullptr);

    void refresh();

    // The row operations, also reached through each row's action cell.
    void add_account();
    void edit_account(int row);
    void make_default(int row);
    void remove_account(int row);
    // True when everything was stored.
    bool save();

    // Whether the form differs from what was last loaded or saved.
    bool has_unsaved_changes() const;
    // Asked before the page is left: with unsaved changes the user saves
    // them, drops them or stays. True when the page may be left.
    bool confirm_leave();

    const std::vector<BankAccount>& accounts() const { return _accounts; }
    QLineEdit* name_edit() const { return _name; }
    QLineEdit* address_edit() const { return _address; }
    QLineEdit* tax_code_edit() const { return _tax_code; }
    QTableWidget* accounts_table() const { return _table; }
    FilePickerWidget* logo_picker() const { return _logo; }
    QPushButton* add_button() const { return _add; }
    QPushButton* save_button() const { return _save; }

private:
    bool _can_edit() const;
    void _rebuild_table();
    // Everything the form would store, to tell whether it changed.
    Document _form_state() const;

    AuthService& _auth;
    CenterService _centers;
    FileService _files;
    std::vector<BankAccount> _accounts;
    Document _stored_state;
    QLineEdit* _name = nullptr;
    QLineEdit* _address = nullptr;
    QLineEdit* _tax_code = nullptr;
    QTableWidget* _table = nullptr;
    FilePickerWidget* _logo = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _save = nullptr;
};
