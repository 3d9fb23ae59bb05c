/*
 * Drives the schedule editor through its own child widgets, found by object name, and reads the
 * outcome back as slot documents, weekdays and validation messages. The early tests work on the
 * form alone: the default row, how an added row derives from the one before it, and how loaded
 * slots are sorted and shown. The later ones call validate_slots(), which refuses missing rooms,
 * then bad times, then clashes between rows, and at last compares the rows with slots that the
 * fixture has stored for other classes. Rows are handled as raw pointers, so rows() has to be
 * called again after a change that adds or replaces them.
 */
#include "views/classes/class_schedule_draft_widget.h"

#include "core/document_helpers.h"
#include "models/classroom.h"
#include "models/schedule_slot.h"
#include "repositories/classroom_repository.h"
#include "repositories/schedule_repository.h"
#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// Carries no subject or notes, so loading has to cope with documents that lack these keys. Days
// count from 0 for Monday.
Document slot(int day, const char* start, const char* end, const char* room) {
    return Document{{"day_of_week", day}, {"start_time", start}, {"end_time", end}, {"room", room}};
}

// The editor's rows on screen, in order; a removed row may wait for the
// event loop before it goes, hidden.
QList<QFrame*> rows(const ClassScheduleDraftWidget& editor) {
    QList<QFrame*> shown;
    // isHidden() is asked rather than isVisible(): the tests do not show the editor, so no row
    // would count as visible, while isHidden() still tells a row that was hidden on purpose.
    for (QFrame* frame : editor.findChildren<QFrame*>(QStringLiteral("slotRow")))
        if (!frame->isHidden())
            shown << frame;
    return shown;
}

// Both the type and the object name must match. Otherwise the result is null, which the callers
// dereference directly, so renaming a widget in the editor means renaming it here.
template <typename T>
T* field(QFrame* row, const char* name) {
    return row->findChild<T*>(QString::fromLatin1(name));
}

// The order counts: a row's room list begins with an entry for no room, so the first name given
// here sits at index 1 and the second at index 2.
std::vector<Document> rooms(std::initializer_list<const char*> names) {
    std::vector<Document> docs;
    for (const char* name : names)
        docs.push_back(Document{{"name", name}});
    return docs;
}

}  // namespace

// Writes classes and slots straight through the repositories, so a test can set up a timetable
// without passing the checks it is about to exercise.
class ClassScheduleDraftWidgetTest : public ServerTest {
protected:
    // Builds a class of September 2026 in center_a and then sets `extra` over it, which is how a
    // test makes a finished class. Returns the id that add_slot() needs.
    QString add_class(const QString& name, const Document& extra = {}) {
        Document doc = build_classroom_doc(center_a, name, 9, 2026);
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        return ClassroomRepository().insert(doc);
    }

    // Only the room is filled in; the other optional slot fields keep their defaults. The texts
    // are read as UTF-8 because room names may hold Vietnamese letters.
    void add_slot(const QString& class_id, int day, const char* start, const char* end, const char* room) {
        ScheduleSlotFields fields;
        fields.room = QString::fromUtf8(room);
        Document doc = build_schedule_slot_doc(center_a, class_id, day, QString::fromUtf8(start),
                                               QString::fromUtf8(end), fields);
        ScheduleRepository().insert(doc);
    }

    // A scope put together by hand, with no login. Validation needs one to know whose classes to
    // compare with.
    ActorScope owner() const { return {UserRole::CENTER_OWNER, center_a, {}, user_id}; }
};

