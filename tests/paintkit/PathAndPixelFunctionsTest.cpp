/*
 * Checks two groups of image-editing helpers by calling them on small hand-built inputs. The path
 * tests build a path, run it through inscribing or corner smoothing, and compare the resulting
 * elements with an expected list in which a NaN point stands for a close. The pixel tests read
 * colours back either from raw bytes laid out by hand or from a bitmap layer that is drawn into
 * first. Both groups also pin down the refusals: a null path, a point outside the image or a
 * format the raw reader does not take yields an empty result. No state is shared between tests.
 */
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTPathFunctions.h"
#include "paintkit/core/BTPixelFunctions.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace plat;

namespace {

// The points of a path's elements in order, a close as (NaN, NaN).
std::vector<Point> outline(const Path& path)
{
    std::vector<Point> points;
    for (const PathElement& e : path.elements()) {
        // A close carries no points, so it has to be handled before the index below, where a count
        // of 0 minus 1 would fall outside the array.
        if (e.type == PathElementType::CloseSubpath)
            points.push_back(Point(NAN, NAN));
        else
            points.push_back(e.points[e.pointCount() - 1]);
    }
    return points;
}

void expectOutline(const Path& path, const std::vector<Point>& expected)
{
    auto points = outline(path);
    // Stops this helper before a shorter path is indexed past its end. A fatal failure here
    // returns from the helper, and the calling test carries on.
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // NaN compares unequal to itself, so the close marker is recognised with isnan and matched
        // by element type, not by coordinates.
        if (std::isnan(expected[i].x)) {
            EXPECT_EQ(path.elements()[i].type, PathElementType::CloseSubpath) << i;
            continue;
        }
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(points[i].y, expected[i].y, 1e-9) << i;
    }
}

const Point Close(NAN, NAN);

// A raw image over bytes of the test's own.
class RawBytes : public Object, public virtual BTRawImage {
public:
    // The defaults for format and profile are what the raw reader accepts; size, bytes and
    // bytesPerRow must be set by each test and agree with one another.
    Size size;
    std::vector<uint8_t> bytes;
    uint64_t bytesPerRow = 0;
    int64_t format = BTUndefinedValue;
    Ref<ColorSpace> profile;
    Size imageSize() const override { return size; }
    bool hasBytes = true;
    const uint8_t* imageBytes() const override { return hasBytes ? bytes.data() : nullptr; }
    uint64_t imageBytesPerRow() const override { return bytesPerRow; }
    int64_t imageFormat() const override { return format; }
    ColorSpace* imageColorProfile() const override { return profile.get(); }
    const double* imageDecode() const override { return nullptr; }
};

} // namespace

TEST(PathFunctions, InscribingScalesTheBoxOntoTheRectangle)
{
    auto path = MutablePath::create();
    path->moveToPoint(Point(0, 0));
    path->addLineToPoint(Point(10, 20));
    path->addLineToPoint(Point(5, 0));
    auto inscribed = BTCGPathCreateMutableCopyInscribedInRect(path.get(), Rect(100, 100, 50, 50));
    // The source box is 10 by 20, so x scales by 5 and y by 2.5: (5, 0) lands on (100 + 25, 100).
    expectOutline(*inscribed, { Point(100, 100), Point(150, 150), Point(125, 100) });

    // No box to scale: the rectangle itself.
    auto flat = MutablePath::create();
    // A horizontal line has a box of zero height, which gives no vertical scale factor.
    flat->moveToPoint(Point(0, 5));
    flat->addLineToPoint(Point(10, 5));
    auto empty = Path::create();
    for (const Path* source : { static_cast<const Path*>(empty.get()), static_cast<const Path*>(flat.get()) }) {
        auto result = BTCGPathCreateMutableCopyInscribedInRect(source, Rect(1, 2, 3, 4));
        Rect r;
        ASSERT_TRUE(result->isRect(&r));
        EXPECT_EQ(r, Rect(1, 2, 3, 4));
    }
    EXPECT_FALSE(BTCGPathCreateMutableCopyInscribedInRect(nullptr, Rect(1, 2, 3, 4)));
}

