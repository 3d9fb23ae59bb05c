#pragma once

#include "core/value.h"
#include "services/inventory_service.h"
#include "views/inventory/stock_form_kit.h"

#include <vector>

class QComboBox;
class QDateEdit;
class QLineEdit;

// The goods receipt form: a supplier, a day and lines that each name a
// product of the list given or a new one typed in. Repeated products stay
// separate lines; the service adds them one after another.
class InventoryReceiptDialog : public StockFormDialog {
    Q_OBJECT
public:
    explicit InventoryReceiptDialog(const std::vector<Document>& products, QWidget* parent = nullptr);

    // The lines in table order. A chosen product's line carries its id and
    // stored name, whatever was typed over it; a line without a name is left out.
    ReceiptData get_data() const;

    QLineEdit* supplier_edit() const { return _supplier; }
    QDateEdit* date_edit() const { return _date; }
    QLineEdit* notes_edit() const { return _notes; }
    QPushButton* add_line_button() const { return _add_line_button; }
    // The product picker of a line.
    QComboBox* picker(int row) const;

private:
    void _add_line();
    void _on_product_picked(QComboBox* picker, int index);
    void _remove_line(int row) override;
    void _save() override;
    const Document* _product(const QString& id) const;

    std::vector<Document> _products;
    QLineEdit* _supplier = nullptr;
    QDateEdit* _date = nullptr;
    QLineEdit* _notes = nullptr;
    QPushButton* _add_line_button = nullptr;
};
