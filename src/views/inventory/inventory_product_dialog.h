#pragma once

#include "core/value.h"
#include "services/inventory_service.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>

#include <optional>

class MoneyLineEdit;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The form of one product: a new one, or the product given. Its data goes to
// the service unchanged; "Lưu" accepts without a check of its own.
class InventoryProductDialog : public FormDialog {
    Q_OBJECT
public:
    // Nothing or an empty record adds a product.
    explicit InventoryProductDialog(const std::optional<Document>& product = std::nullopt,
                                    QWidget* parent = nullptr);

    // The stock on hand is sent only for a new product or when the user
    // changed the figure: an edit of the name or price must not write back
    // the figure the form opened with over stock that receipts and issues
    // have moved meanwhile.
    ProductData get_data() const;

    QLineEdit* name_edit() const { return _name; }
    QLineEdit* unit_edit() const { return _unit; }
    QSpinBox* quantity_spin() const { return _quantity; }
    MoneyLineEdit* price_edit() const { return _price; }
    QPlainTextEdit* notes_edit() const { return _notes; }

private:
    bool _editing = false;
    int _opened_quantity = 0;
    QLineEdit* _name = nullptr;
    QLineEdit* _unit = nullptr;
    QSpinBox* _quantity = nullptr;
    MoneyLineEdit* _price = nullptr;
    QPlainTextEdit* _notes = nullptr;
};
