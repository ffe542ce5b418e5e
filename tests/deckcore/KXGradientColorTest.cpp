/*
 * Checks how a gradient value paints and how the colour object wrapped around it behaves. Drawing
 * tests paint into a zeroed pixel array, then compare it with Cairo's own pattern painted into a
 * second array, with a formula worked out pixel by pixel, or with chosen pixel values. Colour
 * tests wrap a value and look at alpha, equality and conversion to an extended colour, then send
 * it through keyed archives, sequential archives and property lists and compare what comes back.
 * Small builders supply the red to blue value and the faded colour, and the comparison helper for
 * the latter has its numbers fixed inside it.
 */
#include "deckcore/util/graphics/KXGradientColor.h"

#include "basekit/graphics/CGEColorInternal.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "platform/foundation/Archiver.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cairo.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using plat::Color;
using plat::Ref;

namespace {

// Straight, not premultiplied, red, green, blue and alpha for the Cairo side. They must stay the
// same colours as the two that gradient() sets, or the pixel comparisons lose their meaning.
constexpr double kRed[4] = { 1, 0, 0, 1 };
constexpr double kBlue[4] = { 0, 0, 1, 1 };

// Builds a fresh value for each call, so a test may change its colours or geometry without
// touching another. The defaults describe an unrotated gradient with its centre in the middle of
// the shape.
Ref<KXColor> gradient(int32_t kind, float angle = 0, float centerX = 0.5f, float centerY = 0.5f)
{
    auto color = plat::make<KXColor>();
    color->setStartColor(Color::createDeviceRGB(1, 0, 0));
    color->setEndColor(Color::createDeviceRGB(0, 0, 1));
    color->setKind(kind);
    color->setAngle(angle);
    color->setCenterXAndY(centerX, centerY);
    return color;
}

// A canvas in Cairo's own pixel layout, drawn by us or by Cairo directly.
struct Canvas {
    // Pixels start as 0, which is fully transparent, so a test can tell an untouched pixel from
    // one painted opaque black (0xFF000000).
    Canvas(int w, int h)
        : width(w)
        , height(h)
        , pixels(size_t(w) * size_t(h), 0)
    {
    }
    Ref<plat::BitmapContext> context()
    {
        // The context draws straight into the vector's storage, so the canvas must outlive it and
        // the vector must not be resized meanwhile. A row is exactly width * 4 bytes, the same
        // packing the Cairo surface below is given.
        return plat::BitmapContext::create(pixels.data(), size_t(width), size_t(height), 8, size_t(width) * 4,
            plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    }
    // Cairo over the same pixels, with our y-up device space.
    void drawWithCairo(const std::function<void(cairo_t*)>& draw)
    {
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
        cairo_t* cr = cairo_create(surface);
        // Maps y to height - y: on a 50 high canvas y = 0 goes to Cairo's bottom edge at 50 and y
        // = 50 to its top edge at 0. It is set before the callback runs, so patterns can use the
        // same coordinates as the gradient bounds.
        cairo_matrix_t flip { 1, 0, 0, -1, 0, double(height) };
        cairo_set_matrix(cr, &flip);
        draw(cr);
        cairo_destroy(cr);
        // Cairo may hold back drawing until a flush, and the tests read the vector directly
        // afterwards. Destroying the surface leaves the pixels alone, since they belong to the
        // canvas.
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    // Component `shift` (0 blue, 8 green, 16 red, 24 alpha) of the pixel at column x, row y
    // counted from the bottom.
    int at(int x, int y, int shift) const { return int((pixels[size_t(height - 1 - y) * width + x] >> shift) & 255); }
    // Rows are stored top first, so y = 0 in at() on a 50 high canvas is stored row 49.
    int width, height;
    std::vector<uint32_t> pixels;
};

// Takes the worst single component, not a sum: 0xFFFF0000 against 0xFFFE0001 gives 1. Both
// canvases must have the same size, because b is indexed by a's pixel count.
int largestDifference(const Canvas& a, const Canvas& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a.pixels[i] >> shift) & 255) - int((b.pixels[i] >> shift) & 255)));
    return worst;
}

void addStop(cairo_pattern_t* pattern, double offset, const double* c)
{
    cairo_pattern_add_color_stop_rgba(pattern, offset, c[0], c[1], c[2], c[3]);
}

