/*
 * Keeps a grid of cells in one row-by-row vector and does the layout, selection, drawing and mouse
 * tracking for them. A place maps to the index row * columns_ + column, so each change of shape
 * must keep the vector, the counts and the selected place in step. Points are turned into places
 * by arithmetic on the cell size and spacing, without asking the cells. A press runs its own event
 * loop until the release, then records the clicked cell and sends the action.
 */
#include "platform/ui/Matrix.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(Matrix, "NSMatrix")

Matrix::Matrix(Rect frame, Mode mode, long rows, long columns)
    : mode_(mode)
{
    setFrame(frame);
    // During construction the virtual makeCellAtRowColumn is Matrix's own, and no prototype is set
    // yet, so these cells are plain ones even in a subclass.
    renewRowsColumns(rows, columns);
}

Matrix::~Matrix() = default;

void Matrix::setMode(Mode mode)
{
    // Cell states and the selection stay as they are; the new mode applies from the next selection
    // or press.
    mode_ = mode;
    setNeedsDisplay(true);
}

Ref<Cell> Matrix::makeCellAtRowColumn(long, long)
{
    if (prototype_) return prototype_->copyBaseCell();
    return Cell::create();
}

// MARK: Shape

void Matrix::renewRowsColumns(long rows, long columns)
{
    rows = std::max(0L, rows);
    columns = std::max(0L, columns);
    std::vector<Ref<Cell>> cells;
    cells.reserve(size_t(rows * columns));
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < columns; ++c) {
            // Old cells are found with the old column count, so the counts may change only after
            // the loop. Going from 2 x 2 to 2 x 3, the cell at row 1, column 0 moves from index 2
            // to 3.
            Ref<Cell> cell = r < rows_ && c < columns_ ? cells_[size_t(r * columns_ + c)] : makeCellAtRowColumn(r, c);
            // An override may return null; a plain cell takes its place, because the loops over
            // `cells_` use every entry without a check.
            if (!cell) cell = Cell::create();
            cells.push_back(std::move(cell));
        }
    cells_ = std::move(cells);
    rows_ = rows;
    columns_ = columns;
    if (selectedRow_ >= rows_ || selectedColumn_ >= columns_) selectedRow_ = selectedColumn_ = -1;
    setNeedsDisplay(true);
}

// At least one column, so that adding a row to an empty matrix gives one cell rather than none.
void Matrix::addRow() { renewRowsColumns(rows_ + 1, std::max(columns_, 1L)); }

void Matrix::addColumn() { renewRowsColumns(std::max(rows_, 1L), columns_ + 1); }

void Matrix::removeRow(long row)
{
    if (row < 0 || row >= rows_) return;
    // A row is one contiguous run: row 1 of a matrix with 3 columns is indexes 3 to 5.
    cells_.erase(cells_.begin() + row * columns_, cells_.begin() + (row + 1) * columns_);
    --rows_;
    // The selection follows its cell: it is cleared if that row went, and moves up by one if it
    // was below.
    if (selectedRow_ == row)
        selectedRow_ = selectedColumn_ = -1;
    else if (selectedRow_ > row)
        --selectedRow_;
    setNeedsDisplay(true);
}

void Matrix::removeColumn(long column)
{
    if (column < 0 || column >= columns_) return;
    // Runs from the last row back so that an erase does not shift the indexes still to come:
    // column 1 of 2 x 3 erases index 4, then 1. The old column count must hold until the loop
    // ends.
    for (long r = rows_ - 1; r >= 0; --r) cells_.erase(cells_.begin() + r * columns_ + column);
    --columns_;
    // Without columns there are no cells, so the rows go as well.
    if (columns_ == 0) {
        rows_ = 0;
        cells_.clear();
    }
    if (selectedColumn_ == column)
        selectedRow_ = selectedColumn_ = -1;
    else if (selectedColumn_ > column)
        --selectedColumn_;
    setNeedsDisplay(true);
}

Cell* Matrix::cellAtRowColumn(long row, long column) const
{
    // The range check also covers -1, -1, which is how selectedCell comes to be null without a
    // selection.
    if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return nullptr;
    return cells_[size_t(row * columns_ + column)].get();
}

