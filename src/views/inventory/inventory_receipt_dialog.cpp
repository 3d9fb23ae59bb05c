/*
 * Builds the goods receipt form and turns its table into a ReceiptData. Each row from _add_line
 * holds live editors: a combo box that offers the known products and takes a typed name, then
 * unit, quantity and price. Picking a product fills in its unit and price through
 * _on_product_picked. get_data walks the rows and resolves each to a known product by id or else
 * to the typed name; rows without a name drop out. _save relies on that result and accepts once at
 * least one line is left.
 */
#include "views/inventory/inventory_receipt_dialog.h"

#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The caption and width lists in the constructor follow this order, and cells are reached by it.
// The last column holds the remove button.
enum ReceiptColumn {
    RECEIPT_PRODUCT = 0,
    RECEIPT_UNIT,
    RECEIPT_QUANTITY,
    RECEIPT_PRICE,
    RECEIPT_AMOUNT,
    RECEIPT_ACTION
};

// Starts with the dash that get_data takes as the sign of no name.
const QString NO_PRODUCT = QStringLiteral("— Chọn / nhập tên —");

}  // namespace

InventoryReceiptDialog::InventoryReceiptDialog(const std::vector<Document>& products, QWidget* parent)
    : StockFormDialog(QStringLiteral("Nhập kho"), parent), _products(products) {
    QVBoxLayout* root = _root;

    QVBoxLayout* info = nullptr;
    root->addWidget(_section_frame(QStringLiteral("Thông tin phiếu nhập"), info));
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    _supplier = new QLineEdit(this);
    _supplier->setPlaceholderText(QStringLiteral("Tên nhà cung cấp"));
    _date = make_stock_date_edit(stock_today(), this);
    grid->addWidget(new QLabel(QStringLiteral("Nhà cung cấp"), this), 0, 0);
    grid->addWidget(_supplier, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ngày nhập *"), this), 0, 2);
    grid->addWidget(_date, 0, 3);
    // The note shares the captions' column, as on the stock-out form.
    _notes = new QLineEdit(this);
    _notes->setPlaceholderText(QStringLiteral("Ghi chú phiếu nhập (tuỳ chọn)"));
    grid->addWidget(new QLabel(QStringLiteral("Ghi chú"), this), 1, 0);
    grid->addWidget(_notes, 1, 1, 1, 3);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 1);
    info->addLayout(grid);
    for (QWidget* input :
         {static_cast<QWidget*>(_supplier), static_cast<QWidget*>(_date), static_cast<QWidget*>(_notes)})
        input->setMinimumHeight(STOCK_INPUT_HEIGHT);

    QVBoxLayout* lines = nullptr;
    root->addWidget(_section_frame(QStringLiteral("Danh sách sản phẩm nhập"), lines), 1);
    auto* hint_row = new QHBoxLayout();
    hint_row->addWidget(
        _hint(QStringLiteral("Chọn sản phẩm có sẵn hoặc gõ tên mới. Số lượng nhập sẽ cộng vào tồn kho.")), 1);
    _add_line_button = new QPushButton(QStringLiteral("+ Thêm dòng"), this);
    style_outline_button(_add_line_button, 120);
    _add_line_button->setAutoDefault(false);
    connect(_add_line_button, &QPushButton::clicked, this, [this] { _add_line(); });
    hint_row->addWidget(_add_line_button);
    lines->addLayout(hint_row);
    lines->addWidget(
        _make_line_table({QStringLiteral("Sản phẩm"), QStringLiteral("Đơn vị"), QStringLiteral("SL nhập"),
                          QStringLiteral("Đơn giá"), QStringLiteral("Thành tiền"), QString()},
                         {{RECEIPT_PRODUCT, QHeaderView::Stretch, {}},
                          {RECEIPT_UNIT, QHeaderView::Fixed, 100},
                          {RECEIPT_QUANTITY, QHeaderView::Fixed, 100},
                          {RECEIPT_PRICE, QHeaderView::Fixed, 140},
                          {RECEIPT_AMOUNT, QHeaderView::Fixed, 140}},
                         80,
                         {.quantity = RECEIPT_QUANTITY, .price = RECEIPT_PRICE, .amount = RECEIPT_AMOUNT}),
        1);

    _build_footer(QStringLiteral("Lưu phiếu nhập"));
    // Opens with one empty line; _remove_line never goes below that.
    _add_line();
    // The form opens showing no computed amount yet.
    _reset_totals();
}

// Null when the row is out of range or its first cell holds no combo box.
QComboBox* InventoryReceiptDialog::picker(int row) const {
    return qobject_cast<QComboBox*>(line_table()->cellWidget(row, RECEIPT_PRODUCT));
}

// Null for an empty or unknown id, which is how a typed name shows up in get_data. The pointer
// leads into _products and is good only while that list is left unchanged.
const Document* InventoryReceiptDialog::_product(const QString& id) const {
    if (id.isEmpty())
        return nullptr;
    for (const Document& product : _products)
        if (stock_id(product) == id)
            return &product;
    return nullptr;
}

