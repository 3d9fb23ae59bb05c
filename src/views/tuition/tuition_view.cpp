/*
 * Shows the tuition bills that match the class, status and period filters, and opens the dialogs
 * that create, inspect, complete, delete and export them. Filters and handlers reload through
 * refresh(), which calls _refresh_method and so reaches _reload; that asks the services again and
 * rebuilds the table from nothing. Each row button keeps its own copy of its bill, so handlers do
 * not depend on row numbers. The handlers share no state but the filter boxes and the services,
 * and build the acting user's scope anew for each action.
 */
#include "views/tuition/tuition_view.h"

#include "access/permissions.h"
#include "core/document_helpers.h"
#include "reports/education_journal.h"
#include "services/auth_service.h"
#include "utils/display_dates.h"
#include "utils/money_arithmetic.h"
#include "views/personnel/save_file_chooser.h"
#include "views/reports/education_journal_export_dialog.h"
#include "views/tuition/bill_detail_dialog.h"
#include "views/tuition/create_tuition_dialog.h"
#include "views/tuition/paid_tuition_history_dialog.h"
#include "views/tuition/tuition_adjustments_view.h"
#include "views/tuition/tuition_bill_table.h"
#include "views/tuition/unpaid_tuition_dialog.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <set>

namespace {

const QString REFUND_COLOR = QStringLiteral("#C2410C");
const QString REFUND_TIP = QStringLiteral(
    "Lớp có phát sinh học phí và còn học viên chờ hoàn tiền. Mở «Xử lý phát sinh» để xác nhận đã hoàn.");
// These are the item data of the status box, compared in _reload; the Vietnamese labels can change
// without touching the filter.
const QString STATUS_UNPAID = QStringLiteral("unpaid");
const QString STATUS_REFUND = QStringLiteral("refund");
// Starting width of the action column and its lower limit: _reload widens the column for longer
// rows of buttons but does not go below this.
constexpr int TUITION_ACTION_WIDTH = 160;

// A missing or unreadable number becomes 0, which the year list of the journal leaves out.
int bill_int(const Document& bill, QStringView key) {
    return int(read_whole_number(bill.value(key)).value_or(0));
}

QString quoted_bill(const Document& bill) {
    return u'"' + field_text(bill, u"class_name") + QStringLiteral("\" ") +
           TuitionService::format_bill_period(bill);
}

}  // namespace

// Whole percentage of paid in due, with exact halves rounded to the even neighbour. Nothing due
// gives 0%, which also keeps zero out of the division.
QString collected_percent(qint64 paid, qint64 due) {
    if (due <= 0)
        return QStringLiteral("0%");
    // In 128 bits: a hundred times an amount near the top of qint64 does not
    // fit in 64, and the quotient, a percentage of what is due, always does.
    const __int128 scaled = __int128(paid) * 100;
    qint64 whole = qint64(scaled / due);
    const __int128 twice_rest = (scaled % due) * 2;
    // Comparing twice the remainder with the divisor finds the half without fractions. For 1 of 8
    // the quotient is 12 and the remainder 4, an exact half, and 12 is even, so it stays 12%; for
    // 3 of 8 the quotient 37 is odd, so it becomes 38%.
    if (twice_rest > due || (twice_rest == due && whole % 2 != 0))
        ++whole;
    return QString::number(whole) + u'%';
}

