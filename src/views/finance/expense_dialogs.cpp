/*
 * Builds three modal finance windows: two gather input and one shows a record. None of them stores
 * anything; the caller runs a dialog, checks that it was accepted and then reads the result. In
 * the form, the chosen category sets the mode, and that one test steers which rows are shown, what
 * saving checks and which widgets are read. The export dialog works alike, with radio buttons in
 * place of the category. Both apply their mode once at the end of construction, since the widgets
 * it touches must exist first.
 */
#include "views/finance/expense_dialogs.h"

#include "models/expense.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "views/finance/payroll_editor.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// "Hủy" closes; the primary button is returned for the caller to connect.
QPushButton* add_footer(QVBoxLayout* root, QDialog* dialog, const QString& accept_text, int accept_width) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), dialog);
    style_outline_button(cancel, 100);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    auto* accept = new QPushButton(accept_text, dialog);
    style_primary_button(accept, accept_width);
    // As the default button this one also answers Enter, so the handler a caller connects can run
    // on a half-filled form.
    accept->setDefault(true);
    row->addWidget(accept);
    root->addLayout(row);
    return accept;
}

// Each entry carries its month number as data, which get_range reads. Indexes start at 0, so in
// March today_month() is 3 and index 2 is selected.
QComboBox* month_box(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setMinimumWidth(150);
    for (int month = 1; month <= 12; ++month)
        box->addItem(u"Tháng " + two_digits(month), month);
    box->setCurrentIndex(today_month() - 1);
    return box;
}

// Runs from next year down to five years back. In 2025 that is 2026, 2025 and so on to 2020, so
// index 1 is the current year; a new start for the loop must move that index too.
QComboBox* year_box(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setMinimumWidth(110);
    const int current = today_year();
    for (int year = current + 1; year >= current - 5; --year)
        box->addItem(QString::number(year), year);
    box->setCurrentIndex(1);
    return box;
}

}  // namespace

// ---- the expense form ------------------------------------------------------

ExpenseFormDialog::ExpenseFormDialog(const ActorScope& actor, QWidget* parent) : FormDialog(parent) {
    setWindowTitle(QStringLiteral("Thêm khoản chi"));
    setModal(true);
    setMinimumWidth(520);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    // One form, so that every caption lines up; the salary mode hides the
    // rows the payroll replaces.
    _form = new QFormLayout();
    _form->setVerticalSpacing(10);
    _date = make_date_line_edit(Value(), true, this);
    _form->addRow(QStringLiteral("Ngày chi *"), _date);
    _category = new QComboBox(this);
    // The first category becomes current as the list is filled, so the order of EXPENSE_CATEGORIES
    // decides the mode the dialog opens in.
    _category->addItems(EXPENSE_CATEGORIES);
    _form->addRow(QStringLiteral("Loại chi phí"), _category);
    _title = new QLineEdit(this);
    _title->setPlaceholderText(u"Ví dụ: Thanh toán tiền điện tháng " + QString::number(today_month()));
    _form->addRow(QStringLiteral("Nội dung *"), _title);
    // Amounts are typed the way people write them ("1.500.000" or
    // "1,500,000"); the field keeps only the digits, so a thousands separator
    // is never read as a decimal point.
    _amount = new MoneyLineEdit(0, this);
    _amount->setPlaceholderText(QStringLiteral("Số tiền (VNĐ)"));
    _form->addRow(QStringLiteral("Số tiền *"), _amount);
    _party = new QLineEdit(this);
    _party->setPlaceholderText(QStringLiteral("Người nhận / nhà cung cấp (tuỳ chọn)"));
    _form->addRow(QStringLiteral("Đối tượng"), _party);
    _notes = new QLineEdit(this);
    _notes->setPlaceholderText(QStringLiteral("Ghi chú (tuỳ chọn)"));
    _form->addRow(QStringLiteral("Ghi chú"), _notes);
    root->addLayout(_form);

    // Made whatever the category is and merely hidden outside salary mode, so typed lines survive
    // a switch away and back.
    _payroll = new PayrollEditor(_load_payroll_people(actor), this);
    root->addWidget(_payroll, 1);

    _save = add_footer(root, this, QStringLiteral("Lưu chi phí"), 140);
    watch_unsaved_changes(_save);
    connect(_save, &QPushButton::clicked, this, [this] { _on_save(); });
    // Connected after the box was filled, so adding the categories triggers nothing while _payroll
    // is still missing. The first mode therefore has to be applied by hand.
    connect(_category, &QComboBox::currentIndexChanged, this, [this] { _apply_mode(); });
    _apply_mode();
}

// Compares the displayed text, so salary mode is reached only if SALARY_CATEGORY is among the
// entries of the box, letter for letter.
bool ExpenseFormDialog::salary_mode() const {
    return _category->currentText() == SALARY_CATEGORY;
}

