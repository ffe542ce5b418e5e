// The brush's pads: what one touch paints (eraser, colour deviations, shape, mask, colorization,
// overlays, shadow) and when a finished pad is taken from the cache instead of painted again.
#include "PaintToolTestSupport.h"
#include "basekit/graphics/CGEGradient.h"
#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"

#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Serves a plain vector of touches to the brush through the provider interface. An index past the
// end throws from at() instead of reading beyond the vector.
struct Touches : BTBrushTouchProvider {
    std::vector<BTBrushTouch> touches;
    uint64_t numberOfTouches() const override { return touches.size(); }
    void
    positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        plat::Point* position, plat::Size* sizeDeviation, double* rotation, double* opacity, bool* alternate,
        std::vector<double>* c1, std::vector<double>* c2, std::vector<double>* c3, std::vector<double>* c4,
        uint64_t index) const override
    {
        const BTBrushTouch& t = touches.at(index);
        *position = t.position, *sizeDeviation = t.sizeDeviation, *rotation = t.rotationAngleDeviation;
        *opacity = t.opacityDeviation, *alternate = t.isAlternate();
        *c1 = t.colorHSVADeviation, *c2 = t.colorNativeDeviation, *c3 = t.shadowColorHSVADeviation;
        *c4 = t.shadowColorNativeDeviation;
    }
};

// Sets the position only, so the touch keeps its default deviations and flag; that is what lets a
// plain brush take its pad from the cache.
BTBrushTouch touchAt(double x, double y)
{
    BTBrushTouch touch;
    touch.position = { x, y };
    return touch;
}

// A white working bitmap that a brush draws touches into.
struct Bitmap {
    plat::Ref<BTCGBitmapLayer> layer;
    // The fill goes into every byte, alpha included, so the default 0xFF gives opaque white. The
    // size uses the layer's own bytes per row, which may be more than four times the width.
    explicit Bitmap(int width, int height, uint8_t fill = 0xFF)
        : layer(BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(width, height)))
    {
        std::memset(layer->mutableImageBytes(), fill, size_t(layer->imageBytesPerRow()) * size_t(height));
    }
    void draw(BTBrushTool* brush, const std::vector<BTBrushTouch>& touches)
    {
        Touches provider;
        provider.touches = touches;
        // The layer's context is used only between beginCGEditing and endCGEditing, and the pixels
        // are read after the pair is closed. The bounds are the whole image, so touches are cut
        // only by its edges.
        layer->beginCGEditing();
        brush->drawWithTouchProviderInContextWithBounds(
            &provider, layer->imageCGContext(), plat::Rect(plat::Point(), layer->imageSize()));
        layer->endCGEditing();
    }
    // A, R, G, B of pixel (x, y), y counted from the top row.
    std::array<int, 4> pixel(int x, int y) const
    {
        // Touch positions count y from the bottom while rows count from the top: in a bitmap of
        // height h, row r covers y from h − r − 1 to h − r. In a height of 8, a pad over y 2 to 4
        // fills rows 5 and 4.
        const uint8_t* p = layer->imageBytes() + size_t(y) * layer->imageBytesPerRow() + size_t(x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }
};

// A null colour is left unset, which makes the brush an eraser, as the first test shows.
plat::Ref<BTBrushTool> brushOfSize(double w, double h, plat::Ref<plat::Color> color)
{
    auto brush = plat::make<BTBrushTool>();
    brush->setSize(plat::Size(w, h));
    if (color) brush->setColor(color.get());
    return brush;
}

// Compares in the order A, R, G, B; the default tolerance of 1 allows for rounding to 8 bits.
void expectNear(std::array<int, 4> got, std::array<int, 4> want, int tolerance = 1)
{
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], want[size_t(i)], tolerance) << "channel " << i;
}

