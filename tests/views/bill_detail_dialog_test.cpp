/*
 * Drives the tuition bill detail dialog as a user would and checks the outcome in its table, in
 * the message boxes shown, in the written workbooks and in the stored bill. A test prepares the
 * store and the hooks, installs a handler for the dialogs it expects, calls open() and then picks
 * a row's menu entry with choose(). That order matters, because the dialog receives its bill and
 * hooks when it is built and a box needs its handler before it appears. Results are read back
 * through bill() or stored_line(), so a correct display alone does not satisfy the checks on saved
 * data.
 */
#include "views/bill_detail_fixture.h"

#include "reports/workbook_reader.h"
#include "support/fake_platform.h"
#include "views/tuition/bill_line_dialog.h"
#include "views/tuition/bill_payment_dialog.h"
#include "widgets/inputs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

using Kind = MessageBoxSeam::Kind;

// Selects by the stored key instead of the visible label, so a reworded label does not break the
// tests. An unknown key gives -1, and the assertion stops before setCurrentIndex(-1) could clear
// the selection. It leaves only this helper, so the calling test or handler carries on.
void choose_data(QComboBox* box, const QString& key) {
    const int index = box->findData(key);
    ASSERT_GE(index, 0) << key.toStdString();
    box->setCurrentIndex(index);
}

}  // namespace

TEST_F(BillDetailTest, ShowsEachLineWithItsAmountsEvidenceAndActions) {
    TuitionBillDetailDialog& view = open();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Học phí — Toán 6A (Tháng 09/2025)"));
    EXPECT_EQ(view.facts_label()->text(),
              QStringLiteral("Cách tính: Toàn tháng (học phí tháng)  •  Học phí lớp: 1,000,000 đ"));
    // The exempt student counts among the four but owes nothing: due is 3 x 1,000,000, paid is
    // 1,000,000 + 400,000 = 1,400,000, and 1,600,000 remains (600,000 from Bình and 1,000,000 from
    // Chi).
    EXPECT_EQ(
        view.totals_label()->text(),
        QStringLiteral("4 học viên  •  Phải thu: 3,000,000 đ  •  Đã thu: 1,400,000 đ  •  Còn: 1,600,000 đ"));
    EXPECT_EQ(row_texts(row_of(QStringLiteral("Nguyễn An"))),
              (QStringList{"Nguyễn An", "1,000,000 đ", "1,000,000 đ", "1,000,000 đ", "PT 010", ""}));
    EXPECT_EQ(row_texts(row_of(QStringLiteral("Lê Bình"))),
              (QStringList{"Lê Bình", "1,000,000 đ", "1,000,000 đ", "400,000 đ", "Chuyển khoản", ""}));
    EXPECT_EQ(row_texts(row_of(QStringLiteral("Trần Chi"))),
              (QStringList{"Trần Chi", "1,000,000 đ", "1,000,000 đ", "0 đ", "—", ""}));
    // Exemption sets the amount due to 0 while the first amount column keeps the class fee, and
    // the adjustment note fills the last text column.
    EXPECT_EQ(row_texts(row_of(QStringLiteral("Phạm Dũng"))),
              (QStringList{"Phạm Dũng", "1,000,000 đ", "0 đ", "0 đ", "Miễn", "Con giáo viên"}));

    // Only An, paid in cash with a receipt number, has the extra entry for exporting a receipt;
    // Bình's transfer gives him the same four entries as the unpaid and exempt lines.
    const QStringList four{"QR", "Sửa", "Nộp hoàn thành", "Xóa học phí"};
    EXPECT_EQ(menu_texts(row_of(QStringLiteral("Nguyễn An"))),
              (QStringList{"QR", "Sửa", "Nộp hoàn thành", "Xuất phiếu thu", "Xóa học phí"}));
    for (const QString& name :
         {QStringLiteral("Lê Bình"), QStringLiteral("Trần Chi"), QStringLiteral("Phạm Dũng")})
        EXPECT_EQ(menu_texts(row_of(name)), four) << name.toStdString();
    // A partial payment keeps the completion action enabled, since 600,000 is still owed; a fully
    // paid line disables it.
    EXPECT_FALSE(row_button(QStringLiteral("Nguyễn An"), QStringLiteral("Nộp hoàn thành"))->isEnabled());
    EXPECT_TRUE(row_button(QStringLiteral("Lê Bình"), QStringLiteral("Nộp hoàn thành"))->isEnabled());

    // The exempt line owes nothing: its code and its payment do nothing at all.
    int qr_opened = 0;
    // The hook has to be set before the next open(), which hands the hooks to the new dialog. That
    // call also destroys the first dialog, so `view` must not be used after it.
    hooks.open_qr = [&](QWidget*, const Document&, const Document&, const Document&,
                        const std::optional<Document>&, const std::optional<Document>&) { ++qr_opened; };
    open();
    choose(QStringLiteral("Phạm Dũng"), QStringLiteral("QR"));
    choose(QStringLiteral("Phạm Dũng"), QStringLiteral("Nộp hoàn thành"));
    EXPECT_EQ(qr_opened, 0);
    EXPECT_TRUE(MessageBoxSeam::shown().empty());
}

