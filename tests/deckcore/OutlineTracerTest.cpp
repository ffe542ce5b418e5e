// The bitmap outline tracer and its builders: exact outlines of small bitmaps, agreement with
// libpotrace on generated bitmaps, the indexed run searches against the plain scans they replace,
// the builders' own rules, drawing, and bitmaps or run tables that must not trace.
#include "deckcore/pictures/tracing/Lines.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "tests/support/TraceBitmaps.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using tracebitmaps::Bitmap;
using tracebitmaps::Random;

namespace {

// A bitmap from rows of '#' (dark) and '.' (light). Light pixels keep 0 in their second and
// third bytes: only the first byte decides.
Bitmap bitmapOf(const std::vector<std::string>& rows)
{
    Bitmap b;
    b.height = int(rows.size());
    // The first row sets the width, so the other rows must be at least as long. The values 10 and
    // 200 fall on either side of the thresholds 128 and 129 used by these tests.
    b.width = rows.empty() ? 0 : int(rows[0].size());
    b.pixels.assign(size_t(b.width) * size_t(b.height) * 3, 0);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            b.pixels[(size_t(y) * size_t(b.width) + size_t(x)) * 3] = rows[size_t(y)][size_t(x)] == '#' ? 10 : 200;
    return b;
}

// Writes outlines as text so that a failed comparison can be read. Nine significant digits tell
// any two different floats apart, so equal texts mean equal coordinates, not merely close ones.
std::string text(const std::vector<Outline>& outlines)
{
    std::string s;
    for (const Outline& o : outlines) {
        s += "[";
        for (const CGPoint& p : o) {
            char point[64];
            std::snprintf(point, sizeof point, "(%.9g,%.9g)", double(p.x), double(p.y));
            s += point;
        }
        s += "]";
    }
    return s;
}

std::vector<Outline> traced(const Bitmap& b, SmoothingType type = SmoothingType::OBExact, float tolerance = 0)
{
    return tracebitmaps::trace(b, type, tolerance);
}

TEST(OutlineTracer, ExactOutlinesOfSmallBitmaps)
{
    // Coordinates are pixel corners, with right and bottom edges exclusive: dark columns 2 to 5 in
    // rows 1 to 3 give the corners (2,1), (2,4), (6,4) and (6,1). An outer boundary goes down its
    // left side first, a hole runs the other way round, and each outline repeats its start point
    // at the end.
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<Outline> outlines;
    } cases[] = {
        { "no dark pixel", { "....", "...." }, {} },
        { "one pixel at (3, 2)", { "......", "......", "...#..", "......" },
            { { { 3, 2 }, { 3, 3 }, { 4, 3 }, { 4, 2 }, { 3, 2 } } } },
        { "a rectangle keeps its four corners", { "........", "..####..", "..####..", "..####..", "........" },
            { { { 2, 1 }, { 2, 4 }, { 6, 4 }, { 6, 1 }, { 2, 1 } } } },
        { "the 5 × 3 ring and its hole", { "#####", "#...#", "#####" },
            { { { 0, 0 }, { 0, 3 }, { 5, 3 }, { 5, 0 }, { 0, 0 } },
                { { 1, 1 }, { 4, 1 }, { 4, 2 }, { 1, 2 }, { 1, 1 } } } },
        { "pixels touching at a corner pass twice through it", { "#.", ".#" },
            { { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 2 }, { 2, 2 }, { 2, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } } } },
        { "a run reaching the right border ends at the width", { "..##", "...." },
            { { { 2, 0 }, { 2, 1 }, { 4, 1 }, { 4, 0 }, { 2, 0 } } } },
        { "regions in the order of their top-left runs", { ".#..", "...#" },
            { { { 1, 0 }, { 1, 1 }, { 2, 1 }, { 2, 0 }, { 1, 0 } },
                { { 3, 1 }, { 3, 2 }, { 4, 2 }, { 4, 1 }, { 3, 1 } } } },
        // Going up the right side the boundary meets a run to the right under the same run above:
        // it bridges over the gap (a U opening downwards).
        { "a bridge under an arch", { "#####", "#...#", "#...#" },
            { { { 0, 0 }, { 0, 3 }, { 1, 3 }, { 1, 1 }, { 4, 1 }, { 4, 3 }, { 5, 3 }, { 5, 0 }, { 0, 0 } } } },
    };
    for (const Case& c : cases) EXPECT_EQ(text(traced(bitmapOf(c.rows))), text(c.outlines)) << c.what;
}