// Appends a row and updates the totals last, when its editors are in place.
void InventoryReceiptDialog::_add_line() {
    QTableWidget* table = line_table();
    const int row = table->rowCount();
    table->insertRow(row);

    auto* picker = new QComboBox();
    picker->setEditable(true);
    // The hint is the field's placeholder, not an entry: typed text must not
    // be appended to it, and an empty field is what "no product" looks like.
    for (const Document& product : _products)
        picker->addItem(product.value(u"name").text(), stock_id(product));
    // Filling an empty combo box makes its first entry current, so the choice is taken back here.
    // The signal is connected only below, which keeps both changes from reaching
    // _on_product_picked.
    picker->setCurrentIndex(-1);
    picker->lineEdit()->setPlaceholderText(NO_PRODUCT);
    _style_table_editor(picker);
    connect(picker, &QComboBox::currentIndexChanged, this,
            [this, picker](int index) { _on_product_picked(picker, index); });
    table->setCellWidget(row, RECEIPT_PRODUCT, picker);

    auto* unit = new StockCellEditor<QLineEdit>(_cell_width(RECEIPT_UNIT));
    unit->setPlaceholderText(QStringLiteral("cái"));
    _style_table_editor(unit);
    table->setCellWidget(row, RECEIPT_UNIT, unit);

    auto* quantity = new StockCellEditor<QSpinBox>(_cell_width(RECEIPT_QUANTITY));
    quantity->setRange(1, STOCK_MAX_QUANTITY);
    quantity->setValue(1);
    auto* price = new StockCellEditor<MoneyLineEdit>(_cell_width(RECEIPT_PRICE));
    price->setPlaceholderText(QStringLiteral("0"));
    _place_amount_editors(row, quantity, price);
    table->setCellWidget(row, RECEIPT_ACTION, _make_remove_button());
    _recalc_totals();
}

// Copies the product's unit and price into the line as starting values the user may change; the
// quantity is not touched.
void InventoryReceiptDialog::_on_product_picked(QComboBox* picker, int index) {
    // The line is found now: lines above it may have gone since it was made.
    const int row = _row_of(picker, RECEIPT_PRODUCT);
    // Index -1 means no entry, and an entry without an id finds no product; in both cases the line
    // keeps its unit and price.
    const Document* product = index >= 0 ? _product(picker->itemData(index).toString()) : nullptr;
    if (row < 0 || !product)
        return;
    const QString unit = product->value(u"unit").text();
    // An empty unit in the record does not wipe what is already in the cell; a price of 0 is held
    // back the same way below.
    if (!unit.isEmpty())
        qobject_cast<QLineEdit*>(line_table()->cellWidget(row, RECEIPT_UNIT))->setText(unit);
    const qint64 price = stock_number(*product, u"unit_price");
    if (price != 0)
        qobject_cast<MoneyLineEdit*>(line_table()->cellWidget(row, RECEIPT_PRICE))->set_value(price);
    // A long name shows from its start in the narrow cell.
    picker->lineEdit()->setCursorPosition(0);
}

void InventoryReceiptDialog::_remove_line(int row) {
    // The form always keeps one line to type into.
    if (line_table()->rowCount() <= 1)
        return;
    StockFormDialog::_remove_line(row);
}

// Returns the lines that have a name, in table order. It counts on the editors that _add_line puts
// in each row.
ReceiptData InventoryReceiptDialog::get_data() const {
    ReceiptData data;
    data.supplier = _supplier->text().trimmed();
    data.notes = _notes->text().trimmed();
    data.receipt_date = stock_date_text(_date->date());
    QTableWidget* table = line_table();
    for (int row = 0; row < table->rowCount(); ++row) {
        const QComboBox* combo = picker(row);
        const Document* product = _product(combo->currentData().toString());
        QString name = combo->currentText().trimmed();
        // Text that opens with the dash of the hint counts as no name, so the row is left out
        // unless a product is picked.
        if (name.startsWith(u'—'))
            name.clear();
        if (product)
            name = product->value(u"name").text();
        if (name.isEmpty())
            continue;
        StockLineInput line;
        // Typing "Bút chì" with no entry picked gives an empty id and that name; a listed product
        // gives its id and stored name.
        line.product_id = product ? stock_id(*product) : QString();
        line.product_name = name;
        line.unit = qobject_cast<const QLineEdit*>(table->cellWidget(row, RECEIPT_UNIT))->text().trimmed();
        line.quantity =
            Value(qint64(qobject_cast<const QSpinBox*>(table->cellWidget(row, RECEIPT_QUANTITY))->value()));
        line.unit_price =
            Value(qobject_cast<const MoneyLineEdit*>(table->cellWidget(row, RECEIPT_PRICE))->value());
        data.lines.push_back(line);
    }
    return data;
}

void InventoryReceiptDialog::_save() {
    // Blank rows do not count, since get_data leaves them out: a form with only its untouched
    // opening line is held back, one named line is enough. The supplier may stay empty.
    if (get_data().lines.empty()) {
        show_warning(this, QStringLiteral("Thiếu dữ liệu"),
                     QStringLiteral("Thêm ít nhất một sản phẩm hợp lệ."));
        return;
    }
    accept();
}
