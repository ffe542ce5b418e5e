#include "basekit/graphics/CGEBitmapContour.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

// The contour tracer. One engine, written once over a pixel reader (how a pixel of the format
// is classified); the readers are the only thing that differs between the formats.
//
// Classes. The reader sorts pixels into the *traced* class and the rest. The follower walks
// pixel edges with traced pixels on its right, so traced pixels are joined through edges only
// and the others through edges and corners. From a seed the matching pixels are traced (the
// seed's region is joined through edges); for every region the non-matching pixels are traced,
// so the regions themselves are joined through corners too (kCGEBitmapPathInvert swaps them).
//
// Marks. Every vertical pixel edge has one byte: the level value (1 or 2, alternating with the
// nesting depth) of the contour that walked it, or 0. Each edge between the classes belongs to
// exactly one contour, and a row scan crosses only vertical edges, so these bytes are all the
// scan needs to know where it is: crossing an edge of the contour around the current area leads
// out, crossing an edge of the other level value leads into a contour one level deeper, and an
// unmarked edge between the classes belongs to a contour not traced yet.
//
// Nothing recurses: the follower and the scans are loops, and the only memory taken is the
// mark bytes ((width + 1) × height).

namespace {

// The stepping constants of one-bit pixels: the module initialiser sets them before any call.
struct Grayscale1Stepping {
    size_t bytesPerStep;
    unsigned bitsPerByte;
    unsigned highestBitIndex;
    unsigned lowestBitIndex;
};
Grayscale1Stepping gGrayscale1Stepping;

__attribute__((constructor)) void CGEBitmapContourInitialize() { gGrayscale1Stepping = { 1, 8, 7, 0 }; }

struct Bitmap {
    const uint8_t* base;
    size_t width;
    size_t height;
    size_t bytesPerRow;
    // Rows are stored top row first; y counts up from the last row.
    const uint8_t* row(size_t y) const { return base + (height - 1 - y) * bytesPerRow; }
};

// Lightness, chroma and hue of un-premultiplied colour ratios.
struct ColorFacts {
    double chroma = 0, lightness = 0, hue = 0;
};

ColorFacts colorFacts(double r, double g, double b)
{
    ColorFacts f;
    double mx = std::max({ r, g, b });
    double mn = std::min({ r, g, b });
    f.chroma = mx - mn;
    f.lightness = (mx + mn) / 2;
    if (f.chroma == 0) return f;
    double h;
    if (r >= g && r >= b) {
        h = (g - b) / f.chroma;
        if (h < 0) h += 6;
    } else if (g >= b) {
        h = (b - r) / f.chroma + 2;
    } else {
        h = (r - g) / f.chroma + 4;
    }
    f.hue = h / 6;
    return f;
}

constexpr double kMatchEverything = 0.9980392156862745; // 254.5 / 255
constexpr double kExactOnly = 0.00196078431372549; // 1 / 510

// 32-bit premultiplied pixels; A, R, G, B are the byte positions of the components in memory.
template <int A, int R, int G, int B> class Reader32 {
public:
    Reader32(
        const Bitmap& bitmap, const uint8_t reference[4], double tolerance, unsigned options, bool tracedWhenMatching)
        : bitmap_(bitmap)
        , tolerance_(std::clamp(std::isnan(tolerance) ? 0.0 : tolerance, 0.0, 1.0))
        , distance_(tolerance_ + 1.0 / 510)
        , transparentMatch_(options & kCGEBitmapPathTransparentPixelsMatch)
        , ignoreAlpha_(options & kCGEBitmapPathIgnoreAlpha)
        , tracedWhenMatching_(tracedWhenMatching)
    {
        std::memcpy(&reference_, reference, 4);
        referenceAlpha_ = reference[A];
        // A transparent reference has no colour to compare with unless it is all zero; the
        // ratios would not be numbers, and nothing matches it by colour.
        referenceHasColor_ = referenceAlpha_ != 0 || reference_ == 0;
        if (referenceAlpha_ != 0)
            referenceFacts_ = colorFacts(double(reference[R]) / referenceAlpha_, double(reference[G]) / referenceAlpha_,
                double(reference[B]) / referenceAlpha_);
        for (auto& e : cache_) e.valid = false;
    }

    // Whether pixel (x, y), inside the bitmap, belongs to the traced class.
    bool traced(size_t x, size_t y) { return matches(bitmap_.row(y) + 4 * x) == tracedWhenMatching_; }

    static void referenceOfPixel(const Bitmap& bitmap, size_t x, size_t y, uint8_t out[4])
    {
        std::memcpy(out, bitmap.row(y) + 4 * x, 4);
    }

private:
    bool matches(const uint8_t* p)
    {
        if (tolerance_ >= kMatchEverything) return true;
        uint32_t value;
        std::memcpy(&value, p, 4);
        if (value == reference_) return true;
        uint8_t alpha = p[A];
        if (alpha == 0) {
            if (transparentMatch_) return true;
            if (ignoreAlpha_) return false;
            if (referenceAlpha_ == 0) return true;
            return referenceAlpha_ / 255.0 <= distance_;
        }
        if (tolerance_ <= kExactOnly) return false;
        if (!ignoreAlpha_) {
            if (std::abs(int(alpha) - int(referenceAlpha_)) / 255.0 > distance_) return false;
            if (referenceAlpha_ == 0) return true;
        }
        // The colour distance is the slow part; neighbouring pixels repeat colours, so answers
        // are kept in a small table by value.
        Entry& e = cache_[(value * 2654435761u) >> 24];
        if (e.valid && e.value == value) return e.match;
        e.valid = true;
        e.value = value;
        e.match = colorMatches(p, alpha);
        return e.match;
    }

    bool colorMatches(const uint8_t* p, uint8_t alpha) const
    {
        if (!referenceHasColor_) return false;
        ColorFacts f = colorFacts(double(p[R]) / alpha, double(p[G]) / alpha, double(p[B]) / alpha);
        const ColorFacts& r = referenceFacts_;
        double hueTerm = 0;
        if (f.chroma > 1.0 / 510 && r.chroma > 1.0 / 510) {
            double delta = std::abs(f.hue - r.hue);
            if (delta > 1.0 / 6) delta = delta <= 5.0 / 6 ? 1.0 / 6 : 1 - delta;
            hueTerm = 36 * f.chroma * r.chroma * delta * delta;
        }
        double dl = f.lightness - r.lightness;
        double dc = f.chroma - r.chroma;
        return std::sqrt(dl * dl + 0.75 * dc * dc + hueTerm) <= distance_;
    }

    struct Entry {
        uint32_t value;
        bool valid;
        bool match;
    };

    const Bitmap& bitmap_;
    double tolerance_;
    double distance_;
    bool transparentMatch_;
    bool ignoreAlpha_;
    bool tracedWhenMatching_;
    uint32_t reference_ = 0;
    uint8_t referenceAlpha_ = 0;
    bool referenceHasColor_ = true;
    ColorFacts referenceFacts_;
    Entry cache_[256];
};

using ReaderARGB = Reader32<0, 1, 2, 3>;
using ReaderBGRA = Reader32<3, 2, 1, 0>;

// One bit per pixel, the leftmost pixel in the most significant bit.
class ReaderGray1 {
public:
    ReaderGray1(const Bitmap& bitmap, unsigned referenceBit, bool tracedWhenMatching)
        : bitmap_(bitmap)
        , reference_(referenceBit & 1)
        , tracedWhenMatching_(tracedWhenMatching)
        , byteShift_(unsigned(std::countr_zero(gGrayscale1Stepping.bitsPerByte)))
        , bitMask_(gGrayscale1Stepping.bitsPerByte - 1)
        , bytesPerStep_(gGrayscale1Stepping.bytesPerStep)
        , highest_(gGrayscale1Stepping.highestBitIndex)
    {
    }

