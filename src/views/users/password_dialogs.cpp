/*
 * Builds two modal password forms and keeps each open until its entries pass local checks. In
 * both, the constructor lays out masked fields and wires the buttons, and the submit handler tests
 * the entries in order, then either shows one warning and returns or calls accept(). Nothing is
 * saved here: a caller runs the dialog, looks at its result and then reads the getters, which take
 * the text straight from the fields.
 */
#include "views/users/password_dialogs.h"

#include "access/passwords.h"
#include "utils/validators.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by both submit handlers, so a mismatch reads the same in either dialog.
const QString MSG_MISMATCH = QStringLiteral("Mật khẩu xác nhận không khớp.");

// The parent owns the returned field, so callers keep a plain pointer. An empty placeholder is
// skipped; the reset dialog relies on that default and lets its row labels name the fields.
QLineEdit* masked_field(QWidget* parent, const QString& placeholder = {}) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    if (!placeholder.isEmpty())
        edit->setPlaceholderText(placeholder);
    return edit;
}

}  // namespace

ChangeOwnPasswordDialog::ChangeOwnPasswordDialog(const QString& username, QWidget* parent)
    : FormDialog(parent) {
    setWindowTitle(QStringLiteral("Đổi mật khẩu"));
    setModal(true);
    setMinimumWidth(420);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    // The name sits inside rich text, so it is escaped first: a user name such as a<b would
    // otherwise be parsed as markup instead of being shown as typed.
    auto* account =
        new QLabel(QStringLiteral("Tài khoản đang đăng nhập: <b>%1</b>").arg(username.toHtmlEscaped()), this);
    account->setTextFormat(Qt::RichText);
    account->setStyleSheet(QStringLiteral("background: transparent;"));
    root->addWidget(account);

    auto* form = new QFormLayout();
    _current = masked_field(this, QStringLiteral("Mật khẩu hiện tại"));
    _new = masked_field(this, QStringLiteral("Mật khẩu mới"));
    _confirm = masked_field(this, QStringLiteral("Nhập lại mật khẩu mới"));
    form->addRow(QStringLiteral("Mật khẩu hiện tại *"), _current);
    form->addRow(QStringLiteral("Mật khẩu mới *"), _new);
    form->addRow(QStringLiteral("Xác nhận *"), _confirm);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel);
    _submit = new QPushButton(QStringLiteral("Đổi mật khẩu"), this);
    style_primary_button(_submit);
    buttons->addWidget(cancel);
    buttons->addWidget(_submit);
    root->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Submit goes through the checks, not directly to accept(), so this button cannot close the
    // dialog as accepted with entries that failed. Cancel needs no checks and goes to reject.
    connect(_submit, &QPushButton::clicked, this, &ChangeOwnPasswordDialog::_on_submit);
    watch_unsaved_changes(_submit);
    _current->setFocus();
}

QString ChangeOwnPasswordDialog::get_current_password() const {
    return _current->text().trimmed();
}

QString ChangeOwnPasswordDialog::get_new_password() const {
    return _new->text();
}

// The chain stops at the first failure, so the user sees one message at a time: with an empty
// current password and two different new ones, only the empty field is reported. validate_password
// returns a message on failure and nothing when the password passes.
void ChangeOwnPasswordDialog::_on_submit() {
    QString error;
    if (_current->text().isEmpty())
        error = QStringLiteral("Vui lòng nhập mật khẩu hiện tại.");
    else if (_new->text() != _confirm->text())
        error = MSG_MISMATCH;
    else if (const std::optional<QString> too_short = validate_password(_new->text()))
        error = *too_short;
    else if (_current->text() == _new->text())
        error = QStringLiteral("Mật khẩu mới phải khác mật khẩu hiện tại.");
    if (!error.isEmpty()) {
        // Returning without accept() leaves the dialog open with the typed text in place, so the
        // user can correct a single field.
        show_warning(this, ERROR_TITLE, error);
        return;
    }
    accept();
}

ResetPasswordDialog::ResetPasswordDialog(const QString& username, QWidget* parent) : FormDialog(parent) {
    setWindowTitle(QStringLiteral("Đặt lại mật khẩu"));
    setModal(true);
    setMinimumWidth(400);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    auto* account = new QLabel(QStringLiteral("Tài khoản: %1").arg(username), this);
    // Plain text is forced because a label otherwise guesses the format from its content. That is
    // why the name needs no escaping here, unlike in the dialog above.
    account->setTextFormat(Qt::PlainText);
    root->addWidget(account);

    auto* form = new QFormLayout();
    _password = masked_field(this);
    _confirm = masked_field(this);
    form->addRow(QStringLiteral("Mật khẩu mới *"), _password);
    form->addRow(QStringLiteral("Xác nhận *"), _confirm);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _random = new QPushButton(QStringLiteral("Tạo ngẫu nhiên"), this);
    style_button(_random, QStringLiteral("outline"));
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel);
    _submit = new QPushButton(QStringLiteral("Lưu mật khẩu"), this);
    style_primary_button(_submit);
    buttons->addWidget(_random);
    buttons->addWidget(cancel);
    buttons->addWidget(_submit);
    root->addLayout(buttons);

    connect(_random, &QPushButton::clicked, this, &ResetPasswordDialog::_on_generate);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit, &QPushButton::clicked, this, &ResetPasswordDialog::_on_submit);
    watch_unsaved_changes(_submit);
}

QString ResetPasswordDialog::get_password() const {
    return _password->text();
}

// Fills both fields with the same text, so the confirmation check in _on_submit holds without
// retyping. Pressing the button again replaces both values.
void ResetPasswordDialog::_on_generate() {
    const QString password = generate_random_password(RANDOM_PASSWORD_LENGTH);
    // Shown in clear for the rest of the dialog's life, so the administrator
    // can read it and hand it to the account's owner.
    for (QLineEdit* edit : {_password, _confirm}) {
        edit->setText(password);
        edit->setEchoMode(QLineEdit::Normal);
    }
}

// A generated password passes through the same checks as a typed one. No current password is asked
// for, since this form sets one for another account.
void ResetPasswordDialog::_on_submit() {
    QString error;
    if (_password->text() != _confirm->text())
        error = MSG_MISMATCH;
    else if (const std::optional<QString> too_short = validate_password(_password->text()))
        error = *too_short;
    if (!error.isEmpty()) {
        show_warning(this, ERROR_TITLE, error);
        return;
    }
    accept();
}
