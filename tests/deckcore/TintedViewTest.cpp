// The tinted view: style presets, redraw rules, tiled background images, the box border and the
// archived record (including records that carry values no view can have).
#include "deckcore/render/KXTintedView.h"
#include "platform/foundation/Archiver.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/NativeCanvas.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

using plat::Ref;
using testsupport::NativeCanvas;

constexpr uint32_t kRed = 0xffff0000, kBlue = 0xff0000ff;

// w × h pixels, pixel (x, y from the top) = colour(x, y) (opaque ARGB words).
Ref<plat::PlatformImage> makeImage(int w, int h, const std::function<uint32_t(int, int)>& colour)
{
    auto rep = plat::BitmapImageRep::create(w, h, 8, 4, true, false, plat::DeviceRGBColorSpace);
    auto image = plat::PlatformImage::create({ double(w), double(h) });
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            // Rows may be padded, so each one starts at a multiple of bytesPerRow and not of w *
            // 4.
            uint8_t* p = rep->bitmapData() + size_t(y) * size_t(rep->bytesPerRow()) + size_t(x) * 4;
            // The word is ARGB but the bitmap takes its bytes as R, G, B, A: kRed, ffff0000,
            // becomes ff 00 00 ff.
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = uint8_t(c >> 24);
        }
    image->addRepresentation(rep);
    return image;
}

// Red for the top `redRows` rows, blue below.
Ref<plat::PlatformImage> bandedImage(int w, int h, int redRows)
{
    return makeImage(w, h, [redRows](int, int y) { return y < redRows ? kRed : kBlue; });
}

void drawView(KXTintedView& view, NativeCanvas& canvas, bool flipped = false)
{
    // drawRect is given no context and draws into the current one, so the canvas is made current
    // for the length of this call.
    plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
    canvas.ctx->saveGState();
    // Turns the canvas upside down, y to h - y: with a height of 40, 0 goes to 40 and 40 to 0.
    // This prepares only the canvas; the view must itself answer isFlipped with true to match.
    if (flipped) {
        canvas.ctx->translateCTM(0, canvas.h);
        canvas.ctx->scaleCTM(1, -1);
    }
    view.drawRect(view.bounds());
    canvas.ctx->restoreGState();
}

Ref<KXTintedView> roundTrip(KXTintedView* view)
{
    plat::Error error;
    plat::Data data = plat::Archiver::archivedData(plat::Value(view), &error);
    EXPECT_FALSE(data.empty()) << error.description();
    plat::Value back = plat::Unarchiver::unarchivedValue(
        data, { KXTintedView::classObject().name(), plat::Color::classObject().name() }, &error);
    // The Ref takes hold of the view before the value it was read into ends. Callers check the
    // result for null before they use it.
    return Ref<KXTintedView>(back.asObject<KXTintedView>());
}

TEST(TintedViewTest, StylesApplyTheirPresets)
{
    auto view = KXTintedView::initWithFrame({ 0, 0, 100, 60 });
    EXPECT_EQ(view->borderStyle(), KXTintedView::PlainBorderStyle);
    EXPECT_EQ(view->borderThickness(), 1);
    EXPECT_EQ(view->cornerRadius(), 0);
    EXPECT_TRUE(view->drawsFill() && view->drawsBorder() && view->cacheBackground());
    // Unset colours: white at 0.3, the border that at full alpha.
    EXPECT_NEAR(view->tintColor()->alpha(), 0.3, 1e-9);
    EXPECT_EQ(view->borderColor()->alpha(), 1);

    view->setCornerRadius(5);
    EXPECT_EQ(view->borderStyle(), KXTintedView::CustomBorderStyle);
    EXPECT_EQ(view->borderThickness(), 1);
    EXPECT_EQ(view->cornerRadius(), 5);

    struct Case {
        int asked, style;
        double thickness, radius;
        KXInset inset;
    } const cases[] = {
        { 1, 1, 1, 8, { 1, 1, 1, 2 } },
        { 2, 2, 2, 4, KXZeroInset },
        { 5, 7, 2, 4, KXZeroInset }, // any other style is 7, keeping what was there
        { 1, 1, 1, 8, { 1, 1, 1, 2 } },
        { 0, 0, 1, 0, KXZeroInset },
    };
    // The rows run in order on one view and build on each other: style 5 has no preset, so its 2
    // and 4 are those left by the row before. The second row with style 1 shows that a preset
    // replaces them again.
    for (const Case& c : cases) {
        view->setBorderStyle(c.asked);
        EXPECT_EQ(view->borderStyle(), c.style) << c.asked;
        EXPECT_EQ(view->borderThickness(), c.thickness) << c.asked;
        EXPECT_EQ(view->cornerRadius(), c.radius) << c.asked;
        EXPECT_EQ(view->shapeInset(), c.inset) << c.asked;
    }
    // A thickness leaves the box style for 7 and its inset.
    view->setBorderStyle(1);
    view->setBorderThickness(3);
    EXPECT_EQ(view->borderStyle(), 7);
    EXPECT_EQ(view->cornerRadius(), 8);
    EXPECT_EQ(view->shapeInset(), KXZeroInset);
}