    bool traced(size_t x, size_t y) { return (bit(x, y) == reference_) == tracedWhenMatching_; }

    static unsigned bit(const Bitmap& bitmap, size_t x, size_t y)
    {
        const Grayscale1Stepping& s = gGrayscale1Stepping;
        return (bitmap.row(y)[x / s.bitsPerByte * s.bytesPerStep] >> (s.highestBitIndex - x % s.bitsPerByte)) & 1;
    }

private:
    unsigned bit(size_t x, size_t y) const
    {
        return (bitmap_.row(y)[(x >> byteShift_) * bytesPerStep_] >> (highest_ - (x & bitMask_))) & 1;
    }

    const Bitmap& bitmap_;
    unsigned reference_;
    bool tracedWhenMatching_;
    unsigned byteShift_;
    size_t bitMask_;
    size_t bytesPerStep_;
    unsigned highest_;
};

// MARK: Output

struct LatticePoint {
    uint64_t x, y;
};

enum SinkEvent { SinkStart = 0, SinkContourBegins = 1, SinkContourEnds = 2, SinkEnd = 3, SinkBufferFull = 4 };

// What the exported functions do with the points: subpaths of the caller's path, and the bounds.
struct PathBuilder {
    plat::MutablePath* path;
    const plat::AffineTransform* transform;
    plat::Rect* bounds;
    bool boundsStarted = false;
    bool subpathStarted = false;

