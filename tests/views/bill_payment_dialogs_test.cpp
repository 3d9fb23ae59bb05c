/*
 * Drives the bill-line dialogs the way a user would, by clicking buttons and choosing combo box
 * entries, then checks the widgets, the dialog result and what get_data() returns. line() supplies
 * an unpaid line of 1,000,000 that each test adjusts through its argument, while BILL and CENTER
 * stand for the surrounding records. Message boxes are read back through warnings(), whose record
 * builds up, so loops reset it before each case. No payment is stored here: the tests end at the
 * data handed to the caller. The last test checks layout instead, against a simulated screen area.
 */
#include "views/tuition/bill_line_dialog.h"
#include "views/tuition/bill_payment_dialog.h"

#include "models/tuition.h"
#include "support/automatic_dialogs.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

const Document CENTER{{"name", "Trung tâm Sao Mai"}, {"last_receipt_number", "PT 011"}};
// The month and year end up in the suggested file name, where 9 is padded to 09. Passing a bill to
// the edit dialog is also what allows its export button to appear.
const Document BILL{{"year", 2025}, {"month", 9}, {"class_name", "Toán 6A"}};

Document line(Document extra = {}) {
    Document doc{{"student_id", "0123456789abcdef01234567"},
                 {"student_name", "Nguyễn An"},
                 {"base_amount", 1000000},
                 {"amount_due", 1000000},
                 {"amount_paid", 0},
                 {"line_status", "unpaid"}};
    // Entries in extra replace the defaults of the same key and the rest stay, so
    // line({{"line_status", "paid"}}) still owes 1,000,000.
    for (const auto& [key, value] : extra)
        doc.set(key, value);
    return doc;
}

// Selects by the stored key, not the visible text. findData() gives -1 for an unknown key, and the
// assertion then leaves only this helper: the test is marked failed but its later lines still run.
// setCurrentIndex() also works on a disabled box, so a successful call does not prove that a user
// could have made the choice.
void choose(QComboBox* box, const QString& key) {
    const int index = box->findData(key);
    ASSERT_GE(index, 0) << key.toStdString();
    box->setCurrentIndex(index);
}

// Joins each recorded box as title|text, in the order shown, so one list comparison checks the
// number of boxes, their titles and their wording together.
QStringList warnings() {
    QStringList texts;
    for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
        texts << QString(shown.title + u'|' + shown.text);
    return texts;
}

}  // namespace

TEST(MarkPaidDialogTest, CashAsksForTheReceiptNumberAndOffersTheReceipt) {
    // Without a center document there is no last number to quote, so the label falls back to its
    // "none yet" wording.
    EXPECT_EQ(MarkPaidDialog(line()).last_receipt_label()->text(),
              QStringLiteral("Số phiếu thu lần cuối: (chưa có)"));

    MarkPaidDialog dialog(line(), nullptr, CENTER);
    EXPECT_EQ(dialog.last_receipt_label()->text(), QStringLiteral("Số phiếu thu lần cuối: PT 011"));
    EXPECT_TRUE(dialog.transfer_button()->isChecked());
    // isHidden() is used because the dialog is never shown: isVisible() would be false for every
    // child and could not tell the two states apart.
    EXPECT_TRUE(dialog.cash_block()->isHidden());
    EXPECT_EQ(dialog.evidence_label()->text(), QStringLiteral("Bằng chứng thu tiền: Chuyển khoản"));

    dialog.cash_button()->click();
    EXPECT_FALSE(dialog.cash_block()->isHidden());
    EXPECT_TRUE(dialog.export_box()->isChecked());
    EXPECT_EQ(dialog.evidence_label()->text(), QStringLiteral("Bằng chứng thu tiền: (nhập số phiếu thu)"));
    // Spaces alone count as a missing number. The dialog must warn and stay unaccepted.
    dialog.receipt_field()->setText(QStringLiteral("   "));
    dialog.confirm_button()->click();
    // Rejected is 0, which is also the result of a dialog that has not finished, so here it means
    // "not accepted", not that the dialog was closed.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(warnings(),
              QStringList{QStringLiteral("Thiếu thông tin|Thu tiền mặt phải nhập Số phiếu thu.")});

    dialog.receipt_field()->setText(QStringLiteral(" PT 012 "));
    // The evidence text follows the field as it changes and uses the trimmed number, the same
    // value that get_data() returns below.
    EXPECT_EQ(dialog.evidence_label()->text(), QStringLiteral("Bằng chứng thu tiền: PT 012"));
    dialog.confirm_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    MarkPaidData data = dialog.get_data();
    EXPECT_EQ(data.payment_method, PAYMENT_METHOD_CASH);
    EXPECT_EQ(data.receipt_number, QStringLiteral("PT 012"));
    EXPECT_EQ(data.payment_evidence, QStringLiteral("PT 012"));
    EXPECT_TRUE(data.export_receipt);

    // Back to a transfer: the typed receipt and the export box no longer count.
    dialog.transfer_button()->click();
    EXPECT_TRUE(dialog.cash_block()->isHidden());
    data = dialog.get_data();
    EXPECT_EQ(data.payment_method, PAYMENT_METHOD_TRANSFER);
    EXPECT_TRUE(data.receipt_number.isEmpty());
    EXPECT_FALSE(data.export_receipt);
}

