#include "PaintToolTestSupport.h"
#include "ToolTestSupport.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "paintkit/paint/BTFillTool.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

constexpr int kWidth = 64, kHeight = 48;
using FillPixel = std::array<uint8_t, 4>; // A, R, G, B premultiplied

constexpr FillPixel kGrey { 255, 200, 200, 200 };
constexpr FillPixel kBlue { 255, 20, 20, 120 };
constexpr FillPixel kRed { 255, 255, 0, 0 };
constexpr FillPixel kBlack { 255, 0, 0, 0 };
constexpr FillPixel kClear { 0, 0, 0, 0 };
constexpr FillPixel kGreen { 255, 0, 128, 0 }; // the fill colour

// The fixture, y up: a grey field with a ramp of lighter greys, a blue ring whose red hole
// holds a 7 × 7 grey island, a grey square that meets the field only at a corner, and a
// transparent square inside a black frame.
struct Fixture {
    std::vector<FillPixel> pixels = std::vector<FillPixel>(kWidth * kHeight, kGrey);

    FillPixel& at(int x, int y) { return pixels[size_t(y) * kWidth + size_t(x)]; }
    FillPixel at(int x, int y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
    void fill(int x0, int y0, int x1, int y1, FillPixel p)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) at(x, y) = p;
    }

    Fixture()
    {
        // The ramp: greys 4 levels apart, lightness distances 4/255, 8/255, ... from the field.
        for (int k = 1; k <= 13; ++k) {
            const auto v = uint8_t(200 + 4 * k);
            fill(2 + k, 26, 2 + k, 44, FillPixel { 255, v, v, v });
        }
        // The ring, its hole, the island.
        fill(20, 20, 40, 40, kBlue);
        fill(23, 23, 37, 37, kRed);
        fill(27, 27, 33, 33, kGrey);
        // The corner square: framed in black but for the frame corner it touches the field by.
        fill(47, 19, 52, 24, kBlack);
        fill(48, 20, 51, 23, kGrey);
        at(52, 24) = kGrey;
        // Transparent pixels inside a black frame.
        fill(3, 3, 12, 12, kBlack);
        fill(4, 4, 11, 11, kClear);
    }

    // Into the bitmap, whose rows run top first.
    void store(BTCGBitmapLayer& bitmap) const
    {
        uint8_t* bytes = bitmap.mutableImageBytes();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                std::memcpy(
                    bytes + size_t(kHeight - 1 - y) * bitmap.imageBytesPerRow() + size_t(x) * 4, at(x, y).data(), 4);
    }
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                std::memcpy(&out[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4], at(x, y).data(), 4);
        return out;
    }
};

struct Shade {
    double chroma = 0, lightness = 0, hue = 0;
};

Shade shadeOf(const FillPixel& p)
{
    if (p == kClear) return {};
    const double a = p[0];
    const double r = p[1] / a, g = p[2] / a, b = p[3] / a;
    const double mx = std::max({ r, g, b }), mn = std::min({ r, g, b });
    Shade s;
    s.chroma = mx - mn;
    s.lightness = (mx + mn) / 2;
    if (s.chroma > 0) {
        double h = mx == r ? (g - b) / s.chroma : mx == g ? (b - r) / s.chroma + 2 : (r - g) / s.chroma + 4;
        if (h < 0) h += 6;
        s.hue = h / 6;
    }
    return s;
}

// Whether `p` takes part in a region of reference `ref` at tolerance t, colours compared
// without alpha (how the bucket's tracer is documented to match).
bool matches(const FillPixel& p, const FillPixel& ref, double t)
{
    const double d = t + 1.0 / 510;
    if (t >= 254.5 / 255) return true;
    if (p == ref) return true;
    if (p[0] == 0) return false;
    if (t <= 1.0 / 510) return false;
    const Shade sp = shadeOf(p), sr = shadeOf(ref);
    double hueTerm = 0;
    if (sp.chroma > 1.0 / 510 && sr.chroma > 1.0 / 510) {
        double delta = std::fabs(sp.hue - sr.hue);
        if (delta > 1.0 / 6) delta = delta <= 5.0 / 6 ? 1.0 / 6 : 1 - delta;
        hueTerm = 36 * sp.chroma * sr.chroma * delta * delta;
    }
    const double dl = sp.lightness - sr.lightness, dc = sp.chroma - sr.chroma;
    return std::sqrt(dl * dl + 0.75 * dc * dc + hueTerm) <= d;
}

