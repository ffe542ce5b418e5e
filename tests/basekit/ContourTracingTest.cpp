/*
 * Checks that tracing the outlines of matching pixels in BGRA, ARGB and one-bit bitmaps gives
 * closed lattice paths which, filled even-odd, paint the expected pixels. A Grid of wanted pixels
 * is encoded by pixelsOf, traced by traceAll (every region) or traceSeeded (the area around one
 * pixel), and the path is painted back into a Grid by render. The expected Grid and contour count
 * come from expectAll or expectSeeded, which build a tree of nested pixel components in nestingOf
 * without calling the tracer. Grids and paths have y up while rows in memory run from the top
 * down, so pixelsOf and render must flip rows the same way. Other tests pass hand-made bytes
 * straight to the tracing functions to pin down matching rules, bounds and rejected input.
 */
#include "basekit/graphics/CGEBitmapContour.h"
#include "platform/graphics/BitmapContext.h"

#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace plat;

namespace {

// The largest size_t stands for unlimited depth. Adding 1 to it wraps to 0, so code that needs
// limit + 1 has to test for this value first.
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// Which pixels match, y up: at(x, y) is pixel (x, y), memory row height - 1 - y.
struct Grid {
    size_t width = 0, height = 0;
    // One byte per pixel, 0 or 1, with the bottom row first: in a grid 5 wide, pixel (2, 1) is
    // cell 1 * 5 + 2 = 7. The accessors do no range check.
    std::vector<uint8_t> cells;
    Grid(size_t w, size_t h)
        : width(w)
        , height(h)
        , cells(w * h, 0)
    {
    }
    uint8_t& at(size_t x, size_t y) { return cells[y * width + x]; }
    uint8_t at(size_t x, size_t y) const { return cells[y * width + x]; }
};

enum class Format { BGRA, ARGB, Gray1 };

// Matching pixels opaque red, the others opaque white (or set and clear bits).
struct Pixels {
    std::vector<uint8_t> bytes;
    size_t bytesPerRow = 0;
};

// The colours are spelled out as bytes in memory order, so they do not depend on the machine's
// endianness. White has the same four bytes in either order, so one constant serves both formats.
constexpr uint8_t kRedBGRA[4] = { 0, 0, 255, 255 };
constexpr uint8_t kRedARGB[4] = { 255, 255, 0, 0 };
constexpr uint8_t kWhite[4] = { 255, 255, 255, 255 };

// Encodes a Grid as a bitmap of the given format. Each row is longer than its pixels need, so a
// tracer that took the row length from the width instead of bytesPerRow would read the wrong
// pixels.
Pixels pixelsOf(const Grid& g, Format f)
{
    Pixels p;
    // A grid 9 wide takes (9 + 7) / 8 + 3 = 5 bytes per row in Gray1 and 4 * 9 + 8 = 44 in the
    // other two formats.
    p.bytesPerRow = f == Format::Gray1 ? (g.width + 7) / 8 + 3 : 4 * g.width + 8; // padded rows
    // The filler has both set and clear bits, so padding read as pixels by mistake would disturb
    // the traced shape. In Gray1 the unused low bits of a row's last pixel byte keep this filler
    // too.
    p.bytes.assign(p.bytesPerRow * g.height, 0xA5);
    for (size_t y = 0; y < g.height; ++y) {
        // Grid row 0 is the bottom one and lands in the last memory row; with height 4, y = 0 goes
        // to row 3.
        uint8_t* row = p.bytes.data() + (g.height - 1 - y) * p.bytesPerRow;
        for (size_t x = 0; x < g.width; ++x) {
            bool on = g.at(x, y);
            if (f == Format::Gray1) {
                // Pixel 0 is the top bit of its byte: x = 10 falls in byte 1 with mask 0x80 >> 2 =
                // 0x20. Only that bit is changed, which leaves the neighbours already written as
                // they are.
                uint8_t bit = uint8_t(0x80 >> (x % 8));
                row[x / 8] = on ? (row[x / 8] | bit) : (row[x / 8] & ~bit);
            } else {
                std::memcpy(row + 4 * x, on ? (f == Format::BGRA ? kRedBGRA : kRedARGB) : kWhite, 4);
            }
        }
    }
    return p;
}

// The colour in the form the tracer takes it: four pixel bytes copied unchanged into an integer,
// so it compares equal to a pixel loaded from memory on any byte order. The result for Gray1 is
// not used by traceAll.
uint32_t matchingColor(Format f)
{
    uint32_t c;
    std::memcpy(&c, f == Format::BGRA ? kRedBGRA : kRedARGB, 4);
    return c;
}

// Traces every region of the matching pixels (or, inverted, of the others).
bool traceAll(MutablePath* path, const Grid& g, Format f, size_t limit, unsigned options = 0, Rect* bounds = nullptr,
    const AffineTransform* t = nullptr)
{
    // The tolerance passed below is 0, so only pixels equal to the colour count as matching; the
    // red and white of pixelsOf can never be confused.
    Pixels p = pixelsOf(g, f);
    uint32_t color = matchingColor(f);
    switch (f) {
    case Format::BGRA:
        return CGEPathAddColoredPathsFromBGRA8888PremultipliedBitmap(
            path, t, p.bytes.data(), g.width, g.height, p.bytesPerRow, &color, 0, limit, options, bounds);
    case Format::ARGB:
        return CGEPathAddColoredPathsFromARGB8888PremultipliedBitmap(
            path, t, p.bytes.data(), g.width, g.height, p.bytesPerRow, &color, 0, limit, options, bounds);
    case Format::Gray1:
        // One-bit bitmaps take the pixel value itself instead of a pointer to a colour; 1 selects
        // the set bits, which pixelsOf writes for matching pixels.
        return CGEPathAddColoredPathsFromGrayscale1Bitmap(
            path, t, p.bytes.data(), g.width, g.height, p.bytesPerRow, 1, 0, limit, options, bounds);
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum.
    return false;
}

// Here no colour is passed: the pixel under (x, y) supplies it, in the same y-up coordinates as
// Grid. A seed on a cell that is 0 would therefore trace the other pixels.
bool traceSeeded(MutablePath* path, const Grid& g, Format f, double x, double y, size_t limit, unsigned options = 0,
    Rect* bounds = nullptr, const AffineTransform* t = nullptr)
{
    Pixels p = pixelsOf(g, f);
    switch (f) {
    case Format::BGRA:
        return CGEPathAddPathsFromBGRA8888PremultipliedBitmap(
            path, t, p.bytes.data(), g.width, g.height, p.bytesPerRow, x, y, 0, limit, options, bounds);
    case Format::ARGB:
        return CGEPathAddPathsFromARGB8888PremultipliedBitmap(
            path, t, p.bytes.data(), g.width, g.height, p.bytesPerRow, x, y, 0, limit, options, bounds);
    case Format::Gray1:
        return CGEPathAddPathsFromGrayscale1Bitmap(
            path, t, p.bytes.data(), g.width, g.height, p.bytesPerRow, x, y, 0, limit, options, bounds);
    }
    return false;
}

// The path filled even-odd without antialiasing, one byte per pixel (y up as in Grid).
Grid render(const Path& path, size_t width, size_t height)
{
    // An alpha-only context holds one byte per pixel, which is all the coverage needs. The row
    // length is passed as 0 for the context to choose, so the loop below has to ask for
    // bytesPerRow and cannot assume it equals the width.
    auto context = BitmapContext::create(nullptr, width, height, 8, 0, nullptr, uint32_t(ImageAlphaInfo::Only));
    EXPECT_TRUE(context);
    // Traced edges lie on whole coordinates, so no edge crosses the inside of a pixel. Without
    // antialiasing each byte must then be exactly 0 or 255, which the loop checks; any other value
    // would mean a misplaced edge.
    context->setShouldAntialias(false);
    context->addPath(path);
    context->eoFillPath();
    Grid out(width, height);
    auto* data = static_cast<const uint8_t*>(context->data());
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            uint8_t v = data[(height - 1 - y) * context->bytesPerRow() + x];
            EXPECT_TRUE(v == 0 || v == 255);
            out.at(x, y) = v ? 1 : 0;
        }
    return out;
}

// The nesting of a bitmap worked out independently of the tracer: components of the traced
// class (joined through edges) and of the other class (joined also through corners), inside a
// frame of pixels of the class outside the bitmap counts as; the components form a tree rooted
// at the frame's, and a pixel's depth is its component's distance from the root.
struct Nesting {
    size_t width = 0, height = 0; // of the framed grid
    // Component number of each framed pixel; -1 marks one not reached yet, and none is left once
    // nestingOf returns.
    std::vector<int> component;
    // Indexed by component number. The root has depth 0 and parent -1, and that -1 is what ends an
    // upward walk in expectSeeded.
    std::vector<int> depth, parent;
    size_t componentCount = 0;
    // Takes coordinates of the unframed bitmap and steps over the frame: for a 3 by 3 bitmap the
    // framed width is 5, and pixel (1, 1) is entry 2 * 5 + 2 = 12.
    int at(size_t x, size_t y) const { return component[(y + 1) * width + (x + 1)]; }
};

// tracedIsMatching picks the class joined through edges only, and outsideTraced says whether the
// frame belongs to that class. The work goes in three steps: label the components by flood fill,
// collect which ones share an edge, then walk that graph from the frame to get depths and parents.
Nesting nestingOf(const Grid& g, bool tracedIsMatching, bool outsideTraced)
{
    Nesting n;
    n.width = g.width + 2;
    n.height = g.height + 2;
    std::vector<uint8_t> traced(n.width * n.height);
    for (size_t y = 0; y < n.height; ++y)
        for (size_t x = 0; x < n.width; ++x) {
            bool inside = x > 0 && y > 0 && x <= g.width && y <= g.height;
            // The frame is one pixel wide on every side, so background areas reaching the border
            // join into a single component around the bitmap, even when the bitmap is full or one
            // pixel wide.
            traced[y * n.width + x] = inside ? (g.at(x - 1, y - 1) != 0) == tracedIsMatching : outsideTraced;
        }
    n.component.assign(traced.size(), -1);
    std::deque<size_t> queue;
    for (size_t start = 0; start < traced.size(); ++start) {
        if (n.component[start] >= 0) continue;
        int id = int(n.componentCount++);
        // A pixel is numbered when it is queued, not when it is taken out, so it enters the queue
        // once. The queue also keeps large areas from needing deep recursion.
        n.component[start] = id;
        queue.push_back(start);
        while (!queue.empty()) {
            size_t i = queue.front();
            queue.pop_front();
            long x = long(i % n.width), y = long(i / n.width);
            for (long dy = -1; dy <= 1; ++dy)
                for (long dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy) continue;
                    // The two classes need opposite rules. Where two traced pixels meet only at a
                    // corner they stay apart and the other two pixels at that corner join; if both
                    // pairs joined, areas would cross each other and the components would no
                    // longer form a tree.
                    if (traced[i] && dx && dy) continue; // traced pixels join through edges only
                    long nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= long(n.width) || ny >= long(n.height)) continue;
                    size_t j = size_t(ny) * n.width + size_t(nx);
                    if (traced[j] != traced[i] || n.component[j] >= 0) continue;
                    n.component[j] = id;
                    queue.push_back(j);
                }
        }
    }
    // Breadth first over components meeting at an edge.
    n.depth.assign(n.componentCount, -1);
    // Depth doubles as the visited mark in the walk below, with -1 for not visited.
    n.parent.assign(n.componentCount, -1);
    std::vector<std::vector<int>> neighbours(n.componentCount);
    for (size_t y = 0; y < n.height; ++y)
        for (size_t x = 0; x < n.width; ++x) {
            // Each pixel looks only right and up, so a pair of components is noted from one side
            // here, possibly many times. Repeats do no harm because the walk skips components that
            // already have a depth.
            int a = n.component[y * n.width + x];
            if (x + 1 < n.width && n.component[y * n.width + x + 1] != a)
                neighbours[size_t(a)].push_back(n.component[y * n.width + x + 1]);
            if (y + 1 < n.height && n.component[(y + 1) * n.width + x] != a)
                neighbours[size_t(a)].push_back(n.component[(y + 1) * n.width + x]);
        }
    // Adds the opposite direction of each link. Only pairs of different components were stored, so
    // the push never grows the list being iterated.
    for (size_t a = 0; a < n.componentCount; ++a)
        for (int b : neighbours[a]) neighbours[size_t(b)].push_back(int(a));
    // Entry 0 is a corner of the frame, so the walk starts from the outside component and depth
    // counts the boundaries crossed on the way in.
    std::deque<int> order { n.component[0] };
    n.depth[size_t(n.component[0])] = 0;
    while (!order.empty()) {
        int a = order.front();
        order.pop_front();
        for (int b : neighbours[size_t(a)]) {
            if (n.depth[size_t(b)] >= 0) continue;
            n.depth[size_t(b)] = n.depth[size_t(a)] + 1;
            n.parent[size_t(b)] = a;
            order.push_back(b);
        }
    }
    return n;
}

