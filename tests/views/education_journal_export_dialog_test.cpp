/*
 * Checks the dialog that gathers the year and the classes for an education journal export. It is
 * built from class documents and a list of years, read through its named child widgets and closed
 * by clicking its buttons without being run modally. The current year is one of the choices, so
 * each test fixes the clock before it creates the dialog.
 */
#include "views/reports/education_journal_export_dialog.h"

#include "core/date_time.h"
#include "support/seams.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The middle of the year, so the current year is 2026 whatever the time zone.
const qint64 MID_2026 = DateTime::from_civil(2026, 6, 1, 12).msecs();

// October stands before September on purpose, so that a list left unsorted is noticed. Just one
// class has a start date, which covers both forms of the list text.
std::vector<Document> classes() {
    return {Document{{"_id", QStringLiteral("id-late")},
                     {"name", QStringLiteral("B2")},
                     {"class_year", 2025},
                     {"class_month", 10}},
            Document{{"_id", QStringLiteral("id-early")},
                     {"name", QStringLiteral("A1")},
                     {"class_year", 2025},
                     {"class_month", 9},
                     {"expected_start_date", QStringLiteral("05/09/2025")}}};
}

}  // namespace

TEST(EducationJournalExportDialogTest, OffersTheYearsNewestFirstAndListsEveryClass) {
    const ScopedClock clock([] { return MID_2026; });
    // 2023 is given twice and the current year not at all. The combo must drop the repeat, add
    // 2026 and sort downwards, giving 2026, 2025, 2023.
    EducationJournalExportDialog dialog(classes(), {2023, 2025, 2023});
    EXPECT_EQ(dialog.windowTitle(), "Xuất sổ nhật ký kinh doanh giáo dục");
    EXPECT_EQ(dialog.minimumSize(), QSize(560, 480));

    auto* year = dialog.findChild<QComboBox*>(QStringLiteral("journalYear"));
    ASSERT_NE(year, nullptr);
    QStringList shown;
    for (int i = 0; i < year->count(); ++i)
        shown << year->itemText(i);
    EXPECT_EQ(shown, (QStringList{"2026", "2025", "2023"}));
    EXPECT_EQ(year->currentData().toInt(), 2026);

    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("journalClasses"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "A1 — 09/2025 (bắt đầu 05/09/2025)");
    EXPECT_EQ(list->item(1)->text(), "B2 — 10/2025");
    // Enabled and nothing else: the rows can be neither selected nor ticked, because the export
    // takes every class.
    EXPECT_EQ(list->item(0)->flags(), Qt::ItemIsEnabled);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);
    bool counted = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        counted = counted || label->text() == "Danh sách lớp xuất (2 lớp — luôn gồm tất cả):";
    EXPECT_TRUE(counted);

    // Index 1 is 2025, so the data below must come from the choice and not from the preselected
    // 2026.
    year->setCurrentIndex(1);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("journalExport")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const EducationJournalExportData data = dialog.get_data();
    EXPECT_EQ(data.year, 2025);
    // Ids and names are parallel lists in the order shown, so the same index means the same class
    // in both.
    EXPECT_EQ(data.class_ids, (QStringList{"id-early", "id-late"}));
    EXPECT_EQ(data.class_names, (QStringList{"A1", "B2"}));
}

TEST(EducationJournalExportDialogTest, CancelRejects) {
    const ScopedClock clock([] { return MID_2026; });
    EducationJournalExportDialog dialog({});
    auto* year = dialog.findChild<QComboBox*>(QStringLiteral("journalYear"));
    // Even without classes or past years the current year is offered, so the combo is not empty.
    EXPECT_EQ(year->count(), 1);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("journalCancel")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
