/*
 * Confirms full payment of a tuition line and writes the cash receipt as a workbook. In
 * MarkPaidDialog the choice between transfer and cash decides which fields are shown, and get_data
 * supplies both the evidence line shown while typing and the final result. Exporting is separate:
 * prompt_export_tuition_receipt works from the bill and line passed to it, asks for a path under a
 * suggested name, writes the file and opens it.
 */
#include "views/tuition/bill_payment_dialog.h"

#include "core/document_helpers.h"
#include "models/tuition.h"
#include "platform/platform.h"
#include "reports/tuition_receipt.h"
#include "services/student_service.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/payment_method_choice.h"
#include "widgets/stylers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace {

QLabel* payment_small_label(const QString& text, const QString& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color));
    return label;
}

// A part of a file name from typed text: letters, digits, ".", "_", "-" and
// blanks stay, anything else (path separators, ":", "*", "?" …) becomes "_".
QString file_name_part(const QString& text) {
    QString part;
    part.reserve(text.size());
    // Letters are judged by Unicode, so accented ones stay. Each character gives exactly one, so
    // the length does not change: "PT/01:A" becomes "PT_01_A".
    for (const QChar c : text) {
        const bool kept = c.isLetter() || c.isDigit() || c == u'.' || c == u'_' || c == u'-' || c == u' ';
        part.append(kept ? c : u'_');
    }
    return part;
}

}  // namespace

// A missing center and a center without a number give the same text for none so far.
QString last_receipt_hint_text(const std::optional<Document>& center) {
    const QString last = center ? trimmed_field(*center, u"last_receipt_number") : QString();
    return QStringLiteral("Số phiếu thu lần cuối: ") + (last.isEmpty() ? QStringLiteral("(chưa có)") : last);
}

// ---- full payment --------------------------------------------------------------

MarkPaidDialog::MarkPaidDialog(const Document& line, QWidget* parent, const std::optional<Document>& center)
    : FormDialog(parent) {
    setWindowTitle(QStringLiteral("Xác nhận đã đóng học phí"));
    setModal(true);
    setMinimumWidth(420);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(12);

    const QString name = trimmed_field(line, u"student_name");
    auto* name_label = new QLabel(name.isEmpty() ? QStringLiteral("Học viên") : name, this);
    name_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    root->addWidget(name_label);
    root->addWidget(new QLabel(
        QStringLiteral("Số tiền: ") + format_money_vnd(parse_money(line.value(u"amount_due"))), this));

    root->addWidget(new QLabel(QStringLiteral("Hình thức thu tiền *"), this));
    const PaymentMethodChoice methods = make_payment_method_choice(this);
    _transfer = methods.transfer;
    _cash = methods.cash;
    root->addLayout(methods.layout);

    // The cash-only widgets sit in one block, so _sync_method shows or hides them with a single
    // call.
    _cash_block = new QWidget(this);
    auto* cash = new QVBoxLayout(_cash_block);
    cash->setContentsMargins(0, 0, 0, 0);
    cash->setSpacing(6);
    cash->addWidget(new QLabel(QStringLiteral("Số phiếu thu *"), _cash_block));
    _last_receipt =
        payment_small_label(last_receipt_hint_text(center), QStringLiteral("#64748B"), _cash_block);
    cash->addWidget(_last_receipt);
    _receipt = new QLineEdit(_cash_block);
    _receipt->setPlaceholderText(QStringLiteral("vd: PT 001"));
    cash->addWidget(_receipt);
    _export = new QCheckBox(QStringLiteral("Xuất phiếu thu sau khi xác nhận"), _cash_block);
    _export->setChecked(true);
    cash->addWidget(_export);
    root->addWidget(_cash_block);

    _evidence = payment_small_label(QString(), QStringLiteral("#475569"), this);
    root->addWidget(_evidence);
    root->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel, 100);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    _confirm = new QPushButton(QStringLiteral("Xác nhận đã đóng"), this);
    style_primary_button(_confirm, 160);
    _confirm->setDefault(true);
    connect(_confirm, &QPushButton::clicked, this, [this] { _on_confirm(); });
    watch_unsaved_changes(_confirm);
    buttons->addWidget(_confirm);
    root->addLayout(buttons);

    // Listening to the cash button alone is enough as long as the two buttons exclude each other,
    // since a switch in either direction then toggles it.
    connect(_cash, &QRadioButton::toggled, this, [this] { _sync_method(); });
    connect(_receipt, &QLineEdit::textChanged, this, [this] { _refresh_evidence(); });
    // Brings the block and the evidence line in step with the button checked at the start, for
    // which no signal has reached the handler.
    _sync_method();
}

