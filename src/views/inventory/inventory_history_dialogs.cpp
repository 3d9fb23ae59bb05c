/*
 * Shows past stock receipts and issues in two modal dialogs with tables that cannot be edited.
 * Shared helpers give both the same frame, table setup and close button. The receipt dialog fills
 * its table once in the constructor. The issue dialog keeps its documents in _rows, and a change
 * to a filter runs _apply_filters, which asks _filtered for the matches, rebuilds the table and
 * writes the count and sum above it.
 */
#include "views/inventory/inventory_history_dialogs.h"

#include "models/tuition.h"
#include "services/inventory_service.h"
#include "utils/formatting.h"
#include "views/inventory/stock_form_kit.h"
#include "widgets/list_page_shell.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/wrap_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

constexpr int REQUESTED_ROW_HEIGHT = 42;

// Returns the layout already installed on the dialog. Callers add their content from top to
// bottom, so the order of their calls is the order on screen. The given size is a minimum; the
// dialog can still be enlarged.
QVBoxLayout* start_history(QDialog* dialog, const QString& title, int width, int height) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    style_dialog(dialog);
    dialog->setMinimumSize(width, height);
    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);
    return root;
}

QTableWidget* history_table(QWidget* parent, const QStringList& headers,
                            const std::vector<ColumnSpec>& specs) {
    // The header list sets the number of columns, and each spec names its column by index, so
    // adding or moving a header means renumbering the specs.
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(table, specs, {.row_height = REQUESTED_ROW_HEIGHT});
    return table;
}

// Meant to be called after the table is added, as the row lands at the bottom of the layout. The
// stretch before the button pushes it to the right edge.
void add_close_button(QDialog* dialog, QVBoxLayout* root) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), dialog);
    style_outline_button(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(close);
    root->addLayout(row);
}

// The lines of a receipt or an issue, one tooltip line each.
QString lines_tooltip(const Document& doc, bool with_amount) {
    QStringList parts;
    // Kept in a local variable so that the array the loop walks stays alive until the loop ends.
    const Value lines = doc.value(u"lines");
    for (const Value& value : lines.as_array()) {
        const Document& line = value.as_document();
        // A line of 3 notebooks reads "name × 3"; with_amount appends " = " and the formatted line
        // total.
        QString text = line.value(u"product_name").text() + QStringLiteral(" × ") +
                       QString::number(stock_number(line, u"quantity"));
        if (with_amount)
            text += QStringLiteral(" = ") + format_money_vnd(line.value(u"line_total"));
        parts << text;
    }
    // Joining puts breaks only between lines. A document without lines gives an empty text, for
    // which Qt shows no tooltip.
    return parts.join(u'\n');
}

QTableWidgetItem* stock_count_item(const Document& doc, bool with_amount) {
    // Counts lines, not pieces: one line of 5 and another of 3 show as 2, and the tooltip gives
    // the quantities.
    QTableWidgetItem* item = make_table_item(QString::number(doc.value(u"lines").as_array().size()));
    item->setToolTip(lines_tooltip(doc, with_amount));
    return item;
}

// The label stored with the issue comes first, so later changes to the label table do not alter
// how it reads. Next the method's key is looked up in that table, and a key it does not list is
// shown as it is.
QString method_label(const Document& issue) {
    const QString stored = issue.value(u"payment_method_label").text();
    if (!stored.isEmpty())
        return stored;
    const QString method = issue.value(u"payment_method").text();
    for (const auto& [key, label] : PAYMENT_METHOD_LABELS)
        if (key == method)
            return label;
    return text_or_dash(method);
}

}  // namespace

