/*
 * Opens the learning page as different users over a seeded store and checks its filters, class
 * table, board buttons and report tab. Every test goes through open_as, which signs in, builds the
 * view on the shared auth and returns once the first load has ended. Classes therefore have to be
 * stored before open_as to be in the first rows; one stored later shows up only after a reload.
 * Boards open as message boxes, so their answer is queued in MessageBoxSeam before the action that
 * opens them.
 */
#include "views/learning/learning_view.h"

#include "support/wait.h"
#include "views/learning/grade_report_panel.h"
#include "views/learning_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

class LearningViewTest : public LearningFixture {
protected:
    // Signs in, builds the page and waits for its first load.
    void open_as(const QString& username) {
        // Called for its effect on auth, which has to hold this user before the view loads; the
        // returned scope is dropped.
        actor_of(username);
        view = std::make_unique<LearningView>(auth);
        view->refresh();
        // The load ends after refresh() has returned. The report title is the signal because it
        // gets text even when there is no class to list, where waiting for rows would time out.
        ASSERT_TRUE(wait_until([this] { return !view->report_panel()->title_label()->text().isEmpty(); }));
    }
    // Cell texts in row order. Each row needs an item in that column, so the buttons of column 5
    // are read through cellWidget() instead.
    QStringList column(int index) const {
        QStringList texts;
        for (int row = 0; row < view->class_table()->rowCount(); ++row)
            texts << view->class_table()->item(row, index)->text();
        return texts;
    }
    void TearDown() override {
        // The view works on the fixture's auth, so it goes before the base class tears down.
        view.reset();
        LearningFixture::TearDown();
    }

    std::unique_ptr<LearningView> view;
};

TEST_F(LearningViewTest, AFirstVisitInMarchFiltersOnThatYearAndMonth) {
    // Replaces the fixture's June 2026 until the test ends. It has to be in place before open_as,
    // where the page picks its default filters.
    const ScopedClock march{[] { return DateTime::from_civil(2025, 3, 10, 9).msecs(); }};
    add_class(QStringLiteral("Anh tháng 3"),
              Document{{QStringLiteral("class_month"), 3},
                       {QStringLiteral("class_year"), 2025},
                       {QStringLiteral("school_year"), QStringLiteral("2025")},
                       {QStringLiteral("semester"), QStringLiteral("Tháng 03")}});
    open_as(QStringLiteral("chu"));
    EXPECT_EQ(view->year_combo()->currentText(), QStringLiteral("2025"));
    EXPECT_EQ(view->year_combo()->itemText(1), QStringLiteral("2025")) << "put first after the all item";
    EXPECT_EQ(view->semester_combo()->currentText(), QStringLiteral("Tháng 03"));
    EXPECT_EQ(view->semester_combo()->itemText(0), QStringLiteral("Tất cả"));
    EXPECT_EQ(column(0), QStringList({QStringLiteral("Anh tháng 3")}));

    // Index 0 is the "all" item in both boxes. With both filters lifted the fixture's class joins
    // the March one, so the table goes from one row to two.
    view->year_combo()->setCurrentIndex(0);
    view->semester_combo()->setCurrentIndex(0);
    ASSERT_TRUE(wait_until([this] { return view->class_table()->rowCount() == 2; }));
    EXPECT_TRUE(column(0).contains(QStringLiteral("Tiếng Anh A1")));
}

TEST_F(LearningViewTest, ListsTeachersCountsAndABoardButtonPerClass) {
    // The only student on this roster is inactive and no teacher is named, which gives the count
    // of 0 and the dash below.
    add_class(QStringLiteral("Không GV"), Document{{QStringLiteral("student_ids"), ids({gone})}});
    open_as(QStringLiteral("chu"));
    ASSERT_EQ(view->class_table()->rowCount(), 2);
    const int english = row_of(view->class_table(), QStringLiteral("Tiếng Anh A1"));
    const int bare = row_of(view->class_table(), QStringLiteral("Không GV"));
    // The roster holds four ids and one is inactive, so 3. Two ids are in teacher_ids, yet the
    // teacher cell shows one name.
    EXPECT_EQ(view->class_table()->item(english, 3)->text(), QStringLiteral("3")) << "active students only";
    EXPECT_EQ(view->class_table()->item(english, 4)->text(), QStringLiteral("Nguyễn Văn An"));
    EXPECT_EQ(view->class_table()->item(bare, 3)->text(), QStringLiteral("0"));
    EXPECT_EQ(view->class_table()->item(bare, 4)->text(), QStringLiteral("—"));
    // "&&" shows one "&" rather than marking a shortcut key.
    EXPECT_EQ(view->tabs()->tabText(1).replace(QStringLiteral("&&"), QStringLiteral("&")),
              QStringLiteral("📊  Tổng hợp & Báo cáo"));
    EXPECT_EQ(view->report_panel()->class_filter()->count(), 3) << "the report tab has the same classes";
}