// A 4-connected scanline flood fill from the seed: the pixels of its region.
std::vector<bool> referenceRegion(const Fixture& f, int sx, int sy, double t)
{
    std::vector<bool> in(size_t(kWidth) * kHeight, false);
    const FillPixel ref = f.at(sx, sy);
    auto ok = [&](int x, int y) { return !in[size_t(y) * kWidth + size_t(x)] && matches(f.at(x, y), ref, t); };
    std::vector<std::pair<int, int>> stack { { sx, sy } };
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (!ok(x, y)) continue;
        int left = x, right = x;
        while (left > 0 && ok(left - 1, y)) --left;
        while (right < kWidth - 1 && ok(right + 1, y)) ++right;
        for (int i = left; i <= right; ++i) {
            in[size_t(y) * kWidth + size_t(i)] = true;
            for (int ny : { y - 1, y + 1 })
                if (ny >= 0 && ny < kHeight && ok(i, ny)) stack.emplace_back(i, ny);
        }
    }
    return in;
}

// The bucket on the fixture, with a host that records and an undo manager.
struct Bucket : testing::Test {
    AutoreleasePool pool;
    Fixture fixture;
    Ref<BTCGBitmapLayer> bitmap = BTCGBitmapLayer::workingBitmapLayerWithSize(Size(kWidth, kHeight));
    Ref<BTFillTool> bucket = make<BTFillTool>();
    tooltest::RecordingHost host;
    Ref<View> view = make<View>();

    Bucket()
    {
        view->setFrame(Rect(0, 0, kWidth, kHeight));
        fixture.store(*bitmap);
        bucket->setDefaults();
        bucket->setValueForInputKey(Value(Color::createDeviceRGB(0, 128 / 255.0, 0, 1)), "fillColor");
        host.tool = bucket.get();
        EXPECT_TRUE(bucket->activateWithDelegateInView(&host, view.get()));
        EXPECT_TRUE(bucket->setWorkImage(bitmap.get()));
        host.undo->removeAllActions();
    }
    ~Bucket() override { bucket->deactivate(); }

    BTCGBitmapLayer* work() const { return objectCast<BTCGBitmapLayer>(bucket->workImage()); }
    std::vector<uint8_t> bytes() const { return painttest::workBytes(*work()); }
    FillPixel pixel(int x, int y) const
    {
        const std::vector<uint8_t> b = bytes();
        const size_t i = (size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4;
        return { b[i], b[i + 1], b[i + 2], b[i + 3] };
    }
    // A click at the centre of pixel (x, y), y up.
    bool click(int x, int y, uint64_t flags = 0)
    {
        return bucket->mouseDown(painttest::mouse(EventType::LeftMouseDown, Point(x + 0.5, y + 0.5), flags).get());
    }
    std::vector<std::string> changes() const
    {
        std::vector<std::string> out;
        for (const std::string& c : host.calls)
            if (c.rfind("did-", 0) == 0) out.push_back(c);
        return out;
    }
};

} // namespace

TEST_F(Bucket, ToleranceZeroFillsExactlyTheRegionAndReportsItsBox)
{
    ASSERT_TRUE(click(24, 30)); // the red hole, beside the island
    std::vector<uint8_t> expected = fixture.bytes();
    Fixture filled = fixture;
    filled.fill(23, 23, 37, 37, kGreen);
    filled.fill(27, 27, 33, 33, kGrey);
    EXPECT_EQ(bytes(), filled.bytes());
    // The traced box grown by 0.05 and made integral.
    EXPECT_EQ(changes(), (std::vector<std::string> { "did-change 22 22 17 17" }));
    EXPECT_EQ(host.undo->undoActionName(), "Fill");
    host.undo->undo();
    EXPECT_EQ(bytes(), expected);

    // The field is the same fill as the reference flood fill.
    ASSERT_TRUE(click(60, 2));
    const std::vector<bool> region = referenceRegion(fixture, 60, 2, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(pixel(x, y), region[size_t(y) * kWidth + size_t(x)] ? kGreen : fixture.at(x, y)) << x << " " << y;
}

TEST_F(Bucket, AnEdgeStrokeCoversTheRegionAndStaysNearIt)
{
    struct Case {
        double tolerance, edge;
    } cases[] = { { 0.05, 0.3 }, { 0.25, 1.5 }, { 0.5, 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tolerance);
        fixture.store(*bitmap);
        host.calls.clear();
        bucket->setTolerance(c.tolerance);
        ASSERT_TRUE(click(60, 2));
        const std::vector<bool> region = referenceRegion(fixture, 60, 2, c.tolerance);
        std::vector<Point> inside;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (region[size_t(y) * kWidth + size_t(x)]) inside.emplace_back(x, y);
        const double reach = c.edge / 2 + 1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (region[size_t(y) * kWidth + size_t(x)]) {
                    ASSERT_EQ(pixel(x, y), kGreen) << x << " " << y;
                } else if (pixel(x, y) != fixture.at(x, y)) {
                    // From the pixel's centre to the nearest point of a region pixel.
                    const bool near = std::any_of(inside.begin(), inside.end(), [&](Point p) {
                        const double dx = std::max({ p.x - (x + 0.5), 0.0, x + 0.5 - (p.x + 1) });
                        const double dy = std::max({ p.y - (y + 0.5), 0.0, y + 0.5 - (p.y + 1) });
                        return std::hypot(dx, dy) <= reach;
                    });
                    ASSERT_TRUE(near) << x << " " << y;
                }
            }
        // The corner square, the hole and the island stay as they were.
        EXPECT_EQ(pixel(49, 21), kGrey);
        EXPECT_EQ(pixel(25, 35), kRed);
        EXPECT_EQ(pixel(30, 30), kGrey);
        // The ramp's known distances: 12/255 lies within 0.05 (the third stripe), 16/255 does not.
        EXPECT_EQ(region[size_t(30) * kWidth + 5], c.tolerance >= 0.05);
    }
}

