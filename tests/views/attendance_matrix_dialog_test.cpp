/*
 * Checks the dialog that shows a class's attendance in two tabs: a matrix of students by sessions
 * with counts and a footer, and a list of sessions with an edit button on each row. Tests store
 * students, a class and sessions, then build the dialog and compare its tables with counts worked
 * out by hand. The buttons go through an editor function installed for the whole program, so the
 * fixture clears it around each test. The last test overrides the available screen area to measure
 * the layout on small screens.
 */
#include "views/lessons/attendance_matrix_dialog.h"

#include "services/attendance_service.h"
#include "support/layout_checks.h"
#include "views/lesson_tools_fixture.h"
#include "widgets/dialog_utils.h"
#include "widgets/styles.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

namespace {

class AttendanceMatrixTest : public LessonToolsTest {
protected:
    // An earlier test that built the pages may have left the program's editor
    // installed; each test starts without one.
    void SetUp() override {
        LessonToolsTest::SetUp();
        set_attendance_session_editor({});
    }
    void TearDown() override {
        // A test's editor captures its local variables by reference, so it must not stay installed
        // once the test body has returned.
        set_attendance_session_editor({});
        LessonToolsTest::TearDown();
    }
    // The class name is fixed whatever id is given: tests that open Văn 7 or the empty class still
    // pass Toán 6 and judge the tables alone.
    std::unique_ptr<AttendanceMatrixDialog> open(const QString& class_id) {
        return std::make_unique<AttendanceMatrixDialog>(attendance, actor, class_id,
                                                        QStringLiteral("Toán 6"));
    }
    AttendanceService attendance;
};

// These headings follow the last session column, so the counts begin at column 2 + sessions:
// column 6 with four sessions, column 2 with none.
const QStringList COUNT_HEADERS{QStringLiteral("Đi học"), QStringLiteral("Nghỉ có phép"),
                                QStringLiteral("Học thử"), QStringLiteral("Nghỉ không phép")};

TEST_F(AttendanceMatrixTest,
       MidMonthJoinerIsBlankAndUncountedBeforeJoiningAndTheFooterCountsPresentAndTrial) {
    // An takes part from 01/03 and Bình from 15/03. The records mix full words with the short
    // forms x and p, and both kinds must lead to the same marks and counts.
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString binh = student(QStringLiteral("Trần Bình"));
    const QString toan =
        add_class(QStringLiteral("Toán 6"),
                  {{"student_ids", ids({an, binh})},
                   {"student_joined_at", Document{{an, "01/03/2026"}, {binh, "15/03/2026"}}}});
    // Stored out of order; a present record before the join day must not count.
    session(toan, DateTime::from_civil(2026, 3, 15), QStringLiteral("Buổi 3"),
            {{an, QStringLiteral("trial")}, {binh, QStringLiteral("x")}});
    session(toan, DateTime::from_civil(2026, 3, 1), QStringLiteral("Buổi 1"),
            {{an, QStringLiteral("present")}, {binh, QStringLiteral("present")}});
    // Only An gets a record here. Bình has joined by this day, so the missing record has to show
    // up as an unexcused absence for him.
    session(toan, DateTime::from_civil(2026, 3, 22), QStringLiteral("Buổi 4"), {{an, QStringLiteral("p")}},
            QStringLiteral("Ôn tập"));
    session(toan, DateTime::from_civil(2026, 3, 8), QStringLiteral("Buổi 2"), {{an, QStringLiteral("late")}});

    auto dialog = open(toan);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Lịch sử điểm danh — Toán 6"));
    EXPECT_EQ(dialog->tabs()->tabText(0), QStringLiteral("Bảng điểm danh (HV × buổi)"));
    EXPECT_EQ(dialog->tabs()->tabText(1), QStringLiteral("Theo buổi (sửa)"));
    const QTableWidget* matrix = dialog->matrix();
    // Each session heading is day and month over the label, in order of day although the sessions
    // were stored as 15, 1, 22 and 8 March.
    EXPECT_EQ(table_headers(matrix),
              QStringList({QStringLiteral("STT"), QStringLiteral("Họ tên"), QStringLiteral("01/03\nBuổi 1"),
                           QStringLiteral("08/03\nBuổi 2"), QStringLiteral("15/03\nBuổi 3"),
                           QStringLiteral("22/03\nBuổi 4")}) +
                  COUNT_HEADERS);
    EXPECT_EQ(matrix->horizontalHeaderItem(2)->toolTip(), QStringLiteral("Buổi 1"));
    // Six characters give 20 + 7 * 6 = 62 px, which is raised to the minimum of 72.
    EXPECT_EQ(matrix->columnWidth(2), 72);
    // Two students and the footer row.
    ASSERT_EQ(matrix->rowCount(), 3);

    // Students come in store order, which is their insertion order here.
    const int a = table_column(matrix, 1).indexOf(QStringLiteral("Nguyễn An"));
    const int b = table_column(matrix, 1).indexOf(QStringLiteral("Trần Bình"));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // An's records are present, late, trial and p. Late shares the X of present, so the matrix
    // does not tell the two apart.
    const QStringList a_marks{cell_label(matrix, a, 2), cell_label(matrix, a, 3), cell_label(matrix, a, 4),
                              cell_label(matrix, a, 5)};
    EXPECT_EQ(a_marks, QStringList({"X", "X", "T", "P"}));
    // Bình's stored present on 01/03 stays hidden because it lies before his join day. The join
    // day itself counts, hence X on 15/03, and 22/03 has no record, hence the dash.
    const QStringList b_marks{cell_label(matrix, b, 2), cell_label(matrix, b, 3), cell_label(matrix, b, 4),
                              cell_label(matrix, b, 5)};
    EXPECT_EQ(b_marks, QStringList({"", "", "X", QStringLiteral("—")}));
    for (const int column : {2, 3}) {
        // The visible mark is a label inside a cell widget, while the table item under it carries
        // the status in UserRole. Both are checked because they are set separately.
        const QLabel* blank = matrix->cellWidget(b, column)->findChild<QLabel*>();
        EXPECT_TRUE(blank->styleSheet().contains(QStringLiteral("#FEF3C7"))) << "amber before the join day";
        EXPECT_TRUE(blank->toolTip().isEmpty());
        EXPECT_EQ(matrix->item(b, column)->data(Qt::UserRole).toString(), ATTENDANCE_NOT_ENROLLED);
    }
    EXPECT_EQ(matrix->cellWidget(b, 5)->findChild<QLabel*>()->toolTip(), QStringLiteral("Nghỉ không phép"));
    EXPECT_EQ(matrix->cellWidget(a, 4)->findChild<QLabel*>()->toolTip(), QStringLiteral("Học thử (T)"));

    // Present, excused, trial, absent per student; the blank days count nowhere.
    EXPECT_EQ(row_texts(matrix, a).mid(6), QStringList({"2", "1", "1", "0"}));
    EXPECT_EQ(row_texts(matrix, b).mid(6), QStringList({"1", "0", "0", "1"}));
    // The footer follows the same join rule: 01/03 counts 1 although two present records are
    // stored. 15/03 gives 2 from a trial and a present, and 22/03 gives 0.
    EXPECT_EQ(row_texts(matrix, 2), QStringList({"", QStringLiteral("Tổng đi học / buổi (X+T)"), "1", "1",
                                                 "2", "0", "", "", "", ""}));
    EXPECT_TRUE(matrix->item(2, 1)->font().bold());

    const QTableWidget* list = dialog->session_table();
    ASSERT_EQ(list->rowCount(), 4);
    // Day, label, teacher note, records, present records only (trial is not counted there).
    EXPECT_EQ(row_texts(list, 2).mid(0, 5),
              QStringList({"15/03/2026", QStringLiteral("Buổi 3"), "", "2", "1"}));
    // The list counts stored records, so 22/03 has 1 although two students were enrolled: Bình's
    // absence exists in the matrix alone.
    EXPECT_EQ(row_texts(list, 3).mid(0, 5),
              QStringList({"22/03/2026", QStringLiteral("Buổi 4"), QStringLiteral("Ôn tập"), "1", "0"}));
}

TEST_F(AttendanceMatrixTest, HeadingsAndOrderForSameDayLabelsUnreadableDaysAndEmptyClasses) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString toan = add_class(QStringLiteral("Toán 6"), {{"student_ids", ids({an})}});
    // Both sessions fall on one day and are stored with the evening first; the headings must order
    // them by label, Ca chiều before Ca tối.
    session(toan, DateTime::from_civil(2026, 3, 1), QStringLiteral("Ca tối"), {});
    session(toan, DateTime::from_civil(2026, 3, 1), QStringLiteral("Ca chiều"),
            {{an, QStringLiteral("present")}});
    // The helper takes a real date, so the session is stored with a valid day first and the day is
    // then overwritten with plain text through the repository.
    const QString odd = session(toan, DateTime::from_civil(2026, 3, 2), QStringLiteral("Lạ"), {});
    Document unreadable{{"session_date", "không rõ"}};
    AttendanceRepository().update(oid(odd), unreadable);

