#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "services/branch_service.h"
#include "services/user_service.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The operator's new password for an administrator account, never shown
// back: the result names the account only. Shared by the centers screen and
// its campus dialogs. Returns whether the password was changed.
bool reset_admin_password(QWidget* parent, UserService& users, const Document& account,
                          const UserActor& actor);

// The group administrators of a multi-campus center, as the caller passed
// them, each with its own password reset. The list is not reloaded.
class GroupAdminsDialog : public QDialog {
    Q_OBJECT
public:
    GroupAdminsDialog(const QString& center_name, const std::vector<Document>& admins, const UserActor& actor,
                      QWidget* parent = nullptr);

    // The "Cấp lại MK" button of each account, in list order.
    const std::vector<QPushButton*>& reset_buttons() const { return _reset_buttons; }

private:
    UserActor _actor;
    UserService _users;
    std::vector<QPushButton*> _reset_buttons;
};

// Adds a campus, or edits one (its code then stays as it is).
class CampusFormDialog : public FormDialog {
    Q_OBJECT
public:
    explicit CampusFormDialog(const Document* campus, QWidget* parent = nullptr);

    // `name`, `address`, `phone` trimmed and, for a new campus only, `code`.
    Document get_data() const;

    QLineEdit* name_edit() const { return _name; }
    QLineEdit* code_edit() const { return _code; }
    QLineEdit* address_edit() const { return _address; }
    QLineEdit* phone_edit() const { return _phone; }
    QPushButton* save_button() const { return _save; }

private:
    bool _editing = false;
    QLineEdit* _name = nullptr;
    QLineEdit* _code = nullptr;
    QLineEdit* _address = nullptr;
    QLineEdit* _phone = nullptr;
    QPushButton* _save = nullptr;
};

// The operator's table of one center's campuses: add, edit, lock, delete,
// and the campus administrators' accounts. Acts on campuses for that center
// with the signed-in operator's role; account changes name the operator.
class SuperAdminCampusesDialog : public QDialog {
    Q_OBJECT
public:
    SuperAdminCampusesDialog(const Document& center, const UserActor& actor, QWidget* parent = nullptr);

    QTableWidget* table() const { return _table; }
    QPushButton* add_button() const { return _add; }
    // Campus rows as last loaded, in table order.
    const std::vector<Document>& campuses() const { return _campuses; }

    // The row operations, also reached through the row's action cell.
    void add_campus();
    void edit_campus(const Document& campus);
    void add_campus_admin(const Document& campus);
    void reset_campus_admin_password(const Document& admin);
    void toggle_campus(const Document& campus, const std::optional<Document>& admin);
    void delete_campus(const Document& campus, const std::optional<Document>& admin);

private:
    void _reload();
    ActorScope _scope() const;

    Document _center;
    QString _center_id;
    UserActor _actor;
    BranchService _branches;
    UserService _users;
    QTableWidget* _table = nullptr;
    QPushButton* _add = nullptr;
    std::vector<Document> _campuses;
};