// Picks the colours and tooltip of a bill's row, the fully paid case first. A default result means
// no special look: its colours are invalid and its tooltip empty, which is what _reload tests
// before it touches a cell.
BillRowLook bill_row_look(const Document& bill) {
    if (TuitionService::is_bill_fully_paid(bill))
        return {QColor(QStringLiteral("#DCFCE7")), QColor(QStringLiteral("#166534")),
                QStringLiteral(
                    "Mọi HV đã Nộp hoàn thành hoặc miễn/giảm — mở «Xem dữ liệu» → «Hoàn thành» để chuyển "
                    "vào Lịch sử thu")};
    // Each line's own shortfall: one student's overpayment pays no other's debt.
    const BillTotals totals = TuitionService::bill_totals(bill);
    // A bill with nothing due or nothing left, yet not counted as fully paid, gets no colour.
    if (totals.remain <= 0 || totals.due <= 0)
        return {};
    // Collected is what is due less what remains, not the sum of payments. The test below then
    // compares it with the uncollected part, which asks for at least half without doubling an
    // amount that could overflow.
    const qint64 collected = totals.due - totals.remain;
    const QString percent = collected_percent(collected, totals.due);
    // The threshold compares the exact share; only the label is rounded.
    if (collected >= totals.due - collected)
        return {QColor(QStringLiteral("#FEF3C7")), QColor(QStringLiteral("#92400E")),
                QStringLiteral("Đã thu ") + percent + QStringLiteral(" — còn thiếu (từ 50%)")};
    // Below half. With 1,000 due and 499 collected the label rounds to 50%, yet 499 is less than
    // the 501 outstanding, so the row is red and the text says under 50%.
    return {QColor(QStringLiteral("#FEE2E2")), QColor(QStringLiteral("#991B1B")),
            QStringLiteral("Đã thu ") + percent + QStringLiteral(" — còn thiếu nhiều (dưới 50%)")};
}

// Describes the filters in words; 0 for year or month means not chosen. Year 2024 without a month
// and the keyword "Toan" give "Năm 2024 · Lớp «Toan»".
QString unpaid_period_label(int year, int month, const QString& keyword) {
    QStringList parts;
    if (month > 0 && year > 0)
        parts << TuitionService::format_period(year, month);
    else if (year > 0)
        parts << QStringLiteral("Năm ") + QString::number(year);
    else if (month > 0)
        parts << QStringLiteral("Tháng ") + two_digits(month);
    if (!keyword.isEmpty())
        parts << QStringLiteral("Lớp «") + keyword + QStringLiteral("»");
    return parts.isEmpty() ? QStringLiteral("Theo bộ lọc trang Học phí") : parts.join(QStringLiteral(" · "));
}

