#include "widgets/accessible_table.h"

#include "widgets/table_kit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// The buttons under a node of the tree that a screen reader can reach
// (shown ones), with the name it reads for each.
void reachable_buttons(QAccessibleInterface* node, QList<QPair<const QObject*, QString>>& found,
                       int depth = 0) {
    if (!node || !node->isValid() || node->state().invisible || depth > 20)
        return;
    if (node->role() == QAccessible::PushButton || node->role() == QAccessible::ButtonMenu ||
        node->role() == QAccessible::ButtonDropDown)
        found.append({node->object(), node->text(QAccessible::Name)});
    for (int i = 0; i < node->childCount(); ++i)
        reachable_buttons(node->child(i), found, depth + 1);
}

class AccessibleTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_accessible_tables();
        layout = new QVBoxLayout(&host);
        table = new QTableWidget(3, 4, &host);
        layout->addWidget(table);
        table->setHorizontalHeaderLabels({"Họ tên", "Số tiền", "Ghi chú", "Thao tác"});
        configure_balanced_table(table,
                                 {{0, QHeaderView::Stretch, {}},
                                  {1, QHeaderView::ResizeToContents, {}},
                                  {2, QHeaderView::Stretch, {}, ColumnText::Free}},
                                 {.action_col = 3, .action_width = 200});
        for (int row = 0; row < 3; ++row)
            fill_row(row, QStringLiteral("Nguyễn Hoàng Bảo Ngọc Trâm %1").arg(row));
    }
    void fill_row(int row, const QString& name) {
        table->setItem(row, 0, make_table_item(name));
        table->setItem(row, 1, make_table_item(QStringLiteral("825,000,000 đ")));
        table->setItem(row, 2, make_table_item(QStringLiteral("Ghi chú rất dài về học viên và phụ huynh")));
        table->setCellWidget(
            row, 3,
            make_action_widget({make_outline_action(QStringLiteral("Sửa"), [] {}),
                                make_outline_action(QStringLiteral("Mật khẩu"), [] {}),
                                make_danger_action(QStringLiteral("Xóa"), [] {})},
                               {.leading = {make_outline_action(QStringLiteral("Xem"), [] {})}}));
    }
    void show_at(int width) {
        host.resize(width, 360);
        host.show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QAccessibleInterface* reading() const { return QAccessible::queryAccessibleInterface(table); }
    // The child number an item view gives a cell when it announces focus or
    // selection: the corner and the headers come first.
    int announced(int row, int column) const { return (row + 1) * (table->columnCount() + 1) + column + 1; }

    QWidget host;
    QVBoxLayout* layout = nullptr;
    QTableWidget* table = nullptr;
};

// Each row's action cell holds its buttons, named, whether the column sits
// in its place or is pinned at the edge of a table that scrolls sideways.
TEST_F(AccessibleTableTest, EveryRowButtonIsReachedThroughItsCellWithItsName) {
    for (const int width : {1400, 420}) {
        SCOPED_TRACE(width);
        show_at(width);
        EXPECT_EQ(table->horizontalScrollBar()->maximum() > 0, width == 420) << "pinned only when narrow";
        QAccessibleInterface* tree = reading();
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->role(), QAccessible::Table);
        QAccessibleTableInterface* grid = tree->tableInterface();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(grid->columnCount(), 4);
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            QAccessibleInterface* cell = grid->cellAt(row, 3);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->role(), QAccessible::Cell);
            ASSERT_EQ(cell->childCount(), 1);
            EXPECT_EQ(cell->child(0)->object(), table->cellWidget(row, 3));
            EXPECT_EQ(cell->indexOfChild(cell->child(0)), 0);
            QList<QPair<const QObject*, QString>> found;
            reachable_buttons(cell, found);
            QStringList names;
            for (const auto& [button, name] : found)
                names << name;
            // "Xem" is shown, the drop-down gathers the rest, whose own
            // buttons stay hidden in the cell.
            EXPECT_EQ(names, (QStringList{QStringLiteral("Xem"), DATA_MENU_TEXT}));
            const QWidget* drop = table->cellWidget(row, 3)->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME);
            ASSERT_NE(drop, nullptr);
            EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                                    [&](const auto& item) { return item.first == drop; }));
            // The text cells read as Qt reads them.
            EXPECT_EQ(grid->cellAt(row, 0)->text(QAccessible::Name),
                      QStringLiteral("Nguyễn Hoàng Bảo Ngọc Trâm %1").arg(row));
            EXPECT_EQ(grid->cellAt(row, 0)->childCount(), 0);
        }
        // The column title, and the cell under a button's own point.
        EXPECT_EQ(tree->child(4)->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(tree->child(4)->text(QAccessible::Name), QStringLiteral("Thao tác"));
        const QWidget* held = table->cellWidget(1, 3);
        const QPoint middle = held->mapToGlobal(held->rect().center());
        EXPECT_EQ(tree->childAt(middle.x(), middle.y()), grid->cellAt(1, 3));
    }
}

// Item views announce focus by child number: the number must name the cell
// that has the focus, and a row inserted above moves the cells below it.
TEST_F(AccessibleTableTest, ChildNumbersFollowTheRowsAsTheyMove) {
    show_at(1400);
    QAccessibleInterface* tree = reading();
    ASSERT_NE(tree, nullptr);
    QAccessibleInterface* before = tree->child(announced(0, 3));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->child(0)->object(), table->cellWidget(0, 3));
    EXPECT_EQ(tree->indexOfChild(before), announced(0, 3));

    QWidget* first_row_buttons = table->cellWidget(0, 3);
    table->insertRow(0);
    fill_row(0, QStringLiteral("Trần Minh Khoa"));
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->childCount(), (4 + 1) * (4 + 1));
    QAccessibleInterface* moved = tree->child(announced(1, 3));
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->childCount(), 1);
    EXPECT_EQ(moved->child(0)->object(), first_row_buttons);
    EXPECT_EQ(tree->child(announced(0, 0))->text(QAccessible::Name), QStringLiteral("Trần Minh Khoa"));

    table->setCurrentCell(2, 0);
    table->setFocus();
    QCoreApplication::processEvents();
    QAccessibleInterface* focused = tree->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(tree->indexOfChild(focused), announced(2, 0));
    EXPECT_EQ(focused->text(QAccessible::Name), QStringLiteral("Nguyễn Hoàng Bảo Ngọc Trâm 1"));
    EXPECT_TRUE(focused->tableCellInterface()->isSelected());
    EXPECT_EQ(tree->tableInterface()->selectedRows(), QList<int>{2});
}

}  // namespace
