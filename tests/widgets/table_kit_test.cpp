/*
 * Exercises the table helpers on real Qt widgets: column and row set-up, action cells with their
 * drop-down, buttons, items and the style sheet. The width tests share one path: configure a table
 * inside a host widget, fill it, show it wide, measure what the cells ask for, then resize the
 * host to widths built from those measurements and compare the real column widths and scroll
 * range. Asked widths come from size hints and given widths from columnWidth, so the two can
 * disagree. Events must be processed after each resize before anything is read. Each test builds
 * its own widgets, so none depends on another having run.
 */
#include "widgets/table_kit.h"

#include "widgets/styles.h"
#include "widgets/table_cell_padding.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Looks the drop-down up by object name among all descendants of the cell. Null means the cell has
// no menu, which the tests use as the sign of a lone button, so check it before dereferencing.
QToolButton* data_menu(QWidget* cell) {
    return cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME);
}

// A cell with no drop-down gives an empty list, the same answer as a drop-down with an empty menu.
// The texts keep the order of the menu's actions.
QStringList menu_texts(QWidget* cell) {
    QStringList texts;
    if (QToolButton* drop = data_menu(cell))
        for (const QAction* action : drop->menu()->actions())
            texts << action->text();
    return texts;
}

TEST(TableKitTest, BalancedTableRowHeightsNeverGoBelowTheMinimum) {
    struct Case {
        int asked;
        int expected;
    };
    // The minimum only ever raises: 52 comes out as 56, while 56 and 70 are kept as asked.
    for (const Case& c : {Case{52, 56}, Case{56, 56}, Case{70, 70}}) {
        QTableWidget table(3, 2);
        configure_balanced_table(&table, {}, {.row_height = c.asked});
        EXPECT_EQ(table.verticalHeader()->defaultSectionSize(), c.expected) << c.asked;
        // The header's own minimum stays 56 even when 70 was asked, so it does not follow the
        // default height.
        EXPECT_EQ(table.verticalHeader()->minimumSectionSize(), 56);
        EXPECT_FALSE(table.verticalHeader()->isVisible());
        EXPECT_FALSE(table.showGrid());
        EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);
    }
}

TEST(TableKitTest, ColumnSpecsFixWidenOrOnlySetTheMode) {
    QTableWidget table(2, 6);
    // These widths are set before configuring, to give the Interactive specs something to start
    // from. Column 2 at 60 is below its asked 120 and grows to 120; column 4 at 300 is above it
    // and must stay.
    table.setColumnWidth(2, 60);
    table.setColumnWidth(4, 300);
    configure_balanced_table(&table,
                             {{1, QHeaderView::Fixed, 90},
                              {2, QHeaderView::Interactive, 120},
                              {3, QHeaderView::Stretch, {}},
                              {4, QHeaderView::Interactive, 120}},
                             {.action_col = 5, .action_width = 188});
    QHeaderView* header = table.horizontalHeader();
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Fixed);
    EXPECT_EQ(table.columnWidth(1), 90);
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Interactive);
    EXPECT_EQ(table.columnWidth(2), 120);
    EXPECT_EQ(header->sectionResizeMode(3), QHeaderView::Stretch);
    // Widening never narrows a column that is already wider.
    EXPECT_EQ(table.columnWidth(4), 300);
    EXPECT_EQ(header->sectionResizeMode(5), QHeaderView::Fixed);
    EXPECT_EQ(table.columnWidth(5), 188);
}