    auto dialog = open(toan);
    const QStringList headers = table_headers(dialog->matrix());
    EXPECT_EQ(headers.mid(2, 2),
              QStringList({QStringLiteral("01/03\nCa chiều"), QStringLiteral("01/03\nCa tối")}));
    // An unreadable day is headed by the word alone, without its label. Its position is left open
    // by looking for it anywhere in the headings.
    EXPECT_TRUE(headers.contains(QStringLiteral("Ngày")));
    // 15 characters of tooltip: 20 + 7 * 15 = 125 px, within 72..140.
    EXPECT_EQ(AttendanceMatrixDialog::session_column_width(QStringLiteral("Buổi 12/03/2026")), 125);
    // 27 characters would give 20 + 7 * 27 = 209 px, cut to 140. The empty label below gives 20,
    // raised to 72.
    EXPECT_EQ(AttendanceMatrixDialog::session_column_width(QStringLiteral("Một buổi học có tên rất dài")),
              140);
    EXPECT_EQ(AttendanceMatrixDialog::session_column_width(QString()), 72);

    // Students without sessions: the count columns and the footer label only.
    const QString van = add_class(QStringLiteral("Văn 7"), {{"student_ids", ids({an})}});
    auto no_sessions = open(van);
    EXPECT_EQ(table_headers(no_sessions->matrix()),
              QStringList({QStringLiteral("STT"), QStringLiteral("Họ tên")}) + COUNT_HEADERS);
    // One student and the footer, even though there is no session to total.
    ASSERT_EQ(no_sessions->matrix()->rowCount(), 2);
    EXPECT_EQ(row_texts(no_sessions->matrix(), 0).mid(2), QStringList({"0", "0", "0", "0"}));
    EXPECT_EQ(no_sessions->matrix()->item(1, 1)->text(), QStringLiteral("Tổng đi học / buổi (X+T)"));

