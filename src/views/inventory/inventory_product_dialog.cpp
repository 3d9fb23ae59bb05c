/*
 * Shows one product's fields and hands them back as ProductData. The constructor decides once, in
 * _editing, between adding and editing, and fills the widgets from the record, or from an empty
 * one, so both cases share one path. get_data reads the widgets and weighs the quantity against
 * _opened_quantity, so that member must be set after the spin box has its value.
 */
#include "views/inventory/inventory_product_dialog.h"

#include "views/centers/center_form_kit.h"
#include "views/inventory/stock_form_kit.h"
#include "widgets/inputs.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

InventoryProductDialog::InventoryProductDialog(const std::optional<Document>& product, QWidget* parent)
    : FormDialog(parent), _editing(product && !product->empty()) {
    const Document stored = product.value_or(Document());
    QVBoxLayout* root = start_center_form(
        this, _editing ? QStringLiteral("Sửa sản phẩm") : QStringLiteral("Thêm sản phẩm"), 440);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _name = add_form_text_row(form, QStringLiteral("Tên sản phẩm *"), stored.value(u"name").text());
    _unit = add_form_text_row(form, QStringLiteral("Đơn vị"), stored.value(u"unit").text());
    _unit->setPlaceholderText(QStringLiteral("vd: cái, hộp, quyển"));
    _quantity = new QSpinBox(this);
    _quantity->setRange(0, STOCK_MAX_QUANTITY);
    style_stock_spin(_quantity);
    _quantity->setValue(int(std::clamp<qint64>(stock_number(stored, u"quantity"), 0, STOCK_MAX_QUANTITY)));
    // Read back from the spin box, after the clamp: a stored -3 shows as 0, and comparing with -3
    // would make an untouched form look changed.
    _opened_quantity = _quantity->value();
    form->addRow(QStringLiteral("Số lượng tồn"), _quantity);
    _price = new MoneyLineEdit(stored.value(u"unit_price"), this);
    _price->setPlaceholderText(QStringLiteral("vd: 15,000"));
    form->addRow(QStringLiteral("Đơn giá"), _price);
    _notes = new QPlainTextEdit(stored.value(u"notes").text(), this);
    _notes->setMaximumHeight(70);
    form->addRow(QStringLiteral("Ghi chú"), _notes);
    root->addLayout(form);

    QPushButton* save = add_form_footer(root, this, QStringLiteral("Lưu"));

    watch_unsaved_changes(save);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

ProductData InventoryProductDialog::get_data() const {
    ProductData data;
    data.name = _name->text().trimmed();
    data.unit = _unit->text().trimmed();
    data.notes = _notes->toPlainText().trimmed();
    data.unit_price = Value(_price->value());
    // Opened at 12 and left at 12, an edit leaves data.quantity at its default; 12 changed to 15
    // sends 15. A new product sends even 0.
    if (!_editing || _quantity->value() != _opened_quantity)
        data.quantity = Value(qint64(_quantity->value()));
    return data;
}
