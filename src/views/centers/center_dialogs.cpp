/*
 * Builds the modal dialogs that create, edit and delete a center, and turns their typed text into
 * the key-value data a caller reads once the dialog is accepted. Nothing is saved here: a dialog
 * ends in accept or reject, and get_data reads the live line edits, so call it before the dialog
 * is destroyed. Both create dialogs keep their rows in one CenterFormFields and differ in where
 * the password comes from, a masked field or a generated string. In the quick dialog, pasted text
 * only fills the preview rows; those rows are what gets checked and returned.
 */
#include "views/centers/center_dialogs.h"

#include "access/passwords.h"
#include "models/center.h"
#include "models/center_quick_entry.h"
#include "utils/validators.h"
#include "views/centers/center_form_kit.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Dereferences every row pointer, so it is valid only after a dialog constructor has created all
// the rows. A name typed as "  Alpha " comes out as "Alpha", while spaces around the password are
// kept as part of it.
CenterFormData CenterFormFields::data(const QString& password) const {
    return {
        {QStringLiteral("name"), name->text().trimmed()},
        {QStringLiteral("code"), code->text().trimmed()},
        {QStringLiteral("address"), address->text().trimmed()},
        {QStringLiteral("phone"), phone->text().trimmed()},
        {QStringLiteral("email"), email->text().trimmed()},
        {QStringLiteral("admin_full_name"), admin_name->text().trimmed()},
        {QStringLiteral("admin_username"), username->text().trimmed()},
        {QStringLiteral("admin_password"), password},
    };
}

CreateCenterDialog::CreateCenterDialog(QWidget* parent) : FormDialog(parent) {
    setWindowTitle(QStringLiteral("Tạo trung tâm mới"));
    setModal(true);
    style_center_form(this);
    apply_responsive_minimum(this, parent, {.preferred_width = 540, .preferred_height = 520});
    resize(clamp_size_to_screen(540, 680, parent));

    QVBoxLayout* footer = nullptr;
    // Sets footer, which is null until this call, so add_form_footer must come later. Groups added
    // to body scroll; the button row added to footer stays in view below them.
    QVBoxLayout* body = build_scrolling_frame(this, footer);
    body->setSpacing(16);

    QFormLayout* center = add_form_group(body, QStringLiteral("Thông tin trung tâm"));
    _fields.name = add_form_text_row(center, QStringLiteral("Tên trung tâm *"));
    _fields.code = add_form_text_row(center, QStringLiteral("Mã trung tâm *"));
    _fields.address = add_form_text_row(center, QStringLiteral("Địa chỉ"));
    _fields.phone = add_form_text_row(center, QStringLiteral("Số điện thoại"));
    _fields.email = add_form_text_row(center, QStringLiteral("Email"));
    QFormLayout* account = add_form_group(body, QStringLiteral("Tài khoản Admin trung tâm"));
    _fields.admin_name = add_form_text_row(account, QStringLiteral("Họ tên admin *"));
    _fields.username = add_form_text_row(account, QStringLiteral("Tên đăng nhập *"));
    // The empty braces fill the initial value so that the last argument can turn masking on.
    _password = add_form_text_row(account, QStringLiteral("Mật khẩu *"), {}, true);
    body->addStretch(1);
    _submit = add_form_footer(footer, this, QStringLiteral("Tạo trung tâm"));
    watch_unsaved_changes(_submit);
    // The service checks every field and names the first one that is wrong.
    connect(_submit, &QPushButton::clicked, this, &QDialog::accept);
}

CenterFormData CreateCenterDialog::get_data() const {
    return _fields.data(_password->text());
}

