#include "ColoursTestSupport.h"
#include "basekit/graphics/CGEColorInternal.h"
#include "basekit/graphics/CGEGradient.h"

#include <gtest/gtest.h>

using namespace plat;
using colourtest::ColorHolder;

namespace {

ColorSpace* srgb() { return ColorSpace::sRGB().get(); }

std::array<double, 4> at(CGEColorRef gradient, double t)
{
    std::array<double, 4> out {};
    EXPECT_TRUE(CGEGradientColorEvaluate(gradient, t, out.data()));
    return out;
}

// Red at the start, blue at the end.
constexpr double kRedToBlue[] = { 1, 0, 0, 1, 0, 0, 1, 1 };

// Callbacks of a function gradient whose function is a straight blend of two colours.
struct TwoColours {
    double components[8];
    int releases = 0;
    static Ref<Function> function(TwoColours* self)
    {
        return Function::create(1, std::array { 0.0, 1.0 }, 4, {}, [self](const double* in, double* out) {
            for (int i = 0; i < 4; ++i) out[i] = self->components[i] * (1 - in[0]) + self->components[4 + i] * in[0];
        });
    }
    static void release(void* info) { static_cast<TwoColours*>(info)->releases++; }
    static size_t count(void*) { return 2; }
    static const double* base(void* info) { return static_cast<TwoColours*>(info)->components; }
    // Recolours in place: the new gradient keeps the info.
    static Ref<Function> recolour(void* info, const double* components, const CGEGradientCallbacks**)
    {
        auto* self = static_cast<TwoColours*>(info);
        std::copy_n(components, 8, self->components);
        return function(self);
    }
};

} // namespace

TEST(Gradients, StopsBlendInStraightLines)
{
    ColorHolder two(CGEColorCreateLinearAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, 0, nullptr, kRedToBlue, true, true));
    EXPECT_EQ(at(two, 0), (std::array { 1.0, 0.0, 0.0, 1.0 }));
    auto quarter = at(two, 0.25);
    EXPECT_DOUBLE_EQ(quarter[0], 0.75);
    EXPECT_DOUBLE_EQ(quarter[2], 0.25);

    // Alpha blends too; three evenly spaced colours give the middle one exactly at 0.5.
    double three[] = { 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0.5 };
    ColorHolder evenly(CGEColorCreateLinearAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, 1, nullptr, three, false, false));
    EXPECT_EQ(at(evenly, 0.5), (std::array { 0.0, 1.0, 0.0, 1.0 }));
    EXPECT_DOUBLE_EQ(at(evenly, 0.25)[3], 0.5);
    EXPECT_DOUBLE_EQ(at(evenly, 1)[3], 0.5);

    // Four colours at 0, 0.2, 0.6, 1 (found by bisection).
    double four[] = { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1 };
    double locations[] = { 0.2, 0.6 };
    ColorHolder placed(CGEColorCreateLinearAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, 2, locations, four, true, true));
    struct Case {
        double t;
        std::array<double, 4> want;
    } cases[] = {
        { 0, { 1, 0, 0, 1 } },
        { 0.1, { 0.5, 0.5, 0, 1 } },
        { 0.2, { 0, 1, 0, 1 } },
        { 0.6, { 0, 0, 1, 1 } },
        { 0.7, { 0.25, 0.25, 1, 1 } },
        { 1, { 1, 1, 1, 1 } },
        { 0.4, { 0, 0.5, 0.5, 1 } },
    };
    for (const auto& c : cases) {
        auto got = at(placed, c.t);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], c.want[size_t(i)], 1e-12) << "t = " << c.t;
    }
    EXPECT_EQ(CGEColorGetNumberOfBaseColors(placed), 4u);
    EXPECT_EQ(CGEColorGetBaseColorsComponents(placed)[4], 0);
    EXPECT_EQ(CGEColorGetBaseColorSpace(placed), srgb());

    // A location given twice: exactly there, that stop's colour; either side, the neighbouring
    // segments. Locations out of order still give colours, never a division by zero.
    double twice[] = { 0.5, 0.5 };
    ColorHolder jump(CGEColorCreateLinearAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, 2, twice, four, true, true));
    EXPECT_EQ(at(jump, 0.5), (std::array { 0.0, 1.0, 0.0, 1.0 }));
    EXPECT_EQ(at(jump, 0.75), (std::array { 0.5, 0.5, 1.0, 1.0 }));
    EXPECT_EQ(at(jump, 0.25), (std::array { 0.5, 0.5, 0.0, 1.0 }));
    double backwards[] = { 0.6, 0.2 };
    ColorHolder odd(CGEColorCreateLinearAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, 2, backwards, four, true, true));
    for (double t : { 0.1, 0.2, 0.3, 0.6, 0.9 })
        for (double v : at(odd, t)) EXPECT_TRUE(std::isfinite(v) && v >= 0 && v <= 1) << t;

    // One intermediate stop: three base colours.
    double one[] = { 0.5 };
    ColorHolder withOne(CGEColorCreateLinearRadialGradient(
        srgb(), { 0.5, 0.5 }, 0, { 0.5, 0.5 }, 0.5, transformIdentity(), 1, one, three, true, true));
    EXPECT_EQ(CGEColorGetNumberOfBaseColors(withOne), 3u);

    // Copies with new colours keep the stops' places.
    double gray[] = { 0, 0, 0, 1, 0.2, 0.2, 0.2, 1, 0.6, 0.6, 0.6, 1, 1, 1, 1, 1 };
    ColorHolder regrey(CGEColorCreateCopyWithBaseColorsComponents(placed, gray));
    ASSERT_TRUE(regrey.c);
    EXPECT_NEAR(at(regrey, 0.7)[0], 0.7, 1e-12);
    EXPECT_NEAR(at(regrey, 0.1)[0], 0.1, 1e-12);
    EXPECT_EQ(CGEColorGetNumberOfBaseColors(regrey), 4u);

    // Bad input.
    EXPECT_FALSE(CGEColorCreateLinearAxialGradient(nullptr, { 0, 0 }, { 1, 0 }, 0, nullptr, kRedToBlue, true, true));
    EXPECT_FALSE(CGEColorCreateLinearAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, 0, nullptr, nullptr, true, true));
    EXPECT_FALSE(CGEGradientColorEvaluate(nullptr, 0, gray));
}

