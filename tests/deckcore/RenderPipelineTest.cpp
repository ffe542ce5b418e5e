// The whole pipeline: thirty card objects under one group, drawn through renderer, delegate and
// controller, against the same picture drawn without caches and drawn directly.
#include "RenderTestSupport.h"
#include "deckcore/render/KXRenderCacheController.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// Fixture for the tests below: a 640 by 480 card, its tree of coloured rectangles and the objects
// that draw it. The two vectors run in parallel, so objects[i] and layers[i] belong together.
// Tests change an object's geometry and then compare draw() with direct(), which both work from
// the same objects.
struct Scene {
    Scene()
    {
        card = renderTestObject({ 640, 480 });
        group = plat::make<KXGenericGroupRenderLayer>(card.get());
        group->beginRenderSublayersOperationGroup();
        // Six columns and five rows, spaced so that no two rectangles overlap: the widest is 74 in
        // a pitch of 96, the tallest 59 in a pitch of 80. Object 8, for example, is 29 by 48 at
        // (198, 87). The last ones end near (578, 386), inside the card.
        for (int i = 0; i < 30; ++i) {
            auto object = renderTestObject({ double(20 + i % 7 * 9), double(15 + i % 5 * 11) },
                { double(i % 6 * 95 + i), double(i / 6 * 80 + 7) });
            auto layer = plat::make<RenderTestLayer>(object.get());
            // The multipliers spread the colours, so that a rectangle drawn from another's cache
            // would show up in the comparison. Object 8 gets red 296 % 256 = 40.
            layer->red = (i * 37 % 256) / 255.0;
            layer->green = (i * 91 % 256) / 255.0;
            layer->blue = (i * 53 % 256) / 255.0;
            group->addRenderSublayer(layer.get(), KXSubobjectRootRenderLayerRole, true, false);
            objects.push_back(object);
            layers.push_back(layer);
        }
        group->endRenderSublayersOperationGroup();
        visualization = plat::make<RenderTestVisualization>(card.get(), &KXPlayerVisualization::protocol());
        // The lambda keeps the address of this scene, so a Scene must stay where it was built and
        // not be copied or moved.
        visualization->tree = [this](const plat::Value&) { return plat::Ref<KXRenderLayer>(group); };
        renderer = visualization->queryRenderer();
        delegate = KXGenericRenderDelegate::delegateWithDrawable(&drawable);
        controller = plat::make<KXGenericRenderCacheController>();
        delegate->setRenderCacheController(controller.get());
    }

    // Clears the region's rectangles and draws them again, as a view's display pass does.
    void draw(plat::BitmapContext* bitmap, const KXRegion* region, KXRenderDelegate* through)
    {
        plat::CurrentGraphicsContextScope scope(bitmap);
        bitmap->saveGState();
        // A region that gives no approximation counts as an empty list, and then nothing is
        // cleared.
        auto rects = region->rectApproximation().value_or(std::vector<plat::Rect> {});
        // The clip comes before the clearing and drawing, so that a layer reaching past the region
        // cannot paint over pixels that were not cleared. Restoring the state afterwards lifts it
        // for the next pass.
        bitmap->clipToRects(rects);
        for (const plat::Rect& rect : rects) bitmap->clearRect(rect);
        renderer->drawRegionWithDelegate(region, through);
        bitmap->restoreGState();
    }

    // The reference picture, filled without renderer, delegate or controller. Transforms are read
    // at the time of the call, so after an object moves it shows the new place.
    plat::Ref<plat::BitmapContext> direct()
    {
        auto bitmap = renderTestBitmap(640, 480);
        for (const auto& layer : layers) {
            auto* geometry = plat::query<KXGeometryAttributes>(layer->quorObject());
            plat::AffineTransform t = geometry->affineTransform();
            bitmap->setRGBFillColor(layer->red, layer->green, layer->blue, 1);
            bitmap->fillRect(plat::rectApplyTransform(layer->ownFrame(), t));
        }
        return bitmap;
    }

    // Declared first and so destroyed last: the other members let go of their objects before the
    // pool drains.
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    plat::Ref<RenderTestObject> card;
    plat::Ref<KXGenericGroupRenderLayer> group;
    std::vector<plat::Ref<RenderTestObject>> objects;
    std::vector<plat::Ref<RenderTestLayer>> layers;
    plat::Ref<RenderTestVisualization> visualization;
    plat::Ref<KXGenericRenderer> renderer;
    RenderTestDrawable drawable;
    plat::Ref<KXGenericRenderDelegate> delegate;
    plat::Ref<KXGenericRenderCacheController> controller;
};

} // namespace

