/*
 * Checks when a form or page counts as changed and what happens when the user leaves it in that
 * state. A sample dialog is opened, edited and closed by different routes while MessageBoxSeam
 * answers the question box and records each box shown. The answer has to be set before the closing
 * action, because the box is answered inside that call. The last test does the same for a plain
 * page, where UnsavedChangesGuard tracks the changes and confirm_leaving_changes runs the caller's
 * own save or reload.
 */
#include "widgets/unsaved_changes.h"

#include "support/automatic_dialogs.h"

#include "widgets/file_picker.h"
#include "widgets/message_box.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A form of every kind of input, whose save refuses a blank name.
class SampleForm : public FormDialog {
public:
    // Gives each input a known starting value, which the tests later change or restore. Watching
    // begins at the end, when all the inputs and the save button exist.
    SampleForm() {
        setWindowTitle(QStringLiteral("Thêm phòng học"));
        auto* root = new QVBoxLayout(this);
        name = new QLineEdit(QStringLiteral("Phòng 101"), this);
        search = new QLineEdit(this);
        computed = new QLineEdit(QStringLiteral("40 chỗ"), this);
        // Read-only fields hold results the user cannot type, so a new value in one must not count
        // as a change.
        computed->setReadOnly(true);
        kind = new QComboBox(this);
        kind->addItems({QStringLiteral("Phòng học"), QStringLiteral("Phòng máy")});
        typed = new QComboBox(this);
        // Lets the text differ from every listed item, so a change can happen without the chosen
        // index moving.
        typed->setEditable(true);
        typed->addItems({QStringLiteral("Tầng 1"), QStringLiteral("Tầng 2")});
        active = new QCheckBox(QStringLiteral("Đang dùng"), this);
        seats = new QSpinBox(this);
        seats->setValue(20);
        notes = new QPlainTextEdit(this);
        picker =
            new FilePickerWidget(QStringLiteral("Chọn ảnh"), FilePickerWidget::DEFAULT_FILTER, false, this);
        cells = new QTableWidget(1, 2, this);
        cells->setItem(0, 0, new QTableWidgetItem(QStringLiteral("8,5")));
        auto* tick = new QTableWidgetItem();
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // A table item has no check box until a state is set, so the unticked state is given
        // outright and a later tick is a real difference.
        tick->setCheckState(Qt::Unchecked);
        cells->setItem(0, 1, tick);
        for (QWidget* w : std::initializer_list<QWidget*>{name, search, computed, kind, typed, active, seats,
                                                          notes, picker, cells})
            root->addWidget(w);
        // The search box is an ordinary writable field like the name. Without this mark, typing in
        // it would make the form look changed.
        UnsavedChangesGuard::ignore(search);
        auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
        save = new QPushButton(QStringLiteral("Lưu phòng"), this);
        root->addWidget(cancel);
        root->addWidget(save);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(save, &QPushButton::clicked, this, [this] {
            // Counted before the check, so a refused save still shows that the button's handler
            // ran.
            ++saves;
            if (name->text().trimmed().isEmpty()) {
                show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Vui lòng nhập tên phòng."));
                // Leaves without accept(), which keeps the dialog open. The close routine has to
                // cope with a save that does not close the form.
                return;
            }
            accept();
        });
        // The button handed over is the one the question offers again: answering with its caption,
        // "Lưu phòng", runs the handler above, own check included.
        watch_unsaved_changes(save);
    }

    QLineEdit* name;
    QLineEdit* search;
    QLineEdit* computed;
    QComboBox* kind;
    QComboBox* typed;
    QCheckBox* active;
    QSpinBox* seats;
    QPlainTextEdit* notes;
    FilePickerWidget* picker;
    QTableWidget* cells;
    QPushButton* save;
    // Save attempts, refused ones included.
    int saves = 0;
};

class UnsavedChangesTest : public ::testing::Test {
protected:
    // The reset drops boxes recorded earlier, so counts start at zero. Automatic mode is switched
    // on after it, since a box waiting for a real click would hang the run.
    void SetUp() override {
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
    }
    void TearDown() override { MessageBoxSeam::reset(); }

    // Uses show() and not exec(), so control returns to the test. Handling the pending events lets
    // the opening finish before any input is edited.
    static void open(SampleForm& form) {
        form.show();
        QApplication::processEvents();
    }
    // Counts by title, so the form's own warning about a blank name is not taken for a question.
    static int questions() { return boxes_titled(UNSAVED_CHANGES_TITLE); }
};