TEST(EditStudentTuitionDialogTest, TheStatusDrivesAmountsMethodAndEvidence) {
    // Stored as paid with half of it received: opening as paid shows the whole amount as paid.
    EditStudentTuitionDialog dialog(line({{"line_status", "paid"},
                                          {"amount_paid", 500000},
                                          {"payment_method", "cash"},
                                          {"receipt_number", "PT 5"}}),
                                    nullptr, {.bill = BILL, .center = CENTER});
    // The line carries neither present_sessions nor total_sessions, so the row for them is left
    // out.
    EXPECT_FALSE(dialog.has_sessions_row());
    EXPECT_EQ(dialog.paid_field()->text(), QStringLiteral("1,000,000"));
    EXPECT_TRUE(dialog.method_box()->isEnabled());
    EXPECT_TRUE(dialog.receipt_field()->isEnabled());
    EXPECT_FALSE(dialog.export_button()->isHidden());
    EXPECT_EQ(dialog.last_receipt_label()->text(), QStringLiteral("Số phiếu thu lần cuối: PT 011"));
    // The line has no stored evidence text, so "PT 5" comes from the receipt number. Unlike in
    // MarkPaidDialog, the label holds the bare value with no caption in front.
    EXPECT_EQ(dialog.evidence_label()->text(), QStringLiteral("PT 5"));

    choose(dialog.method_box(), PAYMENT_METHOD_TRANSFER);
    EXPECT_FALSE(dialog.receipt_field()->isEnabled());
    EXPECT_TRUE(dialog.export_button()->isHidden());
    EXPECT_EQ(dialog.evidence_label()->text(), QStringLiteral("Chuyển khoản"));
    // The receipt number loaded from the line is dropped from the result once the method is a
    // transfer, so a transfer cannot carry a cash receipt.
    EXPECT_TRUE(dialog.get_data().receipt_number.isEmpty());

    // Exempt overrides the rest of the form: the amounts and method are locked, both amounts are
    // returned as 0 although 1,000,000 was loaded, and the evidence becomes the exempt wording.
    choose(dialog.status_box(), LINE_STATUS_EXEMPT);
    EXPECT_FALSE(dialog.amount_field()->isEnabled());
    EXPECT_FALSE(dialog.paid_field()->isEnabled());
    EXPECT_FALSE(dialog.method_box()->isEnabled());
    EXPECT_EQ(dialog.evidence_label()->text(), QStringLiteral("Miễn"));
    dialog.note_field()->setPlainText(QStringLiteral(" Con giáo viên "));
    StudentTuitionData data = dialog.get_data();
    EXPECT_EQ(data.amount_due, 0);
    EXPECT_EQ(data.amount_paid, 0);
    EXPECT_EQ(data.line_status, LINE_STATUS_EXEMPT);
    EXPECT_EQ(data.adjustment_note, QStringLiteral("Con giáo viên"));
    EXPECT_TRUE(data.payment_method.isEmpty());
    EXPECT_EQ(data.payment_evidence, QStringLiteral("Miễn"));

    // Unpaid: the method goes empty, which makes the service clear the stored payment.
    choose(dialog.status_box(), LINE_STATUS_UNPAID);
    // The amount is entered again after leaving exempt, so the 1,000,000 expected below does not
    // depend on what exempt left in the field.
    dialog.amount_field()->set_value(1000000);
    EXPECT_TRUE(dialog.amount_field()->isEnabled());
    EXPECT_FALSE(dialog.method_box()->isEnabled());
    // The dash is for display only; payment_evidence itself must come back empty, as checked
    // below.
    EXPECT_EQ(dialog.evidence_label()->text(), QStringLiteral("—"));
    data = dialog.get_data();
    EXPECT_EQ(data.amount_due, 1000000);
    EXPECT_TRUE(data.payment_method.isEmpty());
    EXPECT_TRUE(data.payment_evidence.isEmpty());

    // Without a bill there is nothing to print: cash shows no export button.
    EditStudentTuitionDialog billless(line({{"present_sessions", 3}, {"total_sessions", 8}}));
    EXPECT_TRUE(billless.has_sessions_row());
    choose(billless.status_box(), LINE_STATUS_PARTIAL);
    choose(billless.method_box(), PAYMENT_METHOD_CASH);
    EXPECT_TRUE(billless.receipt_field()->isEnabled());
    EXPECT_TRUE(billless.export_button()->isHidden());
}

