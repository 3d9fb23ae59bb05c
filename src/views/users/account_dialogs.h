#pragma once

#include "access/actor_scope.h"
#include "access/permissions.h"
#include "core/value.h"
#include "services/user_service.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The block of module checkboxes of a STAFF account.
struct PermissionsPanel {
    QFrame* card = nullptr;
    QLabel* count_label = nullptr;
    QPushButton* select_all = nullptr;
    QPushButton* clear_all = nullptr;
    // Permission key -> its box.
    std::map<QString, QCheckBox*> boxes;

    // The ticked keys in the options' order.
    QStringList checked_keys() const;
    void set_checked(const QStringList& keys);
};

struct PermissionsPanelOptions {
    QString title;
    QStringList selected{};
    // Tick the default modules when nothing is selected.
    bool defaults = false;
};
PermissionsPanel build_permissions_panel(const PermissionsPanelOptions& options, QWidget* parent);

// What the two create dialogs hand back. Name, user name and e-mail are
// trimmed; the password is exactly as typed.
struct NewAccountData {
    QString full_name;
    QString username;
    QString password;
    QString email;
    UserRole role = UserRole::STAFF;
    QString center_id;
    // STAFF: the ticked keys; every other role: empty.
    QStringList permissions;
    // TEACHER, and STAFF or ACCOUNTANT, respectively; nothing when none was
    // chosen.
    std::optional<QString> teacher_profile_id;
    std::optional<QString> staff_profile_id;
};

// The users screen's create dialog for owners and administrators.
class CreateUserDialog : public FormDialog {
    Q_OBJECT
public:
    CreateUserDialog(UserRole actor_role, const QString& center_id, const QString& center_name,
                     const ActorScope& actor, bool multi_campus = false, QWidget* parent = nullptr);

    NewAccountData get_data() const;

    QLineEdit* name_edit() const { return _name_edit; }
    QLineEdit* username_edit() const { return _username_edit; }
    QLineEdit* password_edit() const { return _password_edit; }
    QLineEdit* email_edit() const { return _email_edit; }
    QComboBox* role_combo() const { return _role_combo; }
    QPushButton* random_button() const { return _random_button; }
    QGroupBox* profile_box() const { return _profile_box; }
    QComboBox* profile_combo() const { return _profile_combo; }
    QLabel* profile_status() const { return _profile_status; }
    const PermissionsPanel& permissions_panel() const { return _perms; }
    QPushButton* submit_button() const { return _submit_button; }
    QPushButton* cancel_button() const { return _cancel_button; }

private:
    UserRole _selected_role() const;
    void _on_role_changed();
    void _load_profiles(UserRole role);
    void _on_profile_chosen();
    void _on_submit();

    UserRole _actor_role;
    QString _center_id;
    QString _center_name;
    ActorScope _actor;
    bool _multi_campus;

    QLineEdit* _name_edit = nullptr;
    QLineEdit* _username_edit = nullptr;
    QLineEdit* _password_edit = nullptr;
    QPushButton* _random_button = nullptr;
    QLineEdit* _email_edit = nullptr;
    QComboBox* _role_combo = nullptr;
    QGroupBox* _profile_box = nullptr;
    QLabel* _profile_label = nullptr;
    QComboBox* _profile_combo = nullptr;
    QLabel* _profile_status = nullptr;
    PermissionsPanel _perms;
    QPushButton* _submit_button = nullptr;
    QPushButton* _cancel_button = nullptr;
};

// The login of one given teacher or staff profile. Its data holds no profile
// id: the caller adds it. Where a profile may hold accounts of more than one
// role (a staff member's or an accountant's), `roles` lists those the form
// offers, `role` first; the form then asks for the role.
class CreateAccountFromProfileDialog : public FormDialog {
    Q_OBJECT
public:
    CreateAccountFromProfileDialog(const Document& profile, UserRole role, const QString& center_id,
                                   QWidget* parent = nullptr, const QList<UserRole>& roles = {});

    NewAccountData get_data() const;

    QLineEdit* name_edit() const { return _name_edit; }
    QLineEdit* username_edit() const { return _username_edit; }
    QLineEdit* password_edit() const { return _password_edit; }
    QLineEdit* email_edit() const { return _email_edit; }
    QPushButton* random_button() const { return _random_button; }
    // Only where more than one role is offered.
    QComboBox* role_combo() const { return _role_combo; }
    const PermissionsPanel& permissions_panel() const { return _perms; }
    QPushButton* submit_button() const { return _submit_button; }

private:
    UserRole _selected_role() const;
    void _on_role_changed();
    void _on_submit();

    Document _profile;
    UserRole _role;
    QComboBox* _role_combo = nullptr;
    QString _center_id;
    UserService _users;

    QLineEdit* _name_edit = nullptr;
    QLineEdit* _username_edit = nullptr;
    QLineEdit* _password_edit = nullptr;
    QPushButton* _random_button = nullptr;
    QLineEdit* _email_edit = nullptr;
    PermissionsPanel _perms;
    QPushButton* _submit_button = nullptr;
};

// Name, e-mail and, for a STAFF account, its modules.
class EditUserDialog : public FormDialog {
    Q_OBJECT
public:
    EditUserDialog(const Document& user, UserRole actor_role, QWidget* parent = nullptr);

    // `full_name`, `email` (both trimmed) and, for a STAFF account only,
    // `permissions` (possibly empty).
    Document get_data() const;

    QLineEdit* name_edit() const { return _name_edit; }
    QLineEdit* email_edit() const { return _email_edit; }
    // Empty for roles other than STAFF.
    const PermissionsPanel& permissions_panel() const { return _perms; }
    QLabel* role_note() const { return _role_note; }
    QPushButton* save_button() const { return _save_button; }

private:
    void _on_submit();

    Document _user;
    UserRole _role;
    QLineEdit* _name_edit = nullptr;
    QLineEdit* _email_edit = nullptr;
    PermissionsPanel _perms;
    QLabel* _role_note = nullptr;
    QPushButton* _save_button = nullptr;
};
