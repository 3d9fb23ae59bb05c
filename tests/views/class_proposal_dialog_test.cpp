/*
 * Drives the class proposal dialog through its own widgets and compares what it shows, what it
 * refuses to save and which document get_data() returns. The tests start from one shared set of
 * options, which some of them extend before the dialog is built. Slots are loaded straight into
 * the schedule editor, while saving and checking go through the buttons, so recorded message boxes
 * and the notice field can be matched against Vietnamese texts. The layout test also replaces the
 * available screen area, a setting that lives outside the dialog and has to be reset when the test
 * ends.
 */
#include "views/proposals/class_proposal_dialog.h"

#include "support/automatic_dialogs.h"
#include "views/classes/class_schedule_draft_widget.h"
#include "views/proposals_fixture.h"
#include "widgets/dialog_utils.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTest>

namespace {

Document student_doc(const QString& id, const QString& name, const QString& school_class,
                     const QString& tuition = {}) {
    return Document{
        {"_id", id}, {"full_name", name}, {"school_class", school_class}, {"tuition_status", tuition}};
}

void click_cell(QTableWidget* table, int row, int column) {
    // visualRect() answers in viewport coordinates, which is why the click below goes to the
    // viewport and not to the table itself. The row must be shown, as a hidden one has no
    // rectangle to click.
    const QRect cell = table->visualRect(table->model()->index(row, column));
    // Away from the centred box in the check column.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 3, cell.center().y()));
}

// Clicks the first button whose whole text equals the given one and returns at once. When none
// matches, the failure is recorded but the test runs on, so later checks may fail as a
// consequence.
void press(QDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text)
            return button->click();
    ADD_FAILURE() << "no button " << text.toStdString();
}

// The width a combo leaves for the text of its entry.
int combo_text_room(const QComboBox* combo) {
    // initFrom() fills in just the general part of the option, such as rectangle, state and font
    // metrics. The editable flag has to be copied by hand because a style may lay out the text
    // field differently for editable combos.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    return combo->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
        .width();
}

}  // namespace

class ClassProposalDialogTest : public ProposalsFixture {
protected:
    // The students differ on purpose: s1 has a known tuition code, s2 has none, s3 has no school
    // class and a code with no label, and s4 writes its school class in lower case. The search and
    // export checks rely on these differences and on this order of rows.
    ClassProposalDialogOptions options() {
        ClassProposalDialogOptions made;
        made.students = {
            student_doc(QStringLiteral("s1"), QStringLiteral("Nguyễn An"), QStringLiteral("10A1"),
                        QStringLiteral("partial")),
            student_doc(QStringLiteral("s2"), QStringLiteral("Trần Bình"), QStringLiteral("9B")),
            student_doc(QStringLiteral("s3"), QStringLiteral("Lê Mười Anh"), QString(),
                        QStringLiteral("odd")),
            student_doc(QStringLiteral("s4"), QStringLiteral("Phạm Chi"), QStringLiteral("10a2"))};
        // The teacher combo puts an entry for "no teacher" first, so An is at index 1 and Bình at
        // index 2.
        made.teachers = {Document{{"_id", an}, {"full_name", "Nguyễn Văn An"}},
                         Document{{"_id", binh}, {"full_name", "Trần Thị Bình"}}};
        made.rooms = {Document{{"name", "P1"}}, Document{{"name", "P2"}}};
        made.actor = ActorScope{UserRole::CENTER_OWNER, center, {}, proposer};
        made.proposer_name = QStringLiteral("Lan");
        return made;
    }
    // The search hides rows and does not remove them, so rowCount() stays at 4 and the visible
    // ones have to be counted one by one.
    static int shown_rows(const QTableWidget* table) {
        int count = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            count += table->isRowHidden(row) ? 0 : 1;
        return count;
    }
};

