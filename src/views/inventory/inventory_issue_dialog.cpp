/*
 * Builds the goods issue form and turns it into an IssueData. The constructor copies the products,
 * keeps those with stock above 0 for the picker, and lays out the picker next to the table of
 * lines. Ticked entries travel by product id: the list stores it under Qt::UserRole,
 * _add_selected_products looks it up and _ensure_line appends a row that carries it on. The table
 * itself holds the lines, and get_data reads them back from its cells. _save accepts only when
 * recipient, cash code and lines are filled in.
 */
#include "views/inventory/inventory_issue_dialog.h"

#include "models/tuition.h"
#include "utils/formatting.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/payment_method_choice.h"
#include "widgets/stylers.h"
#include "widgets/wrap_row.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The caption and width lists in the constructor follow this order, and _ensure_line and get_data
// address cells by it, so a column added here needs its caption at the same place. ISSUE_ACTION
// holds the remove button.
enum IssueColumn {
    ISSUE_PRODUCT = 0,
    ISSUE_UNIT,
    STOCK,
    ISSUE_QUANTITY,
    ISSUE_PRICE,
    ISSUE_AMOUNT,
    ISSUE_ACTION
};

const QString MISSING = QStringLiteral("Thiếu dữ liệu");
const QString PICKER_TITLE = QStringLiteral("Xuất hàng");
// The whole height of an entry in px, padding included. The style sheet's min-height leaves
// padding out, so it gets 28 - 2 * 4 = 20, and the list's least height is 3 * 28 = 84 plus its
// frame.
constexpr int PICKER_ROW_HEIGHT = 28;
constexpr int PANE_SPACING = 14;

// A product named "Vở" with 12 in stock and no unit reads "Vở  ·  tồn 12 sp  ·  " and then its
// price; "sp" fills in for an empty unit.
QString picker_text(const Document& product) {
    const QString unit = product.value(u"unit").text();
    return product.value(u"name").text() + QStringLiteral("  ·  tồn ") +
           QString::number(stock_number(product, u"quantity")) + u' ' +
           (unit.isEmpty() ? QStringLiteral("sp") : unit) + QStringLiteral("  ·  ") +
           format_money_vnd(product.value(u"unit_price"));
}

QTableWidgetItem* read_only_issue_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setToolTip(text);
    return item;
}

}  // namespace

