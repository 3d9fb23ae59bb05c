/*
 * Lists tuition lines that still owe money and lets the user edit one, settle one, export the list
 * to Excel or write notice images for the ticked ones. `_rows` holds the debts; the table is a
 * filtered view that `_fill_table` rebuilds from it, and checkboxes and row buttons carry an index
 * into `_rows`, not a table row. Those indexes hold only until `_rows` shrinks, so an erase must
 * be followed by a refill. After a save through the tuition service, `_sync_row` reads the stored
 * bill back and updates or drops the row.
 */
#include "views/tuition/unpaid_tuition_dialog.h"

#include "core/document_helpers.h"
#include "models/tuition.h"
#include "platform/platform.h"
#include "reports/unpaid_tuition_excel.h"
#include "reports/vietqr.h"
#include "services/classroom_service.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "utils/money_arithmetic.h"
#include "views/data_folder_dialog.h"
#include "views/personnel/save_file_chooser.h"
#include "views/tuition/bill_line_dialog.h"
#include "views/tuition/bill_payment_dialog.h"
#include "views/tuition/tuition_bill_table.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/list_page_shell.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

namespace {

const QString GREY = QStringLiteral("#64748B");
constexpr int MONEY_WIDTH = 110;
// Keeps the index into `_rows` on the checkbox item. With a filter on, table row 0 may stand for
// position 7, so the table row number can't replace it.
constexpr int POSITION_ROLE = Qt::UserRole;

// A status without an entry in the label table is shown as its raw key rather than as a blank
// cell.
QString unpaid_status_label(const QString& status) {
    for (const auto& [key, label] : LINE_STATUS_LABELS)
        if (key == status)
            return label;
    return status;
}

// The values are matched by position, so their order must follow the fields of
// `UnpaidTuitionListRow`; two swapped amounts could go unnoticed until someone reads the sheet.
UnpaidTuitionListRow list_row(const UnpaidLine& row) {
    return {row.student_name, row.class_name,    row.period,      row.amount_due,
            row.amount_paid,  row.amount_remain, row.line_status, row.adjustment_note};
}

}  // namespace