InventoryReceiptHistoryDialog::InventoryReceiptHistoryDialog(const std::vector<Document>& rows,
                                                             QWidget* parent)
    : QDialog(parent) {
    QVBoxLayout* root = start_history(this, QStringLiteral("Lịch sử nhập kho"), 780, 460);
    _table =
        history_table(this,
                      {QStringLiteral("Ngày nhập"), QStringLiteral("Nhà cung cấp"), QStringLiteral("Số dòng"),
                       QStringLiteral("Tổng tiền"), QStringLiteral("Ghi chú")},
                      {{0, QHeaderView::Fixed, 110},
                       {1, QHeaderView::Stretch, {}},
                       {2, QHeaderView::Fixed, 80},
                       {3, QHeaderView::Fixed, 130},
                       {4, QHeaderView::Stretch, {}}});
    // The rows must exist before setItem is called, because the table does not take items outside
    // its range. Receipts are placed in the order the caller passed them.
    _table->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const Document& receipt = rows[size_t(row)];
        _table->setItem(row, 0, make_table_item(receipt.value(u"receipt_date").text()));
        _table->setItem(row, 1, make_table_item(text_or_dash(receipt.value(u"supplier").text())));
        // Receipts leave the amounts out of the tooltip; the issue table asks for them.
        _table->setItem(row, 2, stock_count_item(receipt, false));
        _table->setItem(row, 3, make_table_item(format_money_vnd(receipt.value(u"total_amount"))));
        _table->setItem(row, 4, make_table_item(text_or_dash(receipt.value(u"notes").text())));
    }
    root->addWidget(_table, 1);
    add_close_button(this, root);
}

// Builds the filter fields, summary and table first, then connects the signals, and fills the
// table last. _apply_filters reads and writes all of these widgets, so none of its triggers may be
// live before they exist.
InventoryIssueHistoryDialog::InventoryIssueHistoryDialog(const std::vector<Document>& rows, QWidget* parent)
    : QDialog(parent), _rows(rows) {
    QVBoxLayout* root = start_history(this, QStringLiteral("Lịch sử xuất hàng"), 920, 520);

    // The search takes the line's spare width; the method and the period
    // move down whole when the dialog is too narrow for them.
    auto* filters = new WrapRow(8);
    _search = style_search_field(new QLineEdit(this), 220);
    _search->setPlaceholderText(QStringLiteral("Tìm người nhận, mã phiếu, sản phẩm…"));
    keep_placeholder_whole(_search);
    add_wrap_group(filters, this, true, 8)->addWidget(_search, 1);
    _method = new QComboBox(this);
    _method->addItem(QStringLiteral("Tất cả hình thức"), QString());
    // The label is what the user sees and the key is the entry's data. _filtered reads the data,
    // so rewording a label does not affect the matching.
    for (const auto& [key, label] : PAYMENT_METHOD_LABELS)
        _method->addItem(label, key);
    add_wrap_group(filters, this, false, 8)->addWidget(_method);
    QHBoxLayout* period = add_wrap_group(filters, this, false, 8);
    period->addWidget(new QLabel(QStringLiteral("Từ"), this));
    _from_check = new QCheckBox(this);
    _from_check->setToolTip(QStringLiteral("Bật lọc từ ngày"));
    period->addWidget(_from_check);
    // The field starts on its own minimum date, and Qt shows the special value text at the
    // minimum. It therefore reads "—" until a later date is picked, and picking 1 January 2000
    // itself shows the dash too.
    const QDate earliest(2000, 1, 1);
    _from = make_stock_date_edit(earliest, this);
    _from->setMinimumDate(earliest);
    _from->setSpecialValueText(QStringLiteral("—"));
    period->addWidget(_from);
    period->addWidget(new QLabel(QStringLiteral("Đến"), this));
    _to_check = new QCheckBox(this);
    _to_check->setToolTip(QStringLiteral("Bật lọc đến ngày"));
    period->addWidget(_to_check);
    // Starts on today's date, but limits nothing until the box beside it is ticked.
    _to = make_stock_date_edit(stock_today(), this);
    period->addWidget(_to);
    root->addLayout(filters);

    _summary = new QLabel(this);
    _summary->setStyleSheet(QStringLiteral("color: #64748B; background: transparent;"));
    root->addWidget(_summary);

    _table = history_table(this,
                           {QStringLiteral("Ngày xuất"), QStringLiteral("Xuất cho"), QStringLiteral("Số SP"),
                            QStringLiteral("Tổng tiền"), QStringLiteral("Hình thức"),
                            QStringLiteral("Mã phiếu"), QStringLiteral("Ghi chú")},
                           {{0, QHeaderView::Fixed, 110},
                            {1, QHeaderView::Stretch, {}},
                            {2, QHeaderView::Fixed, 70},
                            {3, QHeaderView::Fixed, 120},
                            {4, QHeaderView::ResizeToContents, 120},
                            {5, QHeaderView::ResizeToContents, 110},
                            {6, QHeaderView::Stretch, {}}});
    root->addWidget(_table, 1);
    add_close_button(this, root);

    connect(_search, &QLineEdit::textChanged, this, [this] { _apply_filters(); });
    connect(_method, &QComboBox::currentIndexChanged, this, [this] { _apply_filters(); });
    for (QCheckBox* check : {_from_check, _to_check})
        connect(check, &QCheckBox::toggled, this, [this] { _apply_filters(); });
    // A date changed while its box is unticked also rebuilds the table, with the same result,
    // since _filtered skips that date.
    for (QDateEdit* edit : {_from, _to})
        connect(edit, &QDateEdit::dateChanged, this, [this] { _apply_filters(); });
    // Setting the starting values came before the connections and triggered nothing, so the first
    // fill has to be asked for here.
    _apply_filters();
}