// What a trace should give: the pixels its path paints under the even-odd rule, and the number of
// subpaths.
struct Expectation {
    Grid filled;
    size_t contours = 0;
};

// Every region: the contours of depth up to the limit; a pixel in an area of depth d lies inside
// min(d, limit + 1) of them.
Expectation expectAll(const Grid& g, size_t limit, bool invert)
{
    // Without inversion the edge-joined class is the non-matching pixels, so matching pixels also
    // join through corners. With inversion the roles swap and the outside counts as matching. In
    // both cases the root is background and depth 1 is the outermost traced region.
    Nesting n = nestingOf(g, invert, true);
    Expectation e { Grid(g.width, g.height) };
    // Contours deeper than limit + 1 are not drawn, so deeper pixels keep the count of the last
    // one drawn. In a hole at depth 2, limit 0 gives min(2, 1) = 1, odd, so the hole is painted
    // over; limit 1 gives 2, even, and it stays open. The separate test for kNoLimit avoids
    // wrapping to 0.
    auto capped = [&](int d) { return std::min<size_t>(size_t(d), limit == kNoLimit ? kNoLimit : limit + 1); };
    for (size_t y = 0; y < g.height; ++y)
        for (size_t x = 0; x < g.width; ++x) e.filled.at(x, y) = capped(n.depth[size_t(n.at(x, y))]) % 2;
    // Each component except the root contributes one contour, the boundary it shares with its
    // parent, when its depth lies in 1 to limit + 1.
    for (size_t c = 0; c < n.componentCount; ++c)
        if (n.depth[c] > 0 && (limit == kNoLimit || size_t(n.depth[c]) <= limit + 1)) ++e.contours;
    return e;
}