// Cairo's linear pattern over the whole canvas: red to blue from p0 to p1, the end colour from
// `endAt` on.
void cairoLinear(Canvas& canvas, double x0, double y0, double x1, double y1, double endAt = 1)
{
    canvas.drawWithCairo([&](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
        addStop(p, 0, kRed);
        addStop(p, endAt, kBlue);
        // With endAt = 0.5 the ramp stops at mid-axis and this second blue stop holds the rest
        // flat. At endAt = 1 the stop above already sits there.
        if (endAt < 1) addStop(p, 1, kBlue);
        // Pixels that project before p0 or past p1 take the nearer end colour. In the 45 degree
        // case the canvas corner lies about 70.7 from the middle while the axis reaches only 70,
        // so this does matter.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
}

TEST(GradientDrawing, AxialLayoutsMatchCairosLinearPatterns)
{
    struct Case {
        const char* name;
        plat::Rect bounds;
        int canvasW, canvasH;
        float angle, centerX;
        double x0, y0, x1, y1, endAt;
    };
    // Half the length, 70, split equally between x and y: r is about 49.5, so the axis runs from
    // about (0.5, 0.5) to (99.5, 99.5).
    const double r = 70 * std::cos(M_PI / 4); // L = 140 over the square grown to 100
    // The expected axis belongs to the bounds grown by one unit on each side, so a width of 100
    // gives a length of 102 starting at -1. In the last case the end colour is reached at twice
    // centre X: 2 * 0.25 = 0.5 of the axis, which is x = -1 + 51 = 50.
    const Case cases[] = {
        { "0 degrees runs from x = -1 to 101", { 0, 0, 100, 50 }, 100, 50, 0, 0.5f, -1, 25, 101, 25, 1 },
        { "45 degrees over a 98 square has L = 140", { 1, 1, 98, 98 }, 100, 100, 45, 0.5f, 50 - r, 50 - r, 50 + r,
            50 + r, 1 },
        { "90 degrees has L = height + 2", { 0, 0, 60, 40 }, 60, 40, 90, 0.5f, 30, -1, 30, 41, 1 },
        { "centre X 0.25 reaches the end at mid-axis", { 0, 0, 100, 50 }, 100, 50, 0, 0.25f, -1, 25, 101, 25, 0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas ours(c.canvasW, c.canvasH), cairo(c.canvasW, c.canvasH);
        // The rectangle asked for is the whole canvas even when the bounds are smaller. With the
        // 98 square the comparison therefore also covers the one pixel ring outside the bounds,
        // which has to be painted too.
        gradient(KXColorKindAxial, c.angle, c.centerX)
            ->quorDrawInRectOfBounds(*ours.context(), plat::Rect(0, 0, c.canvasW, c.canvasH), c.bounds);
        cairoLinear(cairo, c.x0, c.y0, c.x1, c.y1, c.endAt);
        // One level of slack allows for the two renderers rounding a component differently.
        EXPECT_LE(largestDifference(ours, cairo), 1);
    }
    // Past the middle of a centre-X-0.25 ramp everything is the end colour exactly.
    Canvas quarter(100, 50);
    gradient(KXColorKindAxial, 0, 0.25f)
        ->quorDrawInRectOfBounds(*quarter.context(), plat::Rect(0, 0, 100, 50), plat::Rect(0, 0, 100, 50));
    // The ramp ends at x = 50, so the centre of pixel 51, at 51.5, is already past it and red must
    // be exactly 0, with no tolerance.
    for (int x = 51; x < 100; x += 7) EXPECT_EQ(quarter.at(x, 10, 16), 0) << x;
    // The centre of pixel 10 is 11.5 units into a 51 unit ramp, about 0.23 of the way, which
    // leaves red near 197.
    EXPECT_GT(quarter.at(10, 10, 16), 128);
}

TEST(GradientDrawing, CentreXZeroIsAllEndColour)
{
    Canvas canvas(40, 20);
    gradient(KXColorKindAxial, 30, 0)
        ->quorDrawInRectOfBounds(*canvas.context(), plat::Rect(0, 0, 40, 20), plat::Rect(0, 0, 40, 20));
    // The ramp has no length when centre X is 0, whatever the angle, so the start colour must not
    // show even at the first pixel. The expected word is opaque blue, with alpha in the top byte.
    for (uint32_t p : canvas.pixels) ASSERT_EQ(p, 0xFF0000FFu);
}

TEST(GradientDrawing, RadialMatchesCairosRadialPattern)
{
    for (float centerX : { 0.5f, 1.0f }) {
        SCOPED_TRACE(centerX);
        Canvas ours(100, 50), cairo(100, 50);
        gradient(KXColorKindRadial, 0, centerX, 0.5f)
            ->quorDrawInRectOfBounds(*ours.context(), plat::Rect(0, 0, 100, 50), plat::Rect(0, 0, 100, 50));
        cairo.drawWithCairo([&](cairo_t* cr) {
            // The translation must come before the scale, or the offsets of 50 and 25 would be
            // scaled as well. The scale is the bounds grown by one unit on each side, 102 by 52,
            // so the unit circle becomes an ellipse reaching 51 and 26 from the middle.
            cairo_translate(cr, 50, 25);
            cairo_scale(cr, 102, 52);
            // The outer circle stays in the middle and only the inner point moves. Centre X 1 puts
            // that point at 0.5, right on the circle, which is x = 50 + 0.5 * 102 = 101.
            cairo_pattern_t* p = cairo_pattern_create_radial(centerX - 0.5, 0, 0, 0, 0, 0.5);
            addStop(p, 0, kRed);
            addStop(p, 1, kBlue);
            // The ellipse leaves the canvas corners uncovered, and padding paints them in the end
            // colour.
            cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            cairo_set_source(cr, p);
            cairo_paint(cr);
            cairo_pattern_destroy(p);
        });
        EXPECT_LE(largestDifference(ours, cairo), 1);
    }
    // Centre (1, 0.5): the start colour sits on the grown right edge, one unit outside.
    Canvas edge(100, 50);
    gradient(KXColorKindRadial, 0, 1, 0.5f)
        ->quorDrawInRectOfBounds(*edge.context(), plat::Rect(0, 0, 100, 50), plat::Rect(0, 0, 100, 50));
    // The centre of pixel 99 is 1.5 units from the start point at 101, so only about 2 percent of
    // the ramp is used up and red stays near 250.
    EXPECT_GT(edge.at(99, 25, 16), 220);
    // The centre of pixel 1 is 99.5 units of the 102 away, about 0.98 of the ramp, which leaves
    // red near 6.
    EXPECT_LT(edge.at(1, 25, 16), 30);
}

// The pyramid at a pixel centre of the bounds: t is the fraction of the way from the centre
// point to the border, taken in the triangle the point lies in (the largest of the four).
double pyramidT(double x, double y, const plat::Rect& b, double cx, double cy)
{
    // For the 80 by 60 bounds with centre (0.3, 0.6) this is the point (24, 36).
    double px = b.origin.x + cx * b.size.width, py = b.origin.y + cy * b.size.height;
    double t = 0;
    // A side takes part only if the centre point lies strictly inside it, which also avoids
    // dividing by zero when the centre is on the edge. For the point (52, 42) with the centre at
    // (24, 36), the right side gives 28 / 56 = 0.5 and the top 6 / 24 = 0.25, so the point belongs
    // to the right triangle and t is 0.5.
    if (px > b.minX()) t = std::max(t, (px - x) / (px - b.minX()));
    if (b.maxX() > px) t = std::max(t, (x - px) / (b.maxX() - px));
    if (py > b.minY()) t = std::max(t, (py - y) / (py - b.minY()));
    if (b.maxY() > py) t = std::max(t, (y - py) / (b.maxY() - py));
    // Points beyond the bounds would give more than 1 and are held at the border colour.
    return std::clamp(t, 0.0, 1.0);
}

TEST(GradientDrawing, RectangularMatchesTheFourShadedTrianglesOverTheBounds)
{
    // The pyramid is measured over the bounds themselves, not over bounds grown by one unit as in
    // the axial and radial tests.
    const plat::Rect bounds(0, 0, 80, 60);
    const double cx = 0.3, cy = 0.6;
    // The whole shape, and only its right half: a partial redraw continues the same pyramid.
    for (const plat::Rect& rect : { bounds, plat::Rect(40, 0, 40, 60) }) {
        SCOPED_TRACE(rect.origin.x);
        Canvas ours(80, 60);
        gradient(KXColorKindRectangular, 0, float(cx), float(cy))
            ->quorDrawInRectOfBounds(*ours.context(), rect, bounds);
        int worst = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                // Only x needs testing, because both rectangles span the full height. Pixels
                // outside must still be 0 in alpha too, which shows that the drawing was clipped
                // to the rectangle.
                bool inside = x >= rect.minX() && x < rect.maxX();
                // The half pixel offsets sample at the pixel centre. Sampling at the corner would
                // shift the expected ramp by half a pixel.
                double t = pyramidT(x + 0.5, y + 0.5, bounds, cx, cy);
                int red = inside ? int(std::lround(255 * (1 - t))) : 0;
                int blue = inside ? int(std::lround(255 * t)) : 0;
                worst = std::max({ worst, std::abs(ours.at(x, y, 16) - red), std::abs(ours.at(x, y, 0) - blue),
                    std::abs(ours.at(x, y, 24) - (inside ? 255 : 0)) });
            }
        EXPECT_LE(worst, 2);
    }
}

TEST(GradientDrawing, BadGeometryDrawsNothingAndLeavesTheContextUsable)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* name;
        float angle, centerX, centerY;
        plat::Rect bounds;
        int32_t kind;
    };
    // Each case spoils one number and keeps the others valid, so a failure points at a single
    // check. The last width, 1e300, is finite as a double but far above the float maximum of about
    // 3.4e38, so a plain test for infinity would let it through.
    const Case cases[] = {
        { "angle", nan, 0.5f, 0.5f, { 0, 0, 20, 20 }, KXColorKindAxial },
        { "centre", 0, inf, 0.5f, { 0, 0, 20, 20 }, KXColorKindRadial },
        { "centre Y", 0, 0.5f, nan, { 0, 0, 20, 20 }, KXColorKindRectangular },
        { "bounds", 0, 0.5f, 0.5f, { 0, 0, INFINITY, 20 }, KXColorKindAxial },
        { "bounds beyond single precision", 0, 0.5f, 0.5f, { 0, 0, 1e300, 20 }, KXColorKindRadial },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(20, 20);
        // The same context is used for the refused drawing and the fill after it, so a clip or
        // transform left behind by the first could show up in the second.
        auto context = canvas.context();
        gradient(c.kind, c.angle, c.centerX, c.centerY)
            ->quorDrawInRectOfBounds(*context, plat::Rect(0, 0, 20, 20), c.bounds);
        for (uint32_t p : canvas.pixels) ASSERT_EQ(p, 0u);
        context->setFillColorWithColor(Color::createDeviceRGB(0, 1, 0).get());
        context->fillRect(plat::Rect(0, 0, 20, 20));
        EXPECT_EQ(canvas.pixels[0], 0xFF00FF00u);
    }
}