// An RGBA image whose pixels (left to right, one row) are the given grey levels, opaque.
plat::Ref<plat::Image> greyRow(std::vector<uint8_t> levels)
{
    // With no memory given and 0 bytes per row, the context allocates its own storage, one pixel
    // high and as wide as the list.
    auto bitmap = plat::BitmapContext::create(
        nullptr, levels.size(), 1, 8, 0, plat::ColorSpace::sRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedLast));
    for (size_t x = 0; x < levels.size(); ++x) {
        const double level = levels[x] / 255.0;
        bitmap->setRGBFillColor(level, level, level, 1);
        bitmap->fillRect(plat::Rect(double(x), 0, 1, 1));
    }
    return bitmap->createImage();
}

} // namespace

// The bitmap starts opaque red (A and R at 255). A 4 by 4 eraser at (4, 4) covers columns and rows
// 2 to 5, and those pixels must drop to zero in all four channels although the opacity is 0.2:
// opacity does not weaken erasing.
TEST(BrushPadTest, BrushWithoutImageOrColourClearsItsPadFully)
{
    Bitmap bitmap(8, 8);
    std::memset(bitmap.layer->mutableImageBytes(), 0, bitmap.layer->imageBytesPerRow() * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = bitmap.layer->mutableImageBytes() + size_t(y) * bitmap.layer->imageBytesPerRow() + x * 4;
            p[0] = 0xFF, p[1] = 0xFF;
        }
    auto eraser = brushOfSize(4, 4, nullptr);
    eraser->setOpacity(0.2);
    bitmap.draw(eraser.get(), { touchAt(4, 4) });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(bitmap.pixel(x, y),
                (inside ? std::array<int, 4> { 0, 0, 0, 0 } : std::array<int, 4> { 255, 255, 0, 0 }))
                << x << ", " << y;
        }
}