TEST_F(UnsavedChangesTest, EveryKindOfInputCountsAsAChangeButSearchesAndReadOnlyFieldsDoNot) {
    struct Case {
        const char* what;
        // Takes the form as an argument because each case runs on a freshly built one.
        std::function<void(SampleForm&)> change;
        bool changed;
    };
    // A changed cell text, a tick in a cell and an added empty row each count, so the table is
    // compared by content, check state and size.
    const std::vector<Case> cases{
        {"typed text", [](SampleForm& f) { f.name->setText(QStringLiteral("Phòng 102")); }, true},
        {"chosen item", [](SampleForm& f) { f.kind->setCurrentIndex(1); }, true},
        {"typed item", [](SampleForm& f) { f.typed->setEditText(QStringLiteral("Tầng 3")); }, true},
        {"tick", [](SampleForm& f) { f.active->setChecked(true); }, true},
        {"number", [](SampleForm& f) { f.seats->setValue(25); }, true},
        {"long text", [](SampleForm& f) { f.notes->setPlainText(QStringLiteral("Có máy chiếu")); }, true},
        {"file", [](SampleForm& f) { f.picker->set_file_path(QStringLiteral("/tmp/anh.png")); }, true},
        {"cell", [](SampleForm& f) { f.cells->item(0, 0)->setText(QStringLiteral("9")); }, true},
        {"cell tick", [](SampleForm& f) { f.cells->item(0, 1)->setCheckState(Qt::Checked); }, true},
        {"new row", [](SampleForm& f) { f.cells->insertRow(1); }, true},
        {"typed back",
         [](SampleForm& f) {
             // Two edits that end at the starting text. The result must be unchanged, so the state
             // comes from comparing values and not from noting that an edit took place.
             f.name->setText(QStringLiteral("Phòng 10"));
             f.name->setText(QStringLiteral("Phòng 101"));
         },
         false},
        {"search", [](SampleForm& f) { f.search->setText(QStringLiteral("101")); }, false},
        {"computed", [](SampleForm& f) { f.computed->setText(QStringLiteral("45 chỗ")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleForm form;
        EXPECT_FALSE(form.has_unsaved_changes());  // nothing to lose before it opens
        open(form);
        EXPECT_FALSE(form.has_unsaved_changes());
        c.change(form);
        EXPECT_EQ(form.has_unsaved_changes(), c.changed);
    }
}

TEST_F(UnsavedChangesTest, ClosingAChangedFormAsksToSaveDropOrStay) {
    enum class Close { Escape, WindowButton, Cancel };
    struct Case {
        Close how;
        QString answer;
        QString name;  // what the name holds when the question is answered
        bool still_open;
        // Rejected is also the result of a dialog that has not been finished, so the rows that
        // stay open expect it too. still_open tells the two apart.
        int result;
        int saves;
    };
    const QString dropped = QStringLiteral("Phòng 202");
    // Dismissing the box counts as staying, like the stay answer itself. Discarding closes with
    // Rejected and no save, and saving closes with Accepted only if the form's check passes.
    const std::vector<Case> cases{
        {Close::Escape, STAY_TEXT, dropped, true, QDialog::Rejected, 0},
        {Close::WindowButton, MessageBoxSeam::DISMISS, dropped, true, QDialog::Rejected, 0},
        {Close::Cancel, DISCARD_CHANGES_TEXT, dropped, false, QDialog::Rejected, 0},
        {Close::Escape, DISCARD_CHANGES_TEXT, dropped, false, QDialog::Rejected, 0},
        {Close::WindowButton, QStringLiteral("Lưu phòng"), dropped, false, QDialog::Accepted, 1},
        // The form's own check refuses a blank name: its warning shows and the form stays.
        {Close::Cancel, QStringLiteral("Lưu phòng"), QString(), true, QDialog::Rejected, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString() + " / " + std::to_string(int(c.how)));
        // questions() and the first recorded box must refer to this case alone, so the record is
        // emptied each round.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        SampleForm form;
        open(form);
        form.name->setText(c.name);
        MessageBoxSeam::set_next_answer(c.answer);
        switch (c.how) {
            case Close::Escape:
                QTest::keyClick(&form, Qt::Key_Escape);
                break;
            case Close::WindowButton:
                form.close();
                break;
            case Close::Cancel:
                // The form keeps no pointer to its cancel button, so it is found by its caption.
                for (QPushButton* button : form.findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("Hủy"))
                        button->click();
                break;
        }
        // Stops here when no box was shown, since taking the front of an empty list is not
        // allowed. With a blank name two boxes are recorded: the question first, the warning last.
        ASSERT_EQ(questions(), 1);
        const MessageBoxSeam::Shown& asked = MessageBoxSeam::shown().front();
        EXPECT_EQ(asked.text,
                  QStringLiteral("\"Thêm phòng học\" có thay đổi chưa được lưu. Lưu lại trước khi đóng?"));
        EXPECT_EQ(form.isVisible(), c.still_open);
        EXPECT_EQ(form.result(), c.result);
        EXPECT_EQ(form.saves, c.saves);
        if (c.name.isEmpty()) {
            EXPECT_EQ(MessageBoxSeam::shown().back().text, QStringLiteral("Vui lòng nhập tên phòng."));
        }
        EXPECT_EQ(form.name->text(), c.name);  // nothing is put back while it is open
    }
}

TEST_F(UnsavedChangesTest, AnUnchangedFormClosesWithoutAQuestionAndEachOpeningStartsAfresh) {
    SampleForm form;
    open(form);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(questions(), 0);

    // Opened again holding what the last opening left: that is its starting point.
    form.name->setText(QStringLiteral("Phòng 303"));
    open(form);
    EXPECT_FALSE(form.has_unsaved_changes());
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(questions(), 0);

    // Saved and closed: nothing is asked afterwards either.
    open(form);
    // This time there is a real change, so the missing question shows that closing through a
    // successful save is not treated as leaving with unsaved changes.
    form.notes->setPlainText(QStringLiteral("Đã sửa"));
    form.save->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.has_unsaved_changes());
    EXPECT_EQ(questions(), 0);
}

TEST_F(UnsavedChangesTest, APageLeftWithChangesAsksAndRunsItsOwnSaveOrReload) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* name = new QLineEdit(QStringLiteral("Trung tâm Hoa Mai"), &page);
    layout->addWidget(name);
    UnsavedChangesGuard guard(&page);
    int saves = 0;
    int reloads = 0;
    bool save_ok = false;
    // Reads the guard anew on each call. The save callback counts the attempt and then returns
    // save_ok, captured by reference so that each case can make the save succeed or fail.
    const auto leave = [&] {
        return confirm_leaving_changes(
            &page, guard.has_changes(), QStringLiteral("Lưu lại trước khi rời trang?"),
            QStringLiteral("Lưu thông tin"), [&] { return ++saves, save_ok; }, [&] { ++reloads; });
    };
    EXPECT_TRUE(leave());  // nothing loaded yet
    // Takes the current values as the starting point. Leaving is allowed both before and after it,
    // with no question asked.
    guard.mark_clean();
    EXPECT_TRUE(leave());
    EXPECT_EQ(questions(), 0);

    // Edited once for all the cases below. No callback marks the page clean or restores the text,
    // so the change is still there and each case asks again.
    name->setText(QStringLiteral("Trung tâm Hoa Mai 2"));
    struct Case {
        QString answer;
        bool save_ok;
        bool leaves;
        int saves;
        int reloads;
    };
    // The counters run on from row to row. The failed save raises saves to 1 and keeps the user on
    // the page, the next one raises it to 2 and lets them go, and discarding adds one reload and
    // no save.
    const std::vector<Case> cases{
        {STAY_TEXT, true, false, 0, 0},
        {MessageBoxSeam::DISMISS, true, false, 0, 0},
        {QStringLiteral("Lưu thông tin"), false, false, 1, 0},
        {QStringLiteral("Lưu thông tin"), true, true, 2, 0},
        {DISCARD_CHANGES_TEXT, true, true, 2, 1},
    };
    // The record is not emptied between these cases, so the expected number of questions grows by
    // one each time.
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        save_ok = c.save_ok;
        MessageBoxSeam::set_next_answer(c.answer);
        EXPECT_EQ(leave(), c.leaves);
        EXPECT_EQ(questions(), ++asked);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(reloads, c.reloads);
    }
}

}  // namespace