std::vector<Cell*> Matrix::cells() const
{
    std::vector<Cell*> out;
    for (const Ref<Cell>& cell : cells_) out.push_back(cell.get());
    return out;
}

void Matrix::putCellAtRowColumn(Cell* cell, long row, long column)
{
    if (!cell || !cellAtRowColumn(row, column)) return;
    cells_[size_t(row * columns_ + column)] = cell;
    setNeedsDisplay(true);
}

bool Matrix::getRowColumnOfCell(long* row, long* column, const Cell* cell) const
{
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].get() == cell) {
            // Index 5 with 3 columns is row 1, column 2. The loop body runs only when there are
            // cells, so `columns_` is not zero here.
            if (row) *row = long(i) / columns_;
            if (column) *column = long(i) % columns_;
            return true;
        }
    return false;
}

// MARK: Geometry

void Matrix::setCellSize(Size size)
{
    if (!ui::finite(size.width) || !ui::finite(size.height)) return;
    cellSize_ = Size(std::max(0.0, size.width), std::max(0.0, size.height));
    setNeedsDisplay(true);
}

void Matrix::setIntercellSpacing(Size spacing)
{
    if (!ui::finite(spacing.width) || !ui::finite(spacing.height)) return;
    spacing_ = Size(std::max(0.0, spacing.width), std::max(0.0, spacing.height));
    setNeedsDisplay(true);
}

void Matrix::sizeToCells()
{
    // There is one gap fewer than cells: 2 columns of 90 with a gap of 1 take 181.
    auto extent = [](long count, double cell, double gap) { return count > 0 ? count * cell + (count - 1) * gap : 0; };
    setFrameSize(
        Size(extent(columns_, cellSize_.width, spacing_.width), extent(rows_, cellSize_.height, spacing_.height)));
}

Rect Matrix::cellFrameAtRowColumn(long row, long column) const
{
    // The place is not checked; one outside the matrix gets the frame it would have.
    return Rect(column * (cellSize_.width + spacing_.width), row * (cellSize_.height + spacing_.height),
        cellSize_.width, cellSize_.height);
}

bool Matrix::getRowColumnForPoint(long* row, long* column, Point point) const
{
    // The distance from one cell's start to the next. With cells of 90 and a gap of 1, x = 100
    // falls in column 1, while 90.5 falls in the gap after column 0. The results are written only
    // on success.
    const double pitchX = cellSize_.width + spacing_.width, pitchY = cellSize_.height + spacing_.height;
    if (!ui::finite(point.x) || !ui::finite(point.y) || point.x < 0 || point.y < 0 || pitchX <= 0 || pitchY <= 0)
        return false;
    const long c = long(std::floor(point.x / pitchX)), r = long(std::floor(point.y / pitchY));
    if (r >= rows_ || c >= columns_) return false;
    // In the spacing after a cell: no cell.
    if (point.x - c * pitchX >= cellSize_.width || point.y - r * pitchY >= cellSize_.height) return false;
    if (row) *row = r;
    if (column) *column = c;
    return true;
}

Cell* Matrix::cellAtPoint(Point point) const
{
    long r, c;
    return getRowColumnForPoint(&r, &c, point) ? cellAtRowColumn(r, c) : nullptr;
}

// MARK: Selection

Cell* Matrix::selectedCell() const { return cellAtRowColumn(selectedRow_, selectedColumn_); }

int Matrix::selectedTag() const
{
    Cell* cell = selectedCell();
    return cell ? cell->tag() : -1;
}

void Matrix::selectCellAtRow(long row, long column)
{
    Cell* cell = cellAtRowColumn(row, column);
    if (!cell) {
        // A radio matrix that must keep a selection ignores a place without a cell; otherwise such
        // a place clears the selection.
        if (mode_ == Mode::Radio && !allowsEmpty_ && selectedCell()) return;
        deselectAllCells();
        return;
    }
    // Every other cell is turned off, not just the one selected before, since a cell's state can
    // also be set directly. Highlight and track modes leave the others alone.
    if (mode_ == Mode::Radio || mode_ == Mode::List)
        for (const Ref<Cell>& other : cells_)
            if (other.get() != cell) {
                other->setState(0);
                other->setHighlighted(false);
            }
    cell->setState(1);
    if (mode_ == Mode::List) cell->setHighlighted(true);
    selectedRow_ = row;
    selectedColumn_ = column;
    setNeedsDisplay(true);
}