TEST(OutlineTracer, ThresholdReadsTheFirstByteOnly)
{
    Bitmap b = bitmapOf({ "##" });
    b.pixels[0] = 127; // dark below 128
    b.pixels[3] = 128; // light at the threshold
    b.pixels[4] = b.pixels[5] = 0;
    EXPECT_EQ(text(traced(b)), "[(0,0)(0,1)(1,1)(1,0)(0,0)]");
    // With the threshold raised to 129 the value 128 is dark too, so both pixels join into one run
    // from 0 to 2.
    Lines lines(b.pixels.data(), b.width, b.height, 129, SmoothingType::OBExact, 0);
    lines.initializeAlgorithm();
    EXPECT_EQ(text(lines.getOutlines()), "[(0,0)(0,1)(2,1)(2,0)(0,0)]");
    // Traced once: a second trace finds nothing left and keeps the outlines.
    lines.initializeAlgorithm();
    EXPECT_EQ(lines.getOutlines().size(), 1u);
}

// The four kinds of the benchmark's bitmap, each on its own, beside potrace. Every builder
// traces the same regions in the same order, so the smoothed outlines are checked against the
// exact outline of the same index.
TEST(OutlineTracer, AgreesWithPotraceOnGeneratedBitmaps)
{
    const unsigned kinds[] = { tracebitmaps::Discs, tracebitmaps::Rings, tracebitmaps::Strokes,
        tracebitmaps::Noise | tracebitmaps::Discs };
    for (unsigned kind : kinds) {
        SCOPED_TRACE("kinds " + std::to_string(kind));
        const Bitmap b = tracebitmaps::makeBitmap(256, 256, kind, 7 + kind);
        const std::vector<Outline> exact = traced(b);
        // Without a fair number of outlines the comparisons below could pass with next to nothing
        // to compare.
        ASSERT_GT(exact.size(), 5u);
        tracebitmaps::PotraceBitmap forPotrace(b);
        tracebitmaps::PotraceResult potrace(forPotrace);
        // The comparison helpers answer with a text that is empty on agreement, so a failure
        // prints what differs.
        EXPECT_EQ(tracebitmaps::compareWithPotrace(exact, potrace, b.height), "");

        EXPECT_EQ(tracebitmaps::pointsLieOnOutlines(traced(b, SmoothingType::OBDist, 1.0f), exact), "");
        EXPECT_EQ(tracebitmaps::pointsLieOnOutlines(traced(b, SmoothingType::OBAngle, 0.5f), exact), "");
        EXPECT_EQ(tracebitmaps::pointsLieOnOutlines(traced(b, SmoothingType::OBBestFit_Int, 1.0f), exact), "");
        // This builder's outlines get new vertices where fitted lines meet, so they need not lie
        // on the exact outline. They are held to a distance of the tolerance 1 plus a little for
        // rounding, and must also have fewer points than the exact outlines.
        const std::vector<Outline> fitted = traced(b, SmoothingType::OBBestFit_Float, 1.0f);
        EXPECT_EQ(tracebitmaps::verticesLieNearOutlines(fitted, exact, 1.0001), "");
        EXPECT_LT(tracebitmaps::pointCount(fitted), tracebitmaps::pointCount(exact));
    }
}

// MARK: The indexed searches against the plain scans

// The tracer as first written: every search a scan of the whole row. The step rules are the same
// as the tracer's; the builder and the best-fit pass are the tracer's own, reached through a
// tracer made without a run table.
class PlainTracer {
public:
    // The helper gets a smoothing type but no bitmap, so it brings the builder and the best-fit
    // pass while the runs live in rows_. The constructor cuts each row into maximal dark runs.
    PlainTracer(const Bitmap& b, SmoothingType type, float tolerance)
        : helper_(type)
    {
        helper_.setSmoothTolerance(tolerance);
        for (int y = 0; y < b.height; ++y) {
            std::vector<_Range> runs;
            int x = 0;
            while (x < b.width) {
                int n = 0;
                while (x + n < b.width && b.dark(x + n, y)) ++n;
                if (n > 0) {
                    // A run is half open: dark pixels 2 and 3 give start 2 and end 4. Both its
                    // edges begin as untraced, and a row without dark pixels still gets an empty
                    // list, so that list indices stay equal to row numbers.
                    runs.push_back({ x, x + n, true, true });
                    x += n;
                } else {
                    ++x;
                }
            }
            rows_.push_back(runs);
        }
    }