TEST_F(Bucket, FullToleranceFillsTheWholeBitmap)
{
    bucket->setTolerance(1);
    ASSERT_TRUE(click(60, 2));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(pixel(x, y), kGreen) << x << " " << y;
}

TEST_F(Bucket, ATransparentSeedTakesTheOpaqueBlackOnlyAboveToleranceZero)
{
    ASSERT_TRUE(click(7, 7));
    EXPECT_EQ(pixel(7, 7), kGreen);
    EXPECT_EQ(pixel(3, 7), kBlack);
    host.undo->undo();
    bucket->setTolerance(0.25);
    ASSERT_TRUE(click(7, 7));
    EXPECT_EQ(pixel(7, 7), kGreen);
    EXPECT_EQ(pixel(3, 7), kGreen);
    EXPECT_EQ(pixel(20, 7), kGrey);
}

TEST_F(Bucket, ToleranceOutsideItsRangeIsClampedForTheRectangleToo)
{
    // A negative tolerance fills as 0 does and reports the region's box, not a smaller one.
    bucket->setTolerance(-0.5);
    ASSERT_TRUE(click(24, 30));
    EXPECT_EQ(changes(), (std::vector<std::string> { "did-change 22 22 17 17" }));
    EXPECT_EQ(pixel(23, 23), kGreen);
    // A value that is not a number is not taken.
    bucket->setTolerance(std::nan(""));
    EXPECT_EQ(bucket->tolerance(), -0.5);
}

TEST_F(Bucket, AClickOutsideTheImageMakesNoStep)
{
    const std::vector<uint8_t> before = bytes();
    EXPECT_TRUE(click(-10, 5));
    EXPECT_TRUE(click(70, 60));
    EXPECT_EQ(bytes(), before);
    EXPECT_TRUE(changes().empty());
    EXPECT_FALSE(host.undo->canUndo());
}

TEST_F(Bucket, ChordsFillWithTheAlternateColourOrPickTheFillColour)
{
    // Without an alternate colour the chord fills with the main one.
    ASSERT_TRUE(click(24, 30, EventModifier::Option));
    EXPECT_EQ(pixel(30, 24), kGreen);
    host.undo->undo();
    bucket->setValueForInputKey(Value(Color::createDeviceRGB(0, 0, 0, 1)), "alternateFillColor");
    ASSERT_TRUE(click(24, 30, EventModifier::Option));
    EXPECT_EQ(pixel(30, 24), kBlack);
    host.undo->undo();

    // Picking takes the pixel's colour and changes no pixel; where there is none it is not handled.
    ASSERT_TRUE(click(30, 24, EventModifier::Command));
    EXPECT_EQ(bytes(), fixture.bytes());
    ASSERT_TRUE(click(60, 2));
    EXPECT_EQ(pixel(60, 2), kRed);
    EXPECT_FALSE(click(-10, -10, EventModifier::Command));
}

TEST_F(Bucket, AProfiledImageIsFilledThroughAReplacingCopy)
{
    auto profiled = BTCGBitmapLayer::bitmapLayerWithCGContext(
        bitmap->CGContext(), nullptr, BTUndefinedValue, NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace());
    ASSERT_TRUE(bucket->setWorkImage(profiled.get()));
    host.undo->removeAllActions();
    host.calls.clear();
    ASSERT_TRUE(click(24, 30));
    EXPECT_NE(bucket->workImage(), profiled.get());
    ASSERT_TRUE(work());
    EXPECT_EQ(pixel(30, 24), kGreen);
    EXPECT_EQ(changes(), (std::vector<std::string> { "did-replace 22 22 17 17" }));
    // The original's pixels are untouched; undo puts it back.
    EXPECT_EQ(painttest::workBytes(*profiled), fixture.bytes());
    host.undo->undo();
    EXPECT_EQ(bucket->workImage(), profiled.get());
}
