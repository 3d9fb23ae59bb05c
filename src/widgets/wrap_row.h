#pragma once

#include <QLayout>
#include <QList>

class QHBoxLayout;
class QWidget;

// Groups of controls side by side while they fit, the next group on a new
// line when they do not: a narrow window never paints one group over
// another, nor asks for more width than its widest group. On each line an
// expanding group takes the spare width; without one the line's last group
// keeps to the right edge, unless the row packs every line to the left.
// Empty groups take no room.
class WrapRow : public QLayout {
public:
    explicit WrapRow(int spacing);
    ~WrapRow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Narrow down to the widest single group.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    // For rows of filters only: no group is pushed to the right edge.
    void set_pack_left(bool pack_left) { _pack_left = pack_left; }

private:
    QList<QLayoutItem*> shown() const;
    // Lays the groups out in rect (or only measures); returns the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> _items;
    bool _pack_left = false;
};

// A group of a wrapping row: a widget holding one row of controls that stay
// together on one line. An expanding group takes its line's spare width.
QHBoxLayout* add_wrap_group(WrapRow* row, QWidget* parent, bool expanding, int spacing);