    // Follows one boundary after another until no run edge is left untraced. Each step moves from
    // one run edge to the next and clears the flag of the edge it leaves; the outline is closed
    // when the current point is back at the start.
    std::vector<Outline> trace()
    {
        OutlineBuilder* builder = helper_.getOutlineBuilder();
        std::vector<Outline> outlines;
        int index, row;
        while (findFirst(index, row)) {
            _Range& first = rows_[size_t(row)][size_t(index)];
            // An untraced left edge starts a boundary going down (direction -1, towards higher
            // rows). If just the right edge is left, as beside the hole of a ring, the trace
            // starts there going up. The choice is stored because the flags change during the
            // trace.
            const bool fromLeft = first.startUntraced;
            int16_t direction = fromLeft ? -1 : 1, aux = fromLeft ? 2 : -2;
            const CGPoint start { float(fromLeft ? first.start : first.end), float(row) };
            CGPoint p = start;
            Outline outline;
            // The builder is shared by all outlines, so points still pending from the one before
            // must be dropped first.
            builder->clearOutline();
            int r = row, i = index;
            // A boundary crosses each run edge once; a trace going on longer never closes.
            size_t steps = 0, edges = 0;
            for (const auto& runs : rows_) edges += 2 * runs.size();
            do {
                // The step clears the starting edge's flag, and the next line sets it again. A
                // hole needs this: its last move is a bridge back to the first run, and bridge()
                // accepts only runs whose edge is still untraced. After the loop the flag is
                // cleared for good, or findFirst would return the same edge again.
                step(r, i, direction, aux, outline, p);
                (fromLeft ? first.startUntraced : first.endUntraced) = true;
                if (++steps > edges + 1) {
                    ADD_FAILURE() << "the plain trace does not close";
                    return outlines;
                }
            } while (!(p == start));
            (fromLeft ? first.startUntraced : first.endUntraced) = false;
            // The closing point goes straight into the outline, past the builder, so smoothing
            // cannot drop it. The best-fit pass comes after it, on the closed outline, and before
            // the next clearOutline empties the builder's chain ends.
            outline.push_back(start);
            if (helper_.getSmoothingType() == SmoothingType::OBBestFit_Float)
                helper_.initializeAlgorithmForBestFitFloat(outline);
            outlines.push_back(outline);
        }
        return outlines;
    }

    // Finds the topmost, then leftmost run with an untraced edge. The search resumes at the row of
    // the last hit, because the rows above had no untraced edge left and tracing marks no new ones
    // there. That row is read again from its first run, since a run whose left edge is done may
    // still have its right edge open.
    bool findFirst(int& index, int& row)
    {
        for (size_t y = searchRow_; y < rows_.size(); ++y)
            for (size_t i = 0; i < rows_[y].size(); ++i)
                if (rows_[y][i].startUntraced || rows_[y][i].endUntraced) {
                    searchRow_ = unsigned(y);
                    index = int(i), row = int(y);
                    return true;
                }
        return false;
    }

    // Looks for the run on which the boundary goes on in the neighbouring row: going down, the
    // crossing run with the smallest start in the row below; going up, the one with the largest
    // end in the row above. On failure found is left untouched, so callers may read it only after
    // true. It is static so that a test can run it on another tracer's table.
    static bool crossing(
        const std::vector<std::vector<_Range>>& rows, int index, int row, int direction, int& found, int& rowFound)
    {
        const _Range& r = rows[size_t(row)][size_t(index)];
        int nextRow;
        if (direction == -1) {
            nextRow = row + 1;
            rowFound = nextRow;
            if (nextRow >= int(rows.size())) return false;
        } else {
            if (row == 0) return false;
            nextRow = row - 1;
            rowFound = nextRow;
        }
        int chosen = -1;
        const std::vector<_Range>& next = rows[size_t(nextRow)];
        for (size_t k = 0; k < next.size(); ++k) {
            // Runs that merely touch at a corner count as crossing, which is why pixels joined
            // diagonally form one region.
            if (!Lines::checkIfLinesCross(r, next[k])) continue;
            if (chosen < 0
                || (direction == -1 ? next[k].start < next[size_t(chosen)].start
                                    : next[k].end > next[size_t(chosen)].end))
                chosen = int(k);
        }
        if (chosen < 0) return false;
        found = chosen;
        return true;
    }

