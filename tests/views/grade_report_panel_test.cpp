/*
 * Tests the panel that reports grades by class or by student and exports them to Excel. The class
 * filter is filled first and the reports are loaded after it; choosing a class, a view or a
 * student then changes the table. The tests find cells by name and header text rather than by
 * position. They cover the summary cards, the colors of the averages, remarks typed into the
 * table, and the names of exported files. The last test runs two panels side by side to compare
 * two ways of loading the same data.
 */
#include "views/learning/grade_report_panel.h"

#include "reports/workbook_reader.h"
#include "support/automatic_dialogs.h"
#include "views/learning_fixture.h"
#include "widgets/stat_card.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class GradeReportPanelTest : public LearningFixture {
protected:
    void SetUp() override {
        LearningFixture::SetUp();
        // Built after the base set-up, which provides the services passed in here, and released
        // before the base is torn down.
        panel = std::make_unique<GradeReportPanel>(auth, grades);
    }
    void TearDown() override {
        panel.reset();
        LearningFixture::TearDown();
    }

    void load() {
        // The class filter gets its entries before refresh() loads the reports.
        panel->set_class_options(grades.list_classes(owner));
        panel->refresh({}, {});
    }
    void choose_class(const QString& class_id) {
        // Selects by the stored id, not by the label. An unknown id gives index -1, which leaves
        // the filter with no selection.
        panel->class_filter()->setCurrentIndex(panel->class_filter()->findData(class_id));
    }
    QStringList headers() const {
        QStringList texts;
        for (int column = 0; column < panel->table()->columnCount(); ++column)
            texts << panel->table()->horizontalHeaderItem(column)->text();
        return texts;
    }
    // Finds a cell by row name and header text. A header that is not shown gives column -1, for
    // which item() returns null, so a caller may dereference the result only for a header it knows
    // to be there.
    QTableWidgetItem* cell(const QString& name, const QString& header, int name_column = 0) const {
        return panel->table()->item(row_of(panel->table(), name, name_column),
                                    int(headers().indexOf(header)));
    }
    QString card(const StatCard* stat) const { return stat->value_label()->text(); }

    std::unique_ptr<GradeReportPanel> panel;
};

TEST_F(GradeReportPanelTest, WithoutClassesCountsZeroAndBothExportsRefuse) {
    panel->set_class_options({});
    panel->refresh(QStringLiteral("2099"), {});
    EXPECT_EQ(card(panel->class_card()), QStringLiteral("0"));
    EXPECT_EQ(card(panel->student_card()), QStringLiteral("0"));
    EXPECT_EQ(card(panel->entry_card()), QStringLiteral("0"));
    EXPECT_EQ(panel->title_label()->text(),
              QStringLiteral("Chưa có dữ liệu điểm cho bộ lọc hiện tại (chỉ lớp đang hoạt động)."));
    EXPECT_EQ(panel->table()->columnCount(), 0);
    panel->export_by_class();
    EXPECT_EQ(last_warning(), QStringLiteral("Không có lớp đang hoạt động để xuất."));
    // Both exports give the same warning. Without the reset, the one from the first export would
    // satisfy the check on the second.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    panel->export_by_student();
    EXPECT_EQ(last_warning(), QStringLiteral("Không có lớp đang hoạt động để xuất."));
    // Both refusals come before a file name is asked for.
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());
}

