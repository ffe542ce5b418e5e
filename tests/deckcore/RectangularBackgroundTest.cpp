// Nine-part faces: the layout of corners, edges and centre, tiling, opacity, and the old-style
// faces drawn over the tinted view's border and fill.
#include "deckcore/buttons/KXControlRectangularBackgroundRenderer.h"
#include "deckcore/buttons/KXOldstyleButtonBackgroundView.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "tests/support/NativeCanvas.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::NativeCanvas;

constexpr uint32_t kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff;

// An image of w × h pixels whose pixel (x, y from the top) is colour(x, y) (opaque ARGB words).
plat::Ref<plat::PlatformImage> makeImage(int w, int h, const std::function<uint32_t(int, int)>& colour)
{
    auto rep = plat::BitmapImageRep::create(w, h, 8, 4, true, false, plat::DeviceRGBColorSpace);
    auto image = plat::PlatformImage::create({ double(w), double(h) });
    if (!rep) return image;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* p = rep->bitmapData() + size_t(y) * size_t(rep->bytesPerRow()) + size_t(x) * 4;
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = uint8_t(c >> 24);
        }
    image->addRepresentation(rep);
    return image;
}

plat::Ref<plat::PlatformImage> solidImage(int w, int h, uint32_t colour)
{
    return makeImage(w, h, [colour](int, int) { return colour; });
}

void drawRenderer(KXControlRectangularBackgroundRenderer& renderer, NativeCanvas& canvas, plat::Rect rect)
{
    plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
    renderer.drawInRectInvalidRectInView(rect, { 0, 0, double(canvas.w), double(canvas.h) }, nullptr);
}

TEST(RectangularBackgroundTest, NinePartLayoutKeepsCornersAndScalesThemToFitWhenAsked)
{
    auto renderer = plat::make<KXControlRectangularBackgroundRenderer>();
    for (int part = 0; part < 9; ++part) renderer->setImageForType(solidImage(20, 20, kRed).get(), part);

    renderer->setScalesImagesToFit(true);
    auto d = renderer->destinationRectsForRect({ 0, 0, 30, 30 });
    EXPECT_EQ(d[0], plat::Rect(0, 15, 15, 15));
    EXPECT_EQ(d[2], plat::Rect(15, 15, 15, 15));
    EXPECT_EQ(d[6], plat::Rect(0, 0, 15, 15));
    EXPECT_EQ(d[8], plat::Rect(15, 0, 15, 15));
    EXPECT_EQ(d[1], plat::Rect(15, 15, 0, 15)); // nothing left between the corners
    EXPECT_EQ(d[4], plat::Rect(15, 15, 0, 0));

    // Without scaling the corners overlap and the edges get negative extents: not drawn.
    renderer->setScalesImagesToFit(false);
    d = renderer->destinationRectsForRect({ 0, 0, 30, 30 });
    EXPECT_EQ(d[0], plat::Rect(0, 10, 20, 20));
    EXPECT_EQ(d[8], plat::Rect(10, 0, 20, 20));
    EXPECT_EQ(d[1].size.width, -10);
    EXPECT_EQ(d[3].size.height, -10);

    // The usual face: corners kept, edges and centre between them; a missing corner lends its
    // zeros to the edges as they are (its origin too: faces are laid out in bounds at the origin).
    renderer->setImageForType(nullptr, 0);
    d = renderer->destinationRectsForRect({ 10, 5, 100, 60 });
    EXPECT_EQ(d[0], plat::Rect());
    EXPECT_EQ(d[1], plat::Rect(0, 45, 80, 20));
    EXPECT_EQ(d[3], plat::Rect(10, 25, 20, 40));
    EXPECT_EQ(d[5], plat::Rect(90, 25, 20, 20));
    EXPECT_EQ(d[7], plat::Rect(30, 5, 60, 20));
    EXPECT_EQ(d[4], plat::Rect(30, 25, 60, 20));
}

TEST(RectangularBackgroundTest, ScaledCornersAreDrawnAtTheirDestinations)
{
    // 20 × 20 corners in a 30 × 30 face: each corner's colour covers exactly its 15 × 15 quarter.
    auto renderer = plat::make<KXControlRectangularBackgroundRenderer>();
    renderer->setScalesImagesToFit(true);
    renderer->setImageForType(solidImage(20, 20, kRed).get(), 0);
    renderer->setImageForType(solidImage(20, 20, kGreen).get(), 8);
    NativeCanvas canvas(30, 30);
    drawRenderer(*renderer, canvas, { 0, 0, 30, 30 });
    EXPECT_EQ(canvas.at(0, 29), kRed);
    EXPECT_EQ(canvas.at(14, 15), kRed);
    EXPECT_EQ(canvas.at(15, 15), 0u);
    EXPECT_EQ(canvas.at(14, 14), 0u);
    EXPECT_EQ(canvas.at(15, 14), kGreen);
    EXPECT_EQ(canvas.at(29, 0), kGreen);
}

