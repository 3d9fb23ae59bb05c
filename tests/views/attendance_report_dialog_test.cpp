/*
 * Checks which years an export dialog offers for a class's attendance report and which month range
 * it returns. One dialog is driven from its defaults through changed combos to acceptance, and two
 * more cover other year lists.
 */
#include "views/attendance/attendance_report_dialog.h"

#include <QComboBox>
#include <QDate>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Reads the years from the item data, so the order of the list is compared without relying on how
// a year is displayed.
QList<int> years_of(const QComboBox* combo) {
    QList<int> years;
    for (int i = 0; i < combo->count(); ++i)
        years << combo->itemData(i).toInt();
    return years;
}

}  // namespace

TEST(AttendanceReportExportDialog, OffersTheCurrentMonthAndYearAndGivesTheChosenRange) {
    const QDate today = QDate::currentDate();
    const int year = today.year();
    AttendanceReportExportDialog dialog(QStringLiteral("6A"), {year - 2, year - 5});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Xuất báo cáo điểm danh — 6A"));
    // The current year is added and the list sorted newest first.
    EXPECT_EQ(years_of(dialog.from_year_combo()), (QList<int>{year, year - 2, year - 5}));
    EXPECT_EQ(dialog.from_month_combo()->count(), 12);
    EXPECT_EQ(dialog.from_month_combo()->itemText(0), QStringLiteral("Tháng 01"));
    EXPECT_EQ(dialog.get_month_range(), std::make_tuple(today.month(), year, today.month(), year));

    // Index 10 is month 11 and index 1 of the years is year - 2. The end year is left alone, so
    // the range runs from month 11 of year - 2 to month 2 of the current year.
    dialog.from_month_combo()->setCurrentIndex(10);
    dialog.from_year_combo()->setCurrentIndex(1);
    dialog.to_month_combo()->setCurrentIndex(1);
    EXPECT_EQ(dialog.get_month_range(), std::make_tuple(11, year - 2, 2, year));
    EXPECT_EQ(dialog.get_month_year(), std::make_pair(11, year - 2));
    dialog.export_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Years given in their own order stay so; none gives the current year alone.
    AttendanceReportExportDialog ordered(QStringLiteral("6B"), {year - 1, year, year - 3});
    EXPECT_EQ(years_of(ordered.to_year_combo()), (QList<int>{year - 1, year, year - 3}));
    // The current year is preselected even when it is not first; here it sits at index 1.
    EXPECT_EQ(ordered.to_year_combo()->currentData().toInt(), year);
    AttendanceReportExportDialog bare(QStringLiteral("6C"));
    EXPECT_EQ(years_of(bare.to_year_combo()), QList<int>{year});
}
