/*
 * Covers the two forms in which a teacher types scores: one for a single column, new or edited,
 * and one for three columns at once. The tests fill the fields, call save() and read the stored
 * columns back, or check that a refusal stored nothing. Names are trimmed, and scores may use a
 * comma or a point. Other tests follow the keyboard focus as Return moves through the fields,
 * write the Excel template through the file seam, and measure where the fields sit in their rows.
 */
#include "views/learning/grade_entry_dialogs.h"

#include "reports/grade_templates.h"
#include "support/automatic_dialogs.h"
#include "support/return_keys.h"
#include "views/learning_fixture.h"

#include "widgets/styles.h"

#include <QApplication>
#include <QDateEdit>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

class GradeEntryDialogTest : public LearningFixture {};

TEST_F(GradeEntryDialogTest, SavesTypedScoresInPointFormOnTodaysColumn) {
    GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Nhập điểm — Tiếng Anh A1"));
    EXPECT_EQ(dialog.date_field()->date(), TODAY);
    // The date is shown but locked; a new column goes under the current day, which the fixture
    // sets to 15 June 2026.
    EXPECT_FALSE(dialog.date_field()->isEnabled());
    ASSERT_EQ(dialog.table()->rowCount(), 3) << "the inactive student gets no row";

    // The blanks around the name must be gone from the stored column, or later matching by name
    // would see two different names.
    dialog.name_field()->setText(QStringLiteral("  Miệng "));
    // The decimal comma is stored as a number: 8,5 becomes 8.5.
    dialog.score_field(row_of(dialog.table(), QStringLiteral("Phạm Thu Hoa")))
        ->setText(QStringLiteral("8,5"));
    dialog.score_field(row_of(dialog.table(), QStringLiteral("Đỗ Văn Minh")))->setText(QStringLiteral("-2"));
    dialog.score_field(row_of(dialog.table(), QStringLiteral("Vũ Ngọc Lan")))->setText(QStringLiteral(" "));
    dialog.save();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::vector<Document> columns = columns_of(cls);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].value(u"grade_name").text(), QStringLiteral("Miệng"));
    EXPECT_EQ(GradeService::format_grade_date(columns[0].value(u"grade_date")), QStringLiteral("15/06/2026"));
    EXPECT_DOUBLE_EQ(record_of(columns[0], hoa)->value(u"score").as_double(), 8.5);
    EXPECT_DOUBLE_EQ(record_of(columns[0], minh)->value(u"score").as_double(), -2.0) << "no range applies";
    // The student still has a record in the column; only the score inside it is null. A stored 0
    // would pull the average down.
    EXPECT_TRUE(record_of(columns[0], lan)->value(u"score").is_null()) << "blank is no score";
}

TEST_F(GradeEntryDialogTest, RefusesAnyScoreThatIsNotOneFiniteNumber) {
    // Each entry fails in its own way: two separators, no number at all, an inner blank, or a
    // value that is not finite. 1e999 has the form of a number but is beyond the range of a
    // double, so testing the form alone would let it through.
    for (const char* typed : {"8,5,1", "abc", "8.5.1", "nan", "inf", "1e999", "8 5"}) {
        // Clears the boxes of the previous pass, since the same warning text is expected each time
        // and an old one would hide a missing one. Automatic answers are switched on again after
        // the reset.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
        dialog.name_field()->setText(QStringLiteral("Miệng"));
        // The first row holds a valid score, so the empty store below shows that one bad field
        // blocks the whole column.
        dialog.score_field(0)->setText(QStringLiteral("7"));
        dialog.score_field(1)->setText(QString::fromUtf8(typed));
        dialog.save();
        EXPECT_EQ(last_warning(), QStringLiteral("Điểm không hợp lệ cho học viên.")) << typed;
        EXPECT_NE(dialog.result(), QDialog::Accepted) << typed;
        EXPECT_TRUE(columns_of(cls).empty()) << typed << ": nothing is saved";
    }
}