TEST_F(BillDetailTest, CashPaymentIsRememberedAndItsReceiptComesFromTheStoredLine) {
    FakePlatformScope fake;
    // The answer deliberately has no extension: the file is later expected at this path plus
    // ".xlsx". The line edit test answers with a path that already ends in ".xlsx" and finds the
    // file under exactly that name.
    const QString path = root() + QStringLiteral("/phieu_thu_chi");
    SaveFileChooserSeam::set_next_answer(path);
    QStringList last_receipt_hints;
    // Handles only the payment dialog. Returning false for anything else, such as the result box
    // that follows, makes the fixture reject it so that the action can finish.
    answer_dialogs([&](QDialog& box) {
        if (auto* pay = qobject_cast<MarkPaidDialog*>(&box)) {
            // The hint is read before the new number is typed, so it records what the dialog
            // offered on opening.
            last_receipt_hints << pay->last_receipt_label()->text();
            pay->cash_button()->click();
            pay->receipt_field()->setText(QStringLiteral("PT 012"));
            pay->confirm_button()->click();
            return true;
        }
        return false;
    });
    open();
    choose(QStringLiteral("Trần Chi"), QStringLiteral("Nộp hoàn thành"));

    const Document line = stored_line(chi);
    EXPECT_EQ(line.value(u"line_status").text(), LINE_STATUS_PAID);
    EXPECT_EQ(line.value(u"receipt_number").text(), QStringLiteral("PT 012"));
    EXPECT_EQ(shown_texts(Kind::Information).first(),
              QStringLiteral("Kết quả|Đã đánh dấu Trần Chi đã đóng."));
    // The receipt was asked for the stored line and written with the student's address.
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    // The proposed name joins receipt number, student and month; spaces become underscores while
    // the Vietnamese letters stay, so "PT 012" turns into "PT_012".
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed,
              QStringLiteral("Phieu_thu_PT_012_Trần_Chi_09_2025.xlsx"));
    const QString written = path + QStringLiteral(".xlsx");
    // The fake platform records the path handed over for opening, which shows that the finished
    // receipt is opened once, under its final name.
    EXPECT_EQ(fake->opened_files, QStringList{written});
    const WorkbookSheet sheet = WorkbookReader(written).sheets().first();
    EXPECT_EQ(sheet.cell("E2").text(), QStringLiteral("Số: PT 012"));
    // The receipt groups thousands with dots, whereas the dialog's table shows the same kind of
    // amount with commas and a currency sign.
    EXPECT_EQ(sheet.cell("F18").text(), QStringLiteral("1.000.000"));
    EXPECT_EQ(row_texts(row_of(QStringLiteral("Trần Chi")))[TuitionBillDetailDialog::EVIDENCE],
              QStringLiteral("PT 012"));

    // The next payment dialog of the same detail continues from PT 012.
    SaveFileChooserSeam::set_next_answer(QString());
    choose(QStringLiteral("Lê Bình"), QStringLiteral("Nộp hoàn thành"));
    // The first hint says there is no last receipt although An's line already holds PT 010, so the
    // hint is not worked out from the receipt numbers in the bill's lines.
    EXPECT_EQ(last_receipt_hints, (QStringList{QStringLiteral("Số phiếu thu lần cuối: (chưa có)"),
                                               QStringLiteral("Số phiếu thu lần cuối: PT 012")}));
}