TEST(PathFunctions, SmoothingCutsEveryCornerOfASquare)
{
    auto square = MutablePath::create();
    square->moveToPoint(Point(0, 0));
    square->addLineToPoint(Point(10, 0));
    square->addLineToPoint(Point(10, 10));
    square->addLineToPoint(Point(0, 10));
    square->closeSubpath();
    auto smoothed = BTCGPathCreateCopyWithSmoothedCorners(square.get());
    ASSERT_TRUE(smoothed);
    EXPECT_FALSE(smoothed->isMutable());
    // Each corner gives way to two points half a unit along its sides: (10, 0) becomes (9.5, 0)
    // and (10, 0.5). The starting corner is cut last, just before the close.
    expectOutline(*smoothed,
        { Point(9.5, 0), Point(10, 0.5), Point(10, 9.5), Point(9.5, 10), Point(0.5, 10), Point(0, 9.5), Point(0, 0.5),
            Point(0.5, 0), Close });
}

TEST(PathFunctions, SmoothingCutsStairsWithoutRepeatingPoints)
{
    // Two steps up, one unit each, closed back along the bottom.
    auto stairs = MutablePath::create();
    stairs->moveToPoint(Point(0, 0));
    stairs->addLineToPoint(Point(1, 0));
    stairs->addLineToPoint(Point(1, 1));
    stairs->addLineToPoint(Point(2, 1));
    stairs->addLineToPoint(Point(2, 2));
    stairs->addLineToPoint(Point(0, 2));
    stairs->closeSubpath();
    auto smoothed = BTCGPathCreateMutableCopyWithSmoothedCorners(stairs.get());
    expectOutline(*smoothed,
        { Point(0.5, 0), Point(1, 0.5), Point(1.5, 1), Point(2, 1.5), Point(1.5, 2), Point(0.5, 2), Point(0, 1.5),
            Point(0, 0.5), Point(0.5, 0), Close });
    // Between corners half a unit apart the cut ends where the next begins: no point is repeated.
    auto points = outline(*smoothed);
    // The bound leaves out the closing element, whose NaN coordinates would make the comparison
    // meaningless. The first point does recur at the end, but those two are not neighbours.
    for (size_t i = 1; i + 1 < points.size(); ++i)
        EXPECT_FALSE(
            std::fabs(points[i].x - points[i - 1].x) <= 0.01 && std::fabs(points[i].y - points[i - 1].y) <= 0.01)
            << i;
}

TEST(PathFunctions, SmoothingKeepsSlantsAndCurvesAndFinishesOpenSubpaths)
{
    auto path = MutablePath::create();
    path->moveToPoint(Point(0, 0));
    path->addLineToPoint(Point(4, 3));
    path->addCurveToPoint(Point(5, 5), Point(6, 5), Point(8, 3));
    path->addLineToPoint(Point(8, 0));
    auto smoothed = BTCGPathCreateMutableCopyWithSmoothedCorners(path.get());
    // The open subpath ends with its last segment and the part before its first emitted point.
    expectOutline(*smoothed, { Point(4, 3), Point(8, 3), Point(8, 0), Point(0, 0), Point(4, 3) });
    // The outline shows just the curve's end, so a curve flattened into a line would pass the
    // check above.
    EXPECT_EQ(smoothed->elements()[1].type, PathElementType::AddCurveToPoint);
    EXPECT_FALSE(BTCGPathCreateMutableCopyWithSmoothedCorners(nullptr));
}

TEST(PixelFunctions, PointTestIsHalfOpen)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(4, 3));
    // For a 4 by 3 layer, x runs over [0, 4) and y over [0, 3), so the far edges belong to no
    // pixel.
    EXPECT_TRUE(BTIsImagePoint(layer.get(), Point(0, 0)));
    EXPECT_TRUE(BTIsImagePoint(layer.get(), Point(3.99, 2.99)));
    for (Point p : { Point(-0.001, 0), Point(0, -0.001), Point(4, 0), Point(0, 3), Point(NAN, 0), Point(0, INFINITY) })
        EXPECT_FALSE(BTIsImagePoint(layer.get(), p)) << p.x << ", " << p.y;
    EXPECT_FALSE(BTIsImagePoint(nullptr, Point(0, 0)));
}