void MarkPaidDialog::_sync_method() {
    _cash_block->setVisible(_cash->isChecked());
    _refresh_evidence();
    // Comes after the visibility change, so the size is computed for the fields now shown.
    adjustSize();
}

// Goes through get_data, so the text shown is the evidence that would be returned. If that is
// empty, the line asks for the receipt number instead.
void MarkPaidDialog::_refresh_evidence() {
    const MarkPaidData data = get_data();
    const QString evidence =
        data.payment_evidence.isEmpty() ? QStringLiteral("(nhập số phiếu thu)") : data.payment_evidence;
    _evidence->setText(QStringLiteral("Bằng chứng thu tiền: ") + evidence);
}

void MarkPaidDialog::_on_confirm() {
    // A transfer needs no further entry; a cash number made only of blanks counts as missing.
    if (_cash->isChecked() && _receipt->text().trimmed().isEmpty()) {
        show_warning(this, MISSING_INFO, QStringLiteral("Thu tiền mặt phải nhập Số phiếu thu."));
        _receipt->setFocus();
        return;
    }
    accept();
}

MarkPaidData MarkPaidDialog::get_data() const {
    MarkPaidData data;
    const bool cash = _cash->isChecked();
    data.payment_method = cash ? PAYMENT_METHOD_CASH : PAYMENT_METHOD_TRANSFER;
    // A number typed before switching back to transfer stays in the hidden field but is left out
    // here, and a ticked export box is ignored likewise.
    data.receipt_number = cash ? _receipt->text().trimmed() : QString();
    data.payment_evidence = payment_evidence_value(data.payment_method, data.receipt_number);
    data.export_receipt = cash && _export->isChecked();
    return data;
}

// ---- the receipt workbook --------------------------------------------------------

QString suggested_receipt_file_name(const Document& bill, const Document& line) {
    QString receipt = trimmed_field(line, u"receipt_number");
    if (receipt.isEmpty())
        receipt = QStringLiteral("PT");
    QString student = trimmed_field(line, u"student_name");
    if (student.isEmpty())
        student = QStringLiteral("HV");
    // A month or year that cannot be read becomes 0 and shows as "00" or "0" in the name.
    const qint64 month = read_whole_number(bill.value(u"month")).value_or(0);
    const qint64 year = read_whole_number(bill.value(u"year")).value_or(0);
    // Receipt "PT 001", student "Lan Anh", month 3 and year 2025 give
    // "Phieu_thu_PT_001_Lan_Anh_03_2025.xlsx". The typed parts can hold no "%" after cleaning, so
    // the later arg calls fill only their own places.
    QString name = QStringLiteral("Phieu_thu_%1_%2_%3_%4.xlsx")
                       .arg(file_name_part(receipt), file_name_part(student).left(40))
                       .arg(month, 2, 10, QLatin1Char('0'))
                       .arg(year);
    return name.replace(u' ', u'_');
}

bool prompt_export_tuition_receipt(QWidget* parent, const TuitionReceiptPrompt& prompt) {
    const QString path = choose_xlsx_save_path(parent, QStringLiteral("Xuất phiếu thu"),
                                               suggested_receipt_file_name(prompt.bill, prompt.line));
    // An empty path means that no place was chosen; nothing is written or reported.
    if (path.isEmpty())
        return false;

    QString address;
    const QString student_id = field_text(prompt.line, u"student_id");
    // Without a student id or an actor the lookup is skipped and the address stays empty.
    if (!student_id.isEmpty() && prompt.actor) {
        try {
            if (const std::optional<Document> student =
                    StudentService().get_student(*prompt.actor, student_id))
                address = trimmed_field(*student, u"address");
        } catch (const std::exception&) {
            // The address is a courtesy on the receipt; the receipt is written without it.
        }
    }

    QString written;
    try {
        // The writer returns a path, and the message and the opening step use that one rather than
        // the path requested.
        written = export_tuition_cash_receipt(
            path,
            {.center = prompt.center, .bill = prompt.bill, .line = prompt.line, .payer_address = address});
    } catch (const std::exception& error) {
        show_warning(parent, QStringLiteral("Lỗi"),
                     QStringLiteral("Không xuất được phiếu thu:\n") + QString::fromUtf8(error.what()));
        return false;
    }
    show_info(parent, QStringLiteral("Đã xuất phiếu thu"), QStringLiteral("Đã lưu:\n") + written);
    QString ignored;
    // The workbook is saved by now, so a failure to open it is not reported and the result stays
    // true.
    platform().open_with_default_app(written, &ignored);
    return true;
}
