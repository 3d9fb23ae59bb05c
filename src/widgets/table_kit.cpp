/*
 * Gives tables their row rules, style sheet, selection mode and column widths, and builds the
 * buttons, menus and items that go into their cells. Column set-up runs through
 * apply_column_specs, which writes modes and widths, sets or removes the ActionPin and then hands
 * the columns to HeaderFloor. HeaderFloor measures texts and cell widgets, shares out the
 * viewport's width and ends by updating the pin, whose place depends on the final widths. Both
 * helpers are children of the table, are found again by object name, and answer later resizes and
 * changes by themselves, gathering bursts of signals into one pass on a zero timer. Sheets take
 * their colours from Palette::current() when they are built, so a theme change shows only once a
 * sheet is built again.
 */
#include "widgets/table_kit.h"

#include "widgets/icons.h"
#include "widgets/inputs.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_cell_padding.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAction>
#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTableWidgetItem>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// A row_height below the least height for the kind of row is raised to it, so action buttons are
// not cut. Rows are fixed and the view's grid is off, because the line between rows is the bottom
// border that table_style gives each cell.
void apply_row_rules(QTableView* table, int row_height, bool text_only = false) {
    const int least = text_only ? table_kit::TEXT_ROW_HEIGHT : table_kit::ACTION_ROW_HEIGHT;
    const int height = std::max(row_height, least);
    QHeaderView* rows = table->verticalHeader();
    rows->setMinimumSectionSize(least);
    rows->setDefaultSectionSize(height);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setVisible(false);
    table->setWordWrap(false);
    table->setAlternatingRowColors(false);
    table->setShowGrid(false);
}

// The padding reads "%8 %7" because a style sheet names the vertical side first. Its horizontal
// part is the constant that HeaderFloor::measure_contents adds twice around a cell widget, so
// padding written here as a plain number would make columns with buttons too narrow.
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
    // The 40 px leave room around the text. A text of 55 px with a min_width of 80 gives 95, and a
    // text of 30 px gives 70, which is raised to 80.
    const int text_width = QFontMetrics(font).horizontalAdvance(button->text());
    button->setMinimumWidth(std::max(min_width, text_width + 40));
    // Lifts any maximum left by an earlier fixed width, which would otherwise hold the button
    // below its new minimum.
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// Only "danger" and "secondary" have a look of their own. Any other text, "primary", "outline" and
// an empty one included, gets the filled button at the end.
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

// The arrow is a file because a style sheet takes images by url. The three texts go in through one
// arg call, which fills the places in a single pass, so a percent sign in the file's path is not
// read as another place.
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

// The buttons are not replaced by menu items but kept hidden in the cell, and each item clicks its
// button. Handlers and the enabled state therefore stay with the button. The item's text is copied
// once, so renaming a button later does not reach the menu.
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

    // setMenu does not take ownership, so the menu is made a child of the drop button and goes
    // with it when the row is rebuilt.
    auto* menu = new QMenu(drop);
    menu->setStyleSheet(data_menu_style());
    for (QPushButton* button : menu_buttons) {
        const QString text = button->text().trimmed();
        // A button whose text is blank after trimming would give an empty menu line, so a general
        // label stands in for it.
        QAction* item = menu->addAction(text.isEmpty() ? QStringLiteral("Thao tác") : text);
        // The cell takes over the button, which then lives as long as the cell. Without this a
        // button that is in no layout would have no owner.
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

// Where a table is wider than its page, the row's operations stay in sight
// at the right edge while the other columns scroll under them: the column's
// cell widgets are held at the edge, over a strip that hides what scrolls
// beneath, and the header keeps the column's title there. The widgets stay
// the view's own cell widgets, so a row's buttons are found where they were.
class ActionPin : public QObject {
public:
    // The table owns the pin. Scrolling places things at once, so that the buttons do not trail
    // behind, while resized sections are only queued: one fit can resize many columns, and a
    // single update after the last is enough.
    ActionPin(QTableView* table, int column)
        : QObject(table), _table(table), _viewport(table->viewport()), _column(column) {
        setObjectName(QStringLiteral("tableActionPin"));
        _viewport->installEventFilter(this);
        QObject::connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
        QObject::connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
        QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { queue(); });
    }
    // The class has no Q_OBJECT macro, so the search by type accepts any QObject and the object
    // name alone singles out the pin. Nothing else directly under the table may carry this name,
    // or the cast yields a wrong pointer.
    static ActionPin* find(const QTableView* table) {
        return table->findChild<ActionPin*>(QStringLiteral("tableActionPin"), Qt::FindDirectChildrenOnly);
    }
    // An empty column removes the pin. The same column keeps the existing pin with its state, and
    // another column replaces it.
    static void set(QTableView* table, std::optional<int> column) {
        ActionPin* pin = find(table);
        if (!column) {
            delete pin;
            return;
        }
        if (pin && pin->_column == *column)
            return;
        // The old pin goes first, so that find never meets two children of the same name. Deleting
        // a null pointer does nothing.
        delete pin;
        new ActionPin(table, *column);
    }
    // The strip and the title are children of the viewport and the header, not of the pin, and
    // both keep a raw pointer to it, so they must go with it. If the view has destroyed them
    // already, the QPointers are null and the deletes do nothing.
    ~ActionPin() override {
        delete _strip;
        delete _head;
        for (const QPointer<QWidget>& widget : std::as_const(_held))
            if (widget)
                widget->removeEventFilter(this);
    }
    bool pinned() const { return _pinned; }
    // Pins or lets go as the table's width asks, and puts everything in place.
    void update() {
        // A direct call also settles a queued one: the timer finds the flag cleared and does
        // nothing.
        _queued = false;
        QHeaderView* header = _table->horizontalHeader();
        // The count is tested first because the column may not exist yet, as on a table without a
        // model. Sections adding up to 1200 px in a viewport of 900 are pinned, while 880 px fit
        // and are let go.
        const bool wanted = _column < header->count() && !header->isSectionHidden(_column) &&
                            _table->isVisible() && header->length() > _viewport->width();
        if (!wanted) {
            if (_pinned)
                let_go();
            return;
        }
        _pinned = true;
        // Both covers are made on first need and then reused, since let_go only hides them.
        if (!_strip)
            _strip = new PinStrip(this, _viewport);
        if (!_head)
            _head = new PinHead(this, header);
        // Measured before place, which uses the inset for every widget it holds.
        _inset = cell_inset();
        place();
    }

protected:
    // Returns false on each path, so the watched objects still receive their events. While
    // _placing is set the moves are the pin's own, and answering them would call hold from within
    // itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_pinned || _placing)
            return false;
        // The work is queued because a ChildAdded event arrives while the view is still installing
        // the widget, before indexWidget can return it.
        if (watched == _viewport) {
            // New rows bring new cell widgets to hold at the edge.
            if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Resize)
                queue();
            return false;
        }
        // The view puts a cell widget back in its cell and a scroll moves it
        // with the rest: it goes back to the edge.
        if (event->type() == QEvent::Move && watched->isWidgetType())
            hold(static_cast<QWidget*>(watched));
        return false;
    }