// The first refresh() comes last because _reload reads the search box, the three choices, the
// period binder and the table; all of them must exist by then.
TuitionView::TuitionView(AuthService& auth, QWidget* parent)
    : QWidget(parent), _auth(auth), _shell(this, {QStringLiteral("Học phí"), {}, {}}) {
    setObjectName(QStringLiteral("pageContainer"));
    setStyleSheet(
        QStringLiteral("#pageContainer { background-color: %1; }").arg(Palette::current().CONTENT_BG));
    _shell.set_panel_caption(QStringLiteral("Học phí"));

    _search = style_search_field(new QLineEdit(this), 200);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên lớp…"));
    _search->setClearButtonEnabled(true);
    _shell.add_filter_widget(_search);

    _status = new QComboBox(this);
    _status->setMinimumWidth(200);
    _status->addItem(QStringLiteral("Tất cả trạng thái"), QString());
    _status->addItem(QStringLiteral("Chưa đóng đủ"), STATUS_UNPAID);
    _status->addItem(QStringLiteral("Cần hoàn tiền"), STATUS_REFUND);
    _shell.add_filter_widget(_status);

    // The period is a group of its own: a narrow page moves it to the next
    // line whole rather than squeezing the search and status boxes.
    _month = new QComboBox(this);
    fill_month_choice(_month);
    _shell.add_extra_filter_widget(_month);
    _year = new QComboBox(this);
    // The limits move with the calendar: next year at the top and five years back at the bottom,
    // so 2026 and 2020 during 2025.
    fill_year_choice(_year, today_year() + 1, today_year() - 5);
    _shell.add_extra_filter_widget(_year);
    _binder = new PeriodFilterBinder(
        _month, _year, [this] { refresh(); }, this);

    // Makes one toolbar button and records it in _tools, where tool_button() looks it up by
    // tooltip. It returns the button so a caller can set more on it, as the first call does with
    // an object name.
    const auto add_tool = [this](const QString& kind, const QString& tooltip, const QString& tone,
                                 std::function<void()> handler) {
        QToolButton* button = make_icon_tool_button(kind, tooltip, std::move(handler), {.tone = tone});
        button->setParent(this);
        _shell.add_action(button);
        _tools << button;
        return button;
    };
    add_tool(QStringLiteral("plus"), QStringLiteral("Tạo học phí"), QStringLiteral("primary"), [this] {
        _on_create();
    })->setObjectName(QStringLiteral("tourCreateTuition"));
    add_tool(QStringLiteral("file"), QStringLiteral("Chưa đóng học phí"), QStringLiteral("outline"),
             [this] { _on_unpaid(); });
    add_tool(QStringLiteral("history"), QStringLiteral("Lịch sử thu"), QStringLiteral("outline"),
             [this] { _on_history(); });
    add_tool(QStringLiteral("edit"), QStringLiteral("Xử lý phát sinh"), QStringLiteral("primary"),
             [this] { _on_adjustments(); });
    add_tool(QStringLiteral("download"), QStringLiteral("Xuất sổ nhật ký kinh doanh giáo dục"),
             QStringLiteral("outline"), [this] { _on_journal(); });

    _hint = new QLabel(QStringLiteral("Mức thu học phí theo tháng do admin quy định khi tạo/sửa lớp — cơ sở "
                                      "để phần mềm tự tính thu phí theo "
                                      "buổi, theo tháng, theo khóa (toàn khóa = 1 bảng cho cả khóa). Tại đây "
                                      "tạo bảng thu theo lớp (nhiều lớp "
                                      "cùng lúc). Lớp chưa thu đủ: nền vàng (≥50% đã thu), nền đỏ (<50% đã "
                                      "thu). Khi mọi HV đã «Nộp hoàn "
                                      "thành» hoặc được miễn/giảm: chữ xanh — mở «Xem dữ liệu» → «Hoàn "
                                      "thành» để chuyển vào Lịch sử thu. Lọc "
                                      "«Cần hoàn tiền» / «Chưa đóng đủ» để xem nhanh."),
                       this);
    _hint->setWordWrap(true);
    _hint->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px; background: transparent;"));
    // The hint goes under the filters only when the toolbar has a vertical layout; qobject_cast
    // gives null for another kind, and nothing is added.
    if (auto* toolbar = qobject_cast<QVBoxLayout*>(_shell.toolbar->layout()))
        toolbar->addWidget(_hint);

    _table = new QTableWidget(0, 7, this);
    _table->setObjectName(QStringLiteral("tuitionTable"));
    configure_bill_table(_table, TUITION_ACTION_WIDTH);
    _shell.add_table(_table);

    connect(_status, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    // This must be set before the first refresh(), which calls through it. enable_busy_refresh
    // receives the member itself, so it is assigned before that call too.
    _refresh_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_refresh_method);
    // The search box reloads after a pause, while a status choice reloads at once: each reload
    // queries the services, which would be wasteful for every key typed.
    _shell.connect_debounced(_search, &QLineEdit::textChanged, [this] { refresh(); });
    refresh();
}

void TuitionView::refresh() {
    _refresh_method();
}

// The tooltip must match exactly; null when no button has it.
QToolButton* TuitionView::tool_button(const QString& tooltip) const {
    for (QToolButton* button : _tools)
        if (button->toolTip() == tooltip)
            return button;
    return nullptr;
}

// Only the direct children of the cell's widget are taken, so buttons nested deeper do not count.
// A row without an action widget gives an empty list.
QList<QPushButton*> TuitionView::row_actions(int row) const {
    QWidget* cell = _table->cellWidget(row, BILL_ACTION);
    return cell ? cell->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)
                : QList<QPushButton*>();
}

ActorScope TuitionView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// A user without a role is not an owner. The answer decides only whether the delete button
// appears; delete_bill receives the actor as well.
bool TuitionView::_is_owner() const {
    const std::optional<UserRole> role = _auth.get_role();
    return role && OWNER_ROLES.contains(*role);
}

std::optional<Document> TuitionView::_center() const {
    const QString center_id = _auth.get_center_id();
    return center_id.isEmpty() ? std::nullopt : _centers.get_center(center_id);
}