TEST(TintedViewTest, SettersRedrawOnlyWhenTheChangeShows)
{
    auto view = KXTintedView::initWithFrame({ 0, 0, 50, 50 });
    auto red = plat::Color::createDeviceRGB(1, 0, 0, 1);
    // The order of the rows matters: the new tint changes nothing visible only because an earlier
    // row has turned the fill off, and the same goes for the border colour. The thickness asks for
    // a redraw even though the border is off by then.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool redraws;
    } const cases[] = {
        { "tint while filling", [&] { view->setTintColor(red.get()); }, true },
        { "fill off", [&] { view->setDrawsFill(false); }, true },
        { "fill off again", [&] { view->setDrawsFill(false); }, false },
        { "tint while not filling", [&] { view->setTintColor(nullptr); }, false },
        { "border colour while bordered", [&] { view->setBorderColor(red.get()); }, true },
        { "border off", [&] { view->setDrawsBorder(false); }, true },
        { "border colour while not bordered", [&] { view->setBorderColor(nullptr); }, false },
        { "thickness", [&] { view->setBorderThickness(2); }, true },
        { "image", [&] { view->setBackgroundImage(nullptr); }, true },
    };
    for (const Case& c : cases) {
        // Cleared before each change, or a redraw asked for by an earlier row would count for this
        // one.
        view->setNeedsDisplay(false);
        c.change();
        EXPECT_EQ(view->needsDisplay(), c.redraws) << c.what;
    }
}

TEST(TintedViewTest, SmallImagesAreTiledFromTheTopEdge)
{
    // 100 high, tiles 30 high: a cache of 120 with the tiles shifted up by 20, so the view's top
    // row is the tile's top row (red for 10 rows, then blue).
    auto view = KXTintedView::initWithFrame({ 0, 0, 40, 100 });
    view->setDrawsBorder(false);
    view->setBackgroundImage(bandedImage(10, 30, 10).get());
    NativeCanvas canvas(40, 100);
    drawView(*view, canvas);
    ASSERT_TRUE(view->backgroundCacheForTesting());
    // Four tiles of 30 are needed to cover 100, which makes 120; the 20 left over become the
    // shift.
    EXPECT_EQ(view->backgroundCacheForTesting()->height(), 120u);
    EXPECT_EQ(view->backgroundCacheForTesting()->width(), 40u);
    EXPECT_EQ(view->backgroundCacheShiftForTesting(), 20);
    // The rows lie around changes of colour: 9 is red and 10 blue, 29 blue and 30 red. Row 99 is 9
    // rows into the fourth tile and so red. Canvas rows count from the bottom, hence 99 - fromTop.
    for (int fromTop : { 0, 9, 10, 29, 30, 39, 40, 99 }) {
        const uint32_t expected = fromTop % 30 < 10 ? kRed : kBlue;
        EXPECT_EQ(canvas.at(20, 99 - fromTop), expected) << fromTop;
        // Column 3 lies in the first tile across and column 20 in the third, so tiling sideways is
        // checked too.
        EXPECT_EQ(canvas.at(3, 99 - fromTop), expected) << fromTop;
    }

    // Drawn again from the cache after a resize: the cache follows the new height.
    view->setFrameSize({ 40, 90 });
    NativeCanvas again(40, 90);
    drawView(*view, again);
    // 90 is exactly three tiles, so nothing is left over to shift.
    EXPECT_EQ(view->backgroundCacheForTesting()->height(), 90u);
    EXPECT_EQ(view->backgroundCacheShiftForTesting(), 0);
    EXPECT_EQ(again.at(20, 89), kRed);
    EXPECT_EQ(again.at(20, 89 - 10), kBlue);

    // An image at least as large as the view shows its top-left part.
    view->setBackgroundImage(bandedImage(60, 120, 5).get());
    NativeCanvas whole(40, 90);
    drawView(*view, whole);
    EXPECT_EQ(whole.at(20, 89), kRed);
    // Row 89 - 84 = 5 from the top is the first blue one. Aligned at the bottom instead, the image
    // would lose its upper 30 rows and the red with them.
    EXPECT_EQ(whole.at(20, 84), kBlue);
    EXPECT_EQ(whole.at(20, 0), kBlue);
}