    void add(const LatticePoint& q)
    {
        plat::Point p { double(q.x), double(q.y) };
        if (bounds) {
            if (transform) {
                const plat::AffineTransform& t = *transform;
                p = { t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty };
            }
            addPoint(p, nullptr);
            if (!boundsStarted) {
                *bounds = plat::Rect(p.x, p.y, 0, 0);
                boundsStarted = true;
            } else {
                double x0 = std::min(bounds->origin.x, p.x), y0 = std::min(bounds->origin.y, p.y);
                double x1 = std::max(bounds->origin.x + bounds->size.width, p.x);
                double y1 = std::max(bounds->origin.y + bounds->size.height, p.y);
                *bounds = plat::Rect(x0, y0, x1 - x0, y1 - y0);
            }
        } else {
            addPoint(p, transform);
        }
    }

    void addPoint(plat::Point p, const plat::AffineTransform* t)
    {
        if (subpathStarted) {
            path->addLineToPoint(p, t);
        } else {
            path->moveToPoint(p, t);
            subpathStarted = true;
        }
    }

    static void sink(const LatticePoint* points, size_t count, int /*levelTag*/, int event, void* context)
    {
        auto* builder = static_cast<PathBuilder*>(context);
        if (event == SinkContourBegins || event == SinkBufferFull || event == SinkContourEnds)
            for (size_t i = 0; i < count; ++i) builder->add(points[i]);
        if (event == SinkContourEnds) {
            builder->path->closeSubpath();
            builder->subpathStarted = false;
        }
    }
};

using SinkFunction = void (*)(const LatticePoint* points, size_t count, int levelTag, int event, void* context);

// Points leave in batches of 32, so the receiver is fed without a growing buffer. The end event
// goes out on every way out once the start went out.
class PointSink {
public:
    PointSink(SinkFunction function, void* context)
        : function_(function)
        , context_(context)
    {
        function_(nullptr, 0, 0, SinkStart, context_);
    }
    ~PointSink() { function_(nullptr, 0, 0, SinkEnd, context_); }
    PointSink(const PointSink&) = delete;
    PointSink& operator=(const PointSink&) = delete;

