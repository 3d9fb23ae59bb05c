/*
 * Shows one tuition bill and carries out the work done on it. The constructor builds the widgets
 * and then calls _reload, which reads the bill through the service into _bill and fills the totals
 * and the table from that copy. Each row's actions hold their own copy of the line; a handler asks
 * the user, calls the service, reports the result and reads the bill again. _bill and _center are
 * the shared state: _read_bill replaces the first, and only a new receipt number changes the
 * second.
 */
#include "views/tuition/bill_detail_dialog.h"

#include "core/document_helpers.h"
#include "models/bank_accounts.h"
#include "models/tuition.h"
#include "services/classroom_service.h"
#include "services/student_service.h"
#include "services/tuition_service.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "utils/search_text.h"
#include "views/tuition/bill_line_dialog.h"
#include "views/tuition/bill_payment_dialog.h"
#include "views/tuition/tuition_bill_table.h"
#include "views/tuition/tuition_notices_dialog.h"
#include "views/tuition/tuition_qr_dialog.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

const QString BULLET = QStringLiteral("  •  ");
// Lower limits for the money and evidence columns: _fill_table fits a column to its contents and
// then widens it to at least this.
constexpr int BASE_WIDTH = 110;
constexpr int EVIDENCE_WIDTH = 120;

// Only the stored side is trimmed and folded, so the constants compared with the result have to be
// in folded form already.
QString folded_text(const Document& doc, QStringView key) {
    return fold_case(field_text(doc, key).trimmed());
}

bool is_exempt(const Document& line) {
    return folded_text(line, u"line_status") == LINE_STATUS_EXEMPT;
}

// Paid in full: nothing left to record.
bool is_fully_paid(const Document& line) {
    // The status alone does not decide. A line marked paid with 500,000 due and 400,000 received
    // still counts as open, and so does a line with nothing due.
    const qint64 due = parse_money(line.value(u"amount_due"));
    return folded_text(line, u"line_status") == LINE_STATUS_PAID &&
           parse_money(line.value(u"amount_paid")) >= due && due > 0;
}

// Only money received in cash has a paper receipt.
bool is_paid_in_cash(const Document& line) {
    // Any amount above zero is enough, with no comparison to the amount due. A cash line marked
    // paid with 200,000 of 500,000 received gets a receipt although is_fully_paid rejects it.
    return !is_exempt(line) && folded_text(line, u"line_status") == LINE_STATUS_PAID &&
           folded_text(line, u"payment_method") == PAYMENT_METHOD_CASH &&
           parse_money(line.value(u"amount_paid")) > 0;
}

// The first answer wins: exemption, then the stored evidence, then a text derived from the payment
// method and receipt number, and a dash when all of them are empty.
QString evidence_text(const Document& line) {
    if (is_exempt(line))
        return QStringLiteral("Miễn");
    QString evidence = trimmed_field(line, u"payment_evidence");
    if (evidence.isEmpty())
        evidence =
            payment_evidence_value(field_text(line, u"payment_method"), field_text(line, u"receipt_number"));
    return evidence.isEmpty() ? QStringLiteral("—") : evidence;
}

// A blank mode counts as full month. A key without a label is returned as it is, so an unknown
// mode still shows something.
QString bill_calc_mode_label(const QString& mode) {
    const QString key = mode.trimmed().isEmpty() ? CALC_MODE_FULL_MONTH : mode.trimmed();
    for (const auto& [candidate, label] : CALC_MODE_LABELS)
        if (candidate == key)
            return label;
    return key;
}

// An optional that holds an empty document counts as no center, so handlers that pass this test
// may dereference it.
bool has_center(const std::optional<Document>& center) {
    return center && !center->empty();
}