// From a seed: the seed's component and what it encloses, depths counted from it.
Expectation expectSeeded(const Grid& g, size_t seedX, size_t seedY, size_t limit)
{
    // The roles differ from expectAll: matching pixels join through edges only, and the outside is
    // not matching. An area touching the seed's area just at a corner is thus a separate
    // component.
    Nesting n = nestingOf(g, true, false);
    Expectation e { Grid(g.width, g.height) };
    int seed = n.at(seedX, seedY);
    // Walks up the parents until it meets the seed. The seed's own component gives 1 and a hole in
    // it 2; with the seed at depth 3 and the hole at depth 4 that is 4 - 3 + 1 = 2. Components not
    // enclosed by the seed's reach the root and give 0, so they stay unpainted and uncounted.
    auto relativeDepth = [&](int c) -> long {
        for (int a = c; a >= 0; a = n.parent[size_t(a)])
            if (a == seed) return n.depth[size_t(c)] - n.depth[size_t(seed)] + 1;
        return 0;
    };
    auto capped = [&](long d) { return std::min<size_t>(size_t(d), limit == kNoLimit ? kNoLimit : limit + 1); };
    for (size_t y = 0; y < g.height; ++y)
        for (size_t x = 0; x < g.width; ++x) e.filled.at(x, y) = capped(relativeDepth(n.at(x, y))) % 2;
    for (size_t c = 0; c < n.componentCount; ++c) {
        long d = relativeDepth(int(c));
        if (d > 0 && (limit == kNoLimit || size_t(d) <= limit + 1)) ++e.contours;
    }
    return e;
}

// Splits a path into one point list per contour. The closing element adds no point, so the final
// point is there only if the tracer wrote it; expectWellFormed relies on this when it compares
// first and last.
std::vector<std::vector<Point>> subpathsOf(const Path& path)
{
    std::vector<std::vector<Point>> out;
    bool open = false;
    for (const PathElement& e : path.elements()) {
        switch (e.type) {
        case PathElementType::MoveToPoint:
            EXPECT_FALSE(open) << "a subpath was not closed";
            out.push_back({ e.points[0] });
            open = true;
            break;
        case PathElementType::AddLineToPoint:
            out.back().push_back(e.points[0]);
            break;
        case PathElementType::CloseSubpath:
            open = false;
            break;
        default:
            ADD_FAILURE() << "curves in a traced path";
            break;
        }
    }
    EXPECT_FALSE(open);
    return out;
}