// Typed amounts that the store refused never reach a receipt; once saved, the
// receipt shows what the store holds.
TEST_F(BillDetailTest, LineEditPrintsTheReceiptOnlyOfTheSavedLine) {
    FakePlatformScope fake;
    const QString path = root() + QStringLiteral("/phieu_thu_chi.xlsx");
    // Captured by reference so that one handler serves both attempts: empty on the first, filled
    // in before the second.
    QString note;
    answer_dialogs([&](QDialog& box) {
        if (auto* edit = qobject_cast<EditStudentTuitionDialog*>(&box)) {
            // Differs from the 1,000,000 fee on purpose, because a changed amount is what makes
            // the note compulsory.
            edit->amount_field()->set_value(900000);
            choose_data(edit->status_box(), LINE_STATUS_PAID);
            choose_data(edit->method_box(), PAYMENT_METHOD_CASH);
            edit->receipt_field()->setText(QStringLiteral("PT 020"));
            edit->note_field()->setPlainText(note);
            // The export button saves before it prints, so a refused save has to stop the export
            // as well.
            edit->export_button()->click();
            return true;
        }
        return false;
    });
    open();
    const Document before = stored_line(chi);
    choose(QStringLiteral("Trần Chi"), QStringLiteral("Sửa"));
    EXPECT_EQ(shown_texts(Kind::Warning),
              QStringList{QStringLiteral("Lỗi|Khi chỉnh số tiền phải nhập ghi chú (miễn giảm, lý do…).")});
    // The refusal comes before the file chooser is reached, and comparing the whole line catches a
    // change to any of its fields.
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());
    EXPECT_EQ(stored_line(chi), before);

    // Matches the typed amount: 1,000,000 less 10% is 900,000.
    note = QStringLiteral("Giảm 10%");
    SaveFileChooserSeam::set_next_answer(path);
    choose(QStringLiteral("Trần Chi"), QStringLiteral("Sửa"));
    const Document line = stored_line(chi);
    EXPECT_EQ(line.value(u"amount_due").as_int(), 900000);
    // The handler never enters a paid amount; choosing the paid status makes it equal to the
    // amount due, 900,000.
    EXPECT_EQ(line.value(u"amount_paid").as_int(), 900000);
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    const WorkbookSheet sheet = WorkbookReader(path).sheets().first();
    EXPECT_EQ(sheet.cell("E2").text(), QStringLiteral("Số: PT 020"));
    EXPECT_EQ(sheet.cell("F18").text(), QStringLiteral("900.000"));
    // The dialog's own center document is brought up to date too, not just the bill line.
    EXPECT_EQ(dialog->center()->value(u"last_receipt_number").text(), QStringLiteral("PT 020"));
    EXPECT_EQ(row_texts(row_of(QStringLiteral("Trần Chi")))[TuitionBillDetailDialog::DUE],
              QStringLiteral("900,000 đ"));
}

// A line paid on another machine while the edit form was open: the form's
// save writes nothing, says so, and the table shows the line as it is now.
TEST_F(BillDetailTest, AnEditFromAStaleFormNeverErasesAPayment) {
    // The handler runs once the form is already open with the unpaid line, so paying first and
    // saving second puts the payment between the form's load and its save. Swapping the two steps
    // would leave no conflict to detect. The payment check is an EXPECT because ASSERT needs a
    // function that returns void, and this lambda returns bool.
    answer_dialogs([&](QDialog& box) {
        if (auto* edit = qobject_cast<EditStudentTuitionDialog*>(&box)) {
            // Meanwhile, elsewhere: the full payment in cash with receipt PT 7.
            EXPECT_TRUE(
                TuitionService()
                    .mark_student_paid(owner(), bill_id, chi, {PAYMENT_METHOD_CASH, QStringLiteral("PT 7")})
                    .ok);
            edit->note_field()->setPlainText(QStringLiteral("Gọi phụ huynh"));
            edit->save_button()->click();
            return true;
        }
        return false;
    });
    open();
    choose(QStringLiteral("Trần Chi"), QStringLiteral("Sửa"));
    const QStringList warnings = shown_texts(Kind::Warning);
    // Stops here if there is no warning, since the next check indexes the list.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("thay đổi ở máy khác"))) << warnings[0].toStdString();
    const Document line = stored_line(chi);
    EXPECT_EQ(line.value(u"line_status"), Value("paid"));
    EXPECT_EQ(line.value(u"receipt_number"), Value("PT 7"));
    // The typed note is absent as well, so the refused form is dropped whole and not merged field
    // by field into the paid line.
    EXPECT_EQ(line.value(u"adjustment_note"), Value(""));
    EXPECT_EQ(row_texts(row_of(QStringLiteral("Trần Chi")))[TuitionBillDetailDialog::PAID],
              QStringLiteral("1,000,000 đ"));
}