    void begin(int tag)
    {
        count_ = 0;
        function_(nullptr, 0, tag, SinkContourBegins, context_);
    }
    void add(int64_t x, int64_t y, int tag)
    {
        buffer_[count_++] = { uint64_t(x), uint64_t(y) };
        if (count_ == kCapacity) {
            function_(buffer_, count_, tag, SinkBufferFull, context_);
            count_ = 0;
        }
    }
    void end(int tag)
    {
        function_(buffer_, count_, tag, SinkContourEnds, context_);
        count_ = 0;
    }

private:
    static constexpr size_t kCapacity = 512 / sizeof(LatticePoint);
    SinkFunction function_;
    void* context_;
    LatticePoint buffer_[kCapacity];
    size_t count_ = 0;
};

// MARK: The engine

enum Direction : int { Up = 0, Right = 1, Down = 2, Left = 3 };
constexpr int kStepX[4] = { 0, 1, 0, -1 };
// The two pixels ahead of a vertex (x, y) for each direction: ahead-left and ahead-right, as
// offsets from the vertex to the pixel whose lower-left corner it would be.
constexpr int kAheadLeftX[4] = { -1, 0, 0, -1 };
constexpr int kAheadLeftY[4] = { 0, 0, -1, -1 };
constexpr int kAheadRightX[4] = { 0, 0, -1, -1 };
constexpr int kAheadRightY[4] = { 0, -1, -1, 0 };

constexpr uint8_t levelValue(size_t depth) { return depth % 2 == 0 ? 1 : 2; }

struct ContourFacts {
    int64_t turns = 0;
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The leftmost vertical edge the contour has in the row of its start vertex.
    int64_t startRowMinX = 0;
    bool ok = true;
};

template <class Reader> class Tracer {
public:
    Tracer(Reader& reader, const Bitmap& bitmap, uint8_t* marks, PointSink& sink, bool borderTraced)
        : reader_(reader)
        , width_(int64_t(bitmap.width))
        , height_(int64_t(bitmap.height))
        , marks_(marks)
        , sink_(sink)
        , borderTraced_(borderTraced)
    {
        // Every directed edge is walked at most once per contour.
        stepLimit_ = 2 * ((width_ + 1) * height_ + width_ * (height_ + 1)) + 8;
    }

    bool traced(int64_t x, int64_t y)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return borderTraced_;
        return reader_.traced(size_t(x), size_t(y));
    }

    // Follows one contour from the vertex (x, y) in direction `start` (the edge walked first
    // has a traced pixel on its right and the other class on its left). The walked vertical
    // edges are marked with `level`; with `output` the turning vertices go to the sink.
    ContourFacts follow(
        int64_t startX, int64_t startY, Direction start, uint8_t level, bool output, int beginTag, bool tagByTurns)
    {
        ContourFacts facts;
        facts.minX = facts.maxX = startX;
        facts.minY = facts.maxY = startY;
        facts.startRowMinX = startX;
        if (output) {
            sink_.begin(beginTag);
            sink_.add(startX, startY, beginTag);
        }
        int64_t x = startX, y = startY;
        int dir = start;
        for (int64_t steps = 0;; ++steps) {
            if (steps > stepLimit_) {
                facts.ok = false;
                break;
            }
            if (dir == Up) {
                if (y == startY) facts.startRowMinX = std::min(facts.startRowMinX, x);
                marks_[size_t(y * (width_ + 1) + x)] = level;
                ++y;
            } else if (dir == Down) {
                --y;
                if (y == startY) facts.startRowMinX = std::min(facts.startRowMinX, x);
                marks_[size_t(y * (width_ + 1) + x)] = level;
            } else {
                x += kStepX[dir];
            }
            facts.minX = std::min(facts.minX, x);
            facts.maxX = std::max(facts.maxX, x);
            facts.minY = std::min(facts.minY, y);
            facts.maxY = std::max(facts.maxY, y);

            bool aheadRight = traced(x + kAheadRightX[dir], y + kAheadRightY[dir]);
            int next;
            if (!aheadRight)
                next = (dir + 1) & 3;
            else if (traced(x + kAheadLeftX[dir], y + kAheadLeftY[dir]))
                next = (dir + 3) & 3;
            else
                next = dir;
            if (next != dir) facts.turns += next == ((dir + 1) & 3) ? 1 : -1;
            if (x == startX && y == startY && next == start) break;
            if (output && next != dir) sink_.add(x, y, beginTag);
            dir = next;
        }
        if (output) {
            // The point list ends where it began, so the close draws no diagonal.
            int endTag = tagByTurns ? (facts.turns >= 0 ? 0 : 1) : beginTag;
            sink_.add(startX, startY, endTag);
            sink_.end(endTag);
        }
        return facts;
    }