TEST_F(GradeEntryDialogTest, RefusesAMissingNameFirst) {
    GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    // The form has two faults, no name and a bad score. The warning expected below is the one for
    // the name, so that check runs first.
    dialog.score_field(0)->setText(QStringLiteral("abc"));
    dialog.save();
    EXPECT_EQ(last_warning(), QStringLiteral("Nhập tên điểm."));
    EXPECT_TRUE(columns_of(cls).empty());
}

TEST_F(GradeEntryDialogTest, EditKeepsHiddenNotesOfShownStudentsAndDropsLeftOnes) {
    const QDate last_week(2026, 6, 8);
    // Each student has a note, which the form does not show. One of them, gone, is no longer
    // active, and the column carries a note of its own.
    const QString column = add_column(cls, QStringLiteral("Giữa kỳ"), last_week,
                                      {{hoa, 9.0, QStringLiteral("Bài làm tốt")},
                                       {minh, 6.5, QStringLiteral("Cần cố gắng")},
                                       {gone, 5.0, QStringLiteral("Đã nghỉ")}},
                                      QStringLiteral("Ghi chú cột"));

    // The column id as last argument turns the form into an edit of that column; without it the
    // form starts a new one.
    GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"), column);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa điểm — Tiếng Anh A1"));
    EXPECT_EQ(dialog.name_field()->text(), QStringLiteral("Giữa kỳ"));
    EXPECT_EQ(dialog.date_field()->date(), last_week) << "an edit keeps the column's day";
    const int hoa_row = row_of(dialog.table(), QStringLiteral("Phạm Thu Hoa"));
    const int minh_row = row_of(dialog.table(), QStringLiteral("Đỗ Văn Minh"));
    // Stored scores come back with a point and at least one decimal, so 9.0 is not shortened to 9.
    EXPECT_EQ(dialog.score_field(hoa_row)->text(), QStringLiteral("9.0"));
    EXPECT_EQ(dialog.score_field(minh_row)->text(), QStringLiteral("6.5"));

    // Only this score changes. The notes have to be carried over from the stored column by
    // student, because no field in the form holds them.
    dialog.score_field(minh_row)->setText(QStringLiteral("7,25"));
    dialog.save();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << last_warning().toStdString();

    const std::vector<Document> columns = columns_of(cls);
    ASSERT_EQ(columns.size(), 1u);
    const Document& saved = columns[0];
    EXPECT_EQ(record_of(saved, hoa)->value(u"note").text(), QStringLiteral("Bài làm tốt"));
    EXPECT_EQ(record_of(saved, minh)->value(u"note").text(), QStringLiteral("Cần cố gắng"));
    EXPECT_DOUBLE_EQ(record_of(saved, minh)->value(u"score").as_double(), 7.25);
    EXPECT_FALSE(record_of(saved, gone).has_value()) << "a student who left drops out of an edited column";
    // Only the notes of the students are carried over; the column's own note is empty after the
    // edit.
    EXPECT_EQ(saved.value(u"notes").text(), QString());
    EXPECT_EQ(GradeService::format_grade_date(saved.value(u"grade_date")), QStringLiteral("08/06/2026"));
}

TEST_F(GradeEntryDialogTest, ANewColumnNamedLikeTodaysOneReplacesItsScores) {
    // Same class, name and day as the column typed below, so the save replaces 5.0 with 8.0
    // instead of adding a second column. A column of the same name from another day is kept, as
    // the test of the three-column form shows.
    add_column(cls, QStringLiteral("Miệng"), TODAY, {{hoa, 5.0}});
    GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    dialog.name_field()->setText(QStringLiteral("Miệng"));
    dialog.score_field(row_of(dialog.table(), QStringLiteral("Phạm Thu Hoa")))->setText(QStringLiteral("8"));
    dialog.save();
    const std::vector<Document> columns = columns_of(cls);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_DOUBLE_EQ(record_of(columns[0], hoa)->value(u"score").as_double(), 8.0);
}