// Two touches of equal look should cost one painted pad. The counters show it: a cached case adds
// 1 make and 2 hits, since the touch that caused the make counts as a hit too. A case painted
// directly adds nothing to either counter.
TEST(BrushPadTest, PlainPadsComeFromTheCacheAndVaryingOnesArePaintedDirectly)
{
    // Two RGBA stops, opaque red and then opaque blue, laid along x from 0 to 20.
    const double grad[] = { 1, 0, 0, 1, 0, 0, 1, 1 };
    BTOwnedColor gradient = BTOwnedColor::adopting(
        CGEColorCreateLinearAxialGradient(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB).get(),
            { 0, 0 }, { 20, 0 }, 0, nullptr, grad, true, true));
    ASSERT_TRUE(gradient);

    struct Case {
        const char* name;
        // Run once for each of the two touches on the same brush, so a change to the brush is made
        // twice; that is harmless because the setters just store the same value again.
        std::function<void(BTBrushTool&, BTBrushTouch&)> vary;
        bool cached;
    };
    const std::vector<Case> cases = {
        { "plain", [](BTBrushTool&, BTBrushTouch&) {}, true },
        { "alternate without an alternate colour", [](BTBrushTool&, BTBrushTouch& t) { t.flag = 1; }, true },
        { "size deviation",
            [](BTBrushTool&, BTBrushTouch& t) {
                t.sizeDeviation = { 0.1, 0 };
            },
            false },
        { "colour deviation",
            [](BTBrushTool&, BTBrushTouch& t) {
                // The four values are all zero and would not change the colour, yet the touch is
                // painted directly: having a deviation is what counts, not its size.
                t.colorNativeDeviation = { 0, 0, 0, 0 };
            },
            false },
        { "gradient", [&](BTBrushTool& b, BTBrushTouch&) { b.setExtendedColor(gradient.get()); }, false },
        { "padding off", [](BTBrushTool& b, BTBrushTouch&) { b.setPadding(false); }, false },
        { "blurred shadow, rotated",
            [](BTBrushTool& b, BTBrushTouch&) {
                // The same shadow is used in the upright case below, which is cached; only the
                // turn by 0.3 tells the two apart.
                b.setShadowColor(plat::Color::createSRGB(0, 0, 0, 0.5).get());
                b.setShadowBlurRadius(2);
                b.setRotationAngle(0.3);
            },
            false },
        { "blurred shadow, upright",
            [](BTBrushTool& b, BTBrushTouch&) {
                b.setShadowColor(plat::Color::createSRGB(0, 0, 0, 0.5).get());
                b.setShadowBlurRadius(2);
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap(40, 40);
        auto brush = brushOfSize(10, 10, plat::Color::createSRGB(0, 0, 1));
        BTBrushTouch first = touchAt(12, 12), second = touchAt(26, 26);
        c.vary(*brush, first);
        c.vary(*brush, second);
        // The counters are static and keep growing across brushes and tests, so only their
        // differences mean something.
        const uint64_t makes = BTBrushPadCache::makes(), hits = BTBrushPadCache::hits();
        bitmap.draw(brush.get(), { first, second });
        EXPECT_EQ(BTBrushPadCache::makes() - makes, c.cached ? 1u : 0u);
        EXPECT_EQ(BTBrushPadCache::hits() - hits, c.cached ? 2u : 0u);
        // The second pad covers 21 to 31 on both axes, so this pixel lies well inside it; any
        // colour but white proves that the touch was painted, whichever way it took.
        EXPECT_NE(bitmap.pixel(26, 40 - 26), (std::array<int, 4> { 255, 255, 255, 255 }));
    }
}

// Each side is 20000 units, so a pad at (4, 4) reaches from −9996 to 10004 and covers the whole 8
// by 8 bitmap. Neither counter may move, and the corners must still be painted. The overlay is
// white in Multiply mode, and red times 1 stays red, so it takes part without changing the
// expected colour.
TEST(BrushPadTest, PadTooLargeForALayerIsPaintedDirectly)
{
    auto brush = brushOfSize(20000, 20000, plat::Color::createSRGB(1, 0, 0));
    plat::Dictionary overlay;
    overlay.set(BTBrushOverlayImageKey, plat::Value(plat::Ref<plat::Object>(greyRow({ 255 }).get())));
    overlay.set(BTBrushOverlayBlendModeKey, plat::Value("Multiply"));
    brush->setOverlays(plat::Array { plat::Value(overlay) });
    const uint64_t makes = BTBrushPadCache::makes(), hits = BTBrushPadCache::hits();
    Bitmap bitmap(8, 8);
    bitmap.draw(brush.get(), { touchAt(4, 4), touchAt(5, 5) });
    EXPECT_EQ(BTBrushPadCache::makes(), makes);
    EXPECT_EQ(BTBrushPadCache::hits(), hits);
    expectNear(bitmap.pixel(0, 0), { 255, 255, 0, 0 });
    expectNear(bitmap.pixel(7, 7), { 255, 255, 0, 0 });
}

// The first bitmap needs one make for its two touches. The second differs in both context and
// scale, so the same brush has to make another pad, although nothing about the brush has changed.
TEST(BrushPadTest, EachContextAndScaleGetsItsOwnLayer)
{
    auto brush = brushOfSize(6, 6, plat::Color::createSRGB(1, 0, 0));
    Bitmap one(20, 20), two(20, 20);
    const uint64_t makes = BTBrushPadCache::makes();
    one.draw(brush.get(), { touchAt(5, 5), touchAt(10, 10) });
    EXPECT_EQ(BTBrushPadCache::makes() - makes, 1u);
    two.layer->beginCGEditing();
    two.layer->imageCGContext()->scaleCTM(2, 2);
    Touches provider;
    provider.touches = { touchAt(5, 5) };
    // The bounds are in the scaled context's units: the 20 pixel bitmap is 10 units wide at scale
    // 2.
    brush->drawWithTouchProviderInContextWithBounds(&provider, two.layer->imageCGContext(), plat::Rect(0, 0, 10, 10));
    two.layer->endCGEditing();
    EXPECT_EQ(BTBrushPadCache::makes() - makes, 2u);
    // At scale 2 the 6-unit pad covers 12 pixels about (10, 10).
    expectNear(two.pixel(4, 20 - 5), { 255, 255, 0, 0 });
    // The pad runs from pixel 4 to pixel 16, so column 4 is its first and column 3 must still be
    // white. Row 15 covers y 4 to 5, the pad's lowest row.
    expectNear(two.pixel(3, 20 - 5), { 255, 255, 255, 255 });
}

// A name that is not known, a value that is not a string and an empty value all fall back to
// Normal, so a bad overlay setting still gives a usable mode.
TEST(BrushPadTest, BlendModesByName)
{
    const std::vector<std::pair<plat::Value, plat::BlendMode>> rows = {
        { plat::Value("Luminosity"), plat::BlendMode::Luminosity },
        { plat::Value("Color Dodge"), plat::BlendMode::ColorDodge },
        { plat::Value("Multiply"), plat::BlendMode::Multiply },
        { plat::Value("Bogus"), plat::BlendMode::Normal },
        { plat::Value(3.0), plat::BlendMode::Normal },
        { plat::Value(), plat::BlendMode::Normal },
    };
    for (const auto& [name, mode] : rows) EXPECT_EQ(BTBrushTool::BTBrushTool_blendModeForName(name), mode);
    // Pins the number itself as well as the name: 15 is the value Core Graphics gives to
    // luminosity.
    EXPECT_EQ(int(BTBrushTool::BTBrushTool_blendModeForName(plat::Value("Luminosity"))), 15);
}

// Red over mid grey, channel by channel: Multiply gives 0.5 × 1 and 0.5 × 0, so 128, 0, 0; Normal
// gives plain red; Screen gives 1 − 0.5 × 0 = 1 for red and 1 − 0.5 × 1 = 0.5 for the others, so
// 255, 128, 128.
TEST(BrushPadTest, OverlaysBlendOverThePad)
{
    plat::Ref<plat::Image> red;
    {
        auto bitmap = plat::BitmapContext::create(
            nullptr, 4, 4, 8, 0, plat::ColorSpace::sRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedLast));
        bitmap->setRGBFillColor(1, 0, 0, 1);
        bitmap->fillRect(plat::Rect(0, 0, 4, 4));
        red = bitmap->createImage();
    }
    struct Row {
        const char* mode;
        std::array<int, 4> pixel;
    };
    for (const Row& row : { Row { "Multiply", { 255, 128, 0, 0 } }, Row { "Normal", { 255, 255, 0, 0 } },
             Row { "Screen", { 255, 255, 128, 128 } } }) {
        SCOPED_TRACE(row.mode);
        auto brush = brushOfSize(4, 4, plat::Color::createSRGB(0.5, 0.5, 0.5));
        plat::Dictionary overlay;
        overlay.set(BTBrushOverlayImageKey, plat::Value(plat::Ref<plat::Object>(red.get())));
        overlay.set(BTBrushOverlayBlendModeKey, plat::Value(row.mode));
        // The second entry is a string and not a dictionary; it has to be passed over without
        // disturbing the overlay before it.
        brush->setOverlays(plat::Array { plat::Value(overlay), plat::Value("not an overlay") });
        Bitmap bitmap(4, 4);
        // Both touches lie on the same spot and the pad is opaque, so painting it again must leave
        // the same colour.
        bitmap.draw(brush.get(), { touchAt(2, 2), touchAt(2, 2) });
        expectNear(bitmap.pixel(1, 1), row.pixel);
    }
}

