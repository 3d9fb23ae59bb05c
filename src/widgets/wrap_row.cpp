/*
 * Places items from left to right and breaks them into lines by the widths of their size hints.
 * shown picks the items that take part, line_starts decides the breaks, and arrange measures each
 * line and, when asked, places it. heightForWidth and setGeometry both go through arrange, so the
 * height promised for a width is the height used at that width. Nothing is cached between calls.
 * The two functions at the end build child widgets that serve as groups in such a row.
 */
#include "widgets/wrap_row.h"

#include <QHBoxLayout>
#include <QWidget>

#include <algorithm>

WrapRow::WrapRow(int spacing) {
    setSpacing(spacing);
}

WrapRow::~WrapRow() {
    // takeAt returns null once the list is empty, which ends the loop. Deleting an item does not
    // delete its widget, which belongs to its parent widget.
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
    // Gives null for an index out of range, which Qt relies on when it walks a layout until no
    // item is left.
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
        // Shown items have a width above 0, so just the first goes without a gap: hints of 100 and
        // 60 with a spacing of 8 give 168.
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    return QSize(width, height);
}

QSize WrapRow::minimumSize() const {
    QSize size;
    // The largest minimum in each direction, not the sum, since each group can have a line to
    // itself.
    for (const QLayoutItem* item : shown())
        size = size.expandedTo(item->minimumSize());
    return size;
}

void WrapRow::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that geometry() reports.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QList<QLayoutItem*> WrapRow::shown() const {
    QList<QLayoutItem*> items;
    // Hidden widgets and groups with no width are dropped here, so they leave no double gap and
    // are not counted as a line's last group.
    for (QLayoutItem* item : _items)
        if (!item->isEmpty() && item->sizeHint().width() > 0)
            items.append(item);
    return items;
}

QList<qsizetype> WrapRow::line_starts(const QList<QLayoutItem*>& items, int width) const {
    const int gap = spacing();
    QList<qsizetype> starts;
    qsizetype first = 0;
    while (first < items.size()) {
        // The groups of this line: as many as fit, at least one.
        starts.append(first);
        qsizetype end = first;
        int used = 0;
        while (end < items.size()) {
            const int needed = used + (end > first ? gap : 0) + items[end]->sizeHint().width();
            // The first group of a line is accepted at any width; without that, a group wider than
            // the row would keep this loop from moving on. With a width of 200, a gap of 8 and
            // three hints of 90, the sums are 90, 188 and 286, so the lines start at 0 and 2.
            if (end > first && needed > width)
                break;
            used = needed;
            ++end;
        }
        first = end;
    }
    if (_keep_last_pair && starts.size() >= 2) {
        const qsizetype last = starts.back();
        const qsizetype above = starts[starts.size() - 2];
        const int pair = items[last - 1]->sizeHint().width() + gap + items[last]->sizeHint().width();
        // In that example the last group is alone, the line above holds two and the pair needs
        // 188, so the starts become 0 and 1. Requiring two above leaves that line at least one
        // group.
        if (last == items.size() - 1 && last - above >= 2 && pair <= width)
            starts.back() = last - 1;
    }
    return starts;
}

int WrapRow::arrange(const QRect& rect, bool place) const {
    const QList<QLayoutItem*> items = shown();
    const int gap = spacing();
    const QList<qsizetype> starts = line_starts(items, rect.width());
    int top = rect.y();
    for (qsizetype line = 0; line < starts.size(); ++line) {
        const qsizetype first = starts[line];
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] : items.size();
        int used = 0;
        int expanding = 0;
        for (qsizetype i = first; i < end; ++i) {
            used += (i > first ? gap : 0) + items[i]->sizeHint().width();
            if (items[i]->expandingDirections() & Qt::Horizontal)
                ++expanding;
        }
        // Overfull lines have no spare width; the widths below are cut to the row instead.
        const int spare = std::max(0, rect.width() - used);
        // Widths first: a group that wraps its own controls is as tall as its
        // width makes it.
        QList<int> widths;
        QList<int> heights;
        int height = 0;
        for (qsizetype i = first; i < end; ++i) {
            const QLayoutItem* item = items[i];
            // Neither the hint nor the minimum may pass the row's width: a hint of 260 with a
            // minimum of 240 becomes 200 in a row of 200.
            int width = std::min(item->sizeHint().width(), rect.width());
            width = std::max(width, std::min(item->minimumSize().width(), rect.width()));
            // Whole-number division, so 100 spare pixels among three expanding groups give 33 each
            // and one stays unused.
            if (expanding > 0 && (item->expandingDirections() & Qt::Horizontal))
                width += spare / expanding;
            const int item_height =
                item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            widths.append(width);
            heights.append(item_height);
            height = std::max(height, item_height);
        }
        if (place) {
            int x = rect.x();
            for (qsizetype i = first; i < end; ++i) {
                const int width = widths[i - first];
                const int item_height = heights[i - first];
                // QRect::right() is the last pixel inside, hence the + 1. A group alone on its
                // line stays at the left.
                if (!_pack_left && expanding == 0 && i == end - 1 && end - first > 1)
                    x = rect.right() + 1 - width;
                // Lower groups are centred in the line: 30 in a line of 40 starts 5 down.
                items[i]->setGeometry(QRect(x, top + (height - item_height) / 2, width, item_height));
                x += width + gap;
            }
        }
        top += height + gap;
    }
    // Each line added a gap below itself, so the last one is taken off: two lines of 30 with a gap
    // of 8 give 76 - 8 = 68.
    return std::max(0, top - rect.y() - (items.isEmpty() ? 0 : gap));
}

// The caller fills the returned layout. The fixed vertical policy keeps the group at the height of
// its controls.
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

// The group's hint is the width of its controls on one line. When the outer row has less, arrange
// narrows the group and asks it for the height at that width, which the inner row answers by
// wrapping.
WrapRow* add_wrapping_group(WrapRow* row, QWidget* parent, int spacing) {
    auto* group = new QWidget(parent);
    group->setAttribute(Qt::WA_TranslucentBackground);
    // Never grows: the row would take a wrapping layout for an expanding group.
    group->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* layout = new WrapRow(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->set_pack_left(true);
    group->setLayout(layout);
    row->addWidget(group);
    return layout;
}
