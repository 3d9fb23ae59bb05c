#pragma once

#include "access/actor_scope.h"
#include "core/value.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;
class TuitionService;

// The notices and payment-code dialogs that the detail opens. A hook left
// empty opens the program's own dialog; tests put their own in its place.
struct BillDetailHooks {
    // The notices of the bill, for the center, the bill and the actor.
    std::function<void(QWidget* parent, const Document& center, const Document& bill,
                       const ActorScope& actor)>
        open_notices{};
    // The payment code of one line. `center` is a copy of the center whose
    // four older bank fields hold the bill's receiving account; the student
    // and the class are those the actor may read, when found.
    std::function<void(QWidget* parent, const Document& center, const Document& bill, const Document& line,
                       const std::optional<Document>& student, const std::optional<Document>& classroom)>
        open_qr{};
};

// One bill with its lines, where the bill is worked on: its receiving account
// is changed, notices are opened, students who joined the class later are
// added, and each line is shown as a payment code, edited, paid, printed as a
// cash receipt or removed. Every change goes through the tuition service and
// the table is read again from the store after each success.
class TuitionBillDetailDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { NAME = 0, BASE, DUE, PAID, EVIDENCE, NOTE, ACTION, COLUMN_COUNT };

    TuitionBillDetailDialog(const Document& bill, TuitionService& service, const ActorScope& actor,
                            const std::optional<Document>& center = std::nullopt, QWidget* parent = nullptr,
                            BillDetailHooks hooks = {});

    // The bill as last read.
    const Document& bill() const { return _bill; }
    // The dialog's copy of the center, with the last receipt number it recorded.
    const std::optional<Document>& center() const { return _center; }

    QLabel* facts_label() const { return _facts; }
    QComboBox* account_box() const { return _accounts; }
    QPushButton* change_account_button() const { return _change_account; }
    QLabel* totals_label() const { return _totals; }
    QPushButton* notices_button() const { return _notices; }
    QPushButton* sync_button() const { return _sync; }
    QTableWidget* table() const { return _table; }

    // The buttons behind a row's "Xem dữ liệu" menu, in menu order.
    QList<QPushButton*> row_actions(int row) const;

private:
    void _fill_accounts();
    void _reload();
    void _read_bill();
    void _fill_table();
    QString _bill_id() const;
    bool _completed() const;
    void _remember_receipt(const QString& receipt);
    // Offers the cash receipt of the student's line as the store holds it now.
    void _offer_stored_receipt(const QString& student_id);

    void _on_change_account();
    void _on_notices();
    void _on_sync();
    void _on_qr(const Document& line);
    void _on_edit(const Document& line);
    void _on_mark_paid(const Document& line);
    void _on_remove(const Document& line);

    Document _bill;
    TuitionService& _service;
    ActorScope _actor;
    std::optional<Document> _center;
    BillDetailHooks _hooks;

    QLabel* _facts = nullptr;
    QComboBox* _accounts = nullptr;
    QPushButton* _change_account = nullptr;
    QLabel* _totals = nullptr;
    QPushButton* _notices = nullptr;
    QPushButton* _sync = nullptr;
    QTableWidget* _table = nullptr;
};
