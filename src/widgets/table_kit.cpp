#include "widgets/table_kit.h"

#include "widgets/icons.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_cell_padding.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidgetItem>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

void apply_row_rules(QTableView* table, int row_height) {
    const int height = std::max(row_height, table_kit::ACTION_ROW_HEIGHT);
    QHeaderView* rows = table->verticalHeader();
    rows->setMinimumSectionSize(table_kit::ACTION_ROW_HEIGHT);
    rows->setDefaultSectionSize(height);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setVisible(false);
    table->setWordWrap(false);
    table->setAlternatingRowColors(false);
    table->setShowGrid(false);
}

QString table_style() {
    const Palette& p = Palette::current();
    return QStringLiteral(
               "QTableView, QTableWidget { background-color: %1; alternate-background-color: %1; "
               "gridline-color: transparent; border: none; outline: none; }"
               "QTableView::item, QTableWidget::item { background-color: %1; border: none; "
               "border-bottom: 1px solid %2; padding: %8px %7px; }"
               "QTableView::item:selected, QTableWidget::item:selected { background-color: %3; color: %4; }"
               "QHeaderView::section { background-color: %5; color: %4; border: none; "
               "border-bottom: 1px solid %6; border-right: 1px solid %2; padding: 12px 10px; "
               "font-weight: 700; font-size: 13px; }")
        .arg(p.CARD_BG, p.TABLE_ROW_LINE, p.CONTENT_SELECT, p.TEXT_PRIMARY, p.CONTENT_HEADER, p.BORDER_COLOR,
             QString::number(table_kit::CELL_PADDING_H), QString::number(table_kit::CELL_PADDING_V));
}

