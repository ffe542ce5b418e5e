// Views drawn outside a window: the cache geometry (whole-number factors, offsets, compensation),
// the cached pixels of a view and of a part of it measured from either edge, drawing the cache
// into a rectangle of an upright or flipped context, the view's image, and text views drawn at
// their object's size.
#include "RenderTestSupport.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXSystemTextViewRenderLayer.h"
#include "deckcore/util/ui/NSView+KXExtensions.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/ui/NativeControlView.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/View.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// 40 × 20, upright: blue, its top-left quarter red, a green 10 × 5 corner at the bottom right.
class QuarterView : public plat::View {
    QUOR_OBJECT(QuarterView, plat::View)
public:
    void drawRect(plat::Rect) override
    {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        context->setRGBFillColor(0, 0, 1, 1);
        context->fillRect({ 0, 0, 40, 20 });
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect({ 0, 10, 20, 10 });
        context->setRGBFillColor(0, 1, 0, 1);
        context->fillRect({ 30, 0, 10, 5 });
    }
};

plat::Ref<QuarterView> quarterView(plat::Point origin = { 0, 0 })
{
    auto view = plat::make<QuarterView>();
    view->setFrame({ origin, { 40, 20 } });
    return view;
}

// 'r', 'g', 'b' for an opaque pure colour, '0' for transparent, '?' otherwise. The
// representation's pixels are (A, R, G, B), premultiplied, top row first.
char repColour(plat::BitmapImageRep* rep, int64_t x, int64_t rowFromTop)
{
    const uint8_t* p = rep->bitmapData() + rowFromTop * rep->bytesPerRow() + x * 4;
    if (p[0] == 0) return '0';
    if (p[0] != 255) return '?';
    if (p[1] == 255 && p[2] == 0 && p[3] == 0) return 'r';
    if (p[1] == 0 && p[2] == 255 && p[3] == 0) return 'g';
    if (p[1] == 0 && p[2] == 0 && p[3] == 255) return 'b';
    return '?';
}

// The same for a native bitmap (B, G, R, A).
char bitmapColour(plat::BitmapContext* bitmap, size_t x, size_t rowFromTop)
{
    auto p = renderTestPixelAt(bitmap, x, rowFromTop);
    if (p[3] == 0) return '0';
    if (p[3] != 255) return '?';
    if (p[2] == 255 && p[1] == 0 && p[0] == 0) return 'r';
    if (p[2] == 0 && p[1] == 255 && p[0] == 0) return 'g';
    if (p[2] == 0 && p[1] == 0 && p[0] == 255) return 'b';
    return '?';
}

int largestDifference(plat::BitmapContext* a, plat::BitmapContext* b)
{
    int largest = 0;
    for (size_t y = 0; y < a->height(); ++y)
        for (size_t x = 0; x < a->width(); ++x) {
            auto p = renderTestPixelAt(a, x, y), q = renderTestPixelAt(b, x, y);
            for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(p[c] - q[c]));
        }
    return largest;
}

} // namespace

QUOR_DEFINE_CLASS(QuarterView, "ViewCachingTestQuarterView")

TEST(ViewCaching, IntegralScaleFactors)
{
    struct Case {
        plat::Size factor, expected;
    };
    const Case cases[] = {
        { { 0.5, 1.2 }, { 1, 1 } },
        { { 1.3, 2.25 }, { 2, 3 } },
        { { 1.24, 1.25 }, { 1, 2 } },
        { { 1.1, 1.6 }, { 1, 2 } },
        { { NAN, INFINITY }, { 1, 1 } },
    };
    for (const Case& c : cases) {
        const plat::Size k = quorIntegralScaleFactorForScaleFactor(c.factor);
        EXPECT_EQ(k.width, c.expected.width) << c.factor.width;
        EXPECT_EQ(k.height, c.expected.height) << c.factor.height;
    }
}

