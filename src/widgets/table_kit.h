#pragma once

#include <QHeaderView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QTableView;
class QTableWidgetItem;
class QToolButton;
class QWidget;

// One look for every table of the program and one way of offering a row's
// operations: the last column holds a single button, or the drop-down
// "Xem dữ liệu" whose items click hidden buttons, so each operation keeps its
// own push button and click handler whichever way it is shown.
namespace table_kit {
inline constexpr int ACTION_ROW_HEIGHT = 56;
inline constexpr int ACTION_BTN_HEIGHT = 32;
inline constexpr int ACTION_LAYOUT_MARGIN_H = 6;
inline constexpr int ACTION_LAYOUT_MARGIN_V = 4;
inline constexpr int DATA_MENU_MIN_WIDTH = 132;
inline constexpr int ACTION_MIN_WIDTH = 72;
// Rows of a table that holds only text, no buttons.
inline constexpr int TEXT_ROW_HEIGHT = 40;
// A free-text column is elided no narrower than this (or its header).
inline constexpr int FREE_TEXT_FLOOR = 150;
// The row's name is elided no narrower than this (or its header): a
// person's full name or a usual class name fits whole.
inline constexpr int NAME_FLOOR = 240;
}  // namespace table_kit

// Object name of the "Xem dữ liệu" drop-down inside an action cell.
inline const QString DATA_MENU_BUTTON_NAME = QStringLiteral("tableDataMenuButton");
inline const QString DATA_MENU_TEXT = QStringLiteral("Xem dữ liệu");

// What a column holds decides how it meets a page too narrow for it.
enum class ColumnText {
    // A name, an amount, a number, a phone, a date or a status: shown whole,
    // the table scrolling sideways rather than cut it.
    Key,
    // Long free text (a school, an address, a note, a path, a list of
    // times): elided, its tooltip repeating it, before the table scrolls.
    Free,
};

struct ColumnSpec {
    int column = 0;
    QHeaderView::ResizeMode mode = QHeaderView::Interactive;
    std::optional<int> width{};
    ColumnText text = ColumnText::Key;
};

struct BalancedTableOptions {
    std::optional<int> action_col{};
    int action_width = 150;
    int row_height = table_kit::ACTION_ROW_HEIGHT;
    // A table of text alone may take rows as low as TEXT_ROW_HEIGHT, so a
    // short screen shows more of them; rows with buttons keep 56 px.
    bool text_only = false;
};

// Rows of at least 56 px, no row numbers, wrap, alternating colours or grid,
// the shared style sheet and single whole-row selection. A spec with a width
// fixes a Fixed column at that width and widens any other column to at least
// that width; the action column ends Fixed at action_width. Afterwards no
// column is narrower than its header or its cells (up to a limit) and
// stretched columns share what room is left. Where the page is too narrow
// for that, columns give way in turn: first what a column was given beyond
// its header and cells, then free-text columns down to their header or
// FREE_TEXT_FLOOR, then the first stretched key column (the row's name) down
// to NAME_FLOOR; only a table still too wide scrolls sideways.
void configure_balanced_table(QTableView* table, const std::vector<ColumnSpec>& specs,
                              const BalancedTableOptions& options = {});

// The column fitting of configure_balanced_table for a table with a look of
// its own: nothing else of it is set.
void fit_columns_to_contents(QTableView* table, const std::vector<ColumnSpec>& specs);

// Measures a balanced table's cells again and fits its columns now; a table
// does this by itself once the rows filled in one pass are in.
void fit_table_columns(QTableView* table);

struct ActionColumnOptions {
    int row_height = table_kit::ACTION_ROW_HEIGHT;
    std::optional<int> column_width{};
};
// The row rules of configure_balanced_table without its style sheet; the
// column is Fixed at column_width, or fits its contents without one.
void configure_action_column(QTableView* table, int column, const ActionColumnOptions& options = {});

// An item whose tooltip repeats its text; muted items read grey.
QTableWidgetItem* make_table_item(const QString& text, bool muted = false);
// "Hoạt động" or "Vô hiệu".
QString active_status_label(bool active);

// Variants: "danger", "secondary", anything else is the filled look.
void style_table_action_button(QPushButton* button, const QString& variant = QStringLiteral("outline"),
                               int min_width = table_kit::ACTION_MIN_WIDTH);
QPushButton* make_colored_action(const QString& text, std::function<void()> handler,
                                 const QString& variant = QStringLiteral("outline"),
                                 int min_width = table_kit::ACTION_MIN_WIDTH);
QPushButton* make_outline_action(const QString& text, std::function<void()> handler,
                                 int min_width = table_kit::ACTION_MIN_WIDTH);
QPushButton* make_primary_action(const QString& text, std::function<void()> handler,
                                 int min_width = table_kit::ACTION_MIN_WIDTH);
QPushButton* make_danger_action(const QString& text, std::function<void()> handler,
                                int min_width = table_kit::ACTION_MIN_WIDTH);

struct ActionWidgetOptions {
    // Accepted for callers that pass it; the cell is always one row.
    std::optional<int> columns{};
    // Shown as buttons before the drop-down.
    QList<QPushButton*> leading{};
};
// The cell of a row's operations. The buttons are moved into the cell; menu
// buttons stay hidden there and their items click them. A single button
// without leading ones is shown as it is; no button gives an empty widget.
QWidget* make_action_widget(const QList<QPushButton*>& buttons, const ActionWidgetOptions& options = {});

int action_row_height(int button_count, int columns = 2);
int recommended_action_width(const QList<QPushButton*>& buttons, int columns = 2);
int recommended_leading_action_width(const QList<QPushButton*>& leading, std::optional<int> menu_width = {});

// The painted icon's kind on every button make_icon_tool_button makes.
inline constexpr const char* ICON_KIND_PROPERTY = "iconKind";

struct IconToolOptions {
    QString tone = QStringLiteral("outline");
    int size = 34;
    // Shown beside the icon in a pill as wide as it needs; where a bar has
    // two actions of one kind, their labels tell them apart.
    QString label{};
};
// A round icon-only toolbar button (a pill with its label when one is
// given); the kind may be an emoji alias. The tooltip doubles as the
// button's accessible name.
QToolButton* make_icon_tool_button(const QString& kind, const QString& tooltip, std::function<void()> handler,
                                   const IconToolOptions& options = {});
