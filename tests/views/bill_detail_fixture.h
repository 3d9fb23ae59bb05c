/*
 * Prepares a bill whose four lines cover paid, partly paid, unpaid and exempt, and gives tests the
 * means to operate its detail dialog. SetUp builds the data through the tuition service, open()
 * creates the dialog from the currently stored bill, and the row helpers find cells and menu
 * entries by their visible text. Dialogs that appear during an action are answered from the event
 * loop by the handler given to answer_dialogs(). Tests change the store or the hooks before
 * open(), since the dialog is handed both at construction.
 */
#pragma once

#include "services/tuition_fixture.h"
#include "support/automatic_dialogs.h"
#include "views/personnel/save_file_chooser.h"
#include "views/tuition/bill_detail_dialog.h"
#include "widgets/message_box.h"
#include "widgets/table_kit.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

// A September 2025 bill of a class with a fee of 1,000,000 and four students:
// An paid in cash (receipt PT 010), Bình paid 400,000 by transfer, Chi owes
// everything and Dũng is exempt.
class BillDetailTest : public TuitionTest {
protected:
    // Students come first because the class needs their ids, and the bill is created from the
    // class. A failed ASSERT here makes GoogleTest skip the test body, while TearDown still runs.
    void SetUp() override {
        TuitionTest::SetUp();
        SaveFileChooserSeam::reset();
        an = add_student(QStringLiteral("Nguyễn An"),
                         {{QStringLiteral("address"), QStringLiteral(" 5 Trần Phú ")}});
        binh = add_student(QStringLiteral("Lê Bình"));
        chi = add_student(QStringLiteral("Trần Chi"));
        dung = add_student(QStringLiteral("Phạm Dũng"));
        class_id = add_fee_class(QStringLiteral("Toán 6A"), 1'000'000, {an, binh, chi, dung});
        const ServiceResult created =
            tuition.create_bills(owner(), bills_for({class_id}, CALC_MODE_FULL_MONTH));
        ASSERT_TRUE(created.ok) << created.message.toStdString();
        bill_id = bill_of(class_id)->value(u"_id").text();

        ASSERT_TRUE(
            tuition.mark_student_paid(owner(), bill_id, an, {PAYMENT_METHOD_CASH, QStringLiteral("PT 010")})
                .ok);
        // The amount due equals the fee, so this is no price adjustment; paying 400,000 of
        // 1,000,000 leaves 600,000 open.
        UpdateLineOptions partial;
        partial.amount_due = 1'000'000;
        partial.amount_paid = Value(qint64(400'000));
        partial.line_status = LINE_STATUS_PARTIAL;
        partial.payment_method = PAYMENT_METHOD_TRANSFER;
        ASSERT_TRUE(tuition.update_student_line(owner(), bill_id, binh, partial).ok);
        UpdateLineOptions exempt;
        exempt.adjustment_note = QStringLiteral("Con giáo viên");
        exempt.line_status = LINE_STATUS_EXEMPT;
        ASSERT_TRUE(tuition.update_student_line(owner(), bill_id, dung, exempt).ok);
    }
    void TearDown() override {
        // The dialog goes first because it was built with the service and data that the base class
        // may dismantle.
        dialog.reset();
        SaveFileChooserSeam::reset();
        TuitionTest::TearDown();
    }

    // Fetches the bill anew on every call, so changes made by a dialog or a service are visible.
    // The class must have a bill, as the result is dereferenced directly.
    Document bill() { return *bill_of(class_id); }
    Document stored_line(const QString& student) { return line_of(bill(), student); }
    // Overwrites only the given fields and bypasses the service's rules, which lets tests create
    // states such as a completed bill.
    void set_bill(const Document& fields) {
        store(TUITION_BILLS)->update_one(Document{{"_id", oid(bill_id)}}, Document{{"$set", fields}});
    }

    // Replacing the dialog destroys the previous one, so references and widgets taken from it
    // become invalid. The parameter `center` hides the inherited member of the same name inside
    // this function.
    TuitionBillDetailDialog& open(const ActorScope& actor, const std::optional<Document>& center) {
        dialog = std::make_unique<TuitionBillDetailDialog>(bill(), tuition, actor, center, nullptr, hooks);
        return *dialog;
    }
    TuitionBillDetailDialog& open() { return open(owner(), center_doc()); }

    // Returns the first match. A missing name records a failure and gives -1, which row_menu()
    // turns into null but row_texts() cannot take.
    int row_of(const QString& name) const {
        for (int row = 0; row < dialog->table()->rowCount(); ++row)
            if (dialog->table()->item(row, TuitionBillDetailDialog::NAME)->text() == name)
                return row;
        ADD_FAILURE() << "no row " << name.toStdString();
        return -1;
    }
    // Stops before the action column, which holds a widget instead of a text item.
    QStringList row_texts(int row) const {
        QStringList texts;
        for (int column = 0; column < TuitionBillDetailDialog::ACTION; ++column)
            texts << dialog->table()->item(row, column)->text();
        return texts;
    }
    QMenu* row_menu(int row) const {
        QWidget* cell = dialog->table()->cellWidget(row, TuitionBillDetailDialog::ACTION);
        auto* drop = cell ? cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME) : nullptr;
        return drop ? drop->menu() : nullptr;
    }
    QStringList menu_texts(int row) const {
        QStringList texts;
        if (QMenu* menu = row_menu(row))
            for (QAction* action : menu->actions())
                texts << action->text();
        return texts;
    }
    // Chooses the entry of the row's "Xem dữ liệu" menu, as a person would.
    void choose(const QString& name, const QString& action) {
        const int row = row_of(name);
        QMenu* menu = row_menu(row);
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions())
            if (entry->text() == action) {
                // Returns at once, because the action can refill the table and destroy the menu
                // this loop is walking.
                entry->trigger();
                return;
            }
        FAIL() << "no action " << action.toStdString();
    }
    // Null when the row has no such button; callers that dereference the result rely on the action
    // being present.
    QPushButton* row_button(const QString& name, const QString& action) const {
        for (QPushButton* button : dialog->row_actions(row_of(name)))
            if (button->text() == action)
                return button;
        return nullptr;
    }

    // Every box and dialog opens for real and `act` answers it from the event
    // loop; what it leaves alone is closed.
    static void answer_dialogs(std::function<bool(QDialog&)> act) {
        // The zero timer fires once the opened box runs its event loop. Using the box as context
        // drops the callback if the box is destroyed first. `act` is copied, but whatever it
        // captures by reference must outlive the dialogs.
        MessageBoxSeam::set_automatic(false);
        MessageBoxSeam::set_open_hook([act](QDialog& box) {
            QTimer::singleShot(0, &box, [act, &box] {
                if (!act(box))
                    box.reject();
            });
        });
    }
    // Hidden buttons with the same text are skipped. False means nothing was pressed, which a
    // handler can return directly to have the box rejected.
    static bool press(QDialog& box, const QString& text) {
        for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
            if (button->text() == text && button->isVisible()) {
                button->click();
                return true;
            }
        return false;
    }
    // Joins title and text with "|", so an expected "Lỗi|..." checks both, in the order the boxes
    // were shown.
    static QStringList shown_texts(MessageBoxSeam::Kind kind) {
        QStringList texts;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            if (shown.kind == kind)
                texts << QString(shown.title + u'|' + shown.text);
        return texts;
    }

    QString an, binh, chi, dung;
    QString class_id;
    QString bill_id;
    BillDetailHooks hooks;
    std::unique_ptr<TuitionBillDetailDialog> dialog;
};
