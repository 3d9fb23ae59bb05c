/*
 * Lays out fields from a stored list of lines, in two columns or one. The add methods and the
 * width checks change the list or the mode, then call place(), which takes the widgets out of the
 * grid and adds them again in list order.
 */
#include "widgets/field_pair_grid.h"

#include <QGridLayout>
#include <QResizeEvent>

namespace {

// A scroll bar that comes or goes with the change of lines must not switch
// the grid straight back.
constexpr int SWITCH_MARGIN = 24;

}  // namespace

FieldPairGrid::FieldPairGrid(int two_column_width, QWidget* parent)
    : QWidget(parent), _grid(new QGridLayout(this)), _two_column_width(two_column_width) {
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(12);
    _grid->setVerticalSpacing(10);
}

void FieldPairGrid::add_pair(QWidget* left, QWidget* right) {
    _lines.push_back({left, right});
    place();
}

void FieldPairGrid::add_wide(QWidget* cell) {
    _lines.push_back({cell, nullptr});
    place();
}

void FieldPairGrid::add_stretch() {
    _stretch = true;
    place();
}

void FieldPairGrid::set_two_column_width(int width) {
    _two_column_width = width;
    const bool two = this->width() >= width;
    // A hidden grid may not have its real width yet, so the mode is left to the resize event.
    if (isVisible() && two != _two_columns) {
        _two_columns = two;
        place();
    }
}

void FieldPairGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = event->size().width();
    // With a limit of 600, two columns hold down to 600, but one column turns into two from 624.
    const bool two = _two_columns ? width >= _two_column_width : width >= _two_column_width + SWITCH_MARGIN;
    if (two != _two_columns) {
        _two_columns = two;
        place();
    }
}

void FieldPairGrid::place() {
    // A grid layout keeps its row count, so the stretch row of an earlier, longer layout would go
    // on taking height.
    for (int row = 0; row < _grid->rowCount(); ++row)
        _grid->setRowStretch(row, 0);
    for (const Line& line : _lines) {
        _grid->removeWidget(line.left);
        if (line.right)
            _grid->removeWidget(line.right);
    }
    _grid->setColumnStretch(0, 1);
    _grid->setColumnStretch(1, _two_columns ? 1 : 0);
    int row = 0;
    for (const Line& line : _lines) {
        if (!line.right) {
            _grid->addWidget(line.left, row++, 0, 1, 2);
        } else if (_two_columns) {
            _grid->addWidget(line.left, row, 0);
            _grid->addWidget(line.right, row++, 1);
        } else {
            _grid->addWidget(line.left, row++, 0, 1, 2);
            _grid->addWidget(line.right, row++, 0, 1, 2);
        }
    }
    if (_stretch)
        _grid->setRowStretch(row, 1);
}