// The password is generated in the initializer list and lives outside the widgets, so no paste or
// edit in the form can alter it.
QuickCreateCenterDialog::QuickCreateCenterDialog(QWidget* parent)
    : FormDialog(parent), _password(generate_random_password(10)) {
    setWindowTitle(QStringLiteral("Tạo trung tâm nhanh"));
    setModal(true);
    style_center_form(this);
    apply_responsive_minimum(this, parent, {.preferred_width = 620, .preferred_height = 620});
    // Tall enough for the whole preview where the screen allows; it scrolls otherwise.
    resize(clamp_size_to_screen(620, 800, parent));

    QVBoxLayout* footer = nullptr;
    QVBoxLayout* root = build_scrolling_frame(this, footer);

    auto* hint =
        new QLabel(QStringLiteral("Dán thông tin trung tâm theo mẫu bên dưới. Mật khẩu của tài khoản "
                                  "quản trị được tạo ngẫu nhiên và chỉ hiển thị một lần, ngay sau "
                                  "khi trung tâm được tạo."),
                   this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_SECONDARY));
    root->addWidget(hint);

    _paste = new QPlainTextEdit(this);
    _paste->setMinimumHeight(180);
    _paste->setPlaceholderText(QUICK_CENTER_EXAMPLE);
    root->addWidget(_paste);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    _fields.name = add_form_text_row(form, QStringLiteral("Tên trung tâm *"));
    // Filled with a suggestion on each recognized paste; typing in the name row by hand does not
    // update it.
    _fields.code = add_form_text_row(form, QStringLiteral("Mã trung tâm"));
    _fields.code->setPlaceholderText(QStringLiteral("Tự sinh từ tên trung tâm"));
    _fields.address = add_form_text_row(form, QStringLiteral("Địa chỉ"));
    _fields.phone = add_form_text_row(form, QStringLiteral("Số điện thoại"));
    _fields.email = add_form_text_row(form, QStringLiteral("Email"));
    _fields.admin_name = add_form_text_row(form, QStringLiteral("Người quản trị *"));
    _fields.username = add_form_text_row(form, QStringLiteral("Tên đăng nhập *"));
    _password_label = new QLabel(QStringLiteral("—"), this);
    _password_label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    form->addRow(QStringLiteral("Mật khẩu"), _password_label);
    // The rows were added while this layout had no parent; attaching it here is what gives their
    // widgets a parent.
    root->addLayout(form);
    root->addStretch(1);

    _submit = add_form_footer(footer, this, QStringLiteral("Tạo trung tâm"));

    watch_unsaved_changes(_submit);
    // Goes through _on_submit instead of straight to accept, so the dialog stays open while a
    // check fails.
    connect(_submit, &QPushButton::clicked, this, [this] { _on_submit(); });
    connect(_paste, &QPlainTextEdit::textChanged, this, [this] { _on_paste_changed(); });
    // setText also emits this signal, so a paste that changes the user name updates the password
    // label as typing does.
    connect(_fields.username, &QLineEdit::textChanged, this, [this] { _on_username_changed(); });
}

// Runs on every change to the box, typed or pasted, and parses the whole text again.
void QuickCreateCenterDialog::_on_paste_changed() {
    const QuickCenterFields fields = parse_quick_center_text(_paste->toPlainText());
    // Text that yields no field leaves the preview as it is, edits made by hand included.
    if (fields.isEmpty())
        return;
    // One recognized field is enough to overwrite every row. A text holding only a name therefore
    // empties the phone and email rows, and hand edits last only until the box changes again.
    _fields.name->setText(fields.value(QStringLiteral("name")));
    _fields.address->setText(fields.value(QStringLiteral("address")));
    _fields.phone->setText(fields.value(QStringLiteral("phone")));
    _fields.email->setText(fields.value(QStringLiteral("email")));
    _fields.admin_name->setText(fields.value(QStringLiteral("admin_full_name")));
    _fields.username->setText(fields.value(QStringLiteral("admin_username")));
    // Must come last: the suggestion is built from the name and user name rows just set. It
    // replaces whatever code was there.
    _fields.code->setText(suggest_center_code(_fields.name->text(), _fields.username->text()));
}

// A user name of spaces alone counts as empty and shows the dash. Otherwise the label says only
// that the password is random, never its value.
void QuickCreateCenterDialog::_on_username_changed() {
    _password_label->setText(_fields.username->text().trimmed().isEmpty() ? QStringLiteral("—")
                                                                          : QStringLiteral("Tạo ngẫu nhiên"));
}

