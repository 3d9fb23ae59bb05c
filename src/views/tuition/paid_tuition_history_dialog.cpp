/*
 * Shows the bills that the tuition service returns as fully paid for one actor, narrowed by class
 * name, month and year. The constructor builds the widgets and ends with a first reload; after
 * that, typing in the search field or a callback from the period binder runs reload again. Each
 * reload queries the service, replaces _bills and rebuilds both the table and the summary from it.
 * A row's button opens the bill's detail dialog, and the list is read again afterwards.
 */
#include "views/tuition/paid_tuition_history_dialog.h"

#include "core/document_helpers.h"
#include "utils/formatting.h"
#include "utils/money_arithmetic.h"
#include "views/tuition/bill_detail_dialog.h"
#include "views/tuition/tuition_bill_table.h"
#include "widgets/dialog_utils.h"
#include "widgets/list_page_shell.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

PaidTuitionHistoryDialog::PaidTuitionHistoryDialog(const ActorScope& actor, QWidget* parent)
    : QDialog(parent), _actor(actor) {
    setWindowTitle(QStringLiteral("Lịch sử thu học phí"));
    setModal(true);
    style_dialog(this);
    apply_responsive_minimum(this, parent, {.preferred_width = 1100, .preferred_height = 680});

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("Học phí đã thu đủ"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    root->addWidget(heading);
    auto* hint =
        new QLabel(QStringLiteral("Các bảng học phí đã bấm «Hoàn thành» sau khi thu đủ. Lọc theo tháng / "
                                  "năm để xem lịch sử các kỳ trước."),
                   this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    root->addWidget(hint);

    auto* filters = new QHBoxLayout();
    filters->setSpacing(8);
    _search = style_search_field(new QLineEdit(this), 220);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên lớp…"));
    _search->setClearButtonEnabled(true);
    connect(_search, &QLineEdit::textChanged, this, [this] { reload(); });
    filters->addWidget(_search, 1);
    _month = new QComboBox(this);
    fill_month_choice(_month);
    filters->addWidget(_month);
    _year = new QComboBox(this);
    // The bounds move with the current year: in 2025 they are 2026 and 2018.
    fill_year_choice(_year, today_year() + 1, today_year() - 7);
    filters->addWidget(_year);
    root->addLayout(filters);
    // Created after both combos are filled, and before the first reload, which calls ensure() on
    // it.
    _binder = new PeriodFilterBinder(
        _month, _year, [this] { reload(); }, this);

    _summary = new QLabel(this);
    _summary->setStyleSheet(QStringLiteral("font-weight: 600;"));
    root->addWidget(_summary);

    _table = new QTableWidget(0, 7, this);
    configure_bill_table(_table, 120);
    root->addWidget(_table, 1);

    add_close_row(this, root);

    // Has to come after the filters, binder, summary label and table exist, because reload uses
    // them all without null checks.
    reload();
    fit_dialog_to_window(this, parent);
}

void PaidTuitionHistoryDialog::reload() {
    _binder->ensure();
    ListFullyPaidBillsOptions options;
    options.keyword = _search->text().trimmed();
    // toInt gives 0 for an entry without a numeric value, so such a choice leaves the month unset
    // in the query; the year below works the same way.
    if (const int month = _month->currentData().toInt(); month > 0)
        options.month = month;
    if (const int year = _year->currentData().toInt(); year > 0)
        options.year = year;
    _bills = _tuition.list_fully_paid_bills(_actor, options);

    qint64 collected = 0;
    // Dropping to zero rows first clears the old cells and buttons, so nothing from the previous
    // result lingers.
    _table->setRowCount(0);
    _table->setRowCount(int(_bills.size()));
    for (int row = 0; row < int(_bills.size()); ++row) {
        const Document& bill = _bills[size_t(row)];
        // Sums what was paid: bills with 500000 and 300000 paid give 800000.
        collected = add_money(collected, TuitionService::bill_totals(bill).paid);
        fill_bill_cells(_table, row, bill, field_text(bill, u"class_name"));
        // The lambda captures its own copy of the bill, since a reference into _bills would dangle
        // once the next reload replaces the vector.
        _table->setCellWidget(row, BILL_ACTION,
                              make_action_widget({make_primary_action(QStringLiteral("Chi tiết"),
                                                                      [this, bill] { _open_bill(bill); })}));
    }
    _summary->setText(QString::number(_bills.size()) + QStringLiteral(" bảng đã thu đủ  ·  Tổng đã thu: ") +
                      format_money_vnd(collected));
}

void PaidTuitionHistoryDialog::_open_bill(const Document& bill) {
    std::optional<Document> center;
    if (!_actor.center_id.isEmpty())
        center = _centers.get_center(_actor.center_id);
    // Reads the bill again by id, as the row may be out of date; if nothing comes back, the row's
    // copy is shown instead.
    const Document fresh = _tuition.get_bill(_actor, field_text(bill, u"_id")).value_or(bill);
    TuitionBillDetailDialog dialog(fresh, _tuition, _actor, center, this);
    MessageBoxSeam::run(dialog);
    // Runs however the dialog was closed, so the rows and total reflect the bills as they now
    // stand.
    reload();
}