TEST(RectangularBackgroundTest, TiledEdgeRepeatsTheImageFromItsStartAndCutsTheLastTile)
{
    // A 10-wide top edge image, its first column red, over a 25-point edge: tiles at 0, 10 and 20,
    // the third cut at 5.
    auto renderer = plat::make<KXControlRectangularBackgroundRenderer>();
    renderer->setShouldTileMiddleParts(true);
    renderer->setImageForType(makeImage(10, 4, [](int x, int) { return x == 0 ? kRed : kGreen; }).get(), 1);
    NativeCanvas canvas(30, 4);
    drawRenderer(*renderer, canvas, { 0, 0, 25, 4 });
    for (int x = 0; x < 30; ++x) {
        const uint32_t expected = x >= 25 ? 0u : x % 10 == 0 ? kRed : kGreen;
        EXPECT_EQ(canvas.at(x, 2), expected) << "column " << x;
    }
    // Without tiling the image stretches over the whole edge.
    renderer->setShouldTileMiddleParts(false);
    NativeCanvas stretched(30, 4);
    drawRenderer(*renderer, stretched, { 0, 0, 25, 4 });
    EXPECT_GT((stretched.at(0, 2) >> 16) & 0xff, 0xc0u);
    EXPECT_EQ(stretched.at(10, 2), kGreen);
    EXPECT_EQ(stretched.at(25, 2), 0u);
}

TEST(RectangularBackgroundTest, TilesEqualOneDrawingPerTileAndStayCheapForTinyImages)
{
    // A 3 × 2 centre with a marked corner pixel over a 10 × 7 face equals drawing each tile.
    const auto marked = [](int x, int y) { return x == 0 && y == 0 ? kRed : y == 1 ? kBlue : kGreen; };
    auto renderer = plat::make<KXControlRectangularBackgroundRenderer>();
    renderer->setShouldTileMiddleParts(true);
    auto image = makeImage(3, 2, marked);
    renderer->setImageForType(image.get(), 4);
    NativeCanvas tiled(10, 7), reference(10, 7);
    drawRenderer(*renderer, tiled, { 0, 0, 10, 7 });
    {
        plat::GraphicsContext& ctx = *reference.ctx;
        ctx.saveGState();
        ctx.clipToRect({ 0, 0, 10, 7 });
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) image->drawInRect(ctx, { column * 3.0, row * 2.0, 3, 2 });
        ctx.restoreGState();
    }
    EXPECT_EQ(tiled.px, reference.px);

    // A 1 × 1 centre over a 2,000 × 2,000 face: one pattern, not four million draws.
    renderer->setImageForType(solidImage(1, 1, kBlue).get(), 4);
    NativeCanvas large(2000, 2000);
    drawRenderer(*renderer, large, { 0, 0, 2000, 2000 });
    EXPECT_EQ(large.at(0, 0), kBlue);
    EXPECT_EQ(large.at(1999, 1999), kBlue);
    EXPECT_EQ(large.at(1000, 777), kBlue);
}

TEST(RectangularBackgroundTest, EmptyPartsAreSkippedAndOpacityAndBackgroundApply)
{
    // A centre image 0 wide (and one 10 × 0) lays out and draws nothing.
    auto renderer = plat::make<KXControlRectangularBackgroundRenderer>();
    renderer->setShouldTileMiddleParts(true);
    for (plat::Size size : { plat::Size { 0, 10 }, plat::Size { 10, 0 } }) {
        renderer->setImageForType(plat::PlatformImage::create(size).get(), 4);
        EXPECT_EQ(renderer->destinationRectsForRect({ 0, 0, 40, 40 })[4], plat::Rect());
        NativeCanvas canvas(40, 40);
        drawRenderer(*renderer, canvas, { 0, 0, 40, 40 });
        EXPECT_EQ(canvas.at(20, 20), 0u);
    }

    // Opaque until a fraction is set; 0.5 draws at half opacity.
    renderer->setImageForType(solidImage(4, 4, 0xffffffff).get(), 4);
    EXPECT_EQ(renderer->fraction(), 1.0f);
    renderer->setFraction(0.5f);
    NativeCanvas half(8, 8);
    drawRenderer(*renderer, half, { 0, 0, 8, 8 });
    EXPECT_NEAR(double(half.at(4, 4) >> 24), 127.5, 1.0);

    // No images: only the background colour, clear unless set.
    auto empty = plat::make<KXControlRectangularBackgroundRenderer>();
    NativeCanvas clear(8, 8);
    drawRenderer(*empty, clear, { 0, 0, 8, 8 });
    EXPECT_EQ(clear.at(4, 4), 0u);
    empty->setBackgroundColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get());
    drawRenderer(*empty, clear, { 0, 0, 8, 8 });
    EXPECT_EQ(clear.at(4, 4), kBlue);
}

