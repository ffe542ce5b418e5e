/*
 * Checks image clipping, the stepping of lines and paths onto a grid, path conversion in both
 * directions, and pointer lifetimes. The clipping tests draw a red square, cut or crop it with a
 * disc and read single pixels back as alpha. The stepping tests start a path with a move, let the
 * function under test append to it and compare the line ends that follow. The pointer tests count
 * disposer calls as a pool drains and watch retain counts as keys enter and leave a dictionary.
 */
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTNSImage.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/core/NSBezierPath+BTCGPath.h"
#include "paintkit/core/NSBezierPath+BTPixelization.h"
#include "paintkit/core/NSImage+BTClipping.h"
#include "paintkit/core/NSImageRep+BTImage.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Value.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace plat;

namespace {

// A 100 × 100 image, opaque red everywhere.
Ref<PlatformImage> redSquare()
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(100, 100));
    layer->CGContext()->setRGBFillColor(1, 0, 0, 1);
    layer->CGContext()->fillRect(Rect(0, 0, 100, 100));
    // A bitmap of its own, so the result does not depend on the layer staying alive.
    auto image = BT_imageWithBTCGImage(layer.get());
    EXPECT_TRUE(image->lockFocus());
    image->unlockFocus();
    return image;
}

// Gives -1 when no colour can be read, so a failed lookup cannot pass for a transparent pixel (0)
// or an opaque one (1).
double alphaAt(PlatformImage& image, double x, double y)
{
    auto reader = BTNSImage::imageWithNSImage(&image);
    auto color = reader->colorAtPoint(Point(x, y));
    return color ? color->alpha() : -1;
}

// Radius 10 around (50.5, 50.5). The box runs from 40.5 to 60.5, so its integral bounds run from
// 40 to 61, which is the 21 × 21 size the tests expect.
Ref<BezierPath> discPath() { return BezierPath::bezierPathWithOvalInRect(Rect(40.5, 40.5, 20, 20)); }

// Starts at element 1 to leave out the opening move, and keeps line ends only: curves and closing
// elements are passed over. The buffer has room for three points because a curve element fills
// that many.
std::vector<Point> pointsAfterFirst(const BezierPath& path)
{
    std::vector<Point> points;
    for (size_t i = 1; i < path.elementCount(); ++i) {
        Point p[3];
        if (path.elementAtIndex(i, p) == BezierPathElement::LineTo) points.push_back(p[0]);
    }
    return points;
}

} // namespace

TEST(ImageClipping, CroppingWithACircleKeepsTheDiscOnItsIntegralBounds)
{
    auto image = redSquare();
    auto piece = BT_imageByCroppingWithBezierPathAntialiased(*image, *discPath(), true);
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->size(), Size(21, 21));
    // The disc's centre (50.5, 50.5) sits at (10.5, 10.5) of the piece.
    EXPECT_NEAR(alphaAt(*piece, 10, 10), 1, 1e-9);
    EXPECT_NEAR(alphaAt(*piece, 10, 1), 1, 1e-9); // 9.5 below the centre: inside
    EXPECT_EQ(alphaAt(*piece, 0, 0), 0); // the corners lie outside the circle
    EXPECT_EQ(alphaAt(*piece, 20, 20), 0);
    auto reader = BTNSImage::imageWithNSImage(piece.get());
    auto inside = reader->colorAtPoint(Point(12, 8));
    ASSERT_TRUE(inside);
    EXPECT_NEAR(inside->components()[0], 1, 1e-9);
    EXPECT_NEAR(inside->components()[1], 0, 1e-9);
}

