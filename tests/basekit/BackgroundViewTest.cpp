#include "basekit/views/NSEBackgroundView.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "tests/support/NativeCanvas.h"

#include <array>
#include <cairo.h>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace plat;
using testsupport::NativeCanvas;

namespace {

// Nine flat colours, one for each part of a picture cut by margins of 10 (columns left to right,
// rows bottom to top).
const std::array<RGBA, 9> kPartColours = { {
    { 1, 0, 0, 1 },
    { 0, 1, 0, 1 },
    { 0, 0, 1, 1 },
    { 1, 1, 0, 1 },
    { 0, 1, 1, 1 },
    { 1, 0, 1, 1 },
    { 0.5, 0, 0, 1 },
    { 0, 0.5, 0, 1 },
    { 0, 0, 0.5, 1 },
} };

Ref<Color> colourOf(const RGBA& c) { return Color::createSRGB(c.red, c.green, c.blue, c.alpha); }

// A bitmap picture filled by `paint` in its own space (origin at the lower left).
Ref<PlatformImage> makePicture(Size size, const std::function<void(GraphicsContext&)>& paint)
{
    auto picture = PlatformImage::create(size);
    EXPECT_TRUE(picture->lockFocus());
    paint(*picture->focusContext());
    picture->unlockFocus();
    return picture;
}

// 30 × 30, cut into three columns and three rows of 10 points, each part flat.
Ref<PlatformImage> ninePartPicture()
{
    return makePicture(Size { 30, 30 }, [](GraphicsContext& g) {
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                g.setFillColorWithColor(colourOf(kPartColours[size_t(row * 3 + column)]).get());
                g.fillRect(Rect(column * 10, row * 10, 10, 10));
            }
    });
}

Ref<PlatformImage> solidPicture(Size size)
{
    return makePicture(size, [size](GraphicsContext& g) {
        g.setFillColorWithColor(Color::createSRGB(1, 0, 0).get());
        g.fillRect(Rect(0, 0, size.width, size.height));
    });
}

// The view drawn into a clear canvas under `ctm`.
void drawView(NSEBackgroundView& view, NativeCanvas& canvas, const AffineTransform& ctm)
{
    canvas.ctx->concatCTM(ctm);
    CurrentGraphicsContextScope scope(canvas.ctx.get());
    view.drawRect(view.bounds());
    canvas.ctx->flush();
}

// The device rectangle (y up) holding every pixel that is not clear; null when all are clear.
Rect inkedBounds(const NativeCanvas& canvas)
{
    Rect bounds = rectNull();
    for (int y = 0; y < canvas.h; ++y)
        for (int x = 0; x < canvas.w; ++x)
            if (canvas.at(x, y) >> 24) bounds = rectUnion(bounds, Rect(x, y, 1, 1));
    return bounds;
}

// The largest difference of any channel between two canvases of the same size.
int largestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            largest = std::max(largest, std::abs(int((a[i] >> shift) & 0xff) - int((b[i] >> shift) & 0xff)));
    return largest;
}

} // namespace

TEST(NSEBackgroundView, OpaqueOnlyForANearlyOpaqueColourThatIsNoPattern)
{
    auto view = NSEBackgroundView::create(Rect(0, 0, 10, 10));
    EXPECT_FALSE(view->isOpaque());
    struct Row {
        double alpha;
        bool opaque;
    };
    for (Row row : { Row { 0.998, false }, Row { 0.999, true }, Row { 511.0 / 512, true }, Row { 1, true } }) {
        view->setBackgroundColor(Color::createSRGB(0.2, 0.4, 0.6, row.alpha).get());
        EXPECT_EQ(view->isOpaque(), row.opaque) << row.alpha;
    }
    auto stripes
        = Pattern::create(Rect(0, 0, 4, 4), {}, 4, 4, PatternTiling::NoDistortion, true, [](GraphicsContext&) {});
    const double alpha = 1;
    view->setBackgroundColor(
        Color::createWithPattern(ColorSpace::createPattern(nullptr), stripes, { &alpha, 1 }).get());
    EXPECT_FALSE(view->isOpaque());
    view->setBackgroundColor(nullptr);
    EXPECT_FALSE(view->isOpaque());
}

