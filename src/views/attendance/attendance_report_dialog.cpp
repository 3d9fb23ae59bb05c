/*
 * Asks for the range of months an attendance report should cover. The constructor offers a month
 * and a year for each end, all four set to the current month. The dialog exports nothing itself:
 * it closes as accepted or rejected, and the caller then reads the choice through the getters. The
 * choices are carried as item data, so the getters do not depend on the displayed text.
 */
#include "views/attendance/attendance_report_dialog.h"

#include "widgets/period_filters.h"
#include "widgets/stylers.h"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The month number is stored as data beside its two-digit label (3 shows as "Tháng 03"), and the
// preset is found by that number.
QComboBox* month_combo(int current, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (int month = 1; month <= 12; ++month)
        combo->addItem(QStringLiteral("Tháng %1").arg(month, 2, 10, QChar(u'0')), month);
    combo->setCurrentIndex(combo->findData(current));
    return combo;
}

QComboBox* year_combo(const QList<int>& years, int current, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (const int year : years)
        combo->addItem(QString::number(year), year);
    // findData gives -1 for a year not in the list, which would leave nothing selected and make
    // currentData().toInt() return 0. The caller therefore has to pass a list that contains the
    // current year.
    combo->setCurrentIndex(combo->findData(current));
    return combo;
}

// Places two existing combo boxes in a row; they keep the parent they were created with, and root
// takes over the row layout.
void add_month_row(QVBoxLayout* root, const QString& label, QComboBox* month, QComboBox* year,
                   QWidget* parent) {
    auto* row = new QHBoxLayout();
    auto* caption = new QLabel(label, parent);
    // Both rows' choices line up under each other.
    caption->setMinimumWidth(80);
    row->addWidget(caption);
    row->addWidget(month, 1);
    row->addWidget(new QLabel(QStringLiteral("năm"), parent));
    row->addWidget(year, 1);
    root->addLayout(row);
}

}  // namespace

AttendanceReportExportDialog::AttendanceReportExportDialog(const QString& class_name,
                                                           const QList<int>& available_years, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Xuất báo cáo điểm danh — ") + class_name);
    setModal(true);
    setMinimumWidth(420);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(12);

    auto* hint =
        new QLabel(QStringLiteral("Chọn khoảng tháng cần xuất báo cáo theo mẫu 8b.\n"
                                  "Mỗi tháng xuất ra một sheet riêng; mỗi sheet tối đa 12 buổi học.\n"
                                  "Ký hiệu: X có học · P nghỉ có phép · T học thử · để trống nghỉ "
                                  "không phép."),
                   this);
    hint->setWordWrap(true);
    root->addWidget(hint);

    // Only the month and year are used; day 1 exists in every month, so the date is valid.
    const QDate today(today_year(), today_month(), 1);
    // Works on a copy that is made to include this year, as the preset needs it. With 2025 as the
    // current year, an empty list becomes 2025 alone, and 2023, 2024 becomes 2025, 2024, 2023. A
    // list that already has this year keeps the order it came in.
    QList<int> years = available_years;
    if (years.isEmpty()) {
        years = {today.year()};
    } else if (!years.contains(today.year())) {
        years.append(today.year());
        std::sort(years.begin(), years.end(), std::greater<int>());
    }

    _from_month = month_combo(today.month(), this);
    _from_year = year_combo(years, today.year(), this);
    _to_month = month_combo(today.month(), this);
    _to_year = year_combo(years, today.year(), this);
    add_month_row(root, QStringLiteral("Từ tháng"), _from_month, _from_year, this);
    add_month_row(root, QStringLiteral("Đến tháng"), _to_month, _to_year, this);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel);
    _export = new QPushButton(QStringLiteral("Xuất Excel"), this);
    style_primary_button(_export);
    buttons->addWidget(cancel);
    buttons->addWidget(_export);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_export, &QPushButton::clicked, this, &QDialog::accept);
}

// The order is from month, from year, to month, to year, for example 3, 2025, 5, 2025. All four
// are plain ints, so the compiler will not notice if a caller unpacks them in another order.
std::tuple<int, int, int, int> AttendanceReportExportDialog::get_month_range() const {
    return {_from_month->currentData().toInt(), _from_year->currentData().toInt(),
            _to_month->currentData().toInt(), _to_year->currentData().toInt()};
}

// Gives the start of the range only; the "Đến tháng" row has no effect on it.
std::pair<int, int> AttendanceReportExportDialog::get_month_year() const {
    return {_from_month->currentData().toInt(), _from_year->currentData().toInt()};
}