    // Looks in the current row for a second run that also crosses the run just found in the
    // neighbouring row. The two then enclose a gap, and the boundary has to turn round in it
    // instead of moving on. With aux 2 it takes the nearest run to the left whose right edge is
    // untraced, otherwise the nearest to the right whose left edge is untraced.
    static bool bridge(const std::vector<std::vector<_Range>>& rows, int index, int row, int nextIndex, int nextRow,
        int& bridgeIndex, int aux)
    {
        const std::vector<_Range>& runs = rows[size_t(row)];
        const _Range& r = runs[size_t(index)];
        const _Range& n = rows[size_t(nextRow)][size_t(nextIndex)];
        int chosen = -1;
        for (size_t k = 0; k < runs.size(); ++k) {
            const _Range& q = runs[k];
            if (aux == 2) {
                if (q.endUntraced && q.end < r.start && Lines::checkIfLinesCross(n, q)
                    && (chosen < 0 || q.end > runs[size_t(chosen)].end))
                    chosen = int(k);
            } else if (q.startUntraced && q.start > r.end && Lines::checkIfLinesCross(n, q)
                && (chosen < 0 || q.start < runs[size_t(chosen)].start)) {
                chosen = int(k);
            }
        }
        if (chosen < 0) return false;
        bridgeIndex = chosen;
        return true;
    }

private:
    void put(CGPoint p, Outline& outline) { helper_.getOutlineBuilder()->putCoordinate(p, outline); }

    void step(int& row, int& index, int16_t& direction, int16_t& aux, Outline& outline, CGPoint& p)
    {
        // The edge counts as traced before the searches run. A reference is needed here, as a copy
        // of the run would leave the flag in the table set and the edge would be traced again.
        _Range& r = rows_[size_t(row)][size_t(index)];
        (direction == -1 ? r.startUntraced : r.endUntraced) = false;
        int n, nRow, q;
        const float y = float(row);
        // Nothing lies beyond this run, so the boundary goes round its end. For the single pixel
        // at (3,2), going down writes (3,2), (3,3) and (4,3) and moves to (4,2); the next step,
        // going up, writes (4,2) and moves to the left edge at (3,2), the start.
        if (!crossing(rows_, index, row, direction, n, nRow)) {
            put(p, outline);
            if (direction == -1) put({ p.x, y + 1 }, outline);
            direction = int16_t(-direction), aux = int16_t(-aux);
            if (direction == -1) {
                p = { float(r.start), y };
            } else {
                p = { float(r.end), y };
                put({ float(r.end), y + 1 }, outline);
            }
        } else if (bridge(rows_, index, row, n, nRow, q, aux)) {
            // Crosses the gap to the other run and turns round. In the 5 × 3 ring the hole starts
            // at (1,1) going up: this writes (1,1) and jumps to (4,1). The next step, going down,
            // writes (4,1), (4,2) and (1,2) and comes back to (1,1).
            put(p, outline);
            if (direction == -1) put({ p.x, y + 1 }, outline);
            direction = int16_t(-direction), aux = int16_t(-aux);
            const _Range& b = rows_[size_t(row)][size_t(q)];
            if (direction == -1) {
                p = { float(b.start), y };
            } else {
                p = { float(b.end), y };
                put({ float(b.end), y + 1 }, outline);
            }
            // The row stays as it is, since a bridge joins two runs of the same row.
            index = q;
        } else {
            const _Range& next = rows_[size_t(nRow)][size_t(n)];
            // The boundary moves on to the neighbouring row. Going down it follows this run's left
            // edge and then goes sideways along the border between the rows; going up it goes
            // sideways first and then up the next run's right edge. The corner is where it bends,
            // and the point on the new run is written by the next step.
            CGPoint newPoint, corner;
            if (direction == -1)
                newPoint = { float(next.start), float(nRow) }, corner = { p.x, float(nRow) };
            else
                newPoint = { float(next.end), float(nRow) }, corner = { float(next.end), p.y };
            // The start row has to reach the builder before the two-point put, because OBDist
            // treats points near that row differently.
            helper_.getOutlineBuilder()->setStartY(searchRow_);
            helper_.getOutlineBuilder()->putCoordinate(p, corner, outline);
            row = nRow, index = n, p = newPoint;
        }
    }

    Lines helper_;
    std::vector<std::vector<_Range>> rows_;
    unsigned searchRow_ = 0;
};

// A tracer whose run flags the test may set.
class OpenLines : public Lines {
public:
    using Lines::Lines;
    // Opens the inherited run table, so that both kinds of search can be run on the same runs and
    // flags.
    std::vector<std::vector<_Range>>& table() { return rows; }
};