InventoryIssueDialog::InventoryIssueDialog(const std::vector<Document>& products, QWidget* parent)
    : StockFormDialog(QStringLiteral("Xuất hàng"), parent), _products(products) {
    // Filtered once, from the records given; a search later narrows this list and never goes back
    // to _products.
    for (const Document& product : _products)
        if (stock_number(product, u"quantity") > 0)
            _in_stock.push_back(product);

    QVBoxLayout* root = _root;

    QVBoxLayout* info = nullptr;
    root->addWidget(_section_frame(QStringLiteral("Thông tin phiếu xuất"), info));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    _recipient = new QLineEdit(this);
    _recipient->setPlaceholderText(QStringLiteral("Học viên / lớp / đối tác nhận hàng"));
    _date = make_stock_date_edit(stock_today(), this);
    grid->addWidget(new QLabel(QStringLiteral("Xuất cho *"), this), 0, 0);
    grid->addWidget(_recipient, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ngày xuất *"), this), 0, 2);
    grid->addWidget(_date, 0, 3);
    const PaymentMethodChoice methods = make_payment_method_choice(this);
    _transfer = methods.transfer;
    _cash = methods.cash;
    _code = new QLineEdit(this);
    grid->addWidget(new QLabel(QStringLiteral("Hình thức *"), this), 1, 0);
    grid->addLayout(methods.layout, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Mã phiếu xuất"), this), 1, 2);
    grid->addWidget(_code, 1, 3);
    // The note shares the captions' column: a line less keeps the product
    // lists in sight on a short screen.
    _notes = new QLineEdit(this);
    _notes->setPlaceholderText(QStringLiteral("Ghi chú phiếu xuất (tuỳ chọn)"));
    grid->addWidget(new QLabel(QStringLiteral("Ghi chú"), this), 2, 0);
    grid->addWidget(_notes, 2, 1, 1, 3);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    info->addLayout(grid);
    for (QWidget* input : {static_cast<QWidget*>(_recipient), static_cast<QWidget*>(_date),
                           static_cast<QWidget*>(_code), static_cast<QWidget*>(_notes)})
        input->setMinimumHeight(STOCK_INPUT_HEIGHT);
    // One button covers both directions, as toggled fires when cash goes on and when it goes off.
    // The direct call below sets the code field for the state the form opens in.
    connect(_cash, &QRadioButton::toggled, this, [this] { _sync_payment_ui(); });
    _sync_payment_ui();

    _panes = new QBoxLayout(QBoxLayout::LeftToRight);
    _panes->setSpacing(PANE_SPACING);
    QVBoxLayout* pick = nullptr;
    // The picker keeps the width of its buttons on one line; the lines'
    // table, whose columns need the room, takes the rest.
    _picker_pane = _section_frame(QStringLiteral("Chọn sản phẩm xuất"), pick);
    _panes->addWidget(_picker_pane);
    pick->addWidget(_hint(QStringLiteral("Tìm kiếm, chọn nhiều rồi nhấn «Thêm đã chọn».")));
    _search = new QLineEdit(this);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên sản phẩm…"));
    _search->setClearButtonEnabled(true);
    _search->setMinimumHeight(STOCK_INPUT_HEIGHT);
    connect(_search, &QLineEdit::textChanged, this, [this] { _fill_product_list(); });
    pick->addWidget(_search);
    // The buttons go onto a second line in a narrow pane rather than cut their texts.
    auto* pick_buttons = new WrapRow(8);
    pick_buttons->set_pack_left(true);
    auto* all = new QPushButton(QStringLiteral("Chọn tất cả"), this);
    auto* none = new QPushButton(QStringLiteral("Bỏ chọn"), this);
    _add_selected = new QPushButton(QStringLiteral("+ Thêm đã chọn"), this);
    style_outline_button(all, 100);
    style_outline_button(none, 90);
    style_primary_button(_add_selected, 140);
    for (QPushButton* button : {all, none, _add_selected}) {
        // In a QDialog a push button is auto-default unless told otherwise, and Enter in the
        // search field could then press it.
        button->setAutoDefault(false);
        button->setMinimumWidth(std::max(button->minimumWidth(), button->sizeHint().width()));
        pick_buttons->addWidget(button);
    }
    connect(all, &QPushButton::clicked, this, [this] { _set_list_checked(true); });
    connect(none, &QPushButton::clicked, this, [this] { _set_list_checked(false); });
    connect(_add_selected, &QPushButton::clicked, this, [this] { _add_selected_products(); });
    pick->addLayout(pick_buttons);
    _list = new StockGrowingView<QListWidget>(this);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setAlternatingRowColors(true);
    // Without an item rule of its own the base style lays the name out for its
    // small check box, and the sheet's wider box covers the first letter;
    // "border: none" has the style sheet paint and lay out the whole item.
    // A row, its 4 px padding included, is taller than the tick box, which
    // would otherwise touch the next row.
    _list->setStyleSheet(
        QStringLiteral("QListWidget::item { padding: 4px 2px; border: none; min-height: %1px; }")
            .arg(PICKER_ROW_HEIGHT - 2 * 4));
    // Three products stay in sight; a short window scrolls the form instead.
    _list->setMinimumHeight(3 * PICKER_ROW_HEIGHT + 2 * _list->frameWidth());
    // A long entry goes onto a second line: its stock and price stay in sight.
    _list->setWordWrap(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setResizeMode(QListView::Adjust);
    pick->addWidget(_list, 1);

    QVBoxLayout* lines = nullptr;
    _panes->addWidget(_section_frame(QStringLiteral("Danh sách xuất"), lines), 1);
    lines->addWidget(_hint(
        QStringLiteral("Đơn giá lấy từ sản phẩm và có thể sửa. Tiền mặt bắt buộc nhập mã phiếu xuất.")));
    // The name column takes the width the fixed ones leave. The shared form code is told where
    // quantity, price and amount sit, as the places differ: quantity is column 3 here, 2 on the
    // receipt form.
    lines->addWidget(
        _make_line_table(
            {QStringLiteral("Sản phẩm"), QStringLiteral("Đơn vị"), QStringLiteral("Tồn"),
             QStringLiteral("SL xuất"), QStringLiteral("Đơn giá"), QStringLiteral("Thành tiền"), QString()},
            {{ISSUE_PRODUCT, QHeaderView::Stretch, {}},
             {ISSUE_UNIT, QHeaderView::Fixed, 90},
             {STOCK, QHeaderView::Fixed, 80},
             {ISSUE_QUANTITY, QHeaderView::Fixed, 100},
             {ISSUE_PRICE, QHeaderView::Fixed, 130},
             {ISSUE_AMOUNT, QHeaderView::Fixed, 130}},
            80, {.quantity = ISSUE_QUANTITY, .price = ISSUE_PRICE, .amount = ISSUE_AMOUNT}),
        1);
    root->addLayout(_panes, 1);

    _build_footer(QStringLiteral("Lưu phiếu xuất"), QStringLiteral("Sau khi lưu, tồn kho tự trừ."));
    _fill_product_list();
}

// Picks the direction of the two panes from the inner width. With a picker hint of 380 px the
// limit is 2 * 380 + 14 = 774: an inner width of 780 puts them side by side, 770 stacks them. The
// size hint is used because the picker's current width itself changes with the direction.
void InventoryIssueDialog::resizeEvent(QResizeEvent* event) {
    StockFormDialog::resizeEvent(event);
    // Side by side while the lines' table gets at least the picker's width;
    // a narrower window puts the table under the picker, across the form.
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const bool side_by_side = room >= 2 * _picker_pane->sizeHint().width() + PANE_SPACING;
    _panes->setDirection(side_by_side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Keeps the code field tied to cash. Leaving cash empties it, so get_data returns no code for a
// transfer, and a code typed before has to be typed again on return to cash.
void InventoryIssueDialog::_sync_payment_ui() {
    const bool cash = _cash->isChecked();
    _code->setEnabled(cash);
    if (!cash)
        _code->clear();
    _code->setPlaceholderText(cash ? QStringLiteral("vd: PX-2026-001 (bắt buộc)")
                                   : QStringLiteral("Chỉ cần khi thu tiền mặt"));
}

// Rebuilds the picker from _in_stock for the search text, trimmed and without regard to case; an
// empty text lists everything in stock. Each rebuild starts with all entries unticked, and nothing
// outside the list remembers earlier ticks.
void InventoryIssueDialog::_fill_product_list() {
    const QString needle = _search->text().trimmed().toLower();
    _list->clear();
    for (const Document& product : _in_stock) {
        if (!needle.isEmpty() && !product.value(u"name").text().toLower().contains(needle))
            continue;
        auto* item = new QListWidgetItem(picker_text(product), _list);
        // The id, not the text, identifies the product later: two products may share a name.
        item->setData(Qt::UserRole, stock_id(product));
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Reaches only the entries now in the list, so with a search text in place "Chọn tất cả" ticks the
// matches alone.
void InventoryIssueDialog::_set_list_checked(bool checked) {
    for (int i = 0; i < _list->count(); ++i)
        _list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Read from the table at each call, so removed lines drop out and their products can be added
// again.
QStringList InventoryIssueDialog::_line_product_ids() const {
    QStringList ids;
    QTableWidget* table = line_table();
    for (int row = 0; row < table->rowCount(); ++row)
        if (const QTableWidgetItem* name = table->item(row, ISSUE_PRODUCT))
            ids << name->data(Qt::UserRole).toString();
    return ids;
}

// Turns the ticks into lines. A product that already has a line is passed over without a message,
// and its quantity stays as it is: with A and B ticked and A in the table, only B gets a new line.
// The totals are worked out once, at the end.
void InventoryIssueDialog::_add_selected_products() {
    QStringList ticked;
    for (int i = 0; i < _list->count(); ++i)
        if (_list->item(i)->checkState() == Qt::Checked)
            ticked << _list->item(i)->data(Qt::UserRole).toString();
    if (ticked.isEmpty()) {
        show_warning(this, PICKER_TITLE, QStringLiteral("Chọn ít nhất một sản phẩm trong danh sách."));
        return;
    }
    for (const QString& id : ticked) {
        // Asked anew for each id, so lines added earlier in this loop count as well.
        if (_line_product_ids().contains(id))
            continue;
        const auto product = std::find_if(_products.begin(), _products.end(),
                                          [&id](const Document& p) { return stock_id(p) == id; });
        // The stock test keeps the quantity range in _ensure_line valid, which runs from 1 up to
        // the stock.
        if (product != _products.end() && stock_number(*product, u"quantity") > 0)
            _ensure_line(*product);
    }
    _set_list_checked(false);
    _recalc_totals();
}

// Appends a row without looking for duplicates or updating the totals; _add_selected_products does
// both around it. The product needs a stock of at least 1.
void InventoryIssueDialog::_ensure_line(const Document& product) {
    QTableWidget* table = line_table();
    const int row = table->rowCount();
    table->insertRow(row);
    QTableWidgetItem* name = read_only_issue_item(product.value(u"name").text());
    name->setData(Qt::UserRole, stock_id(product));
    table->setItem(row, ISSUE_PRODUCT, name);
    table->setItem(row, ISSUE_UNIT, read_only_issue_item(product.value(u"unit").text()));
    const qint64 stock = stock_number(product, u"quantity");
    table->setItem(row, STOCK, read_only_issue_item(QString::number(stock)));

    auto* quantity = new StockCellEditor<QSpinBox>(_cell_width(ISSUE_QUANTITY));
    // Compared as qint64 before the cast to int: a stock of 5 gives 1 to 5, one of 3,000,000,000
    // gives 1 to 2,147,483,647 instead of a wrapped figure.
    quantity->setRange(1, int(std::min<qint64>(stock, std::numeric_limits<int>::max())));
    quantity->setValue(1);
    auto* price = new StockCellEditor<MoneyLineEdit>(_cell_width(ISSUE_PRICE), product.value(u"unit_price"));
    price->setPlaceholderText(QStringLiteral("0"));
    _place_amount_editors(row, quantity, price);
    table->setCellWidget(row, ISSUE_ACTION, _make_remove_button());
}

// Collects the form as it stands, without checking it: the recipient or the lines may be empty.
IssueData InventoryIssueDialog::get_data() const {
    IssueData data;
    data.recipient = _recipient->text().trimmed();
    data.issue_code = _code->text().trimmed();
    data.notes = _notes->text().trimmed();
    data.issue_date = stock_date_text(_date->date());
    data.payment_method = _cash->isChecked() ? PAYMENT_METHOD_CASH : PAYMENT_METHOD_TRANSFER;
    QTableWidget* table = line_table();
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* name = table->item(row, ISSUE_PRODUCT);
        // qobject_cast gives null for an empty cell or a widget of another type, and such a row is
        // skipped rather than read.
        const auto* quantity = qobject_cast<const QSpinBox*>(table->cellWidget(row, ISSUE_QUANTITY));
        const auto* price = qobject_cast<const MoneyLineEdit*>(table->cellWidget(row, ISSUE_PRICE));
        if (!name || !quantity || !price)
            continue;
        const QString id = name->data(Qt::UserRole).toString();
        if (id.isEmpty() || quantity->value() <= 0)
            continue;
        StockLineInput line;
        line.product_id = id;
        line.product_name = name->text();
        line.unit = table->item(row, ISSUE_UNIT)->text();
        line.quantity = Value(qint64(quantity->value()));
        line.unit_price = Value(price->value());
        data.lines.push_back(line);
    }
    return data;
}

// Checks in the order of the form and stops at the first gap, so one warning shows at a time. For
// the two text fields the focus then goes to the one to fill in. The form stays open until all
// checks pass.
void InventoryIssueDialog::_save() {
    if (_recipient->text().trimmed().isEmpty()) {
        show_warning(this, MISSING, QStringLiteral("Nhập «Xuất cho ai»."));
        _recipient->setFocus();
        return;
    }
    if (_cash->isChecked() && _code->text().trimmed().isEmpty()) {
        show_warning(this, MISSING, QStringLiteral("Tiền mặt phải nhập mã phiếu xuất."));
        _code->setFocus();
        return;
    }
    // Goes through get_data so that the test counts the same lines the result will hold.
    if (get_data().lines.empty()) {
        show_warning(this, MISSING, QStringLiteral("Thêm ít nhất một sản phẩm để xuất."));
        return;
    }
    accept();
}
