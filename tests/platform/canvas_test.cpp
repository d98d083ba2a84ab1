/*
 * Tests two layout canvases. MultiCellCanvas is a grid addressed by 1-based column and row, in
 * which a widget can span cells. SplitCanvas shares its width or its height among its children by
 * percentage. Each test fills a canvas, sizes and shows it, and lets Qt process events so the
 * layout runs before child geometry is checked.
 */
#include "platform/canvas.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform;

TEST(MultiCellCanvas, CellsCountFromOneAndEmptyCellsTakeTheDefaultSize) {
    MultiCellCanvas canvas(10021);
    auto* a = new QLabel(QStringLiteral("a"), &canvas);
    auto* b = new QLabel(QStringLiteral("b"), &canvas);
    // The arguments are column and row, then optionally how many columns and rows to span, so b
    // covers columns 4 and 5 of row 3.
    canvas.addToCell(a, 2, 2);
    canvas.addToCell(b, 4, 3, 2, 1);
    canvas.setColumnWidth(6, 40);
    // Column 6 holds no widget and exists only through setColumnWidth, yet it is counted; b's row
    // 3 sets the row count.
    EXPECT_EQ(canvas.columnCount(), 6);
    EXPECT_EQ(canvas.rowCount(), 3);
    canvas.resize(canvas.minimumSizeHint());
    canvas.show();
    QApplication::processEvents();

    // Column 1 and row 1 are empty default cells before a.
    EXPECT_EQ(a->x(), MultiCellCanvas::kDefaultCellWidth);
    EXPECT_EQ(a->y(), MultiCellCanvas::kDefaultCellHeight);
    // b starts after column 3 (a default cell) and spans two columns.
    EXPECT_EQ(b->x(), a->x() + a->width() + MultiCellCanvas::kDefaultCellWidth);
    EXPECT_GT(b->y(), a->y());
    // The fixed column 6 is part of the minimum width.
    EXPECT_GE(canvas.minimumSizeHint().width(), b->x() + b->width() + 40);
}

TEST(MultiCellCanvas, OnlyExpandableColumnsAndRowsGrow) {
    MultiCellCanvas canvas(1);
    auto* fixed = new QLabel(QStringLiteral("fixed"), &canvas);
    auto* growing = new QLabel(QStringLiteral("grows"), &canvas);
    canvas.addToCell(fixed, 1, 1);
    canvas.addToCell(growing, 2, 2);
    // The true flag lets column 2 and row 2 absorb extra space. Column 1 and row 1 keep their
    // natural size, so fixed stays at its hint while growing takes all of the 200 by 100 extra.
    canvas.setDefaultColumnWidth(2, true);
    canvas.setDefaultRowHeight(2, true);
    const QSize minimum = canvas.minimumSizeHint();
    canvas.resize(minimum + QSize(200, 100));
    canvas.show();
    QApplication::processEvents();
    EXPECT_EQ(fixed->width(), fixed->sizeHint().width());
    EXPECT_GE(growing->width(), growing->sizeHint().width() + 200);
    EXPECT_GE(growing->height(), growing->sizeHint().height() + 100);
}

TEST(SplitCanvas, SharesArePercentagesOfTheCanvas) {
    SplitCanvas split(1, nullptr, SplitCanvas::Orientation::SideBySide);
    auto* left = new QLabel(QStringLiteral("left"));
    auto* right = new QLabel(QStringLiteral("right"));
    split.addChild(left);
    split.addChild(right);
    split.setSplitPercentage(left, 30);
    split.setSplitPercentage(right, 70);
    // The stored percentage can be read back before any layout has run.
    EXPECT_EQ(split.splitPercentage(left), 30); // before the canvas has a size
    split.resize(1000, 200);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    // The tolerance of 1.5 percentage points allows for the share coming out in whole pixels.
    const double share = 100.0 * left->width() / (left->width() + right->width());
    EXPECT_NEAR(share, 30.0, 1.5);
    EXPECT_EQ(split.splitPercentage(right), 70);

    // Stacked canvases share their height.
    SplitCanvas stacked(2, nullptr, SplitCanvas::Orientation::Stacked);
    auto* top = new QLabel(QStringLiteral("top"));
    auto* bottom = new QLabel(QStringLiteral("bottom"));
    // The second argument of addChild gives the percentage directly, without a separate
    // setSplitPercentage call.
    stacked.addChild(top, 20);
    stacked.addChild(bottom, 80);
    stacked.resize(300, 500);
    stacked.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stacked));
    EXPECT_NEAR(100.0 * top->height() / (top->height() + bottom->height()), 20.0, 1.5);
}
