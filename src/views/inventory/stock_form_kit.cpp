/*
 * Holds the small date, number and text helpers of the stock page and the base dialog of its
 * receipt and issue forms. A derived form puts its sections into `_root`, creates the line table
 * with `_make_line_table` and closes with `_build_footer`. Both must have run before totals are
 * computed, because `_recalc_totals` uses the table and the total label unchecked. After that each
 * edit of a wired quantity or price recomputes all lines, and the save button leads to the derived
 * form's `_save`.
 */
#include "views/inventory/stock_form_kit.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "models/stock.h"
#include "utils/formatting.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_cell_padding.h"

#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString NO_AMOUNT_YET = QStringLiteral("0đ");

QString total_text(const QString& amount) {
    return QStringLiteral("Tổng tiền: ") + amount;
}

}  // namespace

// The milliseconds are turned into local time before the date is taken, so the day changes at
// local midnight. At UTC+7, 18:00 UTC on the 4th already gives the 5th.
QDate stock_today() {
    return QDateTime::fromMSecsSinceEpoch(clock_now_ms()).date();
}

// Capital MM is the month; lower-case mm would print minutes. 5 March 2025 becomes "05/03/2025",
// and an invalid date becomes an empty string.
QString stock_date_text(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QDateEdit* make_stock_date_edit(const QDate& date, QWidget* parent) {
    auto* edit = new QDateEdit(date, parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edit->setMinimumWidth(150);
    return edit;
}

void style_stock_spin(QSpinBox* spin) {
    // The shared sheet leaves no room for step arrows in a padded input; the
    // keys and the wheel still step.
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
}

QString text_or_dash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Callers cannot tell a missing or unreadable field from a stored 0. The stock page relies on this
// when it counts such a product as having nothing to issue.
qint64 stock_number(const Document& doc, QStringView key) {
    return read_whole_number(doc.value(key)).value_or(0);
}

QString stock_id(const Document& doc) {
    return doc.value(u"_id").text();
}

// The heading and, later, the footer sit in `_outer`, while the sections go into `_root` inside
// the scroll area. That split keeps both in sight while the sections scroll.
StockFormDialog::StockFormDialog(const QString& title, QWidget* parent) : FormDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    style_dialog(this);
    fit_dialog_to_window(this, parent, {.maximize = true});
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(24, 20, 24, 20);
    _outer->setSpacing(14);
    auto* heading = new QLabel(title, this);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800; background: transparent;"));
    _outer->addWidget(heading);
    auto* body = new QWidget(this);
    _root = new QVBoxLayout(body);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(14);
    // The stretch of 1 gives the scrolling body the height that the heading and footer leave.
    _outer->addWidget(make_dialog_scroll_body(body, this), 1);
}

// The frame is returned without being placed in a layout; the caller adds it. Whatever `body`
// pointed to before is overwritten.
QFrame* StockFormDialog::_section_frame(const QString& title, QVBoxLayout*& body) {
    const Palette& palette = Palette::current();
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("stockSection"));
    // The selector names the object because QLabel derives from QFrame: a plain QFrame rule would
    // draw the border around the labels inside too.
    frame->setStyleSheet(
        QStringLiteral(
            "QFrame#stockSection { background: #FFFFFF; border: 1px solid %1; border-radius: 12px; }")
            .arg(palette.BORDER_COLOR));
    body = new QVBoxLayout(frame);
    body->setContentsMargins(16, 14, 16, 14);
    body->setSpacing(10);
    auto* caption = new QLabel(title, frame);
    caption->setStyleSheet(
        QStringLiteral("font-size: 15px; font-weight: 700; color: %1; background: transparent;")
            .arg(palette.TEXT_PRIMARY));
    body->addWidget(caption);
    return frame;
}

QLabel* StockFormDialog::_hint(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent;")
                             .arg(Palette::current().TEXT_MUTED));
    return label;
}

QTableWidget* StockFormDialog::_make_line_table(const QStringList& headers,
                                                const std::vector<ColumnSpec>& specs, int action_width,
                                                LineColumns columns) {
    // Kept for `_place_amount_editors` and the totals, which find a line's cells by these columns.
    _columns = columns;
    _table = new StockGrowingView<QTableWidget>(0, int(headers.size()), this);
    _table->setHorizontalHeaderLabels(headers);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    configure_balanced_table(_table, specs,
                             {.action_col = int(headers.size()) - 1, .action_width = action_width});
    // The header and two lines stay in sight, past a sideways scroll bar too;
    // a short window scrolls the form's body instead.
    _table->setMinimumHeight(_table->horizontalHeader()->sizeHint().height() +
                             2 * _table->verticalHeader()->defaultSectionSize() +
                             _table->horizontalScrollBar()->sizeHint().height() + 2 * _table->frameWidth());
    return _table;
}

// Appends to `_outer`, so it belongs after the base constructor has placed the body, and a second
// call would add a second footer.
void StockFormDialog::_build_footer(const QString& save_text, const QString& note) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    _total = new QLabel(total_text(NO_AMOUNT_YET), this);
    _total->setStyleSheet(
        QStringLiteral("font-size: 18px; font-weight: 800; color: %1; background: transparent;")
            .arg(Palette::current().TEXT_PRIMARY));
    row->addWidget(_total);
    // Either the note or an empty stretch takes the spare width, which keeps the buttons at the
    // right edge.
    if (!note.isEmpty())
        row->addWidget(_hint(note), 1);
    else
        row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel);
    // Push buttons in a QDialog are auto-default, so Enter in a field could press one. Turning
    // this off here, on the save button and on the row buttons keeps Enter from cancelling, saving
    // or removing a line.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    _save_button = new QPushButton(save_text, this);
    style_primary_button(_save_button);
    _save_button->setAutoDefault(false);
    // `_save` is virtual and looked up at the click, so the derived form's version runs. The
    // dialog is not accepted here; closing it is up to that method.
    connect(_save_button, &QPushButton::clicked, this, [this] { _save(); });
    watch_unsaved_changes(_save_button);
    row->addWidget(_save_button);
    _outer->addLayout(row);
}