    // Scans pixel rows [y0, y1] from right to left over the vertical edges xRight down to
    // xLeft + 1, tracing every contour not traced yet whose depth the limit allows, as the scan
    // meets it. `seeded`: each run starts outside the traced outer boundary (nothing outside it
    // is traced) and the area inside it is depth 1; otherwise a run starts in the traced class
    // outside every region at depth 0.
    bool scan(int64_t y0, int64_t y1, int64_t xRight, int64_t xLeft, size_t depthLimit, bool seeded)
    {
        for (int64_t y = y0; y <= y1; ++y) {
            size_t depth = 0;
            bool areaTraced = true;
            // Skipping: only marks are looked at, until the next marked edge; then the scan is
            // at `resumeDepth` in an area of class `resumeTraced`.
            bool skipping = seeded;
            size_t resumeDepth = 1;
            bool resumeTraced = true;
            const uint8_t* rowMarks = marks_ + size_t(y * (width_ + 1));
            for (int64_t x = xRight; x > xLeft; --x) {
                uint8_t mark = rowMarks[x];
                if (skipping) {
                    if (mark) {
                        skipping = false;
                        depth = resumeDepth;
                        areaTraced = resumeTraced;
                    }
                    continue;
                }
                bool leftTraced = traced(x - 1, y);
                if (leftTraced == areaTraced) continue;
                if (mark == 0) {
                    // A contour one level deeper, met for the first time.
                    ContourFacts facts = areaTraced
                        ? follow(x, y, Up, levelValue(depth), true, int(depth), false)
                        : follow(x, y + 1, Down, levelValue(depth), true, int(depth), false);
                    if (!facts.ok) return false;
                    mark = levelValue(depth);
                }
                if (depth > 0 && mark == levelValue(depth - 1)) {
                    // Out through the contour around the area.
                    --depth;
                    areaTraced = leftTraced;
                    if (seeded && depth == 0) {
                        skipping = true;
                        resumeDepth = 1;
                        resumeTraced = true;
                    }
                } else if (depth + 1 > depthLimit) {
                    // In, but nothing inside may be traced: on to its far side.
                    skipping = true;
                    resumeDepth = depth;
                    resumeTraced = areaTraced;
                } else {
                    ++depth;
                    areaTraced = leftTraced;
                }
            }
        }
        return true;
    }

    // The seed's region: its outer boundary (and the holes met on the way there), then its
    // holes and what lies in them down to the depth limit.
    bool traceSeeded(int64_t seedX, int64_t seedY, size_t depthLimit)
    {
        int64_t x = seedX;
        const int64_t y = seedY;
        while (x > 0 && traced(x - 1, y)) --x;
        ContourFacts outer;
        for (;;) {
            ContourFacts facts = follow(x, y, Up, levelValue(0), true, -1, true);
            if (!facts.ok) return false;
            if (facts.turns >= 0) {
                outer = facts;
                break;
            }
            // A hole of the region: marked as one for the hole search, then on to the left of
            // it, where the region goes on (the hole's leftmost edge in this row has a region
            // pixel on its left).
            if (depthLimit > 0 && !follow(x, y, Up, levelValue(1), false, 0, false).ok) return false;
            int64_t next = facts.startRowMinX - 1;
            if (next < 0 || next >= x || !traced(next, y)) return false;
            x = next;
            while (x > 0 && traced(x - 1, y)) --x;
        }
        if (depthLimit == 0) return true;
        // Holes need a row and a column of the region on each side.
        if (outer.maxX - outer.minX < 2 || outer.maxY - outer.minY < 2) return true;
        return scan(outer.minY + 1, outer.maxY - 2, outer.maxX, outer.minX, depthLimit, true);
    }

    bool traceAllRegions(size_t depthLimit) { return scan(0, height_ - 1, width_, 0, depthLimit, false); }

private:
    Reader& reader_;
    int64_t width_, height_;
    uint8_t* marks_;
    PointSink& sink_;
    bool borderTraced_;
    int64_t stepLimit_ = 0;
};