// Item data that is missing or not a number reads as 0, and 0 or less means no choice, so the
// filter stays unset.
std::optional<int> TuitionView::_chosen(QComboBox* box) const {
    const int value = box->currentData().toInt();
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

void TuitionView::_reload() {
    // The binder goes first, so the two period boxes are read as it leaves them.
    _binder->ensure();
    const ActorScope actor = _actor();
    const QString keyword = _search->text().trimmed();
    const std::optional<int> month = _chosen(_month);
    const std::optional<int> year = _chosen(_year);
    const QString status = _status->currentData().toString();

    ListBillsOptions options;
    options.keyword = keyword;
    options.year = year;
    options.month = month;
    // Keyword and period go to the service. The status is applied in the loop below, since it
    // depends on each bill's totals and on the pending refunds.
    const std::vector<Document> listed = _tuition.list_bills(actor, options);
    AdjustmentFilter filter;
    filter.year = year;
    filter.month = month;
    // The refunds are fetched once as a set of class, year and month, so the loop does a lookup
    // per bill instead of a query per bill.
    const std::set<RefundPeriodKey> refunds = _adjustments.pending_refund_period_keys(actor, filter);

    _bills.clear();
    // Runs parallel to _bills: both get an entry only when a bill passes the status filter, so one
    // row number indexes either. A new filter has to come before both pushes.
    std::vector<bool> owes_refund;
    for (const Document& bill : listed) {
        const BillTotals totals = TuitionService::bill_totals(bill);
        // The bill's start month decides: a refund for a later month of a
        // course bill does not flag it.
        const bool refund =
            refunds.count({field_text(bill, u"class_id"), bill_int(bill, u"year"), bill_int(bill, u"month")});
        // The same two conditions under which bill_row_look colours a bill that is not fully paid:
        // something is due and something remains.
        if (status == STATUS_UNPAID && !(totals.remain > 0 && totals.due > 0))
            continue;
        if (status == STATUS_REFUND && !refund)
            continue;
        _bills.push_back(bill);
        owes_refund.push_back(refund);
    }

    const bool owner = _is_owner();
    // Going to zero rows first discards the old items and action widgets, so no colour, tooltip or
    // button of the previous list survives.
    _table->setRowCount(0);
    _table->setRowCount(int(_bills.size()));
    int action_width = TUITION_ACTION_WIDTH;
    for (int row = 0; row < int(_bills.size()); ++row) {
        const Document& bill = _bills[size_t(row)];
        QString class_text = field_text(bill, u"class_name");
        if (owes_refund[size_t(row)])
            class_text += QStringLiteral("  ·  ⚠ Có học viên cần hoàn tiền");
        // This has to come before the styling below, which takes the items of the row from the
        // table and uses them without a null check.
        fill_bill_cells(_table, row, bill, class_text);
        QTableWidgetItem* class_item = _table->item(row, BILL_CLASS);
        if (owes_refund[size_t(row)]) {
            class_item->setForeground(QColor(REFUND_COLOR));
            class_item->setToolTip(REFUND_TIP);
        }
        const BillRowLook look = bill_row_look(bill);
        for (int column = BILL_CLASS; column < BILL_ACTION; ++column) {
            QTableWidgetItem* item = _table->item(row, column);
            if (look.background.isValid())
                item->setBackground(look.background);
            // In the class cell the refund colour wins over the row's text colour; the background
            // still covers the whole row.
            if (look.text.isValid() && !(column == BILL_CLASS && owes_refund[size_t(row)]))
                item->setForeground(look.text);
            // The look's tooltip is added under an existing one, so a class cell with a pending
            // refund explains the refund first and the payment state on the next line.
            if (!look.tooltip.isEmpty())
                item->setToolTip(item->toolTip().isEmpty() ? look.tooltip
                                                           : item->toolTip() + u'\n' + look.tooltip);
        }

        QList<QPushButton*> actions;
        // The handlers capture the bill by value: _bills is refilled at each reload, and a
        // reference into it would not last.
        actions << make_primary_action(QStringLiteral("Chi tiết"), [this, bill] { _open_bill(bill); });
        // Offered only for a fully paid bill, the same condition _on_complete tests again before
        // it acts.
        if (TuitionService::is_bill_fully_paid(bill))
            actions << make_outline_action(QStringLiteral("Hoàn thành"),
                                           [this, bill] { _on_complete(bill); });
        if (owner)
            actions << make_danger_action(QStringLiteral("Xóa"), [this, bill] { _on_delete(bill); });
        QWidget* cell = make_action_widget(actions);
        _table->setCellWidget(row, BILL_ACTION, cell);
        // Polishing applies the style sheet now; before it the size hint could miss the styled
        // padding and the column would come out too narrow.
        cell->ensurePolished();
        action_width = std::max(action_width, cell->sizeHint().width());
    }
    // One width serves all rows, so the widest set of buttons decides: an owner's fully paid bill
    // has three, other rows fewer.
    _table->setColumnWidth(BILL_ACTION, action_width);
    // The period keeps its usual width but never cuts a course's months.
    _table->resizeColumnToContents(BILL_PERIOD);
    // Fitted to its contents but at least 120: a fitted width of 90 becomes 120, and 180 stays.
    _table->setColumnWidth(BILL_PERIOD, std::max(_table->columnWidth(BILL_PERIOD), 120));
    _shell.set_result_count(qint64(_bills.size()), QStringLiteral("bảng học phí"));
}

// Creates bills for one or more active classes. Without such a class the dialog does not open;
// after it closes, a missing class or receiving account ends the action with a warning and nothing
// is created.
void TuitionView::_on_create() {
    const ActorScope actor = _actor();
    ListClassesOptions class_options;
    class_options.class_status = CLASS_STATUS_ACTIVE;
    const std::vector<Document> classes = _classes.list_classes(actor, class_options);
    if (classes.empty()) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Không có lớp đang học để tạo học phí."));
        return;
    }
    const std::optional<Document> center = _center();
    const QDate today = QDate::currentDate();
    // The dialog starts from the period chosen on the page, and each part not chosen there comes
    // from today's date, so a filter on the year alone still gives the current month.
    CreateTuitionDialog dialog(classes,
                               {.default_year = _chosen(_year).value_or(today.year()),
                                .default_month = _chosen(_month).value_or(today.month()),
                                .center = center,
                                .actor = actor},
                               this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const CreateTuitionData data = dialog.get_data();
    if (data.class_ids.isEmpty()) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Chọn ít nhất một lớp."));
        return;
    }
    if (data.bank_account_id.isEmpty()) {
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Chọn tài khoản nhận học phí (cấu hình tại Thông tin cơ sở)."));
        return;
    }
    CreateBillsOptions options;
    options.class_ids = data.class_ids;
    options.year = data.year;
    options.month = data.month;
    options.calc_mode = data.calc_mode;
    // At least one month: 0 or a negative count becomes 1.
    options.course_months = qint64(std::max(1, data.course_months));
    options.bank_account_id = data.bank_account_id;
    // The center held by the dialog comes before the one read when it was opened; the earlier one
    // is used only when the dialog's document is empty.
    options.center = dialog.center().empty() ? center : std::optional<Document>(dialog.center());
    options.payment_deadline = data.payment_deadline;
    Array parts;
    for (const QString& part : data.transfer_note_parts)
        parts.push_back(part);
    options.transfer_note_parts = parts;
    // The list is reloaded only when show_result answers true; otherwise the rows on screen stay.
    if (show_result(this, _tuition.create_bills(actor, options), RESULT_TITLE))
        refresh();
}