TEST_F(GradeReportPanelTest, TintsAveragesByBandAndNamesAMissingTeacherWithADash) {
    // The two averages lie on either side of a band limit: 7.00 belongs to the upper band and 6.99
    // to the one below.
    add_column(cls, QStringLiteral("Miệng"), TODAY, {{hoa, 7.0}, {minh, 6.99}});
    const QString other = add_class(QStringLiteral("Toán B"));
    load();

    EXPECT_TRUE(panel->title_label()->text().startsWith(QStringLiteral("Tổng quan các lớp đang hoạt động")));
    EXPECT_EQ(cell(QStringLiteral("Toán B"), QStringLiteral("Giáo viên"))->text(), QStringLiteral("—"));
    // The third student of the class has no score and therefore no average, so the count is 2 and
    // not 3.
    EXPECT_EQ(cell(QStringLiteral("Tiếng Anh A1"), QStringLiteral("HV có ĐTB"))->text(), QStringLiteral("2"));
    EXPECT_EQ(card(panel->class_card()), QStringLiteral("2"));
    // The card shows 1 although the column holds two scores, so it does not count single scores.
    EXPECT_EQ(card(panel->entry_card()), QStringLiteral("1"));

    choose_class(cls);
    EXPECT_EQ(panel->title_label()->text(),
              QStringLiteral("Lớp Tiếng Anh A1 — 2026 / Tháng 06 — GV: Nguyễn Văn An"));
    EXPECT_EQ(headers().back(), QStringLiteral("Nhận xét GV"));
    const QTableWidgetItem* seven = cell(QStringLiteral("Phạm Thu Hoa"), QStringLiteral("ĐTB"));
    const QTableWidgetItem* below = cell(QStringLiteral("Đỗ Văn Minh"), QStringLiteral("ĐTB"));
    const QTableWidgetItem* none = cell(QStringLiteral("Vũ Ngọc Lan"), QStringLiteral("ĐTB"));
    EXPECT_EQ(seven->text(), QStringLiteral("7.00"));
    EXPECT_EQ(seven->background().color(), QColor(QStringLiteral("#DBEAFE")));
    EXPECT_EQ(below->text(), QStringLiteral("6.99"));
    EXPECT_EQ(below->background().color(), QColor(QStringLiteral("#FBCFE8")));
    EXPECT_EQ(none->text(), QStringLiteral("—"));
    // Without an average the cell keeps no background at all, rather than the color of the lowest
    // band.
    EXPECT_EQ(none->background().style(), Qt::NoBrush);
    EXPECT_EQ(cell(QStringLiteral("Vũ Ngọc Lan"), QStringLiteral("Miệng (15/06/2026)"))->text(),
              QStringLiteral("—"));

    choose_class(other);
    EXPECT_TRUE(panel->title_label()->text().endsWith(QStringLiteral("GV: —")));
}

TEST_F(GradeReportPanelTest, AStudentInTwoClassesIsListedOnceButHasARowPerClass) {
    const QString other =
        add_class(QStringLiteral("Toán B"), Document{{QStringLiteral("student_ids"), ids({hoa})}});
    add_column(cls, QStringLiteral("Miệng"), TODAY, {{hoa, 8.0}});
    add_column(other, QStringLiteral("Viết"), TODAY, {{hoa, 6.0}});
    load();
    // Three active students in the first class and one in the second make 4, although hoa is in
    // both.
    EXPECT_EQ(card(panel->student_card()), QStringLiteral("4")) << "counted once per class";

    panel->view_combo()->setCurrentIndex(1);
    QStringList hoa_items;
    // The entries are matched by the student id they carry, so a second entry for the same student
    // would be found even under another label.
    for (int i = 0; i < panel->student_filter()->count(); ++i)
        if (panel->student_filter()->itemData(i).toString() == hoa)
            hoa_items << panel->student_filter()->itemText(i);
    ASSERT_EQ(hoa_items.size(), 1);
    EXPECT_TRUE(hoa_items[0].startsWith(QStringLiteral("Phạm Thu Hoa (")));

    // In this view columns of several classes share one table, so each header starts with the name
    // of its class.
    EXPECT_TRUE(headers().contains(QStringLiteral("Tiếng Anh A1 — Miệng (15/06/2026)")));
    EXPECT_TRUE(headers().contains(QStringLiteral("Toán B — Viết (15/06/2026)")));
    panel->student_filter()->setCurrentIndex(panel->student_filter()->findData(hoa));
    ASSERT_EQ(panel->table()->rowCount(), 2);
    const int english = int(headers().indexOf(QStringLiteral("Tiếng Anh A1 — Miệng (15/06/2026)")));
    const int maths = int(headers().indexOf(QStringLiteral("Toán B — Viết (15/06/2026)")));
    for (int row = 0; row < 2; ++row) {
        // The order of the two rows is left open; the class name in the first column decides which
        // score belongs there. The column of the other class stays empty, without the dash that
        // marks a missing score in the class view.
        const bool in_english = panel->table()->item(row, 0)->text() == QStringLiteral("Tiếng Anh A1");
        EXPECT_EQ(panel->table()->item(row, english)->text(), in_english ? QStringLiteral("8.0") : QString());
        EXPECT_EQ(panel->table()->item(row, maths)->text(), in_english ? QString() : QStringLiteral("6.0"));
    }
}