TEST(TableKitTest, ActionCellShowsOneButtonOrGathersSeveralInTheMenu) {
    // One button alone: shown as it is, no drop-down.
    int clicks = 0;
    // The handler only counts, so the check at the end of the test shows whether building the
    // cells ever ran it by accident.
    QPushButton* only = make_primary_action(QStringLiteral("Mở"), [&] { ++clicks; });
    // The smart pointer owns the cell only. The button becomes the cell's child, as the parent
    // check below confirms, so Qt deletes it with the cell and it needs no owner of its own.
    std::unique_ptr<QWidget> single(make_action_widget({only}));
    EXPECT_EQ(data_menu(single.get()), nullptr);
    EXPECT_EQ(only->parentWidget(), single.get());
    // isVisibleTo asks whether the button would show if its cell did, so the test needs no window
    // on screen.
    EXPECT_TRUE(only->isVisibleTo(single.get()));
    EXPECT_EQ(single->height(), 40);

    // Three buttons: only the drop-down, items in the given order.
    QStringList ran;
    QList<QPushButton*> three;
    // The middle label is only blanks, which would make an unreadable menu line; its item is
    // expected to read "Thao tác" instead. The text is captured by value because the loop variable
    // is gone by the time a handler runs.
    for (const QString& text : {QStringLiteral("Sửa"), QStringLiteral("  "), QStringLiteral("Xóa")})
        three << make_outline_action(text, [&ran, text] { ran << text; });
    std::unique_ptr<QWidget> menu_cell(make_action_widget(three));
    ASSERT_NE(data_menu(menu_cell.get()), nullptr);
    EXPECT_EQ(data_menu(menu_cell.get())->text(), QStringLiteral("Xem dữ liệu"));
    EXPECT_EQ(menu_texts(menu_cell.get()),
              (QStringList{QStringLiteral("Sửa"), QStringLiteral("Thao tác"), QStringLiteral("Xóa")}));
    // The buttons live on behind the menu as hidden widgets: their handlers and their enabled
    // state still decide what an item does.
    for (QPushButton* button : three)
        EXPECT_FALSE(button->isVisibleTo(menu_cell.get()));

    // Choosing an item runs the button's own handler; a disabled button's item does nothing.
    const QList<QAction*> items = data_menu(menu_cell.get())->menu()->actions();
    // Items match the buttons by position, so index 2 is the third button, "Xóa", and only its
    // text is recorded.
    items[2]->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("Xóa")});
    // The button is disabled after the menu was built, so an item must follow the button's present
    // state and not the one it had at creation. The record stays at the single earlier "Xóa".
    three[0]->setEnabled(false);
    items[0]->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("Xóa")});

    // One leading and two more: the button, then the drop-down.
    QPushButton* lead = make_primary_action(QStringLiteral("Cấp lại mật khẩu"), {}, 148);
    // A leading button is passed apart from the list, so it stays visible and gets no menu item:
    // the menu holds two entries, not three.
    std::unique_ptr<QWidget> mixed(make_action_widget(
        {make_outline_action(QStringLiteral("Sửa"), {}), make_danger_action(QStringLiteral("Xóa"), {})},
        {.leading = {lead}}));
    EXPECT_TRUE(lead->isVisibleTo(mixed.get()));
    EXPECT_EQ(menu_texts(mixed.get()).size(), 2);
    auto* layout = mixed->layout();
    // The layout order is the order on screen: the leading button at position 0, the drop-down at
    // position 1.
    EXPECT_EQ(layout->itemAt(0)->widget(), lead);
    EXPECT_EQ(layout->itemAt(1)->widget(), data_menu(mixed.get()));

    // No buttons still gives a real widget, only without a layout, so a caller can put the result
    // in a cell without a null check.
    std::unique_ptr<QWidget> empty(make_action_widget({}));
    EXPECT_EQ(empty->layout(), nullptr);
    EXPECT_EQ(clicks, 0);
}

TEST(TableKitTest, OutlineAndPrimaryLooksAreTheSame) {
    // The three buttons carry the same label, so a difference in width or style can come only from
    // the kind of button and not from the text.
    std::unique_ptr<QPushButton> outline(make_outline_action(QStringLiteral("Sửa"), {}));
    std::unique_ptr<QPushButton> primary(make_primary_action(QStringLiteral("Sửa"), {}));
    std::unique_ptr<QPushButton> danger(make_danger_action(QStringLiteral("Sửa"), {}));
    // Style sheets are compared as whole strings, so even a change of spacing in one of the two
    // looks fails here.
    EXPECT_EQ(outline->styleSheet(), primary->styleSheet());
    EXPECT_EQ(outline->minimumWidth(), primary->minimumWidth());
    EXPECT_NE(outline->styleSheet(), danger->styleSheet());
    EXPECT_TRUE(danger->styleSheet().contains(QStringLiteral("#FECACA")));
    EXPECT_EQ(outline->height(), 32);
    EXPECT_GE(outline->minimumWidth(), 72);

    std::unique_ptr<QToolButton> tool_outline(
        make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Tạo"), {}));
    // The first tool button leaves the tone at its default and this one asks for "primary"; both
    // must end in the same style sheet.
    std::unique_ptr<QToolButton> tool_primary(make_icon_tool_button(
        QStringLiteral("plus"), QStringLiteral("Tạo"), {}, {.tone = QStringLiteral("primary")}));
    EXPECT_EQ(tool_outline->styleSheet(), tool_primary->styleSheet());
    EXPECT_EQ(tool_outline->size(), QSize(34, 34));
    EXPECT_EQ(tool_outline->iconSize(), QSize(24, 24));
    EXPECT_TRUE(tool_outline->text().isEmpty());
    EXPECT_EQ(tool_outline->toolTip(), QStringLiteral("Tạo"));
    // 17 is half of the 34 pixel side, which makes the square button a circle. The size and the
    // radius have to change together.
    EXPECT_TRUE(tool_outline->styleSheet().contains(QStringLiteral("border-radius: 17px")));
}

TEST(TableKitTest, IconToolButtonRunsItsHandler) {
    int clicks = 0;
    std::unique_ptr<QToolButton> button(make_icon_tool_button(QStringLiteral("close"),
                                                              QStringLiteral("Xóa lọc"), [&] { ++clicks; },
                                                              {.tone = QStringLiteral("danger")}));
    button->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("#FECACA")));
}

