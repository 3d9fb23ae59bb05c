// Every form that stores what is typed by a button of its own asks before
// closing with changes, and closes at once without them.

#include "repositories/attendance_repository.h"
#include "repositories/grade_repository.h"
#include "services/attendance_service.h"
#include "services/grade_service.h"
#include "support/automatic_dialogs.h"
#include "views/attendance/attendance_session_dialog.h"
#include "views/branches/branch_dialogs.h"
#include "views/center_info/bank_account_dialog.h"
#include "views/centers/campus_dialogs.h"
#include "views/centers/center_dialogs.h"
#include "views/classes/class_dialog.h"
#include "views/finance/expense_dialogs.h"
#include "views/inventory/inventory_issue_dialog.h"
#include "views/inventory/inventory_product_dialog.h"
#include "views/inventory/inventory_receipt_dialog.h"
#include "views/learning/grade_entry_dialogs.h"
#include "views/lesson_fixture.h"
#include "views/lessons/class_leave_dialogs.h"
#include "views/placement/placement_dialog.h"
#include "views/schedule/holiday_dialog.h"
#include "views/schedule/room_dialog.h"
#include "views/schedule/schedule_slot_dialog.h"
#include "views/staff/staff_dialogs.h"
#include "views/students/student_dialogs.h"
#include "views/teachers/teacher_dialogs.h"
#include "views/tuition/bill_line_dialog.h"
#include "views/tuition/bill_payment_dialog.h"
#include "views/users/password_dialogs.h"
#include "widgets/unsaved_changes.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Holds a table of form factories and the helpers that handle a form through its widgets alone.
// One test can therefore put very different dialogs through the same steps, and a new form joins
// by adding an entry to forms().
class UnsavedChangesFormsTest : public LessonFixture {
protected:
    // The name labels failures. make must build a fresh dialog on each call, since the test needs
    // one to leave untouched and another to change. stored is optional; an empty function means
    // that no record count is compared.
    struct Form {
        const char* name;
        std::function<std::unique_ptr<FormDialog>()> make;
        // What the form stores itself, to see that dropping stored nothing.
        std::function<qint64()> stored{};
    };

    // The factories run after this function has returned. That is why line and product are
    // captured by value, while cls, actor and the services are reached through this and read only
    // when a dialog is made.
    std::vector<Form> forms() {
        const Document line{{QStringLiteral("_id"), new_id()},
                            {QStringLiteral("student_name"), QStringLiteral("Phạm Thu Hoa")},
                            {QStringLiteral("class_name"), QStringLiteral("Tiếng Anh A1")},
                            {QStringLiteral("amount"), qint64(1200000)},
                            {QStringLiteral("status"), QStringLiteral("unpaid")}};
        const Document product{{QStringLiteral("_id"), new_id()},
                               {QStringLiteral("name"), QStringLiteral("Giáo trình A1")},
                               {QStringLiteral("unit"), QStringLiteral("cuốn")},
                               {QStringLiteral("quantity"), qint64(10)}};
        return {
            {"student",
             [] { return std::make_unique<StudentDialog>(std::nullopt, std::vector<Document>{}); }},
            {"class",
             [] {
                 return std::make_unique<ClassDialog>(std::nullopt, std::vector<Document>{},
                                                      ClassDialogOptions{});
             }},
            {"teacher", [] { return std::make_unique<TeacherDialog>(); }},
            {"staff", [] { return std::make_unique<StaffDialog>(); }},
            {"room", [] { return std::make_unique<RoomDialog>(); }},
            {"holiday", [] { return std::make_unique<HolidayDialog>(); }},
            {"timetable slot",
             [this] {
                 return std::make_unique<ScheduleSlotDialog>(cls, std::nullopt, std::vector<Document>{});
             }},
            {"product", [] { return std::make_unique<InventoryProductDialog>(); }},
            {"stock receipt",
             [product] { return std::make_unique<InventoryReceiptDialog>(std::vector<Document>{product}); }},
            {"stock issue",
             [product] { return std::make_unique<InventoryIssueDialog>(std::vector<Document>{product}); }},
            {"expense", [this] { return std::make_unique<ExpenseFormDialog>(actor); }},
            {"payment", [line] { return std::make_unique<MarkPaidDialog>(line); }},
            {"bill line", [line] { return std::make_unique<EditStudentTuitionDialog>(line); }},
            {"bank account", [] { return std::make_unique<BankAccountDialog>(); }},
            {"campus", [] { return std::make_unique<BranchDialog>(); }},
            {"center campus", [] { return std::make_unique<CampusFormDialog>(nullptr); }},
            {"new center", [] { return std::make_unique<CreateCenterDialog>(); }},
            {"placement", [] { return std::make_unique<PlacementDialog>(std::vector<Document>{}); }},
            {"leaving a class",
             [] {
                 return std::make_unique<LeaveClassDialog>(QStringList{QStringLiteral("Phạm Thu Hoa")},
                                                           QStringLiteral("A1"));
             }},
            {"own password", [] { return std::make_unique<ChangeOwnPasswordDialog>(QStringLiteral("chu")); }},
            {"grade entry",
             [this] { return std::make_unique<GradeEntryDialog>(grades, actor, cls, QStringLiteral("A1")); },
             [this] { return GradeRepository().count(); }},
            {"attendance session",
             [this] {
                 return std::make_unique<AttendanceSessionDialog>(attendance, actor, cls,
                                                                  QStringLiteral("A1"));
             },
             [this] { return AttendanceRepository().count(); }},
        };
    }