private:
    // The strip under the held widgets: the table's rows, their lines and
    // selection, painted over whatever column scrolls beneath.
    class PinStrip : public QWidget {
    public:
        // As a child of the viewport the strip lies over the cells and starts at the viewport's
        // top, so row positions from the table can be used for painting without conversion.
        PinStrip(ActionPin* pin, QWidget* viewport) : QWidget(viewport), _pin(pin) {
            setObjectName(QStringLiteral("tableActionPinStrip"));
        }

    protected:
        // Layers go from bottom to top: background, selection, row line, left edge. The line comes
        // after the selection, so a selected row keeps it.
        void paintEvent(QPaintEvent*) override {
            const Palette& p = Palette::current();
            QPainter painter(this);
            painter.fillRect(rect(), QColor(p.CARD_BG));
            const QTableView* table = _pin->_table;
            const QAbstractItemModel* model = table->model();
            const QItemSelectionModel* selection = table->selectionModel();
            for (int row = 0; model && row < model->rowCount(); ++row) {
                if (table->isRowHidden(row))
                    continue;
                const int top = table->rowViewportPosition(row);
                const int height = table->rowHeight(row);
                // Skips rows outside the strip. A row at -60 with a height of 48 ends at -12 and
                // is passed over, while one at -20 ends at 28 and is painted in part.
                if (top + height < 0 || top > this->height())
                    continue;
                if (selection && selection->isRowSelected(row, table->rootIndex()))
                    painter.fillRect(QRect(0, top, width(), height), QColor(p.CONTENT_SELECT));
                // The line takes the last pixel of the row, as the cells' bottom border does: a
                // row at 48 with a height of 48 has it at 95.
                painter.fillRect(QRect(0, top + height - 1, width(), 1), QColor(p.TABLE_ROW_LINE));
            }
            // The edge that the other columns pass under.
            painter.fillRect(QRect(0, 0, 1, height()), QColor(p.BORDER_COLOR));
        }

    private:
        ActionPin* _pin;
    };

    // The column's title, drawn as the header draws its sections.
    class PinHead : public QWidget {
    public:
        // The parent is the header itself, not its viewport, so scrolling the header's contents
        // does not carry the title away. place adds the viewport's offset for the same reason.
        PinHead(ActionPin* pin, QHeaderView* header) : QWidget(header), _pin(pin), _header(header) {
            setObjectName(QStringLiteral("tableActionPinHead"));
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            QStyleOptionHeader option;
            // Copies the header's palette, font and state first. The fields set afterwards would
            // be overwritten if this came later.
            option.initFrom(_header);
            option.rect = rect();
            option.section = _pin->_column;
            option.orientation = Qt::Horizontal;
            option.position = QStyleOptionHeader::End;
            option.textAlignment = _header->defaultAlignment();
            if (const QAbstractItemModel* model = _header->model())
                option.text = model->headerData(_pin->_column, Qt::Horizontal).toString();
            // The header is passed as the widget so that the QHeaderView::section rules of the
            // table's sheet apply. Without it the title would not match its neighbours.
            _header->style()->drawControl(QStyle::CE_Header, &option, &painter, _header);
        }

    private:
        ActionPin* _pin;
        QHeaderView* _header;
    };

    // Several requests before the event loop turns become one update. With the pin as context, the
    // timer's call is dropped if the pin is destroyed first. The cast fails once the table is down
    // to its base classes during destruction, and then its members must not be used.
    void queue() {
        if (_queued)
            return;
        _queued = true;
        QTimer::singleShot(0, this, [this] {
            if (_queued && qobject_cast<QTableView*>(parent()))
                update();
        });
    }
    // Where the delegate puts a widget inside its cell, from the cell's left.
    int cell_inset() const {
        // Lets the column's delegate place an unseen probe in a rectangle that starts at 0, so the
        // probe's x is the inset itself. Row 0 stands for all rows, and without a model or rows
        // the inset is 0.
        const QAbstractItemModel* model = _table->model();
        if (!model || model->rowCount() == 0)
            return 0;
        const QModelIndex index = model->index(0, _column);
        QAbstractItemDelegate* delegate = _table->itemDelegateForIndex(index);
        if (!delegate)
            return 0;
        QStyleOptionViewItem option;
        option.initFrom(_table);
        option.widget = _table;
        option.rect = QRect(0, 0, _table->columnWidth(_column), _table->rowHeight(0));
        QWidget probe;
        delegate->updateEditorGeometry(&probe, option, index);
        return std::max(0, probe.geometry().x());
    }
    // Left side of the pinned column in viewport coordinates: a viewport of 900 and a column of
    // 220 give 680. The value is negative when the column is wider than the viewport.
    int edge() const { return _viewport->width() - _table->columnWidth(_column); }
    // Only x is corrected. The row's vertical place belongs to the view, so y is kept. With an
    // edge of 680 and an inset of 10 the widget goes to 690.
    void hold(QWidget* widget) {
        // The strip is watched by the same filter but has no inset and spans the full height, so
        // it is placed by its own rule.
        if (widget == _strip) {
            place_strip();
            return;
        }
        const int x = edge() + _inset;
        if (widget->x() == x)
            return;
        // move delivers its Move event at once, and the filter would call hold again without this
        // flag.
        _placing = true;
        widget->move(x, widget->y());
        _placing = false;
    }
    // The strip is a child of the viewport, so the view's scrolling carries it along with the
    // cells. This brings it back without raising it again, which would put it over the buttons.
    void place_strip() {
        const QRect wanted(edge(), 0, _table->columnWidth(_column), _viewport->height());
        if (_strip->geometry() == wanted)
            return;
        _placing = true;
        _strip->setGeometry(wanted);
        _placing = false;
    }
    // The order matters: the strip is raised first, then the view lays out its cell widgets, and
    // last each widget is raised above the strip and moved to the edge.
    void place() {
        if (!_pinned)
            return;
        _placing = true;
        _strip->setGeometry(edge(), 0, _table->columnWidth(_column), _viewport->height());
        _strip->show();
        _strip->raise();
        // Installing the same filter again does not double it, since Qt drops the earlier entry,
        // so this may run on every scroll.
        _strip->installEventFilter(this);
        _strip->update();
        QHeaderView* header = _table->horizontalHeader();
        const QRect header_port = header->viewport()->geometry();
        // Edge is counted within the viewport, while the title's parent is the whole header, hence
        // the added offset of the header's own viewport.
        _head->setGeometry(header_port.x() + edge(), header_port.y(), _table->columnWidth(_column),
                           header_port.height());
        _head->show();
        _head->raise();
        _head->update();
        // Cleared before the view lays out its widgets, because the filter must see those moves to
        // answer them.
        _placing = false;
        // The view sets each row's widget in its cell; the filter then holds
        // it at the edge, above the strip.
        QMetaObject::invokeMethod(_table, "updateEditorGeometries", Qt::DirectConnection);
        const QAbstractItemModel* model = _table->model();
        for (int row = 0; model && row < model->rowCount(); ++row)
            if (QWidget* widget = _table->indexWidget(model->index(row, _column))) {
                // Each widget is watched once. Entries whose widget the view has deleted read as
                // null, and the loops over the list skip them.
                if (!_held.contains(widget)) {
                    _held.append(widget);
                    widget->installEventFilter(this);
                }
                // The strip was raised earlier in this pass and would cover the buttons if they
                // were not raised after it.
                widget->raise();
                // Called directly as well, because a widget met for the first time had no filter
                // yet when the view placed it.
                hold(widget);
            }
    }
    // The flag is cleared first and the filters are removed before the view lays out its widgets
    // again. Otherwise the widgets would be pulled back to the edge instead of returning to their
    // cells.
    void let_go() {
        _pinned = false;
        if (_strip)
            _strip->hide();
        if (_head)
            _head->hide();
        for (const QPointer<QWidget>& widget : std::as_const(_held))
            if (widget)
                widget->removeEventFilter(this);
        _held.clear();
        QMetaObject::invokeMethod(_table, "updateEditorGeometries", Qt::DirectConnection);
    }

    QTableView* _table;
    QWidget* _viewport;
    int _column;
    int _inset = 0;
    bool _pinned = false;
    bool _placing = false;
    bool _queued = false;
    QPointer<PinStrip> _strip;
    QPointer<PinHead> _head;
    QList<QPointer<QWidget>> _held;
};

