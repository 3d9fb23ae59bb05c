#pragma once

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QStringList>
#include <QTableView>

#include <vector>

// The texts of the cells in `columns` that a person cannot read whole: a
// cell narrower than its text (drawn elided), or, with in_sight, one that
// reaches past the viewport's right edge before any sideways scrolling.
inline QStringList cut_cells(const QTableView* table, const std::vector<int>& columns,
                             bool in_sight = false) {
    QStringList cut;
    const QAbstractItemModel* model = table->model();
    const int right = table->viewport()->width();
    const int scrolled = table->horizontalScrollBar()->value();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column : columns) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            if (text.isEmpty())
                continue;
            const int width = table->columnWidth(column);
            const int left = table->horizontalHeader()->sectionPosition(column) - scrolled;
            if (width < static_cast<const QAbstractItemView*>(table)->sizeHintForIndex(index).width() ||
                (in_sight && left + width > right))
                cut << text;
        }
    return cut;
}