// MARK: The gradient colour

TEST(GradientColor, StandsAsItsStartColour)
{
    auto color = KXGradientColor::gradientColorWithStartColorEndColor(
        Color::createDeviceRGB(1, 0, 0), Color::createDeviceRGB(0, 0, 1));
    EXPECT_TRUE(color->quorKXColor()->isQuorGradient());
    EXPECT_FALSE(color->quorKXColor()->isQuorClear());
    EXPECT_EQ(color->rgba().red, 1);
    EXPECT_EQ(color->alpha(), 1);
    // The transparent clone changes the wrapper only. It shares the very same value as its source
    // and remembers that source as its original, whereas a colour that was not derived answers
    // itself.
    auto transparent = color->clonedTransparentColor();
    EXPECT_EQ(transparent->alpha(), 0);
    EXPECT_EQ(transparent->originalColor(), color.get());
    EXPECT_EQ(transparent->quorKXColor(), color->quorKXColor());
    EXPECT_EQ(color->originalColor(), color.get());
    // Equal by value, whatever the wrapper.
    EXPECT_TRUE(KXGradientColor::gradientColorWithKXColor(color->quorKXColor())->isEqual(color.get()));
    // A plain red has the same components as the start colour, but matching components are not
    // enough for equality with a gradient.
    EXPECT_FALSE(color->isEqual(Color::createDeviceRGB(1, 0, 0).get()));
    // Asked for the colour interface, the wrapped value answers.
    EXPECT_EQ(color->queryQuorInterface(KXColorInterface()), color->quorKXColor());
    // Coding is answered by the wrapper, not by the wrapped value, so the wrapper stays in charge
    // of storing its alpha and its original colour.
    EXPECT_EQ(color->queryQuorInterface(plat::Coding::protocol()), color.get());
}

