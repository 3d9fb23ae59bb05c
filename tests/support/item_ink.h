#pragma once

#include <QImage>
#include <QListWidget>
#include <QRect>

#include <cstdlib>

// Where a checkable list item's tick box and its text are painted: the first
// and last columns of the row's ink with the text taken away (the box or
// boxes), and the first column that the text changes. A pixel counts as ink
// when it is clearly darker than a light, unselected row.
struct ItemInk {
    int box_left = -1;
    int box_right = -1;
    int text_left = -1;
};

inline ItemInk list_item_ink(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    const QRect band = list->visualItemRect(item);
    const int top = std::max(0, band.top());
    const auto inked = [band, top](const QImage& picture, int x) {
        for (int y = top; y <= std::min(picture.height() - 1, band.bottom()); ++y)
            if (qGray(picture.pixel(x, y)) < 170)
                return true;
        return false;
    };
    const auto changed = [band, top](const QImage& one, const QImage& other, int x) {
        for (int y = top; y <= std::min(one.height() - 1, band.bottom()); ++y)
            if (std::abs(qGray(one.pixel(x, y)) - qGray(other.pixel(x, y))) > 60)
                return true;
        return false;
    };
    const QImage with_text = list->viewport()->grab().toImage();
    const QString text = item->text();
    item->setText(QString());
    const QImage without_text = list->viewport()->grab().toImage();
    item->setText(text);

    ItemInk ink;
    for (int x = std::max(0, band.left()); x <= std::min(with_text.width() - 1, band.right()); ++x) {
        if (inked(without_text, x)) {
            if (ink.box_left < 0)
                ink.box_left = x;
            ink.box_right = x;
        }
        if (ink.text_left < 0 && changed(with_text, without_text, x))
            ink.text_left = x;
    }
    return ink;
}