    auto empty = open(add_class(QStringLiteral("Lớp trống")));
    // Without students the footer row goes too, so the matrix is empty and not a lone total.
    EXPECT_EQ(empty->matrix()->rowCount(), 0);
    EXPECT_EQ(empty->session_table()->rowCount(), 0);
}

TEST_F(AttendanceMatrixTest, OpensASessionThroughTheInstalledEditorAndReloadsAfterASave) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString toan =
        add_class(QStringLiteral("Toán 6"),
                  {{"student_ids", ids({an})}, {"student_joined_at", Document{{an, "01/03/2026"}}}});
    const QString first = session(toan, DateTime::from_civil(2026, 3, 1), QStringLiteral("Buổi 1"), {});

    auto unwired = open(toan);
    // No editor is installed at this point, so the button is there but disabled.
    EXPECT_FALSE(unwired->session_table()->cellWidget(0, 5)->findChild<QPushButton*>()->isEnabled());

    QStringList opened;
    // Stands in for the editor: it records what it was given and stores a second session itself.
    // Returning true tells the dialog that something was saved, which is what makes it reload.
    set_attendance_session_editor([&](QWidget*, AttendanceService&, const ActorScope& who,
                                      const QString& class_id, const QString& class_name,
                                      const QString& session_id) {
        EXPECT_EQ(who.user_id, actor.user_id);
        opened << class_id << class_name << session_id;
        session(toan, DateTime::from_civil(2026, 3, 8), QStringLiteral("Buổi 2"),
                {{an, QStringLiteral("present")}});
        return true;
    });
    auto dialog = open(toan);
    QPushButton* button = dialog->session_table()->cellWidget(0, 5)->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Xem / Sửa"));
    button->click();
    // The session id must be that of the clicked row, and the class id and name those the dialog
    // was opened with.
    EXPECT_EQ(opened, QStringList({toan, QStringLiteral("Toán 6"), first}));
    EXPECT_EQ(dialog->session_table()->rowCount(), 2) << "reloaded after the save";
    // Row 1 is the footer below the single student, and column 3 is the new session of 08/03,
    // where An's present counts 1.
    EXPECT_EQ(dialog->matrix()->item(1, 3)->text(), QStringLiteral("1"));
}

