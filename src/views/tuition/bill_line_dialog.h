#pragma once

#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

#include <optional>

class MoneyLineEdit;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// What update_student_line takes from the line dialog.
struct StudentTuitionData {
    qint64 amount_due = 0;
    qint64 amount_paid = 0;
    QString line_status;
    QString adjustment_note;
    // Passed even when empty: an empty method clears the stored payment.
    QString payment_method;
    QString receipt_number;
    QString payment_evidence;
    // "Xuất phiếu thu" was pressed: the opener saves the line first and then
    // offers the receipt of the line as stored, never of the typed values.
    bool export_receipt = false;
};

struct EditStudentTuitionOptions {
    // Without the bill there is nothing to print a receipt for.
    std::optional<Document> bill{};
    // For its last receipt number.
    std::optional<Document> center{};
};

// Edits one student's line: the amount due with the reason for a change, the
// amount paid, the status and how the money came in. It refuses what the
// service would refuse for a missing method, receipt number or exemption note,
// so the user is told before anything is sent.
class EditStudentTuitionDialog : public FormDialog {
    Q_OBJECT
public:
    explicit EditStudentTuitionDialog(const Document& line, QWidget* parent = nullptr,
                                      const EditStudentTuitionOptions& options = {});

    StudentTuitionData get_data() const;

    MoneyLineEdit* amount_field() const { return _amount; }
    MoneyLineEdit* paid_field() const { return _paid; }
    QComboBox* status_box() const { return _status; }
    QComboBox* method_box() const { return _method; }
    QLabel* last_receipt_label() const { return _last_receipt; }
    QLineEdit* receipt_field() const { return _receipt; }
    QPushButton* export_button() const { return _export; }
    QLabel* evidence_label() const { return _evidence; }
    QPlainTextEdit* note_field() const { return _note; }
    QPushButton* save_button() const { return _save; }
    QLabel* tip_label() const { return _tip; }
    bool has_sessions_row() const { return _has_sessions_row; }

private:
    QString _status_key() const;
    QString _method_key() const;
    bool _takes_payment() const;
    void _on_status_changed();
    void _on_method_changed();
    void _refresh_evidence();
    // The refusal shown before a save; false when one was shown.
    bool _check_before_save();
    void _on_save();
    void _on_export();

    qint64 _base_amount = 0;
    bool _has_bill = false;
    bool _has_sessions_row = false;
    bool _export_requested = false;
    QFormLayout* _form = nullptr;
    MoneyLineEdit* _amount = nullptr;
    MoneyLineEdit* _paid = nullptr;
    QComboBox* _status = nullptr;
    QComboBox* _method = nullptr;
    QLabel* _last_receipt = nullptr;
    QLineEdit* _receipt = nullptr;
    QPushButton* _export = nullptr;
    QLabel* _evidence = nullptr;
    QPlainTextEdit* _note = nullptr;
    QLabel* _tip = nullptr;
    QPushButton* _save = nullptr;
};
