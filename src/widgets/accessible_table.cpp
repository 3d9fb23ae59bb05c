/*
 * Presents table views to assistive technology as a table with header and cell children. Qt calls
 * the installed factory for a widget and gets a TableReading, which builds its children when
 * asked, registers them with QAccessible and keeps their ids in a cache keyed by child number.
 * Headers and cells hold a guarded pointer to the view and find their table again by querying Qt
 * for the view's interface. The cache is emptied on model changes and on destruction, and a cached
 * cell is also checked against its position before reuse.
 */
#include "widgets/accessible_table.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QWindow>

namespace {

// The window handle is null until the top-level widget has a native window, so the result can be
// null for a live view too.
QWindow* table_window(const QTableView* view) {
    return view && view->window() ? view->window()->windowHandle() : nullptr;
}

// A rectangle of a viewport in screen coordinates, as interfaces report them.
QRect on_screen(const QWidget* widget, const QRect& rect) {
    return QRect(widget->mapToGlobal(rect.topLeft()), rect.size());
}

// A column's title, a row's number, or the corner button above the numbers.
class TableHeaderReading : public QAccessibleInterface {
public:
    enum class Kind { Column, Row, Corner };
    TableHeaderReading(QTableView* view, Kind kind, int section)
        : _view(view), _kind(kind), _section(section) {}

    QHeaderView* header() const {
        if (!_view)
            return nullptr;
        // The corner takes the vertical header here; rect() and state() treat it separately
        // because it depends on both headers.
        return _kind == Kind::Column ? _view->horizontalHeader() : _view->verticalHeader();
    }
    Kind kind() const { return _kind; }
    int section() const { return _section; }

    bool isValid() const override {
        if (!_view || !_view->model())
            return false;
        if (_kind == Kind::Corner)
            return true;
        // Counts are taken under the view's root index, the level the table shows. A header whose
        // section has since been removed becomes invalid: with 3 rows left, section 3 fails the
        // test.
        const QAbstractItemModel* model = _view->model();
        const int count = _kind == Kind::Column ? model->columnCount(_view->rootIndex())
                                                : model->rowCount(_view->rootIndex());
        return _section >= 0 && _section < count;
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_window(_view); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(_view.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || _kind == Kind::Corner || t != QAccessible::Name)
            return {};
        const Qt::Orientation orientation = _kind == Kind::Column ? Qt::Horizontal : Qt::Vertical;
        const QAbstractItemModel* model = _view->model();
        // The model can supply a separate text for reading aloud; the displayed title is the
        // fallback when that is empty.
        QString text = model->headerData(_section, orientation, Qt::AccessibleTextRole).toString();
        if (text.isEmpty())
            text = model->headerData(_section, orientation, Qt::DisplayRole).toString();
        return text;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QHeaderView* head = header();
        if (!isValid() || !head)
            return {};
        // The corner lies where the two headers meet: its left edge and width come from the row
        // header, its top and height from the column header. Those are positions within the view,
        // so the view does the mapping to the screen.
        if (_kind == Kind::Corner) {
            const QRect corner(_view->verticalHeader()->x(), _view->horizontalHeader()->y(),
                               _view->verticalHeader()->width(), _view->horizontalHeader()->height());
            return on_screen(_view, corner);
        }
        // The viewport position already includes scrolling. A column starting at 200 with the
        // header scrolled by 50 lies at 150, and one scrolled past the left edge has a negative
        // position. The result must therefore be mapped through the header's viewport.
        const int position = head->sectionViewportPosition(_section);
        const int size = head->sectionSize(_section);
        const QRect section = _kind == Kind::Column ? QRect(position, 0, size, head->height())
                                                    : QRect(0, position, head->width(), size);
        return on_screen(head->viewport(), section);
    }
    QAccessible::Role role() const override {
        switch (_kind) {
            case Kind::Column:
                return QAccessible::ColumnHeader;
            case Kind::Row:
                return QAccessible::RowHeader;
            case Kind::Corner:
                break;
        }
        return QAccessible::Pane;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        // The corner shows just when both headers do, so the vertical one is tested through head
        // and the horizontal one separately. A column or row header is also invisible when its own
        // section is hidden.
        QHeaderView* head = _kind == Kind::Corner ? (_view ? _view->verticalHeader() : nullptr) : header();
        if (!isValid() || !head || !head->isVisible() ||
            (_kind == Kind::Corner && !_view->horizontalHeader()->isVisible()) ||
            (_kind != Kind::Corner && head->isSectionHidden(_section)))
            state.invisible = true;
        return state;
    }

private:
    QPointer<QTableView> _view;
    Kind _kind;
    int _section;
};

// A cell: its text, and the widget a view set into it as its child.
class TableCellReading : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TableCellReading(QTableView* view, const QModelIndex& index) : _view(view), _index(index) {}

