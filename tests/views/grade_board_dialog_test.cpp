/*
 * Checks the score matrix of a class and the dialog that edits its averaging formula. The tests
 * store score columns through the fixture, open a dialog on the same grades service, and compare
 * the shown text with what the service then returns. File choosers and message boxes are answered
 * by seams, so an answer has to be set before the call that opens the box. The formula tests share
 * a class with three columns and switch between a plain mean and weights that must total 100.
 */
#include "views/learning/grade_board_dialog.h"
#include "support/automatic_dialogs.h"
#include "support/return_keys.h"
#include "views/learning/grade_formula_dialog.h"

#include "reports/xlsx_fixture.h"
#include "views/learning_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The helpers read the matrix as text and find a student's row by name, so the tests do not depend
// on the order in which the students are listed.
class GradeBoardDialogTest : public LearningFixture {
protected:
    QStringList headers(const QTableWidget* table) const {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column)
            texts << table->horizontalHeaderItem(column)->text();
        return texts;
    }
    QString cell(const QTableWidget* table, const QString& name, int column) const {
        return table->item(row_of(table, name), column)->text();
    }
};

TEST_F(GradeBoardDialogTest, ShowsScoresDashesAndTwoDecimalAverages) {
    // These scores give one student of each kind: hoa has 9.0 and 8.0, so (9 + 8) / 2 = 8.50; minh
    // has only 8.0, so 8.00 rather than 4.00; the third student has no score and gets a dash
    // instead of a zero.
    add_column(cls, QStringLiteral("Miệng"), QDate(2026, 6, 1), {{hoa, 9.0}, {minh, 8.0}});
    add_column(cls, QStringLiteral("Giữa kỳ"), QDate(2026, 6, 10), {{hoa, 8.0}});

    GradeBoardDialog board(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(board.windowTitle(), QStringLiteral("Bảng điểm — Tiếng Anh A1"));
    const QTableWidget* matrix = board.matrix();
    const QStringList shown = headers(matrix);
    // Five columns are name, contact, the two score columns and the average, which puts the
    // average at index 4 below.
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown.front(), QStringLiteral("Họ tên"));
    EXPECT_EQ(shown.back(), QStringLiteral("ĐTB"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Miệng\n(01/06/2026)")));
    // The order of the two score columns is not fixed here, so each is looked up by its header,
    // which joins name and date with a line break.
    const int oral_col = int(shown.indexOf(QStringLiteral("Miệng\n(01/06/2026)")));
    const int mid_col = int(shown.indexOf(QStringLiteral("Giữa kỳ\n(10/06/2026)")));

    EXPECT_EQ(cell(matrix, QStringLiteral("Phạm Thu Hoa"), oral_col), QStringLiteral("9.0"));
    EXPECT_EQ(cell(matrix, QStringLiteral("Phạm Thu Hoa"), 4), QStringLiteral("8.50"));
    EXPECT_EQ(cell(matrix, QStringLiteral("Đỗ Văn Minh"), mid_col), QStringLiteral("—"));
    EXPECT_EQ(cell(matrix, QStringLiteral("Đỗ Văn Minh"), 4), QStringLiteral("8.00"))
        << "a missing score does not count";
    EXPECT_EQ(cell(matrix, QStringLiteral("Vũ Ngọc Lan"), 4), QStringLiteral("—"));
    EXPECT_EQ(matrix->rowCount(), 3);

    QStringList buttons;
    for (const QPushButton* button : board.column_buttons())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Sửa: Miệng")));
    EXPECT_EQ(board.formula_label()->text(), QStringLiteral("Công thức: Trung bình cộng (2 cột)"));
}

TEST_F(GradeBoardDialogTest, ReturnAsksForNoFile) {
    add_column(cls, QStringLiteral("Miệng"), QDate(2026, 6, 1), {{hoa, 9.0}});
    GradeBoardDialog board(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    expect_return_opens_no_file(board, "Bảng điểm");
}

TEST_F(GradeBoardDialogTest, AClassWithoutColumnsShowsOnlyNamesPhonesAndDashes) {
    GradeBoardDialog board(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(headers(board.matrix()),
              QStringList({QStringLiteral("Họ tên"), QStringLiteral("Liên hệ"), QStringLiteral("ĐTB")}));
    EXPECT_EQ(board.matrix()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_TRUE(board.column_buttons().isEmpty());
    EXPECT_EQ(cell(board.matrix(), QStringLiteral("Phạm Thu Hoa"), 2), QStringLiteral("—"));
    EXPECT_EQ(board.formula_label()->text(), QStringLiteral("Công thức: Trung bình cộng (0 cột)"));

    GradeFormulaDialog formula(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    // With no columns there is nothing to weigh, so save() must stop with a warning.
    formula.save();
    EXPECT_EQ(last_warning(), QStringLiteral("Lớp chưa có cột điểm nào."));
}

TEST_F(GradeBoardDialogTest, ImportsAFileOfAnotherClassOnlyOnceConfirmed) {
    using Rows = QList<QList<Value>>;
    const QString path = files.filePath(QStringLiteral("nhap.xlsx"));
    // The sheet opens with the class name, the date and the column names, then an empty row, the
    // table header and one student. Its class, Văn B, is not the one the board shows, and that
    // mismatch is what makes the import ask first.
    ASSERT_TRUE(write_rows_workbook(path, QList<Rows>{Rows{{"Tên lớp", "Văn B"},
                                                           {"Ngày", "05/06/2026"},
                                                           {"Cột 1", "Nói"},
                                                           {"Cột 2", "Viết"},
                                                           {},
                                                           {"Họ tên", "SĐT", "Nói", "Viết"},
                                                           {"Phạm Thu Hoa", "", 8, 7}}}));
    GradeBoardDialog board(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));

    // Both answers are set before import_excel(), which opens its boxes during the call, and they
    // are set again before the second import.
    MessageBoxSeam::set_next_answer(QStringLiteral("Không"));
    FileChooserSeam::set_next_answer(path);
    board.import_excel();
    EXPECT_EQ(last_box().kind, MessageBoxSeam::Kind::Question);
    EXPECT_TRUE(columns_of(cls).empty()) << "declined: nothing imported";
    // Three columns are name, contact and average, so the declined import added none.
    EXPECT_EQ(board.matrix()->columnCount(), 3);

    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    FileChooserSeam::set_next_answer(path);
    board.import_excel();
    EXPECT_EQ(FileChooserSeam::requests().back().title, QStringLiteral("Chọn file Excel điểm"));
    EXPECT_EQ(last_box().title, QStringLiteral("Kết quả"));
    EXPECT_EQ(last_box().text, QStringLiteral("Đã lưu 2 cột điểm."));
    EXPECT_EQ(board.matrix()->columnCount(), 5) << "the new columns show after the reload";

    // A file the service refuses leaves the board as it was.
    FileChooserSeam::set_next_answer(files.filePath(QStringLiteral("khong-co.xlsx")));
    // Nothing in this test creates the file named here, so the import fails on reading it. The
    // column count of 5 must survive the error.
    board.import_excel();
    EXPECT_EQ(last_box().title, QStringLiteral("Lỗi"));
    EXPECT_EQ(board.matrix()->columnCount(), 5);
}

class GradeFormulaDialogTest : public LearningFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because the columns below need its class and student.
        LearningFixture::SetUp();
        for (const char* name : {"Miệng", "15 phút", "Giữa kỳ"})
            add_column(cls, QString::fromUtf8(name), TODAY, {{hoa, 8.0}});
    }
    // Reads the weight cells, which sit in table column 2, from top to bottom.
    static QStringList weights(const GradeFormulaDialog& dialog) {
        QStringList texts;
        for (int row = 0; row < dialog.table()->rowCount(); ++row)
            texts << dialog.table()->item(row, 2)->text();
        return texts;
    }
    // Goes through the combo box rather than setting the mode directly, so the dialog reacts as it
    // does to a user's choice. Index 1 is the weighted mode and index 0 the plain mean.
    static void choose_weighted(GradeFormulaDialog& dialog, bool weighted) {
        dialog.mode_combo()->setCurrentIndex(weighted ? 1 : 0);
    }
};

TEST_F(GradeFormulaDialogTest, WeightedModeSpreadsOneHundredOverTheTickedColumns) {
    GradeFormulaDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(weights(dialog), QStringList({"0", "0", "0"}));
    EXPECT_EQ(dialog.total_label()->text(), QStringLiteral("Trung bình cộng: không cần nhập hệ số."));
    choose_weighted(dialog, true);
    // 100 / 3 is 33 with 1 left over, and the first row takes the remainder: 34 + 33 + 33 = 100.
    // Three times 33 would stop at 99, which save() refuses.
    EXPECT_EQ(weights(dialog), QStringList({"34", "33", "33"}));
    EXPECT_EQ(dialog.total_label()->text(), QStringLiteral("Tổng hệ số: 100% (nên bằng 100%)"));
    choose_weighted(dialog, false);
    choose_weighted(dialog, true);
    EXPECT_EQ(weights(dialog), QStringList({"34", "33", "33"})) << "a second switch spreads nothing";
}

TEST_F(GradeFormulaDialogTest, TypedWeightsAreWholeNumbersHeldToTheRange) {
    // A weight is trimmed, read as a whole number and held to 0..100. Text that is not a whole
    // number, decimals included, reads as 0. A number too long for a qint64 still reads as 100, so
    // overflow counts as too large and not as unreadable.
    const struct {
        const char* typed;
        qint64 read;
    } cases[] = {{"150", 100}, {"-5", 0},   {"abc", 0},
                 {"12,5", 0},  {"12.5", 0}, {"", 0},
                 {" 40 ", 40}, {"+7", 7},   {"99999999999999999999999", 100}};
    for (const auto& c : cases)
        EXPECT_EQ(read_weight_text(QString::fromUtf8(c.typed)), c.read) << c.typed;

    GradeFormulaDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    choose_weighted(dialog, true);
    dialog.table()->item(0, 2)->setText(QStringLiteral("150"));
    EXPECT_EQ(dialog.table()->item(0, 2)->text(), QStringLiteral("100")) << "the cell takes the read value";
    // Scores accept a comma as the decimal sign, but weights do not: 12,5 becomes 0 here, neither
    // 12 nor 125.
    dialog.table()->item(1, 2)->setText(QStringLiteral("12,5"));
    EXPECT_EQ(dialog.table()->item(1, 2)->text(), QStringLiteral("0"));
}

TEST_F(GradeFormulaDialogTest, WeightsThatDoNotMakeOneHundredAreRefused) {
    GradeFormulaDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    choose_weighted(dialog, true);
    // Unticking the third row takes its share of 33 out of the sum, so the typed values give 50 +
    // 40 = 90.
    dialog.included_box(2)->setChecked(false);
    dialog.table()->item(0, 2)->setText(QStringLiteral("50"));
    dialog.table()->item(1, 2)->setText(QStringLiteral("40"));
    EXPECT_EQ(dialog.total_label()->text(), QStringLiteral("Tổng hệ số: 90% (nên bằng 100%)"));
    EXPECT_TRUE(dialog.total_label()->styleSheet().contains(QStringLiteral("#DC2626")));
    dialog.save();
    EXPECT_EQ(last_warning(), QStringLiteral("Tổng hệ số phải bằng 100% (hiện tại: 90%)."));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // A class without a saved formula reads as the plain mean, so this mode shows that the refused
    // weights never reached the service.
    EXPECT_EQ(grades.get_grade_formula(owner, cls).mode, FORMULA_MODE_AVERAGE) << "nothing saved";

    // With no row ticked the total could not be 100 either, yet the warning must name the missing
    // selection, so that check has to come before the one on the total.
    for (int row = 0; row < 3; ++row)
        dialog.included_box(row)->setChecked(false);
    dialog.save();
    EXPECT_EQ(last_warning(), QStringLiteral("Chọn ít nhất một cột điểm để tính trung bình."));
}

TEST_F(GradeFormulaDialogTest, SavesTheRowsInOrderWithZeroForUntickedOnes) {
    GradeFormulaDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    choose_weighted(dialog, true);
    dialog.table()->item(0, 2)->setText(QStringLiteral("60"));
    dialog.table()->item(1, 2)->setText(QStringLiteral("40"));
    // The switch to weighted mode had given this row 33; unticked, it must be stored as 0.
    dialog.included_box(2)->setChecked(false);
    dialog.save();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << last_warning().toStdString();
    const GradeFormula weighted = grades.get_grade_formula(owner, cls);
    EXPECT_EQ(weighted.mode, FORMULA_MODE_WEIGHTED);
    // Unticked columns are stored too, in table order. The size is asserted first because the
    // lines below index into the vector.
    ASSERT_EQ(weighted.columns.size(), 3u);
    EXPECT_EQ(weighted.columns[0].weight, 60);
    EXPECT_EQ(weighted.columns[1].weight, 40);
    EXPECT_FALSE(weighted.columns[2].included);
    EXPECT_EQ(weighted.columns[2].weight, 0);

    // A plain mean keeps the ticked weights as they stand, whatever their total.
    GradeFormulaDialog again(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    // A new dialog starts from the stored formula, not from a fresh split of 34, 33 and 33.
    EXPECT_EQ(weights(again), QStringList({"60", "40", "0"}));
    choose_weighted(again, false);
    // The third column joins with weight 0, which is no obstacle in this mode because no total is
    // checked.
    again.included_box(2)->setChecked(true);
    again.save();
    ASSERT_EQ(again.result(), QDialog::Accepted);
    const GradeFormula mean = grades.get_grade_formula(owner, cls);
    EXPECT_EQ(mean.mode, FORMULA_MODE_AVERAGE);
    // The weight stays in the store although the mean does not use it.
    EXPECT_EQ(mean.columns[0].weight, 60);
    EXPECT_TRUE(mean.columns[2].included);
}

}  // namespace