TEST(NSEBackgroundView, OnlyAChangedScalingOrMarginRedisplaysAndOnlyWithAPicture)
{
    auto view = NSEBackgroundView::create(Rect(0, 0, 50, 50));
    view->setNeedsDisplay(false);
    view->setLeftUnscaledBackgroundImageMargin(4);
    view->setBackgroundImageScaling(NSEBackgroundView::ImageScaleNone);
    EXPECT_FALSE(view->needsDisplay()) << "no picture to redraw";
    view->setBackgroundImage(solidPicture(Size { 10, 10 }).get());
    view->setBackgroundColor(Color::white().get());
    EXPECT_FALSE(view->needsDisplay()) << "the picture and colour setters leave redisplay to the caller";
    view->setLeftUnscaledBackgroundImageMargin(4);
    view->setBackgroundImageScaling(NSEBackgroundView::ImageScaleNone);
    EXPECT_FALSE(view->needsDisplay()) << "the values it held";

    using Setter = void (NSEBackgroundView::*)(double);
    for (Setter setter : { &NSEBackgroundView::setLeftUnscaledBackgroundImageMargin,
             &NSEBackgroundView::setRightUnscaledBackgroundImageMargin,
             &NSEBackgroundView::setTopUnscaledBackgroundImageMargin,
             &NSEBackgroundView::setBottomUnscaledBackgroundImageMargin }) {
        (view.get()->*setter)(7);
        EXPECT_TRUE(view->needsDisplay());
        view->setNeedsDisplay(false);
    }
    view->setBackgroundImageScaling(NSEBackgroundView::ImageScaleAxesIndependently);
    EXPECT_TRUE(view->needsDisplay());
}

// Where each scaling puts a picture in a 100 × 100 view (drawn at (100, 100) of a larger canvas
// so that an overflowing picture shows whole): the drawn area, on whole pixels.
TEST(NSEBackgroundView, ScalingModesPlaceThePicture)
{
    struct Row {
        uint64_t scaling;
        Size picture;
        Rect drawn; // view coordinates
    };
    const Row rows[] = {
        // Down only: a wide picture keeps its proportion, centred; a narrow one too, its
        // fractional edges widened to whole pixels.
        { NSEBackgroundView::ImageScaleProportionallyDown, { 200, 100 }, Rect(0, 25, 100, 50) },
        { NSEBackgroundView::ImageScaleProportionallyDown, { 50, 200 }, Rect(37, 0, 26, 100) },
        // A picture smaller both ways is not scaled down and covers the bounds.
        { NSEBackgroundView::ImageScaleProportionallyDown, { 50, 40 }, Rect(0, 0, 100, 100) },
        { NSEBackgroundView::ImageScaleAxesIndependently, { 40, 20 }, Rect(0, 0, 100, 100) },
        // None: natural size, centred, a larger picture overflowing equally on both sides.
        { NSEBackgroundView::ImageScaleNone, { 40, 20 }, Rect(30, 40, 40, 20) },
        { NSEBackgroundView::ImageScaleNone, { 140, 20 }, Rect(-20, 40, 140, 20) },
        // Up or down: the smaller factor, centred.
        { NSEBackgroundView::ImageScaleProportionallyUpOrDown, { 50, 25 }, Rect(0, 25, 100, 50) },
        { NSEBackgroundView::ImageScaleProportionallyUpOrDown, { 300, 600 }, Rect(25, 0, 50, 100) },
    };
    for (const Row& row : rows) {
        auto view = NSEBackgroundView::create(Rect(0, 0, 100, 100));
        view->setBackgroundImage(solidPicture(row.picture).get());
        view->setBackgroundImageScaling(row.scaling);
        NativeCanvas canvas(300, 300);
        drawView(*view, canvas, transformMakeTranslation(100, 100));
        EXPECT_EQ(inkedBounds(canvas), rectOffset(row.drawn, 100, 100))
            << "scaling " << row.scaling << ", picture " << row.picture.width << " x " << row.picture.height;
    }
}

TEST(NSEBackgroundView, ColourFillsTheBoundsUnderThePicture)
{
    auto view = NSEBackgroundView::create(Rect(0, 0, 20, 20));
    view->setBackgroundColor(Color::createSRGB(0, 0, 1).get());
    view->setBackgroundImage(solidPicture(Size { 10, 10 }).get());
    view->setBackgroundImageScaling(NSEBackgroundView::ImageScaleNone);
    NativeCanvas canvas(20, 20);
    drawView(*view, canvas, transformIdentity());
    EXPECT_EQ(canvas.at(0, 0), 0xff0000ffu);
    EXPECT_EQ(canvas.at(10, 10), 0xffff0000u);
}

