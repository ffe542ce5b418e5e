/*
 * Turns a bitmap into closed outlines around its dark areas. The pixels are first reduced to runs
 * of dark pixels per row, each with a left and a right edge still to be traced.
 * initializeAlgorithm then looks for an untraced edge, follows the boundary from run to run
 * through applyAlgorithm until it is back at the start, and repeats until no edge is left. Points
 * pass through the outline builder, which may smooth them; for the best-fit type a second pass
 * replaces chains of points by fitted lines. The run table must be built before tracing, and
 * drawing uses the finished outlines.
 */
#include "deckcore/pictures/tracing/Lines.h"

#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The slope standing for a vertical line, and its intercept factor.
constexpr float kSteepSlope = 1048576.0f; // 2^20

// Coordinates name pixel corners, not centres: run edges are x values, and a row reaches from y to
// y + 1.
CGPoint at(int32_t x, int y) { return { float(x), float(y) }; }

} // namespace

// Builds only the run table; outlines appear after a separate call of initializeAlgorithm.
Lines::Lines(const unsigned char* data, const int& width, const int& height, unsigned char threshold_,
    SmoothingType type, float tolerance)
    : outlineBuilder(OutlineBuilder::create(type, tolerance))
    , smoothingType(type)
    , threshold(threshold_)
{
    buildRunTable(data, width, height);
}

Lines::Lines(SmoothingType type)
    : outlineBuilder(OutlineBuilder::create(type))
    , smoothingType(type)
{
}

// Leaves the object without a builder, in which case adding points, setting the tolerance and
// tracing do nothing.
Lines::Lines() = default;

Lines::~Lines() = default;

void Lines::buildRunTable(const unsigned char* data, int width, int height)
{
    // Unusable input leaves the table empty, and tracing then finds nothing to do.
    if (!data || width <= 0 || height <= 0 || width >= kMaxWidth) return;
    const size_t rowBytes = 3 * size_t(width);
    // Makes sure that the byte offset of any row fits into size_t before it is used on the
    // pointer.
    if (size_t(height) > SIZE_MAX / rowBytes) return;
    rows.resize(size_t(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* pixels = data + size_t(y) * rowBytes;
        std::vector<_Range>& runs = rows[size_t(y)];
        int x = 0;
        while (x < width) {
            // Pixels take three bytes and only the first is compared; a value below the threshold
            // is dark. A threshold of 0 therefore gives no runs.
            if (pixels[3 * size_t(x)] >= threshold) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && pixels[3 * size_t(x)] < threshold) ++x;
            // The end is one past the last dark pixel: with threshold 128, first bytes of 255, 10,
            // 20, 255 give the run 1 to 3. Both edges start out untraced.
            runs.push_back({ start, x, true, true });
        }
    }
}

size_t Lines::runCount() const
{
    size_t count = 0;
    for (const auto& runs : rows) count += runs.size();
    return count;
}

// Drops runs and outlines and rewinds the search. The builder stays, with its type, but a new run
// table is needed before tracing again.
void Lines::clearAll()
{
    rows.clear();
    outlines.clear();
    searchRow = 0;
    cursorRow_ = cursorIndex_ = 0;
    if (outlineBuilder) outlineBuilder->clearAll();
}

void Lines::setSmoothTolerance(float tolerance)
{
    if (outlineBuilder) outlineBuilder->setSmoothTolerance(tolerance);
}

void Lines::putCoordinate(CGPoint p, Outline& outline)
{
    if (outlineBuilder) outlineBuilder->putCoordinate(p, outline);
}

void Lines::putCoordinate(CGPoint p, CGPoint corner, Outline& outline)
{
    if (!outlineBuilder) return;
    // The builder is told the row where the current search started before it receives the point
    // with its corner.
    outlineBuilder->setStartY(searchRow);
    outlineBuilder->putCoordinate(p, corner, outline);
}

// MARK: Searches

bool Lines::findFirstLineNotMarked(int& runIndex, int& row)
{
    // Resumes at the last run found instead of at the top. This works because edges before the
    // cursor are already traced and do not become open again between outlines.
    size_t y = cursorRow_, i = cursorIndex_;
    if (searchRow > cursorRow_) y = searchRow, i = 0;
    for (; y < rows.size(); ++y, i = 0) {
        const std::vector<_Range>& runs = rows[y];
        for (; i < runs.size(); ++i) {
            if (!runs[i].startUntraced && !runs[i].endUntraced) continue;
            // The cursor stays on this run and does not move past it, since its other edge may
            // still be open after this outline.
            cursorRow_ = y, cursorIndex_ = i;
            searchRow = unsigned(y);
            runIndex = int(i), row = int(y);
            return true;
        }
    }
    // Parked past the last row, so a further call ends at once.
    cursorRow_ = rows.size(), cursorIndex_ = 0;
    return false;
}