void ExpenseFormDialog::_apply_mode() {
    const bool salary = salary_mode();
    _payroll->setVisible(salary);
    // Hiding goes by form row, so the caption goes with its field. The casts give the three field
    // types the common pointer type that the braced list needs.
    for (QWidget* field :
         {static_cast<QWidget*>(_title), static_cast<QWidget*>(_amount), static_cast<QWidget*>(_party)})
        _form->setRowVisible(field, !salary);
    // Both branches change the minimum before the size, because a window can't be resized below
    // the minimum in force: the salary form's 980 by 700 would hold back the step down to 540 by
    // 400.
    if (salary) {
        apply_responsive_minimum(this, parentWidget(), {.preferred_width = 980, .preferred_height = 700});
        // Wide enough, where the screen has room, for the bonus lines' note
        // fields to show their placeholder whole.
        resize_about_middle(this, clamp_size_to_screen(1100, 740, parentWidget()));
    } else {
        apply_responsive_minimum(this, parentWidget(), {.preferred_width = 520, .preferred_height = 360});
        // Smaller about its own middle: the salary form's top left corner
        // would leave it over the sidebar.
        resize_about_middle(this, clamp_size_to_screen(540, 400, parentWidget()));
    }
}

// A failed check returns before accept, so the dialog stays open with what was typed. Outside
// salary mode an amount of 0 passes here and goes on to the caller.
void ExpenseFormDialog::_on_save() {
    if (salary_mode()) {
        if (_payroll->total() <= 0) {
            show_warning(this, EXPENSE_TITLE, QStringLiteral("Nhập lương hoặc thưởng lớn hơn 0."));
            return;
        }
    } else if (_title->text().trimmed().isEmpty()) {
        show_warning(this, EXPENSE_TITLE, QStringLiteral("Vui lòng nhập nội dung chi phí."));
        return;
    }
    accept();
}

// Reads the widgets as they stand and checks nothing, so the dialog must still exist. Values left
// in the fields of the other mode are not returned.
ExpenseData ExpenseFormDialog::get_data() const {
    ExpenseData data;
    data.expense_date = date_line_edit_text(_date);
    data.notes = _notes->text().trimmed();
    if (salary_mode()) {
        // Skips the first three characters, the day and its slash: "15/03/2025" gives "03/2025"
        // and the title "Lương tháng 03/2025". A text under seven characters goes into the title
        // whole.
        const QString month = data.expense_date.size() < 7 ? data.expense_date : data.expense_date.mid(3);
        data.category = SALARY_CATEGORY;
        data.title = u"Lương tháng " + month;
        data.amount = _payroll->total();
        data.party = QStringLiteral("Nhân sự");
        // The lines travel beside their total, so that PayrollExpenseDetailDialog can list them
        // from the saved expense.
        for (const PayrollItem& item : _payroll->items())
            data.payroll_items.push_back(item.to_document());
    } else {
        data.category = _category->currentText();
        data.title = _title->text().trimmed();
        // The whole đồng of the field: 0 for an empty one, which the service
        // refuses with its own message.
        data.amount = _amount->value();
        data.party = _party->text().trimmed();
    }
    return data;
}

// ---- the payroll of a salary expense ---------------------------------------

PayrollExpenseDetailDialog::PayrollExpenseDetailDialog(const Document& expense, QWidget* parent)
    : QDialog(parent) {
    const Palette& palette = Palette::current();
    const QString title = expense.value(u"title").text();
    setWindowTitle(u"Chi tiết lương — " + title);
    setModal(true);
    setMinimumSize(760, 480);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* head = new QLabel(expense.value(u"expense_date").text() + u"  ·  " + title + u"  ·  " +
                                format_money_vnd(expense.value(u"amount")),
                            this);
    head->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(palette.PRIMARY_DARK));
    root->addWidget(head);
    const QString notes = expense.value(u"notes").text();
    if (!notes.isEmpty()) {
        auto* label = new QLabel(u"Ghi chú: " + notes, this);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
        root->addWidget(label);
    }

    const Array items = expense.value(u"payroll_items").as_array();
    _table = new QTableWidget(int(items.size()), 6, this);
    _table->setHorizontalHeaderLabels({QStringLiteral("Họ tên"), QStringLiteral("Vai trò"),
                                       QStringLiteral("Lương"), QStringLiteral("Thưởng"),
                                       QStringLiteral("Ghi chú"), QStringLiteral("Thành tiền")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->verticalHeader()->setVisible(false);
    QHeaderView* header = _table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    // The name and note columns share what these fixed widths leave over. The first pair spells
    // out its type, which the braced ones after it then take.
    for (const auto& [column, width] : {std::pair{1, 130}, {2, 120}, {3, 120}, {5, 130}}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        _table->setColumnWidth(column, width);
    }
    for (int row = 0; row < int(items.size()); ++row) {
        const Document item = items[size_t(row)].as_document();
        _table->setItem(row, 0, make_table_item(item.value(u"full_name").text()));
        _table->setItem(row, 1, make_table_item(item.value(u"role").text()));
        _table->setItem(row, 2, make_table_item(format_money_vnd(item.value(u"salary"))));
        _table->setItem(row, 3, make_table_item(format_money_vnd(item.value(u"bonus"))));
        _table->setItem(row, 4, make_table_item(item.value(u"note").text()));
        // The total is the stored one, not salary and bonus added up again.
        _table->setItem(row, 5, make_table_item(format_money_vnd(item.value(u"total"))));
        _table->setRowHeight(row, 44);
    }
    // The widths are floors: large amounts are shown whole.
    for (const int column : {1, 2, 3, 5}) {
        // Read before the fitting, which overwrites the width. With a floor of 120, contents that
        // need 150 give 150 and contents that need 90 give 120. The rows must be filled by now, or
        // there would be nothing to measure.
        const int floor = _table->columnWidth(column);
        _table->resizeColumnToContents(column);
        _table->setColumnWidth(column, std::max(floor, _table->columnWidth(column)));
    }
    root->addWidget(_table, 1);
    resize(clamp_size_to_screen(900, 520, parent));

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close, 110);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    root->addLayout(footer);
}