TEST_F(BillDetailTest, RemovesLinesUntilTheBillIsCompleted) {
    answer_dialogs([](QDialog& box) { return press(box, QStringLiteral("Có")); });
    open();
    choose(QStringLiteral("Trần Chi"), QStringLiteral("Xóa học phí"));
    EXPECT_EQ(shown_texts(Kind::Question).first(),
              QStringLiteral("Xóa học phí|Xóa học phí của Trần Chi (1,000,000 đ) khỏi bảng này?\n\n"
                             "Số phải thu sẽ được cập nhật lại."));
    // line_of() gives an empty document for a student who has no line in the bill.
    EXPECT_TRUE(line_of(bill(), chi).empty());
    EXPECT_EQ(dialog->table()->rowCount(), 3);
    // Removing Chi's unpaid 1,000,000 lowers the amount due from 3,000,000 to 2,000,000. Only the
    // start of the text is compared, which leaves the collected and remaining amounts out of this
    // check.
    EXPECT_TRUE(
        dialog->totals_label()->text().startsWith(QStringLiteral("3 học viên  •  Phải thu: 2,000,000 đ")));

    // A completed bill keeps its roster but still takes edits and payments.
    set_bill(Document{{"status", "completed"}});
    MessageBoxSeam::reset();
    // Replaces the handler that answered "Có"; from here only the payment dialog is confirmed,
    // with the values it proposes.
    answer_dialogs([](QDialog& box) {
        if (auto* pay = qobject_cast<MarkPaidDialog*>(&box))
            return press(*pay, QStringLiteral("Xác nhận đã đóng"));
        return false;
    });
    open();
    EXPECT_FALSE(dialog->sync_button()->isEnabled());
    EXPECT_EQ(dialog->sync_button()->toolTip(),
              QStringLiteral("Bảng học phí đã hoàn thành — không thể cập nhật."));
    for (int row = 0; row < dialog->table()->rowCount(); ++row) {
        // Worked through for the three remaining rows: removal is disabled everywhere, completing
        // a payment is enabled only for Bình, who still owes 600,000, and QR is enabled for An and
        // Bình but not for the exempt Dũng.
        for (QPushButton* button : dialog->row_actions(row))
            EXPECT_EQ(button->isEnabled(), button->text() != QStringLiteral("Xóa học phí") &&
                                               (button->text() != QStringLiteral("Nộp hoàn thành") ||
                                                row == row_of(QStringLiteral("Lê Bình"))) &&
                                               (button->text() != QStringLiteral("QR") ||
                                                row != row_of(QStringLiteral("Phạm Dũng"))))
                << row << ' ' << button->text().toStdString();
    }
    choose(QStringLiteral("Lê Bình"), QStringLiteral("Xóa học phí"));
    // Had the removal gone through, the line would be empty and its status no longer partial.
    EXPECT_EQ(stored_line(binh).value(u"line_status").text(), LINE_STATUS_PARTIAL);
    choose(QStringLiteral("Lê Bình"), QStringLiteral("Nộp hoàn thành"));
    EXPECT_EQ(stored_line(binh).value(u"line_status").text(), LINE_STATUS_PAID);
    // No method was picked in the dialog, yet the line ends up as a transfer, the method of Bình's
    // earlier partial payment.
    EXPECT_EQ(stored_line(binh).value(u"payment_evidence").text(), QStringLiteral("Chuyển khoản"));
}

