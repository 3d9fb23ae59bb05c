/*
 * Shows the expense history as a filtered table with its total, and lets the user add, inspect,
 * delete and export expenses. The filter boxes and the search text are read afresh on each reload,
 * which fetches the rows into _rows and rebuilds the table, the count and the total from them.
 * Adding and deleting go through the service and reload only after a success. The export asks for
 * its own period and fetches separately, so neither the page's filters nor _rows affect it.
 */
#include "views/finance/finance_view.h"

#include "models/expense.h"
#include "reports/excel_style.h"
#include "services/auth_service.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "views/finance/expense_dialogs.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/tours/tour_targets.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

constexpr int FINANCE_ACTION_COLUMN = 6;
constexpr int FINANCE_ACTION_WIDTH = 210;

QComboBox* filter_box(QWidget* parent, int width) {
    auto* box = new QComboBox(parent);
    box->setMinimumHeight(36);
    box->setMinimumWidth(width);
    // The empty data of this first entry means "no filter", and box_value turns it into nullopt.
    // Being added first, it is also what the box starts on.
    box->addItem(QStringLiteral("Tất cả"), QVariant());
    return box;
}

std::optional<int> box_value(const QComboBox* box) {
    const QVariant data = box->currentData();
    if (!data.isValid() || data.isNull())
        return std::nullopt;
    return data.toInt();
}

// Totals of many large amounts stay at the largest figure instead of wrapping.
qint64 sum_amounts(const std::vector<Document>& expenses) {
    qint64 total = 0;
    for (const Document& expense : expenses) {
        // Read with parse_money, as the export does for its cells, so the total and the listed
        // figures rest on the same reading.
        const qint64 amount = parse_money(expense.value(u"amount"));
        if (__builtin_add_overflow(total, amount, &total))
            return std::numeric_limits<qint64>::max();
    }
    return total;
}

// Either sign is enough: stored payroll lines, or the salary category on an expense without lines.
bool is_salary_expense(const Document& expense) {
    return !expense.value(u"payroll_items").as_array().empty() ||
           expense.value(u"category").text() == SALARY_CATEGORY;
}

}  // namespace

FinanceView::FinanceView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _shell(this, {QStringLiteral("Chi phí"),
                    QStringLiteral("Theo dõi khoản chi phát sinh (ngoài nhập hàng và lương hồ sơ)."),
                    QStringLiteral("Tài chính")}) {
    setObjectName(QStringLiteral("financeView"));
    _build_ui();
}

void FinanceView::_build_ui() {
    _shell.set_panel_caption(QStringLiteral("Lịch sử chi phí"));

    _search = style_search_field(new QLineEdit(this), 220);
    _search->setPlaceholderText(QStringLiteral("Tìm nội dung, loại, đối tượng..."));
    _shell.add_filter_widget(_search);
    _total = new QLabel(this);
    _total->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(Palette::current().PRIMARY_DARK));
    _shell.add_filter_widget(_total);

    // The period is a group of its own, so a narrow page moves it to the
    // next line whole instead of squeezing its boxes.
    _shell.add_extra_filter_label(QStringLiteral("Ngày"));
    _day = filter_box(this, 72);
    for (int day = 1; day <= 31; ++day)
        _day->addItem(two_digits(day), day);
    _shell.add_extra_filter_widget(_day);

    _shell.add_extra_filter_label(QStringLiteral("Tháng"));
    _month = filter_box(this, 110);
    for (int month = 1; month <= 12; ++month)
        _month->addItem(u"Tháng " + two_digits(month), month);
    _shell.add_extra_filter_widget(_month);

    _shell.add_extra_filter_label(QStringLiteral("Năm"));
    _year = filter_box(this, 90);
    // Next year down to four years back, below the "Tất cả" entry: in 2025 that is 2026 to 2021.
    const int current_year = today_year();
    for (int year = current_year + 1; year >= current_year - 4; --year)
        _year->addItem(QString::number(year), year);
    _shell.add_extra_filter_widget(_year);

    // The binder gets the month and year boxes together with the reload; the day box is not part
    // of it and is connected separately below. It must exist before the first reload, which begins
    // by calling ensure on it.
    _binder = new PeriodFilterBinder(
        _month, _year, [this] { _reload(); }, this);

    _export_button = make_icon_tool_button(QStringLiteral("download"), QStringLiteral("Xuất Excel"),
                                           [this] { _export_excel(); }, {.tone = QStringLiteral("outline")});
    _export_button->setParent(this);
    _shell.add_action(_export_button);
    _add_button = make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Thêm khoản chi"),
                                        [this] { _open_add_form(); }, {.tone = QStringLiteral("primary")});
    _add_button->setParent(this);
    _add_button->setObjectName(tour_targets::ADD_EXPENSE);
    _shell.add_action(_add_button);

    _table = new QTableWidget(0, 7, this);
    _table->setObjectName(QStringLiteral("financeTable"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Ngày"), QStringLiteral("Loại"),
                                       QStringLiteral("Nội dung"), QStringLiteral("Đối tượng"),
                                       QStringLiteral("Số tiền"), QStringLiteral("Ghi chú"),
                                       QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column order and widths are tied to _reload, which fills the cells by index and repeats 100,
    // 120 and 120 as the floors of columns 0, 1 and 4. A change here has to be made there too.
    configure_balanced_table(_table,
                             {{0, QHeaderView::Fixed, 100},
                              {1, QHeaderView::Fixed, 120},
                              {2, QHeaderView::Stretch, {}, ColumnText::Free},
                              {3, QHeaderView::Stretch, {}},
                              {4, QHeaderView::Fixed, 120},
                              {5, QHeaderView::Stretch, {}, ColumnText::Free}},
                             {.action_col = FINANCE_ACTION_COLUMN, .action_width = FINANCE_ACTION_WIDTH});
    _shell.add_table(_table);

    // Enter, the day and the period reload at once; typing waits for a pause
    // and, like every later caller, shows the loading cover.
    connect(_search, &QLineEdit::returnPressed, this, [this] { _reload(); });
    connect(_day, &QComboBox::currentIndexChanged, this, [this] { _reload(); });
    // Set before it is handed to the shell. refresh goes through this member, while the direct
    // connections call _reload themselves and so pass it by.
    _refresh_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_refresh_method);
    _shell.connect_debounced(_search, &QLineEdit::textChanged, [this] { refresh(); });
}