TEST(Gradients, FunctionGradientsAndTheirCallbacks)
{
    TwoColours colours { { 1, 0, 0, 1, 0, 0, 1, 1 } };
    Ref<Function> function = TwoColours::function(&colours);
    CGEGradientCallbacks callbacks;
    callbacks.info = &colours;
    callbacks.release = TwoColours::release;
    callbacks.getNumberOfBaseColors = TwoColours::count;
    callbacks.getBaseColorsComponents = TwoColours::base;

    callbacks.version = 1;
    EXPECT_FALSE(CGEColorCreateAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, function.get(), &callbacks, true, true));
    EXPECT_EQ(colours.releases, 0); // a failed creation does not take the info
    callbacks.version = 0;

    {
        ColorHolder plain(CGEColorCreateAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, function.get(), nullptr, true, true));
        EXPECT_EQ(CGEColorGetNumberOfBaseColors(plain), 0u);
        EXPECT_FALSE(CGEColorGetBaseColorsComponents(plain));
        EXPECT_EQ(CGEColorGetBaseColorSpace(plain), srgb());
        double anything[8] = {};
        EXPECT_FALSE(CGEColorCreateCopyWithBaseColorsComponents(plain, anything));

        ColorHolder described(
            CGEColorCreateAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, function.get(), &callbacks, true, true));
        EXPECT_EQ(CGEColorGetNumberOfBaseColors(described), 2u);
        EXPECT_EQ(CGEColorGetBaseColorsComponents(described), colours.components);
        EXPECT_FALSE(CGEColorCreateCopyWithBaseColorsComponents(described, anything)); // no make-function

        callbacks.createFunctionWithBaseColorsComponents = TwoColours::recolour;
        ColorHolder recolourable(CGEColorCreateRectangularGradient(
            srgb(), { 0.5, 0.5, 0, 0 }, { 0, 0, 1, 1 }, transformIdentity(), function.get(), &callbacks, true, true));
        double green[] = { 0, 1, 0, 1, 0, 0.5, 0, 1 };
        CGEColorRef copy = CGEColorCreateCopyWithBaseColorsComponents(recolourable, green);
        ASSERT_TRUE(copy);
        EXPECT_NEAR(at(copy, 0.5)[1], 0.75, 1e-12);
        EXPECT_EQ(CGEColorGetNumberOfBaseColors(copy), 2u);
        // The copy shares the info with the colour it came from: one release, with the last.
        CGEColorRelease(copy);
        EXPECT_EQ(colours.releases, 0);
    }
    EXPECT_EQ(colours.releases, 2); // `described`, and `recolourable` with its copy
}

