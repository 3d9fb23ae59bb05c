#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// "Số phiếu thu lần cuối: …" from the center's `last_receipt_number`, so the
// cashier continues the paper receipt book where it stopped.
QString last_receipt_hint_text(const std::optional<Document>& center);

struct MarkPaidData {
    QString payment_method;
    // Trimmed; empty for a transfer.
    QString receipt_number;
    QString payment_evidence;
    // Only a cash payment gets a receipt.
    bool export_receipt = false;
};

// Confirms that a student paid the whole amount due, and how: by transfer, or
// in cash with the number of the paper receipt handed over.
class MarkPaidDialog : public FormDialog {
    Q_OBJECT
public:
    explicit MarkPaidDialog(const Document& line, QWidget* parent = nullptr,
                            const std::optional<Document>& center = std::nullopt);

    MarkPaidData get_data() const;

    QRadioButton* transfer_button() const { return _transfer; }
    QRadioButton* cash_button() const { return _cash; }
    QWidget* cash_block() const { return _cash_block; }
    QLabel* last_receipt_label() const { return _last_receipt; }
    QLineEdit* receipt_field() const { return _receipt; }
    QCheckBox* export_box() const { return _export; }
    QLabel* evidence_label() const { return _evidence; }
    QPushButton* confirm_button() const { return _confirm; }

private:
    void _sync_method();
    void _refresh_evidence();
    void _on_confirm();

    QRadioButton* _transfer = nullptr;
    QRadioButton* _cash = nullptr;
    QWidget* _cash_block = nullptr;
    QLabel* _last_receipt = nullptr;
    QLineEdit* _receipt = nullptr;
    QCheckBox* _export = nullptr;
    QLabel* _evidence = nullptr;
    QPushButton* _confirm = nullptr;
};

// The file name offered for a line's cash receipt: the receipt number ("PT"
// when empty), the student ("HV" when empty, cut to 40 characters) and the
// bill's month and year. Both typed parts keep only letters, digits, ".", "_"
// and "-" (anything else becomes "_"), so no name a person typed can turn the
// proposal into a folder path or a name Windows refuses.
QString suggested_receipt_file_name(const Document& bill, const Document& line);

struct TuitionReceiptPrompt {
    std::optional<Document> center{};
    Document bill{};
    // The line as the store holds it: a receipt confirms money that was recorded.
    Document line{};
    // Needed to read the payer's address from the student's record.
    std::optional<ActorScope> actor{};
};

// Asks where to save the cash receipt workbook of the line, writes it, tells
// the user and opens it. True when a workbook was written.
bool prompt_export_tuition_receipt(QWidget* parent, const TuitionReceiptPrompt& prompt);