TEST(PixelFunctions, RawReadingTakesTheLastStoredRowForTheBottom)
{
    auto raw = make<RawBytes>();
    raw->size = Size(4, 3);
    raw->bytesPerRow = 16;
    raw->bytes.assign(48, 0);
    // Bytes run alpha, red, green, blue with colour premultiplied: 128 over 128 reads back as red
    // 1, at alpha 128 / 255, about 0.502.
    const uint8_t halfRed[4] = { 128, 128, 0, 0 }, green[4] = { 255, 0, 255, 0 };
    // With 16 bytes a row, the third row starts at 2 * 16 = 32, and the fourth pixel of the first
    // row at 3 * 4 = 12.
    std::memcpy(&raw->bytes[32], halfRed, 4); // first pixel of the last row
    std::memcpy(&raw->bytes[12], green, 4); // last pixel of the first row
    auto bottomLeft = BTCopyColorFromRawImage(raw.get(), Point(0.7, 0.2));
    ASSERT_TRUE(bottomLeft);
    EXPECT_DOUBLE_EQ(bottomLeft->components()[0], 1);
    EXPECT_DOUBLE_EQ(bottomLeft->components()[1], 0);
    EXPECT_NEAR(bottomLeft->alpha(), 0.502, 0.001);
    auto topRight = BTCopyColorFromRawImage(raw.get(), Point(3, 2));
    ASSERT_TRUE(topRight);
    EXPECT_DOUBLE_EQ(topRight->components()[1], 1);
    // A fully transparent pixel is still a colour with alpha 0, distinct from the empty result for
    // a refused point.
    auto clear = BTCopyColorFromRawImage(raw.get(), Point(1, 1));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->alpha(), 0);
}

// The exported reader read any point it was given, far outside the bytes for a point outside the
// image: it answers nothing there now.
TEST(PixelFunctions, RawReadingRefusesPointsOutsideTheImage)
{
    auto raw = make<RawBytes>();
    raw->size = Size(4, 3);
    raw->bytesPerRow = 16;
    raw->bytes.assign(48, 0xFF);
    for (Point p :
        { Point(-1, 0), Point(0, -1), Point(4, 0), Point(0, 3), Point(1e9, 1e9), Point(-1e18, 0), Point(NAN, 1) })
        EXPECT_FALSE(BTCopyColorFromRawImage(raw.get(), p)) << p.x << ", " << p.y;
    // Rows shorter than the width claims: nothing is read past them.
    raw->bytesPerRow = 8;
    raw->bytes.assign(24, 0xFF);
    // The point is inside the 4 by 3 size, yet an 8-byte row holds two pixels. Pixel 3 of the last
    // row would start at 16 + 12 = 28, beyond the 24 bytes.
    EXPECT_FALSE(BTCopyColorFromRawImage(raw.get(), Point(3, 0)));
    EXPECT_TRUE(BTCopyColorFromRawImage(raw.get(), Point(1, 0)));
}

TEST(PixelFunctions, RawReadingNeedsTheWorkingBitmap)
{
    auto raw = make<RawBytes>();
    raw->size = Size(1, 1);
    // A row may be longer than its pixels need: one pixel takes 4 of these 16 bytes.
    raw->bytesPerRow = 16;
    raw->bytes.assign(16, 0xFF);
    EXPECT_TRUE(BTCopyColorFromRawImage(raw.get(), Point(0, 0)));
    raw->format = 0;
    EXPECT_FALSE(BTCopyColorFromRawImage(raw.get(), Point(0, 0)));
    // Each field is put back before the next is changed, so every refusal has a single cause.
    raw->format = BTUndefinedValue;
    raw->profile = ColorSpace::sRGB();
    EXPECT_FALSE(BTCopyColorFromRawImage(raw.get(), Point(0, 0)));
    raw->profile = nullptr;
    raw->hasBytes = false;
    EXPECT_FALSE(BTCopyColorFromRawImage(raw.get(), Point(0, 0)));
}

TEST(PixelFunctions, DrawnReadingLandsTheWantedPixel)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(3, 3));
    layer->CGContext()->setRGBFillColor(0, 0, 1, 0.5);
    layer->CGContext()->fillRect(Rect(2, 1, 1, 1));
    // The fractions fall inside pixel (2, 1), the one just filled. Blue comes back near 1, not
    // 0.5, because the alpha is divided out, and the tolerance allows for 8-bit rounding.
    auto color = BTCopyColorFromCGImage(layer.get(), Point(2.9, 1.1));
    ASSERT_TRUE(color);
    EXPECT_NEAR(color->components()[2], 1, 1.0 / 255);
    EXPECT_NEAR(color->alpha(), 0.5, 1.0 / 255);
    auto beside = BTCopyColorFromCGImage(layer.get(), Point(1, 1));
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->alpha(), 0);
    EXPECT_FALSE(BTCopyColorFromCGImage(layer.get(), Point(NAN, 0)));
}
