/*
 * Drives the tuition notice dialog and the payment code dialog through their own widgets and reads
 * back what they show, write to disk and report in message boxes. The dialogs are built from a
 * center document and the fixture's bill, so a change to either has to come before the dialog is
 * made. Save, folder and message boxes are answered by test seams, and an answer is set before the
 * click that asks for it. The payment code tests extend the notice fixture with a center that
 * carries the bill's account.
 */
#include "views/tuition/tuition_notices_dialog.h"

#include "models/bank_accounts.h"
#include "support/item_ink.h"
#include "support/qr_reader.h"
#include "views/data_folder_dialog.h"
#include "views/personnel/save_file_chooser.h"
#include "views/tuition/tuition_qr_dialog.h"
#include "views/tuition_dialogs_fixture.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// Walks the recorded boxes from the newest back, so a title shown twice gives the later box, and
// returns nullptr when none has it. The pointer leads into the recorded list: read it before
// another box can be shown.
const MessageBoxSeam::Shown* last_titled(const QString& title) {
    const std::vector<MessageBoxSeam::Shown>& shown = MessageBoxSeam::shown();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (it->title == title)
            return &*it;
    return nullptr;
}

// A bill of "Toán 10" for two students owing 1,500,000 and 800,000 đ.
class TuitionNoticesDialogTest : public TuitionDialogsTest {
protected:
    // The students come first because the class and the bill take their ids, and the class comes
    // before the bill for the same reason. The slash in the second name matters to the file name
    // tests, as a Windows file name cannot hold it.
    void SetUp() override {
        TuitionDialogsTest::SetUp();
        an = add_student(QStringLiteral("Nguyễn Văn An"));
        binh = add_student(QStringLiteral("Trần Thị B/C"));
        class_id = add_fee_class(QStringLiteral("Toán 10"), 1500000, {an, binh});
        bill = stored_bill(class_id, {{an, 1500000}, {binh, 800000}});
    }
    // The folder chooser and the save answers are set outside the fixture object, so they are
    // cleared here; otherwise the next test would inherit them.
    void TearDown() override {
        set_folder_chooser({});
        SaveFileChooserSeam::reset();
        TuitionDialogsTest::TearDown();
    }

    // Builds the dialog without showing it and hands ownership to the caller. It takes the bill as
    // it stands at this moment, so a test that needs a different bill edits the member first.
    std::unique_ptr<TuitionNoticesDialog> open(const Document& center_document) {
        return std::make_unique<TuitionNoticesDialog>(center_document, bill, owner());
    }

    // Lists plain files only; a subfolder would not be counted.
    static QStringList files_in(const QString& folder) { return QDir(folder).entryList(QDir::Files); }

    QString an, binh, class_id;
    Document bill;
    // Removed together with the fixture object, so each test writes into a folder of its own.
    QTemporaryDir out;
};

// A line paid in full asks for nothing: it gets no notice, which would
// otherwise read as an exemption.
TEST_F(TuitionNoticesDialogTest, APaidUpLineGetsNoNotice) {
    // Amount and status are changed together, so the line is settled by either measure: 1,500,000
    // paid of 1,500,000 due. The edited lines go back into the bill before the dialog is built.
    Array lines = bill.value(u"lines").as_array();
    lines.mutable_values()[0].document_ptr()->set(QStringLiteral("amount_paid"), 1500000);
    lines.mutable_values()[0].document_ptr()->set(QStringLiteral("line_status"), LINE_STATUS_PAID);
    bill.set(QStringLiteral("lines"), lines);
    auto dialog = open(center_doc());
    ASSERT_EQ(dialog->student_list()->count(), 1);
    EXPECT_EQ(dialog->student_list()->item(0)->text(), QStringLiteral("Trần Thị B/C"));
}