bool Matrix::selectCellWithTag(int tag)
{
    // With duplicate tags the first cell, row by row, wins.
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i]->tag() == tag) {
            selectCellAtRow(long(i) / columns_, long(i) % columns_);
            return true;
        }
    return false;
}

void Matrix::deselectAllCells()
{
    if (mode_ == Mode::Radio && !allowsEmpty_ && selectedCell()) return;
    for (const Ref<Cell>& cell : cells_) {
        cell->setState(0);
        cell->setHighlighted(false);
    }
    selectedRow_ = selectedColumn_ = -1;
    setNeedsDisplay(true);
}

Cell* Matrix::cellWithTag(int tag) const
{
    for (const Ref<Cell>& cell : cells_)
        if (cell->tag() == tag) return cell.get();
    return nullptr;
}

// MARK: Drawing and events

void Matrix::drawRect(Rect dirtyRect)
{
    for (long r = 0; r < rows_; ++r)
        for (long c = 0; c < columns_; ++c) {
            Rect frame = cellFrameAtRowColumn(r, c);
            if (!rectIntersectsRect(frame, dirtyRect)) continue;
            cellAtRowColumn(r, c)->drawWithFrameInView(frame, this);
        }
}

void Matrix::mouseDown(Event* event)
{
    if (!isEnabled() || !event) return;
    // The tracking loop and the action run other code, so the matrix and its window are held until
    // the end.
    Ref<Matrix> keep(this);
    Ref<Window> window(this->window());
    // Answers whether an enabled cell is under the event. Outside the cells it leaves the row and
    // column as they were, so they count only when the answer is true.
    auto placeOf = [&](Event* e, long& r, long& c) {
        Point p = convertPointFromView(e->locationInWindow(), nullptr);
        if (!getRowColumnForPoint(&r, &c, p)) return false;
        Cell* cell = cellAtRowColumn(r, c);
        return cell && cell->isEnabled();
    };
    // The cell worked now: radio and list modes select it, the others highlight it while the
    // pointer is on it.
    Ref<Cell> shown;
    // In radio and list modes leaving a cell changes nothing, so the last cell passed over stays
    // selected. In the other modes the highlight moves, or goes off when `on` is false.
    auto show = [&](long r, long c, bool on) {
        Cell* cell = on ? cellAtRowColumn(r, c) : nullptr;
        if (mode_ == Mode::Radio || mode_ == Mode::List) {
            if (cell) selectCellAtRow(r, c);
            return;
        }
        if (shown.get() == cell) return;
        if (shown) shown->setHighlighted(false);
        shown = cell;
        if (shown) shown->setHighlighted(true);
        setNeedsDisplay(true);
    };
    long row = -1, column = -1;
    bool on = placeOf(event, row, column);
    show(row, column, on);
    if (window) {
        // Drawn at once, so the change shows while the loop below waits for the next event.
        window->displayIfNeeded();
        const uint64_t mask = EventMask::of(EventType::LeftMouseUp) | EventMask::of(EventType::LeftMouseDragged)
            | EventMask::of(EventType::AppKitDefined);
        while (Ref<Event> next
            = EventQueue::nextEventMatchingMask(mask, RunLoop::distantFuture(), EventTrackingRunLoopMode, true)) {
            if (next->window() != window.get()) continue;
            // Such an event for this window ends the tracking without an action, though a radio or
            // list selection already made stays.
            if (next->type() == EventType::AppKitDefined) {
                on = false;
                break;
            }
            // The release point decides, not the press: pressing one cell and letting go on
            // another works the second. Without a window there is no loop, and the press alone
            // decides.
            on = placeOf(next.get(), row, column);
            if (next->type() == EventType::LeftMouseUp) break;
            show(row, column, on);
            window->displayIfNeeded();
        }
    }
    if (shown) shown->setHighlighted(false);
    setNeedsDisplay(true);
    if (!on) return;
    Cell* cell = cellAtRowColumn(row, column);
    // Selection and clicked cell are set before the action goes out, so its receiver can read
    // both.
    if (mode_ == Mode::Radio || mode_ == Mode::List) selectCellAtRow(row, column);
    clicked_ = cell;
    sendAction();
}

} // namespace plat
