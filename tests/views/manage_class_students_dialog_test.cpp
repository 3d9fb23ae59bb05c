/*
 * Checks the dialog that moves students between a pool table and a class roster by opening it on
 * real services and reading back what changed. A test seeds students and classes through the
 * fixture, opens the dialog for one class id, ticks rows by name, calls the action the button
 * stands for, then compares the tables, the recorded message boxes and the stored documents.
 * Students and classes have to exist before the dialog is opened. Message boxes are read from a
 * shared record, so tests reset it between steps when an earlier box would spoil a comparison.
 */
#include "views/lessons/manage_class_students_dialog.h"

#include "repositories/class_leave_repository.h"
#include "services/student_service.h"
#include "utils/display_dates.h"
#include "views/lesson_tools_fixture.h"
#include "views/lessons/class_leave_dialogs.h"
#include "widgets/dialog_utils.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Adds a StudentService to the fixture, because the dialog takes it next to the class service and
// the actor that the base class already holds.
class ManageClassStudentsTest : public LessonToolsTest {
protected:
    std::unique_ptr<ManageClassStudentsDialog> open(const QString& class_id, bool read_only = false) {
        return std::make_unique<ManageClassStudentsDialog>(classes, students, actor, class_id, read_only);
    }
    // Column 1 holds the name and column 0 the check box. The first match wins, so names must be
    // unique within the table. A missing name ends this helper only: the calling test carries on
    // with the remaining names unticked.
    static void tick(QTableWidget* table, const QStringList& names) {
        for (const QString& name : names) {
            const int row = table_column(table, 1).indexOf(name);
            ASSERT_GE(row, 0) << name.toStdString();
            table->item(row, 0)->setCheckState(Qt::Checked);
        }
    }
    static QStringList sorted(QStringList texts) {
        texts.sort();
        return texts;
    }
    // Keeps the boxes in the order they were shown, as title and text pairs, so one comparison
    // covers count, order and wording.
    static std::vector<std::pair<QString, QString>> boxes() {
        std::vector<std::pair<QString, QString>> out;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            out.emplace_back(shown.title, shown.text);
        return out;
    }
    // Asks the service and not the dialog's table, so a test can tell a saved change from one that
    // is merely displayed. Sorting removes any dependence on the order the service returns.
    QStringList roster_names(const QString& class_id) const {
        QStringList names;
        for (const Document& member : classes.get_class_students(actor, class_id))
            names << member["full_name"].text();
        return sorted(names);
    }

    StudentService students;
};

TEST_F(ManageClassStudentsTest, AddingThreeWithOneRefusedReportsTheCountAndThenTheRefusal) {
    const QString other = add_center(QStringLiteral("Trung tâm khác"));
    student(QStringLiteral("Nguyễn An"));
    student(QStringLiteral("Trần Bình"));
    const QString cuong = student(QStringLiteral("Lê Cường"));
    const QString toan = add_class(QStringLiteral("Toán 6"));

    auto dialog = open(toan);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quản lý học viên trong lớp"));
    tick(dialog->pool_table(),
         {QStringLiteral("Nguyễn An"), QStringLiteral("Trần Bình"), QStringLiteral("Lê Cường")});
    // Moved to another center while the dialog was open: the service refuses it.
    StudentRepository().update(oid(cuong), Document{{"center_id", oid(other)}});
    dialog->add_ticked();

    // Three were ticked and Lê Cường is refused, so the success box counts 2. The order matters
    // too: the success comes first, then the reason for the refusal.
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("Thành công"), QStringLiteral("Đã thêm 2 học viên vào lớp.")},
        {QStringLiteral("Một phần thất bại"), QStringLiteral("Học viên không thuộc cơ sở này.")}};
    EXPECT_EQ(boxes(), expected);
    EXPECT_EQ(roster_names(toan), sorted({QStringLiteral("Nguyễn An"), QStringLiteral("Trần Bình")}));
    EXPECT_EQ(sorted(table_column(dialog->class_table(), 1)), roster_names(toan)) << "reloaded";
    // The pool is empty for two different reasons: two students are now members, and the third
    // belongs to another center.
    EXPECT_TRUE(dialog->shown_pool().empty());

    // All refused: only the warning.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    const QString van = add_class(QStringLiteral("Văn 7"));
    auto second = open(van);
    // The students who just joined Toán 6 can be ticked here as well, so membership of another
    // class does not keep a student out of the pool.
    ManageClassStudentsDialog::set_all_ticked(second->pool_table(), true);
    // The move happens after ticking, so the dialog still holds ids that the service will turn
    // down.
    for (const QString& id : ManageClassStudentsDialog::ticked_ids(second->pool_table()))
        StudentRepository().update(oid(id), Document{{"center_id", oid(other)}});
    second->add_ticked();
    EXPECT_EQ(boxes(), (std::vector<std::pair<QString, QString>>{
                           {QStringLiteral("Lỗi"), QStringLiteral("Học viên không thuộc cơ sở này.")}}));
}

