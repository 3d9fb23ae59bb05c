/*
 * Builds the form for correcting one student's tuition line and hands the corrected values back.
 * The constructor fills the widgets from the stored line, connects their signals and then runs the
 * status handler once, so the fields match the line from the start. A change of status leads on to
 * the method handler and from there to the evidence label. Saving and exporting pass the same
 * check before the dialog is accepted; they differ in the flag that get_data reports.
 */
#include "views/tuition/bill_line_dialog.h"

#include "core/document_helpers.h"
#include "models/tuition.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "views/tuition/bill_payment_dialog.h"
#include "views/view_texts.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString NO_EVIDENCE = QStringLiteral("—");

// Falls back to the key itself, so a status without a label still names something in the warning.
QString line_status_label(const QString& key) {
    for (const auto& [status, label] : LINE_STATUS_LABELS)
        if (status == key)
            return label;
    return key;
}

}  // namespace

EditStudentTuitionDialog::EditStudentTuitionDialog(const Document& line, QWidget* parent,
                                                   const EditStudentTuitionOptions& options)
    : FormDialog(parent),
      _base_amount(parse_money(line.value(u"base_amount"))),
      _has_bill(options.bill.has_value()) {
    setWindowTitle(QStringLiteral("Chỉnh học phí học viên"));
    setModal(true);
    setMinimumWidth(460);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(12);
    _form = new QFormLayout();
    _form->setVerticalSpacing(10);
    _form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    const QString name = trimmed_field(line, u"student_name");
    auto* name_label = new QLabel(name.isEmpty() ? QStringLiteral("—") : name, this);
    name_label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    _form->addRow(QStringLiteral("Học viên"), name_label);
    _form->addRow(QStringLiteral("Số tính toán"), new QLabel(format_money_vnd(_base_amount), this));
    // A count that cannot be read is taken as 0, and the row appears when either count is not 0: 0
    // present of 8 gives "0 / 8", while 0 and 0 add no row.
    const qint64 present = read_whole_number(line.value(u"present_sessions")).value_or(0);
    const qint64 total = read_whole_number(line.value(u"total_sessions")).value_or(0);
    if (present != 0 || total != 0) {
        _has_sessions_row = true;
        _form->addRow(QStringLiteral("Buổi đi học"),
                      new QLabel(QStringLiteral("%1 / %2").arg(present).arg(total), this));
    }

    _amount = new MoneyLineEdit(parse_money(line.value(u"amount_due")), this);
    _amount->setPlaceholderText(QStringLiteral("vd: 1,500,000"));
    _form->addRow(QStringLiteral("Số tiền *"), _amount);
    _paid = new MoneyLineEdit(parse_money(line.value(u"amount_paid")), this);
    _paid->setPlaceholderText(QStringLiteral("vd: 500,000"));
    _form->addRow(QStringLiteral("Đã đóng"), _paid);

    _status = new QComboBox(this);
    for (const auto& [key, label] : LINE_STATUS_LABELS)
        _status->addItem(label, key);
    // findData gives -1 for a stored status that is not in the list; the first entry is then
    // selected.
    const int status_index = _status->findData(field_text(line, u"line_status").trimmed());
    _status->setCurrentIndex(status_index < 0 ? 0 : status_index);
    _form->addRow(QStringLiteral("Trạng thái"), _status);

    _method = new QComboBox(this);
    // The first entry carries an empty key, which _check_before_save reads as no method chosen. An
    // unknown stored method also ends up here.
    _method->addItem(QStringLiteral("— Chọn hình thức —"), QString());
    for (const auto& [key, label] : PAYMENT_METHOD_LABELS)
        _method->addItem(label, key);
    const int method_index = _method->findData(field_text(line, u"payment_method").trimmed());
    _method->setCurrentIndex(method_index < 0 ? 0 : method_index);
    _form->addRow(QStringLiteral("Hình thức thu"), _method);

    auto* receipt_box = new QWidget(this);
    auto* receipt_layout = new QVBoxLayout(receipt_box);
    receipt_layout->setContentsMargins(0, 0, 0, 0);
    receipt_layout->setSpacing(4);
    _last_receipt = new QLabel(last_receipt_hint_text(options.center), receipt_box);
    _last_receipt->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    receipt_layout->addWidget(_last_receipt);
    _receipt = new QLineEdit(trimmed_field(line, u"receipt_number"), receipt_box);
    _receipt->setPlaceholderText(QStringLiteral("Bắt buộc nếu thu tiền mặt"));
    receipt_layout->addWidget(_receipt);
    _form->addRow(QStringLiteral("Số phiếu thu"), receipt_box);

    _export = new QPushButton(QStringLiteral("Xuất phiếu thu"), this);
    style_outline_button(_export, 140);
    // A push button in a dialog is auto-default, so Enter would press it while it has the focus.
    // Switching that off leaves Enter to the save button, which is the default.
    _export->setAutoDefault(false);
    _export->setToolTip(QStringLiteral("Lưu thay đổi rồi xuất phiếu thu từ dữ liệu đã lưu."));
    _form->addRow(QString(), _export);

    _evidence = new QLabel(this);
    _evidence->setWordWrap(true);
    _form->addRow(QStringLiteral("Bằng chứng thu tiền"), _evidence);

    _note = new QPlainTextEdit(field_text(line, u"adjustment_note"), this);
    _note->setPlaceholderText(
        QStringLiteral("Bắt buộc nếu chỉnh khác số tính toán (vd: miễn giảm, học thử…)"));
    _note->setMinimumHeight(120);
    _note->setMaximumHeight(180);
    _form->addRow(QStringLiteral("Ghi chú"), _note);
    // The fields scroll on a short screen; the tip and the buttons stay in sight.
    auto* body = new QWidget;
    // Adding the form to this layout moves its widgets, created with the dialog as parent, into
    // the body, so that they scroll with it.
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->setSpacing(12);
    body_layout->addLayout(_form);

    _tip = new QLabel(
        QStringLiteral(
            "Khi sửa số tiền khác số tính toán, phải nhập ghi chú lý do. «Nộp hoàn thành» / «Đóng một "
            "phần» cần chọn Chuyển khoản hoặc Tiền mặt (tiền mặt kèm Số phiếu thu). Chọn Tiền mặt sẽ "
            "hiện nút Xuất phiếu thu ngay (không cần Lưu trước)."),
        this);
    _tip->setWordWrap(true);
    _tip->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    root->addWidget(make_dialog_scroll_body(body, this), 1);
    // The tip stays in sight under the fields, whole, however far they scroll.
    root->addWidget(_tip);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel, 100);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    _save = new QPushButton(QStringLiteral("Lưu"), this);
    style_primary_button(_save, 120);
    _save->setDefault(true);
    buttons->addWidget(_save);
    root->addLayout(buttons);
    watch_unsaved_changes(_save);

    // Connected only after the stored values are in place: a handler that ran while the boxes were
    // being filled would use widgets not yet created.
    connect(_status, &QComboBox::currentIndexChanged, this, [this] { _on_status_changed(); });
    connect(_method, &QComboBox::currentIndexChanged, this, [this] { _on_method_changed(); });
    connect(_receipt, &QLineEdit::textChanged, this, [this] { _refresh_evidence(); });
    connect(_save, &QPushButton::clicked, this, [this] { _on_save(); });
    connect(_export, &QPushButton::clicked, this, [this] { _on_export(); });
    _on_status_changed();
    // Sized once styled, with room for the wrapped tip at the narrowest width,
    // so the tall inputs never push the tip over the note.
    ensurePolished();
    // 48 is the sum of the left and right margins of 24 set on the root layout: with the minimum
    // width of 460 the tip is measured for 412 pixels.
    _tip->setMinimumHeight(_tip->heightForWidth(minimumWidth() - 48));
    resize_within_screen(this, parent);
    // A screen too short for the whole form takes the note's extra height
    // (down to its least) before the fields have to scroll.
    if (const int short_by = sizeHint().height() - height(); short_by > 0) {
        // The note shrinks by what the dialog lacks but not below its minimum: lacking 40 gives
        // 180 - 40 = 140, lacking 90 would give 90 and is raised to 120.
        _note->setMaximumHeight(std::max(_note->minimumHeight(), _note->maximumHeight() - short_by));
        resize_within_screen(this, parent);
    }
}