TEST(TableKitTest, RecommendedWidths) {
    QPushButton narrow;
    narrow.setMinimumWidth(56);
    // The button's minimum of 56 is counted as 72, so the sum is 72 + 6 + 132 + 20 = 230.
    EXPECT_EQ(recommended_leading_action_width({&narrow}), 72 + 6 + 132 + 20);
    narrow.setMinimumWidth(148);
    // 148 is above the 72 floor and counts in full, and the second argument takes the place of the
    // 132: 148 + 6 + 100 + 20 = 274.
    EXPECT_EQ(recommended_leading_action_width({&narrow}, 100), 148 + 6 + 100 + 20);
    // With no buttons at all the width is still 152 rather than zero, so the column never
    // collapses for an empty list.
    EXPECT_EQ(recommended_action_width({}), 152);
    // A height of 7 is raised to 56, the same minimum the table rows have.
    EXPECT_EQ(action_row_height(7), 56);
}

TEST(TableKitTest, TableItemRepeatsItsTextAsTooltip) {
    // No table takes these items, so the test owns them and has to delete them itself.
    std::unique_ptr<QTableWidgetItem> plain(make_table_item(QStringLiteral("Nguyễn Văn A")));
    std::unique_ptr<QTableWidgetItem> muted(make_table_item(QStringLiteral("—"), true));
    EXPECT_EQ(plain->toolTip(), QStringLiteral("Nguyễn Văn A"));
    EXPECT_EQ(muted->toolTip(), QStringLiteral("—"));
    // The second argument picks the muted colour. It is compared with the current palette and not
    // with a fixed value, so the check holds whichever palette is active.
    EXPECT_EQ(muted->foreground().color(), QColor(Palette::current().TEXT_MUTED));
    EXPECT_NE(plain->foreground().color(), muted->foreground().color());
    EXPECT_EQ(active_status_label(true), QStringLiteral("Hoạt động"));
    EXPECT_EQ(active_status_label(false), QStringLiteral("Vô hiệu"));
}

}  // namespace

TEST(TableKitTest, NarrowTablesScrollSidewaysInsteadOfSqueezingHeaders) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(3, 5, &host);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels({"Trung tâm", "Họ tên", "Tên đăng nhập", "Email", "Thao tác"});
    configure_balanced_table(table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::Stretch, {}},
                              {2, QHeaderView::Interactive, 40},
                              {3, QHeaderView::Stretch, {}}},
                             {.action_col = 4, .action_width = 150});
    QHeaderView* header = table->horizontalHeader();
    struct Case {
        int width;
        bool scrolls;
    };
    // One table goes through all three widths in turn, so the columns must leave Stretch for
    // Interactive at 420, return to Stretch at 1400 and leave it again at 380. A switch that
    // worked only once would fail the last case.
    for (const Case c : {Case{420, true}, Case{1400, false}, Case{380, true}}) {
        SCOPED_TRACE(c.width);
        host.resize(c.width, 300);
        host.show();
        // The resize reaches the table through the layout, by way of queued events; without this
        // the widths read below could be those of the previous case.
        QCoreApplication::processEvents();
        // Only the four data columns are held to their header's width; the action column is left
        // out because its width was asked for on its own.
        for (int column = 0; column < 4; ++column)
            EXPECT_GE(table->columnWidth(column), header->sectionSizeHint(column))
                << header->model()->headerData(column, Qt::Horizontal).toString().toStdString();
        // A scroll bar maximum of zero means there is nothing to scroll to, so the range tells
        // whether the columns overflow the viewport without looking at the bar itself.
        EXPECT_EQ(table->horizontalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(header->sectionResizeMode(0), c.scrolls ? QHeaderView::Interactive : QHeaderView::Stretch);
    }
}

TEST(TableKitTest, ComboBoxesDrawTheirArrowFromAPaintedImage) {
    const QString style = global_style();
    const qsizetype rule = style.indexOf(u"QComboBox::down-arrow");
    ASSERT_GE(rule, 0);
    // Cuts the text from the selector up to its closing brace, so the checks below cannot be met
    // or broken by another rule of the style sheet.
    const QString arrow = style.mid(rule, style.indexOf(u'}', rule) - rule);
    EXPECT_FALSE(arrow.contains(u"border-top")) << "a style sheet cannot draw a triangle from borders";
    // The 5 skips the length of url(" itself. When the text is absent indexOf gives -1 and start
    // becomes 4, which is why the next line tests against 5 and not 0.
    const qsizetype start = arrow.indexOf(u"url(\"") + 5;
    ASSERT_GE(start, 5) << arrow.toStdString();
    const QString file = arrow.mid(start, arrow.indexOf(u"\")", start) - start);
    // QImage is null when the file is missing or cannot be decoded, so this covers both the path
    // in the rule and the picture it names.
    EXPECT_FALSE(QImage(file).isNull()) << file.toStdString();
}

