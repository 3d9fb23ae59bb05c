#pragma once

#include "core/value.h"
#include "services/inventory_service.h"
#include "views/inventory/stock_form_kit.h"

#include <QStringList>

#include <vector>

class QBoxLayout;
class QDateEdit;
class QFrame;
class QLineEdit;
class QListWidget;
class QRadioButton;

// The goods issue form: who receives the goods, the day, how they pay, and
// one line per product ticked in the picker of products in stock. A product
// gets at most one line, of at most its stock.
class InventoryIssueDialog : public StockFormDialog {
    Q_OBJECT
public:
    explicit InventoryIssueDialog(const std::vector<Document>& products, QWidget* parent = nullptr);

    // The lines in table order that name a product and a quantity above 0.
    IssueData get_data() const;

    QLineEdit* recipient_edit() const { return _recipient; }
    QDateEdit* date_edit() const { return _date; }
    QRadioButton* transfer_button() const { return _transfer; }
    QRadioButton* cash_button() const { return _cash; }
    QLineEdit* code_edit() const { return _code; }
    QLineEdit* notes_edit() const { return _notes; }
    QLineEdit* search_edit() const { return _search; }
    QListWidget* product_list() const { return _list; }
    QPushButton* add_selected_button() const { return _add_selected; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _sync_payment_ui();
    void _fill_product_list();
    void _set_list_checked(bool checked);
    void _add_selected_products();
    void _ensure_line(const Document& product);
    QStringList _line_product_ids() const;
    void _save() override;

    std::vector<Document> _products;
    std::vector<Document> _in_stock;
    QLineEdit* _recipient = nullptr;
    QDateEdit* _date = nullptr;
    QRadioButton* _transfer = nullptr;
    QRadioButton* _cash = nullptr;
    QLineEdit* _code = nullptr;
    QLineEdit* _notes = nullptr;
    QLineEdit* _search = nullptr;
    QListWidget* _list = nullptr;
    QPushButton* _add_selected = nullptr;
    QBoxLayout* _panes = nullptr;
    QFrame* _picker_pane = nullptr;
};
