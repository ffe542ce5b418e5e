// A matrix: rows × columns of cells of one size, with spacing between them, drawn by the cells
// and worked by the mouse. In radio mode exactly one cell is selected (its state on, every other
// cell off) once any is; in highlight and track modes a press works the cell under the pointer
// only; in list mode a press selects the cell under it.
//
//   auto matrix = plat::make<plat::Matrix>(plat::Rect(0, 0, 200, 40), plat::Matrix::Mode::Radio, 1, 2);
//   matrix->setCellSize({ 90, 18 });
//   matrix->sizeToCells();
//   matrix->selectCellWithTag(1);
//
// Cells are made by makeCellAtRowColumn (a copy of the prototype, else a plain cell); subclasses
// make their own. The matrix is flipped: row 0 is at the top. Main thread only.
#pragma once

#include "platform/ui/Cell.h"
#include "platform/ui/Control.h"

#include <vector>

namespace plat {

class Matrix : public Control {
    QUOR_OBJECT(Matrix, Control)
public:
    enum class Mode { Radio = 0, Highlight = 1, List = 2, Track = 3 };

    explicit Matrix(Rect frame = {}, Mode mode = Mode::Radio, long rows = 0, long columns = 0);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    // A radio matrix without this keeps one cell selected.
    bool allowsEmptySelection() const { return allowsEmpty_; }
    void setAllowsEmptySelection(bool flag) { allowsEmpty_ = flag; }

    // Copied for each new cell (retained), or null.
    Cell* prototype() const { return prototype_.get(); }
    void setPrototype(Cell* cell) { prototype_ = cell; }
    // A new cell for a place: a copy of the prototype, else a plain cell.
    virtual Ref<Cell> makeCellAtRowColumn(long row, long column);

    // MARK: Shape
    long numberOfRows() const { return rows_; }
    long numberOfColumns() const { return columns_; }
    // Adds or removes rows and columns at the end (new places get new cells); negative counts are
    // taken as 0.
    void renewRowsColumns(long rows, long columns);
    void addRow();
    void addColumn();
    void removeRow(long row);
    void removeColumn(long column);
    Cell* cellAtRowColumn(long row, long column) const;
    // Row by row.
    std::vector<Cell*> cells() const;
    void putCellAtRowColumn(Cell* cell, long row, long column);
    // The row and column of a cell of the matrix; false when it holds no such cell.
    bool getRowColumnOfCell(long* row, long* column, const Cell* cell) const;

    // MARK: Geometry
    Size cellSize() const { return cellSize_; }
    void setCellSize(Size size);
    Size intercellSpacing() const { return spacing_; }
    void setIntercellSpacing(Size spacing);
    // The frame that holds every cell exactly.
    void sizeToCells();
    Rect cellFrameAtRowColumn(long row, long column) const;
    // The cell under the point (the matrix's coordinates): row and column, or false between
    // cells and outside.
    bool getRowColumnForPoint(long* row, long* column, Point point) const;
    Cell* cellAtPoint(Point point) const;

    // MARK: Selection
    Cell* selectedCell() const;
    long selectedRow() const { return selectedRow_; }
    long selectedColumn() const { return selectedColumn_; }
    int selectedTag() const; // -1 without a selection
    // Selects the cell (radio: the others go off); -1, -1 clears the selection where allowed.
    virtual void selectCellAtRow(long row, long column);
    bool selectCellWithTag(int tag);
    void deselectAllCells();
    Cell* cellWithTag(int tag) const;

    // MARK: Drawing and events
    void drawRect(Rect dirtyRect) override;
    bool isFlipped() const override { return true; }
    // Tracks the press: the cell under the pointer is highlighted (radio and list: selected)
    // while the pointer stays on it; the release sends the action when it ends on a cell.
    void mouseDown(Event* event) override;
    // Sent as the action's sender information: the cell the last click worked.
    Cell* clickedCell() const { return clicked_.get(); }

protected:
    ~Matrix() override;

private:
    Mode mode_;
    bool allowsEmpty_ = false;
    Ref<Cell> prototype_;
    long rows_ = 0, columns_ = 0;
    std::vector<Ref<Cell>> cells_; // row by row
    Size cellSize_ { 100, 17 };
    Size spacing_ { 1, 1 };
    long selectedRow_ = -1, selectedColumn_ = -1;
    Ref<Cell> clicked_;
};

} // namespace plat