    // Types into the form's first free text field, as a person would: digits,
    // which an amount takes as well as a name.
    static bool type_something(FormDialog& form) {
        // findChildren also returns the editors nested inside combo boxes and spin boxes, which
        // are not free text; they are recognised by their parent widget. Fields with a mask or
        // validator are passed over because they could reject the digits. The visibility test
        // means that the form must already be shown, so open() comes first.
        for (QLineEdit* edit : form.findChildren<QLineEdit*>()) {
            if (edit->isReadOnly() || !edit->isEnabled() || !edit->isVisible() ||
                !edit->inputMask().isEmpty() || edit->validator() ||
                qobject_cast<QComboBox*>(edit->parentWidget()) ||
                qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
                continue;
            edit->setFocus();
            // Sends key events rather than calling setText, so that the signals Qt emits only for
            // user edits, such as textEdited, fire too.
            QTest::keyClicks(edit, QStringLiteral("12"));
            return true;
        }
        // Reached only when no line edit qualified.
        for (QPlainTextEdit* edit : form.findChildren<QPlainTextEdit*>()) {
            if (edit->isReadOnly() || !edit->isVisible())
                continue;
            edit->insertPlainText(QStringLiteral("Hòa"));
            return true;
        }
        // A form of choices only: another choice.
        for (QAbstractButton* choice : form.findChildren<QAbstractButton*>()) {
            // Only an unchecked choice will do: clicking a radio button that is already checked
            // changes nothing, and the form would still count as unchanged.
            if ((qobject_cast<QRadioButton*>(choice) || qobject_cast<QCheckBox*>(choice)) &&
                choice->isVisible() && choice->isEnabled() && !choice->isChecked()) {
                choice->click();
                return true;
            }
        }
        // Nothing could be changed; the caller's assertion then fails under the form's name.
        return false;
    }
    // Accepts either caption, as forms label the button that closes them differently. Returns null
    // when there is neither, which the caller checks before clicking.
    static QPushButton* cancel_button(FormDialog& form) {
        for (QPushButton* button : form.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Hủy") || button->text() == QStringLiteral("Đóng"))
                return button;
        return nullptr;
    }
    // A running total since the last reset, which is why the expected numbers climb 1, 2, 3 within
    // one form. Other boxes, such as a form's own warning, have another title and are not counted.
    static int questions() { return boxes_titled(UNSAVED_CHANGES_TITLE); }
    // Uses show rather than exec, so control returns to the test. Handling the pending events lets
    // the form finish appearing before keys are sent to it.
    static void open(FormDialog& form) {
        form.show();
        QApplication::processEvents();
    }

    void SetUp() override {
        LessonFixture::SetUp();
        actor = actor_of(QStringLiteral("chu"));
    }

    // Fixture members, so they outlive the dialogs that a test builds from them.
    ActorScope actor;
    GradeService grades;
    AttendanceService attendance;
};

TEST_F(UnsavedChangesFormsTest, ClosingAChangedFormAsksAndAnUnchangedOneClosesAtOnce) {
    for (const Form& form : forms()) {
        // Adds the form's name to failure messages. An ASSERT that fails ends the whole loop, so
        // the forms after it are not tried in that run.
        SCOPED_TRACE(form.name);
        const qint64 stored_before = form.stored ? form.stored() : 0;
        // Restarts the count of questions for each form; without it the expected 0 to 3 would hold
        // for the first form only.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);

        // Unchanged: Escape closes it without a word.
        std::unique_ptr<FormDialog> dialog = form.make();
        open(*dialog);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(questions(), 0);

        // A second dialog, since the first has already closed. The assignment destroys the first
        // one.
        dialog = form.make();
        open(*dialog);
        ASSERT_TRUE(type_something(*dialog));
        // Checked before closing, so that a form that fails to notice the edit is told apart from
        // one that notices it but does not ask.
        ASSERT_TRUE(dialog->has_unsaved_changes());

        // Staying, by the button or by Escape on the question, keeps it open as typed.
        MessageBoxSeam::set_next_answer(STAY_TEXT);
        // Three ways out are tried in turn: Escape here, the window's close() next, and the form's
        // own button last. Each has to raise the question.
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_EQ(questions(), 1);
        EXPECT_TRUE(dialog->isVisible());
        // Stands for leaving the question without choosing, which must count as staying and not as
        // dropping.
        MessageBoxSeam::set_next_answer(MessageBoxSeam::DISMISS);
        dialog->close();
        EXPECT_EQ(questions(), 2);
        EXPECT_TRUE(dialog->isVisible());
        // Being asked twice must not mark the form as unchanged, or the next attempt would close
        // it without a question.
        EXPECT_TRUE(dialog->has_unsaved_changes());

        // Dropping closes it and stores nothing.
        QPushButton* cancel = cancel_button(*dialog);
        ASSERT_NE(cancel, nullptr);
        MessageBoxSeam::set_next_answer(DISCARD_CHANGES_TEXT);
        cancel->click();
        EXPECT_EQ(questions(), 3);
        EXPECT_FALSE(dialog->isVisible());
        // A caller that stores only on Accepted therefore does nothing. The record count below
        // covers the forms that store for themselves, grade entry and attendance session.
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        if (form.stored) {
            EXPECT_EQ(form.stored(), stored_before);
        }
    }
}

// "Save" on the question runs the form's own save: a form that refuses what
// was typed shows why and stays open.
TEST_F(UnsavedChangesFormsTest, SavingFromTheQuestionRunsTheFormsOwnChecks) {
    StudentDialog student(std::nullopt, {});
    open(student);
    auto* name = student.findChild<QLineEdit*>(QStringLiteral("fullNameEdit"));
    ASSERT_NE(name, nullptr);
    // Notes typed, the name still blank.
    auto* notes = student.findChild<QPlainTextEdit*>();
    ASSERT_NE(notes, nullptr);
    // Changes something other than the required name, so that there is a change to ask about while
    // the form's own check still fails.
    notes->setPlainText(QStringLiteral("Ghi chú"));
    ASSERT_TRUE(student.has_unsaved_changes());
    MessageBoxSeam::set_next_answer(QStringLiteral("Lưu"));
    QTest::keyClick(&student, Qt::Key_Escape);
    // Still one question: the refusal shows a second box, but under a different title.
    EXPECT_EQ(questions(), 1);
    EXPECT_TRUE(student.isVisible());
    // The last box shown is the form's own message, so the save was really attempted after the
    // question was answered.
    EXPECT_EQ(MessageBoxSeam::shown().back().text, QStringLiteral("Vui lòng nhập họ tên."));

    name->setText(QStringLiteral("Nguyễn Minh Anh"));
    MessageBoxSeam::set_next_answer(QStringLiteral("Lưu"));
    // The second attempt goes through close() instead of Escape, so saving from the question is
    // covered on both routes.
    student.close();
    EXPECT_EQ(questions(), 2);
    EXPECT_FALSE(student.isVisible());
    // Saving ends the dialog as accepted, as opposed to the rejection that follows dropping the
    // changes.
    EXPECT_EQ(student.result(), QDialog::Accepted);
    // The dialog lives on the stack and is only hidden, so its data can still be read after
    // closing.
    EXPECT_EQ(student.get_data().value(u"full_name").text(), QStringLiteral("Nguyễn Minh Anh"));
}

}  // namespace