// A native deviation needs one number for each of the four components, so the row with three is
// ignored. An HSVA deviation does nothing to a grey-space colour. Otherwise the sums are clamped:
// 0.5 + 0.8 becomes 1 (255), 0.5 − 0.8 becomes 0, and 0.5 + 0.1 = 0.6 gives 153. In the last row
// the value 0.5 + 0.9 stops at 1, which is full red.
TEST(BrushPadTest, ColourDeviationsApplyOnlyInTheirFormAndClamp)
{
    struct Row {
        const char* name;
        plat::Ref<plat::Color> color;
        std::vector<double> hsva, native;
        std::array<int, 4> pixel;
    };
    const std::vector<Row> rows = {
        { "native of the wrong length", plat::Color::createSRGB(0.5, 0.5, 0.5), {}, { 0.2, 0.2, 0.2 },
            { 255, 128, 128, 128 } },
        { "HSVA on grey", plat::Color::createGenericGray(0.5), { 0, 0, 0.3, 0 }, {}, { 255, 128, 128, 128 } },
        { "native past both ends", plat::Color::createSRGB(0.5, 0.5, 0.5), {}, { 0.8, -0.8, 0.1, 0 },
            { 255, 255, 0, 153 } },
        { "HSVA value past 1", plat::Color::createSRGB(0.5, 0, 0), { 0, 0, 0.9, 0 }, {}, { 255, 255, 0, 0 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto brush = brushOfSize(4, 4, row.color);
        BTBrushTouch touch = touchAt(2, 2);
        touch.colorHSVADeviation = row.hsva, touch.colorNativeDeviation = row.native;
        Bitmap bitmap(4, 4);
        bitmap.draw(brush.get(), { touch });
        expectNear(bitmap.pixel(1, 1), row.pixel);
    }
}

// The prototype ellipse spans −1 to 1 and is fitted to the 16 by 16 pad, so it must match a circle
// of radius 8 about (16, 16). No channel of any pixel may differ by more than 1, with the pad
// cached or painted directly.
TEST(BrushPadTest, RoundPadCoversCairosCircle)
{
    auto brush = brushOfSize(16, 16, plat::Color::createSRGB(0, 0, 0));
    brush->setShapePrototypePath(plat::Path::createWithEllipseInRect(plat::Rect(-1, -1, 2, 2)).get());
    for (bool padding : { true, false }) {
        SCOPED_TRACE(padding ? "from the cache" : "direct");
        // Padding is the switch between the two ways of painting: on, the pad may come from the
        // cache; off, it is painted straight into the context.
        brush->setPadding(padding);
        Bitmap bitmap(32, 32);
        bitmap.draw(brush.get(), { touchAt(16, 16) });

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_arc(cr, 16, 16, 8, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_destroy(cr);
        // Cairo keeps ARGB32 pixels as native-endian words, which lie as B, G, R, A on a
        // little-endian machine, while the layer holds A, R, G, B; hence the reversed bytes. The
        // surface is destroyed only after this comparison has read it.
        EXPECT_LE(painttest::maxChannelDiff(painttest::workBytes(*bitmap.layer), painttest::reversedCairo(surface)), 1);
        cairo_surface_destroy(surface);
    }
}

// The pad at (1, 0.5) fills the 2 by 1 bitmap exactly, one mask pixel to each bitmap pixel. White
// lets the blue through and black leaves the canvas alone, so upright paints column 0 and flipped
// paints column 1. The cached and the direct way must agree on this.
TEST(BrushPadTest, MaskPaintsWhereWhiteAndFlipsWithThePad)
{
    for (bool flipped : { false, true })
        for (bool padding : { true, false }) {
            SCOPED_TRACE(std::string(flipped ? "flipped" : "upright") + (padding ? ", cached" : ", direct"));
            auto brush = brushOfSize(2, 1, plat::Color::createSRGB(0, 0, 1));
            brush->setMask(greyRow({ 255, 0 }).get());
            brush->setPadFlippedHorizontally(flipped);
            brush->setPadding(padding);
            Bitmap bitmap(2, 1);
            bitmap.draw(brush.get(), { touchAt(1, 0.5) });
            expectNear(bitmap.pixel(flipped ? 1 : 0, 0), { 255, 0, 0, 255 });
            expectNear(bitmap.pixel(flipped ? 0 : 1, 0), { 255, 255, 255, 255 });
        }
}

// Four mask pixels fall on a pad two pixels wide, so each pad pixel takes the average of a pair:
// 255 and 255 on the left, 0 and 0 on the right. The result is again one painted and one untouched
// pixel.
TEST(BrushPadTest, LargerMaskIsScaledToThePadOnceAndCutByTheShape)
{
    auto brush = brushOfSize(2, 1, plat::Color::createSRGB(0, 0, 1));
    brush->setMask(greyRow({ 255, 255, 0, 0 }).get());
    Bitmap bitmap(2, 1);
    bitmap.draw(brush.get(), { touchAt(1, 0.5) });
    expectNear(bitmap.pixel(0, 0), { 255, 0, 0, 255 });
    expectNear(bitmap.pixel(1, 0), { 255, 255, 255, 255 });

    // The shape's left half (a triangle over the pad's left pixel only) leaves the mask's left
    // pixel half covered.
    auto triangle = plat::MutablePath::create();
    triangle->moveToPoint(plat::Point(0, 0));
    triangle->addLineToPoint(plat::Point(2, 0));
    triangle->addLineToPoint(plat::Point(0, 1));
    triangle->closeSubpath();
    brush->setShapePrototypePath(triangle.get());
    brush->setSize(plat::Size(2, 2));
    // The pad has just grown from 2 by 1 to 2 by 2, so the mask scaled for the earlier draw is
    // dropped before the next one.
    brush->padCache()->dropScaledMask();
    Bitmap shaped(2, 2);
    shaped.draw(brush.get(), { touchAt(1, 1) });
    expectNear(shaped.pixel(1, 1), { 255, 255, 255, 255 });
    expectNear(shaped.pixel(1, 0), { 255, 255, 255, 255 });
    // Index 1 is the red channel: the canvas starts at 255 and blue paint brings it to 0, so a
    // value below 40 means that the lower left pixel is almost fully painted. The right column
    // stays white because the mask is black there.
    EXPECT_LT(shaped.pixel(0, 1)[1], 40);
}

// The shadow takes its outline from its own mask and its place from the pad's corner (4, 2) plus
// the offset (−2, 2), which is (2, 4). With y counted from the bottom, a positive offset height
// moves it up the bitmap.
TEST(BrushPadTest, ShadowMaskCastsTheShadowAtItsOffset)
{
    for (bool padding : { true, false }) {
        SCOPED_TRACE(padding ? "cached" : "direct");
        auto brush = brushOfSize(2, 2, plat::Color::createSRGB(0, 0, 1));
        brush->setShadowColor(plat::Color::createSRGB(0, 0, 0).get());
        brush->setShadowMask(greyRow({ 255, 255 }).get());
        brush->setShadowOffset(plat::Size(-2, 2));
        brush->setPadding(padding);
        Bitmap bitmap(8, 8);
        bitmap.draw(brush.get(), { touchAt(5, 3) });
        // The pad covers x 4…5, y 2…3 (rows 4 and 5 from the top); the shadow is 2 left, 2 up.
        expectNear(bitmap.pixel(4, 5), { 255, 0, 0, 255 });
        expectNear(bitmap.pixel(2, 3), { 255, 0, 0, 0 });
        // A mask smaller than the pad's pixels is laid at its own pixel size from the shadow's
        // lower-left corner, not stretched.
        expectNear(bitmap.pixel(3, 3), { 255, 0, 0, 0 });
        // The mask is 2 by 1, so the shadow fills columns 2 and 3 of row 3 only. Stretched to the
        // 2 by 2 pad it would have reached row 2 as well, which is why this pixel must stay white.
        expectNear(bitmap.pixel(2, 2), { 255, 255, 255, 255 });
        expectNear(bitmap.pixel(1, 3), { 255, 255, 255, 255 });
    }
}

// The flagged touch stands between two plain ones. Two makes for three touches show that the third
// reuses the first one's layer: switching to the alternate colour and back does not throw it away.
TEST(BrushPadTest, AlternateTouchesUseTheAlternateColourAndItsOwnLayer)
{
    auto brush = brushOfSize(2, 2, plat::Color::createSRGB(1, 0, 0));
    brush->setAlternateColor(plat::Color::createSRGB(0, 1, 0).get());
    BTBrushTouch alternate = touchAt(5, 5);
    alternate.flag = 1;
    const uint64_t makes = BTBrushPadCache::makes();
    Bitmap bitmap(8, 8);
    bitmap.draw(brush.get(), { touchAt(1, 1), alternate, touchAt(3, 3) });
    EXPECT_EQ(BTBrushPadCache::makes() - makes, 2u);
    // The pads cover x and y from 0 to 2, 4 to 6 and 2 to 4. Rows 7, 3 and 5 are the lowest rows
    // of each, at y 0, 4 and 2.
    expectNear(bitmap.pixel(0, 7), { 255, 255, 0, 0 });
    expectNear(bitmap.pixel(4, 3), { 255, 0, 255, 0 });
    expectNear(bitmap.pixel(2, 5), { 255, 255, 0, 0 });
}

// Black takes the shadow colour, middle grey the brush's own colour and white the light colour.
// The pad is 3 by 1 about (1.5, 0.5), so each grey level falls on one column; 128/255 is about
// 0.502, near enough to the middle for the tolerance.
TEST(BrushPadTest, ColorizationMapsBlackGreyAndWhiteOntoTheThreeColours)
{
    // The mapping works in generic RGB: each result is compared with a plain pad of its colour.
    auto generic = [](double r, double g, double b) {
        const double c[] = { r, g, b, 1 };
        return plat::Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), c);
    };
    auto shadow = generic(0, 0, 1), mid = generic(1, 0, 0), light = generic(0, 1, 0);
    auto brush = brushOfSize(3, 1, mid);
    brush->setColorizationImage(greyRow({ 0, 128, 255 }).get());
    brush->setColorizationShadowColor(shadow.get());
    brush->setColorizationLightColor(light.get());
    Bitmap bitmap(3, 1);
    bitmap.draw(brush.get(), { touchAt(1.5, 0.5) });
    // Walks the columns in step with the colours, which are listed in the order of the grey levels
    // 0, 128, 255.
    int x = 0;
    for (const auto& colour : { shadow, mid, light }) {
        SCOPED_TRACE(x);
        Bitmap plain(3, 1);
        plain.draw(brushOfSize(3, 1, colour).get(), { touchAt(1.5, 0.5) });
        expectNear(bitmap.pixel(x, 0), plain.pixel(x, 0));
        ++x;
    }
    // Without a light colour the pad is its plain colour.
    brush->setColorizationLightColor(nullptr);
    Bitmap uncolorized(3, 1), plain(3, 1);
    uncolorized.draw(brush.get(), { touchAt(1.5, 0.5) });
    plain.draw(brushOfSize(3, 1, mid).get(), { touchAt(1.5, 0.5) });
    EXPECT_EQ(painttest::workBytes(*uncolorized.layer), painttest::workBytes(*plain.layer));
}

// Draws the same brush once with padding on and once with it off and compares the two bitmaps
// pixel by pixel. The 8 by 8 pads at (12, 18) and (16, 16) overlap, so the way one touch builds up
// over another is compared too.
TEST(BrushPadTest, CachedPadsPaintWhatDirectOnesPaint)
{
    struct Row {
        const char* name;
        std::function<void(BTBrushTool&)> set;
    };
    const std::vector<Row> rows = {
        { "half opacity", [](BTBrushTool& b) { b.setOpacity(0.5); } },
        { "rotated, flipped",
            [](BTBrushTool& b) {
                b.setRotationAngle(0.4);
                b.setPadFlippedVertically(true);
                b.setShapePrototypePath(plat::Path::createWithEllipseInRect(plat::Rect(0, 0, 2, 1)).get());
            } },
        { "blurred shadow",
            [](BTBrushTool& b) {
                b.setShadowColor(plat::Color::createSRGB(0, 0, 0, 0.6).get());
                b.setShadowBlurRadius(3);
                b.setShadowOffset(plat::Size(4, -3));
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> results[2];
        for (bool padding : { true, false }) {
            auto brush = brushOfSize(8, 8, plat::Color::createSRGB(0, 0, 1));
            row.set(*brush);
            brush->setPadding(padding);
            Bitmap bitmap(32, 32);
            bitmap.draw(brush.get(), { touchAt(12, 18), touchAt(16, 16) });
            // Index 0 holds the cached result and index 1 the direct one; the checks below take
            // the direct one as the reference for where the edges lie.
            results[padding ? 0 : 1] = painttest::workBytes(*bitmap.layer);
        }
        // A blank canvas on both sides would also compare as equal, so first make sure that
        // something was painted.
        EXPECT_NE(results[0], painttest::workBytes(*Bitmap(32, 32).layer));
        // A layer turned with the pad is resampled: it may differ within one pixel of the pad's
        // edge (pixels the direct pad covers in part, and their neighbours).
        const bool exact = std::string(row.name) != "rotated, flipped";
        // True where the direct result is pure white or pure blue, that is, not partly covered by
        // an edge. Points outside the bitmap count as plain so that border pixels are not left out
        // merely for lacking neighbours.
        auto plain = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= 32 || y >= 32) return true;
            const uint8_t* p = &results[1][size_t(y * 32 + x) * 4];
            return (p[1] == 255 && p[2] == 255 && p[3] == 255) || (p[1] == 0 && p[2] == 0 && p[3] == 255);
        };
        int compared = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Stays true only if the pixel and its eight neighbours are all plain, which keeps
                // it more than one pixel from an edge.
                bool far = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) far = far && plain(x + dx, y + dy);
                if (!exact && !far) continue;
                ++compared;
                const size_t i = size_t(y * 32 + x) * 4;
                for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(results[0][i + c], results[1][i + c], 1) << x << ", " << y;
            }
        // Of 1024 pixels more than 500 must really have been compared, so that skipping near the
        // edges cannot leave the test with nothing to check.
        EXPECT_GT(compared, 500);
    }
}

// Each of the four touches has one broken number in a different field: position, size, rotation
// and opacity. Each must be skipped, leaving the bitmap byte for byte like a new one.
TEST(BrushPadTest, TouchesThatAreNotNumbersDrawNothing)
{
    auto brush = brushOfSize(6, 6, plat::Color::createSRGB(1, 0, 0));
    const double nan = std::nan("");
    std::vector<BTBrushTouch> touches(4, touchAt(5, 5));
    touches[0].position.x = nan;
    touches[1].sizeDeviation.width = INFINITY;
    touches[2].rotationAngleDeviation = nan;
    touches[3].opacityDeviation = nan;
    Bitmap bitmap(10, 10);
    bitmap.draw(brush.get(), touches);
    EXPECT_EQ(painttest::workBytes(*bitmap.layer), painttest::workBytes(*Bitmap(10, 10).layer));
    // And the context still draws what follows.
    bitmap.draw(brush.get(), { touchAt(5, 5) });
    // A good touch follows in the same bitmap; its pad covers 2 to 8 on both axes, so this pixel
    // lies inside it and must turn red.
    expectNear(bitmap.pixel(5, 5), { 255, 255, 0, 0 });
}