// Fills only the hooks the caller left empty and returns the set, so both can be called
// afterwards. Each default dialog lives on the stack for the length of its run call.
BillDetailHooks with_program_dialogs(BillDetailHooks hooks) {
    if (!hooks.open_notices)
        hooks.open_notices = [](QWidget* parent, const Document& center, const Document& bill,
                                const ActorScope& actor) {
            TuitionNoticesDialog dialog(center, bill, actor, parent);
            MessageBoxSeam::run(dialog);
        };
    if (!hooks.open_qr)
        hooks.open_qr = [](QWidget* parent, const Document& center, const Document& bill,
                           const Document& line, const std::optional<Document>& student,
                           const std::optional<Document>& classroom) {
            TuitionQrDialog dialog(center, bill, line, student, classroom, parent);
            MessageBoxSeam::run(dialog);
        };
    return hooks;
}

}  // namespace

// The bill, actor and center are held by value, but the service is held by reference and has to
// outlive the dialog.
TuitionBillDetailDialog::TuitionBillDetailDialog(const Document& bill, TuitionService& service,
                                                 const ActorScope& actor,
                                                 const std::optional<Document>& center, QWidget* parent,
                                                 BillDetailHooks hooks)
    : QDialog(parent),
      _bill(bill),
      _service(service),
      _actor(actor),
      _center(center),
      _hooks(with_program_dialogs(std::move(hooks))) {
    setWindowTitle(QStringLiteral("Học phí — ") + trimmed_field(_bill, u"class_name") + QStringLiteral(" (") +
                   format_bill_period(_bill) + u')');
    setModal(true);
    style_dialog(this);
    apply_responsive_minimum(this, parent, {.preferred_width = 1100, .preferred_height = 680});

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    // Written once from the bill passed in; _reload does not touch this label or the window title.
    QString facts = QStringLiteral("Cách tính: ") + bill_calc_mode_label(field_text(_bill, u"calc_mode")) +
                    BULLET + QStringLiteral("Học phí lớp: ") +
                    format_money_vnd(parse_money(_bill.value(u"monthly_fee")));
    // The session count matters only when fees follow attendance. A count that cannot be read
    // shows as 0.
    if (field_text(_bill, u"calc_mode").trimmed() == CALC_MODE_BY_ATTENDANCE)
        facts += BULLET + QStringLiteral("Số buổi tháng: ") +
                 QString::number(read_whole_number(_bill.value(u"total_sessions")).value_or(0));
    _facts = new QLabel(facts, this);
    _facts->setWordWrap(true);
    root->addWidget(_facts);

    auto* account_row = new QHBoxLayout();
    account_row->setSpacing(8);
    account_row->addWidget(new QLabel(QStringLiteral("TK nhận:"), this));
    _accounts = new QComboBox(this);
    _accounts->setMinimumWidth(360);
    account_row->addWidget(_accounts);
    _change_account = new QPushButton(QStringLiteral("Đổi TK"), this);
    style_outline_button(_change_account, 100);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press this
    // one. The two toolbar buttons below turn it off for the same reason.
    _change_account->setAutoDefault(false);
    connect(_change_account, &QPushButton::clicked, this, [this] { _on_change_account(); });
    account_row->addWidget(_change_account);
    account_row->addStretch(1);
    root->addLayout(account_row);
    // Called only here, so later reloads leave the box alone and do not reset a choice the user
    // has not applied yet.
    _fill_accounts();

    _totals = new QLabel(this);
    _totals->setStyleSheet(QStringLiteral("font-weight: 600;"));
    root->addWidget(_totals);

    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(8);
    _notices = new QPushButton(QStringLiteral("Thông báo học phí"), this);
    style_primary_button(_notices, 160);
    _notices->setAutoDefault(false);
    connect(_notices, &QPushButton::clicked, this, [this] { _on_notices(); });
    toolbar->addWidget(_notices);
    _sync = new QPushButton(QStringLiteral("Cập nhật mới"), this);
    style_outline_button(_sync, 120);
    _sync->setAutoDefault(false);
    connect(_sync, &QPushButton::clicked, this, [this] { _on_sync(); });
    toolbar->addWidget(_sync);
    toolbar->addStretch(1);
    root->addLayout(toolbar);

    _table = new QTableWidget(0, COLUMN_COUNT, this);
    _table->setHorizontalHeaderLabels({QStringLiteral("Học viên"), QStringLiteral("Tính toán"),
                                       QStringLiteral("Phải đóng"), QStringLiteral("Đã đóng"),
                                       QStringLiteral("Bằng chứng"), QStringLiteral("Ghi chú"),
                                       QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The Interactive widths are starting values; _fill_table adjusts those columns and the action
    // column once the rows are known.
    configure_balanced_table(_table,
                             {{NAME, QHeaderView::Stretch, {}},
                              {BASE, QHeaderView::Interactive, BASE_WIDTH},
                              {DUE, QHeaderView::Interactive, BASE_WIDTH},
                              {PAID, QHeaderView::Interactive, BASE_WIDTH},
                              {EVIDENCE, QHeaderView::Interactive, EVIDENCE_WIDTH},
                              {NOTE, QHeaderView::Stretch, {}, ColumnText::Free}},
                             {.action_col = ACTION, .action_width = recommended_action_width({})});
    root->addWidget(_table, 1);

    add_close_row(this, root);

    // Has to wait until the totals label and the table exist, because it writes to both. It also
    // refreshes _bill before the status is tested.
    _reload();
    // Decided once, on the bill as it stood when the dialog opened.
    if (_completed()) {
        _sync->setEnabled(false);
        _sync->setToolTip(QStringLiteral("Bảng học phí đã hoàn thành — không thể cập nhật."));
    } else {
        _sync->setToolTip(QStringLiteral(
            "Thêm học viên mới từ danh sách lớp hiện tại (giữ nguyên học viên đã có và số tiền đã nộp)."));
    }
    // Comes last, when the rows and column widths are already in place.
    fit_dialog_to_window(this, parent);
}

QString TuitionBillDetailDialog::_bill_id() const {
    return field_text(_bill, u"_id");
}

bool TuitionBillDetailDialog::_completed() const {
    return folded_text(_bill, u"status") == QStringLiteral("completed");
}

void TuitionBillDetailDialog::_fill_accounts() {
    _accounts->clear();
    const std::vector<BankAccount> accounts = list_bank_accounts(_center);
    if (accounts.empty()) {
        // The empty string stored as this entry's data is what _on_change_account recognises and
        // refuses.
        _accounts->addItem(QStringLiteral("— Chưa cấu hình TK —"), QString());
        return;
    }
    for (const BankAccount& account : accounts)
        _accounts->addItem(format_bank_account_label(account), account.id);
    // The account is resolved for this bill, which may differ from the one the center would use
    // otherwise.
    const std::optional<BankAccount> current = resolve_payment_bank(_center, {.bill = &_bill});
    if (!current)
        return;
    // findData gives -1 when the bill's account is not in the center's list. It is then put on top
    // with a mark, so the box can still show what the bill uses.
    if (_accounts->findData(current->id) < 0)
        _accounts->insertItem(0, format_bank_account_label(current) + QStringLiteral(" (theo bảng HP)"),
                              current->id);
    // Looked up again, because the insertion above shifts the positions.
    _accounts->setCurrentIndex(_accounts->findData(current->id));
}

// When the service finds no bill, the previous copy stays, so the dialog keeps showing what it
// last read.
void TuitionBillDetailDialog::_read_bill() {
    if (const std::optional<Document> fresh = _service.get_bill(_actor, _bill_id()))
        _bill = *fresh;
}

// Totals and rows are drawn from the same copy of the bill, so they cannot disagree with each
// other.
void TuitionBillDetailDialog::_reload() {
    _read_bill();
    const BillTotals totals = TuitionService::bill_totals(_bill);
    _totals->setText(QString::number(totals.students) + QStringLiteral(" học viên") + BULLET +
                     QStringLiteral("Phải thu: ") + format_money_vnd(totals.due) + BULLET +
                     QStringLiteral("Đã thu: ") + format_money_vnd(totals.paid) + BULLET +
                     QStringLiteral("Còn: ") + format_money_vnd(totals.remain));
    _fill_table();
}

void TuitionBillDetailDialog::_fill_table() {
    const Array lines = _bill.value(u"lines").as_array();
    // Going through zero drops the old items and action cells first, so nothing of an earlier,
    // longer or differently ordered list remains.
    _table->setRowCount(0);
    _table->setRowCount(int(lines.size()));
    const bool completed = _completed();
    // The styled drop-down with its arrow runs past the kit's nominal cell width.
    int action_width = recommended_action_width({}) + 24;
    for (int row = 0; row < int(lines.size()); ++row) {
        const Document line = lines[row].as_document();
        const bool exempt = is_exempt(line);
        // An exempt line keeps its base amount but shows zero as due and paid. With 800,000 stored
        // as both base and due, the row reads 800,000, then 0 and 0.
        const auto money = [&](QStringView key) {
            return format_money_vnd(exempt && key != u"base_amount" ? 0 : parse_money(line.value(key)));
        };
        _table->setItem(row, NAME, make_table_item(field_text(line, u"student_name")));
        _table->setItem(row, BASE, make_table_item(money(u"base_amount")));
        _table->setItem(row, DUE, make_table_item(money(u"amount_due")));
        _table->setItem(row, PAID, make_table_item(money(u"amount_paid")));
        _table->setItem(row, EVIDENCE, make_table_item(evidence_text(line)));
        _table->setItem(row, NOTE, make_table_item(field_text(line, u"adjustment_note")));

        QList<QPushButton*> actions;
        // Each action captures its own copy of the line, which stays valid after the loop. The
        // edit and pay handlers also send that copy to the service as the line the user saw.
        QPushButton* qr = make_outline_action(QStringLiteral("QR"), [this, line] { _on_qr(line); });
        qr->setEnabled(!exempt);
        actions << qr;
        actions << make_outline_action(QStringLiteral("Sửa"), [this, line] { _on_edit(line); });
        QPushButton* pay =
            make_primary_action(QStringLiteral("Nộp hoàn thành"), [this, line] { _on_mark_paid(line); });
        // An exempt line owes nothing and a fully paid one has nothing left to collect.
        pay->setEnabled(!exempt && !is_fully_paid(line));
        actions << pay;
        if (is_paid_in_cash(line)) {
            // Only the student id is captured, because _offer_stored_receipt looks the line up
            // again in a freshly read bill.
            const QString student = field_text(line, u"student_id");
            actions << make_outline_action(QStringLiteral("Xuất phiếu thu"),
                                           [this, student] { _offer_stored_receipt(student); });
        }
        QPushButton* remove =
            make_danger_action(QStringLiteral("Xóa học phí"), [this, line] { _on_remove(line); });
        // _on_remove tests the status once more, so the rule does not rest on this button alone.
        remove->setEnabled(!completed);
        actions << remove;
        QWidget* cell = make_action_widget(actions);
        // The table owns the cell from here on and discards it when the rows are cleared.
        _table->setCellWidget(row, ACTION, cell);
        // Polished in place, so the size asked for is the styled one.
        cell->ensurePolished();
        // All rows share one column width, so the widest cell decides.
        action_width = std::max(action_width, cell->sizeHint().width());
    }
    // Amounts and evidence keep their usual width but never cut a whole sum
    // or a method's name; the action cell takes what its drop-down needs.
    for (const auto& [column, width] : {std::pair{BASE, BASE_WIDTH}, std::pair{DUE, BASE_WIDTH},
                                        std::pair{PAID, BASE_WIDTH}, std::pair{EVIDENCE, EVIDENCE_WIDTH}}) {
        // Fit first, then apply the lower limit: in a 110 column, contents needing 95 pixels get
        // 110, and contents needing 140 keep 140.
        _table->resizeColumnToContents(column);
        if (_table->columnWidth(column) < width)
            _table->setColumnWidth(column, width);
    }
    _table->setColumnWidth(ACTION, action_width);
}

// Only direct children of the action cell are returned, not buttons nested deeper. A row without a
// cell gives an empty list.
QList<QPushButton*> TuitionBillDetailDialog::row_actions(int row) const {
    QWidget* cell = _table->cellWidget(row, ACTION);
    return cell ? cell->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)
                : QList<QPushButton*>();
}

// Does nothing without a center or with a blank number. The number goes into the dialog's own
// copy, where the caller can pick it up through center(); nothing is stored by this.
void TuitionBillDetailDialog::_remember_receipt(const QString& receipt) {
    if (_center && !receipt.trimmed().isEmpty())
        _center->set(QStringLiteral("last_receipt_number"), receipt.trimmed());
}

void TuitionBillDetailDialog::_offer_stored_receipt(const QString& student_id) {
    // Read again so that the receipt carries the stored amounts and number, not those of an older
    // row. If the student's line is gone by then, no prompt appears.
    _read_bill();
    const std::optional<Document> line = bill_line_of_student(_bill, student_id);
    if (!line)
        return;
    prompt_export_tuition_receipt(this, {.center = _center, .bill = _bill, .line = *line, .actor = _actor});
}

// ---- actions ----------------------------------------------------------------------

void TuitionBillDetailDialog::_on_change_account() {
    const QString account_id = _accounts->currentData().toString();
    if (account_id.isEmpty()) {
        show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Chọn tài khoản ngân hàng."));
        return;
    }
    const ServiceResult result = _service.update_bill_bank_account(
        _actor, _bill_id(), {.bank_account_id = account_id, .center = _center});
    // Reading the bill is enough, since neither the totals nor the table shows the account. The QR
    // and notices actions then work with the new one.
    if (show_result(this, result, RESULT_TITLE))
        _read_bill();
}

void TuitionBillDetailDialog::_on_notices() {
    // Has to come before the call below, which dereferences _center.
    if (!has_center(_center)) {
        show_warning(this, MISSING_INFO,
                     QStringLiteral("Chưa có thông tin trung tâm. Vui lòng cấu hình tại Thông tin cơ sở."));
        return;
    }
    if (_hooks.open_notices)
        _hooks.open_notices(this, *_center, _bill, _actor);
}

void TuitionBillDetailDialog::_on_sync() {
    // The button was set when the dialog opened, so this catches a bill that a later read found
    // completed.
    if (_completed()) {
        show_warning(this, TUITION_TITLE,
                     QStringLiteral("Bảng học phí đã hoàn thành — không thể cập nhật danh sách."));
        return;
    }
    if (!confirm(this, QStringLiteral("Cập nhật danh sách học viên"),
                 QStringLiteral("Thêm học viên mới từ danh sách lớp hiện tại vào bảng học phí này?\n\n"
                                "• Học viên đã có sẵn (kể cả đã nộp) được giữ nguyên.\n"
                                "• Chỉ bổ sung học viên vào lớp sau khi xuất học phí.")))
        return;
    if (show_result(this, _service.sync_bill_roster(_actor, _bill_id()), RESULT_TITLE))
        _reload();
}

void TuitionBillDetailDialog::_on_qr(const Document& line) {
    if (!has_center(_center)) {
        show_warning(
            this, MISSING_INFO,
            QStringLiteral("Chưa có thông tin ngân hàng trung tâm. Vui lòng cấu hình tại Thông tin cơ sở."));
        return;
    }
    // Resolved from the bill as last read, so an account merely selected in the box has no effect
    // until it has been saved.
    const std::optional<BankAccount> bank = resolve_payment_bank(_center, {.bill = &_bill});
    if (!bank || bank->account_number.isEmpty()) {
        show_warning(
            this, MISSING_INFO,
            QStringLiteral("Bảng học phí chưa có tài khoản nhận. Hãy chọn TK ở trên rồi bấm Đổi TK."));
        return;
    }
    // A student who is not found does not stop the code from opening; the empty optional is passed
    // on.
    const std::optional<Document> student =
        StudentService().get_student(_actor, field_text(line, u"student_id"));
    const QString class_id = field_text(_bill, u"class_id");
    // A bill without a class id skips the lookup and passes no class.
    const std::optional<Document> classroom =
        class_id.isEmpty() ? std::nullopt : ClassroomService().get_class(_actor, class_id);
    // Works on a copy, so the bank fields written for this one code do not end up in _center.
    Document center = *_center;
    for (const auto& [key, value] : payment_bank_as_center_fields(bank))
        center.set(key, value);
    if (_hooks.open_qr)
        _hooks.open_qr(this, center, _bill, line, student, classroom);
}

void TuitionBillDetailDialog::_on_edit(const Document& line) {
    EditStudentTuitionDialog dialog(line, this, {.bill = _bill, .center = _center});
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const StudentTuitionData data = dialog.get_data();
    // Copied before any reload, because `line` refers to the copy held by the row's action, and a
    // reload discards that row.
    const QString student = field_text(line, u"student_id");
    UpdateLineOptions options;
    options.amount_due = data.amount_due;
    options.adjustment_note = data.adjustment_note;
    options.amount_paid = Value(data.amount_paid);
    options.line_status = data.line_status;
    options.payment_method = data.payment_method;
    options.receipt_number = data.receipt_number;
    // The line as it was when the row was drawn, which lets the service notice that the stored one
    // has changed since.
    options.read_line = line;
    const ServiceResult saved = _service.update_student_line(_actor, _bill_id(), student, options);
    if (!show_result(this, saved, RESULT_TITLE)) {
        // Changed on another machine: show the line as it is stored now.
        if (saved.document)
            _reload();
        // After a failed save, the receipt number is not remembered and no receipt is offered.
        return;
    }
    // Only a cash payment carries a receipt number worth remembering; for another method the last
    // number stays as it was.
    if (data.payment_method == PAYMENT_METHOD_CASH)
        _remember_receipt(data.receipt_number);
    _reload();
    // Follows the reload, so the table already shows the saved amounts while the user is asked
    // about the export.
    if (data.export_receipt)
        _offer_stored_receipt(student);
}

void TuitionBillDetailDialog::_on_mark_paid(const Document& line) {
    MarkPaidDialog dialog(line, this, _center);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const MarkPaidData data = dialog.get_data();
    const QString student = field_text(line, u"student_id");
    // Sends the chosen method, the receipt number and the line as the user saw it; the amount is
    // not passed from here.
    const ServiceResult paid = _service.mark_student_paid(_actor, _bill_id(), student,
                                                          {data.payment_method, data.receipt_number, line});
    if (!show_result(this, paid, RESULT_TITLE)) {
        // As in _on_edit, a refusal that brings a document back means the row is out of date, so
        // it is drawn again.
        if (paid.document)
            _reload();
        return;
    }
    // Called for every payment method; a blank number is ignored inside.
    _remember_receipt(data.receipt_number);
    _reload();
    if (data.export_receipt)
        _offer_stored_receipt(student);
}

void TuitionBillDetailDialog::_on_remove(const Document& line) {
    // Tests the bill as last read, in addition to the button being disabled for a completed one.
    if (_completed()) {
        show_warning(this, TUITION_TITLE, QStringLiteral("Bảng học phí đã hoàn thành — không thể xóa dòng."));
        return;
    }
    // The question falls back to a general word for a student when the name is blank, and states
    // the amount due so the user can check the right line was picked.
    const QString name = trimmed_field(line, u"student_name");
    const QString question = QStringLiteral("Xóa học phí của ") +
                             (name.isEmpty() ? QStringLiteral("học viên") : name) + QStringLiteral(" (") +
                             format_money_vnd(parse_money(line.value(u"amount_due"))) +
                             QStringLiteral(") khỏi bảng này?\n\nSố phải thu sẽ được cập nhật lại.");
    if (!confirm(this, QStringLiteral("Xóa học phí"), question))
        return;
    // The line is identified by student id, not by row number, so the position in the table plays
    // no part in what gets removed.
    if (show_result(this, _service.remove_student_line(_actor, _bill_id(), field_text(line, u"student_id")),
                    RESULT_TITLE))
        _reload();
}