TEST(Gradients, AxialFillLeavesTheContextClipped)
{
    colourtest::Canvas canvas(100, 10);
    ColorHolder gradient(
        CGEColorCreateLinearAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, 0, nullptr, kRedToBlue, true, true));
    GraphicsContext* ctx = canvas.ctx.get();
    ctx->addRect({ 0, 0, 50, 10 });
    CGEContextFillPathWithColor(ctx, nullptr, { 0, 0, 100, 10 }, gradient);
    for (int x : { 0, 10, 25, 49 }) {
        double t = (x + 0.5) / 100;
        uint32_t p = canvas.at(x, 5);
        EXPECT_NEAR(colourtest::redOf(p), 255 * (1 - t), 2) << x;
        EXPECT_NEAR(colourtest::blueOf(p), 255 * t, 2) << x;
        EXPECT_EQ(colourtest::alphaOf(p), 255u);
    }
    EXPECT_EQ(canvas.at(60, 5), 0u);
    // Still clipped to the path (and transformed): a later fill stays inside.
    ctx->setRGBFillColor(0, 1, 0, 1);
    ctx->fillRect({ 0, 0, 1, 1 });
    EXPECT_EQ(canvas.at(60, 5), 0u);
    EXPECT_EQ(canvas.at(30, 5), 0xFF00FF00u);

    // A transform places the gradient's unit square through the bounds, then the transform.
    colourtest::Canvas moved(100, 10);
    AffineTransform shift = transformMakeTranslation(50, 0);
    moved.ctx->addRect({ 0, 0, 100, 10 });
    CGEContextFillPathWithColor(moved.ctx.get(), &shift, { 0, 0, 50, 10 }, gradient);
    EXPECT_NEAR(colourtest::redOf(moved.at(10, 5)), 255, 1);
    EXPECT_NEAR(colourtest::redOf(moved.at(75, 5)), 127, 3);
    EXPECT_NEAR(colourtest::blueOf(moved.at(99, 5)), 252, 3);

    // Stroking with a gradient fills the stroke's outline.
    colourtest::Canvas stroked(20, 20);
    stroked.ctx->setLineWidth(4);
    stroked.ctx->addRect({ 5, 5, 10, 10 });
    CGEContextStrokePathWithColor(stroked.ctx.get(), nullptr, { 0, 0, 20, 20 }, gradient);
    EXPECT_EQ(colourtest::alphaOf(stroked.at(4, 10)), 255u);
    EXPECT_EQ(stroked.at(10, 10), 0u);
    EXPECT_EQ(stroked.at(1, 10), 0u);
}

TEST(Gradients, RadialFillRunsFromTheCentreOut)
{
    colourtest::Canvas canvas(40, 40);
    ColorHolder gradient(CGEColorCreateLinearRadialGradient(
        srgb(), { 0.5, 0.5 }, 0, { 0.5, 0.5 }, 0.5, transformIdentity(), 0, nullptr, kRedToBlue, true, true));
    canvas.ctx->addRect({ 0, 0, 40, 40 });
    CGEContextFillPathWithColor(canvas.ctx.get(), nullptr, { 0, 0, 40, 40 }, gradient);
    EXPECT_GT(colourtest::redOf(canvas.at(20, 20)), 240u);
    EXPECT_GT(colourtest::blueOf(canvas.at(0, 0)), 250u); // beyond the end: extended
    uint32_t halfway = canvas.at(30, 20);
    EXPECT_NEAR(colourtest::redOf(halfway), 255 * (1 - 10.5 / 20), 4);
}

namespace {

// The colour of the rectangular gradient from the centre point to the unit square at a pixel
// centre of a size × size bitmap: the band is decided by the larger distance from the centre.
double centreToEdge(int x, int y, int size)
{
    double u = (x + 0.5) / size - 0.5, v = (y + 0.5) / size - 0.5;
    return std::max(std::fabs(u), std::fabs(v)) / 0.5;
}

} // namespace