// Closed lattice polygons of unit-aligned edges inside the bitmap, ending where they begin.
void expectWellFormed(const Path& path, size_t width, size_t height)
{
    for (const auto& points : subpathsOf(path)) {
        // The smallest contour is a rectangle: four corners plus the repeated start. A fatal
        // assertion here leaves only this helper, and the calling test goes on.
        ASSERT_GE(points.size(), 5u);
        EXPECT_EQ(points.front(), points.back());
        for (size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            EXPECT_EQ(p.x, std::floor(p.x));
            EXPECT_EQ(p.y, std::floor(p.y));
            EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x <= double(width) && p.y <= double(height));
            if (i) {
                EXPECT_TRUE(p.x == points[i - 1].x || p.y == points[i - 1].y) << "diagonal edge";
            }
        }
    }
}

std::string describe(const Grid& g)
{
    std::string s;
    // Counts down so that the top row is printed first. The decrement sits in the condition
    // because y is unsigned and could never fall below 0.
    for (size_t y = g.height; y-- > 0;) {
        for (size_t x = 0; x < g.width; ++x) s += g.at(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// Compares sizes first, then cells as a single boolean, so that a failure prints the two pictures
// instead of a list of bytes.
void expectSameGrid(const Grid& actual, const Grid& expected, const std::string& what)
{
    ASSERT_EQ(actual.cells.size(), expected.cells.size());
    EXPECT_TRUE(actual.cells == expected.cells) << what << "\nexpected:\n"
                                                << describe(expected) << "traced:\n"
                                                << describe(actual);
}

// Bitmaps that exercise holes, islands, corner touches and one-pixel shapes.
std::vector<std::pair<std::string, Grid>> generatedBitmaps()
{
    std::vector<std::pair<std::string, Grid>> out;
    // The seed is fixed so that a failure can be repeated with the same bitmaps. The standard
    // fixes the engine's output but not that of bernoulli_distribution, so another standard
    // library may fill the cells differently.
    std::mt19937 random(20240511);
    for (int i = 0; i < 24; ++i) {
        // Sides run from 1 to 23, and the density cycles through 0.2, 0.4, 0.6 and 0.8, giving
        // anything from scattered dots to areas riddled with holes.
        size_t w = 1 + random() % 23, h = 1 + random() % 23;
        double density = (i % 4 + 1) * 0.2;
        Grid g(w, h);
        std::bernoulli_distribution on(density);
        for (auto& c : g.cells) c = on(random);
        out.emplace_back("random " + std::to_string(i), g);
    }
    Grid checker(9, 7);
    // Matching pixels meet only at corners, so tracing every region sees one joined region, while
    // each seed sees a single pixel.
    for (size_t y = 0; y < 7; ++y)
        for (size_t x = 0; x < 9; ++x) checker.at(x, y) = (x + y) % 2;
    out.emplace_back("checkerboard", checker);
    Grid rings(21, 21);
    // The value is the parity of the distance from the centre, the larger of the two axis
    // distances. Distances 9, 7, 5, 3 and 1 are set, and the border at distance 10 is clear, so
    // the centre pixel lies at depth 10.
    for (size_t y = 0; y < 21; ++y)
        for (size_t x = 0; x < 21; ++x) rings.at(x, y) = std::max(std::labs(long(x) - 10), std::labs(long(y) - 10)) % 2;
    out.emplace_back("rings", rings);
    Grid lines(12, 9);
    for (size_t x = 0; x < 12; ++x) lines.at(x, 4) = 1;
    for (size_t y = 0; y < 9; ++y) lines.at(3, y) = 1;
    for (size_t i = 0; i < 8; ++i) lines.at(4 + i, i) = 1; // a diagonal staircase of corner touches
    out.emplace_back("one-pixel lines", lines);
    Grid column(1, 9), row(9, 1), single(1, 1), full(6, 4), empty(5, 5);
    for (size_t y = 0; y < 9; ++y) column.at(0, y) = y != 4;
    for (size_t x = 0; x < 9; ++x) row.at(x, 0) = x % 3 != 1;
    single.at(0, 0) = 1;
    for (auto& c : full.cells) c = 1;
    out.emplace_back("one pixel wide", column);
    out.emplace_back("one pixel high", row);
    out.emplace_back("one pixel", single);
    out.emplace_back("full", full);
    out.emplace_back("empty", empty);
    return out;
}

const Format kFormats[] = { Format::BGRA, Format::ARGB, Format::Gray1 };
const char* formatName(Format f) { return f == Format::BGRA ? "BGRA" : f == Format::ARGB ? "ARGB" : "Gray1"; }

} // namespace

TEST(ContourTracing, EveryRegionFillsExactlyTheRegionPixels)
{
    for (const auto& [name, grid] : generatedBitmaps())
        for (Format f : kFormats)
            for (size_t limit : { kNoLimit, size_t(0), size_t(1), size_t(2) })
                for (bool invert : { false, true }) {
                    std::string what = name + " " + formatName(f) + " limit "
                        + (limit == kNoLimit ? "none" : std::to_string(limit)) + (invert ? " inverted" : "");
                    auto path = MutablePath::create();
                    ASSERT_TRUE(traceAll(path.get(), grid, f, limit, invert ? unsigned(kCGEBitmapPathInvert) : 0u))
                        << what;
                    expectWellFormed(*path, grid.width, grid.height);
                    Expectation e = expectAll(grid, limit, invert);
                    expectSameGrid(render(*path, grid.width, grid.height), e.filled, what);
                    EXPECT_EQ(subpathsOf(*path).size(), e.contours) << what;
                    // With no limit and no inversion the expected picture must be the input
                    // itself. This checks the nesting model against the bitmap, so an error in the
                    // model shows up as such.
                    if (limit == kNoLimit && !invert) expectSameGrid(e.filled, grid, what + " (reference)");
                }
}

TEST(ContourTracing, SeededRegionFillsItsComponentAndWhatItEncloses)
{
    std::mt19937 random(7);
    for (const auto& [name, grid] : generatedBitmaps()) {
        std::vector<std::pair<size_t, size_t>> seeds;
        // Takes about a third of the matching pixels as seeds. Non-matching cells are skipped
        // because expectSeeded treats matching pixels as the traced class.
        for (size_t i = 0; i < grid.cells.size(); ++i)
            if (grid.cells[i] && random() % 3 == 0) seeds.emplace_back(i % grid.width, i / grid.width);
        for (auto [sx, sy] : seeds)
            for (Format f : kFormats)
                for (size_t limit : { size_t(1), kNoLimit, size_t(0), size_t(2) }) {
                    std::string what = name + " " + formatName(f) + " seed " + std::to_string(sx) + ","
                        + std::to_string(sy) + " limit " + (limit == kNoLimit ? "none" : std::to_string(limit));
                    auto path = MutablePath::create();
                    // The seed has a fractional part to check that any point inside a pixel
                    // selects that pixel, as (sx + 0.7, sy + 0.2) does for (sx, sy).
                    ASSERT_TRUE(traceSeeded(path.get(), grid, f, double(sx) + 0.7, double(sy) + 0.2, limit)) << what;
                    expectWellFormed(*path, grid.width, grid.height);
                    Expectation e = expectSeeded(grid, sx, sy, limit);
                    Grid traced = render(*path, grid.width, grid.height);
                    // A depth limit of 0 still gives the holes met on the way to the outer
                    // boundary, so only the limits that include holes are compared whole.
                    if (limit != 0) {
                        expectSameGrid(traced, e.filled, what);
                        EXPECT_EQ(subpathsOf(*path).size(), e.contours) << what;
                    } else {
                        // Checks one direction only: whatever is painted must lie in the component
                        // or in what it encloses. Pixels of holes may be left open, and the number
                        // of subpaths is not compared.
                        for (size_t i = 0; i < grid.cells.size(); ++i)
                            if (traced.cells[i]) {
                                EXPECT_TRUE(e.filled.cells[i]) << what;
                            }
                    }
                }
    }
}

TEST(ContourTracing, OnePixelGivesItsFourCornersClockwise)
{
    Grid g(3, 3);
    g.at(1, 1) = 1;
    auto path = MutablePath::create();
    ASSERT_TRUE(traceSeeded(path.get(), g, Format::BGRA, 1, 1, kNoLimit));
    // The contour starts at the lower left corner and goes up first, which is clockwise with y up;
    // the start point is written again before the subpath is closed.
    std::vector<Point> expected { { 1, 1 }, { 1, 2 }, { 2, 2 }, { 2, 1 }, { 1, 1 } };
    auto subpaths = subpathsOf(*path);
    ASSERT_EQ(subpaths.size(), 1u);
    EXPECT_EQ(subpaths[0], expected);
    EXPECT_EQ(path->elements().back().type, PathElementType::CloseSubpath);
}

TEST(ContourTracing, CornerTouchesJoinRegionsButNotSeededAreas)
{
    Grid g(4, 4);
    g.at(1, 1) = 1;
    g.at(2, 2) = 1;
    auto seeded = MutablePath::create();
    Rect bounds;
    ASSERT_TRUE(traceSeeded(seeded.get(), g, Format::ARGB, 2, 2, kNoLimit, 0, &bounds));
    EXPECT_EQ(subpathsOf(*seeded).size(), 1u);
    EXPECT_EQ(bounds, Rect(2, 2, 1, 1));

    auto all = MutablePath::create();
    ASSERT_TRUE(traceAll(all.get(), g, Format::ARGB, kNoLimit));
    auto subpaths = subpathsOf(*all);
    ASSERT_EQ(subpaths.size(), 1u);
    // The single contour passes through the shared corner (2, 2) once for each pixel. The last
    // point is left out of the count because it repeats the first, and a contour starting at that
    // corner would otherwise give 3.
    EXPECT_EQ(std::count(subpaths[0].begin(), subpaths[0].end() - 1, Point { 2, 2 }), 2);
}

TEST(ContourTracing, HolesMetOnTheWayComeFirstEvenWithoutDepth)
{
    // A ring with the seed right of its hole: the walk left from the seed meets the hole.
    Grid g(7, 5);
    for (size_t y = 0; y < 5; ++y)
        for (size_t x = 0; x < 7; ++x) g.at(x, y) = !(x == 2 && y == 2);
    for (size_t limit : { size_t(0), size_t(1) }) {
        auto path = MutablePath::create();
        ASSERT_TRUE(traceSeeded(path.get(), g, Format::BGRA, 5, 2, limit));
        auto subpaths = subpathsOf(*path);
        ASSERT_EQ(subpaths.size(), 2u) << limit;
        // The hole's boundary runs counter-clockwise (seen from the region), the outer one
        // clockwise.
        auto area = [](const std::vector<Point>& p) {
            double a = 0;
            // Shoelace sum over consecutive points; the repeated start point supplies the closing
            // edge. With y up, counter-clockwise comes out positive: +1 for the one-pixel hole and
            // -35 for the 7 by 5 outline. Whole-number corners make the exact comparison valid.
            for (size_t i = 0; i + 1 < p.size(); ++i) a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
            return a / 2;
        };
        EXPECT_EQ(area(subpaths[0]), 1);
        EXPECT_EQ(area(subpaths[1]), -35);
    }
}

TEST(ContourTracing, RegionFillingTheBitmapRunsAlongItsBorders)
{
    Grid g(5, 3);
    for (auto& c : g.cells) c = 1;
    auto path = MutablePath::create();
    ASSERT_TRUE(traceAll(path.get(), g, Format::BGRA, kNoLimit));
    auto subpaths = subpathsOf(*path);
    ASSERT_EQ(subpaths.size(), 1u);
    // The border of a 5 by 3 bitmap is 16 pixel edges long, yet only the four corners and the
    // repeated start may appear, so straight runs have to be merged into one line.
    EXPECT_EQ(subpaths[0].size(), 5u);
    EXPECT_TRUE(path->isRect());
}

TEST(ContourTracing, OnePixelWideOrHighBitmapsAreTracedInEveryMode)
{
    for (auto [w, h] : { std::pair<size_t, size_t> { 1, 6 }, { 6, 1 }, { 1, 1 } }) {
        Grid g(w, h);
        for (auto& c : g.cells) c = 1;
        for (Format f : kFormats) {
            auto all = MutablePath::create();
            ASSERT_TRUE(traceAll(all.get(), g, f, kNoLimit));
            EXPECT_EQ(subpathsOf(*all).size(), 1u) << w << "x" << h << " " << formatName(f);
            expectSameGrid(render(*all, w, h), g, "all regions");
            auto seeded = MutablePath::create();
            ASSERT_TRUE(traceSeeded(seeded.get(), g, f, 0, 0, kNoLimit));
            expectSameGrid(render(*seeded, w, h), g, "seeded");
        }
    }
}

TEST(ContourTracing, OneBitPixelsCountFromTheMostSignificantBit)
{
    // Only pixel 0 is set; a seed at pixel 3 traces the clear pixels 1 to 7.
    const uint8_t byte = 0x80;
    auto path = MutablePath::create();
    Rect bounds;
    ASSERT_TRUE(
        CGEPathAddPathsFromGrayscale1Bitmap(path.get(), nullptr, &byte, 8, 1, 1, 3, 0, 0, kNoLimit, 0, &bounds));
    // Seven pixels starting at x = 1. Counting from the least significant bit would make pixel 7
    // the set one and give a rectangle starting at x = 0.
    EXPECT_EQ(bounds, Rect(1, 0, 7, 1));
    EXPECT_EQ(subpathsOf(*path).size(), 1u);
}

TEST(ContourTracing, PixelMatchingFollowsToleranceAndAlphaRules)
{
    // Pixel 0 is the seed (the reference), pixel 1 the candidate: the traced width tells
    // whether the candidate matched. Bytes in memory order blue, green, red, alpha.
    struct Case {
        const char* what;
        uint8_t reference[4];
        uint8_t candidate[4];
        double tolerance;
        unsigned options;
        bool matches;
    };
    // Some numbers behind the cases: an alpha of 20 is 20/255, about 0.078, within 0.1. Grey 60
    // against black is 60/255, about 0.235, beyond 0.2, while 60 against 30 is 30/255, about
    // 0.118, within it.
    const Case cases[] = {
        { "same bytes", { 1, 2, 3, 4 }, { 1, 2, 3, 4 }, 0, 0, true },
        { "one byte off at tolerance 0", { 0, 0, 200, 255 }, { 0, 0, 201, 255 }, 0, 0, false },
        { "one byte off within tolerance", { 0, 0, 200, 255 }, { 0, 0, 201, 255 }, 0.01, 0, true },
        { "everything at 0.999", { 0, 0, 255, 255 }, { 255, 0, 0, 10 }, 0.999, 0, true },
        { "transparent against opaque", { 0, 0, 255, 255 }, { 0, 0, 0, 0 }, 0.5, 0, false },
        { "transparent against mostly transparent", { 0, 0, 20, 20 }, { 0, 0, 0, 0 }, 0.1, 0, true },
        { "transparent pixels match", { 0, 0, 255, 255 }, { 9, 9, 9, 0 }, 0, kCGEBitmapPathTransparentPixelsMatch,
            true },
        { "transparent against transparent", { 0, 0, 0, 0 }, { 7, 7, 7, 0 }, 0, 0, true },
        { "transparent never matches ignoring alpha", { 0, 0, 0, 0 }, { 7, 7, 7, 0 }, 0.5, kCGEBitmapPathIgnoreAlpha,
            false },
        { "half-transparent red against red", { 0, 0, 255, 255 }, { 0, 0, 128, 128 }, 0.1, 0, false },
        { "half-transparent red ignoring alpha", { 0, 0, 255, 255 }, { 0, 0, 128, 128 }, 0.1, kCGEBitmapPathIgnoreAlpha,
            true },
        // Red against red with a quarter of green: lightness and chroma agree, the hue term
        // alone gives a distance of about 0.25.
        { "hue within tolerance", { 0, 0, 255, 255 }, { 0, 64, 255, 255 }, 0.26, 0, true },
        { "hue beyond tolerance", { 0, 0, 255, 255 }, { 0, 64, 255, 255 }, 0.24, 0, false },
        { "gray against black", { 0, 0, 0, 255 }, { 60, 60, 60, 255 }, 0.2, 0, false },
        { "gray against dark gray", { 30, 30, 30, 255 }, { 60, 60, 60, 255 }, 0.2, 0, true },
    };
    for (const Case& c : cases) {
        uint8_t pixels[8];
        std::memcpy(pixels, c.reference, 4);
        std::memcpy(pixels + 4, c.candidate, 4);
        auto path = MutablePath::create();
        Rect bounds;
        ASSERT_TRUE(CGEPathAddPathsFromBGRA8888PremultipliedBitmap(
            path.get(), nullptr, pixels, 2, 1, 8, 0, 0, c.tolerance, kNoLimit, c.options, &bounds));
        // The traced area always contains the seed pixel, so its width is 1 if the candidate was
        // refused and 2 if it joined.
        EXPECT_EQ(bounds.size.width, c.matches ? 2 : 1) << c.what;
        // The same pixels in the other byte order answer the same.
        uint8_t argb[8];
        // Reversing the four bytes turns blue, green, red, alpha into alpha, red, green, blue: k =
        // 0 takes byte 3, the alpha.
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 4; ++k) argb[4 * i + k] = pixels[4 * i + 3 - k];
        auto other = MutablePath::create();
        Rect otherBounds;
        ASSERT_TRUE(CGEPathAddPathsFromARGB8888PremultipliedBitmap(
            other.get(), nullptr, argb, 2, 1, 8, 0, 0, c.tolerance, kNoLimit, c.options, &otherBounds));
        EXPECT_EQ(otherBounds, bounds) << c.what;
    }
}

// The matching rules row by row, a pair on each side of each boundary. Pixels in memory order
// alpha, red, green, blue; the reference is the seed pixel.
TEST(ContourTracing, MatchingRulesHoldOnBothSidesOfEachBoundary)
{
    struct Case {
        const char* what;
        uint8_t reference[4];
        uint8_t candidate[4];
        double tolerance;
        unsigned options;
        bool matches;
    };
    constexpr unsigned kAll = kCGEBitmapPathTransparentPixelsMatch | kCGEBitmapPathIgnoreAlpha;
    // The pairs straddle their limits narrowly: alpha 25/255 is about 0.098 and 27/255 about
    // 0.106, on either side of 0.1. Alphas 255 and 200 differ by 55/255, about 0.216, between 0.2
    // and 0.22; red 157 at alpha 200 is the same full-strength red as 200 at alpha 255 scaled down
    // (200 * 200 / 255), so only alpha separates them.
    const Case cases[] = {
        { "anything at 254.5/255", { 255, 255, 0, 0 }, { 9, 0, 0, 255 }, 254.5 / 255, 0, true },
        { "not just below it", { 255, 255, 0, 0 }, { 9, 0, 0, 255 }, 254.4 / 255, 0, false },
        { "transparent, both options: the transparent rule wins", { 255, 255, 0, 0 }, { 0, 0, 0, 0 }, 0, kAll, true },
        { "transparent against an alpha within d", { 25, 0, 0, 25 }, { 0, 0, 0, 0 }, 0.1, 0, true },
        { "transparent against an alpha beyond d", { 27, 0, 0, 27 }, { 0, 0, 0, 0 }, 0.1, 0, false },
        // The same colour at two alphas: distance 0 once un-premultiplied.
        { "same colour, other alpha, ignoring alpha", { 255, 255, 0, 0 }, { 128, 128, 0, 0 }, 0.01,
            kCGEBitmapPathIgnoreAlpha, true },
        { "exact only at 1/510 even at distance 0", { 200, 100, 100, 100 }, { 100, 50, 50, 50 }, 1.0 / 510,
            kCGEBitmapPathIgnoreAlpha, false },
        { "same grey, other alpha, just above 1/510", { 200, 100, 100, 100 }, { 100, 50, 50, 50 }, 0.003,
            kCGEBitmapPathIgnoreAlpha, true },
        { "alpha difference beyond d", { 255, 200, 0, 0 }, { 200, 157, 0, 0 }, 0.2, 0, false },
        { "alpha difference within d", { 255, 200, 0, 0 }, { 200, 157, 0, 0 }, 0.22, 0, true },
        { "a transparent reference matches what is close in alpha", { 0, 9, 9, 9 }, { 20, 20, 0, 0 }, 0.1, 0, true },
        { "but has no colour to compare ignoring alpha", { 0, 9, 9, 9 }, { 20, 20, 0, 0 }, 0.1,
            kCGEBitmapPathIgnoreAlpha, false },
        // Red against a red with a little blue: hue 0 against 0.974, a difference that wraps to
        // 0.026; the distance is then about 0.157 (0.16 + 1/510 passes, 0.15 + 1/510 does not).
        { "hue difference wraps around", { 255, 255, 0, 0 }, { 255, 255, 0, 40 }, 0.16, 0, true },
        { "hue difference wrapped, beyond", { 255, 255, 0, 0 }, { 255, 255, 0, 40 }, 0.15, 0, false },
    };
    for (const Case& c : cases) {
        uint8_t pixels[8];
        std::memcpy(pixels, c.reference, 4);
        std::memcpy(pixels + 4, c.candidate, 4);
        auto path = MutablePath::create();
        Rect bounds;
        ASSERT_TRUE(CGEPathAddPathsFromARGB8888PremultipliedBitmap(
            path.get(), nullptr, pixels, 2, 1, 8, 0, 0, c.tolerance, kNoLimit, c.options, &bounds));
        EXPECT_EQ(bounds.size.width, c.matches ? 2 : 1) << c.what;
    }
}

TEST(ContourTracing, TransformAndBoundsApplyToEveryPoint)
{
    Grid g(4, 3);
    g.at(1, 0) = g.at(2, 0) = g.at(2, 1) = 1;
    AffineTransform t { 2, 0, 0, 3, 10, 20 };
    // Starts with a rectangle far from the result, so bounds that were merged with the old value
    // instead of replaced would show up below.
    Rect bounds(-1, -1, 0, 0);
    auto withBounds = MutablePath::create();
    ASSERT_TRUE(traceSeeded(withBounds.get(), g, Format::BGRA, 2, 1, kNoLimit, 0, &bounds, &t));
    // The three pixels span (1, 0) to (3, 2). The transform maps x to 2x + 10 and y to 3y + 20,
    // giving (12, 20) to (16, 26), that is 4 wide and 6 high.
    EXPECT_EQ(bounds, Rect(12, 20, 4, 6));
    auto without = MutablePath::create();
    ASSERT_TRUE(traceSeeded(without.get(), g, Format::BGRA, 2, 1, kNoLimit, 0, nullptr, &t));
    EXPECT_TRUE(withBounds->equalToPath(*without));
    EXPECT_EQ(without->boundingBox(), bounds);
}

TEST(ContourTracing, BadInputAnswersWithoutTouchingThePath)
{
    Grid g(4, 4);
    g.at(1, 1) = 1;
    Pixels p = pixelsOf(g, Format::BGRA);
    uint32_t red = matchingColor(Format::BGRA);
    auto path = MutablePath::create();
    // An arbitrary value shared by the calls below and compared at the end, so a write to bounds
    // by one of them is caught. Among the seeds, -0.5 would become pixel 0 if it were truncated
    // before the range check, 4 is the first position past the last pixel, and 1e300 and NaN have
    // no valid integer value.
    Rect bounds(7, 7, 7, 7);
    // No path: false.
    EXPECT_FALSE(CGEPathAddPathsFromBGRA8888PremultipliedBitmap(
        nullptr, nullptr, p.bytes.data(), 4, 4, p.bytesPerRow, 1, 1, 0, kNoLimit, 0, &bounds));
    // Seeds outside the bitmap, negative ones included: true, nothing added, bounds untouched.
    for (auto [x, y] :
        { std::pair<double, double> { -0.5, 1 }, { 1, -3 }, { 4, 0 }, { 0, 4 }, { 1e300, 0 }, { std::nan(""), 0 } })
        EXPECT_TRUE(CGEPathAddPathsFromBGRA8888PremultipliedBitmap(
            path.get(), nullptr, p.bytes.data(), 4, 4, p.bytesPerRow, x, y, 0, kNoLimit, 0, &bounds));
    // Empty bitmaps: true.
    EXPECT_TRUE(CGEPathAddColoredPathsFromBGRA8888PremultipliedBitmap(
        path.get(), nullptr, nullptr, 0, 0, 0, &red, 0, kNoLimit, 0, &bounds));
    // Zero height is enough to count as empty, even though the width is 5 and the pixel pointer is
    // null; a null pointer is refused only when there are pixels to read.
    EXPECT_TRUE(
        CGEPathAddColoredPathsFromGrayscale1Bitmap(path.get(), nullptr, nullptr, 5, 0, 1, 1, 0, kNoLimit, 0, &bounds));
    // No pixels, no colour, rows shorter than the width, sizes that cannot be addressed: false.
    EXPECT_FALSE(CGEPathAddPathsFromBGRA8888PremultipliedBitmap(
        path.get(), nullptr, nullptr, 4, 4, 16, 1, 1, 0, kNoLimit, 0, &bounds));
    EXPECT_FALSE(CGEPathAddColoredPathsFromARGB8888PremultipliedBitmap(
        path.get(), nullptr, p.bytes.data(), 4, 4, p.bytesPerRow, nullptr, 0, kNoLimit, 0, &bounds));
    // Four pixels of four bytes need 16 bytes per row, and 15 is one short.
    EXPECT_FALSE(CGEPathAddPathsFromBGRA8888PremultipliedBitmap(
        path.get(), nullptr, p.bytes.data(), 4, 4, 15, 1, 1, 0, kNoLimit, 0, &bounds));
    // Seventeen one-bit pixels need (17 + 7) / 8 = 3 bytes per row, and only 2 are given.
    EXPECT_FALSE(CGEPathAddColoredPathsFromGrayscale1Bitmap(
        path.get(), nullptr, p.bytes.data(), 17, 2, 2, 1, 0, kNoLimit, 0, &bounds));
    // Four times this width overflows size_t and wraps to 4 below 2^N, which is still less than
    // the row length given. A plain comparison of the wrapped product would accept the bitmap, so
    // the overflow itself has to be detected.
    EXPECT_FALSE(CGEPathAddColoredPathsFromBGRA8888PremultipliedBitmap(path.get(), nullptr, p.bytes.data(),
        std::numeric_limits<size_t>::max() / 2, 4, std::numeric_limits<size_t>::max(), &red, 0, kNoLimit, 0, &bounds));
    // Nothing of the colour: true, nothing added.
    uint32_t green;
    const uint8_t greenBytes[4] = { 0, 255, 0, 255 };
    std::memcpy(&green, greenBytes, 4);
    EXPECT_TRUE(CGEPathAddColoredPathsFromBGRA8888PremultipliedBitmap(
        path.get(), nullptr, p.bytes.data(), 4, 4, p.bytesPerRow, &green, 0, kNoLimit, 0, &bounds));
    EXPECT_TRUE(path->isEmpty());
    EXPECT_EQ(bounds, Rect(7, 7, 7, 7));
}

TEST(ContourTracing, LargeDeeplyNestedBitmapIsTracedWithoutRecursion)
{
    // 600 nested square rings and, beside them, a one-pixel-wide serpentine whose boundary is
    // one contour more than a million pixel edges long.
    const size_t size = 1200;
    Grid g(2 * size, size);
    for (size_t y = 0; y < size; ++y) {
        for (size_t x = 0; x < size; ++x) {
            // Odd distances from the centre are set. Distance 600 occurs only in the first row and
            // column, which are clear and belong to the outside, so the rings alternate from
            // distance 599 down to the centre.
            long d = std::max(std::labs(long(x) - long(size / 2)), std::labs(long(y) - long(size / 2)));
            g.at(x, y) = d % 2;
        }
        // Rows two apart joined alternately at the right and the left end.
        const size_t x0 = size + 1, x1 = 2 * size - 2;
        for (size_t x = x0; x <= x1; ++x) {
            size_t lane = y % 4;
            // Lanes 0 and 2 are full rows, lane 1 keeps only the right end and lane 3 only the
            // left end, which makes one winding strip. Clear columns at x = 1200 and x = 2399 keep
            // it apart from the rings and open each gap to the outside, so it has no holes.
            g.at(x, y) = lane == 0 || lane == 2 || (lane == 1 && x == x1) || (lane == 3 && x == x0);
        }
    }
    auto path = MutablePath::create();
    ASSERT_TRUE(traceAll(path.get(), g, Format::BGRA, kNoLimit));
    expectSameGrid(render(*path, g.width, g.height), g, "large");
    // Distance 599 has depth 1 and the centre pixel depth 600, so the rings give 600 contours and
    // the serpentine one more, 601 in all.
    EXPECT_EQ(subpathsOf(*path).size(), expectAll(g, kNoLimit, false).contours);
}