bool Lines::checkIfLinesCross(const _Range& a, const _Range& b)
{
    // Ends are exclusive, yet equality counts as touching, so runs that meet only at a corner are
    // connected: 2 to 5 and 5 to 8 cross. The last clause covers a run that encloses the other.
    return (b.start >= a.start && b.start <= a.end) || (b.end >= a.start && b.end <= a.end)
        || (b.start <= a.start && a.end <= b.end);
}

// The runs of a row are ordered by start and separated by light pixels, so their ends are ordered
// too: the touching run with the least start is the first whose end reaches the run's start, the
// one with the greatest end the last whose start does not pass the run's end.
bool Lines::findCrossingLines(int runIndex, int row, int16_t direction, int& found, int& rowFound, bool) const
{
    const _Range& r = rows[size_t(row)][size_t(runIndex)];
    // A negative direction goes down along left edges and takes the leftmost touching run; a
    // positive one goes up along right edges and takes the rightmost. For a run 4 to 8 beside a
    // row with 1 to 3, 4 to 5 and 7 to 9, down finds 4 to 5 and up finds 7 to 9.
    if (direction < 0) {
        rowFound = row + 1;
        if (size_t(row) + 1 >= rows.size()) return false;
        const std::vector<_Range>& next = rows[size_t(row) + 1];
        auto it = std::partition_point(next.begin(), next.end(), [&](const _Range& q) { return q.end < r.start; });
        if (it == next.end() || !checkIfLinesCross(r, *it)) return false;
        found = int(it - next.begin());
        return true;
    }
    if (row == 0) return false;
    rowFound = row - 1;
    const std::vector<_Range>& next = rows[size_t(row) - 1];
    auto it = std::partition_point(next.begin(), next.end(), [&](const _Range& q) { return q.start <= r.end; });
    if (it == next.begin()) return false;
    --it;
    if (!checkIfLinesCross(r, *it)) return false;
    found = int(it - next.begin());
    return true;
}

// Runs left of the run have lesser ends the farther they lie, so the walk stops at the first whose
// end no longer reaches `next`; to the right, at the first whose start passes it.
bool Lines::findCrossingLinesInAuxiliaryDirection(
    int runIndex, int row, int nextIndex, int nextRow, int& bridgeIndex, int& bridgeRow, int16_t auxDirection) const
{
    const std::vector<_Range>& runs = rows[size_t(row)];
    const _Range& r = runs[size_t(runIndex)];
    const _Range& n = rows[size_t(nextRow)][size_t(nextIndex)];
    // Looks in the current row for a neighbour that touches the same next run, to the left when
    // tracing down and to the right when tracing up. The nearest one wins, as the boundary enters
    // the gap between the two.
    if (auxDirection > 0) {
        for (int i = runIndex - 1; i >= 0; --i) {
            const _Range& q = runs[size_t(i)];
            if (q.end < n.start) break;
            // Tracing reverses at a bridge and will climb this neighbour's right edge, so that
            // edge must still be open. The search to the right tests the left edge for the same
            // reason.
            if (q.endUntraced && q.end < r.start && checkIfLinesCross(n, q)) {
                bridgeIndex = i, bridgeRow = row;
                return true;
            }
        }
        return false;
    }
    for (size_t i = size_t(runIndex) + 1; i < runs.size(); ++i) {
        const _Range& q = runs[i];
        if (q.start > n.end) break;
        if (q.startUntraced && q.start > r.end && checkIfLinesCross(n, q)) {
            bridgeIndex = int(i), bridgeRow = row;
            return true;
        }
    }
    return false;
}

// MARK: Tracing

