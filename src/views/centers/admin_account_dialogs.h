#pragma once

#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

// A new administrator account as typed: `full_name`, `username` and `email`
// trimmed, `password` exactly as typed; the campus form adds `branch_id`.
// The forms check nothing: UserService::create_user does.
using AdminAccountData = QMap<QString, QString>;

// The form the three administrator dialogs share: a line naming the center,
// optionally the campus drop-down, then name, user name, masked password and
// e-mail.
class AdminAccountDialog : public FormDialog {
    Q_OBJECT
public:
    AdminAccountData get_data() const;

    QComboBox* campus_combo() const { return _campus; }
    QLineEdit* name_edit() const { return _name; }
    QLineEdit* username_edit() const { return _username; }
    QLineEdit* password_edit() const { return _password; }
    QLineEdit* email_edit() const { return _email; }
    QPushButton* submit_button() const { return _submit; }

protected:
    struct Texts {
        QString title;
        QString intro;
        QString name_label;
        QString submit;
    };
    // With campuses, the form starts with the "Cơ sở *" drop-down.
    AdminAccountDialog(const Texts& texts, const std::vector<Document>* campuses, QWidget* parent);

private:
    QComboBox* _campus = nullptr;
    QLineEdit* _name = nullptr;
    QLineEdit* _username = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _email = nullptr;
    QPushButton* _submit = nullptr;
};

// The administrator of a single-campus center.
class AddCenterAdminDialog : public AdminAccountDialog {
    Q_OBJECT
public:
    AddCenterAdminDialog(const QString& center_name, const QString& center_code, QWidget* parent = nullptr);
};

// A group administrator of a multi-campus center.
class AddGroupAdminDialog : public AdminAccountDialog {
    Q_OBJECT
public:
    AddGroupAdminDialog(const QString& center_name, const QString& center_code, QWidget* parent = nullptr);
};

// The administrator of one campus, chosen among the given campuses; with one
// campus the choice is fixed.
class AddBranchAdminDialog : public AdminAccountDialog {
    Q_OBJECT
public:
    AddBranchAdminDialog(const QString& center_name, const QString& center_code,
                         const std::vector<Document>& campuses, QWidget* parent = nullptr);
};
