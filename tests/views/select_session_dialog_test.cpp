/*
 * Drives the dialog in which a lesson is picked from a class's curriculum, checking which items
 * are locked, which one is preselected and what confirming yields. Taught sessions must be stored
 * before the dialog is built, because its tables and locks are ready as soon as it is constructed.
 * A closed session locks the curriculum item it names by id, or those sharing its label when it
 * has no id. These locks then decide the preselection, the line describing it and whether confirm
 * accepts.
 */
#include "views/lessons/select_session_dialog.h"

#include "views/lesson_fixture.h"
#include "views/personnel_view_fixture.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

// The class starts with three curriculum items in rows 0 to 2, labelled Buổi 1 to Buổi 3 after
// their numbers, and no test needs to add them itself.
class SelectSessionDialogTest : public LessonFixture {
protected:
    // The base set-up runs first because it provides `cls`, to which the items are attached.
    void SetUp() override {
        LessonFixture::SetUp();
        s1 = add_curriculum(cls, 1, QStringLiteral("Chào hỏi"));
        s2 = add_curriculum(cls, 2, QStringLiteral("Gia đình"));
        s3 = add_curriculum(cls, 3, QStringLiteral("Trường học"));
        actor = actor_of(QStringLiteral("chu"));
    }

    // The dialog is neither shown nor executed, so its result reads Rejected until something
    // accepts it. Changes stored after this call call for a new dialog.
    std::unique_ptr<SelectSessionDialog> open() {
        return std::make_unique<SelectSessionDialog>(actor, cls, QStringLiteral("Tiếng Anh A1"));
    }

    // A row counts as locked when its first cell cannot be selected, so that cell must exist.
    static bool locked(const QTableWidget* table, int row) {
        return !(table->item(row, 0)->flags() & Qt::ItemIsSelectable);
    }

    ActorScope actor;
    QString s1, s2, s3;
};