// The drop-down arrow of "Xem dữ liệu" is as white as its text on the blue
// button; the platform's own arrow showed faint grey there.
TEST(TableKitTest, TheDataMenuArrowIsWhiteLikeItsText) {
    std::unique_ptr<QWidget> cell(make_action_widget(
        {make_outline_action(QStringLiteral("Sửa"), {}), make_danger_action(QStringLiteral("Xóa"), {})}));
    QToolButton* drop = data_menu(cell.get());
    ASSERT_NE(drop, nullptr);
    // The width is set by hand because the cell is never shown and no layout pass can be relied
    // on; grab then paints the button without a window.
    drop->resize(140, drop->height());
    const QImage image = drop->grab().toImage();
    int white = 0;
    // Only the 24 pixel columns at the right edge are searched, where the arrow is drawn. A pixel
    // counts as white when all three channels are above 0xF0, which leaves room for slightly
    // softened edges.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() - 24; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            white += c.red() > 0xF0 && c.green() > 0xF0 && c.blue() > 0xF0 ? 1 : 0;
        }
    // Asks for more than a few stray pixels, yet not for an exact shape, so the arrow's size may
    // change a little.
    EXPECT_GT(white, 6);
}

// The name and the amount are read whole while there is room anywhere: the
// stretched columns each keep their longest cell, the short ones size to
// theirs, and past the viewport the table scrolls sideways.
TEST(TableKitTest, CellsAreNeverCutWhileTheTableHasRoomAndScrollOtherwise) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(2, 5, &host);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels({"Họ tên", "Số TK", "Trường", "Số tiền", "Thao tác"});
    configure_balanced_table(table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::Fixed, 60},
                              {2, QHeaderView::Stretch, {}},
                              {3, QHeaderView::Interactive, 50}},
                             {.action_col = 4, .action_width = 120});
    const QStringList row0{"Nguyễn Thị Minh Khai", "0071001234567", "THCS", "1,000,000,000 đ"};
    const QStringList row1{"An", "19033445566", "THPT Chuyên Lê Hồng Phong", "5,000 đ"};
    for (int column = 0; column < 4; ++column) {
        table->setItem(0, column, new QTableWidgetItem(row0[column]));
        table->setItem(1, column, new QTableWidgetItem(row1[column]));
    }
    host.resize(1100, 300);
    host.show();
    QCoreApplication::processEvents();
    // Just wide enough for every column's floor: an even share of the spare
    // room would cut the school, so each stretched column keeps its own.
    int floors = table->columnWidth(4);
    // A column's floor is the larger of its header's and its cells' hints. The call goes through
    // the base class because QTableView declares its override of sizeHintForColumn protected;
    // being virtual, it still reaches that override.
    for (int column = 0; column < 4; ++column)
        floors += std::max(table->horizontalHeader()->sectionSizeHint(column),
                           static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(column));
    // Everything in the host's width that is not viewport: layout margins, the table's frame and a
    // visible vertical scroll bar. Adding it turns a wanted viewport width into a host width.
    const int frame = host.width() - table->viewport()->width();
    struct Case {
        int width;
        bool scrolls;
    };
    // The middle case leaves 4 pixels beyond the sum of the floors, so the columns fit only if
    // each stretched one gets its own need. Going from wide to tight to narrow on one table also
    // shows that earlier widths are not kept.
    for (const Case c : {Case{1100, false}, Case{floors + frame + 4, false}, Case{380, true}}) {
        SCOPED_TRACE(c.width);
        host.resize(c.width, 300);
        host.show();
        QCoreApplication::processEvents();
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 4; ++column) {
                const QModelIndex index = table->model()->index(row, column);
                // Checked for every data cell in every case, 380 included: a narrow page must lead
                // to scrolling and not to cut text.
                EXPECT_GE(table->columnWidth(column),
                          static_cast<const QAbstractItemView*>(table)->sizeHintForIndex(index).width())
                    << index.data().toString().toStdString();
            }
        EXPECT_EQ(table->horizontalScrollBar()->maximum() > 0, c.scrolls);
        if (!c.scrolls) {
            // The sum takes in the action column too. It may miss the viewport by one pixel either
            // way, which allows for rounding when the room is shared out.
            int total = 0;
            for (int column = 0; column < 5; ++column)
                total += table->columnWidth(column);
            EXPECT_LE(total, table->viewport()->width() + 1);
            EXPECT_GE(total, table->viewport()->width() - 1) << "the stretched columns take the spare room";
        }
    }
}

// What one cell asks for, whatever its column's present width. The hint comes from the item
// delegate, so a widget placed in the cell is not counted.
int cell_width(const QTableWidget* table, int row, int column) {
    return static_cast<const QAbstractItemView*>(table)
        ->sizeHintForIndex(table->model()->index(row, column))
        .width();
}

// The widest cell of a column, or its header where that is wider.
int whole_width(const QTableWidget* table, int column) {
    // Starting from the header means that a table without rows still gives a usable width.
    int width = table->horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < table->rowCount(); ++row)
        width = std::max(width, cell_width(table, row, column));
    return width;
}