TEST_F(BillDetailTest, AccountChangeKeepsTheBillsOwnAccountUntilAnotherIsChosen) {
    // The bill was issued for an account that the center has since removed.
    set_bill(Document{{"bank_account_id", "old"},
                      {"bank_account_number", "555666"},
                      {"bank_name", "BIDV"},
                      {"bank_bin", "970418"},
                      {"bank_account_holder", "SAO MAI CU"}});
    TuitionBillDetailDialog& view = open();
    QComboBox* accounts = view.account_box();
    // The bill's own account comes first and is preselected, marked by the suffix checked below,
    // although the center no longer lists it.
    ASSERT_EQ(accounts->count(), 3);
    EXPECT_EQ(accounts->currentIndex(), 0);
    EXPECT_EQ(accounts->currentData().toString(), QStringLiteral("old"));
    EXPECT_TRUE(accounts->currentText().endsWith(QStringLiteral(" (theo bảng HP)")));
    // Pressing the button without choosing another entry submits "old", which the center's
    // accounts do not contain, so the bill must keep its number.
    view.change_account_button()->click();
    EXPECT_EQ(shown_texts(Kind::Warning),
              QStringList{QStringLiteral("Lỗi|Không tìm thấy tài khoản ngân hàng đã chọn.")});
    EXPECT_EQ(bill().value(u"bank_account_number").text(), QStringLiteral("555666"));

    choose_data(accounts, QStringLiteral("acc2"));
    view.change_account_button()->click();
    EXPECT_EQ(shown_texts(Kind::Information),
              QStringList{QStringLiteral("Kết quả|Đã cập nhật tài khoản nhận học phí.")});
    // Checks the stored bill and the dialog's copy separately; if the copy stayed behind, later
    // actions in the same dialog would work with the old account.
    EXPECT_EQ(bill().value(u"bank_account_number").text(), QStringLiteral("999888777"));
    EXPECT_EQ(view.bill().value(u"bank_account_id").text(), QStringLiteral("acc2"));

    // Without accounts at the center nothing can be chosen.
    AutomaticDialogs::reset();
    open(owner(), Document{{"_id", oid(center)}, {"name", "Trung tâm Sao Mai"}});
    // The bill now carries acc2, yet the placeholder is shown: with no accounts at the center, the
    // bill's own account is not offered either.
    EXPECT_EQ(dialog->account_box()->currentText(), QStringLiteral("— Chưa cấu hình TK —"));
    dialog->change_account_button()->click();
    EXPECT_EQ(shown_texts(Kind::Warning), QStringList{QStringLiteral("Lỗi|Chọn tài khoản ngân hàng.")});
}

TEST_F(BillDetailTest, RosterSyncAddsStudentsWhoJoinedTheClassLater) {
    const QString giang = add_student(QStringLiteral("Vũ Giang"));
    // Changes the class directly in the store, after the bill was created, so the bill still has
    // four lines until it is synced.
    store(CLASSROOMS)
        ->update_one(Document{{"_id", oid(class_id)}},
                     Document{{"$addToSet", Document{{"student_ids", oid(giang)}}}});
    open();
    // Refuses the confirmation first: the table must stay at four rows, and the second press must
    // ask again.
    MessageBoxSeam::set_next_answer(QStringLiteral("Không"));
    dialog->sync_button()->click();
    EXPECT_EQ(dialog->table()->rowCount(), 4);

    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    dialog->sync_button()->click();
    EXPECT_EQ(shown_texts(Kind::Question).size(), 2);
    EXPECT_EQ(shown_texts(Kind::Information),
              QStringList{QStringLiteral("Kết quả|Đã thêm 1 học viên mới vào bảng học phí.")});
    ASSERT_EQ(dialog->table()->rowCount(), 5);
    // Row 4 is the fifth row: the new student is appended after the existing lines, and An's
    // payment survives the sync.
    EXPECT_EQ(row_texts(4).first(), QStringLiteral("Vũ Giang"));
    EXPECT_EQ(row_texts(row_of(QStringLiteral("Nguyễn An")))[TuitionBillDetailDialog::PAID],
              QStringLiteral("1,000,000 đ"));
}