TEST_F(ClassScheduleDraftWidgetTest, ANewEditorHoldsOneDefaultRowThatCannotBeRemoved) {
    int changes = 0;
    ClassScheduleDraftWidget editor(
        {.rooms = rooms({"P1", "P2"}), .actor = owner(), .on_change = [&changes] { ++changes; }});
    // Drops whatever was reported during construction, so the counts below belong to the clicks
    // and edits alone.
    changes = 0;
    ASSERT_EQ(rows(editor).size(), 1);
    QFrame* row = rows(editor)[0];
    EXPECT_EQ(field<QComboBox>(row, "slotDay")->currentText(), QStringLiteral("Thứ 2"));
    // Two rooms and the entry for no room make three.
    EXPECT_EQ(field<QComboBox>(row, "slotRoom")->count(), 3);
    // Whole documents are compared, so subject and notes must be present as empty texts although
    // the row was never filled in.
    EXPECT_EQ(editor.get_schedule_slots(), (std::vector<Document>{Document{{"day_of_week", 0},
                                                                           {"start_time", "08:00"},
                                                                           {"end_time", "09:30"},
                                                                           {"room", ""},
                                                                           {"subject", ""},
                                                                           {"notes", ""}}}));
    // The untouched row is not yet acceptable, since it has no room. Messages number the rows from
    // 1.
    EXPECT_EQ(editor.validate_slots().message,
              QStringLiteral("Ca 1: chọn phòng học (bắt buộc để kiểm tra trùng lịch)."));

    // Removing the last row is refused with a box; the row stays and no change is reported.
    field<QPushButton>(row, "removeSlotButton")->click();
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Lỗi"));
    EXPECT_EQ(MessageBoxSeam::shown()[0].text, QStringLiteral("Cần ít nhất một ca học."));
    EXPECT_EQ(rows(editor).size(), 1);
    EXPECT_EQ(changes, 0);

    // Adding, removing and a new day may change the weekdays; times and rooms cannot.
    editor.findChild<QPushButton*>(QStringLiteral("addSlotButton"))->click();
    EXPECT_EQ(changes, 1);
    QFrame* second = rows(editor)[1];
    field<QTimeEdit>(second, "slotStart")->setTime(QTime(10, 0));
    // The new row has been given a start and a room by now, yet the count stays at 1, because
    // neither can alter the set of weekdays.
    field<QComboBox>(second, "slotRoom")->setCurrentIndex(2);
    EXPECT_EQ(changes, 1);
    // The added row began on day 1, one after the first row's day 0, so index 4 is a real change;
    // a combo box emits nothing when its index is set to the same value.
    field<QComboBox>(second, "slotDay")->setCurrentIndex(4);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(editor.get_weekdays(), (QList<int>{0, 4}));
    // `row` still points at a live widget, because the earlier attempt to remove it was refused.
    field<QPushButton>(row, "removeSlotButton")->click();
    // A widget given to deleteLater() goes only when its deferred delete event is handled. No
    // event loop runs here, so those events are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(editor.get_schedule_slots().size(), 1u);
    // What is left must be the second row, told apart by its room and its start of 10:00.
    EXPECT_EQ(editor.get_schedule_slots()[0].value(u"room"), Value("P2"));
    EXPECT_EQ(editor.get_schedule_slots()[0].value(u"start_time"), Value("10:00"));
}

// A new row takes the next day at the times and in the room of the row
// before it, so a week is set up by adding rows and changing little.
TEST_F(ClassScheduleDraftWidgetTest, ANewRowFollowsTheRowBeforeIt) {
    // No on_change is passed, so the editor must also work without a callback.
    ClassScheduleDraftWidget editor({.rooms = rooms({"P1", "P2"}), .actor = owner()});
    QFrame* first = rows(editor)[0];
    // Every value set here differs from the default row's, so a new row that started from the
    // defaults instead of copying would be noticed.
    field<QComboBox>(first, "slotDay")->setCurrentIndex(2);
    field<QTimeEdit>(first, "slotStart")->setTime(QTime(17, 30));
    field<QTimeEdit>(first, "slotEnd")->setTime(QTime(19, 0));
    field<QComboBox>(first, "slotRoom")->setCurrentIndex(2);
    editor.findChild<QPushButton*>(QStringLiteral("addSlotButton"))->click();
    ASSERT_EQ(rows(editor).size(), 2);
    QFrame* second = rows(editor)[1];
    EXPECT_EQ(field<QComboBox>(second, "slotDay")->currentIndex(), 3);
    EXPECT_EQ(field<QTimeEdit>(second, "slotStart")->time(), QTime(17, 30));
    EXPECT_EQ(field<QTimeEdit>(second, "slotEnd")->time(), QTime(19, 0));
    EXPECT_EQ(field<QComboBox>(second, "slotRoom")->currentText(), QStringLiteral("P2"));

    // After Sunday comes Monday.
    field<QComboBox>(second, "slotDay")->setCurrentIndex(6);
    editor.findChild<QPushButton*>(QStringLiteral("addSlotButton"))->click();
    // The third row follows the second, not the first: day 6 wraps round to 0, whereas the first
    // row's day 2 would have given 3.
    EXPECT_EQ(field<QComboBox>(rows(editor)[2], "slotDay")->currentIndex(), 0);
}

