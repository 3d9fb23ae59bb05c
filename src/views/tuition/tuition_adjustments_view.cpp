/*
 * Records fee deductions for students and works through them in two tabs, one for open work and
 * one for refunds already paid back. The entry dialog gathers its fields into one data object,
 * hands it to the service and closes on success. In the list window refresh() filters, splits and
 * sorts the adjustments into _pending and _done, then rebuilds both tables from those vectors. Row
 * buttons carry an adjustment id to handlers that confirm, call the service and refresh again.
 * _fill_class_box() has to run before refresh(), which reads the chosen class from that box.
 */
#include "views/tuition/tuition_adjustments_view.h"

#include "core/document_helpers.h"
#include "models/tuition_adjustment.h"
#include "services/auth_service.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "views/tuition/tuition_bill_table.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/list_page_shell.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString PENDING_TIP = QStringLiteral("Chờ hoàn tiền — bấm «Đã hoàn tiền» khi đã trả lại HV");

// Linear search through the pairs. An unknown key comes back unchanged, so an unexpected status
// shows as its raw text instead of a blank.
QString label_of(const std::vector<std::pair<QString, QString>>& labels, const QString& key) {
    for (const auto& [candidate, label] : labels)
        if (candidate == key)
            return label;
    return key;
}

QString hint_style() {
    return QStringLiteral("color: #64748B; font-size: 12px;");
}

QLabel* adjustment_hint_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(hint_style());
    return label;
}

