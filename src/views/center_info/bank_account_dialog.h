#pragma once

#include "models/bank_accounts.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

// Enters a new receiving account or edits one. "Lưu" checks the number, the
// bank and the holder before it accepts; the dialog keeps its entries after a
// refusal.
class BankAccountDialog : public FormDialog {
    Q_OBJECT
public:
    explicit BankAccountDialog(const std::optional<BankAccount>& account = std::nullopt,
                               QWidget* parent = nullptr);

    // `id`, `label`, `account_number` (its digits only), `bank_bin`,
    // `bank_name`, `account_holder`, `is_default`.
    Document get_account() const;

    QLineEdit* label_edit() const { return _label; }
    QLineEdit* number_edit() const { return _number; }
    QComboBox* bank_combo() const { return _bank; }
    QLineEdit* holder_edit() const { return _holder; }
    QPushButton* save_button() const { return _save; }

private:
    void _save_clicked();

    QString _id;
    bool _is_default = false;
    QLineEdit* _label = nullptr;
    QLineEdit* _number = nullptr;
    QComboBox* _bank = nullptr;
    QLineEdit* _holder = nullptr;
    QPushButton* _save = nullptr;
};
