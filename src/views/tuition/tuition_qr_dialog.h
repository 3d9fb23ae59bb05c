#pragma once

#include "core/value.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The payment code of one bill line, with a transfer note the user may
// change before the code is made, saved as a PNG file on request. The center
// it gets carries the bill's receiving account in its four older bank fields
// (laid over it by the opener), so the code goes to the account of the bill.
class TuitionQrDialog : public QDialog {
    Q_OBJECT
public:
    TuitionQrDialog(const Document& center, const Document& bill, const Document& line,
                    const std::optional<Document>& student = std::nullopt,
                    const std::optional<Document>& classroom = std::nullopt, QWidget* parent = nullptr);

    // The payment payload text of the code shown; empty when there is none.
    const QString& payload() const { return _payload; }

    QLabel* account_label() const { return _account; }
    QLineEdit* note_edit() const { return _note; }
    QLabel* code_label() const { return _code; }
    QPushButton* regenerate_button() const { return _regenerate; }
    QPushButton* save_button() const { return _save; }
    QPushButton* close_button() const { return _close; }

    // Makes the code from the note; a blank note keeps the code shown.
    void make_code();
    // Asks where to save the code and writes it.
    void save_code();

private:
    void _clear_code(const QString& message);

    Document _center;
    Document _bill;
    Document _line;
    // What the line still owes: the amount the code asks for.
    qint64 _remaining = 0;
    // All that was due is paid: no code is offered.
    bool _paid_up = false;
    QString _payload;
    QByteArray _png;

    QLabel* _account = nullptr;
    QLineEdit* _note = nullptr;
    QLabel* _code = nullptr;
    QPushButton* _regenerate = nullptr;
    QPushButton* _save = nullptr;
    QPushButton* _close = nullptr;
};