// ---- the export period -----------------------------------------------------

ExpenseExportDialog::ExpenseExportDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Xuất Excel chi phí"));
    setModal(true);
    setMinimumWidth(420);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* hint = new QLabel(QStringLiteral("Chọn khoảng thời gian cần xuất."), this);
    hint->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(Palette::current().PRIMARY_DARK));
    root->addWidget(hint);

    _range_choice = new QRadioButton(QStringLiteral("Theo khoảng tháng/năm"), this);
    _year_choice = new QRadioButton(QStringLiteral("Theo năm"), this);
    // The group keeps one of the two checked at a time, so testing a single button tells the mode.
    auto* group = new QButtonGroup(this);
    group->addButton(_range_choice);
    group->addButton(_year_choice);
    _range_choice->setChecked(true);
    auto* choices = new QHBoxLayout();
    choices->addWidget(_range_choice);
    choices->addWidget(_year_choice);
    choices->addStretch(1);
    root->addLayout(choices);

    auto* form = new QFormLayout();
    form->setVerticalSpacing(10);
    // Both ends start at the current month, so accepting unchanged covers that one month.
    auto* range = new QHBoxLayout();
    _from_month = month_box(this);
    _from_year = year_box(this);
    _to_month = month_box(this);
    _to_year = year_box(this);
    range->addWidget(_from_month);
    range->addWidget(_from_year);
    range->addWidget(new QLabel(QStringLiteral("→"), this));
    range->addWidget(_to_month);
    range->addWidget(_to_year);
    form->addRow(QStringLiteral("Từ → Đến"), range);
    _year = year_box(this);
    form->addRow(QStringLiteral("Năm"), _year);
    root->addLayout(form);
    root->addStretch(1);

    QPushButton* run = add_footer(root, this, QStringLiteral("Xuất"), 110);
    // Wide enough for both month and year boxes of the range on one line.
    resize(clamp_size_to_screen(std::max(minimumWidth(), sizeHint().width()), sizeHint().height(), parent));
    connect(run, &QPushButton::clicked, this, &QDialog::accept);
    // One connection is enough: checking the year choice unchecks this one, which toggles it too.
    connect(_range_choice, &QRadioButton::toggled, this, [this] { _apply_mode(); });
    _apply_mode();
}

// Boxes that don't apply are disabled, not cleared, so their selection is still there after a
// switch back.
void ExpenseExportDialog::_apply_mode() {
    const bool range = _range_choice->isChecked();
    for (QComboBox* box : {_from_month, _from_year, _to_month, _to_year})
        box->setEnabled(range);
    _year->setEnabled(!range);
}

ExpenseExportRange ExpenseExportDialog::get_range() const {
    ExpenseExportRange out;
    if (_year_choice->isChecked()) {
        // A whole year is given as months 1 to 12, so a caller can filter by the from and to
        // fields without looking at the mode.
        const int year = _year->currentData().toInt();
        out.mode = QStringLiteral("year");
        out.from_year = out.to_year = year;
        out.from_month = 1;
        out.to_month = 12;
        out.label = u"năm " + QString::number(year);
        return out;
    }
    // The year comes first because pairs compare from the left: 12/2024 to 01/2025 stays as it is,
    // while 11/2025 to 02/2025 is swapped. With the month first, the former would be turned round.
    std::pair start{_from_year->currentData().toInt(), _from_month->currentData().toInt()};
    std::pair end{_to_year->currentData().toInt(), _to_month->currentData().toInt()};
    if (end < start)
        std::swap(start, end);
    out.mode = QStringLiteral("range");
    out.from_year = start.first;
    out.from_month = start.second;
    out.to_year = end.first;
    out.to_month = end.second;
    // Built after the swap, so the text agrees with the fields, as in "02/2025 – 11/2025".
    out.label = two_digits(start.second) + u'/' + QString::number(start.first) + u" – " +
                two_digits(end.second) + u'/' + QString::number(end.first);
    return out;
}