Bitmap randomBitmap(Random& random, int width, int height)
{
    Bitmap b = tracebitmaps::makeBitmap(width, height, 0, 0);
    // The density is drawn once per bitmap, so the rounds range from sparse rows with short runs
    // to crowded ones with many bridges.
    const int density = 20 + random.below(50); // percent of dark pixels
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.set(x, y, random.below(100) < density);
    return b;
}

TEST(OutlineTracer, IndexedSearchesAnswerAsThePlainScans)
{
    // A fixed seed gives the same bitmaps on each run, so the round number in a failure message is
    // enough to find the bitmap again.
    Random random(41);
    const struct {
        SmoothingType type;
        float tolerance;
    } builders[] = { { SmoothingType::OBExact, 0 }, { SmoothingType::OBDist, 1.0f }, { SmoothingType::OBAngle, 0.4f },
        { SmoothingType::OBBestFit_Float, 1.0f }, { SmoothingType::OBBestFit_Int, 0.7f } };
    for (int round = 0; round < 200; ++round) {
        const Bitmap b = randomBitmap(random, 40, 30);
        for (const auto& builder : builders) {
            Lines lines(b.pixels.data(), b.width, b.height, 128, builder.type, builder.tolerance);
            lines.initializeAlgorithm();
            PlainTracer plain(b, builder.type, builder.tolerance);
            ASSERT_EQ(text(lines.getOutlines()), text(plain.trace()))
                << "bitmap " << round << ", builder " << int(builder.type);
        }

        // Each search alone, from every run, with the edges marked at random.
        OpenLines open(b.pixels.data(), b.width, b.height, 128, SmoothingType::OBExact, 0);
        auto& rows = open.table();
        // Random flags put the searches in states that an orderly trace might not reach, such as a
        // run with one open edge between two finished ones.
        for (auto& runs : rows)
            for (_Range& r : runs) r.startUntraced = random.below(2), r.endUntraced = random.below(2);
        for (int row = 0; row < b.height; ++row)
            for (int index = 0; index < int(rows[size_t(row)].size()); ++index)
                for (int16_t direction : { int16_t(-1), int16_t(1) }) {
                    // No valid index or row is -7, so an output that a search forgot to set shows
                    // up in the comparison.
                    int found = -7, rowFound = -7, plainFound = -7, plainRowFound = -7;
                    const bool has = open.findCrossingLines(index, row, direction, found, rowFound, false);
                    ASSERT_EQ(has, PlainTracer::crossing(rows, index, row, direction, plainFound, plainRowFound));
                    if (!has) continue;
                    ASSERT_EQ(found, plainFound);
                    ASSERT_EQ(rowFound, plainRowFound);
                    // A trace pairs aux 2 with going down and -2 with going up. Here both values
                    // are tried with each direction, so the search is checked for the other
                    // pairings as well.
                    for (int16_t aux : { int16_t(2), int16_t(-2) }) {
                        int bridge = -7, bridgeRow = -7, plainBridge = -7;
                        const bool hasBridge = open.findCrossingLinesInAuxiliaryDirection(
                            index, row, found, rowFound, bridge, bridgeRow, aux);
                        ASSERT_EQ(hasBridge, PlainTracer::bridge(rows, index, row, found, rowFound, plainBridge, aux))
                            << "row " << row << " run " << index << " aux " << aux;
                        if (hasBridge) {
                            ASSERT_EQ(bridge, plainBridge);
                            // A bridge stays in the row it started from; the plain search reports
                            // no row, so this is checked against the loop's own.
                            ASSERT_EQ(bridgeRow, row);
                        }
                    }
                }
    }
}

// MARK: Builders