// Either a teacher's note or the ended flag closes a session. The first case has only a note, the
// second only the flag, and the third has neither and locks nothing.
TEST_F(SelectSessionDialogTest, ClosedSessionsLockByCurriculumIdElseByLabel) {
    // `taught` is the one session stored for the case, and `locked_rows` are row indexes, so row 1
    // is Buổi 2. A lock sign or a tick is part of the label text shown.
    struct Case {
        const char* name;
        Taught taught;
        std::vector<int> locked_rows;
        QStringList shown_labels;
    };
    // Taught sessions are added per case; the ids are known only after SetUp.
    const std::vector<Case> cases{
        {"an id locks that item only, whatever its label",
         {TODAY.addDays(-7), QStringLiteral("Buổi 1"), s2, QStringLiteral("Tốt"), false},
         {1},
         {QStringLiteral("✓  Buổi 1"), QStringLiteral("🔒  Buổi 2 · Đã kết thúc"), QStringLiteral("Buổi 3")}},
        {"without an id every item of the label is locked",
         {TODAY.addDays(-7), QStringLiteral("Buổi 3"), {}, {}, true},
         {2},
         {QStringLiteral("Buổi 1"), QStringLiteral("Buổi 2"), QStringLiteral("🔒  Buổi 3 · Đã kết thúc")}},
        {"an open session only marks its label as taught",
         {TODAY.addDays(-7), QStringLiteral("Buổi 2")},
         {},
         {QStringLiteral("Buổi 1"), QStringLiteral("✓  Buổi 2"), QStringLiteral("Buổi 3")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sessions left from the previous case would lock or tick rows in this one, so the class
        // is cleared before each.
        AttendanceRepository().delete_many(Document{{QStringLiteral("class_id"), oid(cls)}});
        add_taught(cls, c.taught);
        const auto dialog = open();
        QTableWidget* table = dialog->curriculum_table();
        EXPECT_EQ(table_column(table, 1), c.shown_labels);
        // Rows that should stay open are checked as well, so a lock reaching too far fails: in the
        // first case the session is labelled Buổi 1 but names s2, and row 0 must only be ticked.
        for (int row = 0; row < table->rowCount(); ++row) {
            const bool expected =
                std::find(c.locked_rows.begin(), c.locked_rows.end(), row) != c.locked_rows.end();
            EXPECT_EQ(locked(table, row), expected) << row;
            if (expected) {
                EXPECT_EQ(table->item(row, 2)->toolTip(),
                          QStringLiteral("Buổi đã kết thúc và có nhận xét — không chọn lại."));
                EXPECT_EQ(table->item(row, 1)->foreground().color(), QColor(QStringLiteral("#94A3B8")));
            }
        }
    }
}

// The fourth item carries the label Buổi 2 explicitly, so one closed session without an id closes
// both s2 and its twin.
TEST_F(SelectSessionDialogTest, SeveralItemsOfOneLabelAllLockTogether) {
    const QString twin = add_curriculum(cls, 4, QStringLiteral("Ôn tập"), QStringLiteral("Buổi 2"));
    add_taught(cls, {TODAY.addDays(-3), QStringLiteral("Buổi 2"), {}, QStringLiteral("Đã dạy xong"), false});
    const auto dialog = open();
    EXPECT_EQ(dialog->closed_curriculum_ids(), (QSet<QString>{s2, twin}));
    // The two counters count different things: four curriculum items with two locked here, but one
    // taught session with one locked below.
    EXPECT_EQ(dialog->curriculum_count()->text(), QStringLiteral("4 buổi · 2 đã khóa"));
    EXPECT_EQ(dialog->taught_count()->text(), QStringLiteral("1 buổi · 1 đã khóa"));
    // The suggestion (Buổi 1) is open, so it is selected.
    EXPECT_EQ(dialog->selected_id(), s1);
    EXPECT_EQ(dialog->selection_line()->text(), QStringLiteral("Đã chọn: Buổi 1. Chào hỏi"));
}

// Each item is closed in a different way: by id with the ended flag, by id with a note, and by
// label alone.
TEST_F(SelectSessionDialogTest, EveryItemClosedLeavesNothingToEnter) {
    add_taught(cls, {TODAY.addDays(-14), QStringLiteral("Buổi 1"), s1, {}, true});
    add_taught(cls, {TODAY.addDays(-7), QStringLiteral("Buổi 2"), s2, QStringLiteral("Ổn"), false});
    add_taught(cls, {TODAY.addDays(-1), QStringLiteral("Buổi 3"), {}, {}, true});
    const auto dialog = open();
    EXPECT_TRUE(dialog->selected_id().isEmpty());
    EXPECT_EQ(dialog->selection_line()->text(),
              QStringLiteral("Không còn buổi nào chưa kết thúc để vào lớp."));
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(locked(dialog->curriculum_table(), row));

    // With nothing selected, confirming shows an error and does not accept the dialog.
    dialog->confirm();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")),
              QStringLiteral("Chọn buổi học trong giáo trình. Gắn giáo trình cho lớp nếu chưa có."));

    // A closed taught row refuses too, and leaves the day alone.
    dialog->select_taught_session(0);
    EXPECT_EQ(last_shown_text(QStringLiteral("Buổi đã kết thúc")),
              QStringLiteral("Buổi học này đã kết thúc và có nhận xét, không thể chọn lại."));
    // The three sessions were all taught before today, so taking over the date of any of them
    // would show here.
    EXPECT_EQ(dialog->date_field()->date(), TODAY);
}

// The label Buổi 1 counts as untaught while its item s1 is locked, so the choice moves on to s2,
// the first item still open.
TEST_F(SelectSessionDialogTest, ClosedSuggestionFallsBackToTheFirstOpenItem) {
    // The suggestion is the first label nobody taught (Buổi 1), but an ended
    // session points at it by id under another label.
    add_taught(cls, {TODAY.addDays(-7), QStringLiteral("Buổi học bù"), s1, {}, true});
    const auto dialog = open();
    EXPECT_EQ(dialog->selected_id(), s2);
    dialog->confirm();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const SessionSelection selection = dialog->get_selection();
    EXPECT_EQ(selection.curriculum_session_id, s2);
    EXPECT_EQ(selection.label, QStringLiteral("Buổi 2"));
    // The date was not touched, so the selection carries today's.
    EXPECT_EQ(selection.day, TODAY);
}

// The taught session is neither ended nor annotated, which leaves it free to be picked again. Its
// three records differ in status, and each of the columns 2 to 4 counts one student.
TEST_F(SelectSessionDialogTest, SearchFiltersCurriculumRowsAndATaughtPickClearsIt) {
    add_taught(cls, {QDate(2026, 6, 1),
                     QStringLiteral("Buổi 3"),
                     {},
                     {},
                     false,
                     {record(hoa, ATTENDANCE_PRESENT), record(minh, ATTENDANCE_TRIAL),
                      record(lan, ATTENDANCE_EXCUSED)}});
    const auto dialog = open();
    EXPECT_EQ(table_column(dialog->taught_table(), 0), QStringList{QStringLiteral("01/06/2026")});
    EXPECT_EQ(table_column(dialog->taught_table(), 2), QStringList{QStringLiteral("1")});
    EXPECT_EQ(table_column(dialog->taught_table(), 3), QStringList{QStringLiteral("1")});
    EXPECT_EQ(table_column(dialog->taught_table(), 4), QStringList{QStringLiteral("1")});

    // Spaces around the search text and its capitals, accented ones included, are ignored, so it
    // matches Gia đình in row 1.
    dialog->search_field()->setText(QStringLiteral("  GIA ĐÌNH "));
    EXPECT_EQ(dialog->curriculum_count()->text(), QStringLiteral("1/3 buổi"));
    // Filtered rows are hidden and not removed, so row indexes keep their meaning while a search
    // is active.
    QTableWidget* table = dialog->curriculum_table();
    EXPECT_TRUE(table->isRowHidden(0));
    EXPECT_FALSE(table->isRowHidden(1));
    EXPECT_TRUE(table->isRowHidden(2));

    // The session has no id, so its label Buổi 3 leads to s3. That row is hidden by the search,
    // which is why the pick has to clear the field before the selection can be seen, and the date
    // moves to the day taught.
    dialog->select_taught_session(0);
    EXPECT_TRUE(dialog->search_field()->text().isEmpty());
    EXPECT_FALSE(table->isRowHidden(2));
    EXPECT_EQ(dialog->selected_id(), s3);
    EXPECT_EQ(dialog->date_field()->date(), QDate(2026, 6, 1));
    EXPECT_EQ(dialog->curriculum_count()->text(), QStringLiteral("3 buổi"));
}

// The class belongs to another teacher and does have a curriculum item, so the empty lists come
// from what this actor may see and not from missing data.
TEST_F(SelectSessionDialogTest, ClassOutOfSightGivesEmptyLists) {
    const ActorScope teacher = actor_of(QStringLiteral("gv.an"));
    const QString other =
        add_class(QStringLiteral("Lớp của người khác"), Document{{QStringLiteral("teacher_id"), oid(cuong)}});
    add_curriculum(other, 1);
    // Built directly, because open() is tied to the fixture's own actor and class.
    SelectSessionDialog dialog(teacher, other, QStringLiteral("Lớp của người khác"));
    EXPECT_EQ(dialog.curriculum_table()->rowCount(), 0);
    EXPECT_EQ(dialog.taught_count()->text(), QStringLiteral("Chưa có"));
    EXPECT_EQ(dialog.selection_line()->text(),
              QStringLiteral("Không còn buổi nào chưa kết thúc để vào lớp."));
    EXPECT_EQ(dialog.plan_line()->text(), QStringLiteral("Giáo trình: Chưa gắn"));
}

}  // namespace