TEST(Gradients, RectangularBandsMeetOnTheDiagonalsWithoutSeams)
{
    const int size = 100;
    colourtest::Canvas canvas(size, size);
    ColorHolder gradient(CGEColorCreateLinearRectangularGradient(
        srgb(), { 0.5, 0.5, 0, 0 }, { 0, 0, 1, 1 }, transformIdentity(), 0, nullptr, kRedToBlue, true, true));
    canvas.ctx->addRect({ 0, 0, double(size), double(size) });
    CGEContextFillPathWithColor(canvas.ctx.get(), nullptr, { 0, 0, double(size), double(size) }, gradient);
    int worst = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint32_t p = canvas.at(x, y);
            // Every pixel belongs to exactly one band: no seam lets the background through, and
            // no overlap doubles anything (the colours are opaque).
            ASSERT_EQ(colourtest::alphaOf(p), 255u) << x << "," << y;
            double t = centreToEdge(x, y, size);
            int dx = std::abs(x - y), dy = std::abs(x + y + 1 - size);
            // Away from the diagonals the colour is exact; on them the staircase may give a pixel
            // to the neighbouring band, one pixel further or nearer.
            double tolerance = std::min(dx, dy) <= 1 ? 2 + 255.0 * 2 / size : 2;
            int error = std::max(std::abs(int(colourtest::redOf(p)) - int(std::lround(255 * (1 - t)))),
                std::abs(int(colourtest::blueOf(p)) - int(std::lround(255 * t))));
            EXPECT_LE(error, tolerance) << x << "," << y;
            worst = std::max(worst, error);
            EXPECT_EQ(colourtest::greenOf(p), 0u);
        }
    EXPECT_LE(worst, 8);
    // The centre has the start colour; the edges the end colour.
    EXPECT_GT(colourtest::redOf(canvas.at(50, 50)), 245u);
    EXPECT_GT(colourtest::blueOf(canvas.at(0, 50)), 245u);
    EXPECT_GT(colourtest::blueOf(canvas.at(99, 99)), 245u);
    EXPECT_GT(colourtest::blueOf(canvas.at(50, 0)), 245u);
}

TEST(Gradients, RectangularStartRectangleTakesTheStartColour)
{
    const int size = 80;
    colourtest::Canvas canvas(size, size);
    ColorHolder gradient(CGEColorCreateLinearRectangularGradient(
        srgb(), { 0.25, 0.375, 0.5, 0.25 }, { 0, 0, 1, 1 }, transformIdentity(), 0, nullptr, kRedToBlue, true, true));
    canvas.ctx->addRect({ 0, 0, double(size), double(size) });
    CGEContextFillPathWithColor(canvas.ctx.get(), nullptr, { 0, 0, double(size), double(size) }, gradient);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint32_t p = canvas.at(x, y);
            ASSERT_EQ(colourtest::alphaOf(p), 255u) << x << "," << y;
            double px = x + 0.5, py = y + 0.5;
            // Distance across the band, as a fraction of the band's width on that side: the
            // band of a pixel is the one whose distance is largest.
            std::array<double, 5> t { (20 - px) / 20, (px - 60) / 20, (30 - py) / 30, (py - 50) / 30, 0.0 };
            std::sort(t.begin(), t.end());
            int expected = int(std::lround(255 * (1 - t[4])));
            // Where two bands meet, the staircase may give a pixel to the neighbour.
            int tolerance = t[4] - t[3] < 0.06 ? 14 : 2;
            EXPECT_NEAR(int(colourtest::redOf(p)), expected, tolerance) << x << "," << y;
        }
    // Inside the start rectangle: the start colour.
    EXPECT_EQ(canvas.at(40, 40), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(21, 31), 0xFFFF0000u);
}