// Keeps every column at least as wide as its header text and, up to a
// limit, its longest cell: a name, an amount or an account number is shown
// whole. Stretched columns share the spare room. A viewport too narrow for
// every column takes room back in turn: from what a key column was given
// beyond its floor, from free text down to its least width, then from the
// row's name down to its own; past that the table scrolls sideways instead
// of squeezing a column to a letter or two.
class HeaderFloor : public QObject {
public:
    // The viewport is watched rather than the table, as its width is the room to share: a vertical
    // scroll bar appearing narrows it while the table keeps its size.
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
    // Reuses the table's helper, so configuring a table twice does not leave two of them fitting
    // the same columns.
    static HeaderFloor* of(QTableView* table) {
        HeaderFloor* floor = find(table);
        return floor ? floor : new HeaderFloor(table);
    }
    // The first stretched column that is not free text counts as the row's name. With columns 1
    // and 3 stretched and 3 free the name is 1; with only 3 stretched and free there is none, and
    // _name stays -1.
    void set_columns(std::vector<int> stretched, std::vector<int> free_text) {
        _stretched = std::move(stretched);
        _free = std::move(free_text);
        _name = -1;
        for (const int column : _stretched)
            if (!is_free(column)) {
                _name = column;
                break;
            }
        // Free text is sized here: sized to its contents, a column would
        // take a long note whole.
        for (const int column : _free)
            if (!is_stretched(column))
                _table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
        // Forgetting the recorded widths makes the next fit take the present ones as asked for, so
        // widths must be written to the table before this call.
        _kit_widths.clear();
        _asked.clear();
        _contents_known = false;
        fit();
    }
    void refit() {
        _contents_known = false;
        fit();
    }
    // Setting widths can show or hide a scroll bar and so resize the viewport, which calls fit
    // again. The flag stops that. The pin comes last, since its edge follows from the final column
    // widths.
    void fit() {
        if (_fitting)
            return;
        _fitting = true;
        _queued = false;
        fit_columns();
        _fitting = false;
        if (ActionPin* pin = ActionPin::find(_table))
            pin->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared, not asked: the table may be half destroyed by now.
        if (watched == _viewport && event->type() == QEvent::Resize && qobject_cast<QTableView*>(parent()))
            fit();
        return false;
    }

private:
    // Columns fall into two groups: those with a negotiable width become shares, and the others
    // are settled and only subtracted from the room. Shares start at their least width, win room
    // back tier by tier, and are then written to the header.
    void fit_columns() {
        // A view sends this class no signal when it is given another model, so the change is
        // noticed here.
        if (_table->model() != _model)
            watch_model();
        QHeaderView* header = _table->horizontalHeader();
        // Columns sized to their contents are brought up to date first.
        QMetaObject::invokeMethod(header, "resizeSections", Qt::DirectConnection);
        if (!_contents_known)
            measure_contents();
        std::vector<Share> shares;
        int settled = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const int label = header->sectionSizeHint(c);
            // The floor shows both the title and the measured contents, whichever is wider.
            const int floor = std::max(label, content_width(c));
            if (is_stretched(c) || is_free(c)) {
                const Kind kind = c == _name ? Kind::Name : is_free(c) ? Kind::Free : Kind::Key;
                const int least = kind == Kind::Name   ? std::min(floor, table_kit::NAME_FLOOR)
                                  : kind == Kind::Free ? std::min(floor, table_kit::FREE_TEXT_FLOOR)
                                                       : floor;
                // The outer maximum keeps even a squeezed column as wide as its title. Nothing
                // wider than the contents is asked for here; a stretched column gets its surplus
                // from the spare room at the end.
                shares.push_back({c, kind, std::max(label, least), floor, floor});
                continue;
            }
            const QHeaderView::ResizeMode mode = header->sectionResizeMode(c);
            if (mode == QHeaderView::Interactive || mode == QHeaderView::Fixed) {
                // With a title of 70, contents of 230 and a blank margin of 12, least is 218 and
                // floor is 230. If the column was dragged to 260, it wants 260 and gives up those
                // 30 px first on a narrow page.
                const int least = std::max(label, floor - blank_width(c));
                shares.push_back({c, Kind::Key, least, floor, std::max(asked_width(c), floor)});
                continue;
            }
            // Any other mode leaves the width to the header, so it is counted as it stands.
            settled += _table->columnWidth(c);
        }
        // A hidden table has no width yet; it is fitted when it is shown.
        const bool visible = _table->isVisible();
        // This can be negative when the settled columns alone overfill the viewport. The shares
        // then stay at their least width and the table scrolls.
        const int room = _table->viewport()->width() - settled;
        int spare = 0;
        if (!visible) {
            for (Share& share : shares)
                share.width = share.want;
        } else {
            // With a room of 480, a name of 160 to 300 and free text of 120 to 200, the least
            // widths take 280 and leave 200. The name takes 140 of it to reach 300, and the last
            // 60 bring the free text to 180.
            int extra = room;
            for (Share& share : shares) {
                share.width = share.least;
                extra -= share.least;
            }
            // Room comes back in the order it was given up.
            for (const Tier tier : {Tier::Name, Tier::Free, Tier::Blank, Tier::Given})
                extra = grow(shares, tier, extra);
            spare = std::max(0, extra);
        }
        int stretched_room = room;
        int stretched_count = 0;
        for (const Share& share : shares) {
            if (is_stretched(share.column))
                ++stretched_count;
            else
                stretched_room -= share.width;
        }
        // Where an even share holds every stretched column, the header
        // keeps it even as the table is resized.
        const bool even_share = std::all_of(shares.begin(), shares.end(), [&](const Share& share) {
            // Two stretched columns that want 200 and 260 in a room of 500 fail, since an even 250
            // would cut the second. In a room of 540 both get 270 and pass.
            return !is_stretched(share.column) || stretched_count * share.want <= stretched_room;
        });
        int given = 0;
        int stretched_seen = 0;
        for (const Share& share : shares) {
            const int c = share.column;
            if (!is_stretched(c)) {
                if (is_free(c))
                    header->setSectionResizeMode(c, QHeaderView::Interactive);
                set_width(c, share.width);
                continue;
            }
            if (!visible || (spare > 0 && even_share)) {
                header->setSectionResizeMode(c, QHeaderView::Stretch);
                continue;
            }
            ++stretched_seen;
            // The last stretched column takes what the division leaves: a spare of 11 among three
            // columns gives 3, 3 and 5, so no gap of a pixel or two stays at the right.
            const int extra = stretched_seen == stretched_count ? spare - given : spare / stretched_count;
            given += extra;
            // The mode changes before the width is set, because the header decides the width of a
            // section in Stretch mode and would override it.
            header->setSectionResizeMode(c, QHeaderView::Interactive);
            set_width(c, share.width + extra);
        }
    }

    // Longer texts than this are left to the tooltip and the sideways scroll.
    static constexpr int MAX_CONTENT_FLOOR = 380;
    // The row's name (a class, a student) is read whole up to this width
    // while the page has room for it.
    static constexpr int NAME_CONTENT_FLOOR = 720;

    // A key column is shown whole; free text and the row's name give way.
    enum class Kind { Key, Free, Name };
    // One column's part in the fit. least <= floor <= want holds for every entry made in
    // fit_columns, so no span runs backwards, and a key column's Blank span ends where its Given
    // span begins.
    struct Share {
        int column;
        Kind kind;
        // The width it may be squeezed to, the width that shows it whole and
        // the width asked for it.
        int least;
        int floor;
        int want;
        // The result: starts at least for a visible table and is raised by grow, or is simply want
        // for a hidden one.
        int width = 0;
    };
    // The order in which room is taken on a narrow page: what a key column
    // was given beyond its floor, then the blank margin of its cell widget,
    // then free text, the row's name last.
    enum class Tier { Given, Blank, Free, Name };
    // Gives the low and high width of the column within the tier. An equal pair, such as {0, 0},
    // means the tier does not touch it. A key column of 218, 230 and 260 spans 218 to 230 in Blank
    // and 230 to 260 in Given.
    static std::pair<int, int> span(const Share& share, Tier tier) {
        switch (tier) {
            case Tier::Given:
                return share.kind == Kind::Key ? std::pair{share.floor, share.want} : std::pair{0, 0};
            case Tier::Blank:
                return share.kind == Kind::Key ? std::pair{share.least, share.floor} : std::pair{0, 0};
            case Tier::Free:
                return share.kind == Kind::Free ? std::pair{share.least, share.want} : std::pair{0, 0};
            case Tier::Name:
                return share.kind == Kind::Name ? std::pair{share.least, share.want} : std::pair{0, 0};
        }
        return {0, 0};
    }
    // Widens the columns of a tier across their span, the narrowest first,
    // and returns the room left over.
    static int grow(std::vector<Share>& shares, Tier tier, int extra) {
        int low_total = 0;
        int high_total = 0;
        int top = 0;
        for (const Share& share : shares) {
            const auto [low, high] = span(share, tier);
            if (low < high) {
                low_total += low;
                high_total += high;
                top = std::max(top, high);
            }
        }
        // A shortage (negative extra) is handed back unchanged, so the following tiers do not grow
        // either.
        if (extra <= 0 || high_total == low_total)
            return extra;
        // No more is given than the tier can hold; the rest goes on to the next tier.
        const int given = std::min(extra, high_total - low_total);
        const int budget = low_total + given;
        // Total width of the tier if each of its columns stood at the level, kept within its own
        // span. It never falls as the level rises, which the search below relies on.
        const auto filled = [&](int level) {
            int total = 0;
            for (const Share& share : shares) {
                const auto [low, high] = span(share, tier);
                if (low < high)
                    total += std::clamp(level, low, high);
            }
            return total;
        };
        // The highest level every column of the tier can be raised to.
        int floor = 0;
        int ceiling = top;
        // Level 0 gives low_total, which is within the budget, and floor stays at a level that
        // fits. Rounding mid up makes the loop end when the bounds are one apart. Spans of 100 to
        // 200 and 150 to 300 with 120 px extra have a budget of 370, which the level 185 meets
        // exactly.
        while (floor < ceiling) {
            const int mid = (floor + ceiling + 1) / 2;
            if (filled(mid) <= budget)
                floor = mid;
            else
                ceiling = mid - 1;
        }
        // One level more would overrun the budget, so fewer pixels are left than there are columns
        // still able to grow, and one each uses them up. With 121 px extra in the example above,
        // the columns end at 186 and 185.
        int left = budget - filled(floor);
        for (Share& share : shares) {
            const auto [low, high] = span(share, tier);
            if (low >= high)
                continue;
            // The width is replaced, not added to. That holds for key columns because Given is
            // reached with room to spare only after Blank is full, when they already stand at the
            // floor where Given starts.
            share.width = std::clamp(floor, low, high);
            if (left > 0 && share.width < high) {
                ++share.width;
                --left;
            }
        }
        return extra - given;
    }

    bool is_stretched(int column) const {
        return std::find(_stretched.begin(), _stretched.end(), column) != _stretched.end();
    }
    bool is_free(int column) const { return std::find(_free.begin(), _free.end(), column) != _free.end(); }
    // A column beyond the last measurement counts as empty, so its title alone sets the floor
    // until the contents are measured again.
    int content_width(int column) const {
        return column < int(_contents.size()) ? _contents[size_t(column)] : 0;
    }
    int blank_width(int column) const { return column < int(_blanks.size()) ? _blanks[size_t(column)] : 0; }
    // The width the view or the user gave a column, which the fit keeps
    // while there is room; a width the fit itself set is not taken for one.
    int asked_width(int column) {
        // The -1 marks a column that no fit has set; no real width equals it, so the first call
        // takes the present width as asked for. If a user drags to 210 and a narrow page makes the
        // fit set 170, the next call finds 170 recorded as the fit's own and still answers 210.
        if (column >= int(_asked.size())) {
            _asked.resize(size_t(column) + 1, 0);
            _kit_widths.resize(size_t(column) + 1, -1);
        }
        const int now = _table->columnWidth(column);
        if (_kit_widths[size_t(column)] != now)
            _asked[size_t(column)] = now;
        return _asked[size_t(column)];
    }
    void set_width(int column, int width) {
        _table->setColumnWidth(column, width);
        // Records the width read back from the view rather than the one requested. If the header
        // adjusted it, the difference would later pass for a drag by the user.
        if (column < int(_kit_widths.size()))
            _kit_widths[size_t(column)] = _table->columnWidth(column);
    }
    // A cell spanning several columns (a list's "nothing here" line) is
    // held by them together, not by its first column.
    int column_content(int column) const {
        // The cast is needed because QTableView makes sizeHintForColumn protected while its base
        // class offers it publicly. The virtual call still reaches the table's own version.
        const auto* view = static_cast<const QAbstractItemView*>(_table);
        // Not tested for null: measure_contents calls this only when there is a model with rows.
        const QAbstractItemModel* model = _table->model();
        bool spanned = false;
        for (int row = 0; row < model->rowCount() && !spanned; ++row)
            spanned = _table->columnSpan(row, column) > 1;
        // Without spans the view's own hint is enough. With one, the cells are measured singly and
        // the spanning ones left out, so a column whose cells all span gives 0.
        if (!spanned)
            return view->sizeHintForColumn(column);
        int width = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            if (_table->columnSpan(row, column) == 1 && !_table->isRowHidden(row))
                width = std::max(width, view->sizeHintForIndex(model->index(row, column)).width());
        return width;
    }
    // Texts are measured first, under a cap, and then cell widgets, which are not capped: a column
    // must hold its buttons even beyond 380 px.
    void measure_contents() {
        const int columns = _table->horizontalHeader()->count();
        _contents.assign(size_t(columns), 0);
        if (_table->model() && _table->model()->rowCount() > 0)
            for (int c = 0; c < columns; ++c)
                _contents[size_t(c)] =
                    std::min(c == _name ? NAME_CONTENT_FLOOR : MAX_CONTENT_FLOOR, column_content(c));
        // The style's cell padding insets a cell's widget on both sides: its
        // column holds the widget's width and that padding, or the buttons
        // at its right edge are cut. The margin at the right of the widget's
        // own layout is blank: a tight page may take it back.
        _blanks.assign(size_t(columns), 0);
        std::vector<int> widest(size_t(columns), 0);
        if (const QAbstractItemModel* model = _table->model())
            for (int row = 0; row < model->rowCount(); ++row)
                for (int c = 0; c < columns; ++c)
                    if (const QWidget* widget = _table->indexWidget(model->index(row, c))) {
                        // A widget not shown yet is measured in the font its
                        // style sheet gives it.
                        widget->ensurePolished();
                        const int width =
                            std::max(widget->sizeHint().width(), widget->minimumSizeHint().width());
                        // Only a widget held at its minimum runs into its
                        // margin; any other would squeeze what it shows.
                        const bool held = widget->minimumWidth() >= widget->minimumSizeHint().width();
                        const int blank =
                            held && widget->layout() ? widget->layout()->contentsMargins().right() : 0;
                        // The widest widget decides how much margin may be taken back. Two widgets
                        // of 200 px with margins of 12 and 4 give 4, because taking 12 would cut
                        // the second one.
                        if (width > widest[size_t(c)])
                            _blanks[size_t(c)] = blank;
                        else if (width == widest[size_t(c)])
                            _blanks[size_t(c)] = std::min(_blanks[size_t(c)], blank);
                        widest[size_t(c)] = std::max(widest[size_t(c)], width);
                    }
        for (int c = 0; c < columns; ++c) {
            if (widest[size_t(c)] == 0)
                continue;
            const int text = _contents[size_t(c)];
            // A grid line takes its pixel from the cell too.
            const int with_widget =
                widest[size_t(c)] + 2 * table_kit::CELL_PADDING_H + (_table->showGrid() ? 1 : 0);
            // A widget of 200 px with a margin of 12 needs 220 with the padding and no grid.
            // Beside a text of 90 px the blank stays 12; beside a text of 215 px only 5 remain, so
            // that squeezing the column does not cut the text.
            _blanks[size_t(c)] = std::max(0, with_widget - std::max(text, with_widget - _blanks[size_t(c)]));
            _contents[size_t(c)] = std::max(text, with_widget);
        }
        _contents_known = true;
    }
    // Rows are filled in one go: the columns are measured again once the
    // filling is over.
    void queue_refit() {
        // Marked at once, not in the timer, so that a resize arriving before it already measures
        // afresh. That fit also clears _queued, and the timer then does nothing.
        _contents_known = false;
        if (_queued)
            return;
        _queued = true;
        QTimer::singleShot(0, this, [this] {
            if (_queued && qobject_cast<QTableView*>(parent()))
                fit();
        });
    }
    // Links to the former model are cut first, or its changes would go on causing fits of a table
    // that no longer shows it.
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
    // Reads as null once the model is destroyed, so it can be compared with the table's present
    // model and no disconnect touches a dead object.
    QPointer<QAbstractItemModel> _model;
    std::vector<int> _stretched;
    std::vector<int> _free;
    int _name = -1;
    // Indexed by column and filled by measure_contents: the capped or widget-driven content width,
    // and the part of it that is blank margin.
    std::vector<int> _contents;
    std::vector<int> _blanks;
    // These two grow together in asked_width and stay the same length: the width wanted by the
    // view or user, and the last width set by the fit.
    std::vector<int> _asked;
    std::vector<int> _kit_widths;
    bool _contents_known = false;
    bool _fitting = false;
    bool _queued = false;
};

}  // namespace