TEST(ImageClipping, CuttingOutLeavesATransparentDiscAndHandsTheDiscBack)
{
    auto image = redSquare();
    Ref<PlatformImage> piece;
    auto rest = BT_imageByCuttingOutBezierPathAntialiasedIntoImage(*image, *discPath(), false, &piece);
    ASSERT_TRUE(rest && piece);
    EXPECT_EQ(rest->size(), Size(100, 100));
    EXPECT_EQ(piece->size(), Size(21, 21));
    EXPECT_EQ(alphaAt(*rest, 50, 50), 0);
    // Pixel 42 has its centre at 42.5, 8 left of the disc's centre and inside the radius of 10;
    // pixel 38 has it at 38.5, 12 away and outside.
    EXPECT_EQ(alphaAt(*rest, 42, 50), 0);
    EXPECT_EQ(alphaAt(*rest, 38, 50), 1);
    EXPECT_EQ(alphaAt(*rest, 0, 0), 1);
    EXPECT_EQ(alphaAt(*rest, 99, 99), 1);
    // Without antialiasing every pixel is either in the piece or in the rest, never both.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            // The piece starts at the disc's integral origin (40, 40), so adding 40 finds the same
            // pixel in the rest.
            double inPiece = alphaAt(*piece, x, y), inRest = alphaAt(*rest, 40 + x, 40 + y);
            EXPECT_TRUE(inPiece == 0 || inPiece == 1) << x << ", " << y;
            EXPECT_EQ(inPiece + inRest, 1) << x << ", " << y;
        }
    // With antialiasing the edge is shared, its pixels partly in each.
    Ref<PlatformImage> softPiece;
    auto softRest = BT_imageByCuttingOutBezierPathAntialiasedIntoImage(*image, *discPath(), true, &softPiece);
    int shared = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            double inPiece = alphaAt(*softPiece, x, y), inRest = alphaAt(*softRest, 40 + x, 40 + y);
            shared += inPiece > 0 && inPiece < 1;
            // Each image rounds its own share of an edge pixel, so the sum may miss 1 by up to two
            // steps of an 8-bit channel.
            EXPECT_NEAR(inPiece + inRest, 1, 2.0 / 255) << x << ", " << y;
        }
    EXPECT_GT(shared, 20);
}

TEST(ImageClipping, ClockwisePathsAreCutOutToo)
{
    // The same disc traced the other way round.
    auto path = BezierPath::bezierPath();
    // Under a nonzero winding rule, whether an inner contour makes a hole depends on its direction
    // relative to the outer one. Cutting must therefore give the same hole for this direction as
    // for the oval. The null last argument shows that the caller need not take the piece.
    path->appendBezierPathWithArcWithCenter(Point(50.5, 50.5), 10, 360, 0, true);
    path->closePath();
    auto image = redSquare();
    auto rest = BT_imageByCuttingOutBezierPathAntialiasedIntoImage(*image, *path, true, nullptr);
    ASSERT_TRUE(rest);
    EXPECT_EQ(alphaAt(*rest, 50, 50), 0);
    EXPECT_EQ(alphaAt(*rest, 10, 10), 1);
}

TEST(ImageClipping, AnImageWithoutADrawableSizeGivesNothing)
{
    auto empty = PlatformImage::create(Size(0, 0));
    Ref<PlatformImage> piece;
    // On failure the result is null and the out parameter stays null as well, so a caller can test
    // either.
    EXPECT_FALSE(BT_imageByCuttingOutBezierPathAntialiasedIntoImage(*empty, *discPath(), true, &piece));
    EXPECT_FALSE(piece);
    auto image = redSquare();
    // Here the image is fine and the path is empty: with no area to crop to, the result is null
    // rather than an empty image.
    EXPECT_FALSE(BT_imageByCroppingWithBezierPathAntialiased(*image, *BezierPath::bezierPath(), true));
}

TEST(Pixelization, LinesBecomeStaircasesOnTheGrid)
{
    struct Case {
        const char* what;
        Point to, other;
        Size step;
        std::vector<Point> expected;
    };
    // Targets are rounded to multiples of the step: with step 2, 3.9 / 2 = 1.95 gives 4 and -4.2 /
    // 2 = -2.1 gives -4. That line passes y = -1, halfway to the next row, at x of about 0.93,
    // before it reaches x = 1, halfway to the next column, so its stairs begin downwards.
    const Case cases[] = {
        { "nearly flat: one horizontal segment", Point(3, 0.2), Point(0, 0), Size(1, 1), { Point(3, 0) } },
        { "nearly upright: one vertical segment", Point(0.04, 2), Point(0, 0), Size(1, 1), { Point(0, 2) } },
        { "diagonal", Point(2, 2), Point(0, 0), Size(1, 1), { Point(1, 0), Point(1, 1), Point(2, 1), Point(2, 2) } },
        { "coarser grid, target rounded", Point(3.9, -4.2), Point(0, 0), Size(2, 2),
            { Point(0, -2), Point(2, -2), Point(2, -4), Point(4, -4) } },
    };
    for (const Case& c : cases) {
        auto path = BezierPath::bezierPath();
        path->moveToPoint(Point(0, 0));
        // The stairs continue from the path's current point, which is why a move has to come
        // first.
        BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(*path, c.to, c.other, c.step);
        EXPECT_EQ(pointsAfterFirst(*path), c.expected) << c.what;
    }
}