TEST_F(ClassScheduleDraftWidgetTest, LoadedSlotsAreOrderedByDayAndKeepRoomsThatAreNotListed) {
    int changes = 0;
    // No actor is given: loading and reading back need none.
    ClassScheduleDraftWidget editor({.rooms = rooms({"P1", "P2"}), .on_change = [&changes] { ++changes; }});
    changes = 0;
    // Given as days 3, 0 and 9, the rows must come out as 0, 3 and 9.
    editor.load_slots({slot(3, "18:00", "19:30", "Phòng cũ"), slot(0, "08:00", "09:30", "P2"),
                       slot(9, "25:00", "xx", "P1")});
    EXPECT_EQ(changes, 3);
    const QList<QFrame*> loaded = rows(editor);
    ASSERT_EQ(loaded.size(), 3);
    // A day outside the week sorts by its number but shows as Monday, a time
    // that is none as 08:00.
    EXPECT_EQ(field<QComboBox>(loaded[0], "slotDay")->currentText(), QStringLiteral("Thứ 2"));
    EXPECT_EQ(field<QComboBox>(loaded[0], "slotRoom")->currentIndex(), 2);
    EXPECT_EQ(field<QComboBox>(loaded[1], "slotDay")->currentText(), QStringLiteral("Thứ 5"));
    EXPECT_EQ(field<QComboBox>(loaded[1], "slotRoom")->currentText(), QStringLiteral("Phòng cũ"));
    // The unlisted room is kept as the combo box's text, so a room that has since left the list
    // survives an edit of the class.
    EXPECT_EQ(field<QComboBox>(loaded[1], "slotRoom")->count(), 3) << "a typed room joins no list";
    EXPECT_EQ(field<QTimeEdit>(loaded[2], "slotStart")->time(), QTime(8, 0));
    // The unreadable end falls back to 08:00 as well, not to the default row's 09:30, so the two
    // times are equal.
    EXPECT_EQ(field<QTimeEdit>(loaded[2], "slotEnd")->time(), QTime(8, 0));

    const std::vector<Document> slot_docs = editor.get_schedule_slots();
    EXPECT_EQ(slot_docs[1].value(u"room"), Value("Phòng cũ"));
    EXPECT_EQ(slot_docs[1].value(u"day_of_week"), Value(3));
    EXPECT_EQ(slot_docs[1].value(u"start_time"), Value("18:00"));
    // Three rows give two weekdays: the row loaded with day 9 now stands on Monday, and 0, 3, 0 is
    // reported sorted and without the repeat.
    EXPECT_EQ(editor.get_weekdays(), (QList<int>{0, 3}));

    // Loading nothing does not empty the editor; it goes back to one default row, which ends at
    // 09:30.
    editor.load_slots({});
    EXPECT_EQ(rows(editor).size(), 1);
    EXPECT_EQ(editor.get_schedule_slots()[0].value(u"end_time"), Value("09:30"));
}

