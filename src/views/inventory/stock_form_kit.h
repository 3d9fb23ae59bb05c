#pragma once

#include "core/value.h"
#include "widgets/table_kit.h"
#include "widgets/unsaved_changes.h"

#include <QDate>
#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

class QDateEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;
class QWidget;

// What the stock page and its forms share: the local day the forms start
// on, the way a form date is written, and the frame of the receipt and issue
// forms with their line table and running total.

// The largest quantity a form takes, and the height of the forms' inputs.
inline constexpr int STOCK_MAX_QUANTITY = 10'000'000;
inline constexpr int STOCK_INPUT_HEIGHT = 40;

// Today's local date, from the program's clock.
QDate stock_today();
// A form date as the service stores it: dd/MM/yyyy.
QString stock_date_text(const QDate& date);
// A date edit with a calendar pop-up, shown as dd/MM/yyyy, set to the date.
QDateEdit* make_stock_date_edit(const QDate& date, QWidget* parent = nullptr);
// A quantity field without step arrows.
void style_stock_spin(QSpinBox* spin);
// The text, or "—" when it is empty.
QString text_or_dash(const QString& text);
// The whole number stored in a field, 0 when it holds none.
qint64 stock_number(const Document& doc, QStringView key);
// The id of a document as text.
QString stock_id(const Document& doc);

// A line table's cell editor that asks for no more than `width`: a line
// edit or spin box otherwise asks for room for about twenty characters, and
// the table widens its column to that and scrolls sideways.
template <typename Editor>
class StockCellEditor : public Editor {
public:
    template <typename... Args>
    explicit StockCellEditor(int width, Args&&... args)
        : Editor(std::forward<Args>(args)...), _width(width) {}

    QSize sizeHint() const override {
        const QSize wanted = Editor::sizeHint();
        return {std::max(std::min(wanted.width(), _width), Editor::minimumSizeHint().width()),
                wanted.height()};
    }

private:
    int _width;
};

// A list or table of a form that asks for no more height than its minimum
// and grows into what the form has left: the form's scrolling body then
// scrolls only when even that much does not fit.
template <typename View>
class StockGrowingView : public View {
public:
    using View::View;

    QSize sizeHint() const override { return {View::sizeHint().width(), this->minimumHeight()}; }
};

// The receipt and issue forms: a heading over framed sections, a table of
// lines whose amounts and total follow every change, and a footer with the
// total, the cancel button and the save button. The form opens maximized;
// restored to a small window, its sections scroll between the heading and
// the footer rather than being squeezed.
class StockFormDialog : public FormDialog {
    Q_OBJECT
public:
    QTableWidget* line_table() const { return _table; }
    QLabel* total_label() const { return _total; }
    QPushButton* save_button() const { return _save_button; }

protected:
    // The columns that hold a line's quantity spin box, its price field and
    // its amount.
    struct LineColumns {
        int quantity = 0;
        int price = 0;
        int amount = 0;
    };

    // Titles the form and puts the title as its heading above `_root`, the
    // scrolling body that holds the sections.
    StockFormDialog(const QString& title, QWidget* parent);

    // A white frame with a bold title; its body layout comes back in `body`.
    QFrame* _section_frame(const QString& title, QVBoxLayout*& body);
    // A muted hint line.
    QLabel* _hint(const QString& text);
    // The line table with its headers and widths; the last column is the
    // untitled action column.
    QTableWidget* _make_line_table(const QStringList& headers, const std::vector<ColumnSpec>& specs,
                                   int action_width, LineColumns columns);
    // The footer below the body: the total, an optional note, "Hủy" and the
    // save button, whose click runs `_save`.
    void _build_footer(const QString& save_text, const QString& note = {});

    // The width a cell editor of the column has inside the cell's padding.
    int _cell_width(int column) const;
    // The row that holds the widget in the column; -1 when none does.
    int _row_of(const QWidget* widget, int column) const;
    // A row's "Xóa" button: it removes the line it stands on when clicked.
    QPushButton* _make_remove_button();
    // Gives a cell editor the look of the line table's editors.
    static void _style_table_editor(QWidget* editor);
    // Adds a line's quantity and price editors, wired to the totals.
    void _place_amount_editors(int row, QWidget* quantity, QWidget* price);

    void _recalc_totals();
    // The texts a form shows before its first computation.
    void _reset_totals();
    virtual void _remove_line(int row);

    QVBoxLayout* _root = nullptr;
    virtual void _save() = 0;

private:
    QVBoxLayout* _outer = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _total = nullptr;
    QPushButton* _save_button = nullptr;
    LineColumns _columns;
};