// Keeps its own copy of the center, because `_remember_receipt` writes to it. The search field,
// select-all box, count and summary labels and the table must all exist before the closing
// `_fill_table` call, which reads or updates each of them. Setting the search text any earlier
// would fire its signal and reach a table that isn't there yet.
UnpaidTuitionDialog::UnpaidTuitionDialog(const ActorScope& actor, const Document& center,
                                         std::vector<UnpaidLine> rows, const QString& period_label,
                                         QWidget* parent)
    : QDialog(parent), _actor(actor), _center(center), _period_label(period_label) {
    // A line marked unpaid that received its whole amount owes nothing: it
    // has no place among the debts, and a notice for it would ask for 0 đ.
    for (UnpaidLine& row : rows)
        if (row.amount_remain > 0)
            _rows.push_back(std::move(row));

    setWindowTitle(QStringLiteral("Học viên chưa đóng học phí"));
    setModal(true);
    style_dialog(this);
    apply_responsive_minimum(this, parent, {.preferred_width = 1200, .preferred_height = 700});

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    _summary = new QLabel(this);
    _summary->setStyleSheet(QStringLiteral("font-weight: 600;"));
    root->addWidget(_summary);

    // Missing bank details only change the hint here: the reason replaces the usage tip, in red.
    // Editing, paying and the Excel list stay usable, and `_on_export_notices` makes the same
    // check before it goes on.
    const BankReadiness bank = center_bank_ready(&_center);
    _hint = new QLabel(bank.ready ? QStringLiteral("Chọn 1 / nhiều / tất cả để xuất Excel / thông báo. Dùng "
                                                   "«Sửa» hoặc «Nộp hoàn thành» để cập nhật trạng thái học "
                                                   "phí tại đây.")
                                  : bank.message,
                       this);
    _hint->setWordWrap(true);
    _hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(bank.ready ? GREY : QStringLiteral("#DC2626")));
    root->addWidget(_hint);

    _search = style_search_field(new QLineEdit(this), 280);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên học viên hoặc lớp…"));
    _search->setClearButtonEnabled(true);
    // Filters on each change of the text. Every refill starts with unticked rows, so typing in the
    // search field also clears the selection.
    connect(_search, &QLineEdit::textChanged, this, [this] { _fill_table(); });
    root->addWidget(_search);

    auto* deadline_row = new QHBoxLayout();
    deadline_row->setSpacing(8);
    deadline_row->addWidget(new QLabel(QStringLiteral("Hạn đóng (thông báo)"), this));
    _deadline = new QLineEdit(this);
    // The deadline is free text that isn't parsed in this dialog; whatever is typed goes onto the
    // notices after trimming.
    _deadline->setPlaceholderText(QStringLiteral("dd/mm/yyyy — để trống dùng hạn mặc định theo tháng HP"));
    _deadline->setMinimumWidth(220);
    deadline_row->addWidget(_deadline, 1);
    root->addLayout(deadline_row);

    auto* select_row = new QHBoxLayout();
    _select_all = new QCheckBox(QStringLiteral("Chọn tất cả"), this);
    // `toggled` also fires when code changes the box, not only on a click, which is why
    // `_fill_table` blocks it while resetting.
    connect(_select_all, &QCheckBox::toggled, this, [this](bool checked) { _on_select_all(checked); });
    select_row->addWidget(_select_all);
    select_row->addStretch(1);
    _count = new QLabel(this);
    _count->setStyleSheet(QStringLiteral("color: %1;").arg(GREY));
    select_row->addWidget(_count);
    root->addLayout(select_row);

    _table = new QTableWidget(0, COLUMN_COUNT, this);
    _table->setHorizontalHeaderLabels({QString(), QStringLiteral("Học viên"), QStringLiteral("Lớp"),
                                       QStringLiteral("Tháng"), QStringLiteral("Phải đóng"),
                                       QStringLiteral("Đã đóng"), QStringLiteral("Còn lại"),
                                       QStringLiteral("Trạng thái"), QStringLiteral("Thao tác")});
    // Turns off text editing of the cells. The checkboxes can still be ticked, since that depends
    // on the item's flags and not on the edit triggers.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_table,
                             {{CHECK, QHeaderView::Fixed, 36},
                              {STUDENT, QHeaderView::Stretch, {}},
                              {CLASS, QHeaderView::Stretch, {}},
                              {PERIOD, QHeaderView::Fixed, 110},
                              {DUE, QHeaderView::Fixed, MONEY_WIDTH},
                              {PAID, QHeaderView::Fixed, MONEY_WIDTH},
                              {REMAIN, QHeaderView::Fixed, MONEY_WIDTH},
                              {STATUS, QHeaderView::Fixed, 120}},
                             {.action_col = ACTION, .action_width = 160});
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // `itemChanged` reports a change in any column; only the checkbox column matters to the count.
    connect(_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item && item->column() == CHECK)
            _update_count();
    });
    root->addWidget(_table, 1);

    auto* buttons = new QHBoxLayout();
    _excel = new QPushButton(QStringLiteral("Tải Excel danh sách"), this);
    style_outline_button(_excel, 160);
    // Push buttons in a dialog are auto-default, so Enter in the search or deadline field could
    // press one of them. This is switched off here and for the two buttons that follow.
    _excel->setAutoDefault(false);
    connect(_excel, &QPushButton::clicked, this, [this] { _on_export_excel(); });
    buttons->addWidget(_excel);
    _notices = new QPushButton(QStringLiteral("Xuất thông báo học phí"), this);
    style_primary_button(_notices, 180);
    _notices->setAutoDefault(false);
    connect(_notices, &QPushButton::clicked, this, [this] { _on_export_notices(); });
    buttons->addWidget(_notices);
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close, 100);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    root->addLayout(buttons);

    _fill_table();
    fit_dialog_to_window(this, parent);
}

// Returns positions in `_rows`, in ascending order, whose name, class and period contain the
// search text, ignoring case. The three are joined with spaces, so a search may run across them:
// for student "An" in class "A1", "an a1" matches and "a1 an" doesn't. A blank search keeps every
// row.
std::vector<int> UnpaidTuitionDialog::visible_rows() const {
    const QString needle = _search->text().trimmed().toLower();
    std::vector<int> visible;
    for (int position = 0; position < int(_rows.size()); ++position) {
        const UnpaidLine& row = _rows[size_t(position)];
        const QString haystack =
            QStringList{row.student_name, row.class_name, row.period}.join(u' ').toLower();
        if (needle.isEmpty() || haystack.contains(needle))
            visible.push_back(position);
    }
    return visible;
}

