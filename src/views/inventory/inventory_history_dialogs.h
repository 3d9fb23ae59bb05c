#pragma once

#include "core/value.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableWidget;

// The receipts given, newest first as the page loaded them. Read only.
class InventoryReceiptHistoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit InventoryReceiptHistoryDialog(const std::vector<Document>& rows, QWidget* parent = nullptr);

    QTableWidget* table() const { return _table; }

private:
    QTableWidget* _table = nullptr;
};

// The issues given, narrowed at every change of a filter: method, a "from"
// and a "to" day (each switched on by its tick box) and a search text.
class InventoryIssueHistoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit InventoryIssueHistoryDialog(const std::vector<Document>& rows, QWidget* parent = nullptr);

    QTableWidget* table() const { return _table; }
    QLabel* summary_label() const { return _summary; }
    QLineEdit* search_edit() const { return _search; }
    QComboBox* method_combo() const { return _method; }
    QCheckBox* from_check() const { return _from_check; }
    QDateEdit* from_edit() const { return _from; }
    QCheckBox* to_check() const { return _to_check; }
    QDateEdit* to_edit() const { return _to; }

private:
    std::vector<const Document*> _filtered() const;
    void _apply_filters();

    std::vector<Document> _rows;
    QTableWidget* _table = nullptr;
    QLabel* _summary = nullptr;
    QLineEdit* _search = nullptr;
    QComboBox* _method = nullptr;
    QCheckBox* _from_check = nullptr;
    QDateEdit* _from = nullptr;
    QCheckBox* _to_check = nullptr;
    QDateEdit* _to = nullptr;
};
