/*
 * Provides two layout widgets. MultiCellCanvas wraps a QGridLayout. Its cells are counted from 1
 * while the layout counts from 0, so every call passes `column - 1` and `row - 1`. It grows its
 * column and row counts on demand and remembers which columns and rows have a fixed size, so that
 * growing does not reset them to the default. SplitCanvas is a QSplitter that keeps a percentage
 * per child and turns the percentages into pixel sizes when a child is added, when a share is set,
 * and when the widget is resized or shown. Once the user drags a split bar, it leaves the
 * splitter's sizes alone.
 */
#include "platform/canvas.h"

#include "platform/controls.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>
#include <numeric>

namespace platform {

// ---------------------------------------------------------------- MultiCellCanvas

MultiCellCanvas::MultiCellCanvas(int id, QWidget* parent)
    : QWidget(parent), grid_(new QGridLayout(this)) {
    SetControlId(this, id);
    // With no margins and no spacing, a column is exactly as wide as setColumnWidth or the default
    // makes it, with no extra pixels between cells.
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
}

// Only columns and rows above the current counts get the default minimum, and any listed as fixed
// are skipped. Passing 0 leaves that dimension unchanged, because the loop starts above the
// current count and max keeps the larger value. Example: with columns_ = 2, a call for 4 sets
// layout columns 2 and 3 to kDefaultCellWidth.
void MultiCellCanvas::ensureCells(int columns, int rows) {
    for (int column = columns_ + 1; column <= columns; ++column) {
        if (!fixedColumns_.count(column)) {
            grid_->setColumnMinimumWidth(column - 1, kDefaultCellWidth);
        }
    }
    for (int row = rows_ + 1; row <= rows; ++row) {
        if (!fixedRows_.count(row)) {
            grid_->setRowMinimumHeight(row - 1, kDefaultCellHeight);
        }
    }
    columns_ = std::max(columns_, columns);
    rows_ = std::max(rows_, rows);
}

void MultiCellCanvas::addToCell(QWidget* child, int column, int row, int columns, int rows) {
    // The span ends at column + columns - 1 and row + rows - 1. A child at (2, 3) spanning 2 x 1
    // ensures column 3 and row 3, then goes into the 0-based grid at row 2, column 1.
    ensureCells(column + columns - 1, row + rows - 1);
    grid_->addWidget(child, row - 1, column - 1, rows, columns);
}

void MultiCellCanvas::removeFromCell(QWidget* child) {
    grid_->removeWidget(child);
}

void MultiCellCanvas::setColumnWidth(int column, int width, bool expandable) {
    ensureCells(column, 0);
    // Recording the size as fixed stops a later ensureCells from putting the default back.
    fixedColumns_[column] = width;
    grid_->setColumnMinimumWidth(column - 1, width);
    // A stretch of 1 makes the column share the extra width with other expandable columns, and 0
    // keeps it at its minimum.
    grid_->setColumnStretch(column - 1, expandable ? 1 : 0);
}

void MultiCellCanvas::setRowHeight(int row, int height, bool expandable) {
    ensureCells(0, row);
    fixedRows_[row] = height;
    grid_->setRowMinimumHeight(row - 1, height);
    grid_->setRowStretch(row - 1, expandable ? 1 : 0);
}

void MultiCellCanvas::setDefaultColumnWidth(int column, bool expandable) {
    ensureCells(column, 0);
    // Dropping the fixed mark lets the column follow the default again.
    fixedColumns_.erase(column);
    grid_->setColumnMinimumWidth(column - 1, kDefaultCellWidth);
    grid_->setColumnStretch(column - 1, expandable ? 1 : 0);
}

void MultiCellCanvas::setDefaultRowHeight(int row, bool expandable) {
    ensureCells(0, row);
    fixedRows_.erase(row);
    grid_->setRowMinimumHeight(row - 1, kDefaultCellHeight);
    grid_->setRowStretch(row - 1, expandable ? 1 : 0);
}

int MultiCellCanvas::columnCount() const {
    return columns_;
}
int MultiCellCanvas::rowCount() const {
    return rows_;
}

// ---------------------------------------------------------------- SplitCanvas

SplitCanvas::SplitCanvas(int id, QWidget* parent, Orientation orientation) : QSplitter(parent) {
    SetControlId(this, id);
    setChildrenCollapsible(false);
    setOrientation(orientation);
    // Any drag of a bar sets userMoved_. From then on applyPercentages leaves the sizes alone and
    // splitPercentage reports the real sizes.
    connect(this, &QSplitter::splitterMoved, this, [this] { userMoved_ = true; });
}

void SplitCanvas::setOrientation(Orientation orientation) {
    QSplitter::setOrientation(orientation == Orientation::SideBySide ? Qt::Horizontal
                                                                     : Qt::Vertical);
}

void SplitCanvas::addChild(QWidget* child, int percentage) {
    addWidget(child);
    // A percentage of 0 or less records no share, and applyPercentages then gives the child 100 /
    // count().
    if (percentage > 0) {
        percentages_[child] = percentage;
    }
    applyPercentages();
}

void SplitCanvas::setSplitPercentage(QWidget* child, int percentage) {
    // Shares not yet set are those the children have now.
    for (int i = 0; i < count(); ++i) {
        QWidget* w = widget(i);
        if (!percentages_.count(w)) {
            percentages_[w] = splitPercentage(w);
        }
    }
    percentages_[child] = std::clamp(percentage, 0, 100);
    // Clearing userMoved_ lets the new share take effect even after the user has dragged a bar.
    userMoved_ = false;
    applyPercentages();
}

int SplitCanvas::splitPercentage(QWidget* child) const {
    const int index = indexOf(child);
    if (index < 0) {
        return 0;
    }
    const QList<int> current = sizes();
    const int total = std::accumulate(current.begin(), current.end(), 0);
    if (!userMoved_ || total <= 0) {
        // Until the user moves a split bar the shares are the ones given.
        auto it = percentages_.find(child);
        if (it != percentages_.end()) {
            return it->second;
        }
        if (total <= 0) {
            return count() > 0 ? 100 / count() : 0;
        }
    }
    // Rounds to the nearest percent, and the long long keeps the product from overflowing.
    // Example: sizes 150 and 250 (total 400) give (15000 + 200) / 400 = 38 for the first child.
    return static_cast<int>((static_cast<long long>(current[index]) * 100 + total / 2) / total);
}

void SplitCanvas::setSplitBarThickness(int multiple) {
    // A multiple below 1 still gives the style's own width.
    setHandleWidth(std::max(1, multiple) * style()->pixelMetric(QStyle::PM_SplitterWidth));
}

void SplitCanvas::applyPercentages() {
    if (percentages_.empty() || count() == 0 || userMoved_) {
        return;
    }
    const int total = orientation() == Qt::Horizontal ? width() : height();
    QList<int> shares;
    int sum = 0;
    for (int i = 0; i < count(); ++i) {
        auto it = percentages_.find(widget(i));
        // A child without a recorded share gets an equal share, 100 / count().
        const int share = it != percentages_.end() ? it->second : 100 / count();
        shares.append(share);
        sum += share;
    }
    if (sum <= 0) {
        return;
    }
    QList<int> pixels;
    for (int share : shares) {
        // Shares are scaled to the length along the orientation and rounded down. At 600 pixels,
        // shares 30 and 70 give 180 and 420. Before the widget has a size, the raw shares are
        // passed as the sizes. Every child gets at least 1 pixel.
        pixels.append(std::max(1, total > 0 ? total * share / sum : share));
    }
    // userMoved_ is saved and restored around setSizes, so size changes made here are not counted
    // as the user's.
    const bool moved = userMoved_;
    setSizes(pixels);
    userMoved_ = moved;
}

void SplitCanvas::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    // The percentages are applied again on every resize and on first showing, when the real size
    // becomes known.
    applyPercentages();
}

void SplitCanvas::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    applyPercentages();
}

} // namespace platform