TEST(OutlineBuilders, OwnRules)
{
    struct Case {
        const char* what;
        SmoothingType type;
        float tolerance;
        // The first two OBDist cases share their puts and tolerance and differ only here: with
        // start row 10 four points are written, with 0 the last two are missing.
        unsigned startY;
        // Points put one by one; a second point makes a two-point put.
        std::vector<std::vector<CGPoint>> puts;
        // This is the outline right after the last put. Points the builder still holds back are
        // not in it, which is why some expected outlines stop early or are empty.
        Outline expected;
    } cases[] = {
        { "OBExact merges points on straight runs", SmoothingType::OBExact, 0, 0,
            { { { 0, 0 } }, { { 0, 1 }, { 0, 2 } }, { { 3, 2 } }, { { 5, 2 }, { 5, 0 } } },
            { { 0, 0 }, { 0, 2 }, { 5, 2 }, { 5, 0 } } },
        { "OBDist: near the start row the last pending point and both points are written", SmoothingType::OBDist, 0.5f,
            10, { { { 0, 10 }, { 0, 11 } }, { { 0, 11 }, { 0, 12 } }, { { 1, 11 }, { 1, 12 } } },
            { { 0, 10 }, { 0, 11 }, { 1, 11 }, { 1, 12 } } },
        { "OBDist: away from it a point beyond the tolerance ends the chord, neither point kept", SmoothingType::OBDist,
            0.5f, 0, { { { 0, 10 }, { 0, 11 } }, { { 0, 11 }, { 0, 12 } }, { { 1, 11 }, { 1, 12 } } },
            { { 0, 10 }, { 0, 11 } } },
        { "OBDist: a point within the tolerance stays pending", SmoothingType::OBDist, 1.0f, 0,
            { { { 0, 10 }, { 0, 11 } }, { { 0, 11 }, { 0, 12 } }, { { 1, 11 }, { 1, 12 } } }, { { 0, 10 } } },
        { "OBAngle keeps the middle point of a negative turn whatever the tolerance", SmoothingType::OBAngle, 10, 0,
            { { { 0, 10 }, { 0, 11 } }, { { 0, 11 }, { 0, 12 } }, { { 1, 12 }, { 2, 12 } } }, { { 0, 11 } } },
        { "OBAngle smooths a positive turn below the tolerance", SmoothingType::OBAngle, 10, 0,
            { { { 0, 10 }, { 0, 11 } }, { { 0, 11 }, { 0, 12 } }, { { -1, 12 }, { -2, 12 } } }, {} },
        { "OBAngle keeps a positive turn at the tolerance", SmoothingType::OBAngle, 0.5f, 0,
            { { { 0, 10 }, { 0, 11 } }, { { 0, 11 }, { 0, 12 } }, { { -1, 12 }, { -2, 12 } } }, { { 0, 11 } } },
        { "OBBestFit_Float keeps every point but a repeated one", SmoothingType::OBBestFit_Float, 0.1f, 0,
            { { { 0, 0 } }, { { 0, 0 } }, { { 1, 0 } }, { { 2, 0 }, { 2, 1 } }, { { 2, 2 } } },
            { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 }, { 2, 2 } } },
        { "OBBestFit_Int never breaks a vertical chain", SmoothingType::OBBestFit_Int, 0, 0,
            { { { 5, 0 } }, { { 5, 1 } }, { { 5, 2 } }, { { 5, 3 }, { 5, 4 } }, { { 5, 9 } } },
            { { 5, 0 }, { 5, 9 } } },
        { "OBBestFit_Int breaks a chain at a corner", SmoothingType::OBBestFit_Int, 0.1f, 0,
            { { { 0, 0 } }, { { 1, 0 } }, { { 2, 0 } }, { { 2, 1 } }, { { 2, 2 } } },
            { { 0, 0 }, { 2, 0 }, { 2, 2 } } },
    };
    for (const Case& c : cases) {
        std::unique_ptr<OutlineBuilder> builder(OutlineBuilder::create(c.type, c.tolerance));
        ASSERT_TRUE(builder) << c.what;
        builder->setStartY(c.startY);
        Outline outline;
        for (const auto& put : c.puts) {
            // The two overloads are not interchangeable: a builder may judge a pair as a whole, as
            // OBDist does when it writes or drops both points, so each put keeps the form given in
            // the table.
            if (put.size() == 1)
                builder->putCoordinate(put[0], outline);
            else
                builder->putCoordinate(put[0], put[1], outline);
        }
        EXPECT_EQ(text({ outline }), text({ c.expected })) << c.what;
    }

    OBBestFit_Float chains(0.1f);
    Outline outline;
    // The chain ends are indices into the outline: 0, 2, 4 and 5 stand for (0,0), (2,0), (2,2) and
    // (1,2). The latest point counts as an end although no corner follows it.
    for (CGPoint p : std::vector<CGPoint> { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 }, { 2, 2 }, { 1, 2 } })
        chains.putCoordinate(p, outline);
    // Chains 0–2 (along the top), 2–4 (down), 4–5 (back): neighbours share their boundary point.
    EXPECT_EQ(chains.getChainEnds(), (std::vector<int32_t> { 0, 2, 4, 5 }));
    // Indices left from one outline would point at the wrong places in the next, so clearing has
    // to drop them together with the pending points.
    chains.clearOutline();
    EXPECT_TRUE(chains.getChainEnds().empty());
    EXPECT_TRUE(chains.pendingPoints().empty());
}