TEST(GradientColor, AlphaCopyKeepsTheWholeShape)
{
    auto value = gradient(KXColorKindRadial, 30, 0.2f, 0.9f);
    auto color = KXGradientColor::gradientColorWithKXColor(value);
    // Unlike the transparent clone, this writes the new alpha into both end colours of the value.
    // The result comes back as a plain Color, hence the cast to prove that it is still a gradient.
    Ref<Color> copy = color->copyWithAlpha(0.5);
    auto* faded = plat::objectCast<KXGradientColor>(copy.get());
    ASSERT_NE(faded, nullptr);
    KXColor* v = faded->quorKXColor();
    EXPECT_EQ(v->quorKind(), KXColorKindRadial);
    EXPECT_EQ(v->quorAngle(), 30);
    EXPECT_EQ(v->quorCenterX(), 0.2f);
    EXPECT_EQ(v->quorCenterY(), 0.9f);
    EXPECT_DOUBLE_EQ(v->quorStartColor()->alpha(), 0.5);
    EXPECT_DOUBLE_EQ(v->quorEndColor()->alpha(), 0.5);
    EXPECT_DOUBLE_EQ(faded->alpha(), 0.5);
}

TEST(GradientColor, ExtendedColourAxesOverTheUnitSquare)
{
    struct Case {
        float angle;
        plat::Point start, end;
    };
    // Angles turn counter-clockwise with y upwards, and -90 and 270 must give the same axis. An
    // axial colour depends only on the distance along the axis, so for 90 degrees the right edge
    // serves as well as a line through the middle.
    const Case cases[] = {
        { 0, { 0, 0 }, { 1, 0 } },
        { 45, { 0, 0 }, { 1, 1 } },
        { 90, { 1, 0 }, { 1, 1 } },
        { 180, { 1, 0 }, { 0, 0 } },
        { -90, { 1, 1 }, { 1, 0 } },
        { 270, { 1, 1 }, { 1, 0 } },
        { 315, { 0, 1 }, { 1, 0 } },
    };
    // Objects autoreleased by the conversions live until this pool closes at the end of the test.
    // The raw references returned below are still read after the calls that made them.
    plat::AutoreleasePool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        auto color = KXGradientColor::gradientColorWithKXColor(gradient(KXColorKindAxial, c.angle));
        CGEColorRef extended = BT_coreGraphicsExtendedColor(*color);
        ASSERT_NE(extended, nullptr);
        ASSERT_TRUE(CGEColorIsGradient(extended));
        EXPECT_NEAR(extended->gradient->start.x, c.start.x, 1e-5);
        EXPECT_NEAR(extended->gradient->start.y, c.start.y, 1e-5);
        EXPECT_NEAR(extended->gradient->end.x, c.end.x, 1e-5);
        EXPECT_NEAR(extended->gradient->end.y, c.end.y, 1e-5);
        // Calibrated RGB: the start colour is red as that space sees device red.
        double components[4];
        // Offset 0 is the start of the ramp, so the components must be those of the start colour.
        // The expected values come from converting device red into the same colour space instead
        // of assuming (1, 0, 0).
        ASSERT_TRUE(CGEGradientColorEvaluate(extended, 0, components));
        Ref<Color> calibrated = Color::createDeviceRGB(1, 0, 0)->convertedTo(
            Ref(NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace()));
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(components[i], calibrated->components()[i], 1e-6);
    }
    // Radial and rectangular are centred in the square; another kind falls back to the solid.
    auto radial = BT_coreGraphicsExtendedColor(*KXGradientColor::gradientColorWithKXColor(gradient(KXColorKindRadial)));
    // The wrapper passed in was a temporary and is gone by now, so the extended colour must not
    // depend on it.
    ASSERT_TRUE(radial && CGEColorIsGradient(radial));
    // A radius of 0.5 around (0.5, 0.5) just touches the sides of the unit square.
    EXPECT_EQ(radial->gradient->endRadius, 0.5);
    EXPECT_EQ(radial->gradient->end, plat::Point(0.5, 0.5));
    auto rectangular
        = BT_coreGraphicsExtendedColor(*KXGradientColor::gradientColorWithKXColor(gradient(KXColorKindRectangular)));
    ASSERT_TRUE(rectangular && CGEColorIsGradient(rectangular));
    EXPECT_EQ(rectangular->gradient->endRect, plat::Rect(0, 0, 1, 1));
    auto other = BT_coreGraphicsExtendedColor(*KXGradientColor::gradientColorWithKXColor(gradient(7)));
    ASSERT_TRUE(other && CGEColorIsSolid(other));
    EXPECT_EQ(CGEColorGetCGColor(other)->rgba().red, 1);
}