TEST(ViewCaching, CacheGeometry)
{
    auto view = plat::make<plat::View>();
    view->setFrame({ 0, 0, 100, 50 });
    struct Case {
        const char* name;
        plat::Rect source;
        plat::Size size;
        bool integral;
        plat::Size cache, scale, offset, compensation, compensationOffset;
    };
    const Case cases[] = {
        { "integral", { 0, 0, 100, 50 }, { 150, 75 }, true, { 200, 100 }, { 2, 2 }, { 0, 0 }, { 0.75, 0.75 },
            { 0, 0 } },
        { "not integral", { 0, 0, 100, 50 }, { 150, 75 }, false, { 150, 75 }, { 1.5, 1.5 }, { 0, 0 }, { 1, 1 },
            { 0, 0 } },
        // 10.3 points in at 2 pixels a point: 20 whole pixels and 0.6 over, drawn back 0.6 × 0.75.
        { "fraction", { 10.3, 0, 20, 50 }, { 30, 75 }, true, { 41, 100 }, { 2, 2 }, { 20, 0 }, { 0.75, 0.75 },
            { -0.45, 0 } },
    };
    for (const Case& c : cases) {
        plat::Size k, io, cs, co;
        const plat::Size cache = quorCacheSizeForCachingRect(*view, c.source, c.size, c.integral, &k, &io, &cs, &co);
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(cache.width, c.cache.width, 1e-9);
        EXPECT_NEAR(cache.height, c.cache.height, 1e-9);
        EXPECT_NEAR(k.width, c.scale.width, 1e-9);
        EXPECT_NEAR(io.width, c.offset.width, 1e-9);
        EXPECT_NEAR(io.height, c.offset.height, 1e-9);
        EXPECT_NEAR(cs.width, c.compensation.width, 1e-9);
        EXPECT_NEAR(cs.height, c.compensation.height, 1e-9);
        EXPECT_NEAR(co.width, c.compensationOffset.width, 1e-9);
        EXPECT_NEAR(co.height, c.compensationOffset.height, 1e-9);
    }
}

TEST(ViewCaching, CachedPixelsOfTheWholeViewAndOfAPartFromEitherEdge)
{
    // The frame's origin does not matter: sources are in the frame's coordinates.
    auto view = quarterView({ 7, 3 });
    plat::Ref<plat::BitmapImageRep> rep;
    plat::AffineTransform transform;
    ASSERT_TRUE(quorCacheInSize(*view, { 60, 30 }, { 7, 3, 40, 20 }, false, true, &rep, &transform));
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->pixelsWide(), 80);
    ASSERT_EQ(rep->pixelsHigh(), 40);
    EXPECT_EQ(repColour(rep.get(), 0, 0), 'r');
    EXPECT_EQ(repColour(rep.get(), 39, 19), 'r');
    EXPECT_EQ(repColour(rep.get(), 40, 19), 'b');
    EXPECT_EQ(repColour(rep.get(), 39, 20), 'b');
    EXPECT_EQ(repColour(rep.get(), 79, 39), 'g');
    EXPECT_EQ(repColour(rep.get(), 60, 30), 'g');
    EXPECT_EQ(repColour(rep.get(), 59, 30), 'b');
    // Drawn back at 0.75, upright: (0.75, 0, 0, 0.75, 0, 0); flipped it turns over within 30.
    EXPECT_EQ(transform, (plat::AffineTransform { 0.75, 0, 0, 0.75, 0, 0 }));
    ASSERT_TRUE(quorCacheInSize(*view, { 60, 30 }, { 7, 3, 40, 20 }, true, true, &rep, &transform));
    EXPECT_EQ(transform, (plat::AffineTransform { 0.75, 0, 0, -0.75, 0, 30 }));
    // The whole view caches alike either way.
    EXPECT_EQ(repColour(rep.get(), 0, 0), 'r');
    EXPECT_EQ(repColour(rep.get(), 79, 39), 'g');

    // A part 20 × 10 at the frame's origin: the bottom-left quarter (blue) measured upright, the
    // top-left one (red) measured flipped.
    struct Case {
        bool flipped;
        char colour;
    };
    for (const Case& c : { Case { false, 'b' }, Case { true, 'r' } }) {
        ASSERT_TRUE(quorCacheInSize(*view, { 20, 10 }, { 7, 3, 20, 10 }, c.flipped, true, &rep, nullptr));
        ASSERT_EQ(rep->pixelsWide(), 20);
        ASSERT_EQ(rep->pixelsHigh(), 10);
        for (int64_t y : { 0, 9 })
            for (int64_t x : { 0, 19 }) EXPECT_EQ(repColour(rep.get(), x, y), c.colour) << c.flipped;
    }
    // A 10 × 5 part at the right edge: the green corner measured upright from the bottom, blue
    // measured flipped from the top; 15 points down from the top it is the green corner again.
    struct Corner {
        plat::Rect source;
        bool flipped;
        char colour;
    };
    for (const Corner& c : { Corner { { 37, 3, 10, 5 }, false, 'g' }, Corner { { 37, 3, 10, 5 }, true, 'b' },
             Corner { { 37, 18, 10, 5 }, true, 'g' } }) {
        ASSERT_TRUE(quorCacheInSize(*view, { 10, 5 }, c.source, c.flipped, true, &rep, nullptr));
        EXPECT_EQ(repColour(rep.get(), 0, 0), c.colour) << c.flipped;
        EXPECT_EQ(repColour(rep.get(), 9, 4), c.colour) << c.flipped;
    }
}

