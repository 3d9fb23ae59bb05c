// Names, lesson labels and contents that look like markup are shown as they
// were typed on the class, session, timetable and attendance screens.

#include "services/attendance_service.h"
#include "services/schedule_service.h"
#include "support/wait.h"
#include "views/attendance/attendance_session_dialog.h"
#include "views/classes/classes_view.h"
#include "views/lesson_fixture.h"
#include "views/lessons/attendance_matrix_dialog.h"
#include "views/lessons/class_detail_dialog.h"
#include "views/lessons/select_session_dialog.h"
#include "views/schedule/session_detail_dialog.h"
#include "views/schedule/timetable_views.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTextDocument>

namespace {

// Each value is wrapped in a real HTML tag, so a widget that treats it as rich text would drop the
// tag and show something other than what was typed.
const QString CLASS_NAME = QStringLiteral("<b>Lớp A</b>");
const QString TEACHER = QStringLiteral("<i>Cô Hoa</i>");
const QString ROOM = QStringLiteral("<u>P1</u>");
const QString SUBJECT = QStringLiteral("<s>Toán</s>");
const QString LABEL = QStringLiteral("<h1>Buổi 1</h1>");
// An image tag carries no text of its own, so as markup it would vanish from the words on screen
// instead of merely changing their style.
const QString CONTENT = QStringLiteral("<img src=\"/etc/hosts\"> Ôn tập");

// Every label under `root` that holds `text` shows it as plain text, and one does.
void expect_plain_labels(const QWidget& root, const QString& text) {
    // Counts the matches, because the loop would otherwise pass without checking anything when the
    // text is not on the screen.
    int found = 0;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->text().contains(text))
            continue;
        ++found;
        // Automatic detection, the default of a QLabel, is not enough: it would take these strings
        // for rich text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_GT(found, 0) << "no label shows " << text.toStdString();
}