TEST(Gradients, RectangularBandOutlinesAreCachedPerDeviceTransform)
{
    colourtest::Canvas canvas(64, 64);
    ColorHolder gradient(CGEColorCreateLinearRectangularGradient(
        srgb(), { 0.5, 0.5, 0, 0 }, { 0, 0, 1, 1 }, transformIdentity(), 0, nullptr, kRedToBlue, true, true));
    const CGEGradientBandCache& cache = gradient.c->gradient->bands;
    GraphicsContext* ctx = canvas.ctx.get();
    auto paint = [&](double dx, double dy) {
        ctx->saveGState();
        ctx->translateCTM(dx, dy);
        ctx->addRect({ 0, 0, 32, 32 });
        CGEContextFillPathWithColor(ctx, nullptr, { 0, 0, 32, 32 }, gradient);
        ctx->restoreGState();
        return cache.left.get();
    };
    const MutablePath* first = paint(0, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(cache.right && cache.bottom && cache.top);
    Ref<MutablePath> keep = cache.left;
    EXPECT_EQ(paint(0, 0), first);
    EXPECT_EQ(paint(7, 3), first); // whole pixels: the same outlines
    EXPECT_NE(paint(7.5, 3), first); // half a pixel: rebuilt
    const MutablePath* half = cache.left.get();
    EXPECT_EQ(paint(8.5, 3), half);
    // Scaled: rebuilt.
    ctx->saveGState();
    ctx->scaleCTM(1.5, 1.5);
    EXPECT_NE(paint(0, 0), half);
    ctx->restoreGState();
}

TEST(Gradients, RectangularBandsLeaveNoSeamsUnderAnyDeviceTransform)
{
    // Turned, flipped and sheared placements of the gradient: inside the filled square every
    // pixel is covered once, whichever way the bands' staircases run.
    const AffineTransform placements[] = {
        transformMakeRotation(M_PI / 6),
        transformMakeScale(1, -1),
        transformMakeScale(-1, 1),
        { 1, 0.3, -0.2, 1, 0, 0 },
        transformMakeRotation(M_PI / 2),
        transformMakeRotation(-2.5),
    };
    for (const AffineTransform& placement : placements) {
        colourtest::Canvas canvas(100, 100);
        GraphicsContext* ctx = canvas.ctx.get();
        ctx->translateCTM(50.25, 49.6);
        ctx->concatCTM(placement);
        ctx->translateCTM(-30, -30);
        ColorHolder gradient(CGEColorCreateLinearRectangularGradient(
            srgb(), { 0.3, 0.4, 0.2, 0.1 }, { 0, 0, 1, 1 }, transformIdentity(), 0, nullptr, kRedToBlue, true, true));
        AffineTransform toSquare = transformInvert(ctx->getCTM());
        ctx->addRect({ 0, 0, 60, 60 });
        CGEContextFillPathWithColor(ctx, nullptr, { 0, 0, 60, 60 }, gradient);
        int checked = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                Point q = pointApplyTransform({ x + 0.5, y + 0.5 }, toSquare);
                if (q.x < 2 || q.y < 2 || q.x > 58 || q.y > 58) continue;
                ++checked;
                EXPECT_EQ(colourtest::alphaOf(canvas.at(x, y)), 255u) << x << "," << y;
            }
        EXPECT_GT(checked, 2000);
    }
}

TEST(Gradients, DegenerateGeometryPaintsNothingAndNeverCrashes)
{
    ColorHolder axial(
        CGEColorCreateLinearAxialGradient(srgb(), { 0, 0 }, { 1, 0 }, 0, nullptr, kRedToBlue, true, true));
    ColorHolder rectangular(CGEColorCreateLinearRectangularGradient(
        srgb(), { 0.5, 0.5, 0, 0 }, { 0, 0, 1, 1 }, transformIdentity(), 0, nullptr, kRedToBlue, true, true));
    // The start rectangle on the end rectangle's edges: bands of no width.
    ColorHolder flat(CGEColorCreateLinearRectangularGradient(
        srgb(), { 0, 0, 1, 1 }, { 0, 0, 1, 1 }, transformIdentity(), 0, nullptr, kRedToBlue, true, true));
    ColorHolder edge(CGEColorCreateLinearRectangularGradient(
        srgb(), { 0, 0.25, 0.5, 0.5 }, { 0, 0, 1, 1 }, transformIdentity(), 0, nullptr, kRedToBlue, true, true));
    for (CGEColorRef gradient : { axial.c, rectangular.c, flat.c, edge.c }) {
        for (Rect bounds : { Rect(0, 0, 0, 10), Rect(0, 0, 10, 0), Rect(5, 5, -10, -10) }) {
            colourtest::Canvas canvas(10, 10);
            canvas.ctx->addRect({ 0, 0, 10, 10 });
            CGEContextFillPathWithColor(canvas.ctx.get(), nullptr, bounds, gradient);
            if (bounds.size.width == 0 || bounds.size.height == 0) {
                for (uint32_t p : canvas.px) EXPECT_EQ(p, 0u);
            }
        }
        AffineTransform collapse = transformMakeScale(0, 1);
        colourtest::Canvas canvas(10, 10);
        canvas.ctx->addRect({ 0, 0, 10, 10 });
        CGEContextFillPathWithColor(canvas.ctx.get(), &collapse, { 0, 0, 10, 10 }, gradient);
        for (uint32_t p : canvas.px) EXPECT_EQ(p, 0u);
    }
    // The start rectangle touching the end's left edge still shows the start colour inside it.
    colourtest::Canvas canvas(40, 40);
    canvas.ctx->addRect({ 0, 0, 40, 40 });
    CGEContextFillPathWithColor(canvas.ctx.get(), nullptr, { 0, 0, 40, 40 }, edge);
    EXPECT_EQ(canvas.at(5, 20), 0xFFFF0000u);
    EXPECT_GT(colourtest::blueOf(canvas.at(39, 20)), 200u);
}
