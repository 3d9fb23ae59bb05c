/*
 * Drives the dialogs for leaving a class, moving to another class and viewing both histories, by
 * filling in their fields and clicking their buttons. Outcomes are read from the message boxes the
 * fixture records, from the dialog result, and from the stored transfers or the exported workbook.
 * The file chooser is replaced by SaveFileChooserSeam, which needs its answer set before the
 * export button is clicked. Two tests measure widths under the program's own style, so that long
 * texts are not cut off.
 */
#include "views/lessons/class_leave_dialogs.h"

#include "reports/workbook_reader.h"
#include "repositories/class_transfer_repository.h"
#include "views/lesson_tools_fixture.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

namespace {

class ClassLeaveDialogsTest : public LessonToolsTest {
protected:
    void SetUp() override {
        LessonToolsTest::SetUp();
        // The seam keeps its answer and its recorded requests in static state, so it is cleared on
        // both sides of a test; otherwise one test's requests would be counted in the next.
        SaveFileChooserSeam::reset();
    }
    void TearDown() override {
        SaveFileChooserSeam::reset();
        LessonToolsTest::TearDown();
    }
    // The id must belong to a stored student, since the lookup result is dereferenced at once.
    Document student_doc(const QString& id) const { return *StudentRepository().find_by_id(id); }
};

TEST_F(ClassLeaveDialogsTest, LeaveDialogNamesFiveStudentsAndRequiresAReason) {
    // Seven names are given and five are listed, so the remaining two appear as (+2).
    LeaveClassDialog dialog({"A", "B", "C", "D", "E", "F", "G"}, QStringLiteral("Toán 6"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Xóa khỏi lớp / Ghi nhận nghỉ học"));
    EXPECT_EQ(dialog.intro_label()->text(),
              QStringLiteral("Xóa khỏi lớp «Toán 6» và lưu lịch sử nghỉ học:\nA, B, C, D, E (+2)"));
    EXPECT_EQ(dialog.date_edit()->date(), QDate(2026, 6, 15));

    // A reason of spaces alone counts as missing. The refusal leaves the dialog open, and the same
    // dialog is then filled in properly and accepted.
    dialog.reason_field()->setText(QStringLiteral("   "));
    dialog.confirm_button()->click();
    EXPECT_EQ(last_shown_text(QStringLiteral("Thiếu thông tin")), QStringLiteral("Nhập lý do nghỉ học."));
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    dialog.date_edit()->setDate(QDate(2026, 6, 2));
    dialog.reason_field()->setText(QStringLiteral(" Ốm dài ngày "));
    dialog.notes_field()->setPlainText(QStringLiteral(" gọi lại sau "));
    dialog.confirm_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The date comes back as dd/mm/yyyy text, and the spaces around reason and notes are gone.
    const RosterEventDetails data = dialog.get_data();
    EXPECT_EQ(data.date, QStringLiteral("02/06/2026"));
    EXPECT_EQ(data.reason, QStringLiteral("Ốm dài ngày"));
    EXPECT_EQ(data.notes, QStringLiteral("gọi lại sau"));
}

// The example of a reason reads whole in its field, in the program's own look.
TEST_F(ClassLeaveDialogsTest, TheReasonsExampleReadsWhole) {
    QWidget host;
    // The dialog inherits this style through its parent, so padding and font match the real
    // program.
    host.setStyleSheet(global_style());
    LeaveClassDialog leave({QStringLiteral("Đỗ Gia Bảo"), QStringLiteral("Vũ Khánh Linh")},
                           QStringLiteral("Tiếng Anh A2 — Ca tối"), &host);
    leave.show();
    // The layout and style must be applied before measuring; until then the field does not have
    // its final width.
    QCoreApplication::processEvents();
    QLineEdit* reason = leave.reason_field();
    QStyleOptionFrame frame;
    frame.initFrom(reason);
    // initFrom() copies state, rectangle and font but not the frame width, which the contents
    // rectangle depends on, so it is filled in by hand.
    frame.lineWidth = reason->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, reason);
    const int text_room =
        reason->style()->subElementRect(QStyle::SE_LineEditContents, &frame, reason).width();
    // The edit keeps 2 px free on each side of its text.
    EXPECT_LE(reason->fontMetrics().horizontalAdvance(reason->placeholderText()) + 4, text_room);
}

// The chosen class reads whole, up to the closing bracket of its period.
TEST_F(ClassLeaveDialogsTest, TransferShowsTheChosenClassWhole) {
    const QString an = student(QStringLiteral("Đỗ Gia Bảo"));
    const QString from = add_class(QStringLiteral("Tiếng Anh A2 — Ca tối"), {{"student_ids", ids({an})}});
    add_class(QStringLiteral("Tiếng Anh B1 — Ca sáng"));
    const QString before = qApp->styleSheet();
    // The style goes on the whole application because this dialog has no parent to inherit it
    // from. The inner block destroys the dialog before the former style is put back.
    qApp->setStyleSheet(global_style());
    {
        TransferClassDialog dialog(classes, actor, student_doc(an), from, QStringLiteral("Tiếng Anh A2"));
        dialog.show();
        QApplication::processEvents();
        QComboBox* combo = dialog.target_combo();
        // Makes sure the text being measured is the full label with its period, not a shortened
        // one that would fit easily.
        ASSERT_TRUE(combo->currentText().endsWith(u')')) << combo->currentText().toStdString();
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        EXPECT_GE(field.width(), combo->fontMetrics().horizontalAdvance(combo->currentText()));
        // The combo may not gain its room by making the dialog wider than 1024 px.
        EXPECT_LE(dialog.width(), 1024);
    }
    qApp->setStyleSheet(before);
}

TEST_F(ClassLeaveDialogsTest, TransferOffersOtherClassesAndReportsTheServicesAnswer) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString toan = add_class(QStringLiteral("Toán 6"), {{"student_ids", ids({an})}});

    {
        // The source class is the only one and is never offered as a target, so the single entry
        // is a placeholder. Clicking transfer with it selected asks for a target class.
        TransferClassDialog alone(classes, actor, student_doc(an), toan, QStringLiteral("Toán 6"));
        EXPECT_EQ(alone.windowTitle(), QStringLiteral("Chuyển lớp — Nguyễn An"));
        ASSERT_EQ(alone.target_combo()->count(), 1);
        EXPECT_EQ(alone.target_combo()->itemText(0), QStringLiteral("— Không có lớp khác —"));
        alone.transfer_button()->click();
        EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")), QStringLiteral("Chọn lớp đích."));
    }

    const QString van = add_class(QStringLiteral("Văn 7"));
    const QString stray = student(QStringLiteral("Trần Bình"));
    {
        // Not on the source roster: the service refuses and the dialog stays open.
        TransferClassDialog refused(classes, actor, student_doc(stray), toan, QStringLiteral("Toán 6"));
        // Văn 7 is now the only other class, so it is the first entry and already selected; no
        // test step picks it.
        EXPECT_EQ(refused.target_combo()->itemText(0), QStringLiteral("Văn 7 (Tháng 06/2026)"));
        refused.transfer_button()->click();
        EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")), QStringLiteral("Học viên không thuộc lớp nguồn."));
        EXPECT_NE(refused.result(), QDialog::Accepted);
    }
    {
        // A half-typed day is refused before anything is written.
        TransferClassDialog typo(classes, actor, student_doc(an), toan, QStringLiteral("Toán 6"));
        typo.date_field()->setText(QStringLiteral("31/02/2026"));
        typo.transfer_button()->click();
        EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")), QStringLiteral("Ngày chuyển không hợp lệ."));
        EXPECT_TRUE(ClassTransferRepository().find_by_student(an).empty());
    }

    // This attempt relies on the refused ones having changed nothing: An must still be on the Toán
    // 6 roster, or the service would refuse here as well.
    TransferClassDialog dialog(classes, actor, student_doc(an), toan, QStringLiteral("Toán 6"));
    EXPECT_EQ(dialog.date_field()->text(), QStringLiteral("15/06/2026"));
    dialog.date_field()->clear();
    dialog.reason_field()->setText(QStringLiteral(" Đổi ca "));
    dialog.transfer_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")),
              QStringLiteral("Đã chuyển Nguyễn An sang lớp Văn 7."));
    const std::vector<Document> moves = ClassTransferRepository().find_by_student(an);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]["transfer_date"].text(), QStringLiteral("15/06/2026")) << "a cleared day means today";
    EXPECT_EQ(moves[0]["reason"].text(), QStringLiteral("Đổi ca"));
    EXPECT_EQ(moves[0]["to_class_id"].text(), van);

    // The history is asked for by class, with the first filter value left empty. The move is
    // listed under Toán 6 although that is the class the student left.
    TransferHistoryDialog history(classes, actor, {{}, toan});
    EXPECT_EQ(history.windowTitle(), QStringLiteral("Lịch sử chuyển lớp"));
    EXPECT_EQ(table_headers(history.table()),
              QStringList({QStringLiteral("Ngày"), QStringLiteral("Học viên"), QStringLiteral("Từ lớp"),
                           QStringLiteral("Sang lớp"), QStringLiteral("Lý do"), QStringLiteral("Ghi chú")}));
    ASSERT_EQ(history.table()->rowCount(), 1);
    EXPECT_EQ(
        LessonToolsTest::row_texts(history.table(), 0),
        QStringList({QStringLiteral("15/06/2026"), QStringLiteral("Nguyễn An"), QStringLiteral("Toán 6"),
                     QStringLiteral("Văn 7"), QStringLiteral("Đổi ca"), QStringLiteral("—")}));
}

