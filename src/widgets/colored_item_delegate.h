#pragma once

#include <QStyledItemDelegate>

// The program's style sheet gives every table item one fill and one text
// colour, which hides the grey of an inactive row's cells, a link-coloured
// name or a row tinted by its state; this paints an item's own fill and text
// colour over the style's. It
// also gives cell widgets the whole cell: the default fits them inside the
// items' padding, which leaves a drop-down too little room in its column.
class ColoredItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