TEST_F(GradeReportPanelTest, ARemarkIsSavedWhenTheEditorIsLeft) {
    load();
    choose_class(cls);
    const int row = row_of(panel->table(), QStringLiteral("Đỗ Văn Minh"));
    // The remark editor is a child of the widget placed in the last column, so it is looked up
    // with findChild().
    auto* editor =
        panel->table()->cellWidget(row, panel->table()->columnCount() - 1)->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("  Tiến bộ tốt  "));
    // Setting the text from code does not emit editingFinished, so the test emits it to stand for
    // the user leaving the field.
    emit editor->editingFinished();
    EXPECT_EQ(grades.get_student_remark(owner, cls, minh), QStringLiteral("Tiến bộ tốt"));
    // Switching the view away and back fills the table again without a refresh. The remark must
    // therefore also have reached the reports held in memory. The editor is looked up anew, since
    // the old one may be gone.
    panel->view_combo()->setCurrentIndex(1);
    panel->view_combo()->setCurrentIndex(0);
    auto* again = panel->table()->cellWidget(row, panel->table()->columnCount() - 1)->findChild<QLineEdit*>();
    EXPECT_EQ(again->text(), QStringLiteral("Tiến bộ tốt")) << "the loaded report follows the save";
}

TEST_F(GradeReportPanelTest, ExportsAppendTheExtensionOnlyWhenItIsMissing) {
    add_column(cls, QStringLiteral("Miệng"), TODAY, {{hoa, 8.0}});
    load();
    const QString bare = files.filePath(QStringLiteral("diem"));
    // The export asks twice, in the picker box and in the file dialog, so both answers are set
    // before the call.
    SaveFileChooserSeam::set_next_answer(bare);
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất Excel"));
    panel->export_by_class();
    ASSERT_FALSE(SaveFileChooserSeam::requests().empty());
    EXPECT_EQ(SaveFileChooserSeam::requests().back().proposed,
              QStringLiteral("BaoCaoDiem_Tiếng Anh A1.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(bare + QStringLiteral(".xlsx")));
    EXPECT_EQ(last_box().text, QStringLiteral("Đã xuất điểm lớp «Tiếng Anh A1»."));
    // An export of one class gives a workbook with a single sheet.
    EXPECT_EQ(WorkbookReader(bare + QStringLiteral(".xlsx")).sheets().size(), 1);

    // The check for the extension ignores case: Diem.XLSX is kept as typed and does not become
    // Diem.XLSX.xlsx.
    const QString upper = files.filePath(QStringLiteral("Diem.XLSX"));
    SaveFileChooserSeam::set_next_answer(upper);
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất Excel"));
    panel->export_by_student();
    EXPECT_EQ(SaveFileChooserSeam::requests().back().title,
              QStringLiteral("Xuất báo cáo điểm theo học viên"));
    EXPECT_TRUE(QFileInfo::exists(upper));
    EXPECT_FALSE(QFileInfo::exists(upper + QStringLiteral(".xlsx")));
}

TEST_F(GradeReportPanelTest, TheStudentExportRefusesAClassWithoutActiveStudents) {
    // Listed first (same term, name sorts first), so the picker opens on it.
    add_class(QStringLiteral("Anh trống"), Document{{QStringLiteral("student_ids"), ids({gone})}});
    load();
    MessageBoxSeam::set_next_answer(QStringLiteral("Xuất Excel"));
    panel->export_by_student();
    // The class does have a student on its roster, but an inactive one, so the picker has nobody
    // to offer and the export stops before asking for a file.
    EXPECT_EQ(last_warning(), QStringLiteral("Chọn học viên trong lớp."));
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());
}

TEST(GradeReportLabels, ClassLabelsAndFileStems) {
    // The term is added as soon as either the year or the semester is known. With both missing
    // only the name is left; with the year alone missing its place stays empty, which explains the
    // two blanks in the last label.
    const struct {
        Document classroom;
        const char* label;
    } labels[] = {
        {Document{{"name", "Anh A1"}, {"school_year", "2026"}, {"semester", "Tháng 06"}},
         "Anh A1 — 2026 / Tháng 06"},
        {Document{{"name", "Anh A1"}}, "Anh A1"},
        {Document{{"name", "Anh A1"}, {"semester", "Hè"}}, "Anh A1 —  / Hè"},
    };
    for (const auto& c : labels)
        EXPECT_EQ(grade_class_label(c.classroom), QString::fromUtf8(c.label));

    // Blanks, slashes, backslashes and colons each become one underscore, so a/b\c:d turns into
    // a_b_c_d. Accented letters, digits, hyphens, points and underscores stay, which keeps names
    // readable.
    const struct {
        const char* name;
        const char* stem;
    } stems[] = {{"Phạm Thu Hoa", "Phạm_Thu_Hoa"}, {"a/b\\c:d", "a_b_c_d"}, {"Lê-Văn.An_2", "Lê-Văn.An_2"}};
    for (const auto& c : stems)
        EXPECT_EQ(grade_file_stem(QString::fromUtf8(c.name)), QString::fromUtf8(c.stem));
}

}  // namespace