// The height stays at 360, so a test varies the width alone; forty rows of at least 56 pixels
// overflow it and bring up the vertical scroll bar. Events are processed twice so that work queued
// during the first pass, such as a further layout, can finish before widths are read.
void show_at(QWidget& host, int width) {
    host.resize(width, 360);
    host.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A long class name is read whole while the table has room. Where it has
// not, the free-text column gives way first, then the name, down to a floor
// that still holds a usual name; only past that does the table scroll.
TEST(TableKitTest, TheNamingColumnGivesWayAfterFreeTextAndNotBelowItsFloor) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(2, 4, &host);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels({"Tên lớp", "Khung chương trình", "Số HV", "Thao tác"});
    configure_balanced_table(table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::Stretch, {}, ColumnText::Free},
                              {2, QHeaderView::Fixed, 58}},
                             {.action_col = 3, .action_width = 120});
    table->setItem(
        0, 0,
        new QTableWidgetItem("Luyện viết chữ đẹp cho học sinh tiểu học khối 2 và khối 3 — buổi tối thứ Bảy"));
    table->setItem(0, 1, new QTableWidgetItem("Tiếng Anh giao tiếp A2 — giáo trình Cambridge mới"));
    table->setItem(0, 2, new QTableWidgetItem("12"));
    table->setItem(1, 0, new QTableWidgetItem("Toán 6"));
    table->setItem(1, 1, new QTableWidgetItem("—"));
    table->setItem(1, 2, new QTableWidgetItem("3"));
    show_at(host, 1400);
    // Both values come from hints, so they can be taken once at 1400 and reused at each later
    // width.
    const int name = whole_width(table, 0);
    const int plan = whole_width(table, 1);
    // Free text may shrink to its floor but not below its header, so the larger of the two is its
    // least width.
    const int plan_least =
        std::max(table->horizontalHeader()->sectionSizeHint(1), table_kit::FREE_TEXT_FLOOR);
    // These two asserts guard the sample texts. If a text were barely longer than its floor, the
    // 20 spare pixels in the cases below would be enough to show it whole and the expected cuts
    // would not happen.
    ASSERT_GT(name, table_kit::NAME_FLOOR + 100) << "the name must be longer than its floor";
    ASSERT_GT(plan, plan_least + 50);
    const int others = table->columnWidth(2) + table->columnWidth(3);
    const int frame = host.width() - table->viewport()->width();
    struct Case {
        int width;
        bool name_whole;
        bool plan_whole;
        bool scrolls;
    };
    // Each width takes away one more thing. The first holds both texts with 40 to spare; the
    // second holds the whole name but only the free text's floor plus 20; the third holds just the
    // two floors plus 20; 360 is too narrow even for those and must scroll.
    for (const Case c : {Case{frame + others + name + plan + 40, true, true, false},
                         Case{frame + others + name + plan_least + 20, true, false, false},
                         Case{frame + others + table_kit::NAME_FLOOR + plan_least + 20, false, false, false},
                         Case{360, false, false, true}}) {
        SCOPED_TRACE(c.width);
        show_at(host, c.width);
        // Comparing with a flag tests both directions: a text expected to be cut must really be
        // narrower than it asks, or room was taken from the wrong column.
        EXPECT_EQ(table->columnWidth(0) >= name, c.name_whole);
        EXPECT_GE(table->columnWidth(0), table_kit::NAME_FLOOR);
        EXPECT_EQ(table->columnWidth(1) >= plan, c.plan_whole);
        EXPECT_GE(table->columnWidth(1), plan_least);
        EXPECT_GE(table->columnWidth(2), whole_width(table, 2));
        EXPECT_EQ(table->horizontalScrollBar()->maximum() > 0, c.scrolls);
    }
}

// Where the page is too narrow for every column's cells, the long school
// gives way, down to a width that still holds a usual school, and the name,
// the phone, the amount, the status and the short note are read whole with
// no sideways scroll.
TEST(TableKitTest, FreeTextGivesWayBeforeTheTableScrolls) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(3, 7, &host);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels(
        {"Họ tên", "Trường", "SĐT", "Số tiền", "Trạng thái", "Ghi chú", "Thao tác"});
    configure_balanced_table(table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::Stretch, {}, ColumnText::Free},
                              {2, QHeaderView::ResizeToContents, {}},
                              {3, QHeaderView::Fixed, 120},
                              {4, QHeaderView::ResizeToContents, {}},
                              {5, QHeaderView::ResizeToContents, {}, ColumnText::Free}},
                             {.action_col = 6, .action_width = 90});
    const QList<QStringList> rows{
        {"Nguyễn Thị Minh Khai", "Trường THCS Nguyễn Du — Quận Gò Vấp, Thành phố Hồ Chí Minh", "0903123456",
         "1,800,000 đ", "Xác nhận", "Học bù thứ Bảy"},
        {"Lê Hoàng Gia Huy", "THCS Nguyễn Du", "0987654321", "31,000,000 đ", "Đã Tư Vấn", "—"},
        {"An", "Tiểu học Nguyễn Bỉnh Khiêm", "0912345678", "500,000 đ", "Chờ lớp", "—"}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 6; ++column)
            table->setItem(row, column, make_table_item(rows[row][column]));
    show_at(host, 1400);
    const int frame = host.width() - table->viewport()->width();
    int keys = 0;
    // Sums every column but the school at full width. The note counts among them although it is
    // marked as free text, because its cells are short and should not need to give way.
    for (const int column : {0, 2, 3, 4, 5, 6})
        keys += whole_width(table, column);
    const int school_least =
        std::max(table->horizontalHeader()->sectionSizeHint(1), table_kit::FREE_TEXT_FLOOR);
    // The long school must be well above its least width, or the tighter page below would show it
    // whole and prove nothing.
    ASSERT_GT(whole_width(table, 1), school_least + 100);
    // The first page has room for the school's least width plus 30, the second for the whole
    // school plus 30. The other columns must be whole on both.
    for (const int width : {frame + keys + school_least + 30, frame + keys + whole_width(table, 1) + 30}) {
        SCOPED_TRACE(width);
        show_at(host, width);
        for (const int column : {0, 2, 3, 4, 5, 6})
            EXPECT_GE(table->columnWidth(column), whole_width(table, column)) << column;
        EXPECT_GE(table->columnWidth(1), cell_width(table, 1, 1)) << "THCS Nguyễn Du is short enough to stay";
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        int total = 0;
        for (int column = 0; column < 7; ++column)
            total += table->columnWidth(column);
        // No tolerance here: the columns must fill the viewport to the pixel, with neither a gap
        // nor an overflow.
        EXPECT_EQ(total, table->viewport()->width());
    }
}