// Returns positions in `_rows`, in table order. The ticks live only in the table, so a debt hidden
// by the filter can't be among them.
std::vector<int> UnpaidTuitionDialog::selected_rows() const {
    std::vector<int> selected;
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QTableWidgetItem* box = _table->item(row, CHECK);
        if (box && box->checkState() == Qt::Checked)
            selected.push_back(box->data(POSITION_ROLE).toInt());
    }
    return selected;
}

// Gives an empty list when the row has no action cell, for instance when the row number is out of
// range. It looks at direct children only, so the buttons must sit directly in the cell's widget.
QList<QPushButton*> UnpaidTuitionDialog::row_actions(int table_row) const {
    QWidget* cell = _table->cellWidget(table_row, ACTION);
    return cell ? cell->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)
                : QList<QPushButton*>();
}

// Rebuilds the whole table from `_rows` and the current search, then brings count and summary in
// line. Call it after any change to `_rows`: the positions stored in the old checkboxes and
// buttons are wrong as soon as a row before them is gone.
void UnpaidTuitionDialog::_fill_table() {
    const std::vector<int> visible = visible_rows();
    // Setting a checkbox item would otherwise emit `itemChanged` and recount the table for each
    // row; one `_update_count` at the end is enough.
    const QSignalBlocker block_table(_table);
    // Going through zero rows discards the old items and action cells, so none with an outdated
    // position survives.
    _table->setRowCount(0);
    _table->setRowCount(int(visible.size()));
    for (int table_row = 0; table_row < int(visible.size()); ++table_row) {
        const int position = visible[size_t(table_row)];
        const UnpaidLine& row = _rows[size_t(position)];
        auto* box = new QTableWidgetItem();
        box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        box->setCheckState(Qt::Unchecked);
        box->setData(POSITION_ROLE, position);
        _table->setItem(table_row, CHECK, box);
        _table->setItem(table_row, STUDENT, make_table_item(row.student_name));
        _table->setItem(table_row, CLASS, make_table_item(row.class_name));
        _table->setItem(table_row, PERIOD, make_table_item(row.period));
        _table->setItem(table_row, DUE, make_table_item(format_money_vnd(row.amount_due)));
        _table->setItem(table_row, PAID, make_table_item(format_money_vnd(row.amount_paid)));
        _table->setItem(table_row, REMAIN, make_table_item(format_money_vnd(row.amount_remain)));
        _table->setItem(table_row, STATUS, make_table_item(unpaid_status_label(row.line_status)));
        // The handlers capture `position` by value. It stays right because each change to the size
        // of `_rows` leads to a refill with new handlers.
        QWidget* cell = make_action_widget(
            {make_outline_action(QStringLiteral("Sửa"), [this, position] { _on_edit(position); }),
             make_primary_action(QStringLiteral("Nộp hoàn thành"),
                                 [this, position] { _on_mark_paid(position); })});
        _table->setCellWidget(table_row, ACTION, cell);
        _table->setRowHeight(table_row, table_kit::ACTION_ROW_HEIGHT);
    }
    {
        // Without the block, unticking would emit `toggled` and send `_on_select_all` over rows
        // that are unticked already.
        const QSignalBlocker block_box(_select_all);
        _select_all->setChecked(false);
    }
    _update_count();
    _update_summary();
}

void UnpaidTuitionDialog::_update_count() {
    _count->setText(QStringLiteral("Đã chọn: ") + QString::number(selected_rows().size()));
}

// Sums what is owed over the visible rows only, while the total counts all of `_rows`. With 5
// debts of which 2 match the search, it shows 2/5 and the sum of those 2.
void UnpaidTuitionDialog::_update_summary() {
    const std::vector<int> visible = visible_rows();
    qint64 remaining = 0;
    for (int position : visible)
        remaining = add_money(remaining, _rows[size_t(position)].amount_remain);
    const qsizetype total = qsizetype(_rows.size());
    QString text;
    // Compares sizes rather than looking at the search text, so a search that matches every row
    // gets the unfiltered wording.
    if (qsizetype(visible.size()) == total)
        text = QString::number(total) + QStringLiteral(" học viên chưa đóng đủ  ·  Tổng còn lại: ") +
               format_money_vnd(remaining);
    else
        text = QStringLiteral("Hiển thị ") + QString::number(visible.size()) + u'/' + QString::number(total) +
               QStringLiteral(" học viên  ·  Tổng còn lại (đang lọc): ") + format_money_vnd(remaining);
    if (!_period_label.isEmpty())
        text += QStringLiteral("  ·  ") + _period_label;
    _summary->setText(text);
}

