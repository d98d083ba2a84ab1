#pragma once
// Canvases lay out their children. A multi-cell canvas is a grid of cells counted from 1
// (column, row); a split canvas places its children side by side or stacked, by percentages.

#include <QSplitter>
#include <QWidget>

#include <map>

class QGridLayout;

namespace platform {

class MultiCellCanvas : public QWidget {
    Q_OBJECT
public:
    // The size of a default cell, in pixels: what an empty row or column takes.
    static constexpr int kDefaultCellWidth = 10;
    static constexpr int kDefaultCellHeight = 10;

    explicit MultiCellCanvas(int id, QWidget* parent = nullptr);

    // Puts a child into a cell (column, row, counted from 1) spanning `columns` x `rows`. Cells
    // may overlap: a group box spans the cells of the controls it frames.
    void addToCell(QWidget* child, int column, int row, int columns = 1, int rows = 1);
    void removeFromCell(QWidget* child);

    // A column or row takes the default size unless given a fixed size; an expandable one
    // grows with the canvas (all expandable ones share the extra space equally).
    void setColumnWidth(int column, int width, bool expandable = false);
    void setRowHeight(int row, int height, bool expandable = false);
    void setDefaultColumnWidth(int column, bool expandable);
    void setDefaultRowHeight(int row, bool expandable);

    int columnCount() const;
    int rowCount() const;
    QGridLayout* grid() const { return grid_; }

private:
    void ensureCells(int columns, int rows);
    QGridLayout* grid_;
    int columns_ = 0;
    int rows_ = 0;
    std::map<int, int> fixedColumns_;
    std::map<int, int> fixedRows_;
};

class SplitCanvas : public QSplitter {
    Q_OBJECT
public:
    enum class Orientation { SideBySide, Stacked };
    explicit SplitCanvas(int id, QWidget* parent = nullptr,
                         Orientation orientation = Orientation::SideBySide);

    void setOrientation(Orientation orientation);
    void addChild(QWidget* child, int percentage = 0);

    // A child's share of the canvas in percent. Setting it keeps the other children's shares
    // in proportion; the shares take effect when the canvas has its size.
    void setSplitPercentage(QWidget* child, int percentage);
    int splitPercentage(QWidget* child) const;

    // The thickness of the split bar, in multiples of the toolkit's own.
    void setSplitBarThickness(int multiple);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyPercentages();
    std::map<QWidget*, int> percentages_;
    bool userMoved_ = false;
};

} // namespace platform
