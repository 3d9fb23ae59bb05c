/*
 * Checks how stored slots turn into session statuses, into the week, day and room layouts, and
 * into accepted or refused edits. The page tests store classes, slots and rooms first, then call
 * open_page, which signs a user in, builds the page and waits for its load. From there they switch
 * modes, click or filter, and read back labels, table cells and the SessionBlock widgets inside a
 * view. The status test needs no page, because it passes the moment to resolve_session_status
 * itself.
 */
#include "views/schedule/schedule_view.h"

#include "views/schedule/schedule_slot_dialog.h"
#include "views/schedule/session_detail_dialog.h"
#include "views/schedule/session_status.h"
#include "views/schedule/timetable_views.h"
#include "views/schedule_view_fixture.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimeEdit>

namespace {

// Milliseconds are a parameter because the status changes within one: a slot ending at 10:30 is
// ongoing at 10:30:00.000 and done at 10:30:00.001.
QDateTime at(int year, int month, int day, int hour, int minute, int second = 0, int msec = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

// Both ends of the slot belong to it, so 09:00 and 10:30:00.000 are ongoing. The date is weighed
// before the time: 23:00 on the 14th is upcoming although it is later than 10:30, and 06:00 on the
// 16th is done although it is earlier than 09:00.
TEST(SessionStatusTest, SlotOfTheDayFollowsTheClockUpToTheEndSecond) {
    const QDate today(2026, 6, 15);
    struct Case {
        QDateTime now;
        QString expected;
    } cases[] = {
        {at(2026, 6, 15, 8, 59, 59, 999), SESSION_UPCOMING},
        {at(2026, 6, 15, 9, 0), SESSION_ONGOING},
        {at(2026, 6, 15, 10, 30, 0), SESSION_ONGOING},
        {at(2026, 6, 15, 10, 30, 0, 1), SESSION_DONE},
        {at(2026, 6, 15, 10, 31), SESSION_DONE},
        {at(2026, 6, 14, 23, 0), SESSION_UPCOMING},
        {at(2026, 6, 16, 6, 0), SESSION_DONE},
    };
    // A failed case prints its moment with milliseconds, since two of the cases differ by a single
    // one.
    for (const Case& c : cases)
        EXPECT_EQ(resolve_session_status(today, QStringLiteral("09:00"), QStringLiteral("10:30"), c.now),
                  c.expected)
            << c.now.toString(Qt::ISODateWithMs).toStdString();
    // The resolver returns a key and session_status_label turns it into the text to show. The two
    // are chained here to prove that they agree on the keys.
    EXPECT_EQ(session_status_label(resolve_session_status(today, QStringLiteral("09:00"),
                                                          QStringLiteral("10:30"), at(2026, 6, 15, 8, 59)))
                  .label,
              QStringLiteral("Sắp học"));
    EXPECT_EQ(session_status_label(QStringLiteral("ongoing")).label, QStringLiteral("Đang học"));
    // Surrounding spaces and capitals in a key make no difference.
    EXPECT_EQ(session_status_label(QStringLiteral(" DONE ")).label, QStringLiteral("Đã xong"));
    // A displayed text, even in lower case, is accepted in place of a key and comes back in its
    // normal spelling.
    EXPECT_EQ(session_status_label(QStringLiteral("đang học")).label, QStringLiteral("Đang học"));
    // Unreadable times cover the whole day.
    EXPECT_EQ(resolve_session_status(today, QStringLiteral("x"), QString(), at(2026, 6, 15, 0, 0)),
              SESSION_ONGOING);
    // The end of that whole day falls before 23:59:30, so its last half minute already counts as
    // done.
    EXPECT_EQ(resolve_session_status(today, QStringLiteral("x"), QString(), at(2026, 6, 15, 23, 59, 30)),
              SESSION_DONE);
}

// Holds one page per test and reads it through its widgets. Tests store their data before
// open_page, or call reload afterwards to have it read.
class ScheduleViewTest : public ScheduleFixture {
protected:
    // The page was built on the fixture's `auth`, so it is destroyed before the base class tears
    // its own state down.
    void TearDown() override {
        page.reset();
        ScheduleFixture::TearDown();
    }

    std::unique_ptr<ScheduleView> page;

    // May be called again within a test to see the page as another user. Logging out first ends
    // the previous session, and the old page is replaced by a new one instead of being reused.
    void open_page(const QString& username) {
        auth.logout();
        sign_in(username);
        page = std::make_unique<ScheduleView>(auth);
        page->resize(1300, 800);
        reload();
    }
    // The count is read before refresh, because a load that finished before the reading would
    // leave the wait with nothing to see. A timeout records a failure but returns only from this
    // helper, so the calling test goes on.
    void reload() {
        const int before = page->reload_count();
        page->refresh();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }

    // The class names of the blocks in a widget, in layout order.
    static QStringList block_names(const QWidget* widget) {
        // The search goes through all levels, so one cell and a whole view both work. The widget
        // must not be null.
        QStringList names;
        for (const SessionBlock* block : widget->findChildren<SessionBlock*>())
            names << block->entry().class_name;
        return names;
    }
    // Row 0 holds the day captions and column 0 the start times, so Monday to Sunday are columns 1
    // to 7 and sessions begin at row 1. A position with nothing in it gives null.
    QWidget* week_cell(int row, int column) const {
        QLayoutItem* item = page->week_view()->grid()->itemAtPosition(row, column);
        return item ? item->widget() : nullptr;
    }
    // Casting a null widget gives null as well, so an empty position and a cell that is not a
    // label both read as an empty text.
    QString week_text(int row, int column) const {
        auto* label = qobject_cast<QLabel*>(week_cell(row, column));
        return label ? label->text() : QString();
    }
};

// Weeks run from Monday to Sunday, so Sunday 06/09 belongs to the week that began six days
// earlier, on 31/08, and not to the one starting the next day.
TEST_F(ScheduleViewTest, WeekNavigationFromASundayAnchor) {
    // Has to be in place before open_page, as the page takes its starting day from the clock.
    const ScopedClock sunday{[] { return DateTime::from_civil(2026, 9, 6, 3).msecs(); }};
    open_page(QStringLiteral("chu"));
    EXPECT_EQ(page->range_label()->text(), QStringLiteral("31/08 – 06/09/2026"));
    EXPECT_TRUE(week_text(0, 1).startsWith(QStringLiteral("Thứ 2\n31/08\n")));
    EXPECT_TRUE(week_text(0, 7).startsWith(QStringLiteral("Chủ nhật\n06/09\n")));
    page->previous_button()->click();
    EXPECT_EQ(page->range_label()->text(), QStringLiteral("24/08 – 30/08/2026"));
    // From 24/08 the first click returns to 31/08 and the second moves on to 07/09.
    page->next_button()->click();
    page->next_button()->click();
    EXPECT_EQ(page->range_label()->text(), QStringLiteral("07/09 – 13/09/2026"));

    // Day mode shows the anchor itself and steps one day.
    page->today_button()->click();
    // The page stood at the week of 07/09 before the click on today, so the range below also
    // proves that the anchor went back to 06/09.
    page->mode_button(QStringLiteral("day"))->click();
    EXPECT_EQ(page->range_label()->text(), QStringLiteral("Chủ nhật, 06/09/2026"));
    EXPECT_TRUE(page->mode_button(QStringLiteral("day"))->isChecked());
    EXPECT_FALSE(page->mode_button(QStringLiteral("week"))->isChecked());
    page->previous_button()->click();
    EXPECT_EQ(page->range_label()->text(), QStringLiteral("Thứ 7, 05/09/2026"));
    // The day view writes its own title, which has to follow the same anchor as the page's range
    // label.
    EXPECT_EQ(page->day_view()->title_label()->text(), QStringLiteral("CHI TIẾT CA HỌC — Thứ 7, 05/09/2026"));
}

// Rooms are registered but no class exists, so each view shows its frame without sessions: zero
// counts per day in the week, one message row in the day table, and bare columns for the rooms.
TEST_F(ScheduleViewTest, NoClassShowsTheEmptyTextsOfEachView) {
    add_room(QStringLiteral("P101"));
    add_room(QStringLiteral("P202"));
    open_page(QStringLiteral("chu"));
    for (int day = 1; day <= 7; ++day)
        EXPECT_TRUE(week_text(0, day).endsWith(QStringLiteral("0 ca · 0 HS")));
    // The message takes the place where the first start time would stand.
    EXPECT_EQ(week_text(1, 0), QStringLiteral("Chưa có ca học trong tuần này."));

    page->set_mode(QStringLiteral("day"));
    QTableWidget* day = page->day_view()->table();
    ASSERT_EQ(day->rowCount(), 1);
    EXPECT_EQ(day->item(0, 0)->text(), QStringLiteral("Không có ca học trong ngày này."));
    // The message row spans all seven columns, so a row count of 1 does not by itself mean one
    // session.
    EXPECT_EQ(day->columnSpan(0, 0), 7);

    page->set_mode(QStringLiteral("room"));
    EXPECT_EQ(page->room_view()->column_names(),
              (QStringList{QStringLiteral("P101"), QStringLiteral("P202")}));
    EXPECT_EQ(page->room_view()->findChildren<SessionBlock*>().size(), 0);
}

// Rows are keyed by exact start time: the two 08:00 classes share a Monday cell, while 08:15 gets
// a row of its own although it overlaps them. Day 0 of a slot is Monday, shown in column 1.
TEST_F(ScheduleViewTest, WeekGridSharesACellPerStartTimeAndDay) {
    const QString toan = add_class(QStringLiteral("Toán 6"));
    const QString anh = add_class(QStringLiteral("Anh văn 6"));
    const QString van = add_class(QStringLiteral("Văn 7"));
    const QString student = add_student(QStringLiteral("Học Viên A"));
    // Only one of the three classes has a student, hence "3 ca · 1 HS" in the Monday caption.
    ClassroomRepository().update(toan, Document{{QStringLiteral("student_ids"), ids({student})}});
    add_slot(toan, 0, QStringLiteral("P101"), QStringLiteral("08:00"), QStringLiteral("09:30"));
    add_slot(anh, 0, QStringLiteral("P102"), QStringLiteral("08:00"), QStringLiteral("09:30"));
    add_slot(van, 0, QStringLiteral("P103"), QStringLiteral("08:15"), QStringLiteral("09:45"));
    open_page(QStringLiteral("chu"));

    EXPECT_EQ(week_text(0, 1), QStringLiteral("Thứ 2\n15/06\n3 ca · 1 HS"));
    EXPECT_EQ(week_text(1, 0), QStringLiteral("08:00"));
    EXPECT_EQ(week_text(2, 0), QStringLiteral("08:15"));
    // Blocks in a cell are ordered by class name: Anh văn 6 comes first although Toán 6 was added
    // first.
    EXPECT_EQ(block_names(week_cell(1, 1)),
              (QStringList{QStringLiteral("Anh văn 6"), QStringLiteral("Toán 6")}));
    EXPECT_EQ(block_names(week_cell(2, 1)), (QStringList{QStringLiteral("Văn 7")}));
    // Tuesday at 08:00 still has a widget, only without blocks. With no widget there, block_names
    // would be handed a null pointer.
    EXPECT_TRUE(block_names(week_cell(1, 2)).isEmpty());

    // The filter narrows every view without a reload.
    const int reloads = page->reload_count();
    // Entry 0 stands for all classes, and the classes follow it in name order.
    QComboBox* filter = page->class_filter();
    EXPECT_EQ(filter->itemText(0), QStringLiteral("Tất cả lớp"));
    EXPECT_EQ(filter->itemText(1), QStringLiteral("Anh văn 6"));
    filter->setCurrentIndex(filter->findText(QStringLiteral("Văn 7")));
    // Hidden children are found too, so the blocks of the other classes must have left the view,
    // not merely become invisible.
    EXPECT_EQ(block_names(page->week_view()), (QStringList{QStringLiteral("Văn 7")}));
    EXPECT_EQ(page->reload_count(), reloads);
    reload();
    // The chosen class survives a reload.
    EXPECT_EQ(filter->currentText(), QStringLiteral("Văn 7"));
}

// The slots lie around 09:00 so that each status occurs once: one ended at 08:30, one starts at
// that very minute, and one starts at 13:00.
TEST_F(ScheduleViewTest, DayTableShowsTheStatusAtTheClock) {
    // The fixture's clock stands at 09:00 on Monday 15/06/2026.
    const QString toan =
        add_class(QStringLiteral("Toán 6"), Document{{QStringLiteral("teacher_id"), oid(an)}});
    add_slot(toan, 0, QStringLiteral("P101"), QStringLiteral("07:00"), QStringLiteral("08:30"));
    add_slot(toan, 0, QStringLiteral("P101"), QStringLiteral("09:00"), QStringLiteral("10:30"));
    add_slot(toan, 0, QString(), QStringLiteral("13:00"), QStringLiteral("14:30"));
    // A Tuesday slot, which must not appear among the three rows for Monday.
    add_slot(toan, 1, QStringLiteral("P101"), QStringLiteral("09:00"), QStringLiteral("10:30"));
    open_page(QStringLiteral("chu"));
    page->set_mode(QStringLiteral("day"));

    QTableWidget* table = page->day_view()->table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(column(table, 1), (QStringList{QStringLiteral("07:00 – 08:30"), QStringLiteral("09:00 – 10:30"),
                                             QStringLiteral("13:00 – 14:30")}));
    QStringList statuses;
    // The status is a widget placed in the cell, so it is read from its label and not through
    // column(), which reads table items.
    for (int row = 0; row < 3; ++row)
        statuses << table->cellWidget(row, 6)->findChild<QLabel*>()->text();
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Đã xong"), QStringLiteral("Đang học"),
                                     QStringLiteral("Sắp học")}));
    // Rooms and teachers are counted once each: three slots share one teacher, two share P101, and
    // the slot without a room adds none.
    EXPECT_EQ(page->day_view()->summary_label()->text(),
              QStringLiteral("3 ca học   ·   0 học sinh   ·   1 giáo viên   ·   1 phòng học"));

    // A slot without a room keeps a column of its own beside the registered rooms.
    add_room(QStringLiteral("P202"));
    // The room was added after the page loaded and reload is not called, so the switch of mode has
    // to bring it in. Registered rooms come first, then P101, which is known only from its slots,
    // then the column for slots without a room.
    page->set_mode(QStringLiteral("room"));
    EXPECT_EQ(page->room_view()->column_names(), (QStringList{QStringLiteral("P202"), QStringLiteral("P101"),
                                                              QStringLiteral("(Chưa gán phòng)")}));
}