// Reaches only the rows in the table, so with a filter on, "all" means all that match it.
void UnpaidTuitionDialog::_on_select_all(bool checked) {
    {
        // Blocked so that the selection is counted once afterwards; otherwise each changed box
        // would make `_update_count` walk the whole table again.
        const QSignalBlocker block(_table);
        for (int row = 0; row < _table->rowCount(); ++row)
            if (QTableWidgetItem* box = _table->item(row, CHECK))
                box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    _update_count();
}

// Guards the row buttons. A line without a student id is refused too, because the service calls
// and `bill_line_of_student` find the line by that id.
bool UnpaidTuitionDialog::_valid_row(int position) const {
    return position >= 0 && position < int(_rows.size()) && !_rows[size_t(position)].student_id.isEmpty();
}

// Puts the number into the dialog's own center, which is handed to the next edit or payment
// dialog. A blank number leaves the previous one in place.
void UnpaidTuitionDialog::_remember_receipt(const QString& receipt) {
    if (!receipt.trimmed().isEmpty())
        _center.set(QStringLiteral("last_receipt_number"), receipt.trimmed());
}

// Replaces a row with what is stored now, or drops it when it is no longer a debt. The caller must
// pass a valid position, and must not use it afterwards: an erase moves each later debt down by
// one.
void UnpaidTuitionDialog::_sync_row(int position) {
    UnpaidLine& row = _rows[size_t(position)];
    const std::optional<Document> bill = _tuition.get_bill(_actor, row.bill_id);
    const std::optional<Document> line = bill ? bill_line_of_student(*bill, row.student_id) : std::nullopt;
    const qint64 due = line ? parse_money(line->value(u"amount_due")) : 0;
    const qint64 paid = line ? parse_money(line->value(u"amount_paid")) : 0;
    // Applies the constructor's rule to the stored line. With 500,000 due and 300,000 paid,
    // 200,000 remains and the row stays; with 500,000 paid nothing remains and it goes, even if
    // the line is still marked unpaid. A missing bill or line drops the row as well.
    if (!line || !TuitionService::is_line_unpaid(*line) || due - paid <= 0) {
        _rows.erase(_rows.begin() + position);
    } else {
        // The fresh line matters beyond display: the next edit or payment sends `row.line` along
        // as the state it was based on.
        row.bill = *bill;
        row.line = *line;
        const QString name = field_text(*line, u"student_name");
        // A stored line without a name keeps the name the list already had.
        if (!name.isEmpty())
            row.student_name = name;
        row.amount_due = due;
        row.amount_paid = paid;
        row.amount_remain = due - paid;
        row.line_status = field_text(*line, u"line_status");
        // An empty stored status is treated as unpaid, so the status column never loses its label
        // here.
        if (row.line_status.isEmpty())
            row.line_status = LINE_STATUS_UNPAID;
        row.adjustment_note = field_text(*line, u"adjustment_note");
    }
    _fill_table();
}

// Runs the edit dialog, saves its values, offers the receipt and then refreshes the row.
// Cancelling the dialog changes nothing.
void UnpaidTuitionDialog::_on_edit(int position) {
    if (!_valid_row(position))
        return;
    // A copy, so the ids and the line stay as they were when the dialog opened, whatever happens
    // to `_rows` later.
    const UnpaidLine row = _rows[size_t(position)];
    EditStudentTuitionDialog dialog(row.line, this, {.bill = row.bill, .center = _center});
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const StudentTuitionData data = dialog.get_data();
    UpdateLineOptions options;
    options.amount_due = data.amount_due;
    options.adjustment_note = data.adjustment_note;
    options.amount_paid = Value(data.amount_paid);
    options.line_status = data.line_status;
    options.payment_method = data.payment_method;
    options.receipt_number = data.receipt_number;
    // Sends the line as it was read before the edit. A refused save that comes back with a
    // document leads to `_sync_row` below; other refusals leave the row as it is.
    options.read_line = row.line;
    const ServiceResult saved = _tuition.update_student_line(_actor, row.bill_id, row.student_id, options);
    if (!show_result(this, saved, RESULT_TITLE)) {
        // Changed on another machine: show the line as it is stored now.
        if (saved.document)
            _sync_row(position);
        return;
    }
    // Only a cash receipt number is carried over from an edit, whereas `_on_mark_paid` carries it
    // over for any payment method.
    if (data.payment_method == PAYMENT_METHOD_CASH)
        _remember_receipt(data.receipt_number);
    // The receipt is printed from the line as stored, after the save.
    if (data.export_receipt)
        if (const std::optional<Document> bill = _tuition.get_bill(_actor, row.bill_id))
            if (const std::optional<Document> line = bill_line_of_student(*bill, row.student_id))
                prompt_export_tuition_receipt(
                    this, {.center = _center, .bill = *bill, .line = *line, .actor = _actor});
    // Comes last because it may erase the row, after which `position` means another debt or none.
    _sync_row(position);
}

// Follows the same path as `_on_edit`, but sends no amounts: only the payment method, the receipt
// number and the line as read go to the service.
void UnpaidTuitionDialog::_on_mark_paid(int position) {
    if (!_valid_row(position))
        return;
    const UnpaidLine row = _rows[size_t(position)];
    MarkPaidDialog dialog(row.line, this, _center);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const MarkPaidData data = dialog.get_data();
    const ServiceResult paid = _tuition.mark_student_paid(
        _actor, row.bill_id, row.student_id, {data.payment_method, data.receipt_number, row.line});
    if (!show_result(this, paid, RESULT_TITLE)) {
        if (paid.document)
            _sync_row(position);
        return;
    }
    _remember_receipt(data.receipt_number);
    if (data.export_receipt)
        if (const std::optional<Document> bill = _tuition.get_bill(_actor, row.bill_id))
            if (const std::optional<Document> line = bill_line_of_student(*bill, row.student_id))
                prompt_export_tuition_receipt(
                    this, {.center = _center, .bill = *bill, .line = *line, .actor = _actor});
    _sync_row(position);
}

// Ticked rows take precedence; without ticks, the visible rows are exported. With 10 debts, 2
// ticks give 2 lines, and no ticks with a filter showing 4 give 4.
void UnpaidTuitionDialog::_on_export_excel() {
    const std::vector<int> selected = selected_rows();
    const std::vector<int> chosen = selected.empty() ? visible_rows() : selected;
    if (chosen.empty()) {
        show_warning(this, TUITION_TITLE, QStringLiteral("Không có học viên để xuất."));
        return;
    }
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Tải danh sách chưa đóng học phí"),
                                               QStringLiteral("danh_sach_hs_chua_dong_hoc_phi.xlsx"));
    // An empty path means that the file chooser was cancelled, so it ends without a message.
    if (path.isEmpty())
        return;
    std::vector<UnpaidTuitionListRow> rows;
    for (int position : chosen)
        rows.push_back(list_row(_rows[size_t(position)]));
    // The export reports failure by throwing. It is caught here because Qt doesn't support
    // exceptions leaving a slot through the event loop.
    try {
        export_unpaid_tuition_list(
            path, rows, {.center_name = field_text(_center, u"name"), .period_label = _period_label});
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không thể xuất Excel: ") + QString::fromUtf8(error.what()));
        return;
    }
    show_info(this, QStringLiteral("Thành công"),
              QStringLiteral("Đã xuất Excel %1 học viên (%2).")
                  .arg(rows.size())
                  .arg(selected.empty() ? QStringLiteral("theo bộ lọc") : QStringLiteral("đã chọn")));
}