// Here and in the next two handlers, bill refers to the copy held by the row's button, and
// refresh() discards the rows. Keep every use of bill ahead of that call.
void TuitionView::_open_bill(const Document& bill) {
    TuitionBillDetailDialog dialog(bill, _tuition, _actor(), _center(), this);
    MessageBoxSeam::run(dialog);
    // Reloads however the dialog was closed, since bills may have changed while it was open.
    refresh();
}

void TuitionView::_on_complete(const Document& bill) {
    // Tests the copy the row was built from, so the user gets a clear reason before being asked to
    // confirm.
    if (!TuitionService::is_bill_fully_paid(bill)) {
        show_warning(
            this, QStringLiteral("Chưa xong"),
            QStringLiteral("Chỉ hoàn thành khi mọi học viên đã «Nộp hoàn thành» hoặc được miễn/giảm."));
        return;
    }
    if (!confirm(
            this, QStringLiteral("Hoàn thành bảng học phí"),
            QStringLiteral("Chuyển bảng học phí lớp ") + quoted_bill(bill) +
                QStringLiteral(" vào Lịch sử thu?\n\nBảng sẽ không còn hiện ở danh sách học phí đang thu."),
            {.default_yes = true}))
        return;
    if (show_result(this, _tuition.complete_bill(_actor(), field_text(bill, u"_id")), RESULT_TITLE))
        refresh();
}

