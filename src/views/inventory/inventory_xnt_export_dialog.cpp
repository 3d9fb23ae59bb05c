/*
 * Lets the user pick a month, quarter or year and turns the choice into a date range with a label.
 * Each combo item carries its value as item data beside the shown text, and only that data is read
 * back, so the wording can change freely. The mode combo governs which of the month and quarter
 * combos is enabled, and `get_data` leaves the bounds to `period_bounds`.
 */
#include "views/inventory/inventory_xnt_export_dialog.h"

#include "reports/stock_reports.h"
#include "utils/display_dates.h"
#include "views/centers/center_form_kit.h"
#include "views/inventory/stock_form_kit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int YEARS_OFFERED = 8;

}  // namespace

InventoryXntExportDialog::InventoryXntExportDialog(QWidget* parent, const QDate& today) : QDialog(parent) {
    // The year list and the preselected month and quarter all derive from this one date, so they
    // agree even if the day changes while the dialog is being built.
    const QDate now = today.isValid() ? today : stock_today();
    QVBoxLayout* root = start_center_form(this, QStringLiteral("Xuất BC Xuất – Nhập – Tồn"), 420);

    auto* note = new QLabel(
        QStringLiteral(
            "Xuất file Excel theo mẫu «Xuất nhập tồn» (3 sheet: Nhập, Xuất, Tồn). Chọn kỳ báo cáo:"),
        this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px; background: transparent;"));
    root->addWidget(note);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _mode = new QComboBox(this);
    _mode->addItem(QStringLiteral("Theo tháng"), QStringLiteral("month"));
    _mode->addItem(QStringLiteral("Theo quý (3 tháng)"), QStringLiteral("quarter"));
    _mode->addItem(QStringLiteral("Theo năm"), QStringLiteral("year"));
    form->addRow(QStringLiteral("Kỳ báo cáo"), _mode);

    _year = new QComboBox(this);
    // Newest first, so the combo's default first item is the current year. In 2025 the list runs
    // from 2025 down to 2018.
    for (int i = 0; i < YEARS_OFFERED; ++i)
        _year->addItem(QString::number(now.year() - i), now.year() - i);
    form->addRow(QStringLiteral("Năm"), _year);

    _month = new QComboBox(this);
    for (int month = 1; month <= 12; ++month)
        _month->addItem(QStringLiteral("Tháng ") + two_digits(month), month);
    // Indexes start at 0: March, month 3, is item 2.
    _month->setCurrentIndex(now.month() - 1);
    form->addRow(QStringLiteral("Tháng"), _month);

    _quarter = new QComboBox(this);
    for (int quarter = 1; quarter <= 4; ++quarter) {
        // The first month of the quarter: quarter 3 gives 2 * 3 + 1 = 7, shown as 07–09.
        const int first = (quarter - 1) * 3 + 1;
        _quarter->addItem(
            QStringLiteral("Quý %1 (%2–%3)").arg(quarter).arg(two_digits(first), two_digits(first + 2)),
            quarter);
    }
    // Integer division maps months 1 to 3 to item 0 and 10 to 12 to item 3; August gives 7 / 3 =
    // 2, the third quarter.
    _quarter->setCurrentIndex((now.month() - 1) / 3);
    form->addRow(QStringLiteral("Quý"), _quarter);
    root->addLayout(form);

    connect(_mode, &QComboBox::currentIndexChanged, this, [this] { _sync_mode(); });
    // The first mode was selected before the signal was connected, so the initial state is set by
    // hand; otherwise the quarter combo would start enabled in month mode.
    _sync_mode();

    QPushButton* submit = add_form_footer(root, this, QStringLiteral("Xuất Excel"));
    connect(submit, &QPushButton::clicked, this, &QDialog::accept);
}

// The year combo is left alone because it counts in every mode.
void InventoryXntExportDialog::_sync_mode() {
    const QString mode = _mode->currentData().toString();
    _month->setEnabled(mode == u"month");
    _quarter->setEnabled(mode == u"quarter");
}

// A disabled combo keeps its selection, so month and quarter are filled in whatever the mode.
// Readers must look at `mode` to know which one counts, or use the bounds.
XntExportChoice InventoryXntExportDialog::get_data() const {
    XntExportChoice choice;
    choice.mode = _mode->currentData().toString();
    choice.year = _year->currentData().toInt();
    choice.month = _month->currentData().toInt();
    choice.quarter = _quarter->currentData().toInt();
    const PeriodBounds bounds = period_bounds(choice.mode, choice.year, choice.month, choice.quarter);
    choice.date_from = bounds.start;
    choice.date_to = bounds.end;
    choice.period_label = bounds.label;
    return choice;
}