// A slot in "p101" does not fall under the registered "P101". It gets a column of its own, and its
// block appears once.
TEST_F(ScheduleViewTest, RoomColumnsCompareNamesExactly) {
    add_room(QStringLiteral("P101"));
    const QString toan = add_class(QStringLiteral("Toán 6"));
    add_slot(toan, 0, QStringLiteral("p101"));
    open_page(QStringLiteral("chu"));
    page->set_mode(QStringLiteral("room"));
    EXPECT_EQ(page->room_view()->column_names(),
              (QStringList{QStringLiteral("P101"), QStringLiteral("p101")}));
    EXPECT_EQ(block_names(page->room_view()), (QStringList{QStringLiteral("Toán 6")}));
}

TEST_F(ScheduleViewTest, TeacherSeesOnlyOwnClasses) {
    // This class names its teacher in the `teacher_ids` list and the other one in the single
    // `teacher_id`, so membership in the list is enough to see a class.
    const QString own =
        add_class(QStringLiteral("Toán 6"), Document{{QStringLiteral("teacher_ids"), ids({an})}});
    const QString other =
        add_class(QStringLiteral("Văn 7"), Document{{QStringLiteral("teacher_id"), oid(binh)}});
    add_slot(own, 0, QStringLiteral("P101"));
    add_slot(other, 0, QStringLiteral("P102"));
    open_page(QStringLiteral("gv.an"));
    EXPECT_EQ(page->title_label()->text(), QStringLiteral("Lịch học của tôi"));
    EXPECT_EQ(block_names(page->week_view()), (QStringList{QStringLiteral("Toán 6")}));
    // The title depends on who is signed in: the owner gets the general one, the teacher the
    // personal one.
    open_page(QStringLiteral("chu"));
    EXPECT_EQ(page->title_label()->text(), QStringLiteral("Lịch học"));
}

