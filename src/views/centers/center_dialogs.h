#pragma once

#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QMap>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What the create forms hand to CenterService::create_center: `name`,
// `code`, `address`, `phone`, `email`, `admin_full_name`, `admin_username`
// (trimmed, the user name in its typed letter case) and `admin_password`.
using CenterFormData = QMap<QString, QString>;

// The fields both create forms share, in form order.
struct CenterFormFields {
    QLineEdit* name = nullptr;
    QLineEdit* code = nullptr;
    QLineEdit* address = nullptr;
    QLineEdit* phone = nullptr;
    QLineEdit* email = nullptr;
    QLineEdit* admin_name = nullptr;
    QLineEdit* username = nullptr;

    // The texts trimmed, with the password as given.
    CenterFormData data(const QString& password) const;
};

// The plain form for a new center and its administrator. It checks nothing:
// the service names the first missing or wrong field.
class CreateCenterDialog : public FormDialog {
    Q_OBJECT
public:
    explicit CreateCenterDialog(QWidget* parent = nullptr);

    // The password exactly as typed.
    CenterFormData get_data() const;

    const CenterFormFields& fields() const { return _fields; }
    QLineEdit* password_edit() const { return _password; }
    QPushButton* submit_button() const { return _submit; }

private:
    CenterFormFields _fields;
    QLineEdit* _password = nullptr;
    QPushButton* _submit = nullptr;
};

// A center from a pasted block of "label: value" lines, shown in an editable
// preview. The administrator's initial password is generated once, when the
// dialog is built, and never shown here: the screen shows it once, after the
// center exists.
class QuickCreateCenterDialog : public FormDialog {
    Q_OBJECT
public:
    explicit QuickCreateCenterDialog(QWidget* parent = nullptr);

    // The same generated password on every call.
    CenterFormData get_data() const;

    const CenterFormFields& fields() const { return _fields; }
    QPlainTextEdit* paste_edit() const { return _paste; }
    QLabel* password_label() const { return _password_label; }
    QPushButton* submit_button() const { return _submit; }

private:
    void _on_paste_changed();
    void _on_username_changed();
    void _on_submit();

    QString _password;
    CenterFormFields _fields;
    QPlainTextEdit* _paste = nullptr;
    QLabel* _password_label = nullptr;
    QPushButton* _submit = nullptr;
};

// A center's name and contacts. The code is shown and cannot change here.
class EditCenterDialog : public FormDialog {
    Q_OBJECT
public:
    explicit EditCenterDialog(const Document& center, QWidget* parent = nullptr);

    // `name`, `address`, `phone` and `email`, trimmed.
    Document get_data() const;

    QLabel* code_label() const { return _code; }
    QLineEdit* name_edit() const { return _name; }
    QLineEdit* address_edit() const { return _address; }
    QLineEdit* phone_edit() const { return _phone; }
    QLineEdit* email_edit() const { return _email; }
    QPushButton* save_button() const { return _save; }

private:
    QLabel* _code = nullptr;
    QLineEdit* _name = nullptr;
    QLineEdit* _address = nullptr;
    QLineEdit* _phone = nullptr;
    QLineEdit* _email = nullptr;
    QPushButton* _save = nullptr;
};

// The last step before a center is deleted: the operator types the center's
// code, so a slip of the mouse on the wrong row deletes nothing.
class DeleteCenterCodeDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeleteCenterCodeDialog(const QString& code, QWidget* parent = nullptr);

    QLineEdit* code_edit() const { return _edit; }
    QPushButton* delete_button() const { return _delete; }

private:
    QString _code;
    QLineEdit* _edit = nullptr;
    QPushButton* _delete = nullptr;
};
