// The system-view layer over controls drawn by GTK widgets: a cached control equals its direct
// drawing under quarter turns, half turns, flips and zoom; the widget is sized to the object
// rounded up before every drawing and caching; the placeholder variant keeps its own layer and
// caches.
#include "../deckcore/RenderTestSupport.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/controls/KXSystemViewRenderLayers.h"
#include "deckcore/effects/KXShowHideTransitionNodeUnit.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/NativeControlView.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A card object that shows the views it is given.
class ShownViewObject : public KXConcreteCardObject, public virtual KXSystemObjectAttributes {
    QUOR_OBJECT(ShownViewObject, KXConcreteCardObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        // As the system objects: their player tree starts with the show/hide layer.
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" } };
    }
    plat::Object* quorSystemView() override { return live.get(); }
    plat::Object* placeholderSystemView() override { return placeholder.get(); }
    plat::Ref<plat::Object> live, placeholder;
};

plat::Ref<ShownViewObject> shownViewObject(plat::Size size, plat::Object* live, plat::Object* placeholder = nullptr)
{
    auto object = KXUserObject::defaultObject<ShownViewObject>();
    plat::query<KXMutableGeometryAttributes>(object.get())->setSize(size);
    object->live = live;
    object->placeholder = placeholder;
    return object;
}

plat::Ref<plat::NativeControlView> pushButton(const char* title)
{
    auto button = plat::NativeControlView::create(plat::NativeControlKind::PushButton);
    button->setTitle(title);
    button->setBordered(true);
    return button;
}

// A view filled with one colour.
class FilledView : public plat::View {
    QUOR_OBJECT(FilledView, plat::View)
public:
    void drawRect(plat::Rect) override
    {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect(bounds());
    }
};

// A 200 × 200 bitmap (y up) drawn with `transform` as its transform.
plat::Ref<plat::BitmapContext> drawnWith(
    const plat::AffineTransform& transform, const std::function<void(plat::GraphicsContext&)>& draw)
{
    auto bitmap = renderTestBitmap(200, 200);
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    bitmap->concatCTM(transform);
    draw(*bitmap);
    return bitmap;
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

size_t inkedPixels(plat::BitmapContext* bitmap)
{
    size_t count = 0;
    for (size_t y = 0; y < bitmap->height(); ++y)
        for (size_t x = 0; x < bitmap->width(); ++x) count += renderTestPixelAt(bitmap, x, y)[3] > 0;
    return count;
}

} // namespace

QUOR_DEFINE_CLASS(ShownViewObject, "SystemViewRenderLayerTestObject",
    [](plat::Class& c) { c.adopt(KXSystemObjectAttributes::protocol()); })
QUOR_DEFINE_CLASS(FilledView, "SystemViewRenderLayerTestFilledView")