TEST_F(ManageClassStudentsTest, TheJoinDayIsTodayUnlessAnotherIsChosen) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString binh = student(QStringLiteral("Trần Bình"));
    const QString toan = add_class(QStringLiteral("Toán 6"));
    // Fetches the class anew on each call, so it sees what the last add stored. The join days sit
    // in one sub-document keyed by student id, as dd/MM/yyyy text.
    const auto joined = [&](const QString& id) {
        return classes.get_class(actor, toan)->value(u"student_joined_at").as_document().value(id).text();
    };

    auto dialog = open(toan);
    ASSERT_TRUE(dialog->join_day_edit());
    EXPECT_EQ(dialog->join_day_edit()->date(), local_today());
    tick(dialog->pool_table(), {QStringLiteral("Nguyễn An")});
    dialog->add_ticked();
    EXPECT_EQ(joined(an), local_today().toString(QStringLiteral("dd/MM/yyyy")));

    // A class that began before it was entered keeps its earlier lessons.
    dialog->join_day_edit()->setDate(QDate(2026, 6, 1));
    tick(dialog->pool_table(), {QStringLiteral("Trần Bình")});
    dialog->add_ticked();
    EXPECT_EQ(joined(binh), QStringLiteral("01/06/2026"));
    EXPECT_FALSE(open(toan, true)->join_day_edit()) << "view-only mode adds nobody";
}

TEST_F(ManageClassStudentsTest, ListsInactiveMembersButNeverOffersThemAndSearchesInMemory) {
    StudentFields phone;
    phone.contact_phone = QStringLiteral("0903 112 233");
    phone.school_name = QStringLiteral("THCS Nguyễn Du");
    student(QStringLiteral("Nguyễn An"), phone);
    const QString nghi = add_student(QStringLiteral("Vũ Nghỉ"), false);
    student(QStringLiteral("Trần Bình"));
    add_student(QStringLiteral("Đỗ Vắng"), false);
    // One inactive student is a member and the other is not. The first must stay visible in the
    // roster, while neither may appear in the pool.
    const QString toan = add_class(QStringLiteral("Toán 6"), {{"student_ids", ids({nghi})}});

    auto dialog = open(toan);
    EXPECT_EQ(table_column(dialog->class_table(), 1), QStringList{QStringLiteral("Vũ Nghỉ")});
    EXPECT_EQ(sorted(table_column(dialog->pool_table(), 1)),
              sorted({QStringLiteral("Nguyễn An"), QStringLiteral("Trần Bình")}));
    // The student id travels in the user role of the check box cell, which ties a row to its
    // student without relying on the name.
    EXPECT_EQ(dialog->class_table()->item(0, 0)->data(Qt::UserRole).toString(), nghi);
    EXPECT_EQ(dialog->class_table()->item(0, 0)->checkState(), Qt::Unchecked);

    struct Case {
        QString keyword;
        QStringList shown;
    };
    // The cases cover a piece of the phone number with its space, the school name in lower case
    // with stray spaces around it, an upper-case name with Vietnamese letters, a keyword without a
    // match, and a null keyword that brings everyone back. "nguyễn du" can match only through the
    // school, since the student is Nguyễn An.
    const Case cases[] = {
        {QStringLiteral("112 2"), {QStringLiteral("Nguyễn An")}},
        {QStringLiteral("  nguyễn du "), {QStringLiteral("Nguyễn An")}},
        {QStringLiteral("TRẦN"), {QStringLiteral("Trần Bình")}},
        {QStringLiteral("không có"), {}},
        {QString(), {QStringLiteral("Nguyễn An"), QStringLiteral("Trần Bình")}},
    };
    for (const Case& c : cases) {
        // Setting the text is enough to filter the table; no reload is called between cases.
        dialog->search_field()->setText(c.keyword);
        EXPECT_EQ(sorted(table_column(dialog->pool_table(), 1)), sorted(c.shown)) << c.keyword.toStdString();
    }
    // The search text survives a reload.
    dialog->search_field()->setText(QStringLiteral("trần"));
    dialog->reload();
    EXPECT_EQ(table_column(dialog->pool_table(), 1), QStringList{QStringLiteral("Trần Bình")});
}