// Works the detail dialog without showing it: first the student list, then an edit that would
// overlap another class in the same room.
TEST_F(ScheduleViewTest, DetailEditIntoAClashIsRefusedAndStudentsAreListed) {
    const QString toan = add_class(QStringLiteral("Toán 6"));
    const QString van = add_class(QStringLiteral("Văn 7"));
    const QString a = add_student(QStringLiteral("Nguyễn An"));
    const QString b = add_student(QStringLiteral("Trần Bình"));
    const QString gone = add_student(QStringLiteral("Lê Cũ"), false);
    // The stored order is kept in the list and the student who left is skipped without a gap in
    // the numbers: b, gone, a gives 1. Trần Bình and 2. Nguyễn An.
    ClassroomRepository().update(toan, Document{{QStringLiteral("student_ids"), ids({b, gone, a})}});
    add_slot(toan, 0, QStringLiteral("P101"), QStringLiteral("10:00"), QStringLiteral("11:00"));
    add_slot(van, 0, QStringLiteral("P101"), QStringLiteral("08:00"), QStringLiteral("09:30"));
    open_page(QStringLiteral("chu"));
    // Entries are ordered by start time, so Văn 7 at 08:00 precedes Toán 6 at 10:00 although it
    // was added later. The size is asserted because index 1 is read next.
    ASSERT_EQ(page->entries().size(), 2u);
    const TimetableEntry entry = page->entries()[1];
    ASSERT_EQ(entry.class_name, QStringLiteral("Toán 6"));

    ScheduleService service;
    SessionDetailDialog detail(entry, ActorScope::from_user(auth.current_user()), service, SESSION_UPCOMING,
                               QStringLiteral("15/06/2026"));
    detail.students_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Học sinh — Toán 6: 1. Trần Bình\n2. Nguyễn An"));

    // Must be set before the edit button is clicked, since that click opens the form and the
    // answer comes from the event loop. A start at 09:00 with the end left at 11:00 overlaps 08:00
    // to 09:30 in P101 by half an hour.
    answer_dialogs([](QDialog& dialog) {
        if (auto* form = dynamic_cast<ScheduleSlotDialog*>(&dialog)) {
            form->start_edit()->setTime(QTime(9, 0));
            return press(dialog, QStringLiteral("Lưu"));
        }
        // Any dialog other than the form, such as the clash message, is left to be rejected by the
        // hook.
        return false;
    });
    detail.edit_button()->click();
    EXPECT_TRUE(boxes().last().startsWith(QStringLiteral("Lỗi: Phát hiện trùng lịch với các lớp sau:")));
    // Read from the repository again to show that the refused edit changed nothing in the stored
    // slot.
    EXPECT_EQ(ScheduleRepository().find_by_id(entry.slot_id)->value(u"start_time").text(),
              QStringLiteral("10:00"));
}

}  // namespace