TEST(RenderPipeline, CachedUncachedAndDirectDrawingsAgree)
{
    Scene scene;
    auto whole = KXRegion::regionWithRect({ 0, 0, 640, 480 });
    auto cached = renderTestBitmap(640, 480);
    scene.draw(cached.get(), whole.get(), scene.delegate.get());
    EXPECT_EQ(scene.controller->heldRenderCacheCount(), 30u);
    auto uncached = renderTestBitmap(640, 480);
    scene.draw(uncached.get(), whole.get(), nullptr);
    auto direct = scene.direct();
    // One step per channel is allowed for rounding.
    EXPECT_LE(testsupport::largestDifference(cached.get(), uncached.get()), 1);
    EXPECT_LE(testsupport::largestDifference(cached.get(), direct.get()), 1);

    // A second pass is drawn from the caches alone.
    int draws = 0;
    // The count already includes the uncached pass, so only its growth over the next pass matters.
    for (const auto& layer : scene.layers) draws += layer->draws;
    auto again = renderTestBitmap(640, 480);
    scene.draw(again.get(), whole.get(), scene.delegate.get());
    int drawsAfter = 0;
    for (const auto& layer : scene.layers) drawsAfter += layer->draws;
    EXPECT_EQ(drawsAfter, draws);
    EXPECT_EQ(scene.controller->heldRenderCacheCount(), 30u);
    EXPECT_LE(testsupport::largestDifference(again.get(), direct.get()), 1);
}

TEST(RenderPipeline, RedrawingTheRegionOfAChangeGivesTheFullPicture)
{
    Scene scene;
    auto whole = KXRegion::regionWithRect({ 0, 0, 640, 480 });
    auto shown = renderTestBitmap(640, 480);
    scene.draw(shown.get(), whole.get(), scene.delegate.get());

    // The view asks for the area before and after the change, as it hears the will- and
    // did-change notifications.
    RenderTestObject* moved = scene.objects[8].get();
    auto dirty = KXMutableRegion::region();
    // This must come before the transform changes, because it yields the area the object is about
    // to leave. Without it the old rectangle would stay in the picture.
    dirty->addRegion(
        scene.renderer->boundingRegionOfAttributeOfQuorObject(&KXAffineTransformAttribute::protocol(), moved, {})
            .get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(moved);
    plat::AffineTransform t = geometry->affineTransform();
    // Object 8 goes from x 198 to 208, still clear of its right neighbour at 294.
    geometry->setAffineTransform(plat::transformTranslate(t, 10, 0));
    dirty->addRegion(
        scene.renderer->boundingRegionOfAttributeOfQuorObject(&KXAffineTransformAttribute::protocol(), moved, {})
            .get());
    ASSERT_FALSE(dirty->isEmpty());
    // Old and new place together cover about 39 by 48, or 1872, against a limit of 30720. A region
    // that fell back to the whole card would fail here.
    EXPECT_LT(dirty->boundingRect().size.width * dirty->boundingRect().size.height, 640.0 * 480 / 10);

    // `shown` still holds the first picture; only the dirty part is cleared and drawn again.
    scene.draw(shown.get(), dirty.get(), scene.delegate.get());
    auto full = renderTestBitmap(640, 480);
    scene.draw(full.get(), whole.get(), nullptr);
    EXPECT_LE(testsupport::largestDifference(shown.get(), full.get()), 1);
    EXPECT_LE(testsupport::largestDifference(shown.get(), scene.direct().get()), 1);
    // Moving kept the moved object's cache: its drawing did not change.
    EXPECT_EQ(scene.controller->heldRenderCacheCount(), 30u);
}

TEST(RenderPipeline, BadInputDrawsNothingAndFailsNothing)
{
    Scene scene;
    auto bitmap = renderTestBitmap(64, 48);
    const double nan = std::nan(""), inf = INFINITY;
    // In turn: an origin that is not a number, an infinite size, finite numbers far beyond the
    // card, and a negative size. The loop has no expectations of its own; getting through it is
    // the test.
    for (const plat::Rect& rect : { plat::Rect { nan, 0, 10, 10 }, plat::Rect { 0, 0, inf, inf },
             plat::Rect { -1e30, -1e30, 2e30, 2e30 }, plat::Rect { 0, 0, -5, -5 } }) {
        auto region = KXRegion::regionWithRect(rect);
        scene.draw(bitmap.get(), region.get(), scene.delegate.get());
    }
    // A singular device transform: nothing is visible and no cache comes of it.
    size_t held = scene.controller->heldRenderCacheCount();
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        bitmap->saveGState();
        // The all-zero matrix has no inverse, so only the saved state can bring the old transform
        // back.
        bitmap->concatCTM({ 0, 0, 0, 0, 0, 0 });
        scene.renderer->drawRegionWithDelegate(
            KXRegion::regionWithRect({ 0, 0, 640, 480 }).get(), scene.delegate.get());
        bitmap->restoreGState();
    }
    EXPECT_EQ(scene.controller->heldRenderCacheCount(), held);
    // Paths past the tree find nothing.
    uint32_t far[] = { 99, 3, 7 };
    auto path = plat::make<KXIndexPath>(far, 3);
    EXPECT_EQ(scene.group->renderLayerAtIndexPath(path.get()), nullptr);
    EXPECT_EQ(
        scene.delegate->KXGenericRenderDelegate_renderCacheForRegion(nullptr, path.get(), scene.renderer.get(), false),
        nullptr);
}