// Writes notice images for the ticked rows, one batch per bill. Unlike the Excel list it doesn't
// fall back to the visible rows. A problem with one student or bill is collected in `errors` while
// the others go on, and the result is reported once at the end.
void UnpaidTuitionDialog::_on_export_notices() {
    const std::vector<int> selected = selected_rows();
    if (selected.empty()) {
        show_warning(this, TUITION_TITLE,
                     QStringLiteral("Chọn ít nhất một học viên để xuất thông báo (hoặc bật «Chọn tất cả»)."));
        return;
    }
    // The constructor only shows a hint about the bank details; this is where missing ones stop
    // the export, before a folder is asked for.
    const BankReadiness bank = center_bank_ready(&_center);
    if (!bank.ready) {
        show_warning(this, QStringLiteral("Thiếu thông tin ngân hàng"), bank.message);
        return;
    }
    const QString folder =
        choose_data_folder(this, QStringLiteral("Chọn thư mục lưu ảnh thông báo học phí"), QString());
    if (folder.isEmpty())
        return;
    const QString deadline = _deadline->text().trimmed();

    // Groups by bill, in the order of each bill's first ticked row.
    std::vector<QString> bill_order;
    // The map sorts by bill id, so `bill_order` keeps the order apart from it. Ticked rows of
    // bills B, A, B give the order B, A, with two members for B and one for A.
    std::map<QString, std::vector<int>> groups;
    for (int position : selected) {
        const QString bill_id = _rows[size_t(position)].bill_id;
        if (!groups.count(bill_id))
            bill_order.push_back(bill_id);
        groups[bill_id].push_back(position);
    }

    ClassroomService classes;
    int written = 0;
    QStringList errors;
    for (const QString& bill_id : bill_order) {
        const std::vector<int>& members = groups[bill_id];
        // The rows of a group share the bill id, so the first member's copy of the bill serves the
        // whole batch.
        const Document& bill = _rows[size_t(members.front())].bill;
        if (bill.empty())
            continue;
        const QString class_id = field_text(bill, u"class_id");
        // Looked up once per bill, as all members share the class. Without a class id, or when no
        // class is found, the defaults are built with a null classroom.
        const std::optional<Document> classroom =
            class_id.isEmpty() ? std::nullopt : classes.get_class(_actor, class_id);
        std::vector<NoticeBatchItem> items;
        for (int position : members) {
            const UnpaidLine& row = _rows[size_t(position)];
            const std::optional<Document> student = _students.get_student(_actor, row.student_id);
            NoticePayload payload =
                _notices_service.build_defaults({.center = &_center,
                                                 .bill = &bill,
                                                 .line = &row.line,
                                                 .student = student ? &*student : nullptr,
                                                 .classroom = classroom ? &*classroom : nullptr});
            // The notice asks for what is still owed, whatever the line was billed.
            payload.tuition_amount = row.amount_remain;
            // Cleared so that the parts still add up to the total. For 800,000 due and 300,000
            // paid, the notice shows 500,000 tuition, 0 material fee and 500,000 in total.
            payload.material_fee = 0;
            payload.total_amount = row.amount_remain;
            // A typed deadline replaces the default on every notice of this export; a blank field
            // keeps what `build_defaults` chose.
            if (!deadline.isEmpty())
                payload.payment_deadline = deadline;
            // Reached without a deadline only when the field is blank and the defaults gave none
            // either. That student is named in `errors` and the rest of the bill continues.
            if (payload.payment_deadline.trimmed().isEmpty()) {
                errors << payload.student_name + QStringLiteral(": thiếu hạn đóng.");
                continue;
            }
            items.push_back({row.student_id, payload});
        }
        // Every member may have been left out for lack of a deadline; then there is no batch to
        // run.
        if (items.empty())
            continue;
        const NoticeBatchResult result = _notices_service.export_batch(
            _actor,
            {.center = _center, .bill = bill, .items = items, .output_dir = folder, .save_history = true});
        // Every student whose notice failed is named, also when others of the bill were written.
        written += int(result.paths.size());
        errors << result.errors;
        // The general message is used only when the batch failed without naming a student, so a
        // failure is neither lost nor reported twice.
        if (!result.ok && result.errors.isEmpty())
            errors << result.message;
    }

    // With no image written, the reasons are shown as a warning and the folder isn't opened. The
    // fallback text covers the case where no reason was collected.
    if (written == 0) {
        show_warning(
            this, ERROR_TITLE,
            errors.isEmpty() ? QStringLiteral("Không xuất được thông báo nào.") : errors.join(u'\n'));
        return;
    }
    // `arg` works on the literal alone, before the folder is appended, so a "%1" in the path stays
    // as it is.
    QString message = QStringLiteral("Đã xuất %1 ảnh thông báo học phí.\nThư mục: ").arg(written) + folder;
    if (!errors.isEmpty())
        message += QStringLiteral("\n(%1 cảnh báo/lỗi)\n").arg(errors.size()) + errors.join(u'\n');
    show_info(this, QStringLiteral("Thành công"), message);
    // The images are already written at this point, so a failure to open the folder is not shown.
    QString ignored;
    platform().open_with_default_app(folder, &ignored);
}