// A table whose cells fit shows no sideways scroll bar: not when columns
// were given more than their cells need, nor when rows arrive after it is
// shown and the vertical scroll bar takes its width.
TEST(TableKitTest, ATableThatFitsHasNoSidewaysScrollBar) {
    struct Case {
        const char* name;
        int rows;
    };
    for (const Case c : {Case{"a few rows", 3}, Case{"rows past the height", 40}}) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* table = new QTableWidget(0, 5, &host);
        layout->addWidget(table);
        table->setHorizontalHeaderLabels({"Tên file", "Loại", "Dung lượng", "Ngày tải", "Thao tác"});
        configure_balanced_table(table,
                                 {{0, QHeaderView::Stretch, {}},
                                  {1, QHeaderView::Fixed, 100},
                                  {2, QHeaderView::Fixed, 120},
                                  {3, QHeaderView::Fixed, 120}},
                                 {.action_col = 4, .action_width = 180});
        // Shown while still empty, so the columns are first fitted without any rows. The rows
        // added next must cause a new fit, which filling the table before showing it would not
        // test.
        show_at(host, 900);
        table->setRowCount(c.rows);
        for (int row = 0; row < c.rows; ++row) {
            table->setItem(row, 0, make_table_item(QStringLiteral("Bảng điểm học kỳ I.xlsx")));
            table->setItem(row, 1, make_table_item(QStringLiteral("xlsx")));
            table->setItem(row, 2, make_table_item(QStringLiteral("12 KB")));
            table->setItem(row, 3, make_table_item(QStringLiteral("02/09/2026")));
            table->setCellWidget(row, 4, make_action_widget({make_primary_action(QStringLiteral("Mở"), {})}));
        }
        show_at(host, 900);
        // Wide enough for every column's cells, not for the widths asked.
        const QWidget* open = table->cellWidget(0, 4);
        // The delegate's hint does not see the button, so the cell widget's own size is added to
        // the comparison, with the style's padding on both sides.
        const int actions = std::max(whole_width(table, 4),
                                     std::max(open->sizeHint().width(), open->minimumSizeHint().width()) +
                                         2 * table_kit::CELL_PADDING_H);
        int wanted = actions;
        for (int column = 0; column < 4; ++column)
            wanted += whole_width(table, column);
        // Measured only now, with the rows in place, so that in the forty-row case it includes the
        // vertical scroll bar's width.
        const int frame = host.width() - table->viewport()->width();
        show_at(host, wanted + frame + 6);
        // Makes sure the case is a real one: the viewport is narrower than the asked 100, 120, 120
        // and 180 plus the file name, so the columns must go below the asked widths to avoid
        // scrolling.
        ASSERT_LT(table->viewport()->width(), whole_width(table, 0) + 100 + 120 + 120 + 180)
            << "the widths asked must not fit";
        for (int column = 0; column < 5; ++column)
            EXPECT_GE(table->columnWidth(column), column == 4 ? actions : whole_width(table, column))
                << column;
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    }
}