TEST_F(ClassLeaveDialogsTest, LeaveHistoryExportsTheRowsShownAndRefusesAnEmptyHistory) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString binh = student(QStringLiteral("Trần Bình"));
    const QString toan = add_class(QStringLiteral("Toán 6"), {{"student_ids", ids({an, binh})}});

    {
        LeaveHistoryDialog empty(classes, actor, {{}, toan});
        EXPECT_EQ(empty.table()->rowCount(), 0);
        empty.export_button()->click();
        EXPECT_EQ(last_shown_text(QStringLiteral("Trống")),
                  QStringLiteral("Chưa có lịch sử nghỉ học để xuất."));
        // The refusal comes before the file chooser is opened, so no request is recorded.
        EXPECT_TRUE(SaveFileChooserSeam::requests().empty());
    }

    ASSERT_TRUE(
        classes.leave_student(actor, toan, an, {QStringLiteral("01/06/2026"), QStringLiteral("Ốm")}).ok);
    ASSERT_TRUE(
        classes.leave_student(actor, toan, binh, {{}, QStringLiteral("Chuyển nhà"), QStringLiteral("—")}).ok);
    LeaveHistoryDialog dialog(classes, actor, {{}, toan}, QStringLiteral("Lịch sử nghỉ học — Toán 6"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lịch sử nghỉ học — Toán 6"));
    ASSERT_EQ(dialog.table()->rowCount(), 2);

    // Cancelled: nothing happens.
    SaveFileChooserSeam::set_next_answer(QString());
    dialog.export_button()->click();
    // A cancelled chooser is still recorded as a request, which lets the title and the proposed
    // name be checked. The name carries the fixture's date, 15/06/2026, as 20260615.
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].title, QStringLiteral("Xuất lịch sử nghỉ học"));
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("lich_su_nghi_hoc_20260615.xlsx"));
    EXPECT_EQ(boxes_titled(QStringLiteral("Thành công")), 0);

    // The path is given without an extension. The message and the file opened below both have
    // .xlsx, so the export has to add it.
    const QString chosen = root() + QStringLiteral("/xuat/nghi_hoc");
    SaveFileChooserSeam::set_next_answer(chosen);
    dialog.export_button()->click();
    EXPECT_EQ(last_shown_text(QStringLiteral("Thành công")), QStringLiteral("Đã xuất: nghi_hoc.xlsx"));
    const WorkbookReader reader(chosen + QStringLiteral(".xlsx"));
    const WorkbookSheet& sheet = *reader.sheet(QStringLiteral("HV nghỉ học"));
    EXPECT_EQ(sheet.max_row(), 3);
    // Sheet rows count from 1 and the first is the header, so table row 0 is sheet row 2 and two
    // leaves make three rows. Sheet column 3 holds what table column 1 shows.
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(sheet.cell(row + 2, 3).text(), dialog.table()->item(row, 1)->text())
            << "in the order shown";

    // A file that cannot be written is reported, not thrown.
    QFile blocker(root() + QStringLiteral("/blocked"));
    // An ordinary file is put where the next path needs a folder, so the workbook cannot be
    // created there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SaveFileChooserSeam::set_next_answer(root() + QStringLiteral("/blocked/x.xlsx"));
    dialog.export_button()->click();
    // Only the start of the message is compared, because the cause that follows can differ between
    // systems.
    EXPECT_TRUE(last_shown_text(QStringLiteral("Lỗi")).startsWith(QStringLiteral("Không xuất được Excel: ")));
}

}  // namespace
