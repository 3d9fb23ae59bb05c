#include "widgets/colored_item_delegate.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <gtest/gtest.h>

namespace {

// The rows of the cell on which the item's colour is painted: first and last.
std::pair<int, int> ink_rows(const QImage& image, const QRect& cell, const QColor& ink) {
    int first = -1;
    int last = -1;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                    std::abs(pixel.blue() - ink.blue()) <
                60) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    return {first, last};
}

// A coloured row of a view that wraps its text (a class with its refund
// warning on the tuition page) takes a second line, as a plain row does,
// instead of cutting the text; without wrapping it stays on one line.
TEST(ColoredItemDelegateTest, AColouredRowWrapsWhereItsViewWraps) {
    const QString text = QStringLiteral("Tiếng Anh thiếu nhi Starters  ·  ⚠ Có học viên cần hoàn tiền");
    const QColor ink(0xB9, 0x1C, 0x1C);
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap);
        QTableWidget table(1, 1);
        table.setItemDelegate(new ColoredItemDelegate(&table));
        table.setWordWrap(wrap);
        table.horizontalHeader()->hide();
        table.verticalHeader()->hide();
        table.setColumnWidth(0, 240);
        table.setRowHeight(0, 56);
        table.resize(260, 80);
        auto* item = new QTableWidgetItem(text);
        item->setForeground(ink);
        item->setBackground(QColor(0xDC, 0xFC, 0xE7));
        table.setItem(0, 0, item);
        table.show();
        QCoreApplication::processEvents();
        const QImage image = table.viewport()->grab().toImage();
        const QRect cell = table.visualItemRect(item);
        const auto [first, last] = ink_rows(image, cell, ink);
        ASSERT_GE(first, 0) << "no text painted";
        const int line = table.fontMetrics().height();
        if (wrap)
            EXPECT_GT(last - first, line) << "the text stayed on one line";
        else
            EXPECT_LE(last - first, line);
    }
}

}  // namespace