TEST_F(ClassProposalDialogTest, SearchPicksAndCountsTheTickedRows) {
    ClassProposalDialog dialog(options());
    dialog.resize(1200, 780);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tạo phiếu đề xuất mở lớp"));
    EXPECT_EQ(dialog.counter_label()->text(), QStringLiteral("Đã chọn 0/4"));
    QTableWidget* picker = dialog.picker();
    // A missing school class is shown as a dash in the table only; get_data() below gives it back
    // as an empty string.
    EXPECT_EQ(picker->item(2, 2)->text(), QStringLiteral("—"));

    // s2 is ticked before the search because its class 9B does not match "10a". Its tick is then
    // on a hidden row, which the next steps must neither lose nor change.
    dialog.student_box(QStringLiteral("s2"))->setChecked(true);
    dialog.search_edit()->setText(QStringLiteral(" 10a "));
    EXPECT_EQ(shown_rows(picker), 2) << "the school classes 10A1 and 10a2";
    EXPECT_TRUE(picker->isRowHidden(1));
    // Ticks the rows on show, s1 and s4. Together with the hidden s2 that makes 3 of 4, while s3
    // is hidden and stays unticked.
    dialog.select_all_button()->click();
    EXPECT_EQ(dialog.counter_label()->text(), QStringLiteral("Đã chọn 3/4")) << "hidden ticks count too";
    // The query is in capitals and the name is "Lê Mười Anh", so the comparison has to fold
    // Vietnamese letters too, not just ASCII.
    dialog.search_edit()->setText(QStringLiteral("MƯỜI"));
    EXPECT_EQ(shown_rows(picker), 1) << "names match whatever their case";
    dialog.search_edit()->clear();
    EXPECT_EQ(shown_rows(picker), 4);
    dialog.search_edit()->setText(QStringLiteral("10A"));
    // Clearing is also limited to the rows on show: s1 and s4 lose their ticks and the hidden s2
    // keeps its own, which leaves 1 of 4.
    dialog.select_none_button()->click();
    EXPECT_EQ(dialog.counter_label()->text(), QStringLiteral("Đã chọn 1/4"));
    dialog.search_edit()->clear();

    // A click on the name toggles the row; on the check column only the box does.
    click_cell(picker, 1, 1);
    // s2 was still ticked from the start of the test, so one click on its name turns it off.
    EXPECT_FALSE(dialog.student_box(QStringLiteral("s2"))->isChecked());
    click_cell(picker, 0, 2);
    EXPECT_TRUE(dialog.student_box(QStringLiteral("s1"))->isChecked());
    click_cell(picker, 2, 0);
    EXPECT_FALSE(dialog.student_box(QStringLiteral("s3"))->isChecked());
    // A click on the box itself does toggle it. With s1 ticked through its row, the count is now
    // 2.
    dialog.student_box(QStringLiteral("s3"))->click();
    EXPECT_EQ(dialog.counter_label()->text(), QStringLiteral("Đã chọn 2/4"));

    dialog.name_edit()->setText(QStringLiteral("  Toán 10 "));
    dialog.teacher_box()->setCurrentIndex(2);
    // Days count from Monday as 0, so 2 is Wednesday, written "Thứ 4" in the schedule text below.
    dialog.schedule_editor()->load_slots({slot(2, "18:00", "19:30", "P2")});
    const Document data = dialog.get_data();
    EXPECT_EQ(data.string(u"class_name"), QStringLiteral("Toán 10"));
    EXPECT_EQ(data.string(u"opening_date"), QString()) << "an unfilled date";
    EXPECT_EQ(data.value(u"teacher_id").text(), binh);
    EXPECT_EQ(data.string(u"teacher_name"), QStringLiteral("Trần Thị Bình"));
    EXPECT_EQ(data.string(u"schedule_text"), QStringLiteral("Thứ 4 18:00-19:30"));
    EXPECT_EQ(data.string(u"proposer_name"), QStringLiteral("Lan"));
    // Ticked students come out in table order, not in the order of ticking. The proposer's name
    // fills "registered_by", the code "partial" turns into its label, and the unknown code "odd"
    // passes through unchanged.
    EXPECT_EQ(data.value(u"students"), Value(Array{Document{{"student_id", "s1"},
                                                            {"full_name", "Nguyễn An"},
                                                            {"school_class", "10A1"},
                                                            {"registered_by", "Lan"},
                                                            {"tuition_status", "Đóng một phần"}},
                                                   Document{{"student_id", "s3"},
                                                            {"full_name", "Lê Mười Anh"},
                                                            {"school_class", ""},
                                                            {"registered_by", "Lan"},
                                                            {"tuition_status", "odd"}}}));
}

