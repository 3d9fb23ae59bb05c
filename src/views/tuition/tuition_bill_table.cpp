/*
 * Builds the parts that tuition windows share: the bill table, the month and year choices, the
 * look-up of a student's line and the closing button row. configure_bill_table() has to run before
 * fill_bill_cells(), which writes by the column positions set up there. The functions keep no
 * state and work on the widgets or bill passed in.
 */
#include "views/tuition/tuition_bill_table.h"

#include "core/document_helpers.h"
#include "models/tuition.h"
#include "services/tuition_service.h"
#include "utils/formatting.h"
#include "widgets/colored_item_delegate.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

namespace {

// An unknown mode gives an empty text, so the cell stays blank instead of showing a raw key.
QString calc_mode_label(const QString& mode) {
    for (const auto& [key, label] : CALC_MODE_LABELS)
        if (key == mode)
            return label;
    return {};
}

}  // namespace

void configure_bill_table(QTableWidget* table, int action_width) {
    // Seven matches the enum from BILL_CLASS at 0 to BILL_ACTION at 6; the header labels follow
    // the same order.
    table->setColumnCount(7);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Lớp"), QStringLiteral("Tháng"), QStringLiteral("Cách tính"), QStringLiteral("Số HV"),
         QStringLiteral("Phải thu"), QStringLiteral("Đã thu"), QStringLiteral("Thao tác")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are tinted by the share collected, which the style sheet would cover.
    table->setItemDelegate(new ColoredItemDelegate(table));
    configure_balanced_table(table,
                             {{BILL_CLASS, QHeaderView::Stretch, {}},
                              {BILL_PERIOD, QHeaderView::Fixed, 120},
                              {BILL_CALC_MODE, QHeaderView::Stretch, {}, ColumnText::Free},
                              {BILL_STUDENTS, QHeaderView::Fixed, 70},
                              {BILL_DUE, QHeaderView::Fixed, 120},
                              {BILL_PAID, QHeaderView::Fixed, 120}},
                             {.action_col = BILL_ACTION, .action_width = action_width});
    // A class that owes a refund carries its warning after the name: where the
    // page is too narrow for both on one line, the cell takes a second line
    // instead of cutting the warning.
    table->setWordWrap(true);
}

// The row must already exist, as setItem() does not add rows. The action cell is left to the
// caller.
void fill_bill_cells(QTableWidget* table, int row, const Document& bill, const QString& class_text) {
    const BillTotals totals = TuitionService::bill_totals(bill);
    table->setItem(row, BILL_CLASS, make_table_item(class_text));
    table->setItem(row, BILL_PERIOD, make_table_item(TuitionService::format_bill_period(bill)));
    table->setItem(row, BILL_CALC_MODE, make_table_item(calc_mode_label(bill.value(u"calc_mode").text())));
    table->setItem(row, BILL_STUDENTS, make_table_item(QString::number(totals.students)));
    table->setItem(row, BILL_DUE, make_table_item(format_money_vnd(totals.due)));
    table->setItem(row, BILL_PAID, make_table_item(format_money_vnd(totals.paid)));
    table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
}

// Appends without clearing, so call it once on an empty box. Data 0 means no month.
void fill_month_choice(QComboBox* box) {
    box->addItem(QStringLiteral("Tất cả tháng"), 0);
    // Pads to two digits for display while the data stays a plain number: 3 reads "Tháng 03" and
    // carries 3.
    for (int month = 1; month <= 12; ++month)
        box->addItem(QStringLiteral("Tháng %1").arg(month, 2, 10, QLatin1Char('0')), month);
}

// Counts down, so 2025 and 2023 give 2025, 2024, 2023 after the entry for all years. With newest
// below oldest that entry stands alone.
void fill_year_choice(QComboBox* box, int newest, int oldest) {
    box->addItem(QStringLiteral("Tất cả năm"), 0);
    for (int year = newest; year >= oldest; --year)
        box->addItem(QString::number(year), year);
}

// Returns a copy of the first matching line, so changing it leaves the bill as it was.
std::optional<Document> bill_line_of_student(const Document& bill, const QString& student_id) {
    for (const Value& value : bill[u"lines"].as_array())
        if (field_text(value.as_document(), u"student_id") == student_id)
            return value.as_document();
    return std::nullopt;
}

QPushButton* add_close_row(QDialog* dialog, QBoxLayout* layout) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), dialog);
    style_outline_button(close, 100);
    // Keeps Enter in a field of the window from closing it.
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
    return close;
}