TEST_F(LearningViewTest, ATeacherSeesOnlyTheClassesThatNameTheirProfile) {
    add_class(QStringLiteral("Lớp của Cường"), Document{{QStringLiteral("teacher_id"), oid(cuong)}});
    // Another teacher is the main one here; being listed in teacher_ids is enough for the class to
    // show.
    add_class(QStringLiteral("Lớp phụ của An"), Document{{QStringLiteral("teacher_id"), oid(cuong)},
                                                         {QStringLiteral("teacher_ids"), ids({cuong, an})}});
    open_as(QStringLiteral("gv.an"));
    QStringList names = column(0);
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("Lớp phụ của An"), QStringLiteral("Tiếng Anh A1")}));
}

TEST_F(LearningViewTest, ATeacherWithoutAProfileSeesNothing) {
    add_user(QStringLiteral("gv.moi"), UserRole::TEACHER, center);
    open_as(QStringLiteral("gv.moi"));
    EXPECT_EQ(view->class_table()->rowCount(), 0);
    EXPECT_EQ(view->report_panel()->title_label()->text(),
              QStringLiteral("Chưa có dữ liệu điểm cho bộ lọc hiện tại (chỉ lớp đang hoạt động)."));
}

TEST_F(LearningViewTest, ClosingABoardWithCloseReloadsThePage) {
    open_as(QStringLiteral("chu"));
    // Stored after the load, so the table keeps one row until something reloads it.
    add_class(QStringLiteral("Lớp mới"));
    MessageBoxSeam::set_next_answer(MessageBoxSeam::DISMISS);
    view->open_board(0);
    // There is no change to wait for, so events run for a while to let a reload, if one had
    // started, bring in the second row.
    run_events_for(50);
    EXPECT_EQ(view->class_table()->rowCount(), 1) << "a board closed from its title bar reloads nothing";
    MessageBoxSeam::set_next_answer(QStringLiteral("Đóng"));
    view->open_board(0);
    ASSERT_TRUE(wait_until([this] { return view->class_table()->rowCount() == 2; }));
}

// The buttons come a batch at a time after the rows: each row still gets
// its own, opening the board of that row's class.
TEST_F(LearningViewTest, EveryRowGetsTheBoardButtonOfItsClass) {
    for (const char* name : {"Lớp B", "Lớp C", "Lớp D"})
        add_class(QString::fromUtf8(name));
    open_as(QStringLiteral("chu"));
    QTableWidget* table = view->class_table();
    ASSERT_EQ(table->rowCount(), 4);
    // open_as can return before the buttons exist. An empty table would pass this check at once,
    // which is why the row count is asserted first.
    ASSERT_TRUE(wait_until([table] {
        for (int row = 0; row < table->rowCount(); ++row)
            if (!table->cellWidget(row, 5) || !table->cellWidget(row, 5)->findChild<QPushButton*>())
                return false;
        return true;
    }));
    for (int row = 0; row < table->rowCount(); ++row) {
        const size_t before = MessageBoxSeam::shown().size();
        // A dismissed board reloads nothing, so the rows and their buttons stay the same
        // throughout the loop.
        MessageBoxSeam::set_next_answer(MessageBoxSeam::DISMISS);
        table->cellWidget(row, 5)->findChild<QPushButton*>()->click();
        // Boxes pile up in shown() from row to row, hence the count relative to before; it also
        // proves that back() is the box of this click.
        ASSERT_EQ(MessageBoxSeam::shown().size(), before + 1);
        EXPECT_EQ(MessageBoxSeam::shown().back().title,
                  QStringLiteral("Bảng điểm — ") + table->item(row, 0)->text());
    }
}

}  // namespace