void TuitionView::_on_delete(const Document& bill) {
    // Unlike completing a bill, this question does not ask for yes as the default answer.
    if (!confirm(this, QStringLiteral("Xóa bảng học phí"),
                 QStringLiteral("Xóa học phí lớp ") + quoted_bill(bill) + u'?'))
        return;
    if (show_result(this, _tuition.delete_bill(_actor(), field_text(bill, u"_id")), RESULT_TITLE))
        refresh();
}

void TuitionView::_on_adjustments() {
    TuitionAdjustmentsView dialog(_auth, this);
    MessageBoxSeam::run(dialog);
    refresh();
}

void TuitionView::_on_history() {
    PaidTuitionHistoryDialog dialog(_actor(), this);
    MessageBoxSeam::run(dialog);
    refresh();
}

// Lists the students who still owe under the page's keyword and period. The status choice plays no
// part here.
void TuitionView::_on_unpaid() {
    const ActorScope actor = _actor();
    const QString keyword = _search->text().trimmed();
    const std::optional<int> month = _chosen(_month);
    const std::optional<int> year = _chosen(_year);
    ListUnpaidLinesOptions options;
    options.keyword = keyword;
    options.year = year;
    options.month = month;
    // The list is exported and sent notices from: every matching bill counts.
    options.limit = 0;
    std::vector<UnpaidLine> rows = _tuition.list_unpaid_lines(actor, options);
    // A list with rows may still hold no debt, so the amounts are tested, not the size. If a
    // single row owes, the full list goes to the dialog.
    const bool owes =
        std::any_of(rows.begin(), rows.end(), [](const UnpaidLine& row) { return row.amount_remain > 0; });
    if (!owes) {
        show_info(this, TUITION_TITLE,
                  QStringLiteral("Không có học viên chưa đóng học phí trong bộ lọc hiện tại."));
        return;
    }
    // The rows are moved into the dialog and must not be read after this. A missing center becomes
    // an empty document, and a period not chosen becomes 0, as unpaid_period_label expects.
    UnpaidTuitionDialog dialog(actor, _center().value_or(Document{}), std::move(rows),
                               unpaid_period_label(year.value_or(0), month.value_or(0), keyword), this);
    MessageBoxSeam::run(dialog);
    refresh();
}