// MARK: Calls

struct Call {
    plat::MutablePath* path;
    const plat::AffineTransform* transform;
    const void* data;
    size_t width, height, bytesPerRow;
    size_t depthLimit;
    unsigned options;
    plat::Rect* bounds;
};

// The seed rounded down, when it lies in the bitmap.
bool seedInBitmap(double seedX, double seedY, size_t width, size_t height, size_t& x, size_t& y)
{
    double fx = std::floor(seedX), fy = std::floor(seedY);
    if (!(fx >= 0) || !(fy >= 0) || fx >= double(width) || fy >= double(height)) return false;
    x = size_t(fx);
    y = size_t(fy);
    return x < width && y < height;
}

bool layoutUsable(const Call& c, size_t bitsPerPixel)
{
    if (!c.data) return false;
    size_t rowBits = 0, total = 0, marks = 0;
    if (__builtin_mul_overflow(c.width, bitsPerPixel, &rowBits)) return false;
    if (c.bytesPerRow < rowBits / 8 + (rowBits % 8 ? 1 : 0)) return false;
    if (__builtin_mul_overflow(c.bytesPerRow, c.height, &total)) return false;
    if (__builtin_mul_overflow(c.width + 1, c.height, &marks)) return false;
    // Coordinates are signed 64-bit inside the tracer.
    return c.width < size_t(std::numeric_limits<int64_t>::max() / 4)
        && c.height < size_t(std::numeric_limits<int64_t>::max() / 4)
        && marks < size_t(std::numeric_limits<int64_t>::max() / 4);
}

// Sets up the marks and the sink, and runs the reader's trace.
template <class Reader>
bool run(const Call& c, Reader& reader, const Bitmap& bitmap, bool allRegions, size_t seedX, size_t seedY)
{
    // One byte per vertical pixel edge, zeroed.
    size_t count = (c.width + 1) * c.height;
    std::unique_ptr<uint8_t, decltype(&std::free)> marks(
        static_cast<uint8_t*>(std::calloc(count ? count : 1, 1)), &std::free);
    if (!marks) return false;
    try {
        PathBuilder builder { c.path, c.transform, c.bounds };
        PointSink sink(&PathBuilder::sink, &builder);
        // For every region the area outside the bitmap belongs to the traced class, so
        // outlines of regions at the border run along it.
        Tracer<Reader> tracer(reader, bitmap, marks.get(), sink, allRegions);
        return allRegions ? tracer.traceAllRegions(c.depthLimit)
                          : tracer.traceSeeded(int64_t(seedX), int64_t(seedY), c.depthLimit);
    } catch (const std::bad_alloc&) {
        // The path could not grow: what was added stays, the call fails.
        return false;
    }
}

template <class Reader>
bool trace32(const Call& c, const uint32_t* color, double seedXIn, double seedYIn, double tolerance)
{
    if (!c.path) return false;
    size_t seedX = 0, seedY = 0;
    if (!color && !seedInBitmap(seedXIn, seedYIn, c.width, c.height, seedX, seedY)) return true;
    if (color && (c.width == 0 || c.height == 0)) return true;
    if (!layoutUsable(c, 32)) return false;
    Bitmap bitmap { static_cast<const uint8_t*>(c.data), c.width, c.height, c.bytesPerRow };
    uint8_t reference[4];
    if (color)
        std::memcpy(reference, color, 4);
    else
        Reader::referenceOfPixel(bitmap, seedX, seedY, reference);
    bool allRegions = color || (c.options & kCGEBitmapPathAllRegions);
    bool tracedWhenMatching = allRegions ? (c.options & kCGEBitmapPathInvert) != 0 : true;
    Reader reader(bitmap, reference, tolerance, c.options & 0xF, tracedWhenMatching);
    return run(c, reader, bitmap, allRegions, seedX, seedY);
}