namespace {

// Modes and widths are written before set_columns, which reads the present widths as the ones
// asked for. The action column comes after the specs, so its fixed width wins if a spec names the
// same column.
void apply_column_specs(QTableView* table, const std::vector<ColumnSpec>& specs,
                        const BalancedTableOptions& options) {
    QHeaderView* header = table->horizontalHeader();
    for (const ColumnSpec& spec : specs) {
        header->setSectionResizeMode(spec.column, spec.mode);
        if (!spec.width)
            continue;
        // A fixed column gets exactly its width, while for the other modes it is a lower limit: a
        // column at 140 stays there with a spec of 120 and becomes 180 with a spec of 180.
        if (spec.mode == QHeaderView::Fixed)
            table->setColumnWidth(spec.column, *spec.width);
        else if (table->columnWidth(spec.column) < *spec.width)
            table->setColumnWidth(spec.column, *spec.width);
    }
    if (options.action_col) {
        header->setSectionResizeMode(*options.action_col, QHeaderView::Fixed);
        table->setColumnWidth(*options.action_col, options.action_width);
    }
    // Set before the fit below, which ends by updating the pin. With no action column an existing
    // pin is removed.
    ActionPin::set(table, options.action_col);
    std::vector<int> stretched;
    std::vector<int> free_text;
    // A column may enter both lists. It then shares the spare room but is squeezed like free text
    // and is not taken for the row's name.
    for (const ColumnSpec& spec : specs) {
        if (spec.mode == QHeaderView::Stretch)
            stretched.push_back(spec.column);
        if (spec.text == ColumnText::Free)
            free_text.push_back(spec.column);
    }
    HeaderFloor::of(table)->set_columns(std::move(stretched), std::move(free_text));
}

}  // namespace