void FinanceView::refresh() {
    _refresh_method();
}

// Built anew for each call, so a request uses whoever is signed in at that moment.
ActorScope FinanceView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

void FinanceView::_reload() {
    _binder->ensure();
    ExpenseListOptions options;
    options.year = box_value(_year);
    options.month = box_value(_month);
    options.day = box_value(_day);
    options.keyword = _search->text().trimmed();
    try {
        _rows = _service.list_expenses(_actor(), options);
    } catch (const std::exception& error) {
        // Old rows would not match the filters now set, so a failed load empties the list. The
        // code then carries on and shows an empty table, a count of 0 and a total of 0.
        _rows.clear();
        show_warning(this, QStringLiteral("Lỗi"), u"Không tải được lịch sử chi phí: " + error_text(error));
    }

    // Going through zero drops the old rows with their items and action widgets, so nothing of
    // them carries over.
    _table->setRowCount(0);
    _table->setRowCount(int(_rows.size()));
    // Starts from the floor on each reload, so the column can also become narrower again once the
    // widest row is gone.
    int action_width = FINANCE_ACTION_WIDTH;
    for (int row = 0; row < int(_rows.size()); ++row) {
        const Document& expense = _rows[size_t(row)];
        _table->setItem(row, 0, make_table_item(expense.value(u"expense_date").text()));
        _table->setItem(row, 1, make_table_item(expense.value(u"category").text()));
        _table->setItem(row, 2, make_table_item(expense.value(u"title").text()));
        _table->setItem(row, 3, make_table_item(expense.value(u"party").text()));
        _table->setItem(row, 4, make_table_item(format_money_vnd(expense.value(u"amount"))));
        _table->setItem(row, 5, make_table_item(expense.value(u"notes").text()));
        QWidget* actions = _row_actions(expense);
        _table->setCellWidget(row, FINANCE_ACTION_COLUMN, actions);
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
        // "Chi tiết" beside the drop-down needs what the cell asks for.
        actions->ensurePolished();
        action_width = std::max(action_width, actions->sizeHint().width());
    }
    _table->setColumnWidth(FINANCE_ACTION_COLUMN, action_width);
    // The fixed widths are floors: a long category or date is shown whole.
    if (!_rows.empty()) {
        for (const auto& [column, floor] : {std::pair{0, 100}, {1, 120}, {4, 120}}) {
            _table->resizeColumnToContents(column);
            _table->setColumnWidth(column, std::max(floor, _table->columnWidth(column)));
        }
    }
    _shell.set_result_count(qint64(_rows.size()), QStringLiteral("khoản"));
    // Summed over the rows just loaded, so the total follows the filters.
    _total->setText(u"Tổng tiền: " + format_money_vnd(sum_amounts(_rows)));
}