// Uses the column's width at the time of the call, less the padding on both sides: a width of 120
// with a padding of 8 leaves 104.
int StockFormDialog::_cell_width(int column) const {
    return _table->columnWidth(column) - 2 * table_kit::CELL_PADDING_H;
}

// Compares widget pointers, as row numbers shift whenever a line is removed.
int StockFormDialog::_row_of(const QWidget* widget, int column) const {
    for (int row = 0; row < _table->rowCount(); ++row)
        if (_table->cellWidget(row, column) == widget)
            return row;
    return -1;
}

// Made without a parent; placing it with `setCellWidget` hands it to the table.
QPushButton* StockFormDialog::_make_remove_button() {
    auto* button = new QPushButton(QStringLiteral("Xóa"));
    style_table_action_button(button, QStringLiteral("danger"), 56);
    button->setAutoDefault(false);
    // The line is looked up at the click, so a button follows its line when
    // lines above it go.
    connect(button, &QPushButton::clicked, this, [this, button] {
        // The button must be the cell widget of the last column itself. Wrapped in a container it
        // would not be found, and the click would do nothing.
        const int row = _row_of(button, _table->columnCount() - 1);
        if (row >= 0)
            _remove_line(row);
    });
    return button;
}

void StockFormDialog::_style_table_editor(QWidget* editor) {
    const Palette& palette = Palette::current();
    editor->setMinimumHeight(36);
    editor->setStyleSheet(QStringLiteral("QLineEdit, QSpinBox, QComboBox { background: #FFFFFF; "
                                         "border: 1px solid %1; border-radius: 6px; padding: 2px 6px; }"
                                         "QLineEdit:focus, QSpinBox:focus, QComboBox:focus { "
                                         "border: 2px solid %2; }")
                              .arg(palette.BORDER_COLOR, palette.PRIMARY_COLOR));
}

// The row must already exist. The signals are connected last, so values the editors already hold
// trigger no computation: a line with a preset price shows the starting amount until an edit or a
// call of `_recalc_totals`. Editors of other types are placed but not wired.
void StockFormDialog::_place_amount_editors(int row, QWidget* quantity, QWidget* price) {
    if (auto* spin = qobject_cast<QSpinBox*>(quantity))
        style_stock_spin(spin);
    _style_table_editor(quantity);
    _style_table_editor(price);
    _table->setCellWidget(row, _columns.quantity, quantity);
    _table->setCellWidget(row, _columns.price, price);
    auto* amount = new QTableWidgetItem(NO_AMOUNT_YET);
    amount->setFlags(amount->flags() & ~Qt::ItemIsEditable);
    _table->setItem(row, _columns.amount, amount);
    if (auto* spin = qobject_cast<QSpinBox*>(quantity))
        connect(spin, &QSpinBox::valueChanged, this, [this] { _recalc_totals(); });
    if (auto* money = qobject_cast<QLineEdit*>(price))
        connect(money, &QLineEdit::textChanged, this, [this] { _recalc_totals(); });
}

// Recomputes every line instead of adjusting the old total, so edits and removals cannot let it
// drift. Lines of 2 at 15,000 and 3 at 10,000 give 30,000 each and a total of 60,000.
void StockFormDialog::_recalc_totals() {
    qint64 total = 0;
    bool too_large = false;
    for (int row = 0; row < _table->rowCount(); ++row) {
        const auto* spin = qobject_cast<const QSpinBox*>(_table->cellWidget(row, _columns.quantity));
        const auto* price = qobject_cast<const QLineEdit*>(_table->cellWidget(row, _columns.price));
        QTableWidgetItem* cell = _table->item(row, _columns.amount);
        // A row whose editors or amount cell are not in place yet is passed over and adds nothing.
        if (!spin || !price || !cell)
            continue;
        const std::optional<qint64> amount = stock_line_total(spin->value(), money_line_edit_value(price));
        // Beyond 64 bits the service refuses the line; the form shows no figure for it.
        if (!amount || __builtin_add_overflow(total, *amount, &total))
            too_large = true;
        cell->setText(amount ? format_money_vnd(*amount) : QStringLiteral("—"));
    }
    _total->setText(total_text(too_large ? QStringLiteral("—") : format_money_vnd(total)));
}

// Changes only the texts; the editors keep their values, and the next edit computes real figures
// from them.
void StockFormDialog::_reset_totals() {
    for (int row = 0; row < _table->rowCount(); ++row)
        if (QTableWidgetItem* cell = _table->item(row, _columns.amount))
            cell->setText(NO_AMOUNT_YET);
    _total->setText(total_text(NO_AMOUNT_YET));
}

// Removing a row fires no editor signal, so the total is recomputed explicitly. An override has to
// do both steps itself or call this one.
void StockFormDialog::_remove_line(int row) {
    _table->removeRow(row);
    _recalc_totals();
}