// Returns pointers into _rows in their original order, which avoids copying documents. They hold
// only while _rows is left unchanged; _apply_filters uses them at once and does not store them.
std::vector<const Document*> InventoryIssueHistoryDialog::_filtered() const {
    IssueFilter filter;
    filter.keyword = _search->text();
    filter.payment_method = _method->currentData().toString();
    // An unticked box leaves the bound as IssueFilter initialises it, so the date shown in the
    // field has no effect. The two ends work separately, which allows a period open on one side.
    if (_from_check->isChecked())
        filter.date_from = stock_date_text(_from->date());
    if (_to_check->isChecked())
        filter.date_to = stock_date_text(_to->date());
    std::vector<const Document*> kept;
    for (const Document& issue : _rows)
        if (issue_matches_filter(issue, filter))
            kept.push_back(&issue);
    return kept;
}

void InventoryIssueHistoryDialog::_apply_filters() {
    const std::vector<const Document*> kept = _filtered();
    // Adds up only the issues that pass the filters, so the sum matches the rows on screen.
    qint64 total = 0;
    // Going through zero rows throws away the old items, so nothing from the previous result
    // remains when the new one is shorter.
    _table->setRowCount(0);
    _table->setRowCount(int(kept.size()));
    for (int row = 0; row < int(kept.size()); ++row) {
        const Document& issue = *kept[size_t(row)];
        // A sum past 64 bits stays at the largest figure instead of wrapping round.
        if (__builtin_add_overflow(total, stock_number(issue, u"total_amount"), &total))
            total = std::numeric_limits<qint64>::max();
        _table->setItem(row, 0, make_table_item(issue.value(u"issue_date").text()));
        _table->setItem(row, 1, make_table_item(text_or_dash(issue.value(u"recipient").text())));
        _table->setItem(row, 2, stock_count_item(issue, true));
        _table->setItem(row, 3, make_table_item(format_money_vnd(issue.value(u"total_amount"))));
        _table->setItem(row, 4, make_table_item(method_label(issue)));
        _table->setItem(row, 5, make_table_item(text_or_dash(issue.value(u"issue_code").text())));
        _table->setItem(row, 6, make_table_item(text_or_dash(issue.value(u"notes").text())));
    }
    QString summary =
        QStringLiteral("%1 phiếu xuất  ·  Tổng: %2").arg(kept.size()).arg(format_money_vnd(total));
    // The full count appears only when the filters hide something: 3 matches out of 12 end in "/
    // 12 phiếu", while 12 out of 12 show the count and sum alone.
    if (kept.size() < _rows.size())
        summary += QStringLiteral("  ·  / %1 phiếu").arg(_rows.size());
    _summary->setText(summary);
}