TEST(GradientColor, KeyedArchivesRoundTrip)
{
    // Colours in the stored colour form's own space (sRGB), so they read back equal.
    auto value = gradient(KXColorKindRadial, 0, 0.25f, 0.75f);
    value->setStartColor(Color::createSRGB(1, 0.5, 0));
    value->setEndColor(Color::createSRGB(0, 0, 1, 0.5));
    auto color = KXGradientColor::gradientColorWithKXColor(value);
    // The faded colour keeps its opaque source as its original, so the archive has to carry two
    // gradient colours, one inside the other.
    auto faded = KXGradientColor::colorWithGradientColorOverriddenAlpha(color.get(), 0.25f);
    plat::Data data = plat::KeyedArchiver::archivedData(plat::Value(Ref<plat::Object>(faded)));
    ASSERT_FALSE(data.empty());
    plat::Error error;
    // Only the wrapper's class is named. The value inside still reads without being listed, while
    // a plain colour as the original has to be allowed by the caller, as the next test shows.
    plat::Value back = plat::KeyedUnarchiver::unarchivedValue(data, { "KXGradientColor" }, &error);
    auto* read = back.asObject<KXGradientColor>();
    ASSERT_NE(read, nullptr) << error.description();
    EXPECT_TRUE(read->isEqual(faded.get())) << read->description() << " " << faded->description();
    EXPECT_TRUE(read->overridesAlpha());
    EXPECT_FLOAT_EQ(read->overriddenAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(float(read->alpha()), 0.25f);
    EXPECT_EQ(read->quorKXColor()->quorKind(), KXColorKindRadial);
    // Centre X and Y differ, 0.25 and 0.75, so a mix-up between the two would be noticed here.
    EXPECT_EQ(read->quorKXColor()->quorCenterY(), 0.75f);
    auto* original = plat::objectCast<KXGradientColor>(read->storedOriginalColor());
    ASSERT_NE(original, nullptr);
    EXPECT_TRUE(original->isEqual(color.get()));
}

TEST(GradientColor, APlainOriginalColourArchivesAsThePlatformsColour)
{
    auto value = gradient(KXColorKindRadial, 0, 0.25f, 0.75f);
    value->setStartColor(Color::createSRGB(1, 0.5, 0));
    auto color = KXGradientColor::gradientColorWithKXColor(value);
    color->setStoredOriginalColor(Color::createSRGB(0, 0.5, 1, 0.5));
    plat::Data data = plat::KeyedArchiver::archivedData(plat::Value(Ref<plat::Object>(color)));
    ASSERT_FALSE(data.empty());
    plat::Error error;
    plat::Value back = plat::KeyedUnarchiver::unarchivedValue(data, { "KXGradientColor", "NSColor" }, &error);
    auto* read = back.asObject<KXGradientColor>();
    ASSERT_NE(read, nullptr) << error.description();
    ASSERT_TRUE(read->storedOriginalColor());
    EXPECT_TRUE(read->storedOriginalColor()->isEqual(Color::createSRGB(0, 0.5, 1, 0.5).get()));
    // Without the plain colour allowed, the archive does not read.
    EXPECT_TRUE(plat::KeyedUnarchiver::unarchivedValue(data, { "KXGradientColor" }, &error).isNull());
}

// An off-centre radial gradient at alpha 0.25, derived from its opaque original; colours in the
// stored colour form's own space (sRGB), so they read back equal.
Ref<KXGradientColor> fadedGradient(Ref<KXGradientColor>* originalOut = nullptr)
{
    auto value = gradient(KXColorKindRadial, 0, 0.25f, 0.75f);
    value->setStartColor(Color::createSRGB(1, 0.5, 0));
    value->setEndColor(Color::createSRGB(0, 0, 1, 0.5));
    auto original = KXGradientColor::gradientColorWithKXColor(value);
    // Hands the source out for tests that compare the restored original as well.
    if (originalOut) *originalOut = original;
    return KXGradientColor::colorWithGradientColorOverriddenAlpha(original.get(), 0.25f);
}

// The expected numbers are those of fadedGradient(), so this helper suits no other colour. A
// failed ASSERT leaves only this function and the calling test goes on, so callers must not use
// the pointer afterwards without a check of their own.
void expectSameFadedGradient(const KXGradientColor* read, const KXGradientColor& faded, const KXGradientColor& original)
{
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isEqual(&faded)) << read->description() << " " << faded.description();
    EXPECT_TRUE(read->overridesAlpha());
    EXPECT_FLOAT_EQ(read->overriddenAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(float(read->alpha()), 0.25f);
    EXPECT_EQ(read->quorKXColor()->quorKind(), KXColorKindRadial);
    EXPECT_EQ(read->quorKXColor()->quorCenterY(), 0.75f);
    auto* readOriginal = plat::objectCast<KXGradientColor>(read->storedOriginalColor());
    ASSERT_NE(readOriginal, nullptr);
    EXPECT_TRUE(readOriginal->isEqual(&original));
}

TEST(GradientColor, SequentialArchivesTakeTheFourValuesInOrder)
{
    Ref<KXGradientColor> original;
    auto faded = fadedGradient(&original);
    // The property list form is a tree that can be edited, which the second half of the test
    // relies on.
    plat::Value archive = plat::Archiver::archivedPropertyList(plat::Value(Ref<plat::Object>(faded)));
    ASSERT_FALSE(archive.isNull());
    plat::Error error;
    plat::Value back = plat::Unarchiver::unarchivedValueFromPropertyList(archive, { "KXGradientColor" }, &error);
    expectSameFadedGradient(back.asObject<KXGradientColor>(), *faded, *original);

    // The gradient colours carry their values in one ordered entry, not under the keyed names.
    plat::Value broken = archive;
    int gradients = 0;
    // Archived objects sit side by side in this table and refer to one another by index, so a flat
    // loop finds the nested original too.
    for (plat::Value& entry : broken.mutableDictionary().find("$objects")->mutableArray()) {
        if (!entry.isDictionary() || !entry.asDictionary().find("KXQuorValues")) continue;
        ++gradients;
        EXPECT_FALSE(entry.asDictionary().find("KXQuorOverridesAlpha"));
        // Index 0 is the table's null entry, so the ordered values now lead to nothing.
        entry.mutableDictionary().set("KXQuorValues", plat::Value(plat::Uid { 0 })); // no values at all
    }
    // One is the faded colour, the other its original. The count also proves that the loop really
    // damaged something before the failed read is expected.
    EXPECT_EQ(gradients, 2);
    EXPECT_TRUE(plat::Unarchiver::unarchivedValueFromPropertyList(broken, { "KXGradientColor" }, &error).isNull());
}

TEST(GradientColor, PropertyListsStoreTheWholeGradient)
{
    Ref<KXGradientColor> original;
    auto faded = fadedGradient(&original);
    // Nested objects become nested dictionaries, each with its own class name, and that name is
    // what lets loading create the right class again.
    plat::Value stored = extraDictionaryRepresentation(faded.get());
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored[EXClassNameKey].asString(), "KXGradientColor");
    EXPECT_EQ(stored["quorKXColor"][EXClassNameKey].asString(), "KXColor");
    EXPECT_TRUE(stored["overridesAlpha"].asBool());
    EXPECT_FLOAT_EQ(stored["overriddenAlpha"].asFloat(), 0.25f);
    EXPECT_EQ(stored["storedOriginalColor"][EXClassNameKey].asString(), "KXGradientColor");
    // Made again whether creation goes to the colour class (as colour values are read) or to the
    // root class (as nested loading does).
    for (const plat::Class* receiver : { &Color::classObject(), &plat::Object::classObject() }) {
        SCOPED_TRACE(receiver->name());
        Ref<plat::Object> back = objectWithExtraDictionary(*receiver, stored);
        expectSameFadedGradient(plat::objectCast<KXGradientColor>(back.get()), *faded, *original);
    }

    // Without a value it still stands for a colour (white); an alpha that is no fraction is opaque.
    plat::Dictionary bare;
    bare.set(EXClassNameKey, plat::Value("KXGradientColor"));
    bare.set("overridesAlpha", plat::Value(true));
    bare.set("overriddenAlpha", plat::Value(7.0));
    Ref<plat::Object> madeObject = objectWithExtraDictionary(Color::classObject(), plat::Value(std::move(bare)));
    auto* made = plat::objectCast<KXGradientColor>(madeObject.get());
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->quorKXColor(), nullptr);
    EXPECT_DOUBLE_EQ(made->rgba().red, 1);
    EXPECT_DOUBLE_EQ(made->alpha(), 1);
}

} // namespace