void configure_balanced_table(QTableView* table, const std::vector<ColumnSpec>& specs,
                              const BalancedTableOptions& options) {
    // For text-only tables the height is capped here at TEXT_ROW_HEIGHT and raised to the same
    // value in apply_row_rules, so it comes out at exactly that whatever row_height says.
    apply_row_rules(
        table,
        options.text_only ? std::min(options.row_height, table_kit::TEXT_ROW_HEIGHT) : options.row_height,
        options.text_only);
    // The sheet comes before the columns are fitted, as its fonts and padding change the widths
    // that are measured.
    table->setStyleSheet(table_style());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    apply_column_specs(table, specs, options);
}

// Touches columns only; row heights, style sheet and selection stay as they are.
void fit_columns_to_contents(QTableView* table, const std::vector<ColumnSpec>& specs) {
    apply_column_specs(table, specs, {});
}

// Measures the contents again and fits at once. Putting a widget into a cell raises no model
// signal, so such a change can be brought in this way. A table without a HeaderFloor is left
// alone.
void fit_table_columns(QTableView* table) {
    if (HeaderFloor* floor = HeaderFloor::find(table))
        floor->refit();
}

// Sets up neither a HeaderFloor nor a pin. Without a column_width the header itself follows the
// contents.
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

// The tooltip repeats the whole text because rows do not wrap and a narrow column may cut it. The
// muted colour is fixed when the item is made, so a new theme reaches it only when the row is
// rebuilt.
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
    // A row's operation is clicked on purpose, never by Return in a field.
    keep_off_return(button);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(table_kit::ACTION_BTN_HEIGHT);
    button->setStyleSheet(action_button_style(variant));
    fit_action_width(button, min_width);
}