TEST(OutlineTracer, BestFitPassMeetsTheFittedLinesNearTheCorners)
{
    // A rectangle: every chain a straight side, so the pass gives its corners (within the
    // steep substitute's error), the start point first and last.
    const Bitmap b = bitmapOf({ "..........", "..######..", "..######..", "..######..", ".........." });
    const std::vector<Outline> fitted = traced(b, SmoothingType::OBBestFit_Float, 0.5f);
    ASSERT_EQ(fitted.size(), 1u);
    const Outline& o = fitted[0];
    // Four corners and the repeated start point make at least five.
    ASSERT_GE(o.size(), 5u);
    EXPECT_EQ(o.front(), (CGPoint { 2, 1 }));
    EXPECT_EQ(o.back(), (CGPoint { 2, 1 }));
    const CGPoint corners[] = { { 2, 1 }, { 2, 4 }, { 8, 4 }, { 8, 1 } };
    // The check goes both ways. This loop shows that no point lies away from a corner, the next
    // one that no corner is missing; either alone would accept a wrong outline, such as one corner
    // repeated five times.
    for (const CGPoint& p : o) {
        double nearest = 1e9;
        for (const CGPoint& c : corners) nearest = std::min(nearest, std::hypot(double(p.x - c.x), double(p.y - c.y)));
        EXPECT_LT(nearest, 1e-3) << p.x << ", " << p.y;
    }
    for (const CGPoint& c : corners) {
        bool found = false;
        for (const CGPoint& p : o) found |= std::hypot(double(p.x - c.x), double(p.y - c.y)) < 1e-3;
        EXPECT_TRUE(found) << c.x << ", " << c.y;
    }

    // A line is kept as a point with the slope in y and the intercept in x. A vertical line has no
    // finite slope, so 1048576 stands in for it, and the intercept -3 × 1048576 makes the line
    // cross zero at x = 3.
    EXPECT_EQ(Lines::lineFrom2Points({ 3, 0 }, { 3, 5 }).y, 1048576.0f);
    EXPECT_EQ(Lines::lineFrom2Points({ 3, 0 }, { 3, 5 }).x, -3 * 1048576.0f);
    // The end index is exclusive: the first three points lie on y = 2x + 1, and (9,9) would spoil
    // the fit if it were included.
    const CGPoint line = Lines::findBestFitLine({ { 0, 1 }, { 1, 3 }, { 2, 5 }, { 9, 9 } }, 0, 3);
    EXPECT_FLOAT_EQ(line.y, 2);
    EXPECT_FLOAT_EQ(line.x, 1);
    // For vertical points the intercept is -x times the steep slope, without their y values. At
    // height y the line is therefore off by y / 1048576 sideways, about 0.000004 at y = 4, far
    // below the 0.001 allowed for the corners above.
    EXPECT_EQ(Lines::findBestFitLine({ { 4, 1 }, { 4, 3 } }, 0, 2).x, -4 * 1048576.0f);
    // The lines y = 2x + 1 and y = -x + 4 meet where 3x = 3, at (1,3).
    const CGPoint meet = Lines::findIntersectionPoint({ 1, 2 }, { 4, -1 });
    EXPECT_FLOAT_EQ(meet.x, 1);
    EXPECT_FLOAT_EQ(meet.y, 3);
}

// MARK: Drawing, printing, bad input