TEST_F(ManageClassStudentsTest, LeavesRecordHistoryAndHistoriesFollowTheTicks) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString binh = student(QStringLiteral("Trần Bình"));
    const QString cuong_id = student(QStringLiteral("Lê Cường"));
    const QString toan = add_class(QStringLiteral("Toán 6"), {{"student_ids", ids({an, binh, cuong_id})}});
    const QString van = add_class(QStringLiteral("Văn 7"), {{"student_ids", ids({an})}});
    // Gives Nguyễn An an earlier leave from a different class, which the history checks further
    // down depend on.
    ASSERT_TRUE(
        classes.leave_student(actor, van, an, {QStringLiteral("01/06/2026"), QStringLiteral("Trùng lịch")})
            .ok);

    auto dialog = open(toan);
    // Nothing ticked: a warning, and no leave dialog.
    dialog->leave_ticked();
    EXPECT_EQ(
        boxes(),
        (std::vector<std::pair<QString, QString>>{
            {QStringLiteral("Thiếu lựa chọn"), QStringLiteral("Tick ít nhất một học viên trong lớp.")}}));
    MessageBoxSeam::reset();

    tick(dialog->class_table(), {QStringLiteral("Trần Bình"), QStringLiteral("Lê Cường")});
    {
        // Cancelling the leave dialog changes nothing.
        DialogScript script({DialogScript::press(QStringLiteral("Hủy"))});
        dialog->leave_ticked();
    }
    EXPECT_EQ(roster_names(toan).size(), 3);
    {
        DialogScript script({DialogScript::fill<LeaveClassDialog>(
            [](LeaveClassDialog& leave) {
                // Either order of the two names is accepted, so the check does not depend on how
                // the roster is sorted.
                EXPECT_TRUE(leave.intro_label()->text().endsWith(QStringLiteral("Trần Bình, Lê Cường")) ||
                            leave.intro_label()->text().endsWith(QStringLiteral("Lê Cường, Trần Bình")));
                leave.reason_field()->setText(QStringLiteral("  Chuyển trường "));
            },
            QStringLiteral("Xác nhận xóa khỏi lớp"))});
        dialog->leave_ticked();
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Thành công")),
              QStringLiteral("Đã xóa khỏi lớp và lưu lịch sử nghỉ học cho 2 học viên."));
    EXPECT_EQ(roster_names(toan), QStringList{QStringLiteral("Nguyễn An")});
    EXPECT_EQ(table_column(dialog->class_table(), 1), QStringList{QStringLiteral("Nguyễn An")});
    const std::vector<Document> leaves = ClassLeaveRepository().find_by_class(toan);
    ASSERT_EQ(leaves.size(), 2u);
    // The reason was typed with spaces around it and is stored without them.
    EXPECT_EQ(leaves[0]["reason"].text(), QStringLiteral("Chuyển trường"));
    // The script fills in the reason alone, so this date is the one the leave dialog offered by
    // itself.
    EXPECT_EQ(leaves[0]["leave_date"].text(), QStringLiteral("15/06/2026"));

    // None ticked: this class's leaves; one ticked: that student's leaves from every class.
    const auto history_students = [&] {
        QStringList names;
        DialogScript script({[&names](QDialog& shown) {
            auto* history = qobject_cast<LeaveHistoryDialog*>(&shown);
            ASSERT_NE(history, nullptr);
            EXPECT_EQ(history->windowTitle(), QStringLiteral("Lịch sử nghỉ học"));
            names = table_column(history->table(), 2);
            shown.accept();
        }});
        dialog->show_leave_history();
        return sorted(names);
    };
    // Toán 6 appears twice, once for each of the two students who left. The Văn 7 leave is absent
    // because it belongs to another class.
    EXPECT_EQ(history_students(), sorted({QStringLiteral("Toán 6"), QStringLiteral("Toán 6")}));
    tick(dialog->class_table(), {QStringLiteral("Nguyễn An")});
    EXPECT_EQ(history_students(), QStringList{QStringLiteral("Văn 7")});

    // A transfer needs exactly one ticked student.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    // Nguyễn An is still ticked from the history check. Left that way, exactly one student would
    // be chosen and the refusal would not be reached.
    ManageClassStudentsDialog::set_all_ticked(dialog->class_table(), false);
    dialog->transfer_ticked();
    EXPECT_EQ(last_shown_text(QStringLiteral("Chuyển lớp")),
              QStringLiteral("Chọn đúng một học viên để chuyển lớp."));
}