QString EditStudentTuitionDialog::_status_key() const {
    return _status->currentData().toString();
}

QString EditStudentTuitionDialog::_method_key() const {
    return _method->currentData().toString();
}

bool EditStudentTuitionDialog::_takes_payment() const {
    const QString status = _status_key();
    return status == LINE_STATUS_PAID || status == LINE_STATUS_PARTIAL;
}

void EditStudentTuitionDialog::_on_status_changed() {
    const QString status = _status_key();
    // Paid in full means the paid amount equals the amount due: with 1,500,000 due, the paid field
    // becomes 1,500,000.
    if (status == LINE_STATUS_PAID)
        _paid->set_value(_amount->value());
    const bool exempt = status == LINE_STATUS_EXEMPT;
    if (exempt) {
        _amount->set_value(0);
        _paid->set_value(0);
    }
    _amount->setEnabled(!exempt);
    _paid->setEnabled(!exempt);
    _method->setEnabled(_takes_payment());
    // Comes last because the cash fields depend on the status as well as on the method.
    _on_method_changed();
}

void EditStudentTuitionDialog::_on_method_changed() {
    // The method box keeps its choice while it is disabled, so cash counts only together with a
    // status that takes payment.
    const bool cash = _takes_payment() && _method_key() == PAYMENT_METHOD_CASH;
    _receipt->setEnabled(cash);
    _last_receipt->setEnabled(cash);
    _last_receipt->setVisible(cash);
    _form->setRowVisible(_export, cash && _has_bill);
    _export->setEnabled(cash && _has_bill);
    _refresh_evidence();
}