// Tries the keys in the order given and stops at the first that holds text; when all are empty the
// result is an empty string, which sorts before any real text.
QString first_text(const Document& doc, std::initializer_list<QStringView> keys) {
    for (QStringView key : keys) {
        const QString text = field_text(doc, key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

}  // namespace

// A stored amount that is blank or parses to zero counts as not given. With refund_amount "0" and
// deduct_amount 300000 the result is 300000; with refund_amount 200000 it is 200000.
qint64 parse_refund_amount(const Document& adjustment) {
    const Value stored = adjustment.value(u"refund_amount");
    const QString text = stored.text().trimmed();
    if (!text.isEmpty() && parse_money(stored) != 0)
        return parse_money(stored);
    return parse_money(adjustment.value(u"deduct_amount"));
}

bool is_refund_done(const Document& adjustment) {
    return field_text(adjustment, u"refund_status") == REFUND_STATUS_DONE;
}

// Two ways to be pending: the status says so, or the refund_required flag is set and the status is
// anything but done. A record with the flag and an empty status is therefore pending, while a done
// status overrules the flag.
bool is_refund_pending(const Document& adjustment) {
    const QString status = field_text(adjustment, u"refund_status");
    return status == REFUND_STATUS_PENDING ||
           (adjustment.value(u"refund_required").truthy() && status != REFUND_STATUS_DONE);
}

QString refund_label(const Document& adjustment) {
    QString status = field_text(adjustment, u"refund_status");
    // Records without a status get one from the refund_required flag, so they read the same as
    // records that store it.
    if (status.isEmpty())
        status = adjustment.value(u"refund_required").truthy() ? REFUND_STATUS_PENDING : REFUND_STATUS_NONE;
    QString label = label_of(REFUND_STATUS_LABELS, status);
    const qint64 amount = parse_refund_amount(adjustment);
    // The amount is left out when no refund applies, because parse_refund_amount() falls back to
    // the deduction and would show a figure nobody has to pay back.
    if (amount > 0 && status != REFUND_STATUS_NONE)
        label += QStringLiteral(" (") + format_money_vnd(amount) + u')';
    return label;
}

// ---- TuitionAdjustmentDialog ---------------------------------------------------

TuitionAdjustmentDialog::TuitionAdjustmentDialog(const ActorScope& actor,
                                                 const std::optional<std::vector<Document>>& classes,
                                                 QWidget* parent)
    : FormDialog(parent), _actor(actor) {
    setWindowTitle(QStringLiteral("Thêm phát sinh học phí"));
    setModal(true);
    setMinimumWidth(480);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);
    auto* form = new QFormLayout();
    form->setSpacing(10);

    _class = new QComboBox(this);
    // A list passed in is used as it is, even when empty; the service is asked only when the
    // caller gave none.
    for (const Document& classroom : classes ? *classes : _classes.list_classes(_actor))
        _class->addItem(field_text(classroom, u"name"), field_text(classroom, u"_id"));
    // Connected after the box is filled: adding the first item already changes the current index,
    // and _load_students() would then run while _student is still null.
    connect(_class, &QComboBox::currentIndexChanged, this, [this] { _load_students(); });
    form->addRow(QStringLiteral("Lớp *"), _class);

    _student = new QComboBox(this);
    form->addRow(QStringLiteral("Học viên *"), _student);

    const QDate today = QDate::currentDate();
    _month = new QSpinBox(this);
    _month->setRange(1, 12);
    _month->setValue(today.month());
    form->addRow(QStringLiteral("Tháng"), _month);
    _year = new QSpinBox(this);
    // The spin box clamps to its range, so a system date in 2041 would start the field at 2040.
    _year->setRange(2020, 2040);
    _year->setValue(today.year());
    form->addRow(QStringLiteral("Năm"), _year);

    _type = new QComboBox(this);
    // The label is what the user sees, the key is the item's data; _on_save() reads the data, so
    // labels can be reworded without touching stored values.
    for (const auto& [key, label] : ADJUSTMENT_TYPES)
        _type->addItem(label, key);
    form->addRow(QStringLiteral("Loại phát sinh *"), _type);

    _mode = new QComboBox(this);
    for (const auto& [key, label] : ADJUSTMENT_MODES)
        _mode->addItem(label, key);
    // Also connected after filling, since _sync_mode() uses _amount and _sessions, which are
    // created further down.
    connect(_mode, &QComboBox::currentIndexChanged, this, [this] { _sync_mode(); });
    form->addRow(QStringLiteral("Cách trừ"), _mode);

    _amount = new MoneyLineEdit(0, this);
    _amount->setPlaceholderText(QStringLiteral("vd: 500,000"));
    form->addRow(QStringLiteral("Số tiền trừ"), _amount);
    _sessions = new QSpinBox(this);
    _sessions->setRange(0, 60);
    form->addRow(QStringLiteral("Số buổi miễn/trừ"), _sessions);
    // Only one of the two is used, by the chosen way of deducting: the other
    // is switched off and must look it, not like an empty field whose arrows
    // do nothing.
    const QString off = QStringLiteral(
                            "QLineEdit:disabled, QAbstractSpinBox:disabled { background-color: #F1F5F9; "
                            "border-color: #CBD5E1; color: %1; }")
                            .arg(Palette::current().TEXT_MUTED);
    _amount->setStyleSheet(off);
    _sessions->setStyleSheet(off);

    _note = new QLineEdit(this);
    _note->setPlaceholderText(QStringLiteral("Ghi chú bắt buộc — lý do miễn/trừ học phí"));
    form->addRow(QStringLiteral("Ghi chú *"), _note);
    root->addLayout(form);

    root->addWidget(adjustment_hint_label(
        QStringLiteral("Nếu học viên đã đóng học phí tháng này, hệ thống sẽ đánh dấu «Chờ hoàn tiền» "
                       "(tên lớp/HV hiện đỏ) đến khi bạn bấm «Đã hoàn tiền»."),
        this));

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel, 100);
    // Push buttons in a QDialog are auto-default, and Enter in a field presses the default one.
    // Switched off here so that Enter cannot discard the form.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    _save = new QPushButton(QStringLiteral("Lưu"), this);
    style_primary_button(_save, 100);
    connect(_save, &QPushButton::clicked, this, [this] { _on_save(); });
    watch_unsaved_changes(_save);
    buttons->addWidget(_save);
    root->addLayout(buttons);

    // The first class and the first mode were selected before their signals were connected, so
    // both dependent states are set once by hand.
    _load_students();
    _sync_mode();
}

// Clears first, so students of the previous class cannot stay selectable. With no class chosen the
// box stays empty, and _on_save() then sends an empty student id.
void TuitionAdjustmentDialog::_load_students() {
    _student->clear();
    const QString class_id = _class->currentData().toString();
    if (class_id.isEmpty())
        return;
    for (const Document& student : _classes.get_class_students(_actor, class_id, true))
        _student->addItem(field_text(student, u"full_name"), field_text(student, u"_id"));
}

// Sessions is the one mode tested by name; any other mode enables the money field. Switching does
// not reset the field being disabled, so its number comes back when the user switches again.
void TuitionAdjustmentDialog::_sync_mode() {
    const bool by_sessions = _mode->currentData().toString() == ADJUSTMENT_MODE_SESSIONS;
    _amount->setEnabled(!by_sessions);
    _sessions->setEnabled(by_sessions);
}