// The dialog opens maximized; restored down to its minimum on a 1024x640 or
// a 1366x768 laptop, its sessions' table still shows every column and each
// row's button whole, without scrolling sideways.
TEST_F(AttendanceMatrixTest, RestoredToItsMinimumTheSessionsTableKeepsItsColumns) {
    const QString an = student(QStringLiteral("Nguyễn An"));
    const QString toan = add_class(QStringLiteral("Toán 6"), {{"student_ids", ids({an})}});
    // Days 2, 5, 8 and so on up to 23 give eight rows, each with a long note that competes with
    // the other columns for width.
    for (int day = 2; day <= 23; day += 3)
        session(toan, DateTime::from_civil(2026, 3, day), QStringLiteral("Buổi %1").arg(day),
                {{an, QStringLiteral("present")}}, QStringLiteral("Lớp học tốt, ôn từ vựng bài %1").arg(day));
    for (const QRect& area : {QRect(0, 0, 1024, 640), QRect(0, 0, 1366, 768)}) {
        SCOPED_TRACE(area.width());
        // Set before the dialog is built, so that the dialog can fit its minimum size to this
        // area.
        set_available_screen_area(area);
        auto dialog = open(toan);
        // Fonts and padding from the program's style sheet change the widths, so measuring without
        // it would prove little.
        dialog->setStyleSheet(global_style());
        // The sessions' table is on the second tab, which has to be current for its geometry to be
        // laid out and measured.
        dialog->tabs()->setCurrentIndex(1);
        layout_checks::show_restored(*dialog);
        EXPECT_LE(dialog->minimumWidth(), area.width() - 24);
        EXPECT_LE(dialog->minimumHeight(), area.height() - 24);
        layout_checks::settle_at(dialog.get(), dialog->minimumSize());
        QTableWidget* list = dialog->session_table();
        // A scroll bar maximum of 0 means there is nothing to scroll to: the columns fit the
        // viewport.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        for (int row = 0; row < list->rowCount(); ++row) {
            const QPushButton* button = list->cellWidget(row, 5)->findChild<QPushButton*>();
            ASSERT_NE(button, nullptr);
            // Maps the button's right edge into the viewport; an edge beyond the viewport's width
            // would mean the button is cut off.
            EXPECT_LE(button->mapTo(list->viewport(), QPoint(button->width(), 0)).x(),
                      list->viewport()->width())
                << row;
        }
        dialog->hide();
    }
    // The override is not tied to the dialog, so it is lifted here for the tests that follow.
    set_available_screen_area(std::nullopt);
}

}  // namespace