    // Compares where the persistent index stands now, which can differ from where the cell was
    // created. TableReading uses this to spot a cached cell that has moved.
    bool at(int row, int column) const {
        return isValid() && _index.row() == row && _index.column() == column;
    }
    QModelIndex index() const { return _index; }
    QWidget* cell_widget() const { return isValid() ? _view->indexWidget(_index) : nullptr; }

    // The model comparison fails once the view is given another model, so cells made for the old
    // one stop answering. The methods that ask the view about the cell test this first.
    bool isValid() const override { return _view && _index.isValid() && _index.model() == _view->model(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_window(_view); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(_view.data());
    }
    int childCount() const override { return cell_widget() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QWidget* widget = cell_widget();
        return index == 0 && widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* widget = cell_widget();
        // Children are matched by the widget behind them, not by interface pointer.
        return widget && child && child->object() == widget ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QWidget* widget = cell_widget();
        // The widget's own screen rectangle is tested, not the cell's, since the widget may be
        // placed away from the cell it belongs to.
        if (!widget || !widget->isVisible() || !on_screen(widget, widget->rect()).contains(x, y))
            return nullptr;
        return child(0);
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        switch (t) {
            case QAccessible::Name: {
                QString text = _index.data(Qt::AccessibleTextRole).toString();
                if (text.isEmpty())
                    text = _index.data(Qt::DisplayRole).toString();
                return text;
            }
            case QAccessible::Description:
                return _index.data(Qt::AccessibleDescriptionRole).toString();
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect answers in viewport coordinates, so the viewport and not the view must do the
        // mapping; otherwise the cell would be shifted by the headers.
        return on_screen(_view->viewport(), _view->visualRect(_index));
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invisible = true;
            return state;
        }
        // Hidden rows, hidden columns and a hidden view make the cell invisible. A cell that is
        // merely scrolled out of the viewport is offscreen instead, which tells a reader that
        // scrolling can bring it back.
        if (_view->isRowHidden(_index.row()) || _view->isColumnHidden(_index.column()) || !_view->isVisible())
            state.invisible = true;
        else if (!_view->viewport()->rect().intersects(_view->visualRect(_index)))
            state.offscreen = true;
        if (_view->selectionMode() != QAbstractItemView::NoSelection) {
            state.selectable = true;
            state.selected = isSelected();
            if (_view->selectionMode() == QAbstractItemView::MultiSelection ||
                _view->selectionMode() == QAbstractItemView::ExtendedSelection)
                state.multiSelectable = true;
        }
        if (_view->focusPolicy() != Qt::NoFocus) {
            state.focusable = true;
            // The cell has focus when the view holds keyboard focus and this is its current index.
            // Focus inside a widget set into the cell does not count here unless the view itself
            // has it.
            state.focused = _view->hasFocus() && _view->currentIndex() == QModelIndex(_index);
        }
        const Qt::ItemFlags flags = _index.flags();
        if (flags & Qt::ItemIsEditable)
            state.editable = true;
        if (flags & Qt::ItemIsUserCheckable) {
            state.checkable = true;
            // A partially checked box is checkable but is not reported as checked.
            state.checked = _index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        if (!(flags & Qt::ItemIsEnabled))
            state.disabled = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast is required: the class has two bases, and the caller takes the void pointer as
        // the cell interface. A bare `this` would point at the other base.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override {
        return isValid() && _view->selectionModel() && _view->selectionModel()->isSelected(_index);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override { return _index.column(); }
    int rowIndex() const override { return _index.row(); }
    int columnExtent() const override {
        // Falls back to 1 for an invalid cell, so a reader does not get an extent of zero.
        return isValid() ? std::max(1, _view->columnSpan(_index.row(), _index.column())) : 1;
    }
    int rowExtent() const override {
        return isValid() ? std::max(1, _view->rowSpan(_index.row(), _index.column())) : 1;
    }
    QAccessibleInterface* table() const override {
        return QAccessible::queryAccessibleInterface(_view.data());
    }

private:
    QPointer<QTableView> _view;
    // Persistent, so it follows the cell when rows are inserted or removed and turns invalid when
    // the cell's own row goes.
    QPersistentModelIndex _index;
};

// The table. Its children are numbered as Qt's item views number them when
// they announce focus and selection: the corner, the column headers, then
// row by row the row's header and its cells.
class TableReading : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TableReading(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // The children are registered with QAccessible by id, so they have to be deleted through it
    // here rather than left behind with the hash.
    ~TableReading() override { forget_children(); }

    // Null once the widget is gone, which is why the methods below test it before use.
    QTableView* view() const { return qobject_cast<QTableView*>(object()); }

    bool isValid() const override { return QAccessibleWidget::isValid() && view(); }
    int childCount() const override {
        const QAbstractItemModel* model = view() ? view()->model() : nullptr;
        if (!model)
            return 0;
        // One extra row holds the column headers and one extra column the row headers. A table of
        // 3 rows and 4 columns has 4 * 5 = 20 children.
        return (rowCount() + 1) * (columnCount() + 1);
    }
    QAccessibleInterface* child(int logical) const override {
        QTableView* table = view();
        if (!table || !table->model() || logical < 0 || logical >= childCount())
            return nullptr;
        // With 4 columns the width is 5. Child 0 gives -1, -1, the corner; child 3 gives row -1,
        // column 2, a column header; child 5 gives row 0, column -1, a row header; child 7 gives
        // row 0, column 1, a cell.
        const int width = columnCount() + 1;
        const int row = logical / width - 1;
        const int column = logical % width - 1;
        // An id may no longer lead to an interface, in which case just the entry is dropped. One
        // that has moved or become invalid is deleted first, while its id can still be read from
        // the entry, and the child is then built anew under this number.
        if (const auto found = _children.constFind(logical); found != _children.constEnd()) {
            QAccessibleInterface* cached = QAccessible::accessibleInterface(*found);
            if (cached && still_at(cached, row, column))
                return cached;
            if (cached)
                QAccessible::deleteAccessibleInterface(*found);
            _children.erase(found);
        }
        QAccessibleInterface* made = nullptr;
        if (row < 0 && column < 0)
            made = new TableHeaderReading(table, TableHeaderReading::Kind::Corner, 0);
        else if (row < 0)
            made = new TableHeaderReading(table, TableHeaderReading::Kind::Column, column);
        else if (column < 0)
            made = new TableHeaderReading(table, TableHeaderReading::Kind::Row, row);
        else {
            const QModelIndex index = table->model()->index(row, column, table->rootIndex());
            if (!index.isValid())
                return nullptr;
            made = new TableCellReading(table, index);
        }
        // Registering hands the interface to QAccessible, which returns the id stored here. Later
        // calls look it up by that id, and forget_children deletes it the same way.
        _children.insert(logical, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !view())
            return -1;
        // The inverse of child(), and both must change together. With 4 columns, the cell at row
        // 0, column 1 gives 1 * 5 + 1 + 1 = 7, the number that child() turns back into that cell.
        // The header of row 0 gives 5. A moved cell answers with its present position.
        const int width = columnCount() + 1;
        if (const auto* cell = dynamic_cast<const TableCellReading*>(child)) {
            if (!cell->isValid())
                return -1;
            return (cell->index().row() + 1) * width + cell->index().column() + 1;
        }
        if (const auto* header = dynamic_cast<const TableHeaderReading*>(child)) {
            switch (header->kind()) {
                case TableHeaderReading::Kind::Corner:
                    return 0;
                case TableHeaderReading::Kind::Column:
                    return header->section() + 1;
                case TableHeaderReading::Kind::Row:
                    return (header->section() + 1) * width;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QTableView* table = view();
        if (!table || !table->model())
            return nullptr;
        const QPoint global(x, y);
        QWidget* viewport = table->viewport();
        const QPoint inside = viewport->mapFromGlobal(global);
        if (viewport->rect().contains(inside)) {
            // A widget held over the cells (the pinned actions) answers for
            // its own cell, not for the one scrolled beneath it.
            for (int row = 0; row < rowCount(); ++row)
                for (int column = 0; column < columnCount(); ++column)
                    if (QWidget* widget =
                            table->indexWidget(table->model()->index(row, column, table->rootIndex()));
                        widget && widget->isVisible() && on_screen(widget, widget->rect()).contains(global))
                        return cellAt(row, column);
            // Reached when no cell widget covers the point. Viewport space beyond the last row or
            // column has no index and gives null.
            const QModelIndex index = table->indexAt(inside);
            return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
        }
        QHeaderView* columns = table->horizontalHeader();
        if (columns->isVisible() && columns->rect().contains(columns->mapFromGlobal(global))) {
            // The hit test covers the whole header, but sections are looked up in its viewport's
            // coordinates. Column section 2 is child 3; space past the last section gives -1 and
            // so null.
            const int section = columns->logicalIndexAt(columns->viewport()->mapFromGlobal(global));
            return section >= 0 ? child(section + 1) : nullptr;
        }
        QHeaderView* rows = table->verticalHeader();
        if (rows->isVisible() && rows->rect().contains(rows->mapFromGlobal(global))) {
            const int section = rows->logicalIndexAt(rows->viewport()->mapFromGlobal(global));
            // Row headers stand at multiples of the width: with 4 columns, section 1 is child 2 *
            // 5 = 10.
            return section >= 0 ? child((section + 1) * (columnCount() + 1)) : nullptr;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QTableView* table = view();
        if (!table)
            return nullptr;
        // The current cell is returned even when the view itself has no keyboard focus; the cell's
        // state tells whether it is focused.
        const QModelIndex current = table->currentIndex();
        return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        // Other interface types are left to the widget base, so what it offers stays available.
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        // The range test must come before the number is worked out. In a table of 4 columns,
        // column 4 of row 0 would give 5 + 4 + 1 = 10, which is the header of row 1 and not a
        // cell.
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return nullptr;
        return child((row + 1) * (columnCount() + 1) + column + 1);
    }
    int selectedCellCount() const override { return int(selected_indexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selected_indexes())
            if (QAccessibleInterface* cell = cellAt(index.row(), index.column()))
                cells << cell;
        return cells;
    }
    QString columnDescription(int column) const override {
        const QAbstractItemModel* model = view() ? view()->model() : nullptr;
        return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override {
        const QAbstractItemModel* model = view() ? view()->model() : nullptr;
        return model ? model->headerData(row, Qt::Vertical).toString() : QString();
    }
    // Counts columns selected from top to bottom; one with just some of its cells selected does
    // not count. Rows are treated the same way below.
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override {
        const QTableView* table = view();
        return table && table->model() ? table->model()->columnCount(table->rootIndex()) : 0;
    }
    int rowCount() const override {
        const QTableView* table = view();
        return table && table->model() ? table->model()->rowCount(table->rootIndex()) : 0;
    }
    QList<int> selectedColumns() const override {
        QList<int> columns;
        if (const QItemSelectionModel* selection = view() ? view()->selectionModel() : nullptr)
            for (const QModelIndex& index : selection->selectedColumns())
                columns << index.column();
        return columns;
    }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (const QItemSelectionModel* selection = view() ? view()->selectionModel() : nullptr)
            for (const QModelIndex& index : selection->selectedRows())
                rows << index.row();
        return rows;
    }
    bool isColumnSelected(int column) const override {
        const QItemSelectionModel* selection = view() ? view()->selectionModel() : nullptr;
        return selection && selection->isColumnSelected(column, view()->rootIndex());
    }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel* selection = view() ? view()->selectionModel() : nullptr;
        return selection && selection->isRowSelected(row, view()->rootIndex());
    }
    // The behaviour passed is the one that makes the request impossible: a view that selects whole
    // columns cannot select a row. select() also reads the direction from it, so the two must not
    // be swapped. The 0 merely picks a cell of the row to start from.
    bool selectRow(int row) override { return select(row, 0, QAbstractItemView::SelectColumns, true); }
    bool selectColumn(int column) override { return select(0, column, QAbstractItemView::SelectRows, true); }
    bool unselectRow(int row) override { return select(row, 0, QAbstractItemView::SelectColumns, false); }
    bool unselectColumn(int column) override {
        return select(0, column, QAbstractItemView::SelectRows, false);
    }
    // Rows came or went: cells are made again as they are asked for.
    void modelChange(QAccessibleTableModelChangeEvent*) override { forget_children(); }

private:
    // A cached child still stands where it was made: rows inserted above a
    // cell move it, and its number then belongs to another.
    static bool still_at(QAccessibleInterface* cached, int row, int column) {
        // The cell test matters after an insertion: a cell built at row 2 follows its data to row
        // 3, so it must no longer answer for row 2. A header keeps a fixed section number, so
        // being valid is enough for it.
        if (!cached->isValid())
            return false;
        if (const auto* cell = dynamic_cast<const TableCellReading*>(cached))
            return cell->at(row, column);
        return true;
    }
    QModelIndexList selected_indexes() const {
        const QTableView* table = view();
        const QItemSelectionModel* selection = table ? table->selectionModel() : nullptr;
        if (!selection)
            return {};
        QModelIndexList indexes = selection->selectedIndexes();
        // cellAt addresses cells by row and column under the root index. A selected index with
        // another parent would be taken for an unrelated cell of the same numbers, so it is left
        // out.
        indexes.removeIf([table](const QModelIndex& index) { return index.parent() != table->rootIndex(); });
        return indexes;
    }
    // Selects or clears a whole row (or column), where the view's selection
    // allows one; `refused` is the behaviour that rules it out.
    bool select(int row, int column, QAbstractItemView::SelectionBehavior refused, bool on) {
        QTableView* table = view();
        if (!table || !table->model() || !table->selectionModel())
            return false;
        const QModelIndex index = table->model()->index(row, column, table->rootIndex());
        if (!index.isValid() || table->selectionBehavior() == refused ||
            table->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        // Ruling out column selection means a row was asked for, and the flag then widens the
        // single index to that whole row; otherwise it widens it to the column.
        const auto whole = refused == QAbstractItemView::SelectColumns ? QItemSelectionModel::Rows
                                                                       : QItemSelectionModel::Columns;
        // The selection model does not apply the view's selection mode itself. These two modes do
        // not allow separate pieces, so the old selection is cleared first; in the other modes the
        // new row or column is added to it. Deselecting leaves the rest as it is.
        if (on && (table->selectionMode() == QAbstractItemView::SingleSelection ||
                   table->selectionMode() == QAbstractItemView::ContiguousSelection))
            table->clearSelection();
        table->selectionModel()->select(
            index, (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | whole);
        return true;
    }
    void forget_children() {
        for (const QAccessible::Id id : std::as_const(_children))
            QAccessible::deleteAccessibleInterface(id);
        _children.clear();
    }

    // Child number to QAccessible id. Ids are kept instead of pointers because a lookup by id
    // yields null once an interface has been deleted, where a pointer would dangle. Mutable
    // because child() is const and fills it on demand.
    mutable QHash<int, QAccessible::Id> _children;
};

// Goes through the table's own interface, so a header reached from a cell comes from the same
// cache as one reached from the table. The query takes a non-const object, hence the cast.
QAccessibleInterface* table_header_cell(const QTableView* view, int logical) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(const_cast<QTableView*>(view));
    return table ? table->child(logical) : nullptr;
}

QList<QAccessibleInterface*> TableCellReading::columnHeaderCells() const {
    if (!isValid())
        return {};
    // The column headers follow the corner, which is child 0, so column 2 has its header at child
    // 3.
    QAccessibleInterface* header = table_header_cell(_view, _index.column() + 1);
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

QList<QAccessibleInterface*> TableCellReading::rowHeaderCells() const {
    if (!isValid())
        return {};
    // The same numbering as in TableReading::child: with 4 columns the width is 5, and a cell in
    // row 0 has its row header at child 5.
    const int width = _view->model()->columnCount(_view->rootIndex()) + 1;
    QAccessibleInterface* header = table_header_cell(_view, (_index.row() + 1) * width);
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

// Qt offers the class names of an object from the most derived upwards, so a QTableWidget is
// refused under its own name and accepted when "QTableView" comes up. Returning null leaves the
// object to the other factories.
QAccessibleInterface* table_reading_factory(const QString& class_name, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (class_name == QLatin1String("QTableView"))
        if (auto* view = qobject_cast<QTableView*>(widget))
            return new TableReading(view);
    // Qt reads a table's viewport as the table itself; so do we, or the
    // viewport's children would be read past the cells that hold them.
    if (class_name == QLatin1String("QWidget") &&
        widget->objectName() == QLatin1String("qt_scrollarea_viewport"))
        if (auto* view = qobject_cast<QTableView*>(widget->parentWidget()))
            return new TableReading(view);
    return nullptr;
}

}  // namespace

void install_accessible_tables() {
    // Later calls return at once, so the factory is registered a single time. Qt asks the most
    // recently installed factory first, which puts this one ahead of those installed before it.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(table_reading_factory);
}