// Sends both the amount and the session count, including the one that is switched off, together
// with the mode that tells them apart. The dialog closes only when show_result() returns true;
// otherwise it stays open with the input intact.
void TuitionAdjustmentDialog::_on_save() {
    TuitionAdjustmentData data;
    data.class_id = _class->currentData().toString();
    data.student_id = _student->currentData().toString();
    data.year = qint64(_year->value());
    data.month = qint64(_month->value());
    data.adjustment_type = _type->currentData().toString();
    data.mode = _mode->currentData().toString();
    data.deduct_amount = money_line_edit_value(_amount);
    data.exempt_sessions = qint64(_sessions->value());
    data.notes = _note->text().trimmed();
    if (show_result(this, _service.create_adjustment(_actor, data), RESULT_TITLE))
        accept();
}

// ---- TuitionAdjustmentsView ----------------------------------------------------

TuitionAdjustmentsView::TuitionAdjustmentsView(AuthService& auth, QWidget* parent)
    : QDialog(parent), _auth(auth) {
    setWindowTitle(QStringLiteral("Xử lý phát sinh học phí"));
    setModal(true);
    style_dialog(this);
    // setStyleSheet() replaces the whole sheet, so the background rule is appended to what
    // style_dialog() has set. Calling the two in the other order could lose the rule.
    setStyleSheet(styleSheet() +
                  QStringLiteral("QDialog { background: %1; }").arg(Palette::current().CONTENT_BG));
    apply_responsive_minimum(this, parent, {.preferred_width = 1100, .preferred_height = 680});

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Phát sinh miễn / trừ học phí"), this);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    header->addWidget(title);
    header->addStretch(1);
    _add = new QPushButton(QStringLiteral("+ Thêm phát sinh"), this);
    style_primary_button(_add, 150);
    // Keeps Enter in the search field from opening the entry dialog.
    _add->setAutoDefault(false);
    connect(_add, &QPushButton::clicked, this, [this] { _on_add(); });
    header->addWidget(_add);
    root->addLayout(header);

    root->addWidget(adjustment_hint_label(
        QStringLiteral(
            "Ghi nhận nghỉ học được miễn/trừ học phí. Nếu HV đã đóng tiền, tên lớp và tên HV hiện đỏ cho "
            "đến khi bấm «Đã hoàn tiền» — sau đó bản ghi chuyển sang tab «Đã hoàn tiền»."),
        this));

    auto* filters = new QHBoxLayout();
    filters->setSpacing(8);
    _search = style_search_field(new QLineEdit(this), 220);
    _search->setPlaceholderText(QStringLiteral("Tìm theo lớp, học viên, ghi chú…"));
    _search->setClearButtonEnabled(true);
    // The class box gives up width before the search cuts its hint.
    keep_placeholder_whole(_search);
    // Runs on every keystroke, and each run asks the service for the list again.
    connect(_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    filters->addWidget(_search, 1);
    _class = new QComboBox(this);
    _class->setMinimumWidth(180);
    connect(_class, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    filters->addWidget(_class);
    filters->addWidget(new QLabel(QStringLiteral("Năm:"), this));
    _year = new QSpinBox(this);
    _year->setRange(2020, 2040);
    _year->setValue(today_year());
    // Connected after setValue(), because a change at that point would call refresh() before the
    // binder, the tabs and the tables exist.
    connect(_year, &QSpinBox::valueChanged, this, [this] { refresh(); });
    filters->addWidget(_year);
    filters->addWidget(new QLabel(QStringLiteral("Tháng:"), this));
    _month = new QComboBox(this);
    // Month 0 stands for the whole year; refresh() leaves the month out of the filter for it.
    _month->addItem(QStringLiteral("Tất cả"), 0);
    for (int month = 1; month <= 12; ++month)
        _month->addItem(QStringLiteral("Tháng ") + two_digits(month), month);
    filters->addWidget(_month);
    root->addLayout(filters);
    // The month box gets its refresh callback through the binder instead of a connection here. No
    // year box is passed, as the year is a spin box with its own connection above.
    _binder = new PeriodFilterBinder(
        _month, nullptr, [this] { refresh(); }, this);

    _tabs = new QTabWidget(this);
    _tabs->setDocumentMode(true);
    // Takes the two member pointers by reference and fills them in, so one builder serves both
    // tabs. The equal column layout is what lets _fill_table() write to either table.
    const auto make_tab = [this](QLabel*& summary, QTableWidget*& table) {
        auto* page = new QWidget(_tabs);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 8, 0, 0);
        summary = new QLabel(page);
        summary->setStyleSheet(QStringLiteral("font-weight: 600;"));
        layout->addWidget(summary);
        // COLUMN_COUNT closes the enum and so equals the number of columns, nine from PERIOD to
        // ACTION. A new column needs an enum entry, a header label at the same position and a
        // width below.
        table = new QTableWidget(0, COLUMN_COUNT, page);
        table->setHorizontalHeaderLabels(
            {QStringLiteral("Tháng/Năm"), QStringLiteral("Lớp"), QStringLiteral("Học viên"),
             QStringLiteral("Loại"), QStringLiteral("Trừ tiền"), QStringLiteral("Trừ buổi"),
             QStringLiteral("Hoàn tiền"), QStringLiteral("Ghi chú"), QStringLiteral("Thao tác")});
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        configure_balanced_table(table,
                                 {{PERIOD, QHeaderView::Fixed, 90},
                                  {CLASS, QHeaderView::Stretch, {}},
                                  {STUDENT, QHeaderView::Stretch, {}},
                                  {TYPE, QHeaderView::Fixed, 110},
                                  {DEDUCT, QHeaderView::Fixed, 100},
                                  {SESSIONS, QHeaderView::Fixed, 70},
                                  {REFUND, QHeaderView::Fixed, 130},
                                  {NOTES, QHeaderView::Stretch, {}, ColumnText::Free}},
                                 {.action_col = ACTION, .action_width = 200});
        layout->addWidget(table, 1);
        return page;
    };
    // The order of these two calls fixes the tab indexes: refresh() writes its counts to 0 and 1,
    // and _on_refunded() jumps to 1.
    _tabs->addTab(make_tab(_pending_summary, _pending_table), QStringLiteral("Đang xử lý"));
    _tabs->addTab(make_tab(_done_summary, _done_table), QStringLiteral("Đã hoàn tiền"));
    root->addWidget(_tabs, 1);

    add_close_row(this, root);

    // Fills the box with its signals blocked, so the window loads its rows once, in the refresh()
    // that follows.
    _fill_class_box();
    refresh();
    fit_dialog_to_window(this, parent);
}

// Built anew for each use from the current user, so a service call is made with the scope that
// holds at that moment, not the one from when the window opened.
ActorScope TuitionAdjustmentsView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// Rebuilds the box while keeping the user's choice by id, not by position, since classes may have
// been added or removed in between.
void TuitionAdjustmentsView::_fill_class_box() {
    const QString kept = _class->currentData().toString();
    // Clearing and refilling changes the current index several times, and each change would
    // trigger a refresh() on a half-filled box. The block lasts to the end of the function, so
    // callers refresh themselves.
    const QSignalBlocker block(_class);
    _class->clear();
    // The empty id means no class filter. It is added first so that index 0 can serve as the
    // fallback below.
    _class->addItem(QStringLiteral("Tất cả lớp"), QString());
    const ActorScope actor = _actor();
    for (const Document& classroom : _classes.list_classes(actor))
        _class->addItem(field_text(classroom, u"name"), field_text(classroom, u"_id"));
    // A finished class is still offered while the year has adjustments of it.
    for (const Document& adjustment : _service.list_adjustments(actor, {.year = _year->value()})) {
        const QString class_id = field_text(adjustment, u"class_id");
        // findData() also sees entries added earlier in this loop, so five adjustments of one
        // finished class add a single entry.
        if (class_id.isEmpty() || _class->findData(class_id) >= 0)
            continue;
        const QString name = field_text(adjustment, u"class_name");
        _class->addItem(name.isEmpty() ? class_id : name, class_id);
    }
    const int index = _class->findData(kept);
    // When the kept class is no longer offered, the choice falls back to all classes.
    _class->setCurrentIndex(index >= 0 ? index : 0);
}

void TuitionAdjustmentsView::refresh() {
    _binder->ensure();
    const int month = _month->currentData().toInt();
    AdjustmentFilter filter;
    filter.year = _year->value();
    // Set only for a real month; otherwise the filter keeps its default and the year alone limits
    // the list.
    if (month > 0)
        filter.month = month;
    const QString class_id = _class->currentData().toString();
    // Case is folded here and in the haystack, so "AN" finds "an". Accents still count: "nghi"
    // does not find "nghỉ".
    const QString needle = _search->text().trimmed().toCaseFolded();

    std::vector<Document> pending_refunds;
    std::vector<Document> others;
    // _done is appended to directly and has to be emptied first; _pending is assigned as a whole
    // further down.
    _done.clear();
    for (const Document& adjustment : _service.list_adjustments(_actor(), filter)) {
        // Records with any other status appear in neither tab and in none of the counts.
        if (field_text(adjustment, u"status") != ADJUSTMENT_STATUS_ACTIVE)
            continue;
        if (!class_id.isEmpty() && field_text(adjustment, u"class_id") != class_id)
            continue;
        if (!needle.isEmpty()) {
            // The fields are joined by a space, so a search can run across neighbours: class "A1"
            // with student "An" matches "a1 an".
            const QString haystack =
                QStringList{field_text(adjustment, u"class_name"), field_text(adjustment, u"student_name"),
                            field_text(adjustment, u"notes"),
                            adjustment_type_label(field_text(adjustment, u"adjustment_type"))}
                    .join(u' ')
                    .toCaseFolded();
            if (!haystack.contains(needle))
                continue;
        }
        // Done is tested before pending, so each record lands in exactly one list. Records that
        // need no refund go to others and share the first tab with the pending refunds.
        if (is_refund_done(adjustment))
            _done.push_back(adjustment);
        else if (is_refund_pending(adjustment))
            pending_refunds.push_back(adjustment);
        else
            others.push_back(adjustment);
    }
    // Newest first, by refund time, else last update, else creation. The times are compared as
    // text, so their order is right as long as they share one format that starts with the year.
    // Records with no time at all come last.
    std::stable_sort(_done.begin(), _done.end(), [](const Document& a, const Document& b) {
        return first_text(a, {u"refunded_at", u"updated_at", u"created_at"}) >
               first_text(b, {u"refunded_at", u"updated_at", u"created_at"});
    });
    const auto oldest_first = [](const Document& a, const Document& b) {
        return field_text(a, u"created_at") < field_text(b, u"created_at");
    };
    // A stable sort leaves records with equal times in the order the service returned them, so
    // rows do not swap places between refreshes.
    std::stable_sort(pending_refunds.begin(), pending_refunds.end(), oldest_first);
    std::stable_sort(others.begin(), others.end(), oldest_first);
    // Refunds owed go above the rest, whatever their age. With 2 pending refunds and 3 others the
    // tab counts 5 and the summary adds that 2 of them wait for a refund.
    _pending = pending_refunds;
    _pending.insert(_pending.end(), others.begin(), others.end());

    QString summary = QString::number(_pending.size()) + QStringLiteral(" phát sinh");
    if (!pending_refunds.empty())
        summary += QStringLiteral(" · ") + QString::number(pending_refunds.size()) +
                   QStringLiteral(" chờ hoàn tiền");
    _pending_summary->setText(summary);
    _done_summary->setText(QString::number(_done.size()) + QStringLiteral(" đã hoàn tiền"));
    // The counts are taken after all filters, so a search changes the numbers in the tab titles
    // too.
    _tabs->setTabText(0, QStringLiteral("Đang xử lý (%1)").arg(_pending.size()));
    _tabs->setTabText(1, QStringLiteral("Đã hoàn tiền (%1)").arg(_done.size()));
    _fill_table(_pending_table, _pending, true);
    _fill_table(_done_table, _done, false);
}

// Rebuilds one table from its vector, with row i showing rows[i]; pending_rows() and done_rows()
// rely on that match.
void TuitionAdjustmentsView::_fill_table(QTableWidget* table, const std::vector<Document>& rows,
                                         bool pending_tab) {
    const Palette& palette = Palette::current();
    // Dropping to zero rows first removes the old items and action widgets, so no button of an
    // earlier record is left behind in a reused row.
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const Document& adjustment = rows[size_t(row)];
        const bool pending = is_refund_pending(adjustment);
        const bool done = is_refund_done(adjustment);
        // A month or year that cannot be read becomes 0, so the record still gets a row.
        const int month = int(read_whole_number(adjustment.value(u"month")).value_or(0));
        table->setItem(
            row, PERIOD,
            make_table_item(u'T' + two_digits(month) + u'/' +
                            QString::number(read_whole_number(adjustment.value(u"year")).value_or(0))));
        // Class and student share the same treatment: red text and the tooltip while money is
        // owed. Other rows keep the table's normal colour.
        for (const auto& [column, key] :
             {std::pair{CLASS, u"class_name"}, std::pair{STUDENT, u"student_name"}}) {
            auto* item = new QTableWidgetItem(field_text(adjustment, key));
            if (pending) {
                item->setForeground(QColor(palette.DANGER_COLOR));
                item->setToolTip(PENDING_TIP);
            }
            table->setItem(row, column, item);
        }
        table->setItem(row, TYPE,
                       make_table_item(adjustment_type_label(field_text(adjustment, u"adjustment_type"))));
        table->setItem(row, DEDUCT,
                       make_table_item(format_money_vnd(parse_money(adjustment.value(u"deduct_amount")))));
        table->setItem(row, SESSIONS,
                       make_table_item(QString::number(
                           read_whole_number(adjustment.value(u"exempt_sessions")).value_or(0))));
        // Red while the refund is owed, green once it is done, and uncoloured when neither
        // applies.
        QTableWidgetItem* refund = make_table_item(refund_label(adjustment));
        if (pending)
            refund->setForeground(QColor(palette.DANGER_COLOR));
        else if (done)
            refund->setForeground(QColor(palette.SUCCESS_COLOR));
        table->setItem(row, REFUND, refund);
        const QString notes = field_text(adjustment, u"notes");
        table->setItem(row, NOTES, make_table_item(notes.isEmpty() ? QStringLiteral("—") : notes));

        // Copied and captured by value in the button handlers: adjustment refers into a vector
        // that the next refresh() rebuilds, while the buttons are clicked long after this loop.
        const QString id = field_text(adjustment, u"_id");
        QList<QPushButton*> actions;
        // Confirming a refund is offered just where one is owed. The other rows of the first tab
        // and all rows of the second get the cancel button alone.
        if (pending_tab && pending)
            actions << make_primary_action(QStringLiteral("Đã hoàn tiền"), [this, id] { _on_refunded(id); });
        actions << make_danger_action(
            QStringLiteral("Hủy"), [this, id] { _on_cancel(id); }, 64);
        table->setCellWidget(row, ACTION, make_action_widget(actions));
        table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// A row without an action widget gives an empty list. Only direct children of the cell widget are
// returned, not buttons nested deeper.
QList<QPushButton*> TuitionAdjustmentsView::row_actions(QTableWidget* table, int row) {
    QWidget* cell = table->cellWidget(row, ACTION);
    return cell ? cell->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)
                : QList<QPushButton*>();
}

void TuitionAdjustmentsView::_on_add() {
    const ActorScope actor = _actor();
    // The class list is passed in, so the dialog does not load it again; both work with the same
    // scope.
    TuitionAdjustmentDialog dialog(actor, _classes.list_classes(actor), this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    // The box comes first because refresh() filters by the class selected in it. Leaving the
    // dialog without saving skips both reloads.
    _fill_class_box();
    refresh();
}

// Stops without any change when the user declines or the service call fails, so the row and the
// current tab stay as they were.
void TuitionAdjustmentsView::_on_refunded(const QString& adjustment_id) {
    if (!confirm(this, QStringLiteral("Xác nhận hoàn tiền"),
                 QStringLiteral("Xác nhận đã hoàn tiền học phí cho học viên?\nBản ghi sẽ chuyển sang tab «Đã "
                                "hoàn tiền».")))
        return;
    if (!show_result(this, _service.mark_refunded(_actor(), adjustment_id), RESULT_TITLE))
        return;
    refresh();
    // Follows the record to the tab it has moved to, after refresh() has filled that tab.
    _tabs->setCurrentIndex(1);
}

// Reloads on success only. The class box is left alone, so the chosen filter survives the
// cancellation.
void TuitionAdjustmentsView::_on_cancel(const QString& adjustment_id) {
    if (!confirm(this, QStringLiteral("Xác nhận"), QStringLiteral("Hủy phát sinh học phí này?")))
        return;
    if (show_result(this, _service.cancel_adjustment(_actor(), adjustment_id), RESULT_TITLE))
        refresh();
}