TEST(ViewCaching, DrawingIntoARectangleOfUprightAndFlippedContexts)
{
    auto view = quarterView();
    // Direct: the view's own drawing at 2 pixels a point, 5 points in.
    auto direct = renderTestBitmap(100, 60);
    {
        plat::CurrentGraphicsContextScope scope(direct.get());
        direct->translateCTM(10, 10);
        direct->scaleCTM(2, 2);
        view->drawRect(view->bounds());
    }
    // Through the cache, into device units.
    auto cached = renderTestBitmap(100, 60);
    {
        plat::CurrentGraphicsContextScope scope(cached.get());
        quorDrawInRect(*view, { 10, 10, 80, 40 }, { 0, 0, 40, 20 }, false, true);
    }
    EXPECT_EQ(largestDifference(direct.get(), cached.get()), 0);

    // Into a flipped context (y down) with the flipped form: still upright, red at the top left.
    auto flipped = testsupport::flippedCardBitmap({ 100, 60 });
    {
        plat::CurrentGraphicsContextScope scope(flipped.get());
        quorDrawInRect(*view, { 10, 10, 80, 40 }, { 0, 0, 40, 20 }, true, true);
    }
    EXPECT_EQ(largestDifference(direct.get(), flipped.get()), 0);
    EXPECT_EQ(bitmapColour(flipped.get(), 10, 10), 'r');
    EXPECT_EQ(bitmapColour(flipped.get(), 89, 49), 'g');
    EXPECT_EQ(bitmapColour(flipped.get(), 9, 10), '0');

    // At 1.5 points a pixel from a cache of 2: the parts stay where they belong.
    auto scaled = renderTestBitmap(100, 60);
    {
        plat::CurrentGraphicsContextScope scope(scaled.get());
        quorDrawInRect(*view, { 0, 0, 60, 30 }, { 0, 0, 40, 20 }, false, true);
    }
    EXPECT_EQ(bitmapColour(scaled.get(), 2, 30 + 2), 'r');
    EXPECT_EQ(bitmapColour(scaled.get(), 57, 30 + 27), 'g');
    EXPECT_EQ(bitmapColour(scaled.get(), 40, 30 + 5), 'b');
    EXPECT_EQ(bitmapColour(scaled.get(), 61, 30 + 5), '0');
}

TEST(ViewCaching, ImageOfTheView)
{
    auto view = quarterView({ 3, 4 });
    plat::Ref<plat::PlatformImage> image = quorImage(*view);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (plat::Size { 40, 20 }));
    auto bitmap = renderTestBitmap(40, 20);
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        image->drawInRect(*bitmap, { 0, 0, 40, 20 });
    }
    EXPECT_EQ(bitmapColour(bitmap.get(), 0, 0), 'r');
    EXPECT_EQ(bitmapColour(bitmap.get(), 39, 19), 'g');

    view->setFrameSize({ 0, 20 });
    EXPECT_FALSE(quorImage(*view));
}

TEST(ViewCaching, NothingIsCachedForUnusableGeometry)
{
    auto view = quarterView();
    struct Case {
        const char* name;
        plat::Size size;
        plat::Rect source;
    };
    const Case cases[] = {
        { "empty size", { 0, 10 }, { 0, 0, 40, 20 } },
        { "empty source", { 40, 20 }, { 0, 0, 0, 20 } },
        { "NaN source", { 40, 20 }, { NAN, 0, 40, 20 } },
        { "infinite size", { INFINITY, 20 }, { 0, 0, 40, 20 } },
        { "beyond the bitmap limit", { 40000, 20 }, { 0, 0, 40, 20 } },
    };
    for (const Case& c : cases) {
        plat::Ref<plat::BitmapImageRep> rep;
        plat::AffineTransform transform { 2, 0, 0, 2, 0, 0 };
        EXPECT_FALSE(quorCacheInSize(*view, c.size, c.source, false, true, &rep, &transform)) << c.name;
        EXPECT_FALSE(rep) << c.name;
        EXPECT_EQ(transform, (plat::AffineTransform { 2, 0, 0, 2, 0, 0 })) << c.name;
        auto bitmap = renderTestBitmap(50, 30);
        {
            plat::CurrentGraphicsContextScope scope(bitmap.get());
            quorDrawInRect(*view, { { 0, 0 }, c.size }, c.source, false, true);
        }
        EXPECT_EQ(bitmapColour(bitmap.get(), 0, 29), '0') << c.name;
    }
}