bool traceGray1(const Call& c, const unsigned* color, double seedXIn, double seedYIn)
{
    if (!c.path) return false;
    size_t seedX = 0, seedY = 0;
    if (!color && !seedInBitmap(seedXIn, seedYIn, c.width, c.height, seedX, seedY)) return true;
    if (color && (c.width == 0 || c.height == 0)) return true;
    if (!layoutUsable(c, 1)) return false;
    Bitmap bitmap { static_cast<const uint8_t*>(c.data), c.width, c.height, c.bytesPerRow };
    unsigned reference = color ? (*color & 1) : ReaderGray1::bit(bitmap, seedX, seedY);
    unsigned options = c.options & (kCGEBitmapPathAllRegions | kCGEBitmapPathInvert);
    bool allRegions = color || (options & kCGEBitmapPathAllRegions);
    bool tracedWhenMatching = allRegions ? (options & kCGEBitmapPathInvert) != 0 : true;
    ReaderGray1 reader(bitmap, reference, tracedWhenMatching);
    return run(c, reader, bitmap, allRegions, seedX, seedY);
}

} // namespace

bool CGEPathAddPathsFromARGB8888PremultipliedBitmap(plat::MutablePath* path, const plat::AffineTransform* transform,
    const void* data, size_t width, size_t height, size_t bytesPerRow, double seedX, double seedY, double tolerance,
    size_t depthLimit, unsigned options, plat::Rect* bounds)
{
    Call c { path, transform, data, width, height, bytesPerRow, depthLimit, options, bounds };
    return trace32<ReaderARGB>(c, nullptr, seedX, seedY, tolerance);
}

bool CGEPathAddPathsFromBGRA8888PremultipliedBitmap(plat::MutablePath* path, const plat::AffineTransform* transform,
    const void* data, size_t width, size_t height, size_t bytesPerRow, double seedX, double seedY, double tolerance,
    size_t depthLimit, unsigned options, plat::Rect* bounds)
{
    Call c { path, transform, data, width, height, bytesPerRow, depthLimit, options, bounds };
    return trace32<ReaderBGRA>(c, nullptr, seedX, seedY, tolerance);
}

bool CGEPathAddPathsFromGrayscale1Bitmap(plat::MutablePath* path, const plat::AffineTransform* transform,
    const void* data, size_t width, size_t height, size_t bytesPerRow, double seedX, double seedY, double /*tolerance*/,
    size_t depthLimit, unsigned options, plat::Rect* bounds)
{
    Call c { path, transform, data, width, height, bytesPerRow, depthLimit, options, bounds };
    return traceGray1(c, nullptr, seedX, seedY);
}

bool CGEPathAddColoredPathsFromARGB8888PremultipliedBitmap(plat::MutablePath* path,
    const plat::AffineTransform* transform, const void* data, size_t width, size_t height, size_t bytesPerRow,
    const uint32_t* color, double tolerance, size_t depthLimit, unsigned options, plat::Rect* bounds)
{
    if (!color) return false;
    Call c { path, transform, data, width, height, bytesPerRow, depthLimit, options, bounds };
    return trace32<ReaderARGB>(c, color, 0, 0, tolerance);
}

bool CGEPathAddColoredPathsFromBGRA8888PremultipliedBitmap(plat::MutablePath* path,
    const plat::AffineTransform* transform, const void* data, size_t width, size_t height, size_t bytesPerRow,
    const uint32_t* color, double tolerance, size_t depthLimit, unsigned options, plat::Rect* bounds)
{
    if (!color) return false;
    Call c { path, transform, data, width, height, bytesPerRow, depthLimit, options, bounds };
    return trace32<ReaderBGRA>(c, color, 0, 0, tolerance);
}

bool CGEPathAddColoredPathsFromGrayscale1Bitmap(plat::MutablePath* path, const plat::AffineTransform* transform,
    const void* data, size_t width, size_t height, size_t bytesPerRow, unsigned color, double /*tolerance*/,
    size_t depthLimit, unsigned options, plat::Rect* bounds)
{
    Call c { path, transform, data, width, height, bytesPerRow, depthLimit, options, bounds };
    return traceGray1(c, &color, 0, 0);
}