void Lines::applyAlgorithm(
    int& row, int& runIndex, int16_t& direction, int16_t& auxDirection, Outline& outline, CGPoint& point)
{
    // On entry, point is the upper end of the edge being traced and has not been put out yet; each
    // branch puts it out and leaves the next such point behind.
    _Range& r = rows[size_t(row)][size_t(runIndex)];
    if (direction < 0)
        r.startUntraced = false;
    else
        r.endUntraced = false;

    int next = 0, nextRow = 0;
    if (!findCrossingLines(runIndex, row, direction, next, nextRow, false)) {
        // Turn: round the run's end to its other edge.
        putCoordinate(point, outline);
        if (direction < 0) putCoordinate(CGPoint { point.x, float(row + 1) }, outline);
        direction = int16_t(-direction), auxDirection = int16_t(-auxDirection);
        if (direction < 0) {
            point = at(r.start, row);
        } else {
            point = at(r.end, row);
            putCoordinate(at(r.end, row + 1), outline);
        }
        return;
    }
    int bridge = 0, bridgeRow = 0;
    if (findCrossingLinesInAuxiliaryDirection(runIndex, row, next, nextRow, bridge, bridgeRow, auxDirection)) {
        // Bridge: along the next row's run over the gap to the run beside.
        putCoordinate(point, outline);
        if (direction < 0) putCoordinate(CGPoint { point.x, float(row + 1) }, outline);
        direction = int16_t(-direction), auxDirection = int16_t(-auxDirection);
        const _Range& q = rows[size_t(bridgeRow)][size_t(bridge)];
        if (direction < 0) {
            point = at(q.start, row);
        } else {
            point = at(q.end, row);
            putCoordinate(at(q.end, row + 1), outline);
        }
        row = bridgeRow, runIndex = bridge;
        return;
    }
    // Follow the boundary into the next row.
    const _Range& n = rows[size_t(nextRow)][size_t(next)];
    // The corner is where the vertical and the horizontal part of the step meet. Going down from
    // (4, 0) to a run starting at 2 it is (4, 1), below the old point; going up from (8, 3) to a
    // run ending at 6 it is (6, 3), beside it.
    CGPoint newPoint, corner;
    if (direction < 0) {
        newPoint = at(n.start, nextRow);
        corner = { point.x, float(nextRow) };
    } else {
        newPoint = at(n.end, nextRow);
        corner = { float(n.end), point.y };
    }
    putCoordinate(point, corner, outline);
    row = nextRow, runIndex = next;
    point = newPoint;
}

void Lines::initializeAlgorithm()
{
    if (!outlineBuilder) return;
    // Bounds the steps for one outline by the number of runs, so a trace that misses its start
    // still ends.
    const size_t budget = 4 * (runCount() + 1);
    int startIndex = 0, startRow = 0;
    while (findFirstLineNotMarked(startIndex, startRow)) {
        _Range& first = rows[size_t(startRow)][size_t(startIndex)];
        // A left edge starts downwards. If only the right edge is open, the trace starts upwards,
        // as at a hole: with 0 to 2 and 4 to 6 between two full rows it visits (2, 1), (4, 1), (4,
        // 2), (2, 2) and returns to (2, 1).
        const bool fromLeft = first.startUntraced;
        bool& startFlag = fromLeft ? first.startUntraced : first.endUntraced;
        int16_t direction = fromLeft ? -1 : 1, auxDirection = fromLeft ? 2 : -2;
        const CGPoint start = at(fromLeft ? first.start : first.end, startRow);
        CGPoint point = start;
        Outline outline;
        outlineBuilder->clearOutline();
        int row = startRow, runIndex = startIndex;
        bool closed = false;
        for (size_t steps = 0; steps < budget && !closed; ++steps) {
            applyAlgorithm(row, runIndex, direction, auxDirection, outline, point);
            // The start edge stays open until the end so that the boundary can come back to it.
            startFlag = true;
            closed = point == start;
        }
        // Now the start edge counts as traced, without which the search would find it again.
        startFlag = false;
        // A trace that used up its budget is discarded and ends the whole search; outlines stored
        // earlier remain.
        if (!closed) return;
        // Added directly and not through the builder, so the outline ends exactly on its start.
        // The best-fit pass relies on this last point.
        outline.push_back(start);
        if (smoothingType == SmoothingType::OBBestFit_Float) initializeAlgorithmForBestFitFloat(outline);
        outlines.push_back(std::move(outline));
    }
}

// MARK: Best-fit pass

CGPoint Lines::lineFrom2Points(CGPoint a, CGPoint b)
{
    // Lines are stored in a point, with the intercept in x and the slope in y. A vertical line at
    // x = 3 becomes slope 1048576 and intercept -3145728, which avoids a division by zero.
    if (a.x == b.x) return { -kSteepSlope * a.x, kSteepSlope };
    const float m = (b.y - a.y) / (b.x - a.x);
    return { a.y - m * a.x, m };
}

// Least-squares line through the points from first up to but not including end, with the range
// clamped to the outline. Points (0, 1), (1, 3), (2, 5) give den = 3 * 5 - 3 * 3 = 6, intercept 6
// / 6 = 1 and slope 12 / 6 = 2.
CGPoint Lines::findBestFitLine(const Outline& points, int32_t first, int32_t end)
{
    first = std::max(first, 0);
    end = std::min<int32_t>(end, int32_t(points.size()));
    if (end <= first) return { 0, kSteepSlope };
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (int32_t i = first; i < end; ++i) {
        const CGPoint& p = points[size_t(i)];
        sx += p.x;
        sy += p.y;
        sxy += double(p.x * p.y);
        sxx += double(p.x * p.x);
    }
    const double n = double(end - first);
    const double den = n * sxx - sx * sx;
    // A single point, or points sharing one x, leave the slope undefined; the steep line through
    // the last point stands in.
    if (den == 0) return { -kSteepSlope * points[size_t(end - 1)].x, kSteepSlope };
    return { float((sxx * sy - sx * sxy) / den), float((n * sxy - sx * sy) / den) };
}