namespace {

// Joins label and id of each entry, so two filters count as equal only if both agree, in the same
// order.
QStringList items_of(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i) + u'|' + combo->itemData(i).toString();
    return out;
}

// Lists the cells row by row. A cell without an item gets a fixed mark instead of being skipped,
// so the texts after it stay in step when two tables are compared.
QStringList texts_of(const QTableWidget* table) {
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            out << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("(widget)"));
    return out;
}

}  // namespace

// The page's reload fills the student filter from the reports it loads; it
// must offer what a read of the rosters offers, under all classes (a student
// of two classes once, an inactive one not at all) and under one class, and
// keep the student chosen before.
TEST_F(GradeReportPanelTest, ThePagesLoadOffersWhatTheRosterReadOffers) {
    const QString other =
        add_class(QStringLiteral("Toán B"), Document{{QStringLiteral("student_ids"), ids({lan, gone, hoa})}});
    add_column(cls, QStringLiteral("Miệng"), TODAY, {{hoa, 8.0}, {lan, 5.5}});
    add_column(other, QStringLiteral("Viết"), TODAY, {{hoa, 6.0}});
    const std::vector<Document> classes = grades.list_classes(owner);
    // This second panel is the yardstick: it is filled by set_class_options() and refresh(), the
    // fixture's panel by a single load().
    GradeReportPanel by_rosters(auth, grades);

    // The empty id stands for all classes; the second pass narrows both panels to one class.
    for (const QString& chosen_class : {QString(), other}) {
        SCOPED_TRACE(chosen_class.toStdString());
        for (GradeReportPanel* each : {panel.get(), &by_rosters}) {
            each->set_class_options(classes);
            each->class_filter()->setCurrentIndex(each->class_filter()->findData(chosen_class));
            each->view_combo()->setCurrentIndex(1);
            // The student lan is in both classes, so the choice remains valid in each pass and has
            // to survive the reload.
            each->student_filter()->setCurrentIndex(each->student_filter()->findData(lan));
        }
        panel->load(classes, {}, {});
        by_rosters.set_class_options(classes);
        by_rosters.refresh({}, {});
        EXPECT_EQ(items_of(panel->student_filter()), items_of(by_rosters.student_filter()));
        EXPECT_EQ(panel->student_filter()->currentData().toString(), lan);
        EXPECT_EQ(by_rosters.student_filter()->currentData().toString(), lan);
        EXPECT_EQ(texts_of(panel->table()), texts_of(by_rosters.table()));
        EXPECT_EQ(panel->reports().size(), by_rosters.reports().size());
    }
    // After the last pass the filter is on the second class, whose roster lists the inactive
    // student, so the absence here comes from the filter and not from the data.
    EXPECT_FALSE(items_of(panel->student_filter()).join(u',').contains(gone)) << "active students only";
}
