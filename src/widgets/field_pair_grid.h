#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;

// Captioned fields two a line where the width gives each its text, one a
// line where it does not: a narrow dialog makes the form longer (it
// scrolls) rather than cutting what a combo or a field shows.
class FieldPairGrid : public QWidget {
public:
    // Below two_column_width the fields stand one a line.
    explicit FieldPairGrid(int two_column_width, QWidget* parent = nullptr);

    void add_pair(QWidget* left, QWidget* right);
    // A field as wide as the grid, at any width.
    void add_wide(QWidget* cell);
    // What is left of the height goes below the last line.
    void add_stretch();
    void set_two_column_width(int width);
    bool two_columns() const { return _two_columns; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    struct Line {
        QWidget* left;
        QWidget* right;  // none for a wide field
    };
    QGridLayout* _grid;
    std::vector<Line> _lines;
    int _two_column_width;
    bool _two_columns = true;
    bool _stretch = false;
};