// The button has no parent, so the caller owns it until a cell takes it over. An empty handler is
// not connected, since calling an empty std::function throws.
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

// Leading buttons stand in the cell and the others go behind one menu button. The cell becomes the
// parent of them all, so the caller must not delete them.
QWidget* make_action_widget(const QList<QPushButton*>& buttons, const ActionWidgetOptions& options) {
    QList<QPushButton*> leading = options.leading;
    QList<QPushButton*> menu_buttons = buttons;
    // A menu with a single entry would only cost a click, so a lone button is shown directly. With
    // leading buttons present, even one further button goes into the menu.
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
    // Never narrower than its buttons: in a tight column the cell runs into
    // its blank right margin and the padding after it instead.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    for (QPushButton* button : leading) {
        button->setParent(cell);
        button->setFixedHeight(table_kit::ACTION_BTN_HEIGHT);
        // A larger minimum the button already has is kept; otherwise ACTION_MIN_WIDTH applies, and
        // a long text can still widen it.
        fit_action_width(button, std::max(button->minimumWidth(), table_kit::ACTION_MIN_WIDTH));
        layout->addWidget(button);
        // setParent hides a widget, so the button has to be shown again.
        button->show();
    }
    if (!menu_buttons.isEmpty())
        layout->addWidget(make_data_menu_button(menu_buttons, cell));
    // Takes the room to the right, so the buttons stay together at the left when the column is
    // wider than they are.
    layout->addStretch(1);
    return cell;
}