QWidget* FinanceView::_row_actions(const Document& expense) {
    // The handlers hold a copy of the id rather than the expense, because the next reload replaces
    // _rows and a reference into it would dangle.
    const QString id = expense.value(u"_id").text();
    QPushButton* remove = make_danger_action(QStringLiteral("Xóa"), [this, id] { _delete(id); });
    if (!is_salary_expense(expense))
        return make_action_widget({remove});
    QPushButton* detail = make_outline_action(
        QStringLiteral("Chi tiết"), [this, id] { _show_detail(id); }, 88);
    return make_action_widget({remove}, {.leading = {detail}});
}

void FinanceView::_open_add_form() {
    // One actor serves both the dialog's list of people and the saving, so the two share the same
    // scope.
    const ActorScope actor = _actor();
    ExpenseFormDialog dialog(actor, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    ExpenseData data = dialog.get_data();
    const std::optional<Document> user = _auth.current_user();
    // The dialog leaves this name out; with nobody signed in it stays empty.
    data.created_by_name = user ? user->value(u"full_name").text() : QString();
    if (show_result(this, _service.create_expense(actor, data), SUCCESS_TITLE, EXPENSE_TITLE))
        refresh();
}

void FinanceView::_show_detail(const QString& expense_id) {
    // Fetched again by id instead of taken from _rows, so an expense removed since the last reload
    // is reported as not found.
    const std::optional<Document> expense = _service.get_expense(_actor(), expense_id);
    if (!expense) {
        show_warning(this, EXPENSE_TITLE, QStringLiteral("Không tìm thấy khoản chi."));
        return;
    }
    PayrollExpenseDetailDialog dialog(*expense, this);
    MessageBoxSeam::run(dialog);
}

void FinanceView::_delete(const QString& expense_id) {
    if (!confirm(this, QStringLiteral("Xác nhận"), QStringLiteral("Xóa khoản chi này khỏi lịch sử?")))
        return;
    // expense_id refers to the id held by the row button's handler, and a reload drops that
    // button, so nothing here may read it after refresh.
    if (show_result(this, _service.delete_expense(_actor(), expense_id), SUCCESS_TITLE, EXPENSE_TITLE))
        refresh();
}

void FinanceView::_export_excel() {
    ExpenseExportDialog dialog(this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const ExpenseExportRange range = dialog.get_range();

    std::vector<Document> expenses;
    try {
        // Only the from and to fields are set; day and keyword stay at their defaults, so the
        // whole period is asked for.
        ExpenseListOptions options;
        options.from_year = range.from_year;
        options.from_month = range.from_month;
        options.to_year = range.to_year;
        options.to_month = range.to_month;
        expenses = _service.list_expenses(_actor(), options);
    } catch (const std::exception& error) {
        show_warning(this, EXPORT_TITLE, u"Không lấy được dữ liệu: " + error_text(error));
        return;
    }
    // Tested before a path is chosen, so the user isn't asked where to save an empty report.
    if (expenses.empty()) {
        show_warning(this, EXPORT_TITLE, u"Không có khoản chi trong " + range.label + u'.');
        return;
    }

    // Year before month makes the names sort by time: February to November 2025 gives
    // chi_phi_202502_202511.xlsx.
    const QString proposed = u"chi_phi_" + QString::number(range.from_year) + two_digits(range.from_month) +
                             u'_' + QString::number(range.to_year) + two_digits(range.to_month) + u".xlsx";
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất Excel chi phí"), proposed);
    if (path.isEmpty())
        return;

    QList<QList<Value>> rows;
    // The cells follow the order of the headings passed below. The amount goes in as a number and
    // the others as text.
    for (const Document& expense : expenses)
        rows.append({expense.value(u"expense_date").text(), expense.value(u"category").text(),
                     expense.value(u"title").text(), expense.value(u"party").text(),
                     parse_money(expense.value(u"amount")), expense.value(u"notes").text()});
    const qint64 total = sum_amounts(expenses);
    // The blanks keep the total under the amount column and its caption under the titles.
    rows.append({QString(), QString(), QStringLiteral("TỔNG CỘNG"), QString(), total, QString()});
    try {
        write_simple_workbook(
            path, QStringLiteral("Chi phí"),
            {QStringLiteral("Ngày"), QStringLiteral("Loại"), QStringLiteral("Nội dung"),
             QStringLiteral("Đối tượng"), QStringLiteral("Số tiền"), QStringLiteral("Ghi chú")},
            rows);
    } catch (const std::exception& error) {
        show_warning(this, EXPORT_TITLE, u"Không thể ghi file: " + error_text(error));
        return;
    }
    // Counts expenses, not rows, since rows also holds the total line: 12 expenses make 13 rows
    // and are reported as 12.
    show_info(this, EXPORT_TITLE,
              u"Đã xuất " + QString::number(expenses.size()) + u" khoản (" + range.label + u").\nTổng: " +
                  format_money_vnd(total));
}
