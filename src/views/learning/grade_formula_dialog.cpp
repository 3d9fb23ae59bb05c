/*
 * Edits a class's grade formula in a table with one row per grade column, holding a tick and a
 * weight. The constructor merges the saved formula into the class's current columns, and from then
 * on the widgets are the working copy: totals, weight spreading and saving read them back instead
 * of keeping a second model. The mode decides whether the weight cells can be edited and whether
 * their sum matters. Code that writes to cells blocks the table's signals, because an edit signal
 * would otherwise run the clean-up of typed text again.
 */
#include "views/learning/grade_formula_dialog.h"

#include "services/grade_service.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

const QString MUTED = QStringLiteral("#64748B");
constexpr int WEIGHT_COL = 2;

void set_label_color(QLabel* label, const QString& color) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

}  // namespace

// Blanks are trimmed first, so " 30 " gives 30; "12,5" fails the pattern and gives 0; "150" parses
// and is clamped to 100.
qint64 read_weight_text(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return 0;
    // Settled before parsing, so that a negative number too long for qint64 ends at 0 and not at
    // the 100 given below.
    if (trimmed.startsWith(u'-'))
        return 0;
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok);
    // Too many digits for a number is still far above 100.
    if (!ok)
        return 100;
    return std::clamp<qint64>(number, 0, 100);
}

GradeFormulaDialog::GradeFormulaDialog(GradeService& service, const ActorScope& actor,
                                       const QString& class_id, const QString& class_name, QWidget* parent)
    : FormDialog(parent), _service(service), _actor(actor), _class_id(class_id) {
    setWindowTitle(QStringLiteral("Công thức trung bình — ") + class_name);
    setModal(true);
    setMinimumSize(640, 460);
    style_dialog(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* hint = new QLabel(QStringLiteral("Chọn các cột điểm tính vào trung bình. Chọn 'Theo hệ số %' rồi "
                                           "double-click cột Hệ số % để nhập."),
                            this);
    hint->setWordWrap(true);
    set_label_color(hint, MUTED);
    root->addWidget(hint);

    auto* mode_row = new QHBoxLayout();
    mode_row->addWidget(new QLabel(QStringLiteral("Cách tính:"), this));
    _mode = new QComboBox(this);
    _mode->addItem(QStringLiteral("Trung bình cộng (chia đều)"), FORMULA_MODE_AVERAGE);
    _mode->addItem(QStringLiteral("Theo hệ số %"), FORMULA_MODE_WEIGHTED);
    mode_row->addWidget(_mode, 1);
    root->addLayout(mode_row);

    _table = new QTableWidget(0, 3, this);
    _table->setHorizontalHeaderLabels(
        {QStringLiteral("Cột điểm"), QStringLiteral("Tính vào TB"), QStringLiteral("Hệ số %")});
    _table->verticalHeader()->setVisible(false);
    _table->verticalHeader()->setDefaultSectionSize(48);
    _table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    QHeaderView* header = _table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    _table->setColumnWidth(1, 110);
    _table->setColumnWidth(2, 100);
    root->addWidget(_table, 1);

    _total = new QLabel(this);
    root->addWidget(_total);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel);
    auto* save_button = new QPushButton(QStringLiteral("Lưu công thức"), this);
    style_primary_button(save_button, 140);
    buttons->addWidget(cancel);
    buttons->addWidget(save_button);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
    watch_unsaved_changes(save_button);

    // Load with the table quiet, so that filling it is not taken for edits.
    const GradeFormula formula = _service.get_grade_formula(_actor, _class_id);
    // Index 1 is the weighted item added above. The combo box is not wired yet, so the weight
    // cells wait for the explicit sync at the end of the constructor.
    _mode->setCurrentIndex(formula.weighted() ? 1 : 0);
    // Keyed by entry id, since the class's columns may have changed after the formula was saved; a
    // saved column that no longer exists finds no row.
    std::map<QString, FormulaColumn> saved;
    for (const FormulaColumn& column : formula.columns)
        saved.emplace(column.entry_id, column);
    {
        const QSignalBlocker quiet(_table);
        for (const Document& column : _service.list_entries(_actor, _class_id)) {
            const QString id = column.value(u"_id").text();
            const auto found = saved.find(id);
            // A column without a saved setting starts ticked with weight 0, so a formula that
            // lists no columns opens with every row counted.
            const bool included = found == saved.end() || found->second.included;
            const qint64 weight = found == saved.end() ? 0 : found->second.weight;
            const int row = _table->rowCount();
            _table->insertRow(row);
            auto* name = new QTableWidgetItem(
                GradeService::short_column_header(column).replace(u'\n', QStringLiteral(" — ")));
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            _table->setItem(row, 0, name);
            auto* cell = new QWidget(_table);
            auto* cell_layout = new QHBoxLayout(cell);
            cell_layout->setContentsMargins(0, 0, 0, 0);
            auto* box = new QCheckBox(cell);
            box->setChecked(included);
            cell_layout->addWidget(box, 0, Qt::AlignCenter);
            _table->setCellWidget(row, 1, cell);
            connect(box, &QCheckBox::toggled, this, [this] { _update_weight_total(); });
            auto* weight_item = new QTableWidgetItem(QString::number(weight));
            weight_item->setTextAlignment(Qt::AlignCenter);
            _table->setItem(row, WEIGHT_COL, weight_item);
            // Both lists grow with the table, so index r in each belongs to row r; sorting or
            // removing rows would break that link.
            _entry_ids.push_back(id);
            _included.push_back(box);
        }
    }
    connect(_table, &QTableWidget::itemChanged, this, &GradeFormulaDialog::_on_item_changed);
    connect(_mode, &QComboBox::currentIndexChanged, this, [this] { _sync_weight_state(); });
    // Also sets the first total and, in weighted mode, may spread the weights right after loading.
    _sync_weight_state();
    fit_dialog_to_window(this, parent);
}