void drawView(plat::View& view, NativeCanvas& canvas)
{
    plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
    view.drawRect(view.bounds());
}

TEST(RectangularBackgroundTest, DefaultPlainFaceLeavesAShadowStripAtTheRightAndBottom)
{
    // Bounds (0, 0, 80, 24): the face is (0, 2, 78, 22), its border black around a red fill; the
    // two shifted borders fill the strip of 2 at the right and the bottom.
    auto view = KXOldstyleButtonBackgroundView::create({ 0, 0, 80, 24 });
    view->setBorderStyle(KXTintedView::PlainBorderStyle);
    view->setTintColor(plat::Color::createDeviceRGB(1, 0, 0, 1).get());
    view->setBorderColor(plat::Color::black().get());
    view->setRendersAsDefaultButton(true);
    NativeCanvas canvas(80, 24);
    drawView(*view, canvas);
    constexpr uint32_t kBlack = 0xff000000;
    struct Case {
        int x, y;
        uint32_t colour;
    } const cases[] = {
        { 40, 12, kRed }, { 1, 3, kRed }, { 76, 22, kRed }, // the fill inside the face's border
        { 0, 12, kBlack }, { 77, 12, kBlack }, { 40, 2, kBlack }, { 40, 23, kBlack }, // the face's border
        { 40, 1, kBlack }, { 40, 0, kBlack }, { 78, 12, kBlack }, { 79, 12, kBlack }, // the shadow
        { 0, 0, 0u }, // the shadow borders start 1 in
    };
    for (const Case& c : cases) EXPECT_EQ(canvas.at(c.x, c.y), c.colour) << c.x << ", " << c.y;

    // Not as default: the whole bounds are the face.
    view->setRendersAsDefaultButton(false);
    NativeCanvas plain(80, 24);
    drawView(*view, plain);
    EXPECT_EQ(plain.at(78, 12), kRed);
    EXPECT_EQ(plain.at(79, 12), kBlack);
    EXPECT_EQ(plain.at(40, 0), kBlack);
    EXPECT_EQ(plain.at(40, 1), kRed);
}

TEST(RectangularBackgroundTest, RoundedFacesAreStrokedInsideTheirBounds)
{
    // Radius 6, thickness 1.5: corners outside the curve stay clear, the edges' middles carry the
    // border, the centre the fill. A rounded default face adds the thin inner ring 4.5 in.
    auto view = KXOldstyleButtonBackgroundView::create({ 0, 0, 60, 30 });
    view->setTintColor(plat::Color::createDeviceRGB(1, 0, 0, 1).get());
    view->setBorderColor(plat::Color::black().get());
    view->setCornerRadius(6);
    view->setBorderThickness(1.5);
    EXPECT_EQ(view->borderStyle(), KXTintedView::CustomBorderStyle);
    NativeCanvas canvas(60, 30);
    drawView(*view, canvas);
    EXPECT_EQ(canvas.at(0, 0), 0u);
    EXPECT_EQ(canvas.at(30, 0), 0xff000000);
    EXPECT_EQ(canvas.at(30, 15), kRed);

    view->setRendersAsDefaultButton(true);
    NativeCanvas ringed(60, 30);
    drawView(*view, ringed);
    // The inner ring: a line 1 wide on the bounds shrunk by 4.5, over pixel 4 alone.
    EXPECT_LT((ringed.at(30, 4) >> 16) & 0xff, 0xa0u);
    EXPECT_EQ(ringed.at(30, 5), kRed);
    EXPECT_EQ(ringed.at(30, 15), kRed);
    EXPECT_EQ(view->borderThickness(), 1.5); // put back after drawing
}

} // namespace