// On a 1024 x 640 screen a pool of two leaves the rest of the height to a
// roster of five, rather than both tables getting half.
TEST_F(ManageClassStudentsTest, AShortPoolLeavesTheHeightToTheRoster) {
    QStringList roster;
    for (const char* name : {"Lê Minh Anh", "Đỗ Gia Bảo", "Vũ Khánh Linh", "Ngô Thảo My", "Trần Gia Huy"})
        roster << student(QString::fromUtf8(name));
    student(QStringLiteral("Bùi Thu Trang"));
    student(QStringLiteral("Phan Đức Huy"));
    Array members;
    for (const QString& id : roster)
        members.push_back(oid(id));
    const QString toan = add_class(QStringLiteral("Toán 6"), {{"student_ids", members}});
    // Set before the dialog is opened, so that its sizing can take the small screen into account.
    set_available_screen_area(QRect(0, 0, 1024, 640));
    // The style sheet belongs to the whole application, so the old one is kept and put back for
    // the tests that follow. The inner block destroys the dialog before that happens.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(global_style());
    {
        auto dialog = open(toan);
        dialog->show();
        // Lets the pending show and layout events run; the heights measured below would not be
        // settled without it.
        QApplication::processEvents();
        QTableWidget* pool = dialog->pool_table();
        QTableWidget* members_table = dialog->class_table();
        ASSERT_EQ(pool->rowCount(), 2);
        ASSERT_EQ(members_table->rowCount(), 5);
        // Heights are compared in units of a row, not in fixed pixels. With a row of 30 pixels,
        // the pool's viewport must be 60 to 89 high and the roster's more than 90.
        const int row = pool->verticalHeader()->defaultSectionSize();
        // The pool shows its two rows with little to spare.
        EXPECT_GE(pool->viewport()->height(), 2 * row);
        EXPECT_LT(pool->viewport()->height(), 3 * row);
        // The roster gets what the pool does not need: more than three rows.
        EXPECT_GT(members_table->viewport()->height(), 3 * row);
    }
    qApp->setStyleSheet(before);
    // Drops the override, which would otherwise outlast this test.
    set_available_screen_area(std::nullopt);
}

TEST_F(ManageClassStudentsTest, ViewOnlyShowsTheRosterAloneWithoutTicks) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    student(QStringLiteral("Trần Bình"));
    const QString toan = add_class(QStringLiteral("Toán 6"), {{"student_ids", ids({an})}});

    auto dialog = open(toan, true);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Danh sách học viên trong lớp"));
    // In view-only mode the pool table and search field are null, so code using these accessors
    // must check them first.
    EXPECT_EQ(dialog->pool_table(), nullptr);
    EXPECT_EQ(dialog->search_field(), nullptr);
    EXPECT_EQ(table_column(dialog->class_table(), 1), QStringList{QStringLiteral("Nguyễn An")});
    EXPECT_FALSE(dialog->class_table()->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
    QStringList buttons;
    // The search goes through nested child widgets as well, so an add, leave or transfer button
    // anywhere in the dialog would fail the comparison.
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        buttons << button->text();
    EXPECT_EQ(buttons, QStringList{QStringLiteral("Đóng")});
}

}  // namespace