// A stretched picture is drawn in nine parts whose edges lie on device pixels: the same as
// Cairo filling the nine rectangles with the parts' flat colours. The view is drawn at twice
// its size with an offset of a fraction of a pixel, so the destination's edges must be moved
// to whole pixels (else the outer pixels would be partly covered).
TEST(NSEBackgroundView, NinePartsMatchCairoFillingTheNineRectangles)
{
    struct Row {
        AffineTransform ctm;
        int width, height; // canvas
        std::array<int, 4> columns, rows; // device edges, left to right and top to bottom
    };
    const Row cases[] = {
        { transformIdentity(), 100, 80, { 0, 10, 90, 100 }, { 0, 10, 70, 80 } },
        { AffineTransform { 2, 0, 0, 2, 0.25, 0.5 }, 201, 161, { 0, 20, 181, 201 }, { 0, 20, 141, 161 } },
    };
    for (const Row& row : cases) {
        auto view = NSEBackgroundView::create(Rect(0, 0, 100, 80));
        view->setBackgroundImage(ninePartPicture().get());
        view->setBackgroundImageScaling(NSEBackgroundView::ImageScaleAxesIndependently);
        view->setLeftUnscaledBackgroundImageMargin(10);
        view->setRightUnscaledBackgroundImageMargin(10);
        view->setTopUnscaledBackgroundImageMargin(10);
        view->setBottomUnscaledBackgroundImageMargin(10);
        NativeCanvas canvas(row.width, row.height);
        drawView(*view, canvas, row.ctm);

        std::vector<uint32_t> reference(canvas.px.size(), 0);
        cairo_surface_t* surface
            = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(reference.data()),
                CAIRO_FORMAT_ARGB32, row.width, row.height, row.width * 4);
        cairo_t* cr = cairo_create(surface);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Cairo's rows run down: the top row of parts is the picture's last.
                const RGBA& colour = kPartColours[size_t((2 - r) * 3 + c)];
                cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
                cairo_rectangle(cr, row.columns[size_t(c)], row.rows[size_t(r)],
                    row.columns[size_t(c) + 1] - row.columns[size_t(c)], row.rows[size_t(r) + 1] - row.rows[size_t(r)]);
                cairo_fill(cr);
            }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        EXPECT_LE(largestDifference(canvas.px, reference), 1) << "canvas " << row.width << " x " << row.height;
    }
}

// Left and right margins wider than the destination share it in their proportion, leaving no
// centre: a 20-point-wide view shows the picture's first 15 and last 5 columns unscaled.
TEST(NSEBackgroundView, MarginsWiderThanTheDestinationShareIt)
{
    auto view = NSEBackgroundView::create(Rect(0, 0, 20, 30));
    view->setBackgroundImage(ninePartPicture().get());
    view->setBackgroundImageScaling(NSEBackgroundView::ImageScaleAxesIndependently);
    view->setLeftUnscaledBackgroundImageMargin(30);
    view->setRightUnscaledBackgroundImageMargin(10);
    NativeCanvas canvas(20, 30);
    drawView(*view, canvas, transformIdentity());
    auto word = [](const RGBA& c) {
        return 0xff000000u | uint32_t(c.red * 255 + 0.5) << 16 | uint32_t(c.green * 255 + 0.5) << 8
            | uint32_t(c.blue * 255 + 0.5);
    };
    for (int y : { 0, 15, 29 }) {
        const size_t row = size_t(y / 10) * 3;
        EXPECT_EQ(canvas.at(0, y), word(kPartColours[row]));
        EXPECT_EQ(canvas.at(9, y), word(kPartColours[row]));
        EXPECT_EQ(canvas.at(10, y), word(kPartColours[row + 1]));
        EXPECT_EQ(canvas.at(14, y), word(kPartColours[row + 1]));
        EXPECT_EQ(canvas.at(15, y), word(kPartColours[row + 2]));
        EXPECT_EQ(canvas.at(19, y), word(kPartColours[row + 2]));
    }
}