TEST(ViewCaching, ControlWithoutWidgetCachesAnEmptyPicture)
{
    ASSERT_FALSE(plat::toolkitIsRunning()) << "the core's tests run without the toolkit";
    auto control = plat::NativeControlView::create(plat::NativeControlKind::PushButton);
    control->setTitle("OK");
    control->setFrame({ 0, 0, 60, 24 });
    plat::Ref<plat::BitmapImageRep> rep;
    ASSERT_TRUE(quorCacheInSize(*control, { 60, 24 }, { 0, 0, 60, 24 }, true, true, &rep, nullptr));
    for (int64_t y = 0; y < rep->pixelsHigh(); ++y)
        for (int64_t x = 0; x < rep->pixelsWide(); ++x) ASSERT_EQ(repColour(rep.get(), x, y), '0');
    EXPECT_FALSE(control->hasWidget());
}

// The layer sizes a text view's scroll view to the object at every drawing and caching, and the
// scroll view tiles its text view, so a text view resized after its views exist (made at another
// size, or at none) draws, directly and cached, as one made at its new size.
TEST(ViewCaching, TextViewResizedAfterItsViewsExistDrawsAtItsNewSize)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto font = plat::Font::createWithName("DejaVuSans", 18);
    auto make = [&](plat::Size size) {
        plat::Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
        plat::query<KXMutableGeometryAttributes>(object.get())->setSize(size);
        object->setQuorText(*plat::AttributedString::create(
            u"Some words that wrap over the lines of a narrow view", { { plat::FontAttributeName, font } }));
        return object;
    };
    const plat::Size size { 220, 90 };
    auto region = KXRegion::regionWithRect({ { 0, 0 }, size });
    auto draw = [&](const std::function<void()>& drawing) {
        auto bitmap = testsupport::flippedCardBitmap(size);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        drawing();
        return bitmap;
    };
    auto fresh = make(size);
    ASSERT_TRUE(fresh->systemTextView()) << "a text-view object makes its live view";
    auto freshLayer = KXSystemTextViewRenderLayer::make(fresh.get());
    ASSERT_TRUE(freshLayer);
    auto expected = draw([&] { freshLayer->drawRegionWithDelegate(region.get(), nullptr); });
    size_t dark = 0;
    for (size_t y = 0; y < expected->height(); ++y)
        for (size_t x = 0; x < expected->width(); ++x) {
            auto p = renderTestPixelAt(expected.get(), x, y);
            dark += p[3] > 128 && p[0] < 100 && p[1] < 100 && p[2] < 100;
        }
    ASSERT_GT(dark, 200u);

    for (plat::Size first : { plat::Size { 80, 40 }, plat::Size { 0, 0 } }) {
        SCOPED_TRACE(first.width);
        auto resized = make(first);
        auto layer = KXSystemTextViewRenderLayer::make(resized.get());
        ASSERT_TRUE(layer);
        ASSERT_TRUE(resized->systemTextView());
        (void)draw([&] { layer->drawRegionWithDelegate(region.get(), nullptr); });
        plat::query<KXMutableGeometryAttributes>(resized.get())->setSize(size);
        EXPECT_EQ(largestDifference(
                      expected.get(), draw([&] { layer->drawRegionWithDelegate(region.get(), nullptr); }).get()),
            0);
        auto cached = draw([&] {
            plat::Ref<KXRenderCache> cache;
            const plat::AffineTransform ctm = plat::currentGraphicsContext()->getCTM();
            if (layer->cacheRenderingInRegion(region.get(), ctm, nullptr, 0, nullptr, true, false, &cache) && cache)
                cache->drawRegion(region.get());
        });
        EXPECT_LE(largestDifference(expected.get(), cached.get()), 1);
    }
}