TEST_F(GradeEntryDialogTest, TemplateIsRefusedForAClassWithoutStudentsAndWrittenOtherwise) {
    const QString empty = add_class(QStringLiteral("Lớp trống"));
    GradeEntryDialog none(grades, owner, empty, QStringLiteral("Lớp trống"));
    none.download_template();
    EXPECT_EQ(last_warning(), QStringLiteral("Lớp chưa có học viên."));
    // The refusal comes before the file dialog, so nobody picks a file name in vain.
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());

    const QString path = files.filePath(QStringLiteral("mau.xlsx"));
    SaveFileChooserSeam::set_next_answer(path);
    GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    dialog.download_template();
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].title, QStringLiteral("Lưu file mẫu Excel"));
    // The proposed name keeps the blanks and accents of the class name.
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("MauDiem_Tiếng Anh A1.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(last_box().text, QStringLiteral("Đã lưu file mẫu:\n") + path);
}

// A teacher types each score and presses Return, as in a sheet: the score
// is entered and the next student's field takes the next one. Return once
// pressed the template button, whose save dialog took the scores as names.
TEST_F(GradeEntryDialogTest, ReturnInAScoreEntersItAndGoesOnToTheNextStudent) {
    GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    dialog.show();
    // Qt reports a focus widget only while a window of the application is active, so the window is
    // activated and the pending events are handled before focus is checked.
    QApplication::setActiveWindow(&dialog);
    QApplication::processEvents();
    // One entry per row; typed.at(row) below needs the table to have no more than these three
    // rows.
    const QStringList typed{QStringLiteral("7"), QStringLiteral("7,5"), QStringLiteral("9")};
    dialog.name_field()->setFocus();
    dialog.name_field()->setText(QStringLiteral("Miệng"));
    QTest::keyClick(dialog.name_field(), Qt::Key_Return);
    for (int row = 0; row < dialog.table()->rowCount(); ++row) {
        SCOPED_TRACE(row);
        // Each pass starts where the Return of the pass before left the focus, the first one where
        // the name field sent it. ASSERT stops here, as the keys would otherwise go to a field the
        // user could not be in.
        ASSERT_EQ(QApplication::focusWidget(), dialog.score_field(row));
        QTest::keyClicks(dialog.score_field(row), typed.at(row));
        QTest::keyClick(dialog.score_field(row), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible()) << "Return saves nothing half typed";
    }
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty()) << "no file dialog";
    EXPECT_TRUE(FileChooserSeam::requests().empty());
    EXPECT_TRUE(columns_of(cls).empty());

    // The cast gives null when the focus is on something other than a button. The text is checked
    // too, because the template button is also a button.
    auto* save = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(save, nullptr) << "after the last score Return reaches the save button";
    EXPECT_EQ(save->text(), QStringLiteral("Lưu điểm"));
    QTest::keyClick(save, Qt::Key_Return);
    const std::vector<Document> columns = columns_of(cls);
    ASSERT_EQ(columns.size(), 1u) << last_warning().toStdString();
    for (int row = 0; row < dialog.table()->rowCount(); ++row) {
        // Rows follow the table's own order, so the student is identified by the name shown in the
        // row and not by its number.
        const QString name = dialog.table()->item(row, 0)->text();
        const QString id = name == QStringLiteral("Phạm Thu Hoa")  ? hoa
                           : name == QStringLiteral("Đỗ Văn Minh") ? minh
                                                                   : lan;
        ASSERT_TRUE(record_of(columns[0], id).has_value()) << name.toStdString();
        // The expected value is worked out from the typed text: 7,5 becomes 7.5 before it is read
        // as a number.
        EXPECT_DOUBLE_EQ(record_of(columns[0], id)->value(u"score").as_double(),
                         QString(typed.at(row)).replace(u',', u'.').toDouble())
            << name.toStdString();
    }
}

TEST_F(GradeEntryDialogTest, TheTemplateIsAWorkbookEvenWhenItsTypedNameLacksTheExtension) {
    const QString typed = files.filePath(QStringLiteral("mau_lop"));
    SaveFileChooserSeam::set_next_answer(typed);
    GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    dialog.download_template();
    // The extension is added to the file on disk and to the path in the message, so the user is
    // told the name that really exists.
    EXPECT_TRUE(QFileInfo::exists(typed + QStringLiteral(".xlsx")));
    EXPECT_FALSE(QFileInfo::exists(typed));
    EXPECT_EQ(last_box().text, QStringLiteral("Đã lưu file mẫu:\n") + typed + QStringLiteral(".xlsx"));
}

