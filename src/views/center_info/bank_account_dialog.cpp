/*
 * Builds the form for one receiving account and turns what was typed back into a Document. The
 * constructor fills the fields from the given account, or from a blank one, and sets the id and
 * the default flag aside in members because no field shows them. The save button leads to a check
 * of the number, the bank and the holder, and the dialog accepts when all three are filled. After
 * that the caller reads get_account, which takes its values from the live fields, so the dialog
 * object must still exist at that point.
 */
#include "views/center_info/bank_account_dialog.h"

#include "views/centers/center_form_kit.h"
#include "widgets/message_box.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keeps the ASCII digits and drops the rest, so "0123 456-789" becomes "0123456789".
// QChar::isDigit is also true for digits of other scripts, which the limit of 128 shuts out.
QString digits_of(const QString& text) {
    QString digits;
    for (const QChar ch : text)
        if (ch.isDigit() && ch.unicode() < 128)
            digits += ch;
    return digits;
}

}  // namespace

BankAccountDialog::BankAccountDialog(const std::optional<BankAccount>& account, QWidget* parent)
    : FormDialog(parent) {
    // A missing account becomes a blank one, so the rows below can read their starting text
    // without asking which case they are in.
    const BankAccount source = account.value_or(BankAccount{});
    _id = account ? source.id : QString();
    // For a new account this is false whatever a blank BankAccount holds; the page that owns the
    // list decides which account is the default.
    _is_default = account && source.is_default;
    QVBoxLayout* root = start_center_form(
        this, account ? QStringLiteral("Sửa tài khoản") : QStringLiteral("Thêm tài khoản ngân hàng"), 460);
    auto* form = new QFormLayout();
    form->setSpacing(10);
    _label = add_form_text_row(form, QStringLiteral("Nhãn"), source.label);
    _label->setPlaceholderText(QStringLiteral("VD: TK học phí chính (không bắt buộc)"));
    _number = add_form_text_row(form, QStringLiteral("Số tài khoản *"), source.account_number);
    _number->setPlaceholderText(QStringLiteral("Số tài khoản nhận học phí"));

    _bank = new QComboBox(this);
    // The BIN travels as item data behind the visible label; the lookup below and get_account both
    // work on that data.
    for (const VietnamBank& bank : VIETNAM_BANKS)
        _bank->addItem(bank.label, bank.bin);
    const QString bin = source.bank_bin.trimmed();
    if (!bin.isEmpty()) {
        int index = _bank->findData(bin);
        if (index < 0) {
            // A bank the list lacks stays choosable, so saving keeps its BIN.
            const QString name = source.bank_name.trimmed();
            _bank->addItem(name.isEmpty() ? QStringLiteral("Ngân hàng (%1)").arg(bin) : name, bin);
            index = _bank->count() - 1;
        }
        // Without a stored BIN this is skipped, and the combo box stays on the first entry it was
        // given.
        _bank->setCurrentIndex(index);
    }
    form->addRow(QStringLiteral("Ngân hàng *"), _bank);

    _holder = add_form_text_row(form, QStringLiteral("Tên chủ thể *"), source.account_holder);
    _holder->setPlaceholderText(QStringLiteral("Tên chủ tài khoản (không dấu)"));
    root->addLayout(form);

    _save = add_form_footer(root, this, QStringLiteral("Lưu"));

    watch_unsaved_changes(_save);
    _save->setMinimumWidth(100);
    // Goes through _save_clicked instead of straight to accept, so that a failed check can keep
    // the dialog open.
    connect(_save, &QPushButton::clicked, this, [this] { _save_clicked(); });
}

void BankAccountDialog::_save_clicked() {
    const QString title = QStringLiteral("Lỗi");
    // Tests the digits and not the raw text: "abc" counts as empty, and an accepted dialog cannot
    // return an empty number.
    if (digits_of(_number->text()).isEmpty())
        return show_warning(this, title, QStringLiteral("Nhập số tài khoản."));
    if (_bank->currentData().toString().trimmed().isEmpty())
        return show_warning(this, title, QStringLiteral("Chọn ngân hàng."));
    if (_holder->text().trimmed().isEmpty())
        return show_warning(this, title, QStringLiteral("Nhập tên chủ tài khoản."));
    accept();
}

// The bank name is the text of the chosen entry, not the name the account came with. An unlisted
// bank with BIN 999999 and no name is therefore returned with the name "Ngân hàng (999999)".
Document BankAccountDialog::get_account() const {
    return Document{
        {QStringLiteral("id"), _id},
        {QStringLiteral("label"), _label->text().trimmed()},
        {QStringLiteral("account_number"), digits_of(_number->text())},
        {QStringLiteral("bank_bin"), _bank->currentData().toString().trimmed()},
        {QStringLiteral("bank_name"), _bank->currentText().trimmed()},
        {QStringLiteral("account_holder"), _holder->text().trimmed()},
        {QStringLiteral("is_default"), _is_default},
    };
}