// The cache is sized by the lengths of the object's axes under the transform: by the diagonal
// alone it would be negative in every flipped card view and empty at a quarter turn.
TEST(SystemViewRenderLayer, CachedControlEqualsItsDirectDrawing)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto button = pushButton("Cached");
    const plat::Size size { 80, 30 };
    auto object = shownViewObject(size, button.get());
    auto layer = KXGenericSystemViewRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto region = KXRegion::regionWithRect({ { 0, 0 }, size });
    button->setFrame({ { 0, 0 }, size });

    // A flipped card view: the widget's own picture, upright.
    auto reference
        = drawnWith({ 1, 0, 0, 1, 20, 150 }, [&](plat::GraphicsContext& c) { button->drawIntoContext(&c, 1, 1); });
    ASSERT_GT(inkedPixels(reference.get()), 1000u);

    struct Case {
        const char* name;
        plat::AffineTransform transform;
    };
    const Case cases[] = {
        { "0°", { 1, 0, 0, 1, 20, 20 } },
        { "90°", { 0, 1, -1, 0, 100, 20 } },
        { "180°", { -1, 0, 0, -1, 150, 100 } },
        { "flipped", { 1, 0, 0, -1, 20, 180 } },
        { "flipped at 2", { 2, 0, 0, -2, 10, 190 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto direct = drawnWith(
            c.transform, [&](plat::GraphicsContext&) { layer->drawRegionWithDelegate(region.get(), nullptr); });
        plat::Ref<KXRenderCache> cache;
        ASSERT_TRUE(layer->cacheRenderingInRegion(region.get(), c.transform, nullptr, 0, nullptr, true, false, &cache));
        ASSERT_TRUE(cache);
        auto cached = drawnWith(c.transform, [&](plat::GraphicsContext&) { cache->drawRegion(region.get()); });
        EXPECT_GT(inkedPixels(direct.get()), 1000u);
        EXPECT_LE(largestDifference(direct.get(), cached.get()), 1);
        if (c.transform == plat::AffineTransform { 1, 0, 0, -1, 20, 180 }) {
            EXPECT_LE(largestDifference(reference.get(), direct.get()), 1);
            // A part of the object (its right half, 10 points down) draws that part alone: columns
            // 60 to 99 and rows 30 to 49 of the bitmap.
            auto part = KXRegion::regionWithRect({ 40, 10, 40, 20 });
            auto partial = drawnWith(
                c.transform, [&](plat::GraphicsContext&) { layer->drawRegionWithDelegate(part.get(), nullptr); });
            int largest = 0;
            size_t outside = 0;
            for (size_t y = 0; y < 200; ++y)
                for (size_t x = 0; x < 200; ++x) {
                    auto p = renderTestPixelAt(partial.get(), x, y), q = renderTestPixelAt(direct.get(), x, y);
                    if (x >= 60 && x < 100 && y >= 30 && y < 50)
                        for (int k = 0; k < 4; ++k) largest = std::max(largest, std::abs(p[k] - q[k]));
                    else
                        outside += p[3] > 0;
                }
            EXPECT_LE(largest, 1);
            EXPECT_EQ(outside, 0u);
        }
    }
}

// The area check takes the same lengths: a turned, zoomed control is as large as an upright one.
TEST(SystemViewRenderLayer, AreaCheckUnderTurnsAndFlips)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen({ 0, 0, 200, 100 }); // at most 24,200 pixels
    auto button = pushButton("Large");
    auto object = shownViewObject({ 80, 30 }, button.get());
    auto layer = KXGenericSystemViewRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto region = KXRegion::regionWithRect({ 0, 0, 80, 30 });
    struct Case {
        const char* name;
        plat::AffineTransform transform;
        bool cached;
    };
    const Case cases[] = {
        { "upright", { 1, 0, 0, 1, 0, 0 }, true },
        { "flipped", { 1, 0, 0, -1, 0, 0 }, true },
        { "90° at 6", { 0, 6, -6, 0, 0, 0 }, false }, // 6 · 80 · 6 · 30 = 86,400
        { "flipped at 6", { 6, 0, 0, -6, 0, 0 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::Ref<KXRenderCache> cache;
        EXPECT_EQ(layer->cacheRenderingInRegion(region.get(), c.transform, nullptr, 0, nullptr, false, false, &cache),
            c.cached);
        EXPECT_EQ(bool(cache), c.cached);
        // Forced, it is made all the same.
        EXPECT_TRUE(layer->cacheRenderingInRegion(region.get(), c.transform, nullptr, 0, nullptr, true, false, &cache));
        EXPECT_TRUE(cache);
    }
}

TEST(SystemViewRenderLayer, WidgetSizedToTheObjectRoundedUpBeforeDrawingAndCaching)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto button = pushButton("Sized");
    auto object = shownViewObject({ 100.4, 20.2 }, button.get());
    auto layer = KXGenericSystemViewRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto region = KXRegion::regionWithRect({ 0, 0, 100.4, 20.2 });

    button->setFrame({ 0, 0, 10, 10 });
    drawnWith(
        { 1, 0, 0, -1, 0, 100 }, [&](plat::GraphicsContext&) { layer->drawRegionWithDelegate(region.get(), nullptr); });
    EXPECT_EQ(button->frame().size, (plat::Size { 101, 21 }));

    button->setFrame({ 0, 0, 10, 10 });
    plat::Ref<KXRenderCache> cache;
    ASSERT_TRUE(layer->cacheRenderingInRegion(
        region.get(), plat::transformIdentity(), nullptr, 0, nullptr, false, false, &cache));
    EXPECT_TRUE(cache);
    EXPECT_EQ(button->frame().size, (plat::Size { 101, 21 }));
    // The picture is the widget allocated 101 × 21, not the 10 × 10 it had: ink reaches the
    // object's right edge (rows 99 to 120 from the top of the bitmap).
    auto drawn = drawnWith({ 1, 0, 0, -1, 0, 100 }, [&](plat::GraphicsContext&) { cache->drawRegion(region.get()); });
    int inkedAtTheRight = 0;
    for (size_t row = 99; row <= 120; ++row) inkedAtTheRight += renderTestPixelAt(drawn.get(), 99, row)[3] > 0;
    EXPECT_GT(inkedAtTheRight, 10);
}

TEST(SystemViewRenderLayer, PlaceholderVariantSharesNoLayerOrCache)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto button = pushButton("Live");
    auto placeholder = plat::make<FilledView>();
    const plat::Size size { 60, 24 };
    auto object = shownViewObject(size, button.get(), placeholder.get());
    auto editor = plat::make<KXSystemObjectVisualization>(object.get(), &KXEditorVisualization::protocol(), true);
    auto player = plat::make<KXSystemObjectVisualization>(object.get(), &KXPlayerVisualization::protocol(), false);
    EXPECT_EQ(editor->systemViewRenderLayerIdentifierForVisualizationOptions({}),
        "KXSystemViewRenderLayerIdentifier+PlaceholderView");
    EXPECT_EQ(player->systemViewRenderLayerIdentifierForVisualizationOptions({}), "KXSystemViewRenderLayerIdentifier");

    auto editorRenderer = editor->queryRenderer();
    auto playerRenderer = player->queryRenderer();
    ASSERT_TRUE(editorRenderer && playerRenderer);
    // The system-view layer is the innermost of each tree.
    auto innermost = [](KXRenderLayer* layer) {
        while (layer && layer->renderSublayerCount() > 0) layer = layer->renderSublayerAtIndex(0);
        return plat::objectCast<KXGenericSystemViewRenderLayer>(layer);
    };
    auto* placeholderLayer = innermost(editorRenderer->rootRenderLayer());
    auto* liveLayer = innermost(playerRenderer->rootRenderLayer());
    ASSERT_TRUE(placeholderLayer && liveLayer);
    EXPECT_NE(placeholderLayer, liveLayer);
    EXPECT_TRUE(placeholderLayer->drawsPlaceholderView());
    EXPECT_EQ(placeholderLayer->drawingSystemView(), placeholder.get());
    EXPECT_EQ(liveLayer->drawingSystemView(), button.get());

    auto region = KXRegion::regionWithRect({ { 0, 0 }, size });
    plat::Ref<KXRenderCache> cache;
    ASSERT_TRUE(liveLayer->cacheRenderingInRegion(
        region.get(), plat::transformIdentity(), nullptr, 0, nullptr, true, true, &cache));
    EXPECT_EQ(liveLayer->sharedRenderCaches().size(), 1u);
    EXPECT_TRUE(placeholderLayer->sharedRenderCaches().empty());
    // The placeholder draws its own view: all red.
    auto drawn = drawnWith({ 1, 0, 0, -1, 0, 200 },
        [&](plat::GraphicsContext&) { placeholderLayer->drawRegionWithDelegate(region.get(), nullptr); });
    auto p = renderTestPixelAt(drawn.get(), 30, 12);
    EXPECT_EQ((std::array<int, 4> { p[0], p[1], p[2], p[3] }), (std::array<int, 4> { 0, 0, 255, 255 }));

    // Without a placeholder view the placeholder layer draws the live view.
    object->placeholder = nullptr;
    EXPECT_EQ(placeholderLayer->drawingSystemView(), button.get());
}