int action_row_height(int, int) {
    return table_kit::ACTION_ROW_HEIGHT;
}

// The result does not depend on the buttons, because it allows for the single menu button that
// several of them collapse into.
int recommended_action_width(const QList<QPushButton*>&, int) {
    return table_kit::DATA_MENU_MIN_WIDTH + 2 * table_kit::ACTION_LAYOUT_MARGIN_H + 8;
}

// Counts each leading button at its minimum width plus one margin, so the buttons must have been
// styled before. An empty menu_width still reserves DATA_MENU_MIN_WIDTH, while a value of 0
// reserves nothing for the menu.
int recommended_leading_action_width(const QList<QPushButton*>& leading, std::optional<int> menu_width) {
    int width = 0;
    for (const QPushButton* button : leading)
        width +=
            std::max(button->minimumWidth(), table_kit::ACTION_MIN_WIDTH) + table_kit::ACTION_LAYOUT_MARGIN_H;
    return width + menu_width.value_or(table_kit::DATA_MENU_MIN_WIDTH) +
           2 * table_kit::ACTION_LAYOUT_MARGIN_H + 8;
}

// Without a label the result is a round icon button of size by size; with one it is a pill of that
// height with text beside the icon. Tones other than "danger", "secondary" and "muted" get the
// filled look with a white icon. The button has no parent, so the caller places and owns it.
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
        // The first arg fills %1, the lowest place, and the second then fills %2 and %3 in order,
        // so the order of the two calls matters.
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
    // An icon alone gives a screen reader nothing to read, so the tooltip serves as the name when
    // there is no label.
    button->setAccessibleName(options.label.isEmpty() ? tooltip : options.label);
    button->setProperty(ICON_KIND_PROPERTY, resolve_icon_kind(kind));
    button->setCursor(Qt::PointingHandCursor);
    if (options.label.isEmpty()) {
        // A size of 32 gives an icon of 22; a size of 24 would give 14 and is raised to 18.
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
        // The added rule has the same selector but sets other properties, so the background and
        // border of the first one still apply.
        button->setStyleSheet(sheet +
                              QStringLiteral("QToolButton { color: %1; font-size: 13px; font-weight: 600; "
                                             "padding: 0px 12px; }")
                                  .arg(text_color));
        button->setFixedHeight(size);
        // The font is built by hand to match the sheet's 13 px and weight, since the button's own
        // font need not show them before it is polished. A label of 80 px with an icon of 16 gives
        // a minimum of 132, of which 24 are the side padding.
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
