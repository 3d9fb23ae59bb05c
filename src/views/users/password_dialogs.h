#pragma once

#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The signed-in user's own password change. The caller hands both passwords
// to the sign-in service, which checks the current one.
class ChangeOwnPasswordDialog : public FormDialog {
    Q_OBJECT
public:
    explicit ChangeOwnPasswordDialog(const QString& username, QWidget* parent = nullptr);

    // Without surrounding blanks.
    QString get_current_password() const;
    // Exactly as typed.
    QString get_new_password() const;

    QLineEdit* current_edit() const { return _current; }
    QLineEdit* new_edit() const { return _new; }
    QLineEdit* confirm_edit() const { return _confirm; }
    QPushButton* submit_button() const { return _submit; }

private:
    void _on_submit();

    QLineEdit* _current = nullptr;
    QLineEdit* _new = nullptr;
    QLineEdit* _confirm = nullptr;
    QPushButton* _submit = nullptr;
};

// An administrator's new password for another account. Only collects it: the
// caller passes it to the account service.
class ResetPasswordDialog : public FormDialog {
    Q_OBJECT
public:
    explicit ResetPasswordDialog(const QString& username, QWidget* parent = nullptr);

    // Exactly as typed.
    QString get_password() const;

    QLineEdit* password_edit() const { return _password; }
    QLineEdit* confirm_edit() const { return _confirm; }
    QPushButton* random_button() const { return _random; }
    QPushButton* submit_button() const { return _submit; }

private:
    void _on_generate();
    void _on_submit();

    QLineEdit* _password = nullptr;
    QLineEdit* _confirm = nullptr;
    QPushButton* _random = nullptr;
    QPushButton* _submit = nullptr;
};