TEST_F(TuitionNoticesDialogTest, ChecksNameThenDeadlineThenReadinessThenAccount) {
    // One dialog has a center with accounts, the other a center with only an id and a name.
    auto ready = open(center_doc());
    auto bare =
        open(Document{{QStringLiteral("_id"), oid(center)}, {QStringLiteral("name"), QStringLiteral("X")}});
    EXPECT_EQ(bare->hint_label()->text(),
              QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở."));
    EXPECT_EQ(bare->account_combo()->currentText(),
              QStringLiteral("— Chưa cấu hình TK tại Thông tin cơ sở —"));

    // An empty optional means that validate found nothing to object to.
    const std::optional<QString> ok;
    // With account true the combo goes to its first entry, otherwise to no entry. For the bare
    // center that first entry is the text saying no account is configured, so selecting it must
    // still fail when there is an amount to pay.
    struct Case {
        TuitionNoticesDialog* dialog;
        QString name;
        QString deadline;
        qint64 tuition;
        bool account;
        std::optional<QString> expected;
    } cases[] = {
        {bare.get(), {}, {}, 100, true, QStringLiteral("Thiếu tên học viên.")},
        {bare.get(), QStringLiteral("An"), {}, 100, true, QStringLiteral("Vui lòng nhập hạn đóng.")},
        {bare.get(), QStringLiteral("An"), QStringLiteral("30/09/2025"), 100, true,
         QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở.")},
        // Nothing to pay: no account is needed.
        {bare.get(), QStringLiteral("An"), QStringLiteral("30/09/2025"), 0, true, ok},
        {ready.get(), QStringLiteral("An"), QStringLiteral("30/09/2025"), 100, false,
         QStringLiteral("Vui lòng chọn tài khoản nhận học phí.")},
        {ready.get(), {}, {}, 100, false, QStringLiteral("Thiếu tên học viên.")},
        {ready.get(), QStringLiteral("An"), QStringLiteral("30/09/2025"), 100, true, ok},
    };
    int index = 0;
    // The two dialogs are reused from case to case, so each pass sets name, deadline, amounts and
    // account anew. Material stays at 0, which leaves the tuition alone to decide whether anything
    // is to be paid.
    for (const Case& c : cases) {
        c.dialog->student_name_edit()->setText(c.name);
        c.dialog->deadline_edit()->setText(c.deadline);
        c.dialog->tuition_edit()->set_value(c.tuition);
        c.dialog->material_edit()->set_value(0);
        c.dialog->account_combo()->setCurrentIndex(c.account ? 0 : -1);
        EXPECT_EQ(c.dialog->validate(c.dialog->form_payload()), c.expected) << "case " << index;
        ++index;
    }
}

TEST_F(TuitionNoticesDialogTest, ShowsEachStudentsOwnTotalAtOnce) {
    auto dialog = open(center_doc());
    ASSERT_EQ(dialog->student_ids(), (QStringList{an, binh}));
    EXPECT_EQ(dialog->counter_label()->text(), QStringLiteral("Đã chọn: 0/2"));
    EXPECT_EQ(dialog->total_label()->text(), QStringLiteral("1,500,000 đ"));
    dialog->student_list()->setCurrentRow(1);
    EXPECT_EQ(dialog->total_label()->text(), QStringLiteral("800,000 đ"));
    // Material is added to the tuition without pressing apply: 800,000 + 50,000 = 850,000.
    dialog->material_edit()->set_value(50000);
    EXPECT_EQ(dialog->total_label()->text(), QStringLiteral("850,000 đ"));
    // An edit not applied is dropped when another student is shown.
    dialog->student_list()->setCurrentRow(0);
    dialog->student_list()->setCurrentRow(1);
    EXPECT_EQ(dialog->total_label()->text(), QStringLiteral("800,000 đ"));
    EXPECT_TRUE(dialog->tuition_edit()->placeholderText().isEmpty());
    // Nothing to pay reads "Miễn", not an empty fee and a total of nothing.
    dialog->tuition_edit()->set_value(0);
    EXPECT_EQ(dialog->total_label()->text(), QStringLiteral("Miễn"));
    EXPECT_EQ(dialog->tuition_edit()->placeholderText(), QStringLiteral("Miễn"));
    dialog->tuition_edit()->set_value(200000);
    EXPECT_EQ(dialog->total_label()->text(), QStringLiteral("200,000 đ"));
    dialog->select_all_button()->click();
    EXPECT_EQ(dialog->counter_label()->text(), QStringLiteral("Đã chọn: 2/2"));
}

// Each student's row has one tick box, drawn clear of the name.
TEST_F(TuitionNoticesDialogTest, EachStudentHasOneTickBoxBesideTheName) {
    auto dialog = open(center_doc());
    dialog->setStyleSheet(global_style());
    dialog->show();
    QApplication::processEvents();
    QListWidget* list = dialog->student_list();
    // Row 0 is the current one, so row 1 is measured without the look of a selected row.
    ASSERT_EQ(list->currentRow(), 0);
    for (const Qt::CheckState state : {Qt::Unchecked, Qt::Checked}) {
        list->item(1)->setCheckState(state);
        const ItemInk ink = list_item_ink(list, 1);
        // Both edges are pixels of the box, hence the + 1. A second box drawn beside the first
        // would widen this span, and the gap to the name is checked separately.
        EXPECT_LE(ink.box_right - ink.box_left + 1, 20) << int(state);
        EXPECT_GE(ink.text_left - ink.box_right, 3) << int(state);
    }
}

// The form gets its full height: on a 1366 x 768 screen every field shows
// whole, and on a 1024 x 640 one none is squeezed and each can be scrolled to.
TEST_F(TuitionNoticesDialogTest, TheFormShowsWholeOnALaptopScreen) {
    for (const QSize screen : {QSize(1366, 768), QSize(1024, 640)}) {
        SCOPED_TRACE(screen.width());
        // The screen area is replaced before the dialog is built, so that its opening size is
        // worked out for this screen.
        set_available_screen_area(QRect(QPoint(0, 0), screen));
        auto dialog = open(center_doc());
        dialog->setStyleSheet(global_style());
        dialog->show();
        QApplication::processEvents();
        QScrollArea* scroll = dialog->form_scroll();
        const std::initializer_list<QWidget*> fields{
            dialog->center_name_edit(),  dialog->student_name_edit(), dialog->class_name_edit(),
            dialog->study_period_edit(), dialog->tuition_edit(),      dialog->material_edit(),
            dialog->fee_start_edit(),    dialog->total_label(),       dialog->deadline_edit(),
            dialog->account_combo(),     dialog->transfer_edit(),     dialog->support_edit()};
        // A height below the size hint means that a field was squeezed, which is wrong on either
        // screen. Full visibility without scrolling is asked only at 768, since the smaller screen
        // may scroll.
        for (QWidget* field : fields) {
            EXPECT_GE(field->height(), field->sizeHint().height()) << field->metaObject()->className();
            if (screen.height() == 768) {
                EXPECT_EQ(field->visibleRegion().boundingRect().height(), field->height())
                    << field->metaObject()->className();
            }
        }
        // The support field closes the list above, so at the bottom of the scroll range it has to
        // be whole. Events are processed again so that the scroll has taken effect before the
        // visible region is read.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QApplication::processEvents();
        EXPECT_EQ(dialog->support_edit()->visibleRegion().boundingRect().height(),
                  dialog->support_edit()->height());
        dialog->close();
    }
    // The override is not tied to the dialog and would carry over into later tests.
    set_available_screen_area(std::nullopt);
}

TEST_F(TuitionNoticesDialogTest, ThePreviewFolderGoesWhenTheDialogCloses) {
    auto dialog = open(center_doc());
    dialog->apply_button()->click();
    const QString preview = dialog->preview_path();
    ASSERT_FALSE(preview.isEmpty());
    // Path and folder are kept in local strings because both are looked up again after the dialog
    // has removed them.
    const QString folder = dialog->preview_folder();
    EXPECT_TRUE(QFileInfo(preview).isFile());
    EXPECT_EQ(QFileInfo(preview).absolutePath(), QDir(folder).absolutePath());
    EXPECT_TRUE(QFileInfo(preview).fileName().startsWith(QStringLiteral("tesmora_tbhp_")));
    EXPECT_TRUE(dialog->full_screen_button()->isEnabled());
    EXPECT_NE(last_titled(QStringLiteral("Thông báo học phí — Nguyễn Văn An")), nullptr);

    dialog->reject();
    EXPECT_FALSE(QFileInfo::exists(preview));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(TuitionNoticesDialogTest, ExportsOneNoticeUnderAFileNameWindowsAccepts) {
    auto dialog = open(center_doc());
    // The second student is shown but not ticked: this export goes by the row on the form, not by
    // the tick boxes.
    dialog->student_list()->setCurrentRow(1);
    const QString path = out.filePath(QStringLiteral("mot.png"));
    SaveFileChooserSeam::set_next_answer(path);
    dialog->export_one_button()->click();

    // Asserted rather than expected, because the next line reads entry 0.
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    // The slash is dropped, so B/C turns into BC, while spaces and accents stay. The history row
    // below keeps the name as stored.
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("ThongBaoHocPhi_Trần Thị BC.png"));
    EXPECT_TRUE(QFileInfo(path).isFile());
    ASSERT_NE(last_titled(QStringLiteral("Thành công")), nullptr);
    EXPECT_EQ(dialog->history_table()->rowCount(), 1);
    EXPECT_EQ(dialog->history_table()->item(0, 1)->text(), QStringLiteral("Trần Thị B/C"));
    EXPECT_EQ(dialog->history_table()->item(0, 2)->text(), QStringLiteral("800,000 đ"));
}

TEST_F(TuitionNoticesDialogTest, ExportSelectedStopsAtAnIncompleteStudentBeforeWritingAnything) {
    const QString folder = out.path();
    // The lambda holds its own copy of the folder and ignores its arguments, so any question for a
    // folder gets this one.
    set_folder_chooser([folder](QWidget*, const QString&, const QString&) { return folder; });
    auto dialog = open(center_doc());
    dialog->select_all_button()->click();
    dialog->student_list()->setCurrentRow(1);
    // The field is cleared without pressing apply, so the export has to take the shown student's
    // values from the form. The first student is complete, yet no file may appear: the ticked
    // students are all checked before the first image is written.
    dialog->deadline_edit()->clear();

    dialog->export_selected_button()->click();
    const MessageBoxSeam::Shown* missing = last_titled(QStringLiteral("Thiếu thông tin"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->text, QStringLiteral("Trần Thị B/C: Vui lòng nhập hạn đóng."));
    EXPECT_TRUE(files_in(folder).isEmpty());

    // The ticks are still in place, so filling in the deadline is enough for the second try to
    // write both images.
    dialog->deadline_edit()->setText(QStringLiteral("05/10/2025"));
    dialog->export_selected_button()->click();
    const MessageBoxSeam::Shown* done = last_titled(QStringLiteral("Thành công"));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->text, QStringLiteral("Đã xuất 2 ảnh.\nĐã xuất 2/2 học viên.\nThư mục: ") + folder);
    EXPECT_EQ(files_in(folder).size(), 2);
    EXPECT_EQ(dialog->history_table()->rowCount(), 2);
}

// The date is turned to day/month/year and 14:05:00Z is cut to 14:05, with no shift of hours. Text
// in the time's place is passed on as it is. A string without a date keeps its first 16
// characters, and a missing value gives a dash.
TEST(NoticeTime, ShowsTheStoredTimeWithoutConversion) {
    const struct {
        Value stored;
        QString shown;
    } cases[] = {
        {Value(DateTime::from_civil(2025, 9, 3, 14, 5)), QStringLiteral("03/09/2025 14:05")},
        {Value(QStringLiteral("2025-09-03T14:05:00Z")), QStringLiteral("03/09/2025 14:05")},
        {Value(QStringLiteral("2025-09-03Tlate")), QStringLiteral("03/09/2025 late")},
        {Value(QStringLiteral("hôm qua lúc chín giờ sáng")), QStringLiteral("hôm qua lúc chín")},
        {Value(), QStringLiteral("—")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_notice_time(c.stored), c.shown) << c.stored.text().toStdString();
}

// --- Payment code of one line ---------------------------------------------

class TuitionQrDialogTest : public TuitionNoticesDialogTest {
protected:
    // The center as the bill detail hands it over: the bill's account in the older fields.
    Document qr_center() const {
        // The bill is passed along so that the account is resolved for it. The resulting pairs are
        // written over the copy, which leaves the center's other fields as they were.
        Document copy = center_doc();
        for (const auto& [key, value] :
             payment_bank_as_center_fields(resolve_payment_bank(&copy, {.bill = &bill})))
            copy.set(key, value);
        return copy;
    }
    Document line(int index) const { return bill.value(u"lines").as_array()[size_t(index)].as_document(); }
};

TEST_F(TuitionQrDialogTest, CarriesTheAmountDueAndTheEditedNote) {
    TuitionQrDialog dialog(qr_center(), bill, line(0), std::nullopt, stored(class_id));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("QR học phí — Nguyễn Văn An"));
    // The proposed note joins student, class and two-digit month with underscores, after taking
    // out accents and spaces.
    EXPECT_EQ(dialog.note_edit()->text(), QStringLiteral("NguyenVanAn_Toan10_09"))
        << "the bill's month is named";
    EXPECT_TRUE(dialog.payload().startsWith(QStringLiteral("000201010212")))
        << dialog.payload().toStdString();
    // The amount stands behind its own length: 54, then 07 for seven digits, then 1500000.
    EXPECT_TRUE(dialog.payload().contains(QStringLiteral("54071500000")));
    EXPECT_FALSE(dialog.code_label()->pixmap().isNull());

    // A long note: the code carries its first 25 folded characters, and the
    // field then shows exactly that text, so the parent is told what the bank gets.
    dialog.note_edit()->setText(QStringLiteral("Học phí tháng 9 của Nguyễn Văn An lớp 10"));
    dialog.regenerate_button()->click();
    EXPECT_TRUE(dialog.payload().contains(QStringLiteral("0825Hocphithang9cuaNguyenVanA")));
    EXPECT_EQ(dialog.note_edit()->text(), QStringLiteral("Hocphithang9cuaNguyenVanA"));

    // A note of spaces only gives one warning and leaves the former code in place.
    const QString before = dialog.payload();
    dialog.note_edit()->setText(QStringLiteral("   "));
    dialog.regenerate_button()->click();
    EXPECT_EQ(boxes_titled(QStringLiteral("Thiếu thông tin")), 1);
    EXPECT_EQ(dialog.payload(), before);
}

// On a 1024 x 640 laptop the dialog opens within the screen with the whole
// code and its buttons in sight.
TEST_F(TuitionQrDialogTest, OpensWithTheWholeCodeOnAShortScreen) {
    set_available_screen_area(QRect(0, 0, 1024, 640));
    TuitionQrDialog dialog(qr_center(), bill, line(0), std::nullopt, stored(class_id));
    dialog.show();
    QApplication::processEvents();
    // The margin is kept both above and below, hence twice.
    EXPECT_LE(dialog.height(), 640 - 2 * dialog_utils::MARGIN);
    // The casts give the braced list a single element type, without which the loop would not
    // compile. Each rectangle is mapped into the dialog's coordinates before it is compared with
    // the dialog's own.
    for (const QWidget* widget :
         {static_cast<const QWidget*>(dialog.code_label()), static_cast<const QWidget*>(dialog.save_button()),
          static_cast<const QWidget*>(dialog.close_button())}) {
        const QRect shown(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(dialog.rect().contains(shown)) << widget->objectName().toStdString();
    }
    // Fitting the short screen must not come from shrinking the code below 280 pixels.
    EXPECT_GE(dialog.code_label()->height(), 280);
    set_available_screen_area(std::nullopt);
}

// Here the amount due itself is 0, unlike a line that has been paid up. A code is still made, and
// its opening digits end in 11 where a code with an amount has 12.
TEST_F(TuitionQrDialogTest, ALineOwingNothingGetsACodeWithoutAmount) {
    Document free_line = line(0);
    free_line.set(QStringLiteral("amount_due"), 0);
    TuitionQrDialog dialog(qr_center(), bill, free_line);
    EXPECT_TRUE(dialog.payload().startsWith(QStringLiteral("000201010211")))
        << dialog.payload().toStdString();
}

// The code asks for what the line still owes; a paid-up line gets none.
TEST_F(TuitionQrDialogTest, TheCodeAsksForWhatRemainsOnTheLine) {
    // 1,000,000 due less 600,000 paid leaves 400,000, which is six digits, so the payload holds
    // 5406400000.
    Document part_paid = line(0);
    part_paid.set(QStringLiteral("amount_due"), 1'000'000);
    part_paid.set(QStringLiteral("amount_paid"), 600'000);
    part_paid.set(QStringLiteral("line_status"), LINE_STATUS_PARTIAL);
    TuitionQrDialog dialog(qr_center(), bill, part_paid);
    EXPECT_TRUE(dialog.payload().contains(QStringLiteral("5406400000"))) << dialog.payload().toStdString();
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("qrAmountLabel"))->text(),
              QStringLiteral("400,000 đ (còn lại; đã đóng 600,000 đ / 1,000,000 đ)"));
    const QString path = out.filePath(QStringLiteral("qr_con_lai.png"));
    SaveFileChooserSeam::set_next_answer(path);
    dialog.save_button()->click();
    ASSERT_TRUE(QFile::exists(path));
    // Where the zbarimg program is installed, the saved image is read back and must give the
    // payload exactly. Elsewhere this step is passed over and only the file's existence is
    // checked.
    if (!QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
        const QString decoded = decode_qr(path);
        EXPECT_EQ(decoded, dialog.payload());
        EXPECT_TRUE(decoded.contains(QStringLiteral("5406400000"))) << decoded.toStdString();
    }

    // Paying exactly and paying 200,000 too much both leave nothing to collect. Neither may fall
    // back to a code without an amount: the payload stays empty, saving is off and the reason
    // takes the code's place.
    for (const qint64 paid : {1'000'000, 1'200'000}) {
        Document paid_up = part_paid;
        paid_up.set(QStringLiteral("amount_paid"), paid);
        paid_up.set(QStringLiteral("line_status"), LINE_STATUS_PAID);
        TuitionQrDialog settled(qr_center(), bill, paid_up);
        EXPECT_TRUE(settled.payload().isEmpty()) << paid;
        EXPECT_EQ(settled.code_label()->text(),
                  QStringLiteral("Học viên đã đóng đủ học phí kỳ này — không cần mã thanh toán."));
        EXPECT_FALSE(settled.save_button()->isEnabled());
        EXPECT_EQ(settled.findChild<QLabel*>(QStringLiteral("qrAmountLabel"))->text(),
                  QStringLiteral("Đã đóng đủ"));
    }
}

TEST_F(TuitionQrDialogTest, ACenterThatCannotTakeTransfersShowsWhy) {
    // This center has a name and no account at all. The reason stands where the code would be, and
    // pressing save must not even ask for a file.
    TuitionQrDialog dialog(Document{{QStringLiteral("name"), QStringLiteral("X")}}, bill, line(0));
    EXPECT_TRUE(dialog.payload().isEmpty());
    EXPECT_EQ(dialog.code_label()->text(),
              QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở."));
    dialog.save_button()->click();
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());
}

TEST_F(TuitionQrDialogTest, SavesThePngUnderANameWindowsAccepts) {
    TuitionQrDialog dialog(qr_center(), bill, line(1));
    const QString path = out.filePath(QStringLiteral("qr.png"));
    SaveFileChooserSeam::set_next_answer(path);
    dialog.save_button()->click();

    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    // Spaces become underscores here, the slash is dropped, and the bill's month and year close
    // the name.
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed,
              QStringLiteral("QR_hoc_phi_Trần_Thị_BC_T9_2025.png"));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The start of the PNG signature shows that an image was written, whatever the file is called.
    // The hex escape ends at 89 because P is not a hex digit.
    EXPECT_TRUE(written.readAll().startsWith("\x89PNG"));
    const MessageBoxSeam::Shown* saved = last_titled(QStringLiteral("Đã lưu"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->text, QStringLiteral("Đã tải ảnh QR:\n") + path);
}

}  // namespace