TEST(TintedViewTest, AnImageUnderOnePointHighDrawsNoPattern)
{
    // The tile height truncates to 0: no division by it, and nothing drawn.
    auto view = KXTintedView::initWithFrame({ 0, 0, 20, 20 });
    auto image = bandedImage(4, 1, 1);
    // Only the size in points changes; the bitmap keeps its one row of pixels.
    image->setSize({ 4, 0.4 });
    view->setBackgroundImage(image.get());
    NativeCanvas canvas(20, 20);
    drawView(*view, canvas);
    EXPECT_FALSE(view->backgroundCacheForTesting());
    EXPECT_EQ(canvas.at(10, 10), 0u);
}

TEST(TintedViewTest, OpaquenessChangesKeepTheSiblingOrder)
{
    auto panel = plat::View::create({ 0, 0, 200, 100 });
    auto tinted = KXTintedView::initWithFrame({ 0, 0, 200, 100 });
    auto control = plat::View::create({ 10, 10, 50, 20 });
    panel->addSubview(tinted.get());
    panel->addSubview(control.get());
    // Taking the view out and adding it again on this change would put it last in the list and so
    // in front of the control.
    tinted->setOpaque(true);
    EXPECT_TRUE(tinted->isOpaque());
    ASSERT_EQ(panel->subviews().size(), 2u);
    EXPECT_EQ(panel->subviews()[0].get(), tinted.get());
    EXPECT_EQ(panel->subviews()[1].get(), control.get());
}

TEST(TintedViewTest, BoxBorderLiesAlongTheEdgesAndStaysUprightWhenFlipped)
{
    auto view = KXTintedView::initWithFrame({ 0, 0, 60, 40 });
    view->setBorderStyle(KXTintedView::BoxBorderStyle);
    view->setDrawsFill(false);
    NativeCanvas canvas(60, 40);
    drawView(*view, canvas);
    auto alphaAt = [](const NativeCanvas& c, int x, int y) { return c.at(x, y) >> 24; };
    // The lines of the four edges, outermost, and the arcs of the corners; nothing inside.
    EXPECT_GT(alphaAt(canvas, 30, 39), 0u);
    EXPECT_GT(alphaAt(canvas, 30, 0), 0u);
    EXPECT_GT(alphaAt(canvas, 0, 20), 0u);
    EXPECT_GT(alphaAt(canvas, 59, 20), 0u);
    EXPECT_EQ(alphaAt(canvas, 0, 39), 0u); // outside the rounded corner
    EXPECT_EQ(alphaAt(canvas, 30, 20), 0u);

    // A flipped view lays the same box out from its top: the same pixels.
    class FlippedTintedView : public KXTintedView {
    public:
        bool isFlipped() const override { return true; }
    };
    // initWithFrame gives a KXTintedView, not the subclass, so this one is made empty and gets its
    // frame afterwards.
    auto flipped = plat::make<FlippedTintedView>();
    flipped->setFrame({ 0, 0, 60, 40 });
    flipped->setBorderStyle(KXTintedView::BoxBorderStyle);
    flipped->setDrawsFill(false);
    NativeCanvas mirrored(60, 40);
    drawView(*flipped, mirrored, true);
    // The whole buffers are compared: the view's layout from the top and the turned canvas must
    // cancel out everywhere, corners included.
    EXPECT_EQ(mirrored.px, canvas.px);
}

TEST(TintedViewTest, FillFollowsTheStyle)
{
    // Style 0 fills inside its one-point frame; style 2 fills its rounded path only.
    auto view = KXTintedView::initWithFrame({ 0, 0, 40, 30 });
    // Both colours are opaque, so each pixel checked shows exactly one of them: blue in the
    // outermost rows and columns, red from (1, 1) inwards.
    view->setTintColor(plat::Color::createDeviceRGB(1, 0, 0, 1).get());
    view->setBorderColor(plat::Color::createDeviceRGB(0, 0, 1, 1).get());
    NativeCanvas plain(40, 30);
    drawView(*view, plain);
    EXPECT_EQ(plain.at(0, 0), kBlue);
    EXPECT_EQ(plain.at(20, 29), kBlue);
    EXPECT_EQ(plain.at(1, 1), kRed);
    EXPECT_EQ(plain.at(20, 15), kRed);

    view->setBorderStyle(KXTintedView::RoundedBorderStyle);
    // Without the border the corner pixel could only come from the fill, and a radius of 4 leaves
    // it outside the path.
    view->setDrawsBorder(false);
    NativeCanvas rounded(40, 30);
    drawView(*view, rounded);
    EXPECT_EQ(rounded.at(0, 0), 0u);
    EXPECT_EQ(rounded.at(20, 15), kRed);
}