// The slopes must differ, which the caller checks. Intercept 0 with slope 1 and intercept 4 with
// slope -1 meet at (2, 2).
CGPoint Lines::findIntersectionPoint(CGPoint line1, CGPoint line2)
{
    const float k1 = line1.x, m1 = line1.y, k2 = line2.x, m2 = line2.y;
    return { (k2 - k1) / (m1 - m2), (m1 * k2 - k1 * m2) / (m1 - m2) };
}

float Lines::distBetween2Points(CGPoint a, CGPoint b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

void Lines::initializeAlgorithmForBestFitFloat(Outline& outline)
{
    auto* builder = dynamic_cast<OBBestFit_Float*>(outlineBuilder.get());
    if (!builder) return;
    // The chain ends are indices into this outline. Too few of them, or one out of range, leave
    // the outline as it was.
    const std::vector<int32_t>& e = builder->getChainEnds();
    const size_t N = outline.size(), K = e.size();
    if (N < 2 || K < 2) return;
    for (int32_t index : e)
        if (index < 0 || size_t(index) >= N) return;

    // Where two fitted lines meet, unless they are parallel or meet more than 1 away from the
    // chain boundary (or nowhere finite): then the boundary point itself.
    auto vertex = [](CGPoint line1, CGPoint line2, CGPoint boundary) {
        if (line1.y == line2.y) return boundary;
        const CGPoint meet = findIntersectionPoint(line1, line2);
        // The comparison must keep this form: a distance that is not a number fails it and selects
        // the boundary point.
        return distBetween2Points(meet, boundary) <= 1 ? meet : boundary;
    };
    const CGPoint last = lineFrom2Points(outline[N - 2], outline[N - 1]);
    // The range end is exclusive, so 1 is added to include the chain's last point.
    const CGPoint lastChain = findBestFitLine(outline, e[K - 2], e[K - 1] + 1);
    const CGPoint closing = vertex(lastChain, last, outline[N - 2]);

    Outline fitted;
    fitted.reserve(K + 2);
    fitted.push_back(outline[N - 1]);
    CGPoint previous = lastChain;
    // Adds one vertex for each inner chain end. With K = 4 that makes two, and with the start, the
    // closing vertex and the start again the outline has five points.
    for (size_t i = 1; i + 1 < K; ++i) {
        const CGPoint chain = findBestFitLine(outline, e[i], e[i + 1] + 1);
        fitted.push_back(vertex(previous, chain, outline[size_t(e[i])]));
        previous = chain;
    }
    fitted.push_back(closing);
    fitted.push_back(outline[N - 1]);
    outline = std::move(fitted);
}

// MARK: Drawing and printing

void Lines::drawInCGContext(plat::GraphicsContext& context, int32_t xOffset, int32_t height) const
{
    context.setGrayFillColor(1, 1);
    context.setGrayStrokeColor(1, 1);
    context.setLineWidth(1);
    context.beginPath();
    for (const Outline& outline : outlines) {
        if (outline.empty()) continue;
        // Outlines count y downwards while this drawing counts it upwards: with an offset of 10
        // and a height of 100, (12, 30) lands on (2, 70).
        auto place = [&](CGPoint p) { return plat::Point(double(p.x) - xOffset, double(height) - p.y); };
        context.moveToPoint(place(outline.front()));
        for (size_t i = 1; i < outline.size(); ++i) context.addLineToPoint(place(outline[i]));
    }
    // The outlines share one path and are painted together. Outer boundaries and holes run in
    // opposite directions, so a fill by winding number leaves the holes open.
    context.drawPath(plat::PathDrawingMode::FillStroke);
}

void Lines::printLines() const
{
    for (size_t j = 0; j < rows.size(); ++j) {
        std::printf("J = %i \n", int(j));
        // x2 is the exclusive end, one past the last dark pixel.
        for (const _Range& r : rows[j]) std::printf("x1 : %i    x2 : %i  \n", int(r.start), int(r.end));
    }
}

void Lines::printCoordinate(CGPoint p) { std::printf("x = %f    y = %f \n", double(p.x), double(p.y)); }

void Lines::printOutline(const Outline& outline)
{
    std::printf("Current Outline: ");
    for (const CGPoint& p : outline) printCoordinate(p);
}