// Exports the education journal of one year. Every condition is checked before the user is asked
// for more: classes, then the center's name, then the choice of year and classes, then whether
// that choice has rows, and only then the file name.
void TuitionView::_on_journal() {
    const ActorScope actor = _actor();
    ListClassesOptions class_options;
    // No status is set, so the choice is not limited to active classes as it is in _on_create.
    class_options.class_status = std::nullopt;
    const std::vector<Document> classes = sort_classes_by_time(_classes.list_classes(actor, class_options));
    if (classes.empty()) {
        show_warning(this, TUITION_TITLE, QStringLiteral("Chưa có lớp học."));
        return;
    }
    const Document center = _center().value_or(Document{});
    // An absent center was turned into an empty document above, so this one test covers both no
    // center and a center without a name.
    if (field_text(center, u"name").trimmed().isEmpty()) {
        show_warning(
            this, TUITION_TITLE,
            QStringLiteral("Chưa có thông tin cơ sở. Vào Thông tin cơ sở để nhập tên, MST, địa chỉ."));
        return;
    }

    // The journal is everything collected in the year: bills already moved
    // to the history collected money too, and no screen cap applies.
    ListBillsOptions all_bills;
    all_bills.include_completed = true;
    all_bills.limit = 0;
    const std::vector<Document> issues = _inventory.list_issues(actor);
    // Collects the years on offer, each once and newest first: 2023, 2025 and 2023 again give
    // 2025, 2023.
    std::set<int, std::greater<int>> years;
    for (const Document& bill : _tuition.list_bills(actor, all_bills))
        if (const int year = bill_int(bill, u"year"); year > 0)
            years.insert(year);
    // Stock issues keep their date as text, and the last group of digits is the year: "5/9/2024"
    // adds 2024. A date in another form, such as 2024-09-05, adds no year but does not stop the
    // export. The pattern is static, so it is built once.
    static const QRegularExpression issue_date(QStringLiteral("^\\d{1,2}/\\d{1,2}/(\\d+)$"));
    for (const Document& issue : issues) {
        const QRegularExpressionMatch match = issue_date.match(field_text(issue, u"issue_date").trimmed());
        if (match.hasMatch())
            years.insert(match.captured(1).toInt());
    }
    // With no bill and no dated issue the current year is offered, so the dialog has at least one
    // to choose from.
    if (years.empty())
        years.insert(QDate::currentDate().year());

    EducationJournalExportDialog dialog(classes, std::vector<int>(years.begin(), years.end()), this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const EducationJournalExportData data = dialog.get_data();
    if (data.year <= 0) {
        show_warning(this, TUITION_TITLE, QStringLiteral("Chọn năm thu."));
        return;
    }
    // The same rows as the reports page's journal: one service reads the year.
    const JournalRows journal = _business.journal_rows(actor, data.year, data.class_ids);
    const std::vector<JournalEntry>& rows = journal.rows;
    // Tested before the save dialog, so nobody picks a file name for an empty journal.
    if (rows.empty()) {
        show_warning(this, TUITION_TITLE,
                     QStringLiteral(
                         "Không có khoản học phí đã thu, hoàn tiền đã xác nhận hoặc bán hàng trong năm %1.\n"
                         "Kiểm tra bảng học phí (cột «Đã đóng»), phát sinh đã bấm «Đã hoàn tiền», và lịch "
                         "sử xuất hàng.")
                         .arg(data.year));
        return;
    }
    // The proposed name carries the year and the number of classes: three classes in 2024 give
    // so_nhat_ky_giao_duc_2024_3_lop.xlsx.
    const QString path = choose_xlsx_save_path(
        this, QStringLiteral("Xuất sổ nhật ký kinh doanh giáo dục"),
        QStringLiteral("so_nhat_ky_giao_duc_%1_%2_lop.xlsx").arg(data.year).arg(data.class_ids.size()));
    if (path.isEmpty())
        return;
    // The export takes the year and classes, not the rows read above. In the closing message the
    // total comes from this result, while the counts of fees, refunds and sales come from the
    // earlier read.
    const ServiceResult written = _business.export_education_journal(actor, path, data.year, data.class_ids);
    if (!written.ok) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Không thể xuất file: ") + written.message);
        return;
    }
    // A result without a count is reported as 0 rows.
    show_info(this, QStringLiteral("Thành công"),
              QStringLiteral("Đã xuất %1 dòng năm %2 (%3 thu HP, %4 hoàn tiền đã xác nhận, %5 bán hàng · %6 "
                             "lớp), sắp xếp theo thời gian thực.")
                  .arg(written.count.value_or(0))
                  .arg(data.year)
                  .arg(journal.tuition.size())
                  .arg(journal.refunds.size())
                  .arg(journal.sales.size())
                  .arg(data.class_ids.size()));
}