// Saving stops at the first missing part, in the order name, teacher, students, schedule. Each
// step fills in just the part named by the previous message, so the next save reaches the
// following check.
TEST_F(ClassProposalDialogTest, SavingRefusesEachMissingPartInTurn) {
    add_slot(add_class(QStringLiteral("Lý 7A")), 0, QStringLiteral("P1"));
    ClassProposalDialog dialog(options());
    const auto last = [] { return last_box(); };

    press(dialog, QStringLiteral("Lưu"));
    EXPECT_EQ(last().title, QStringLiteral("Thiếu thông tin"));
    EXPECT_EQ(last().text, QStringLiteral("Nhập tên lớp."));
    dialog.name_edit()->setText(QStringLiteral("Toán"));
    press(dialog, QStringLiteral("Lưu"));
    EXPECT_EQ(last().text, QStringLiteral("Chọn giáo viên đề xuất."));
    dialog.teacher_box()->setCurrentIndex(1);
    press(dialog, QStringLiteral("Lưu"));
    EXPECT_EQ(last().text, QStringLiteral("Chọn ít nhất một học viên."));
    dialog.student_box(QStringLiteral("s4"))->setChecked(true);
    // No slot has been loaded, yet the message speaks of "Ca 1": a new form already counts one
    // slot row, and that row has no room.
    press(dialog, QStringLiteral("Lưu"));
    EXPECT_EQ(last().title, QStringLiteral("Lỗi lịch học"));
    EXPECT_EQ(last().text, QStringLiteral("Ca 1: chọn phòng học (bắt buộc để kiểm tra trùng lịch)."));
    EXPECT_EQ(dialog.schedule_notice()->toPlainText(), last().text);

    // Monday 08:30 in P1 meets the running class.
    dialog.schedule_editor()->load_slots({slot(0, "08:30", "10:00", "p1")});
    dialog.check_button()->click();
    EXPECT_EQ(last().title, QStringLiteral("Trùng lịch phòng/giờ"));
    EXPECT_TRUE(last().text.startsWith(QStringLiteral("Phát hiện trùng lịch"))) << last().text.toStdString();
    EXPECT_TRUE(last().text.contains(QStringLiteral("Lý 7A")));
    // Saving repeats the clash check by itself and refuses under its own title, whatever the check
    // button reported before.
    press(dialog, QStringLiteral("Lưu"));
    EXPECT_EQ(last().title, QStringLiteral("Lỗi lịch học"));
    // A QDialog starts out with the result Rejected, so this shows that the dialog has not been
    // accepted, not that it was closed.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // Remembers how many boxes have been shown so far. A check without a clash writes to the
    // notice field alone and a successful save is silent, so the number must be the same at the
    // end.
    const size_t boxes = MessageBoxSeam::shown().size();
    dialog.schedule_editor()->load_slots({slot(0, "10:00", "11:00", "P1")});
    dialog.check_button()->click();
    EXPECT_EQ(dialog.schedule_notice()->toPlainText(),
              QStringLiteral("Không phát hiện trùng phòng/giờ với lớp khác trong các ca đã nhập."));
    press(dialog, QStringLiteral("Lưu"));
    EXPECT_EQ(MessageBoxSeam::shown().size(), boxes);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ClassProposalDialogTest, EditingShowsOnlyWhatIsStillOffered) {
    ClassProposalDialogOptions made = options();
    // Of the three stored students, "gone" is not among the options, and the last carries its id
    // under "_id" instead of "student_id". The dialog must still recognise that one as s4.
    made.proposal = Document{{"class_name", "Văn 9"},
                             {"opening_date", "01/07/2026"},
                             {"teacher_id", cuong},  // no longer offered
                             {"preparation", "Sách"},
                             {"notes", "Ghi chú"},
                             {"schedule_slots", Array{slot(5, "14:00", "15:30", "P2")}},
                             {"students", Array{entry(QStringLiteral("s2"), QStringLiteral("Trần Bình")),
                                                entry(QStringLiteral("gone"), QStringLiteral("Đã nghỉ")),
                                                Document{{"_id", "s4"}, {"full_name", "Phạm Chi"}}}}};
    ClassProposalDialog dialog(std::move(made));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa phiếu đề xuất"));
    EXPECT_EQ(dialog.name_edit()->text(), QStringLiteral("Văn 9"));
    EXPECT_EQ(dialog.opening_date_edit()->text(), QStringLiteral("01/07/2026"));
    EXPECT_EQ(dialog.preparation_edit()->text(), QStringLiteral("Sách"));
    EXPECT_EQ(dialog.notes_edit()->toPlainText(), QStringLiteral("Ghi chú"));
    // A stored teacher who is not in the list falls back to the "no teacher" entry instead of
    // selecting somebody else.
    EXPECT_EQ(dialog.teacher_box()->currentIndex(), 0);
    // s2 and s4 are ticked, and the total counts the students on offer, so "gone" appears in
    // neither number.
    EXPECT_EQ(dialog.counter_label()->text(), QStringLiteral("Đã chọn 2/4"));
    EXPECT_EQ(dialog.student_box(QStringLiteral("gone")), nullptr);

    // Because the stored teacher was dropped, the edited proposal cannot be saved until a teacher
    // is chosen again.
    press(dialog, QStringLiteral("Lưu"));
    EXPECT_EQ(last_box().text, QStringLiteral("Chọn giáo viên đề xuất."));
    const Document data = dialog.get_data();
    // With no teacher chosen the id is a null value, while the name is an empty string.
    EXPECT_EQ(data.value(u"teacher_id"), Value());
    EXPECT_EQ(data.string(u"teacher_name"), QString());
    EXPECT_EQ(data.string(u"schedule_text"), QStringLiteral("Thứ 7 14:00-15:30"));
    QStringList ids;
    for (const Value& student : Array(data.value(u"students").as_array()))
        ids << student.as_document().string(u"student_id");
    EXPECT_EQ(ids, (QStringList{QStringLiteral("s2"), QStringLiteral("s4")}));
}