// The width the button's text needs in the bold 12 px face, never below min_width.
void fit_action_width(QPushButton* button, int min_width) {
    QFont font = button->font();
    font.setPixelSize(12);
    font.setBold(true);
    const int text_width = QFontMetrics(font).horizontalAdvance(button->text());
    button->setMinimumWidth(std::max(min_width, text_width + 40));
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

QString action_button_style(const QString& variant) {
    const Palette& p = Palette::current();
    const QString common = QStringLiteral("border-radius: 6px; font-size: 13px; font-weight: 600;");
    if (variant == u"danger")
        return QStringLiteral(
                   "QPushButton { background-color: #FFFFFF; color: %1; border: 1px solid #FECACA; "
                   "padding: 4px 10px; %2 }"
                   "QPushButton:hover { background-color: #FEF2F2; border-color: %1; }")
            .arg(p.DANGER_COLOR, common);
    if (variant == u"secondary")
        return QStringLiteral(
                   "QPushButton { background-color: #FFFFFF; color: %1; border: 1px solid %2; "
                   "padding: 4px 8px; %3 }"
                   "QPushButton:hover { background-color: %4; }")
            .arg(p.TEXT_PRIMARY, p.BORDER_COLOR, common, p.CONTENT_SELECT);
    return QStringLiteral(
               "QPushButton { background-color: %1; color: #FFFFFF; border: none; "
               "padding: 4px 10px; %2 }"
               "QPushButton:hover { background-color: %3; }")
        .arg(p.SIDEBAR_BG, common, p.PRIMARY_DARK);
}

QString data_menu_button_style() {
    const Palette& p = Palette::current();
    return QStringLiteral(
               "QToolButton { background-color: %1; color: #FFFFFF; font-size: 13px; font-weight: 600; "
               "border: none; border-radius: 6px; padding: 2px 10px; }"
               "QToolButton:hover { background-color: %2; }"
               "QToolButton::menu-indicator { subcontrol-origin: padding; "
               "subcontrol-position: center right; width: 12px; height: 12px; left: -4px; image: %3; }")
        .arg(p.SIDEBAR_BG, p.PRIMARY_DARK, style_url(combo_arrow_file(Qt::white)));
}

QString data_menu_style() {
    return QStringLiteral(
               "QMenu { background-color: #FFFFFF; border: 1px solid #CCCCCC; border-radius: 8px; "
               "padding: 4px; color: #000000; font-weight: bold; }"
               "QMenu::item { padding: 8px 16px; border-radius: 4px; color: #000000; font-size: 13px; "
               "font-weight: bold; }"
               "QMenu::item:selected { background-color: %1; color: #000000; }")
        .arg(Palette::current().CONTENT_SELECT);
}

QToolButton* make_data_menu_button(const QList<QPushButton*>& menu_buttons, QWidget* cell) {
    auto* drop = new QToolButton(cell);
    drop->setObjectName(DATA_MENU_BUTTON_NAME);
    drop->setText(DATA_MENU_TEXT);
    drop->setToolButtonStyle(Qt::ToolButtonTextOnly);
    drop->setPopupMode(QToolButton::InstantPopup);
    drop->setCursor(Qt::PointingHandCursor);
    drop->setFixedHeight(table_kit::ACTION_BTN_HEIGHT);
    drop->setMinimumWidth(table_kit::DATA_MENU_MIN_WIDTH);
    drop->setStyleSheet(data_menu_button_style());

    auto* menu = new QMenu(drop);
    menu->setStyleSheet(data_menu_style());
    for (QPushButton* button : menu_buttons) {
        const QString text = button->text().trimmed();
        QAction* item = menu->addAction(text.isEmpty() ? QStringLiteral("Thao tác") : text);
        button->setParent(cell);
        button->hide();
        // click() does nothing on a disabled button, so its item does nothing either.
        QObject::connect(item, &QAction::triggered, button, [target = QPointer<QPushButton>(button)] {
            if (target)
                target->click();
        });
    }
    drop->setMenu(menu);
    return drop;
}

// Keeps every column at least as wide as its header text and, up to a
// limit, its longest cell: a name, an amount or an account number is shown
// whole. Stretched columns share the spare room, each keeping its own floor;
// when the viewport cannot hold every floor, the table scrolls sideways
// instead of squeezing a column to a letter or two.
class HeaderFloor : public QObject {
public:
    explicit HeaderFloor(QTableView* table) : QObject(table), _table(table), _viewport(table->viewport()) {
        setObjectName(QStringLiteral("tableHeaderFloor"));
        _viewport->installEventFilter(this);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        watch_model();
    }
    static HeaderFloor* find(const QTableView* table) {
        return table->findChild<HeaderFloor*>(QStringLiteral("tableHeaderFloor"), Qt::FindDirectChildrenOnly);
    }
    static HeaderFloor* of(QTableView* table) {
        HeaderFloor* floor = find(table);
        return floor ? floor : new HeaderFloor(table);
    }
    void set_stretched(std::vector<int> columns) {
        _stretched = std::move(columns);
        _contents_known = false;
        fit();
    }
    void refit() {
        _contents_known = false;
        fit();
    }
    void fit() {
        if (_fitting)
            return;
        _fitting = true;
        _queued = false;
        if (_table->model() != _model)
            watch_model();
        QHeaderView* header = _table->horizontalHeader();
        // Columns sized to their contents are brought up to date first.
        QMetaObject::invokeMethod(header, "resizeSections", Qt::DirectConnection);
        if (!_contents_known)
            measure_contents();
        int fixed_total = 0;
        int floors_total = 0;
        std::vector<std::pair<int, int>> floors;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const int floor = std::max(header->sectionSizeHint(c), content_width(c));
            if (is_stretched(c)) {
                floors.emplace_back(c, floor);
                floors_total += floor;
                continue;
            }
            const QHeaderView::ResizeMode mode = header->sectionResizeMode(c);
            if ((mode == QHeaderView::Interactive || mode == QHeaderView::Fixed) &&
                _table->columnWidth(c) < floor)
                _table->setColumnWidth(c, floor);
            fixed_total += _table->columnWidth(c);
        }
        // A hidden table has no width yet; it is fitted when it is shown.
        const int room = _table->viewport()->width() - fixed_total;
        const bool visible = _table->isVisible();
        const int count = int(floors.size());
        const bool even_share_fits = std::all_of(floors.begin(), floors.end(),
                                                 [&](const auto& f) { return count * f.second <= room; });
        if (!visible || even_share_fits) {
            for (const auto& [c, floor] : floors)
                header->setSectionResizeMode(c, QHeaderView::Stretch);
        } else {
            // Too narrow for an even share: each column gets its floor, and
            // what is left over, if anything, is shared evenly.
            const int spare = std::max(0, room - floors_total);
            int given = 0;
            for (int i = 0; i < count; ++i) {
                const auto& [c, floor] = floors[size_t(i)];
                const int extra = i + 1 == count ? spare - given : spare / count;
                given += extra;
                header->setSectionResizeMode(c, QHeaderView::Interactive);
                _table->setColumnWidth(c, floor + extra);
            }
        }
        _fitting = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared, not asked: the table may be half destroyed by now.
        if (watched == _viewport && event->type() == QEvent::Resize && qobject_cast<QTableView*>(parent()))
            fit();
        return false;
    }

private:
    // Longer texts than this are left to the tooltip and the sideways scroll.
    static constexpr int MAX_CONTENT_FLOOR = 380;
    // The first stretched column names the row (a class, a student): it is
    // read whole, past the sideways scroll if need be, up to this width.
    static constexpr int NAME_CONTENT_FLOOR = 720;

    bool is_stretched(int column) const {
        return std::find(_stretched.begin(), _stretched.end(), column) != _stretched.end();
    }
    int content_width(int column) const {
        return column < int(_contents.size()) ? _contents[size_t(column)] : 0;
    }
    void measure_contents() {
        const int columns = _table->horizontalHeader()->count();
        _contents.assign(size_t(columns), 0);
        if (_table->model() && _table->model()->rowCount() > 0)
            for (int c = 0; c < columns; ++c)
                _contents[size_t(c)] = std::min(
                    !_stretched.empty() && c == _stretched.front() ? NAME_CONTENT_FLOOR : MAX_CONTENT_FLOOR,
                    static_cast<const QAbstractItemView*>(_table)->sizeHintForColumn(c));
        // The style's cell padding insets a cell's widget on both sides: its
        // column holds the widget's width and that padding, or the buttons
        // at its right edge are cut.
        if (const QAbstractItemModel* model = _table->model())
            for (int row = 0; row < model->rowCount(); ++row)
                for (int c = 0; c < columns; ++c)
                    if (const QWidget* widget = _table->indexWidget(model->index(row, c))) {
                        const int width =
                            std::max(widget->sizeHint().width(), widget->minimumSizeHint().width());
                        _contents[size_t(c)] =
                            std::max(_contents[size_t(c)], width + 2 * table_kit::CELL_PADDING_H);
                    }
        _contents_known = true;
    }
    // Rows are filled in one go: the columns are measured again once the
    // filling is over.
    void queue_refit() {
        _contents_known = false;
        if (_queued)
            return;
        _queued = true;
        QTimer::singleShot(0, this, [this] {
            if (_queued && qobject_cast<QTableView*>(parent()))
                fit();
        });
    }
    void watch_model() {
        if (_model)
            QObject::disconnect(_model, nullptr, this, nullptr);
        _model = _table->model();
        if (!_model)
            return;
        const auto changed = [this] { queue_refit(); };
        QObject::connect(_model, &QAbstractItemModel::modelReset, this, changed);
        QObject::connect(_model, &QAbstractItemModel::rowsInserted, this, changed);
        QObject::connect(_model, &QAbstractItemModel::rowsRemoved, this, changed);
        QObject::connect(_model, &QAbstractItemModel::columnsInserted, this, changed);
        QObject::connect(_model, &QAbstractItemModel::dataChanged, this, changed);
        QObject::connect(_model, &QAbstractItemModel::layoutChanged, this, changed);
        QObject::connect(_model, &QAbstractItemModel::headerDataChanged, this, changed);
    }

    QTableView* _table;
    QObject* _viewport;
    QPointer<QAbstractItemModel> _model;
    std::vector<int> _stretched;
    std::vector<int> _contents;
    bool _contents_known = false;
    bool _fitting = false;
    bool _queued = false;
};

}  // namespace