// An exemption has its fixed word, an unpaid line has none, and other statuses take the text from
// payment_evidence_value for the chosen method and the typed number. An empty result is shown as
// the dash.
void EditStudentTuitionDialog::_refresh_evidence() {
    const QString status = _status_key();
    QString evidence;
    if (status == LINE_STATUS_EXEMPT)
        evidence = QStringLiteral("Miễn");
    else if (status != LINE_STATUS_UNPAID)
        evidence = payment_evidence_value(_method_key(), _receipt->text());
    _evidence->setText(evidence.isEmpty() ? NO_EVIDENCE : evidence);
}

// Shared by save and export. The tests run from the status to the method to the receipt number and
// stop at the first gap, so the user sees one warning at a time.
bool EditStudentTuitionDialog::_check_before_save() {
    const QString status = _status_key();
    if (status == LINE_STATUS_EXEMPT) {
        // Waiving a computed amount needs a reason; when the computed amount is 0 there is nothing
        // to waive and the note may stay empty.
        if (_note->toPlainText().trimmed().isEmpty() && _base_amount > 0) {
            show_warning(this, MISSING_INFO, QStringLiteral("Khi miễn học phí phải nhập ghi chú lý do."));
            _note->setFocus();
            return false;
        }
        return true;
    }
    if (!_takes_payment())
        return true;
    if (_method_key().isEmpty()) {
        show_warning(this, MISSING_INFO,
                     QStringLiteral("Trạng thái «") + line_status_label(status) +
                         QStringLiteral("» phải chọn Chuyển khoản hoặc Tiền mặt."));
        return false;
    }
    if (_method_key() == PAYMENT_METHOD_CASH && _receipt->text().trimmed().isEmpty()) {
        show_warning(this, MISSING_INFO, QStringLiteral("Thu tiền mặt phải nhập Số phiếu thu."));
        _receipt->setFocus();
        return false;
    }
    return true;
}

void EditStudentTuitionDialog::_on_save() {
    if (!_check_before_save())
        return;
    // Cleared in case an earlier export set it, so a plain save does not ask for a receipt.
    _export_requested = false;
    accept();
}

// A receipt confirms money the center recorded, so the typed values are saved
// first and the opener prints the line as the store then holds it.
void EditStudentTuitionDialog::_on_export() {
    if (!_has_bill) {
        show_warning(this, MISSING_INFO, QStringLiteral("Không có dữ liệu bảng học phí để xuất phiếu."));
        return;
    }
    if (_method_key() != PAYMENT_METHOD_CASH) {
        show_warning(this, QStringLiteral("Hình thức thu"),
                     QStringLiteral("Chỉ xuất phiếu thu khi chọn Tiền mặt."));
        return;
    }
    if (_receipt->text().trimmed().isEmpty()) {
        show_warning(this, MISSING_INFO, QStringLiteral("Nhập Số phiếu thu trước khi xuất."));
        _receipt->setFocus();
        return;
    }
    if (!_check_before_save())
        return;
    // Set only after all checks have passed, so a refused export leaves no request behind for
    // get_data.
    _export_requested = true;
    accept();
}

// Reads the widgets as they stand and filters out what does not fit the status, so a method or
// number left in a disabled field does not reach the result.
StudentTuitionData EditStudentTuitionDialog::get_data() const {
    StudentTuitionData data;
    data.line_status = _status_key();
    data.adjustment_note = _note->toPlainText().trimmed();
    data.export_receipt = _export_requested;
    if (data.line_status == LINE_STATUS_EXEMPT) {
        data.payment_evidence = QStringLiteral("Miễn");
        return data;
    }
    data.amount_due = money_line_edit_value(_amount);
    data.amount_paid = money_line_edit_value(_paid);
    if (_takes_payment())
        data.payment_method = _method_key();
    if (data.payment_method == PAYMENT_METHOD_CASH)
        data.receipt_number = _receipt->text().trimmed();
    // Built from the filtered values rather than from the boxes: for an unpaid line both arguments
    // are empty even if cash is still selected.
    data.payment_evidence = payment_evidence_value(data.payment_method, data.receipt_number);
    return data;
}