// The text that a tooltip puts on the screen.
QString shown_tooltip(const QString& tooltip) {
    // Qt decides in the same way whether a tooltip is rich text. Markup is rendered and read back
    // as plain text, so an escaped name comes out as typed, while an unescaped <h1>Buổi 1</h1>
    // would come out as "Buổi 1".
    if (!Qt::mightBeRichText(tooltip))
        return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

// Stores a class, its teacher and one lesson whose texts all look like markup, for the screens
// that load their data themselves.
class PlainTextLabelsTest : public LessonFixture {
protected:
    void SetUp() override {
        LessonFixture::SetUp();
        teacher = profile(TEACHER);
        evil = add_class(CLASS_NAME, Document{{QStringLiteral("student_ids"), ids({hoa, minh})},
                                              {QStringLiteral("teacher_id"), oid(teacher)},
                                              {QStringLiteral("teacher_ids"), ids({teacher})}});
        lesson = add_curriculum(evil, 1, CONTENT, LABEL);
        actor = actor_of(QStringLiteral("chu"));
    }

    // Built by hand for the timetable widgets, which take a ready entry. It repeats the stored
    // class's id, name, teacher and two students.
    TimetableEntry entry() const {
        TimetableEntry shown;
        shown.class_id = evil;
        shown.class_name = CLASS_NAME;
        shown.day_of_week = 0;
        shown.start_time = QStringLiteral("08:00");
        shown.end_time = QStringLiteral("09:30");
        shown.room = ROOM;
        shown.subject = SUBJECT;
        shown.teacher_name = TEACHER;
        shown.student_count = 2;
        return shown;
    }

    QString teacher, evil, lesson;
    ActorScope actor;
};

TEST_F(PlainTextLabelsTest, StoredTextIsShownAsTyped) {
    {
        // The helper's failures point at its own lines, so the trace tells which screen was being
        // checked.
        SCOPED_TRACE("class screen");
        const ClassDetailDialog dialog(auth, actor, evil, *ClassroomRepository().find_by_id(evil),
                                       {.curriculum_session_id = lesson, .session_day = TODAY});
        // The hint describes the selected lesson, so the lesson is selected first; the content is
        // then also found among the labels.
        dialog.session_combo()->setCurrentIndex(dialog.session_combo()->findData(lesson));
        EXPECT_EQ(dialog.session_hint()->text(), QStringLiteral("Buổi hiện tại: %1. %2").arg(LABEL, CONTENT));
        for (const QString& text : {CLASS_NAME, TEACHER, CONTENT})
            expect_plain_labels(dialog, text);
    }
    {
        SCOPED_TRACE("session picker");
        const SelectSessionDialog dialog(actor, evil, CLASS_NAME);
        expect_plain_labels(dialog, CLASS_NAME);
        EXPECT_EQ(dialog.curriculum_table()->item(0, 1)->text(), LABEL);
        // The content cell is checked through its tooltip, since a tooltip is where Qt would turn
        // the text into markup.
        EXPECT_EQ(shown_tooltip(dialog.curriculum_table()->item(0, 2)->toolTip()), CONTENT);
    }
    {
        SCOPED_TRACE("timetable cell, day table and detail");
        const SessionBlock block(entry(), QStringLiteral("15/06/2026"));
        for (const QString& text : {CLASS_NAME, TEACHER, ROOM})
            expect_plain_labels(block, text);
        // Kept to compare with the day table, whose tooltip for the same entry must read the same.
        const QString tooltip = shown_tooltip(block.toolTip());
        EXPECT_TRUE(tooltip.startsWith(CLASS_NAME + u'\n')) << tooltip.toStdString();
        EXPECT_TRUE(tooltip.endsWith(QStringLiteral("Phòng: %1\nMôn: %2").arg(ROOM, SUBJECT)))
            << tooltip.toStdString();

        DayTimetable day;
        day.set_data({entry()}, TODAY);
        expect_plain_labels(day, CLASS_NAME);
        EXPECT_EQ(shown_tooltip(day.table()->item(0, 2)->toolTip()), tooltip);

        ScheduleService schedule;
        const SessionDetailDialog detail(entry(), actor, schedule);
        for (const QString& text : {CLASS_NAME, TEACHER, ROOM, SUBJECT})
            expect_plain_labels(detail, text);
    }
    {
        SCOPED_TRACE("attendance dialogs");
        // Declared before the dialogs that receive it, so it is destroyed after them.
        AttendanceService attendance;
        const AttendanceSessionDialog roll(attendance, actor, evil, CLASS_NAME);
        roll.curriculum_combo()->setCurrentIndex(roll.curriculum_combo()->findData(lesson));
        EXPECT_EQ(roll.hint_label()->text(), QStringLiteral("Giáo trình: %1. %2").arg(LABEL, CONTENT));
        expect_plain_labels(roll, CONTENT);

        // Recorded before the matrix is built, so that the lesson has a column; its label is
        // expected in the tooltip of header 2.
        add_taught(evil, {TODAY, LABEL});
        const AttendanceMatrixDialog matrix(attendance, actor, evil, CLASS_NAME);
        EXPECT_EQ(shown_tooltip(matrix.matrix()->horizontalHeaderItem(2)->toolTip()), LABEL);
    }
    {
        SCOPED_TRACE("classes page");
        ClassesView page(auth);
        // Read before the refresh, so the wait ends only on a reload that finishes after this
        // point.
        const int before = page.reload_count();
        page.refresh();
        ASSERT_TRUE(wait_until([&] { return page.reload_count() > before; }));
        const QTableWidget* table = page.table();
        int row = 0;
        // The row is looked up by name, so the test does not depend on how the classes are
        // ordered.
        while (row < table->rowCount() && table->item(row, 1)->text() != CLASS_NAME)
            ++row;
        // Stops the test when the class is not listed, because item() would return null for a row
        // past the end.
        ASSERT_LT(row, table->rowCount());
        EXPECT_TRUE(shown_tooltip(table->item(row, 1)->toolTip()).contains(CLASS_NAME));
        EXPECT_TRUE(shown_tooltip(table->item(row, 1)->toolTip()).contains(TEACHER));
    }
}

}  // namespace