// The blank margin after an action cell's last button is the first room a
// tight page takes: the buttons keep their width and their gap, and a table
// that fits but for that margin shows no sideways scroll bar.
TEST(TableKitTest, AnActionCellGivesUpItsBlankMarginBeforeTheTableScrolls) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(1, 3, &host);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels({"Họ tên", "Trạng thái", "Thao tác"});
    configure_balanced_table(table, {{0, QHeaderView::Stretch, {}}, {1, QHeaderView::ResizeToContents, {}}},
                             {.action_col = 2, .action_width = 100});
    table->setItem(0, 0, make_table_item(QStringLiteral("Nguyễn Thị Hoa")));
    table->setItem(0, 1, make_table_item(QStringLiteral("Hoạt động")));
    QPushButton* lead = make_primary_action(QStringLiteral("Cấp lại mật khẩu"), {}, 148);
    table->setCellWidget(0, 2,
                         make_action_widget({make_outline_action(QStringLiteral("Sửa"), {}),
                                             make_danger_action(QStringLiteral("Xóa"), {})},
                                            {.leading = {lead}}));
    show_at(host, 1200);
    const QWidget* cell = table->cellWidget(0, 2);
    // The width at which all is whole, the action cell's blank margin included: name, status, the
    // cell's smallest size and the padding on both sides of it.
    const int whole = whole_width(table, 0) + table->columnWidth(1) + cell->minimumSizeHint().width() +
                      2 * table_kit::CELL_PADDING_H;
    const int frame = host.width() - table->viewport()->width();
    // Four pixels short of that. They have to come from the blank margin, since the checks below
    // keep the name, the buttons and the gap and allow no scrolling.
    show_at(host, whole + frame - 4);
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    EXPECT_GE(table->columnWidth(0), whole_width(table, 0));
    EXPECT_GE(cell->width(), cell->minimumSizeHint().width());
    // The cast only drops const to suit the helper's parameter; the cell is not changed.
    const QToolButton* menu = data_menu(const_cast<QWidget*>(cell));
    ASSERT_NE(menu, nullptr);
    // QRect::right() is the last pixel inside the button, one less than left plus width, so a gap
    // of 6 shows up here as a difference of 7.
    EXPECT_GE(menu->geometry().left() - lead->geometry().right(), 6) << "the buttons keep their gap";
    // Mapping the drop-down's last pixel to the viewport shows that it is really in view and not
    // just inside a cell that runs past the edge.
    EXPECT_LE(cell->mapTo(table->viewport(), QPoint(menu->geometry().right(), 0)).x(),
              table->viewport()->width());
}

// A list's "nothing here" line spans every column: the columns hold it
// together, so the first one is not widened to it and the empty list shows
// no sideways scroll bar.
TEST(TableKitTest, ALineSpanningTheColumnsIsHeldByAllOfThem) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(1, 4, &host);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels({"STT", "Lớp học", "Phòng", "Thao tác"});
    // Uses the fitting call on its own, without an action column or the rest of the balanced
    // set-up.
    fit_columns_to_contents(table, {{0, QHeaderView::Fixed, 48}, {1, QHeaderView::Stretch, {}}});
    table->setItem(0, 0,
                   new QTableWidgetItem("Không có ca học trong ngày này. Chọn một ngày khác để xem lịch."));
    // The text belongs to column 0 but is spread over all four columns. Sized as an ordinary cell
    // it would push the first column to the full length of the sentence.
    table->setSpan(0, 0, 1, 4);
    show_at(host, 420);
    // Only the asked 48 and the header may set this width; the spanning line must have no say in
    // it.
    EXPECT_EQ(table->columnWidth(0), std::max(48, table->horizontalHeader()->sectionSizeHint(0)));
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
}

// The style's cell padding insets a cell's widget on both sides: whatever
// width a table gives its action column, the drop-down, a lone button and
// a hand-made cell are shown whole, at least as wide as they ask to be.
TEST(TableKitTest, ActionCellsAreWholeInsideTheCellPadding) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(3, 2, &host);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels({"Họ tên", QString()});
    // 64 is less than the 72 or more an outline button takes, so the column has to grow from what
    // its cell widgets ask for.
    configure_balanced_table(table, {{0, QHeaderView::Stretch, {}}}, {.action_col = 1, .action_width = 64});
    for (int row = 0; row < 3; ++row)
        table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("Nguyễn Văn An")));
    table->setCellWidget(0, 1,
                         make_action_widget({make_outline_action(QStringLiteral("Sửa"), {}),
                                             make_danger_action(QStringLiteral("Xóa"), {})}));
    table->setCellWidget(1, 1, make_action_widget({make_primary_action(QStringLiteral("Xem lớp"), {})}));
    // Built without make_action_widget, to show that fitting does not depend on that helper. It
    // needs 52 for the button plus 2 and 2 of margin, 56 in all.
    auto* cell = new QWidget;
    auto* cell_layout = new QVBoxLayout(cell);
    cell_layout->setContentsMargins(2, 4, 2, 4);
    auto* remove = make_danger_action(QStringLiteral("Xóa"), {});
    remove->setFixedWidth(52);
    cell_layout->addWidget(remove);
    table->setCellWidget(2, 1, cell);
    host.resize(900, 320);
    host.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QWidget* widget = table->cellWidget(row, 1);
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width());
        EXPECT_GE(widget->width(), widget->sizeHint().width());
        // This point is one past the widget's last pixel, so it may equal the column's end or the
        // viewport's width, and the checks use "at most".
        const int right = widget->mapTo(table->viewport(), QPoint(widget->width(), 0)).x();
        EXPECT_LE(right, table->horizontalHeader()->sectionPosition(1) + table->columnWidth(1));
        EXPECT_LE(right, table->viewport()->width());
    }
}