// On the screens of the centers' laptops the left pane of the form never
// cuts a field, a slot row or its buttons at its side (it scrolls down
// instead), and each room and teacher reads whole in its field.
TEST_F(ClassProposalDialogTest, FieldsAndSlotRowsAreWholeOnLaptopScreens) {
    // The added teacher and room have longer names than the shared ones, and the proposal selects
    // both, so the fields are measured with demanding texts.
    ClassProposalDialogOptions made = options();
    made.teachers.push_back(Document{{"_id", cuong}, {"full_name", "Cô Nguyễn Thị Minh Khai"}});
    made.rooms.push_back(Document{{"name", "Phòng Lab"}});
    made.proposal =
        Document{{"class_name", "Tiếng Anh giao tiếp 8"},
                 {"teacher_id", cuong},
                 {"preparation", "Giáo trình, phòng có máy chiếu"},
                 {"schedule_slots", Array{slot(1, "17:30", "19:00", "P1"), slot(3, "17:30", "19:00", "P2"),
                                          slot(5, "14:00", "15:30", "Phòng Lab")}}};
    for (const QSize screen : {QSize(1024, 640), QSize(1366, 768)}) {
        SCOPED_TRACE(screen.width());
        set_available_screen_area(QRect(QPoint(0, 0), screen));
        // The options are copied and not moved, as the second screen size needs them again.
        ClassProposalDialog dialog(made);
        dialog.setStyleSheet(global_style());
        dialog.show();
        EXPECT_TRUE(dialog.isMaximized());
        // As large as a window manager makes it on that screen.
        dialog.setWindowState(Qt::WindowNoState);
        // The maximized state is dropped first so that this explicit size takes effect. Events are
        // then processed to let the layout settle before anything is measured.
        dialog.setGeometry(QRect(QPoint(0, 0), screen));
        QCoreApplication::processEvents();
        QList<QWidget*> checked{
            dialog.name_edit(),  dialog.opening_date_edit(), dialog.teacher_box(), dialog.preparation_edit(),
            dialog.notes_edit(), dialog.schedule_notice(),   dialog.check_button()};
        const QStringList slot_parts{QStringLiteral("addSlotButton"), QStringLiteral("slotDay"),
                                     QStringLiteral("slotStart"),     QStringLiteral("slotEnd"),
                                     QStringLiteral("slotRoom"),      QStringLiteral("removeSlotButton")};
        for (QWidget* widget : dialog.schedule_editor()->findChildren<QWidget*>())
            if (slot_parts.contains(widget->objectName()))
                checked << widget;
        // Guards the search by object name: if a name changed, its widgets would drop out of the
        // list unnoticed. Seven fields, one add button and three rows of five give 23.
        EXPECT_EQ(checked.size(), 7 + 1 + 3 * 5) << "the add button and five fields of each row";
        for (QWidget* widget : checked) {
            SCOPED_TRACE(widget->objectName().toStdString());
            // Scrolls the nearest enclosing scroll area, so that a widget merely below the visible
            // part does not count as cut. Widgets outside a scroll area are measured where they
            // are.
            for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                    scroll->ensureWidgetVisible(widget, 0, 0);
                    break;
                }
            QCoreApplication::processEvents();
            // The first check catches a widget squeezed below its minimum, the second one clipped
            // at its side by a parent. Heights are left out since scrolling down is allowed.
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width());
            EXPECT_EQ(widget->visibleRegion().boundingRect().width(), widget->width());
        }
        for (QComboBox* room : dialog.schedule_editor()->findChildren<QComboBox*>(QStringLiteral("slotRoom")))
            EXPECT_LE(room->fontMetrics().horizontalAdvance(room->currentText()), combo_text_room(room))
                << room->currentText().toStdString();
        QComboBox* teacher = dialog.teacher_box();
        // Goes through every entry and not just the current one, because any teacher may be chosen
        // later.
        for (int i = 0; i < teacher->count(); ++i)
            EXPECT_LE(teacher->fontMetrics().horizontalAdvance(teacher->itemText(i)),
                      combo_text_room(teacher))
                << teacher->itemText(i).toStdString();
        dialog.close();
    }
    // Removes the replaced screen area so that later tests do not see it. The checks above are
    // EXPECTs, which let the test run on to this point after a failure.
    set_available_screen_area(std::nullopt);
}