TEST_F(ClassScheduleDraftWidgetTest, ChecksRoomsOfEveryRowBeforeTimesAndFindsClashesInTheForm) {
    struct Case {
        const char* what;
        std::vector<Document> slot_docs;
        QString message;  // empty: accepted
    };
    // The clash is described by the day, times and room of the first of the two rows, with the
    // room as that row spells it.
    const QString in_form_clash = QStringLiteral(
        "Phát hiện trùng lịch phòng/giờ:\n• Trong form: Thứ 3 08:00-09:30 trùng phòng «P1»\n\n"
        "Vui lòng điều chỉnh phòng hoặc khung giờ.");
    // Two slots clash when each starts before the other ends: 09:00 lies before 09:30, whereas
    // 08:00-09:00 and 09:00-10:00 merely touch. The case with faults in rows 1 and 3 shows that
    // rooms are checked over all rows before the first time is looked at.
    const Case cases[] = {
        {"rooms equal but for case and a blank",
         {slot(1, "08:00", "09:30", "P1"), slot(1, "09:00", "10:00", "p1 ")},
         in_form_clash},
        {"touching times", {slot(1, "08:00", "09:00", "P1"), slot(1, "09:00", "10:00", "p1 ")}, {}},
        {"same times on another day", {slot(1, "08:00", "09:30", "P1"), slot(2, "08:00", "09:30", "P1")}, {}},
        {"a missing room of row 3 before a bad time of row 1",
         {slot(0, "09:00", "09:00", "P1"), slot(1, "08:00", "09:00", "P1"), slot(2, "08:00", "09:00", " ")},
         QStringLiteral("Ca 3: chọn phòng học (bắt buộc để kiểm tra trùng lịch).")},
        {"an end that is the start",
         {slot(0, "08:00", "09:00", "P1"), slot(1, "10:00", "10:00", "P1")},
         QStringLiteral("Ca 2: Giờ kết thúc (10:00) phải sau giờ bắt đầu (10:00).")},
    };
    for (const Case& c : cases) {
        ClassScheduleDraftWidget editor({.rooms = rooms({"P1"}), .actor = owner()});
        // The rows' order is the loaded order sorted by day, as the cases are.
        editor.load_slots(c.slot_docs);
        const ServiceResult result = editor.validate_slots();
        EXPECT_EQ(result.ok, c.message.isEmpty()) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        // check_conflicts() gives the same message for a missing room or a bad time too, not just
        // for clashes.
        EXPECT_EQ(editor.check_conflicts().message, c.message) << c.what;
    }

    // The slot itself is complete and clashes with nothing in the form, so the refusal comes from
    // the missing actor alone.
    ClassScheduleDraftWidget without_actor({.rooms = rooms({"P1"})});
    without_actor.load_slots({slot(0, "08:00", "09:00", "P1")});
    EXPECT_EQ(without_actor.validate_slots().message,
              QStringLiteral("Không xác định được phạm vi dữ liệu để kiểm tra trùng lịch."));
}

TEST_F(ClassScheduleDraftWidgetTest, OtherRunningClassesClashButTheEditedClassDoesNot) {
    const QString edited = add_class(QStringLiteral("Toán A"));
    add_slot(edited, 0, "08:00", "09:30", "P1");
    const QString other = add_class(QStringLiteral("Văn B"));
    add_slot(other, 2, "17:00", "18:30", "P2");
    const QString finished = add_class(QStringLiteral("Đã xong"), Document{{"class_status", "finished"}});
    add_slot(finished, 4, "08:00", "09:30", "P1");
    const std::vector<Document> own = ScheduleRepository().find_by_class(edited);

    // The loaded slot equals the one stored for this class, so without exclude_class_id it would
    // clash with itself. No room list is given either, so P1 is kept as an unlisted room.
    ClassScheduleDraftWidget editing({.actor = owner(), .exclude_class_id = edited});
    editing.load_slots(own);
    EXPECT_TRUE(editing.validate_slots().ok) << editing.validate_slots().message.toStdString();
    // A finished class's slots are free again.
    editing.add_slot(slot(4, "08:00", "09:30", "P1"));
    EXPECT_TRUE(editing.validate_slots().ok);

    // A name given in class_names replaces the stored one in the message. «Toán A» is not in the
    // map and appears under its stored name.
    ClassScheduleDraftWidget fresh(
        {.actor = owner(), .class_names = {{other, QStringLiteral("Văn B (12)")}}});
    // The first row overlaps 08:00-09:30 in P1 from 09:00, the second 17:00-18:30 in P2 from
    // 18:00. The message lists both clashes, with the times and room of the stored slots rather
    // than those typed in the form.
    fresh.load_slots({slot(0, "09:00", "10:00", "p1"), slot(2, "18:00", "19:00", "P2")});
    EXPECT_EQ(fresh.validate_slots().message,
              QStringLiteral("Phát hiện trùng lịch với các lớp sau:\n"
                             "• Trùng cùng phòng với lớp «Toán A» — Thứ 2 08:00-09:30, phòng P1\n"
                             "• Trùng cùng phòng với lớp «Văn B (12)» — Thứ 4 17:00-18:30, phòng P2\n\n"
                             "Vui lòng điều chỉnh phòng hoặc khung giờ."));
}