TEST(EditStudentTuitionDialogTest, SavingRefusesWhatTheServiceWouldRefuse) {
    // Each row is one attempt to save. The first two differ only in the base amount: waiving
    // 1,000,000 needs a note with the reason, while a base of 0 leaves nothing to explain. The
    // cash row holds two spaces as its receipt, which must count as no number.
    const struct {
        const char* status;
        const char* method;
        const char* receipt;
        const char* note;
        qint64 base;
        const char* warning;  // empty: the dialog is accepted
    } cases[] = {
        {"exempt", "", "", "", 1000000, "Khi miễn học phí phải nhập ghi chú lý do."},
        {"exempt", "", "", "", 0, ""},
        {"partial", "", "", "", 1000000, "Trạng thái «Đóng một phần» phải chọn Chuyển khoản hoặc Tiền mặt."},
        {"paid", "", "", "", 1000000, "Trạng thái «Nộp hoàn thành» phải chọn Chuyển khoản hoặc Tiền mặt."},
        {"paid", "cash", "  ", "", 1000000, "Thu tiền mặt phải nhập Số phiếu thu."},
        {"partial", "transfer", "", "", 1000000, ""},
        {"unpaid", "", "", "", 1000000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + "/" + c.method + "/base " + std::to_string(c.base));
        // Without the reset, warnings() would still list the boxes of earlier cases and the exact
        // comparison below would fail.
        AutomaticDialogs::reset();
        EditStudentTuitionDialog dialog(line({{"base_amount", c.base}}), nullptr, {.bill = BILL});
        // The status goes first because it decides whether a payment method counts at all; the
        // line starts as unpaid, where the method box is disabled.
        choose(dialog.status_box(), QString::fromUtf8(c.status));
        choose(dialog.method_box(), QString::fromUtf8(c.method));
        dialog.receipt_field()->setText(QString::fromUtf8(c.receipt));
        dialog.note_field()->setPlainText(QString::fromUtf8(c.note));
        dialog.save_button()->click();
        const QString warning = QString::fromUtf8(c.warning);
        EXPECT_EQ(dialog.result(), warning.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(warnings(), warning.isEmpty() ? QStringList()
                                                : QStringList{QStringLiteral("Thiếu thông tin|") + warning});
        // A plain save must not ask for a receipt, whether it was accepted or refused.
        EXPECT_FALSE(dialog.get_data().export_receipt);
    }
}

// The receipt button never prints the typed values: it refuses what cannot be
// printed, and otherwise ends the dialog like a save that asks for a receipt.
TEST(EditStudentTuitionDialogTest, ReceiptButtonSavesFirstAndNeverPrintsTypedValues) {
    // An empty warning does not mean success here: the transfer row has none because click() on a
    // disabled button does nothing, so that dialog is neither warned about nor accepted.
    const struct {
        const char* method;
        const char* receipt;
        const char* warning;
    } cases[] = {
        {"transfer", "", ""},
        {"cash", " ", "Thiếu thông tin|Nhập Số phiếu thu trước khi xuất."},
        {"cash", "PT 020", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        AutomaticDialogs::reset();
        EditStudentTuitionDialog dialog(line(), nullptr, {.bill = BILL});
        choose(dialog.status_box(), LINE_STATUS_PAID);
        choose(dialog.method_box(), QString::fromUtf8(c.method));
        dialog.receipt_field()->setText(QString::fromUtf8(c.receipt));
        dialog.export_button()->click();
        const QString warning = QString::fromUtf8(c.warning);
        // Only cash has a receipt: for a transfer the button is gone and does nothing.
        const bool printable = warning.isEmpty() && dialog.get_data().payment_method == PAYMENT_METHOD_CASH;
        EXPECT_EQ(dialog.export_button()->isEnabled(),
                  dialog.get_data().payment_method == PAYMENT_METHOD_CASH);
        EXPECT_EQ(warnings(), warning.isEmpty() ? QStringList() : QStringList{warning});
        // Acceptance and export_receipt must go together. "PT 020" in cash gives both, while the
        // blank number gives a warning and neither, so a refused export leaves no request behind
        // in the data.
        EXPECT_EQ(dialog.result(), printable ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(dialog.get_data().export_receipt, printable);
    }
}

TEST(ReceiptFileNameTest, TypedPartsCannotLeaveTheChosenFolder) {
    // The name is built as Phieu_thu, receipt, student, month and year, joined by underscores. In
    // "PT/12:3*?" each forbidden character becomes one underscore, giving "PT_12_3__", and the
    // joining underscore makes three in a row. An empty receipt becomes PT and an empty name HV.
    // The long name is cut to 40 characters, ending in "Thảo_Ngu".
    const struct {
        const char* name;
        const char* receipt;
        const char* expected;
    } cases[] = {
        {"Lê Văn/An", "", "Phieu_thu_PT_Lê_Văn_An_09_2025.xlsx"},
        {"Trần B.", "PT/12:3*?", "Phieu_thu_PT_12_3___Trần_B._09_2025.xlsx"},
        {"", "  PT 7 ", "Phieu_thu_PT_7_HV_09_2025.xlsx"},
        {"Nguyễn Thị Hoàng Phương Anh Đào Thảo Nguyên", "PT\\1",
         "Phieu_thu_PT_1_Nguyễn_Thị_Hoàng_Phương_Anh_Đào_Thảo_Ngu_09_2025.xlsx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggested_receipt_file_name(
                      BILL, line({{"student_name", c.name}, {"receipt_number", c.receipt}})),
                  QString::fromUtf8(c.expected))
            << c.name;
}

// On a 1024 x 640 laptop the form opens within the screen's height with the
// tip and the save button in sight, the note giving up its extra height
// before the fields scroll; from a 1366 x 768 screen on it opens whole.
TEST(EditStudentTuitionDialogTest, OpensWithinAShortScreen) {
    // The program's style, through the host: its inputs are what make the
    // form taller than 640 px.
    QWidget host;
    host.setStyleSheet(global_style());
    for (const int height : {640, 768, 1040}) {
        SCOPED_TRACE(height);
        // Set before the dialog is built, so that its opening size is worked out against this
        // height and not the real screen.
        set_available_screen_area(QRect(0, 0, 1366, height));
        EditStudentTuitionDialog dialog(
            line({{"present_sessions", 7}, {"total_sessions", 8}, {"payment_method", "cash"}}), &host,
            {.bill = BILL, .center = CENTER});
        dialog.show();
        // Lets the pending layout work finish; the sizes and scroll ranges read below are not
        // settled before that.
        QApplication::processEvents();
        // The dialog must leave a margin both above and below it.
        EXPECT_LE(dialog.height(), height - 2 * dialog_utils::MARGIN);
        const QPushButton* save = dialog.save_button();
        // Maps the button's bottom edge into the dialog's coordinates, so a button pushed past the
        // lower border fails even if the dialog itself has the right height.
        EXPECT_LE(save->mapTo(&dialog, QPoint(0, save->height())).y(), dialog.height());
        const auto* body = dialog.findChild<QScrollArea*>(QStringLiteral("dialogScrollBody"));
        ASSERT_NE(body, nullptr);
        // The fields scroll only once the note is down to its least height.
        if (body->verticalScrollBar()->maximum() > 0) {
            EXPECT_EQ(dialog.note_field()->height(), 120);
        }
        if (height >= 768) {
            EXPECT_EQ(body->verticalScrollBar()->maximum(), 0);
        }
        // Scrolling sideways is not accepted at any of the heights; only the vertical range may
        // grow on the short screen.
        EXPECT_EQ(body->horizontalScrollBar()->maximum(), 0);
        const QLabel* tip = dialog.tip_label();
        // heightForWidth() is the height the wrapped text needs at the width it really got; less
        // would cut off its last lines.
        EXPECT_GE(tip->height(), tip->heightForWidth(tip->width()));
        // The visible region is clipped by the parent widgets, so equal sizes mean the whole tip
        // is in sight and no part is scrolled away.
        EXPECT_EQ(tip->visibleRegion().boundingRect().size(), tip->size());
        EXPECT_GE(dialog.note_field()->height(), 120);
    }
    // The override outlives the dialogs, so it is removed for tests that run later in the same
    // process.
    set_available_screen_area(std::nullopt);
}
