#include "widgets/wrap_row.h"

#include <QHBoxLayout>
#include <QWidget>

#include <algorithm>

WrapRow::WrapRow(int spacing) {
    setSpacing(spacing);
}

WrapRow::~WrapRow() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapRow::addItem(QLayoutItem* item) {
    _items.append(item);
}

int WrapRow::count() const {
    return int(_items.size());
}

QLayoutItem* WrapRow::itemAt(int index) const {
    return _items.value(index);
}

QLayoutItem* WrapRow::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations WrapRow::expandingDirections() const {
    return Qt::Horizontal;
}

bool WrapRow::hasHeightForWidth() const {
    return true;
}

int WrapRow::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapRow::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : shown()) {
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    return QSize(width, height);
}

QSize WrapRow::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : shown())
        size = size.expandedTo(item->minimumSize());
    return size;
}

void WrapRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QList<QLayoutItem*> WrapRow::shown() const {
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : _items)
        if (!item->isEmpty() && item->sizeHint().width() > 0)
            items.append(item);
    return items;
}

int WrapRow::arrange(const QRect& rect, bool place) const {
    const QList<QLayoutItem*> items = shown();
    const int gap = spacing();
    int top = rect.y();
    qsizetype first = 0;
    while (first < items.size()) {
        // The groups of this line: as many as fit, at least one.
        qsizetype end = first;
        int used = 0;
        while (end < items.size()) {
            const int width = items[end]->sizeHint().width();
            const int needed = used + (end > first ? gap : 0) + width;
            if (end > first && needed > rect.width())
                break;
            used = needed;
            ++end;
        }
        int height = 0;
        int expanding = 0;
        for (qsizetype i = first; i < end; ++i) {
            height = std::max(height, items[i]->sizeHint().height());
            if (items[i]->expandingDirections() & Qt::Horizontal)
                ++expanding;
        }
        if (place) {
            const int spare = std::max(0, rect.width() - used);
            int x = rect.x();
            for (qsizetype i = first; i < end; ++i) {
                QLayoutItem* item = items[i];
                int width = std::min(item->sizeHint().width(), rect.width());
                width = std::max(width, std::min(item->minimumSize().width(), rect.width()));
                if (expanding > 0 && (item->expandingDirections() & Qt::Horizontal))
                    width += spare / expanding;
                else if (!_pack_left && expanding == 0 && i == end - 1 && end - first > 1)
                    x = rect.right() + 1 - width;
                item->setGeometry(QRect(x, top + (height - item->sizeHint().height()) / 2, width,
                                        item->sizeHint().height()));
                x += width + gap;
            }
        }
        top += height + gap;
        first = end;
    }
    return std::max(0, top - rect.y() - (items.isEmpty() ? 0 : gap));
}

QHBoxLayout* add_wrap_group(WrapRow* row, QWidget* parent, bool expanding, int spacing) {
    auto* group = new QWidget(parent);
    group->setAttribute(Qt::WA_TranslucentBackground);
    group->setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    row->addWidget(group);
    return layout;
}