// Checks for missing fields first, then formats. A failure shows one warning and returns without
// accepting, leaving the typed text in place for correction.
void QuickCreateCenterDialog::_on_submit() {
    const CenterFormData data = get_data();
    // Works on the same trimmed values the caller will get. All missing fields go into one
    // message, joined with commas.
    const QStringList missing = missing_quick_center_fields(data);
    if (!missing.isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu thông tin"),
                     QStringLiteral("Vui lòng nhập: ") + missing.join(QStringLiteral(", ")) + u'.');
        return;
    }
    // All three validators run while the list is built, but only the first error is shown, in the
    // order user name, email, phone. With a bad email and a bad phone, the phone message appears
    // on the next submit, once the email is corrected.
    for (const std::optional<QString>& error :
         {validate_username(data.value(QStringLiteral("admin_username"))),
          validate_email(data.value(QStringLiteral("email"))),
          validate_phone(data.value(QStringLiteral("phone")))}) {
        if (error) {
            show_warning(this, QStringLiteral("Lỗi"), *error);
            return;
        }
    }
    accept();
}

CenterFormData QuickCreateCenterDialog::get_data() const {
    return _fields.data(_password);
}

// The center is read only here to fill the rows; no reference to it is kept, so later changes to
// it do not reach the form.
EditCenterDialog::EditCenterDialog(const Document& center, QWidget* parent) : FormDialog(parent) {
    QVBoxLayout* root = start_center_form(this, QStringLiteral("Sửa thông tin trung tâm"), 520);
    auto* form = new QFormLayout();
    form->setSpacing(10);
    _code = new QLabel(center.string(u"code"), this);
    _code->setStyleSheet(QStringLiteral("font-weight: 700;"));
    form->addRow(QStringLiteral("Mã trung tâm"), _code);
    _name = add_form_text_row(form, QStringLiteral("Tên trung tâm *"), center.string(u"name"));
    _address = add_form_text_row(form, QStringLiteral("Địa chỉ"), center.string(u"address"));
    _phone = add_form_text_row(form, QStringLiteral("Số điện thoại"), center.string(u"phone"));
    _email = add_form_text_row(form, QStringLiteral("Email"), center.string(u"email"));
    root->addLayout(form);
    _save = add_form_footer(root, this, QStringLiteral("Lưu thay đổi"));
    watch_unsaved_changes(_save);
    // Accepts without any check, so an empty name reaches the caller as an empty string.
    connect(_save, &QPushButton::clicked, this, &QDialog::accept);
}

// A cleared field is returned as an empty string under its key, not left out. The code has no key
// here.
Document EditCenterDialog::get_data() const {
    return Document{
        {QStringLiteral("name"), _name->text().trimmed()},
        {QStringLiteral("address"), _address->text().trimmed()},
        {QStringLiteral("phone"), _phone->text().trimmed()},
        {QStringLiteral("email"), _email->text().trimmed()},
    };
}

DeleteCenterCodeDialog::DeleteCenterCodeDialog(const QString& code, QWidget* parent)
    : QDialog(parent), _code(code.trimmed()) {
    QVBoxLayout* root = start_center_form(this, QStringLiteral("Xác nhận mã trung tâm"), 460, 12);
    // The label renders rich text, so the code is escaped: a code such as "A<B" would otherwise be
    // read as markup.
    auto* prompt = new QLabel(
        QStringLiteral("Nhập mã trung tâm <b>%1</b> để xác nhận xóa vĩnh viễn.").arg(_code.toHtmlEscaped()),
        this);
    prompt->setTextFormat(Qt::RichText);
    prompt->setWordWrap(true);
    root->addWidget(prompt);
    _edit = new QLineEdit(this);
    // A placeholder is not part of the text, so the code shown here does not count as typed.
    _edit->setPlaceholderText(_code);
    root->addWidget(_edit);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel);
    // Buttons in a dialog are auto-default unless told otherwise; turning it off keeps Enter in
    // the text field from choosing cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    _delete = new QPushButton(QStringLiteral("Xóa vĩnh viễn"), this);
    style_button(_delete, QStringLiteral("danger"));
    _delete->setMinimumHeight(42);
    // textChanged does not fire before the first edit, so the locked starting state has to be set
    // here.
    _delete->setEnabled(false);
    connect(_delete, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(_delete);
    root->addLayout(row);
    // Compared afresh on each change, with both sides trimmed and letter case significant. For the
    // code "HN01", typing " HN01 " enables the button, "hn01" does not, and deleting a character
    // after a match disables it again.
    connect(_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A center without a code cannot be confirmed this way, and is not deleted.
        _delete->setEnabled(!_code.isEmpty() && text.trimmed() == _code);
    });
}
