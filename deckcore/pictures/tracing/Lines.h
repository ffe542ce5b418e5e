// The bitmap outline tracer: turns a bitmap into closed polygon outlines.
//
// Pixels whose first byte is below the threshold are dark. The tracer follows the boundary of
// every 8-connected dark region, and of every hole in one, along the pixel edges, and hands each
// corner to an outline builder (OutlineBuilder.h) that thins or smooths the points:
//
//   Lines lines(bytes, width, height, 128, SmoothingType::OBExact, 0);
//   lines.initializeAlgorithm();
//   for (const Outline& outline : lines.getOutlines()) ...   // last point repeats the first
//
// The bitmap holds `height` rows of `width` pixels of three bytes each, without gaps. Points lie
// on the pixel grid: x from 0 to the width, y the row index (row r covers r to r + 1), y growing
// downwards. An outer boundary is walked down its left side, along its bottom, up its right side
// and back along its top (counter-clockwise on screen); a hole the other way round.
//
// The bitmap is read once, into a table of dark runs per row; a run's left and right edges are
// marked when traced. A tracer is traced once (`initializeAlgorithm`), then read or drawn; a
// second trace finds nothing left.
//
// Limits: a bitmap 100,000 pixels wide or more, a side of 0 or less, or one whose bytes cannot be
// counted in memory gives no run table and so no outline. Each outline's trace stops after
// 4 × (runs + 1) steps, which a run table read from a bitmap never needs; when one does not close
// by then, it and the trace end and the outlines traced so far stay.
#pragma once

#include "deckcore/pictures/tracing/OutlineBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class GraphicsContext;
}

// One run of dark pixels in a row.
struct _Range {
    int32_t start = 0; // the column of the run's first pixel
    int32_t end = 0; // the column after its last pixel
    bool startUntraced = true; // the left edge still has to be traced
    bool endUntraced = true; // the right edge still has to be traced
};

class Lines {
public:
    // Bitmaps this wide or wider give no run table.
    static constexpr int kMaxWidth = 100000;

    // Builds the run table and the builder of `type` with `tolerance` (OBExact takes none).
    Lines(const unsigned char* data, const int& width, const int& height, unsigned char threshold, SmoothingType type,
        float tolerance);
    // No run table; the builder without a tolerance (set it with setSmoothTolerance before use).
    explicit Lines(SmoothingType type);
    // Neither builder nor run table.
    Lines();
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    virtual ~Lines();

    virtual const std::vector<Outline>& getOutlines() const { return outlines; }
    // Empties the run table and the outlines and tells the builder.
    virtual void clearAll();
    // Every outline as a subpath, each point (x, y) at (x − xOffset, height − y), filled (non-zero
    // winding: holes stay open) and stroked in white with a line width of 1.
    virtual void drawInCGContext(plat::GraphicsContext& context, int32_t xOffset, int32_t height) const;

    // Traces every outline into `getOutlines`. Without a builder (a smoothing type outside 1 to 5)
    // nothing is traced.
    void initializeAlgorithm();

    void setSmoothTolerance(float tolerance);
    // Forwarded to the builder; the two-point form first sets the builder's start row to the
    // current search row.
    void putCoordinate(CGPoint p, Outline& outline);
    void putCoordinate(CGPoint p, CGPoint corner, Outline& outline);

    // MARK: Steps of the trace
    //
    // Run indexes count within their row. Directions: −1 down a left edge, +1 up a right edge;
    // auxiliary directions +2 and −2 go with them (the side where a bridge is looked for).

    // The first run with an untraced edge from the search row on, row by row and within a row
    // from the left; the search row becomes its row. False when none is left.
    bool findFirstLineNotMarked(int& runIndex, int& row);
    // Whether runs of neighbouring rows touch: b's start or end lies in [a.start, a.end], or b
    // covers a. Runs meeting only at a pixel corner touch (regions are 8-connected).
    static bool checkIfLinesCross(const _Range& a, const _Range& b);
    // The run of the next row (row + 1 for direction −1, row − 1 for +1) touching the run: the one
    // with the least start going down, the greatest end going up. `rowFound` is the next row.
    bool findCrossingLines(int runIndex, int row, int16_t direction, int& found, int& rowFound, bool unused) const;
    // A bridge: a run q of the current row beside the run, with its facing edge untraced, that the
    // next row's run `next` also touches (for +2 left of the run with the greatest end, for −2
    // right of it with the least start). The boundary passes from the run to q along next's edge.
    bool findCrossingLinesInAuxiliaryDirection(int runIndex, int row, int nextIndex, int nextRow, int& bridgeIndex,
        int& bridgeRow, int16_t auxDirection) const;
    // One step from the run at (row, runIndex) and the point: a turn, a bridge or a follow.
    void applyAlgorithm(
        int& row, int& runIndex, int16_t& direction, int16_t& auxDirection, Outline& outline, CGPoint& point);

    // MARK: Geometry of the best-fit pass

    // The line y = m·x + k through two points as (k, m); points of one x give the steep
    // substitute m = 2^20, k = −2^20·x.
    static CGPoint lineFrom2Points(CGPoint a, CGPoint b);
    // The least-squares line of points[first] to points[end − 1] as (k, m), the steep substitute
    // when they share one x.
    static CGPoint findBestFitLine(const Outline& points, int32_t first, int32_t end);
    static CGPoint findIntersectionPoint(CGPoint line1, CGPoint line2);
    static float distBetween2Points(CGPoint a, CGPoint b);
    // Replaces the outline by least-squares lines through the chains OBBestFit_Float recorded.
    void initializeAlgorithmForBestFitFloat(Outline& outline);

    // MARK: Reading

    SmoothingType getSmoothingType() const { return smoothingType; }
    unsigned char getThreshold() const { return threshold; }
    OutlineBuilder* getOutlineBuilder() const { return outlineBuilder.get(); }
    const std::vector<std::vector<_Range>>& getRows() const { return rows; }
    unsigned getSearchRow() const { return searchRow; }

    // Debugging output to standard output.
    void printLines() const;
    static void printCoordinate(CGPoint p);
    static void printOutline(const Outline& outline);

protected:
    std::unique_ptr<OutlineBuilder> outlineBuilder;
    SmoothingType smoothingType = SmoothingType(0);
    unsigned char threshold = 0;
    std::vector<std::vector<_Range>> rows;
    std::vector<Outline> outlines;
    unsigned searchRow = 0;

private:
    void buildRunTable(const unsigned char* data, int width, int height);
    size_t runCount() const;

    // Where findFirstLineNotMarked goes on: every run from the search row's first up to this one
    // (row by row) has both edges traced, and traced edges stay traced.
    size_t cursorRow_ = 0;
    size_t cursorIndex_ = 0;
};