TEST_F(GradeEntryDialogTest, ReturnInAnyFieldOfTheGradeFormsAsksForNoFile) {
    GradeEntryDialog single(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    expect_return_opens_no_file(single, "Nhập điểm");
    GradeMultiEntryDialog multi(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    expect_return_opens_no_file(multi, "Nhập 3 cột điểm");
}

// A score field is as far from the line above its row as from the line
// below; the shared cell padding once pushed it down onto the row's line.
TEST_F(GradeEntryDialogTest, ScoreFieldsSitInTheMiddleOfTheirRows) {
    // The padding under test comes from the application-wide style, so it has to be set before the
    // dialog is built. The inner block destroys the dialog before the style is taken away again.
    qApp->setStyleSheet(global_style());
    {
        GradeEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
        dialog.resize(900, 600);
        dialog.show();
        // The geometry is only meaningful once the show and layout events have been handled.
        QApplication::processEvents();
        QTableWidget* table = dialog.table();
        for (int row = 0; row < table->rowCount(); ++row) {
            SCOPED_TRACE(row);
            // visualRect() counts from the table's viewport and geometry() from the field's
            // parent. The two can be compared only while the field is a direct child of the
            // viewport.
            const QRect cell = table->visualRect(table->model()->index(row, 2));
            const QRect field = dialog.score_field(row)->geometry();
            EXPECT_TRUE(cell.contains(field));
            // With a cell from 0 to 39 and a field from 5 to 34 both gaps are 5 and the difference
            // is 0. Up to 2 pixels are allowed for rounding.
            EXPECT_LE(std::abs((field.top() - cell.top()) - (cell.bottom() - field.bottom())), 2)
                << "above " << field.top() - cell.top() << ", below " << cell.bottom() - field.bottom();
        }
    }
    // The style belongs to the whole application and would otherwise stay on for the tests that
    // follow.
    qApp->setStyleSheet(QString());
}

class GradeMultiEntryDialogTest : public LearningFixture {};

TEST_F(GradeMultiEntryDialogTest, RefusesNamesThatDifferOnlyInCase) {
    // Names are compared after trimming and without regard to case, accented capitals included. In
    // the last entry the first field is blank and stands for the default Miệng, which then clashes
    // with the second field.
    const QList<QStringList> cases = {
        {"Miệng", "miệng", "Giữa kỳ"},
        {"Miệng", " MIỆNG ", "Giữa kỳ"},
        {"", "Miệng", ""},  // a blank field takes the default in its place
    };
    for (const auto& names : cases) {
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        GradeMultiEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
        for (int i = 0; i < 3; ++i)
            dialog.name_field(i)->setText(names.at(i));
        dialog.save();
        EXPECT_EQ(last_warning(), QStringLiteral("Tên các cột điểm không được trùng nhau."))
            << names.join(u'|').toStdString();
        EXPECT_TRUE(columns_of(cls).empty());
    }
}

TEST_F(GradeMultiEntryDialogTest, ReturnGoesDownAColumnThenToTheNextColumnsTop) {
    GradeMultiEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QApplication::processEvents();
    const int rows = dialog.table()->rowCount();
    // The step from row 0 to row 1 below needs two students.
    ASSERT_GE(rows, 2);
    dialog.score_field(0, 0)->setFocus();
    QTest::keyClick(dialog.score_field(0, 0), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dialog.score_field(1, 0));
    // score_field() takes the row first and then the score column. From the last row of column 0,
    // Return goes to row 0 of column 1.
    dialog.score_field(rows - 1, 0)->setFocus();
    QTest::keyClick(dialog.score_field(rows - 1, 0), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dialog.score_field(0, 1));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(columns_of(cls).empty());
}

TEST_F(GradeMultiEntryDialogTest, BlankNamesSaveUnderTheDefaultNames) {
    GradeMultiEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    for (int i = 0; i < 3; ++i)
        dialog.name_field(i)->clear();
    // A single score in the third column is enough to save; the other two columns are stored as
    // well, without scores.
    dialog.score_field(0, 2)->setText(QStringLiteral("9,5"));
    dialog.save();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << last_warning().toStdString();
    EXPECT_EQ(last_box().text, QStringLiteral("Đã lưu 3 cột điểm."));
    QStringList names;
    for (const Document& column : columns_of(cls))
        names << column.value(u"grade_name").text();
    // Both lists are sorted because only the set of names matters here, not the order in which the
    // columns are read back.
    names.sort();
    QStringList expected = DEFAULT_GRADE_COLUMNS;
    expected.sort();
    EXPECT_EQ(names, expected);
}

TEST_F(GradeMultiEntryDialogTest, PrefillsFromTheLatestColumnOfEachNameAndSavesThemUnderToday) {
    // Two stored columns share a name except for its case. The form must take the later one, with
    // 7.5 from 8 June, and not the 4.0 from 1 June.
    add_column(cls, QStringLiteral("miệng"), QDate(2026, 6, 1), {{hoa, 4.0}});
    const QString last_week = add_column(cls, QStringLiteral("MIỆNG"), QDate(2026, 6, 8),
                                         {{hoa, 7.5, QStringLiteral("x")}}, QStringLiteral("ghi chú"));
    GradeMultiEntryDialog dialog(grades, owner, cls, QStringLiteral("Tiếng Anh A1"));
    EXPECT_EQ(dialog.name_field(0)->text(), QStringLiteral("MIỆNG")) << "the stored name with its capitals";
    // Two columns come before the scores, so score column 0 has its header at table column 2. The
    // second one keeps the default name, as no stored column matches it.
    EXPECT_EQ(dialog.table()->horizontalHeaderItem(2)->text(), QStringLiteral("MIỆNG"));
    EXPECT_EQ(dialog.table()->horizontalHeaderItem(3)->text(), QStringLiteral("15 phút"));
    const int hoa_row = row_of(dialog.table(), QStringLiteral("Phạm Thu Hoa"));
    EXPECT_EQ(dialog.score_field(hoa_row, 0)->text(), QStringLiteral("7.5"));

    // The first column is valid, yet nothing may be saved while the second one holds a bad score.
    // The warning names both the column and the student so the field can be found.
    dialog.score_field(hoa_row, 1)->setText(QStringLiteral("abc"));
    dialog.save();
    EXPECT_EQ(last_warning(), QStringLiteral("Điểm không hợp lệ (15 phút) cho học viên Phạm Thu Hoa."));
    EXPECT_EQ(columns_of(cls).size(), 2u) << "nothing saved";

    dialog.score_field(hoa_row, 1)->clear();
    // The same dialog is saved a second time, so a refusal must leave it usable with its other
    // entries intact.
    dialog.save();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    int todays = 0;
    for (const Document& column : columns_of(cls)) {
        if (column.value(u"_id").text() == last_week) {
            EXPECT_EQ(column.value(u"notes").text(), QStringLiteral("ghi chú")) << "the earlier column stays";
            continue;
        }
        // Skips the column of 1 June, which has the same name in small letters, so only columns
        // saved by this dialog are counted.
        if (GradeService::format_grade_date(column.value(u"grade_date")) != QStringLiteral("15/06/2026"))
            continue;
        ++todays;
        if (column.value(u"grade_name").text() == QStringLiteral("MIỆNG")) {
            EXPECT_DOUBLE_EQ(record_of(column, hoa)->value(u"score").as_double(), 7.5);
            // The prefill takes over name and scores, but not the note of the older column.
            EXPECT_EQ(column.value(u"notes").text(), QString());
        }
    }
    // Five columns are stored in the end: the two older ones and the three of today, two of which
    // hold no score.
    EXPECT_EQ(todays, 3);
}

}  // namespace
