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
// Empty groups take no room. A group that is itself wider than the line
// (a wrapping group) gets the whole line and the height it needs there.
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
    // The last group never goes down alone while the line above holds more
    // than one: the group before it goes down with it, so a toolbar's
    // actions stay beside their filters and the first line's expanding
    // group (the search) gets its width back.
    void set_keep_last_pair(bool keep) { _keep_last_pair = keep; }

private:
    QList<QLayoutItem*> shown() const;
    // Lays the groups out in rect (or only measures); returns the height used.
    int arrange(const QRect& rect, bool place) const;
    // Where each line starts, for a row width.
    QList<qsizetype> line_starts(const QList<QLayoutItem*>& items, int width) const;

    QList<QLayoutItem*> _items;
    bool _pack_left = false;
    bool _keep_last_pair = false;
};

// A group of a wrapping row: a widget holding one row of controls that stay
// together on one line. An expanding group takes its line's spare width.
QHBoxLayout* add_wrap_group(WrapRow* row, QWidget* parent, bool expanding, int spacing);

// A group of a wrapping row whose own controls wrap, packed to the left,
// when the group gets less than one line's width: a long row of buttons
// goes onto a second line instead of squeezing each button below its text.
WrapRow* add_wrapping_group(WrapRow* row, QWidget* parent, int spacing);