// Sizes that no picture can hold draw nothing and make no cache, forced or not.
TEST(SystemViewRenderLayer, UnusableSizesDrawNothing)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    struct Case {
        const char* name;
        plat::Size size;
    };
    const Case cases[] = {
        { "NaN", { NAN, 20 } },
        { "huge", { 1e30, 1e30 } },
        { "beyond the bitmap limit", { 40000, 20 } },
        { "empty", { 0, 20 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = pushButton("Bad");
        auto object = shownViewObject(c.size, button.get());
        auto layer = KXGenericSystemViewRenderLayer::make(object.get());
        ASSERT_TRUE(layer);
        auto region = KXRegion::regionWithRect({ 0, 0, 100, 20 });
        auto drawn = drawnWith({ 1, 0, 0, -1, 0, 200 },
            [&](plat::GraphicsContext&) { layer->drawRegionWithDelegate(region.get(), nullptr); });
        EXPECT_EQ(inkedPixels(drawn.get()), 0u);
        for (bool force : { false, true }) {
            plat::Ref<KXRenderCache> cache;
            auto whole = KXRegion::regionWithRect({ 0, 0, 1e6, 1e6 });
            layer->cacheRenderingInRegion(
                whole.get(), plat::transformIdentity(), nullptr, 0, nullptr, force, false, &cache);
            EXPECT_FALSE(cache);
        }
    }
}