TEST(Pixelization, NoStepOrLineMakesTheWalkEndless)
{
    const double inf = std::numeric_limits<double>::infinity();
    // One unusable component, be it zero, negative, infinite or NaN, is enough to give up
    // stepping; the target is then joined by a single straight line.
    for (Size step : { Size(0, 0), Size(0, 1), Size(inf, 1), Size(1, std::nan("")), Size(-1, 1) }) {
        auto path = BezierPath::bezierPath();
        path->moveToPoint(Point(0, 0));
        BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(*path, Point(5, 7), Point(0, 0), step);
        EXPECT_EQ(pointsAfterFirst(*path), std::vector<Point> { Point(5, 7) });
    }
    // The line through the two points is upright while the target lies in another column.
    auto path = BezierPath::bezierPath();
    path->moveToPoint(Point(0, 0));
    BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(*path, Point(3, 3), Point(3, 0), Size(1, 1));
    EXPECT_EQ(path->currentPoint(), Point(3, 3));
    // One move and six unit lines: three columns across and three rows up from (0, 0) to (3, 3).
    EXPECT_EQ(path->elementCount(), 7u);
    // A tiny step over a long way is drawn straight rather than in billions of stairs.
    path = BezierPath::bezierPath();
    path->moveToPoint(Point(0, 0));
    BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(
        *path, Point(1e6, 1e6), Point(0, 0), Size(1e-3, 1e-3));
    // 1e6 / 1e-3 is a billion steps along each axis; the path holds just the move and one line
    // instead.
    EXPECT_EQ(path->elementCount(), 2u);
    EXPECT_EQ(path->currentPoint(), Point(1e6, 1e6));
    // Points that are not finite add nothing.
    BT_appendBezierPathWithPixelizedLineToPointOtherPointPixelizationStep(
        *path, Point(inf, 0), Point(0, 0), Size(1, 1));
    EXPECT_EQ(path->elementCount(), 2u);
}

TEST(Pixelization, PathsAreFlattenedAndSteppedPerSegment)
{
    auto triangle = BezierPath::bezierPath();
    triangle->moveToPoint(Point(0.2, 0.1));
    triangle->lineToPoint(Point(2, 0));
    triangle->lineToPoint(Point(2, 2));
    triangle->closePath();
    auto stepped = BT_bezierPathByPixelizingPathWithStep(*triangle, Size(1, 1));
    Point first;
    ASSERT_EQ(stepped->elementAtIndex(0, &first), BezierPathElement::MoveTo);
    // The starting point is snapped too: (0.2, 0.1) becomes (0, 0).
    EXPECT_EQ(first, Point(0, 0));
    std::vector<Point> lines = pointsAfterFirst(*stepped);
    // Guards the two index reads below. The first two sides run along the grid, so each gives a
    // single line to its corner rather than one per step.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], Point(2, 0));
    EXPECT_EQ(lines[1], Point(2, 2));
    // Every point sits on the grid, and the contour is closed.
    for (Point p : lines) {
        EXPECT_EQ(p.x, std::round(p.x));
        EXPECT_EQ(p.y, std::round(p.y));
    }
    bool closed = false;
    for (size_t i = 0; i < stepped->elementCount(); ++i)
        closed |= stepped->elementAtIndex(i) == BezierPathElement::ClosePath;
    EXPECT_TRUE(closed);
    // An empty path gives an empty path, not null, so the result can be used without a check.
    EXPECT_TRUE(BT_bezierPathByPixelizingPathWithStep(*BezierPath::bezierPath(), Size(1, 1))->isEmpty());
    auto circle
        = BT_bezierPathByPixelizingPathWithStep(*BezierPath::bezierPathWithOvalInRect(Rect(0, 0, 10, 10)), Size(1, 1));
    for (size_t i = 0; i < circle->elementCount(); ++i)
        EXPECT_NE(circle->elementAtIndex(i), BezierPathElement::CurveTo);
}