TEST(OutlineTracer, DrawsRegionsFilledAndHolesOpen)
{
    const Bitmap b
        = bitmapOf({ ".........", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.", "........." });
    Lines lines(b.pixels.data(), b.width, b.height, 128, SmoothingType::OBExact, 0);
    lines.initializeAlgorithm();
    ASSERT_EQ(lines.getOutlines().size(), 2u);
    // One column more on the left, to see the x offset.
    auto context
        = plat::BitmapContext::create(nullptr, 10, 7, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    ASSERT_TRUE(context);
    // The x offset is subtracted, so -1 moves the drawing one pixel to the right: context pixel
    // (2,1) shows bitmap pixel (1,1), and (5,3) shows (4,3) in the middle of the hole.
    lines.drawInCGContext(*context, -1, 7);
    // Drawing may still be pending in the context, so it is flushed before the memory is read.
    context->flush();
    // Rows are reached through bytesPerRow, because the context was created with 0 there and chose
    // its own row length, which may include padding.
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(context->data()) + size_t(y) * context->bytesPerRow())[x];
    };
    EXPECT_EQ(pixel(2, 1), 0xFFFFFFFFu) << "the region";
    EXPECT_EQ(pixel(8, 5), 0xFFFFFFFFu) << "the region";
    EXPECT_EQ(pixel(5, 3), 0u) << "the middle of the hole";
    EXPECT_EQ(pixel(0, 3), 0u) << "outside, left of the offset";
}

TEST(OutlineTracer, PrintsTheRunsAndPoints)
{
    const Bitmap b = bitmapOf({ "#.##", "...." });
    Lines lines(b.pixels.data(), b.width, b.height, 128, SmoothingType::OBExact, 0);
    testing::internal::CaptureStdout();
    lines.printLines();
    Lines::printOutline({ { 1, 2.5f } });
    // The runs print with their exclusive ends, so "#.##" gives 0 to 1 and 2 to 4, and the light
    // row prints its heading alone. The spaces count, as the whole text is compared.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "J = 0 \nx1 : 0    x2 : 1  \nx1 : 2    x2 : 4  \nJ = 1 \nCurrent Outline: x = 1.000000    y = 2.500000 \n");
}

// Overlapping runs in a row, which no bitmap makes: the boundary goes round a loop that never
// comes back to its start.
class DamagedLines : public Lines {
public:
    using Lines::Lines;
    // Row 1 must exist already. In the test below it holds the run from 0 to 2, which the added
    // run from 1 to 3 overlaps.
    void overlapSecondRow() { rows[1].push_back({ 1, 3, true, true }); }
};

TEST(OutlineTracer, BadInputTracesNothingOrStops)
{
    // Zero bytes are dark, and there are enough for the widest bitmap in the table, so a bitmap is
    // refused for its size and not for want of dark pixels.
    const std::vector<unsigned char> pixels(size_t(100000) * 3, 0);
    const struct {
        const char* what;
        const unsigned char* data;
        int width, height;
    } bitmaps[] = {
        { "100,000 pixels wide", pixels.data(), 100000, 1 },
        { "0 × 0", pixels.data(), 0, 0 },
        { "no height", pixels.data(), 4, 0 },
        { "a negative side", pixels.data(), -4, 3 },
        { "no data", nullptr, 4, 4 },
    };
    for (const auto& bad : bitmaps) {
        Lines lines(bad.data, bad.width, bad.height, 128, SmoothingType::OBExact, 0);
        lines.initializeAlgorithm();
        EXPECT_TRUE(lines.getRows().empty()) << bad.what;
        EXPECT_TRUE(lines.getOutlines().empty()) << bad.what;
    }
    // One pixel below the refused width, the single dark row traces as one outline, which pins the
    // limit from both sides.
    Lines wide(pixels.data(), 99999, 1, 128, SmoothingType::OBExact, 0);
    wide.initializeAlgorithm();
    EXPECT_EQ(wide.getOutlines().size(), 1u) << "just narrow enough";

    const Bitmap b = bitmapOf({ "##", "##" });
    // These values match no builder, so the tracer has none. Tracing and putting points must then
    // do nothing rather than use the null builder.
    for (int type : { 0, 6, -1 }) {
        Lines lines(b.pixels.data(), b.width, b.height, 128, SmoothingType(type), 1);
        EXPECT_EQ(lines.getOutlineBuilder(), nullptr);
        lines.initializeAlgorithm();
        EXPECT_TRUE(lines.getOutlines().empty()) << "type " << type;
        Outline outline;
        lines.putCoordinate({ 1, 1 }, { 1, 2 }, outline);
        EXPECT_TRUE(outline.empty()) << "no builder, nothing put";
    }
    Lines none;
    none.initializeAlgorithm();
    EXPECT_TRUE(none.getOutlines().empty());

    // The lone pixel in row 0 is traced first and gives the one complete outline. The damaged
    // region starts at (0,1) and goes through (0,2), (2,2), (3,1) and (1,1) to (0,2) again, so it
    // circles without meeting its start. The tracer has to give up there and keep what it finished
    // before.
    const Bitmap looped = bitmapOf({ "..........#.", "##..........", "##.........." });
    DamagedLines damaged(looped.pixels.data(), looped.width, looped.height, 128, SmoothingType::OBExact, 0);
    damaged.overlapSecondRow();
    damaged.initializeAlgorithm();
    EXPECT_EQ(text(damaged.getOutlines()), "[(10,0)(10,1)(11,1)(11,0)(10,0)]") << "the outline before is kept";

    damaged.clearAll();
    EXPECT_TRUE(damaged.getRows().empty());
    EXPECT_TRUE(damaged.getOutlines().empty());
}

} // namespace
