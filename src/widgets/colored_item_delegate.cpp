/*
 * Paints cells that carry their own text colour or fill in layers: the style's item without text,
 * then the fill, then the text. Cells with neither, and selected cells, go to the base class, so a
 * selection keeps its usual look.
 */
#include "widgets/colored_item_delegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

void ColoredItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const {
    QRect area = option.rect;
    const int height = std::min(area.height(), editor->maximumHeight());
    // Centres an editor whose maximum height is below the cell's: a 40 pixel cell at y = 100 with
    // a 30 pixel limit puts it at 105. Moving the top edge also changes the height, so the height
    // is set afterwards.
    area.setTop(area.top() + (area.height() - height) / 2);
    area.setHeight(height);
    editor->setGeometry(area);
}

void ColoredItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QVariant colour = index.data(Qt::ForegroundRole);
    const QVariant fill = index.data(Qt::BackgroundRole);
    const bool filled = fill.canConvert<QBrush>() && fill.value<QBrush>().style() != Qt::NoBrush;
    if ((!colour.isValid() && !filled) || (option.state & QStyle::State_Selected)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    // Cleared so the style does not draw the text too, which would show it twice.
    item.text.clear();
    const QWidget* widget = item.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    // Must follow the style's drawing, whose own background would otherwise cover the fill.
    if (filled)
        painter->fillRect(option.rect, fill.value<QBrush>());
    // The same margin Qt's common style leaves around item text, so coloured and plain cells line
    // up.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area =
        style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(margin, 0, -margin, 0);
    painter->save();
    painter->setFont(item.font);
    // A cell with only a fill takes the palette's text colour.
    painter->setPen(colour.isValid() ? colour.value<QBrush>().color() : item.palette.color(QPalette::Text));
    // A view that wraps its text gets it wrapped here too, as the plain
    // rows of the same view have it; otherwise a long text is elided.
    if (item.features.testFlag(QStyleOptionViewItem::WrapText) &&
        item.fontMetrics.horizontalAdvance(text) > area.width())
        painter->drawText(area, int(item.displayAlignment) | Qt::TextWordWrap, text);
    else
        painter->drawText(area, int(item.displayAlignment),
                          item.fontMetrics.elidedText(text, item.textElideMode, area.width()));
    painter->restore();
}