void configure_balanced_table(QTableView* table, const std::vector<ColumnSpec>& specs,
                              const BalancedTableOptions& options) {
    apply_row_rules(table, options.row_height);
    table->setStyleSheet(table_style());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView* header = table->horizontalHeader();
    for (const ColumnSpec& spec : specs) {
        header->setSectionResizeMode(spec.column, spec.mode);
        if (!spec.width)
            continue;
        if (spec.mode == QHeaderView::Fixed)
            table->setColumnWidth(spec.column, *spec.width);
        else if (table->columnWidth(spec.column) < *spec.width)
            table->setColumnWidth(spec.column, *spec.width);
    }
    if (options.action_col) {
        header->setSectionResizeMode(*options.action_col, QHeaderView::Fixed);
        table->setColumnWidth(*options.action_col, options.action_width);
    }
    std::vector<int> stretched;
    for (const ColumnSpec& spec : specs)
        if (spec.mode == QHeaderView::Stretch)
            stretched.push_back(spec.column);
    HeaderFloor::of(table)->set_stretched(std::move(stretched));
}

void fit_table_columns(QTableView* table) {
    if (HeaderFloor* floor = HeaderFloor::find(table))
        floor->refit();
}

void configure_action_column(QTableView* table, int column, const ActionColumnOptions& options) {
    apply_row_rules(table, options.row_height);
    QHeaderView* header = table->horizontalHeader();
    if (options.column_width) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        table->setColumnWidth(column, *options.column_width);
    } else {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

QTableWidgetItem* make_table_item(const QString& text, bool muted) {
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    if (muted)
        item->setForeground(QBrush(QColor(Palette::current().TEXT_MUTED)));
    return item;
}

QString active_status_label(bool active) {
    return active ? QStringLiteral("Hoạt động") : QStringLiteral("Vô hiệu");
}

void style_table_action_button(QPushButton* button, const QString& variant, int min_width) {
    if (!button)
        return;
    // Rows are rebuilt on every refresh, so the theme restyler need not track these.
    button->setProperty(THEME_BUTTON_PROPERTY, QString());
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(table_kit::ACTION_BTN_HEIGHT);
    button->setStyleSheet(action_button_style(variant));
    fit_action_width(button, min_width);
}

QPushButton* make_colored_action(const QString& text, std::function<void()> handler, const QString& variant,
                                 int min_width) {
    auto* button = new QPushButton(text);
    style_table_action_button(button, variant, min_width);
    if (handler)
        QObject::connect(button, &QPushButton::clicked, button,
                         [handler = std::move(handler)] { handler(); });
    return button;
}

QPushButton* make_outline_action(const QString& text, std::function<void()> handler, int min_width) {
    return make_colored_action(text, std::move(handler), QStringLiteral("outline"), min_width);
}

QPushButton* make_primary_action(const QString& text, std::function<void()> handler, int min_width) {
    return make_colored_action(text, std::move(handler), QStringLiteral("primary"), min_width);
}

QPushButton* make_danger_action(const QString& text, std::function<void()> handler, int min_width) {
    return make_colored_action(text, std::move(handler), QStringLiteral("danger"), min_width);
}

QWidget* make_action_widget(const QList<QPushButton*>& buttons, const ActionWidgetOptions& options) {
    QList<QPushButton*> leading = options.leading;
    QList<QPushButton*> menu_buttons = buttons;
    if (leading.isEmpty() && menu_buttons.size() == 1) {
        leading = menu_buttons;
        menu_buttons.clear();
    }
    auto* cell = new QWidget();
    if (leading.isEmpty() && menu_buttons.isEmpty())
        return cell;

    cell->setFixedHeight(table_kit::ACTION_BTN_HEIGHT + 2 * table_kit::ACTION_LAYOUT_MARGIN_V);
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(table_kit::ACTION_LAYOUT_MARGIN_H, table_kit::ACTION_LAYOUT_MARGIN_V,
                               table_kit::ACTION_LAYOUT_MARGIN_H, table_kit::ACTION_LAYOUT_MARGIN_V);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    for (QPushButton* button : leading) {
        button->setParent(cell);
        button->setFixedHeight(table_kit::ACTION_BTN_HEIGHT);
        fit_action_width(button, std::max(button->minimumWidth(), table_kit::ACTION_MIN_WIDTH));
        layout->addWidget(button);
        button->show();
    }
    if (!menu_buttons.isEmpty())
        layout->addWidget(make_data_menu_button(menu_buttons, cell));
    layout->addStretch(1);
    return cell;
}

int action_row_height(int, int) {
    return table_kit::ACTION_ROW_HEIGHT;
}

int recommended_action_width(const QList<QPushButton*>&, int) {
    return table_kit::DATA_MENU_MIN_WIDTH + 2 * table_kit::ACTION_LAYOUT_MARGIN_H + 8;
}

int recommended_leading_action_width(const QList<QPushButton*>& leading, std::optional<int> menu_width) {
    int width = 0;
    for (const QPushButton* button : leading)
        width +=
            std::max(button->minimumWidth(), table_kit::ACTION_MIN_WIDTH) + table_kit::ACTION_LAYOUT_MARGIN_H;
    return width + menu_width.value_or(table_kit::DATA_MENU_MIN_WIDTH) +
           2 * table_kit::ACTION_LAYOUT_MARGIN_H + 8;
}

QToolButton* make_icon_tool_button(const QString& kind, const QString& tooltip, std::function<void()> handler,
                                   const IconToolOptions& options) {
    const Palette& p = Palette::current();
    const int size = options.size;
    const int radius = size / 2;
    QString icon_color;
    QString sheet;
    if (options.tone == u"danger") {
        icon_color = ICON_RED;
        sheet = QStringLiteral(
                    "QToolButton { background-color: #FFFFFF; border: 1px solid #FECACA; "
                    "border-radius: %1px; }"
                    "QToolButton:hover { background-color: #FEF2F2; }")
                    .arg(radius);
    } else if (options.tone == u"secondary" || options.tone == u"muted") {
        icon_color = ICON_GRAY;
        sheet = QStringLiteral(
                    "QToolButton { background-color: #FFFFFF; border: 1px solid %2; "
                    "border-radius: %1px; }"
                    "QToolButton:hover { background-color: %3; }")
                    .arg(radius)
                    .arg(p.BORDER_COLOR, p.CONTENT_SELECT);
    } else {
        icon_color = ICON_WHITE;
        sheet = QStringLiteral(
                    "QToolButton { background-color: %2; border: none; border-radius: %1px; }"
                    "QToolButton:hover { background-color: %3; }")
                    .arg(radius)
                    .arg(p.SIDEBAR_BG, p.PRIMARY_DARK);
    }

    auto* button = new QToolButton();
    button->setToolTip(tooltip);
    button->setAccessibleName(options.label.isEmpty() ? tooltip : options.label);
    button->setProperty(ICON_KIND_PROPERTY, resolve_icon_kind(kind));
    button->setCursor(Qt::PointingHandCursor);
    if (options.label.isEmpty()) {
        const int icon_side = std::max(18, size - 10);
        button->setText(QString());
        button->setFixedSize(size, size);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIcon(icon_qicon(resolve_icon_kind(kind), icon_color, icon_side));
        button->setIconSize(QSize(icon_side, icon_side));
        button->setStyleSheet(sheet);
    } else {
        const int icon_side = std::max(16, size - 16);
        const QString text_color = icon_color == ICON_WHITE ? QStringLiteral("#FFFFFF") : icon_color;
        button->setText(options.label);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(icon_qicon(resolve_icon_kind(kind), icon_color, icon_side));
        button->setIconSize(QSize(icon_side, icon_side));
        button->setStyleSheet(sheet +
                              QStringLiteral("QToolButton { color: %1; font-size: 13px; font-weight: 600; "
                                             "padding: 0px 12px; }")
                                  .arg(text_color));
        button->setFixedHeight(size);
        QFont font = button->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        button->setMinimumWidth(QFontMetrics(font).horizontalAdvance(options.label) + icon_side + 36);
    }
    if (handler)
        QObject::connect(button, &QToolButton::clicked, button,
                         [handler = std::move(handler)] { handler(); });
    return button;
}