bool GradeFormulaDialog::_weighted() const {
    return _mode->currentData().toString() == FORMULA_MODE_WEIGHTED;
}

qint64 GradeFormulaDialog::_weight_at(int row) const {
    const QTableWidgetItem* item = _table->item(row, WEIGHT_COL);
    return item ? read_weight_text(item->text()) : 0;
}

// Adds up the ticked rows alone: weights 40 and 60 ticked with 30 unticked make 100.
qint64 GradeFormulaDialog::_included_total() const {
    qint64 total = 0;
    for (int row = 0; row < _table->rowCount(); ++row) {
        if (_included[size_t(row)]->isChecked())
            total += _weight_at(row);
    }
    return total;
}

// Brings the weight cells in line with the mode. The spreading comes before the total, which reads
// the cells it may have changed.
void GradeFormulaDialog::_sync_weight_state() {
    const bool weighted = _weighted();
    {
        // Flags and backgrounds raise itemChanged like typed text does, so they are set with the
        // table quiet.
        const QSignalBlocker quiet(_table);
        for (int row = 0; row < _table->rowCount(); ++row) {
            QTableWidgetItem* item = _table->item(row, WEIGHT_COL);
            item->setFlags(weighted ? item->flags() | Qt::ItemIsEditable
                                    : item->flags() & ~Qt::ItemIsEditable);
            item->setBackground(QColor(weighted ? QStringLiteral("#FFFFFF") : QStringLiteral("#C0C0C0")));
            item->setToolTip(weighted ? QStringLiteral("Nhập hệ số % (0–100)")
                                      : QStringLiteral("Chọn 'Theo hệ số %' ở trên để nhập hệ số"));
        }
    }
    if (weighted)
        _auto_distribute_weights();
    _update_weight_total();
}

// Copies the rows into formula columns, lets the shared function change their weights in place,
// and writes them back by row index. When it answers false the cells stay as they are.
void GradeFormulaDialog::_auto_distribute_weights() {
    std::vector<FormulaColumn> columns;
    for (int row = 0; row < _table->rowCount(); ++row)
        columns.push_back({_entry_ids[size_t(row)], _included[size_t(row)]->isChecked(), _weight_at(row)});
    if (!auto_distribute_weights(columns))
        return;
    const QSignalBlocker quiet(_table);
    for (int row = 0; row < _table->rowCount(); ++row)
        _table->item(row, WEIGHT_COL)->setText(QString::number(columns[size_t(row)].weight));
}

void GradeFormulaDialog::_update_weight_total() {
    if (!_weighted()) {
        _total->setText(QStringLiteral("Trung bình cộng: không cần nhập hệ số."));
        set_label_color(_total, MUTED);
        return;
    }
    // Just a hint in red while editing, as the sum passes through other values; save() is where a
    // sum other than 100 is refused.
    const qint64 total = _included_total();
    _total->setText(QStringLiteral("Tổng hệ số: %1% (nên bằng 100%)").arg(total));
    set_label_color(_total, total == 100 ? MUTED : QStringLiteral("#DC2626"));
}

// Rewrites the typed text as the number it is read as, so 12,5 turns into 0 and 150 into 100.
// Without the blocker, setText would raise itemChanged and call this method again.
void GradeFormulaDialog::_on_item_changed(QTableWidgetItem* item) {
    if (item->column() != WEIGHT_COL)
        return;
    {
        const QSignalBlocker quiet(_table);
        item->setText(QString::number(read_weight_text(item->text())));
    }
    _update_weight_total();
}

// Checks run from table to formula, and each refusal leaves the dialog open with its entries. It
// closes once the service has accepted the save.
void GradeFormulaDialog::save() {
    if (_table->rowCount() == 0) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Lớp chưa có cột điểm nào."));
        return;
    }
    GradeFormula formula;
    formula.mode = _weighted() ? FORMULA_MODE_WEIGHTED : FORMULA_MODE_AVERAGE;
    bool any = false;
    for (int row = 0; row < _table->rowCount(); ++row) {
        const bool included = _included[size_t(row)]->isChecked();
        any = any || included;
        // An unticked column is stored with weight 0, whatever its cell still shows; a ticked one
        // keeps its weight in plain-average mode too.
        formula.columns.push_back({_entry_ids[size_t(row)], included, included ? _weight_at(row) : 0});
    }
    if (!any) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Chọn ít nhất một cột điểm để tính trung bình."));
        return;
    }
    // The plain average needs no weights, so their sum is not checked in that mode.
    if (formula.weighted()) {
        const qint64 total = _included_total();
        if (total != 100) {
            show_warning(this, ERROR_TITLE,
                         QStringLiteral("Tổng hệ số phải bằng 100% (hiện tại: %1%).").arg(total));
            return;
        }
    }
    if (show_result(this, _service.save_grade_formula(_actor, _class_id, formula),
                    QStringLiteral("Thành công"), ERROR_TITLE))
        accept();
}