TEST(PathConversion, QuadraticCurvesBecomeCubicsWithOneControlPoint)
{
    auto path = MutablePath::create();
    path->moveToPoint(Point(0, 0));
    path->addQuadCurveToPoint(Point(5, 10), Point(10, 0));
    path->addCurveToPoint(Point(11, 1), Point(12, 2), Point(13, 3));
    path->closeSubpath();
    auto bezier = BT_bezierPathWithCGPath(*path);
    Point p[3];
    // The quadratic's control point (5, 10) is repeated for both controls of the cubic, and the
    // end point stays (10, 0). Element 0 is the move, so the curves are elements 1 and 2.
    ASSERT_EQ(bezier->elementAtIndex(1, p), BezierPathElement::CurveTo);
    EXPECT_EQ(p[0], Point(5, 10));
    EXPECT_EQ(p[1], Point(5, 10));
    EXPECT_EQ(p[2], Point(10, 0));
    ASSERT_EQ(bezier->elementAtIndex(2, p), BezierPathElement::CurveTo);
    EXPECT_EQ(p[2], Point(13, 3));
    EXPECT_EQ(bezier->elementAtIndex(3), BezierPathElement::ClosePath);

    // And back: the cubic curves stay, element for element.
    auto again = BT_coreGraphicsPath(*bezier);
    // Must hold before elements 1 and 3 are read.
    ASSERT_GE(again->elements().size(), 4u);
    EXPECT_EQ(again->elements()[1].type, PathElementType::AddCurveToPoint);
    EXPECT_EQ(again->elements()[1].points[0], Point(5, 10));
    EXPECT_EQ(again->elements()[3].type, PathElementType::CloseSubpath);
    EXPECT_TRUE(BT_bezierPathWithCGPath(*BT_coreGraphicsPath(*bezier))->hasSameElementsAs(*bezier));
}

namespace {
// The disposer is a plain function that cannot capture anything, so the count lives outside the
// test and is set back to 0 at its start.
int disposals = 0;
void countDisposal(void*) { ++disposals; }
} // namespace

TEST(Pointers, DisposedWhenThePoolDrainsAndNeverWithoutADisposer)
{
    int value = 0;
    disposals = 0;
    {
        AutoreleasePool pool;
        // Both a pointer and a disposer are needed for anything to be registered: of the three
        // calls, the first alone leaves an entry in the pool. The pointer itself comes back
        // unchanged each time. The value lives on the stack, which is fine because the disposer
        // merely counts.
        EXPECT_EQ(BTPointer::autoreleasedPointerWithDisposer(&value, countDisposal), &value);
        EXPECT_EQ(BTPointer::autoreleasedPointerWithDisposer(&value, nullptr), &value);
        EXPECT_EQ(BTPointer::autoreleasedPointerWithDisposer(nullptr, countDisposal), nullptr);
        EXPECT_EQ(AutoreleasePool::pendingCount(), 1u);
        EXPECT_EQ(disposals, 0);
    }
    EXPECT_EQ(disposals, 1);
    {
        // Destroyed at the closing brace; without a disposer the count must stay at 1.
        auto plain = make<BTPointer>(&value);
    }
    {
        auto empty = make<BTPointer>();
    }
    EXPECT_EQ(disposals, 1);
}

TEST(Pointers, ObjectKeysAreRetainedAndToldApartByAddress)
{
    auto keys = BTDictionaryKeyCallBacksOfMapTableKeyCallBacks(BTObjectPointerMapKeyCallBacks);
    EXPECT_EQ(BTObjectPointerMapKeyCallBacks.notAKeyMarker, reinterpret_cast<const void*>(~uintptr_t(0)));
    // The dictionary is given the address of `keys`, which is declared first and so outlives it.
    auto table = make<CallbackDictionary>(&keys);
    // Two equal colours, two objects: two keys.
    auto a = Color::createDeviceRGB(1, 0, 0), b = Color::createDeviceRGB(1, 0, 0);
    ASSERT_TRUE(a->isEqual(b.get()));
    uint32_t before = a->retainCount();
    // The values are small integers cast to pointers, not objects, so a change in the colour's
    // retain count can come only from its use as a key.
    table->set(a.get(), reinterpret_cast<const void*>(uintptr_t(1)));
    table->set(b.get(), reinterpret_cast<const void*>(uintptr_t(2)));
    EXPECT_EQ(a->retainCount(), before + 1);
    // Compared with isEqual the second colour would have replaced the first entry and left a count
    // of 1.
    EXPECT_EQ(table->count(), 2u);
    table->remove(a.get());
    EXPECT_EQ(a->retainCount(), before);
}