TEST(TintedViewTest, ArchivesKeepStylesAndClampWhatNoViewCanHave)
{
    plat::AutoreleasePool pool;
    auto boxed = KXTintedView::initWithFrame({ 5, 6, 100, 50 });
    boxed->setBorderStyle(KXTintedView::BoxBorderStyle);
    boxed->setTintColor(plat::Color::createDeviceRGB(0, 0.5, 1, 0.25).get());
    boxed->setBackgroundImage(bandedImage(8, 12, 3).get());
    // The border is on in a new view, so finding it off after reading shows that the flag came
    // from the record.
    boxed->setDrawsBorder(false);
    Ref<KXTintedView> back = roundTrip(boxed.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame(), plat::Rect(5, 6, 100, 50));
    EXPECT_EQ(back->borderStyle(), 1);
    EXPECT_EQ(back->borderThickness(), 1);
    EXPECT_EQ(back->cornerRadius(), 8);
    EXPECT_EQ(back->shapeInset(), (KXInset { 1, 1, 1, 2 }));
    EXPECT_FALSE(back->drawsBorder());
    EXPECT_TRUE(back->drawsFill());
    EXPECT_NEAR(back->tintColor()->alpha(), 0.25, 1e-6);
    ASSERT_TRUE(back->backgroundImage());
    EXPECT_EQ(back->backgroundImage()->size(), plat::Size(8, 12));

    auto custom = KXTintedView::initWithFrame({ 0, 0, 40, 40 });
    custom->setBorderThickness(3);
    custom->setCornerRadius(6.5);
    back = roundTrip(custom.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->borderStyle(), 7);
    EXPECT_EQ(back->borderThickness(), 3);
    EXPECT_EQ(back->cornerRadius(), 6.5);
    EXPECT_EQ(back->shapeInset(), KXZeroInset);

    // Values no border has read as a new view's.
    struct Case {
        double thickness, radius, readThickness, readRadius;
    } const cases[] = {
        { NAN, 2, 1, 2 },
        { 2, INFINITY, 2, 0 },
        { -1, 20000, 1, 0 },
    };
    // Each value is judged by itself: a thickness of NaN reads as 1 and leaves the radius of 2
    // alone, and an infinite radius reads as 0 beside a thickness of 2. A radius of 20000 is
    // finite but still out of range, so it reads as 0 too.
    for (const Case& c : cases) {
        custom->setBorderThickness(c.thickness);
        custom->setCornerRadius(c.radius);
        back = roundTrip(custom.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->borderThickness(), c.readThickness) << c.thickness;
        EXPECT_EQ(back->cornerRadius(), c.readRadius) << c.radius;
    }
}

TEST(TintedViewTest, ARecordWithAnUnknownStyleReadsAsStyleSeven)
{
    // The flag word of a new view with the style bits set to 5, written into the archive.
    plat::AutoreleasePool pool;
    auto view = KXTintedView::initWithFrame({ 0, 0, 40, 40 });
    const int64_t flags = KXTintedView::DrawsFillFlag | KXTintedView::DrawsBorderFlag;
    plat::Value archive = plat::Archiver::archivedPropertyList(plat::Value(view.get()));
    plat::Dictionary top = archive.asDictionary();
    plat::Array objects = top["$objects"].asArray();
    int replaced = 0;
    // The flag word is found by its value. Another number of the same value would be changed as
    // well, so the count must come out as exactly 1 before the result means anything.
    for (plat::Value& object : objects)
        if (object.isInteger() && object.asInt() == flags) {
            // A new view has style 0, so its style bits are clear and OR is enough to put 5 there.
            object = plat::Value(int64_t(flags | (int64_t(5) << KXTintedView::BorderStyleShift)));
            ++replaced;
        }
    ASSERT_EQ(replaced, 1);
    // objects is a copy; without putting it back the record would keep its old flags.
    top.set("$objects", plat::Value(std::move(objects)));
    plat::Error error;
    plat::Value back = plat::Unarchiver::unarchivedValueFromPropertyList(
        plat::Value(std::move(top)), { KXTintedView::classObject().name(), plat::Color::classObject().name() }, &error);
    auto* read = back.asObject<KXTintedView>();
    ASSERT_TRUE(read) << error.description();
    // With the record's own thickness and radius (0 and 0, as written for a style other than 7).
    EXPECT_EQ(read->borderStyle(), 7);
    // A 0 is kept as it is, unlike the -1 and NaN of the test above, which read as 1.
    EXPECT_EQ(read->borderThickness(), 0);
    EXPECT_EQ(read->cornerRadius(), 0);
}

} // namespace