namespace {

// Where a table is wider than its page, a row's operations stay at the
// right edge of the viewport whichever way it is scrolled, above the
// columns that pass under them; clicked there, they still act, and a table
// that fits keeps them in their own column.
TEST(TableKitTest, TheActionColumnStaysAtTheRightEdgeOfATableThatScrolls) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* table = new QTableWidget(30, 5, &host);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels({"Họ tên", "Số TK", "Số tiền", "Ghi chú", "Thao tác"});
    configure_balanced_table(table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::ResizeToContents, {}},
                              {2, QHeaderView::ResizeToContents, {}},
                              {3, QHeaderView::Stretch, {}, ColumnText::Free}},
                             {.action_col = 4, .action_width = 150});
    std::vector<int> clicked;
    for (int row = 0; row < 30; ++row) {
        table->setItem(row, 0, make_table_item(QStringLiteral("Nguyễn Hoàng Bảo Ngọc Trâm %1").arg(row)));
        table->setItem(row, 1, make_table_item(QStringLiteral("1903456789012")));
        table->setItem(row, 2, make_table_item(QStringLiteral("825,000,000 đ")));
        table->setItem(row, 3, make_table_item(QStringLiteral("Ghi chú rất dài về học viên và phụ huynh")));
        // The row is captured by value, so each button remembers its own row after the loop has
        // ended; the list is captured by reference, so all of them write to the same one.
        table->setCellWidget(row, 4, make_action_widget({make_outline_action(QStringLiteral("Sửa"), [&, row] {
                                 clicked.push_back(row);
                             })}));
    }
    // Both helpers answer in viewport coordinates, where the right edge stays put while the
    // columns scroll beneath it. The right one gives the position just past the widget.
    const auto right_of = [&](const QWidget* widget) {
        return widget->mapTo(table->viewport(), QPoint(widget->width(), 0)).x();
    };
    const auto left_of = [&](const QWidget* widget) {
        return widget->mapTo(table->viewport(), QPoint(0, 0)).x();
    };

    show_at(host, 1200);
    ASSERT_EQ(table->horizontalScrollBar()->maximum(), 0);
    // The distance from the column's start to its cell widget while all fits. It is kept as the
    // reference for the pinned position and for the return to the column at the end.
    const int inset = left_of(table->cellWidget(0, 4)) - table->columnViewportPosition(4);
    EXPECT_GE(inset, 0) << "a table that fits keeps the buttons in their cell";
    EXPECT_LE(inset, table_kit::CELL_PADDING_H);

    show_at(host, 520);
    ASSERT_GT(table->horizontalScrollBar()->maximum(), 0);
    // The start, the middle and the end of the scroll range. The end matters too: there the
    // column's own place is already at the right edge, and pinning must not shift it.
    for (const int scrolled :
         {0, table->horizontalScrollBar()->maximum() / 2, table->horizontalScrollBar()->maximum()}) {
        SCOPED_TRACE(scrolled);
        table->horizontalScrollBar()->setValue(scrolled);
        QCoreApplication::processEvents();
        for (const int row : {0, 1}) {
            const QWidget* cell = table->cellWidget(row, 4);
            EXPECT_TRUE(cell->isVisible());
            EXPECT_LE(right_of(cell), table->viewport()->width());
            // The expected place does not depend on the scroll value. With a viewport of 500, a
            // column of 150 and an inset of 8 the cell would start at 358 in all three cases.
            EXPECT_EQ(left_of(cell), table->viewport()->width() - table->columnWidth(4) + inset);
        }
        // The strip is looked up by object name below the viewport, so renaming it in the table
        // code makes this assert fail.
        const auto* strip = table->viewport()->findChild<QWidget*>(QStringLiteral("tableActionPinStrip"));
        ASSERT_NE(strip, nullptr);
        EXPECT_TRUE(strip->isVisible());
        EXPECT_EQ(strip->geometry().right() + 1, table->viewport()->width());
    }

    // Rows scrolled down keep their own buttons at the edge, in their rows.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int last = 29;
    QWidget* cell = table->cellWidget(last, 4);
    const int top = cell->mapTo(table->viewport(), QPoint(0, 0)).y();
    // The cell must lie within its own row from top to bottom, so pinning may move it sideways
    // only.
    EXPECT_GE(top, table->rowViewportPosition(last));
    EXPECT_LE(top + cell->height(), table->rowViewportPosition(last) + table->rowHeight(last));
    EXPECT_LE(right_of(cell), table->viewport()->width());
    // The button is clicked directly, so the check is about which handler runs: the list must hold
    // 29 once and nothing else.
    cell->findChild<QPushButton*>()->click();
    EXPECT_EQ(clicked, std::vector<int>{last});

    // The table is still scrolled to the far right when it is widened. The buttons must leave the
    // edge and stand at the same inset in their column as before the table was narrowed.
    show_at(host, 1200);
    EXPECT_EQ(left_of(table->cellWidget(0, 4)) - table->columnViewportPosition(4), inset)
        << "widened again, the buttons go back to their column";
}

}  // namespace