TEST_F(BillDetailTest, NoticesAndCodesOpenThroughTheirHooksWithTheBillsAccount) {
    // Optionals tell a hook that never ran from one that received an empty document. The hook
    // copies its arguments because they are read after the call has returned.
    std::optional<Document> qr_center, qr_line, qr_student, qr_class;
    QString notices_actor;
    hooks.open_qr = [&](QWidget*, const Document& c, const Document&, const Document& l,
                        const std::optional<Document>& s, const std::optional<Document>& k) {
        qr_center = c;
        qr_line = l;
        qr_student = s;
        qr_class = k;
    };
    hooks.open_notices = [&](QWidget*, const Document&, const Document& b, const ActorScope& a) {
        notices_actor = QString(a.user_id + u'|' + b.value(u"_id").text());
    };
    open();
    choose(QStringLiteral("Trần Chi"), QStringLiteral("QR"));
    ASSERT_TRUE(qr_center);
    // The center document passed to the hook carries the receiving account in its own bank fields,
    // so the QR view gets account and center together.
    EXPECT_EQ(qr_center->value(u"bank_account_number").text(), QStringLiteral("0123456789"));
    EXPECT_EQ(qr_center->value(u"bank_bin").text(), QStringLiteral("970436"));
    EXPECT_EQ(qr_line->value(u"student_name").text(), QStringLiteral("Trần Chi"));
    EXPECT_EQ(qr_student->value(u"_id").text(), chi);
    EXPECT_EQ(qr_class->value(u"_id").text(), class_id);
    dialog->notices_button()->click();
    EXPECT_EQ(notices_actor, QString(user_id + u'|' + bill_id));
    EXPECT_TRUE(MessageBoxSeam::shown().empty());

    // A bill with no receiving account, or a detail without the center, warns instead.
    set_bill(Document{{"bank_account_number", ""}, {"bank_bin", ""}, {"bank_account_id", ""}});
    // Forgets the values of the first half, so that the closing checks prove no hook ran after the
    // account was removed.
    qr_center.reset();
    notices_actor.clear();
    // Three refusals follow, and the expected warnings are listed in the same order: QR with a
    // center but no account, QR without a center, and notices without a center.
    open(owner(), Document{{"_id", oid(center)}});
    choose(QStringLiteral("Trần Chi"), QStringLiteral("QR"));
    open(owner(), std::nullopt);
    choose(QStringLiteral("Trần Chi"), QStringLiteral("QR"));
    dialog->notices_button()->click();
    EXPECT_FALSE(qr_center);
    EXPECT_TRUE(notices_actor.isEmpty());
    EXPECT_EQ(
        shown_texts(Kind::Warning),
        (QStringList{
            QStringLiteral(
                "Thiếu thông tin|Bảng học phí chưa có tài khoản nhận. Hãy chọn TK ở trên rồi bấm Đổi TK."),
            QStringLiteral("Thiếu thông tin|Chưa có thông tin ngân hàng trung tâm. Vui lòng cấu hình tại "
                           "Thông tin cơ sở."),
            QStringLiteral(
                "Thiếu thông tin|Chưa có thông tin trung tâm. Vui lòng cấu hình tại Thông tin cơ sở.")}));
}

// The group administrator only reads: the service refuses its payment and the
// detail shows that refusal, writing nothing.
TEST_F(BillDetailTest, ReadOnlyActorsSeeTheServicesRefusal) {
    // Confirms the payment dialog as an ordinary user would, because the dialog still opens for
    // this actor and the refusal comes only when the service is asked to write.
    answer_dialogs([](QDialog& box) {
        if (auto* pay = qobject_cast<MarkPaidDialog*>(&box))
            return press(*pay, QStringLiteral("Xác nhận đã đóng"));
        return false;
    });
    const Document before = bill();
    open(ActorScope{UserRole::GROUP_ADMIN, center, {}, user_id}, center_doc());
    choose(QStringLiteral("Trần Chi"), QStringLiteral("Nộp hoàn thành"));
    const QStringList refused = shown_texts(Kind::Warning);
    ASSERT_EQ(refused.size(), 1);
    // Checks only the title, leaving the wording of the refusal to the service.
    EXPECT_TRUE(refused.first().startsWith(QStringLiteral("Lỗi|"))) << refused.first().toStdString();
    EXPECT_EQ(bill().value(u"lines"), before.value(u"lines"));
}
