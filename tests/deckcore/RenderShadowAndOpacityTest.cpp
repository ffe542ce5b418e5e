// The shadow-and-opacity subtree and its shadow mask, drawn directly and through the pipeline.
#include "RenderTestSupport.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/render/KXRenderCacheController.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <limits>

namespace {

// An object with a shadow, an opacity, a size and a geometry.
class RenderShadowTestObject : public KXShadowedObject, public KXCardObjectOpacity {
    QUOR_OBJECT(RenderShadowTestObject, KXShadowedObject)
public:
    // The size and geometry units are filled by class name. shadowedObject() sets a size and a
    // transform through the geometry interface, so both roles have to stay here.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
    }
};

// The defaults give a sharp, opaque black shadow 20 points to the right: for the 20-point squares
// used below it lies right beside the content without touching it, so each can be sampled alone.
// The tests set fields by designated initializers, which must follow the declaration order.
struct ShadowSettings {
    plat::Size offset { 20, 0 };
    double blur = 0;
    double shadowOpacity = 1;
    float opacity = 1;
    bool enabled = true;
};

// The origin goes into the transform and not into the bounds, so regions of layers made for the
// object start at (0, 0) wherever it lies on the card.
plat::Ref<RenderShadowTestObject> shadowedObject(
    plat::Size size, plat::Point origin, const ShadowSettings& settings = {})
{
    auto object = KXUserObject::defaultObject<RenderShadowTestObject>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(size);
    geometry->setAffineTransform(plat::transformMakeTranslation(origin.x, origin.y));
    // The shadow's own opacity travels as the alpha of its colour; the object's opacity is set
    // separately below, so the tests can tell the two factors apart.
    object->setShadow(plat::make<KXShadow>(
        settings.offset, settings.blur, plat::Color::createDeviceRGB(0, 0, 0, settings.shadowOpacity))
                          .get());
    object->setShadowEnabled(settings.enabled);
    object->cardObjectData()->setOpacity(settings.opacity);
    return object;
}

// Draws the layer of the object into the bitmap, in card coordinates equal to the bitmap's.
void drawDirectly(KXRenderLayer* layer, plat::BitmapContext* bitmap)
{
    // Layers draw into the current graphics context, so the bitmap has to be current for the whole
    // call.
    plat::CurrentGraphicsContextScope scope(bitmap);
    bitmap->saveGState();
    // A layer draws in its object's own coordinates. The transform that places the object on the
    // card is applied here, since no renderer does it for a direct drawing; an object without
    // geometry is drawn at the bitmap's origin.
    if (auto* geometry = plat::query<KXGeometryAttributes>(layer->quorObject()))
        bitmap->concatCTM(geometry->affineTransform());
    // With a null delegate no one offers or keeps caches, which makes this drawing a reference for
    // the one through the pipeline.
    layer->drawRegionWithDelegate(layer->boundingRegion(), nullptr);
    bitmap->restoreGState();
}

// Two opaque squares that overlap in (8, 8, 4, 4).
class OverlappingSquaresLayer : public RenderTestLayer {
    QUOR_OBJECT(OverlappingSquaresLayer, RenderTestLayer)
public:
    using RenderTestLayer::RenderTestLayer;
    // Both squares have the same opaque colour, so their overlap shows only if an opacity is
    // applied to each square instead of to the finished picture. Together they span the 20 by 20
    // points of the object used with this layer.
    void predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) override
    {
        ++draws;
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect({ 0, 0, 12, 12 });
        context->fillRect({ 8, 8, 12, 12 });
    }
};

// A layer delegate that lets everything draw and counts the caches it is offered.
class CountingLayerDelegate : public KXRenderLayerDelegate {
    QUOR_OBJECT(CountingLayerDelegate, KXRenderLayerDelegate)
public:
    KXRenderLayer* renderLayer() override { return nullptr; }
    // Handing itself on for each sublayer makes one counter serve the whole tree.
    plat::Ref<KXRenderLayerDelegate> delegateForRenderSublayerAtIndex(uint32_t) override
    {
        return plat::Ref<KXRenderLayerDelegate>(this);
    }
    bool renderLayerShouldBeRenderedInRegion(const KXRegion*) override { return true; }
    KXRenderCachingInfo renderLayerDrawingWillBeCachedInRegion(const KXRegion*) override { return {}; }
    bool renderLayerShouldBeDrawnInRegionIntoRenderCache(const KXRegion*, bool) override { return true; }
    KXRenderCachingInfo renderLayerWillCacheDrawingInRegion(const KXRegion*) override { return {}; }
    // A null cache is a drawing that was not cached in the end, so it is not counted.
    void renderLayerDidCacheDrawingInRegionIntoRenderCache(const KXRegion*, KXRenderCache* cache) override
    {
        if (cache) ++cached;
    }
    void renderLayerIsDrawnInRegionIntoRenderCache(const KXRegion*, bool) override { }
    void renderLayerDrawingIsCachedInRegionIntoRenderCache(const KXRegion*, KXRenderCache*) override { }
    void renderLayerIsRenderedInRegion(const KXRegion*) override { }
    int cached = 0;

protected:
    // The protected destructor keeps instances off the stack; they are made with plat::make and
    // held by references.
    ~CountingLayerDelegate() override = default;
};

// Walks down the shadow branch without null checks. The tests call it only while the object's
// shadow is enabled.
KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer* maskLayerOf(KXShadowAndOpacityRenderLayer* top)
{
    return top->shadowOpacityRenderLayer()->shadowRenderLayer()->shadowMaskRenderLayer();
}

} // namespace

QUOR_DEFINE_CLASS(RenderShadowTestObject, "RenderShadowTestObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new RenderShadowTestObject(); });
    c.adopt(KXMutableOpacityAttributes::protocol());
})
QUOR_DEFINE_CLASS(OverlappingSquaresLayer, "RenderShadowOverlappingSquaresLayer")
QUOR_DEFINE_CLASS(CountingLayerDelegate, "RenderShadowCountingLayerDelegate")

TEST(RenderShadowAndOpacity, TheTreeFollowsTheShadowSwitchAndTheOpacityChoice)
{
    plat::AutoreleasePool pool;
    // The shadow starts switched off, so the same tree can be watched while the branch is added.
    auto object = shadowedObject({ 20, 20 }, { 10, 10 }, { .enabled = false });
    auto content = plat::make<RenderTestLayer>(object.get());
    auto top = KXShadowAndOpacityRenderLayer::make(object.get(), true);
    ASSERT_TRUE(top);
    // Before it has content the tree offers no sublayers at all, not even the opacity layer.
    EXPECT_EQ(top->renderSublayerCount(), 0u);
    top->setContentRenderLayer(content.get());
    ASSERT_EQ(top->renderSublayerCount(), 1u);
    EXPECT_EQ(top->roleOfRenderSublayerAtIndex(0), KXOpacityRenderLayerRole);
    // The area is in the object's coordinates: the origin (10, 10) does not appear in it.
    EXPECT_EQ(top->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 20, 20 }));

    // Only the object is told of the change. The existing tree has to follow by itself, with the
    // shadow first so that the content is drawn over it.
    object->setQuorShadowEnabled(true);
    ASSERT_EQ(top->renderSublayerCount(), 2u);
    EXPECT_EQ(top->roleOfRenderSublayerAtIndex(0), KXShadowOpacityRenderLayerRole);
    EXPECT_EQ(top->roleOfRenderSublayerAtIndex(1), KXOpacityRenderLayerRole);
    EXPECT_TRUE(top->transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(1));
    // The sharp shadow 20 points to the right widens the area.
    EXPECT_EQ(top->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 40, 20 }));
    // The content hangs under both branches.
    EXPECT_EQ(maskLayerOf(top.get())->contentRenderLayer(), content.get());
    EXPECT_EQ(top->opacityRenderLayer()->contentRenderLayer(), content.get());

    // Without opacity the content layer itself takes the place that the opacity layer has in the
    // other tree. The same content layer hangs in both trees here.
    auto plain = KXShadowAndOpacityRenderLayer::make(object.get(), false);
    plain->setContentRenderLayer(content.get());
    EXPECT_EQ(plain->renderSublayerAtIndex(1), content.get());
    EXPECT_EQ(plain->roleOfRenderSublayerAtIndex(1), KXContentRenderLayerRole);
    // Objects without the interfaces get no layers.
    auto bare = renderTestObject({ 10, 10 });
    EXPECT_FALSE(KXShadowAndOpacityRenderLayer::make(bare.get(), false));
    EXPECT_FALSE(KXOpacityRenderLayer::make(bare.get()));
}

TEST(RenderShadowAndOpacity, TheShadowAlphaIsTheShadowOpacityTimesTheObjectOpacity)
{
    // The expected alphas run from 0 to 255. In the first case the shadow gets 0.5 · 0.6 · 255 =
    // 76.5 and the content 0.5 · 255 = 127.5. In the last case the object's opacity of 0.5 is
    // ignored for both, leaving 0.6 · 255 = 153 for the shadow and 255 for the content.
    struct Case {
        bool withOpacity;
        float opacity;
        double shadowOpacity;
        int shadowAlpha, contentAlpha;
    } cases[] = {
        { true, 0.5f, 0.6, 77, 128 }, { true, 1, 0.001, 0, 255 }, // below 2⁻⁹: no shadow at all
        { false, 0.5f, 0.6, 153, 255 }, // without opacity the content is opaque
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shadowOpacity);
        plat::AutoreleasePool pool;
        auto object
            = shadowedObject({ 20, 20 }, { 10, 10 }, { .shadowOpacity = c.shadowOpacity, .opacity = c.opacity });
        auto content = plat::make<RenderTestLayer>(object.get());
        auto top = KXShadowAndOpacityRenderLayer::make(object.get(), c.withOpacity);
        top->setContentRenderLayer(content.get());
        auto bitmap = renderTestBitmap(64, 40);
        drawDirectly(top.get(), bitmap.get());
        // The content covers x from 10 to 30 and the shadow x from 30 to 50, so (40, 15) meets
        // only the shadow and (15, 15) only the content.
        auto shadow = renderTestPixelAtPoint(bitmap.get(), 40, 15);
        EXPECT_NEAR(shadow[3], c.shadowAlpha, 1);
        // This channel is the one the red content fills, so content colour leaking into the shadow
        // would show here.
        EXPECT_EQ(shadow[2], 0); // black
        EXPECT_NEAR(renderTestPixelAtPoint(bitmap.get(), 15, 15)[3], c.contentAlpha, 1);
    }
}

TEST(RenderShadowAndOpacity, OpacityDrawsNothingDirectlyOrThroughOneCache)
{
    // An opacity of 0.0005 lies below 2⁻⁹ (about 0.00195), so the layer counts as empty.
    // contentCaches is how often the delegate is handed a finished cache.
    struct Case {
        float opacity;
        bool empty;
        size_t contentCaches;
    } cases[] = {
        { 0.0005f, true, 0 }, { 0.999f, false, 0 }, // practically opaque: straight through
        { 0.9f, false, 1 }, // composited first, so overlaps do not show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        plat::AutoreleasePool pool;
        RenderTestScreen screen;
        auto object = shadowedObject({ 20, 20 }, { 0, 0 }, { .opacity = c.opacity, .enabled = false });
        auto content = plat::make<OverlappingSquaresLayer>(object.get());
        // Marks the content as one whose parts overlap, so a partial opacity has to be applied to
        // the composited result.
        content->needsTransparencyLayer = true;
        auto opacity = KXOpacityRenderLayer::make(object.get());
        opacity->setContentRenderLayer(content.get());
        EXPECT_EQ(opacity->isEmpty(), c.empty);
        auto bitmap = renderTestBitmap(20, 20);
        auto delegate = plat::make<CountingLayerDelegate>();
        {
            // The object lies at (0, 0), so its coordinates are already the bitmap's and no
            // transform is needed.
            plat::CurrentGraphicsContextScope scope(bitmap.get());
            opacity->drawRegionWithDelegate(opacity->boundingRegion(), delegate.get());
        }
        EXPECT_EQ(size_t(delegate->cached), c.contentCaches);
        int single = renderTestPixelAtPoint(bitmap.get(), 2, 2)[3],
            overlap = renderTestPixelAtPoint(bitmap.get(), 10, 10)[3];
        EXPECT_NEAR(single, c.empty ? 0 : std::lround(255 * c.opacity), 1);
        // Applied to each square, an opacity of 0.9 would give 1 − 0.1 · 0.1 = 0.99 in the
        // overlap, about 252, against about 230 elsewhere. Equal values prove that the squares
        // were composited first.
        EXPECT_EQ(overlap, single);
    }
}

TEST(RenderShadowAndOpacity, ASharpShadowLiesAtTheOffsetMovedUpOnTheCard)
{
    plat::AutoreleasePool pool;
    auto object = shadowedObject({ 20, 20 }, { 40, 30 }, { .offset = { 5, 5 } });
    auto content = plat::make<RenderTestLayer>(object.get());
    auto top = KXShadowAndOpacityRenderLayer::make(object.get(), true);
    top->setContentRenderLayer(content.get());
    auto drawn = renderTestBitmap(100, 80);
    drawDirectly(top.get(), drawn.get());

    // G(p) + (5, −5): the content's square moved 5 along x and back 5 along y.
    auto expected = renderTestBitmap(100, 80);
    expected->setRGBFillColor(0, 0, 0, 1);
    expected->fillRect({ 45, 25, 20, 20 });
    // The content is painted second because it covers the shadow where the two squares overlap,
    // from (45, 30) to (60, 45).
    expected->setRGBFillColor(1, 0, 0, 1);
    expected->fillRect({ 40, 30, 20, 20 });
    EXPECT_LE(testsupport::largestDifference(drawn.get(), expected.get()), 1);
}

TEST(RenderShadowAndOpacity, ABlurBeyondThirtyDevicePixelsMakesASmallerMaskThatEnlargesFreely)
{
    plat::AutoreleasePool pool;
    // maskSide follows from the 20-point square at scale 4, which is 80 device pixels, widened by
    // twice the blur on each side. A blur of 2 is 8 device pixels, below the limit, so its mask
    // keeps full resolution: 80 + 4 · 8 = 112.
    struct Case {
        double blur;
        bool maximized;
        size_t maskSide;
    } cases[] = {
        { 10, true, 180 }, // 40 device pixels: (80 + 4 · 40) · 0.75
        { 7.5, true, 200 }, // exactly 30: full resolution, 80 + 4 · 30
        { 2, false, 112 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blur);
        auto object = shadowedObject({ 20, 20 }, { 0, 0 }, { .offset = { 0, 0 }, .blur = c.blur });
        auto content = plat::make<RenderTestLayer>(object.get());
        auto top = KXShadowAndOpacityRenderLayer::make(object.get(), true);
        top->setContentRenderLayer(content.get());
        auto* mask = maskLayerOf(top.get());
        const plat::AffineTransform scale4 = plat::transformMakeScale(4, 4);

        plat::Ref<KXRenderCacheValidnessEvaluator> evaluator;
        // Both flags start as the opposite of what is expected, so a call that leaves them
        // unwritten fails the test. The null arguments are results this test does not ask for.
        bool scaling = false, rotation = true;
        mask->getRenderCacheValidness(
            nullptr, &evaluator, &scaling, nullptr, &rotation, nullptr, mask->boundingRegion(), scale4, nullptr);
        EXPECT_TRUE(scaling);
        EXPECT_FALSE(rotation); // a blurred mask is drawn rotated instead
        auto* maskEvaluator
            = plat::objectCast<KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator>(evaluator.get());
        ASSERT_TRUE(maskEvaluator);
        EXPECT_EQ(
            maskEvaluator
                ->KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator_isBlurRadiusMaximizedHorizontally(),
            c.maximized);
        // Enlarging by 4/3 costs nothing on a capped axis.
        plat::Size factor
            = maskEvaluator->scaleFactorForAffineTransform(plat::transformMakeScale(4.0 / 3, 4.0 / 3), scale4);
        // For a blur of 10 the enlarged scale gives 53.3 device pixels, reduced by 30 / 53.3 =
        // 0.5625: (106.7 + 213.3) · 0.5625 is again 180, so a new mask would hold no more detail.
        // A blur of 2 grows to 10.7 pixels, still under the limit, and would need 4/3 as many
        // pixels on each axis.
        EXPECT_NEAR(factor.width, c.maximized ? 1 : 4.0 / 3, 1e-6);

        plat::Ref<plat::Image> image;
        plat::AffineTransform maskTransform;
        // The largest float as area limit forces the mask to be made whatever its size.
        ASSERT_TRUE(mask->KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer_createShadowMask(
            &image, &maskTransform, mask->boundingRegion(), scale4, nullptr, std::numeric_limits<float>::max()));
        EXPECT_EQ(image->width(), c.maskSide);
        EXPECT_EQ(image->height(), c.maskSide);
        // The limit on the area applies unless forced.
        EXPECT_FALSE(mask->KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer_createShadowMask(
            nullptr, nullptr, mask->boundingRegion(), scale4, nullptr, 100));
    }
}

TEST(RenderShadowAndOpacity, AnOffsetChangeMovesTheKeptMaskAndABlurChangeRemakesIt)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto card = renderTestObject({ 120, 80 });
    auto object = shadowedObject({ 20, 20 }, { 30, 30 }, { .offset = { 8, 4 }, .blur = 3, .shadowOpacity = 0.8 });
    auto content = plat::make<RenderTestLayer>(object.get());
    auto top = KXShadowAndOpacityRenderLayer::make(object.get(), true);
    top->setContentRenderLayer(content.get());
    // The shadow tree hangs under a group for the card, so the renderer reaches it as a sublayer
    // and places it by the object's geometry.
    auto group = plat::make<KXGenericGroupRenderLayer>(card.get());
    group->addRenderSublayer(top.get(), KXSubobjectRootRenderLayerRole, true, true);
    auto visualization = plat::make<RenderTestVisualization>(card.get(), &KXPlayerVisualization::protocol());
    // The same layers are returned on every request. A tree built anew would have a new mask layer
    // without the cache this test follows.
    visualization->tree = [&](const plat::Value&) { return plat::Ref<KXRenderLayer>(group); };
    auto renderer = visualization->queryRenderer();
    RenderTestDrawable drawable;
    auto delegate = KXGenericRenderDelegate::delegateWithDrawable(&drawable);
    auto controller = plat::make<KXGenericRenderCacheController>();
    // One delegate and one controller serve all the drawings, so a mask cached by one is there for
    // the next.
    delegate->setRenderCacheController(controller.get());
    // Every call starts with a new bitmap, so pixels of an earlier drawing cannot hide a wrong
    // one.
    auto draw = [&] {
        auto bitmap = renderTestBitmap(120, 80);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        renderer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 120, 80 }).get(), delegate.get());
        return bitmap;
    };
    // The same object drawn from scratch.
    auto fresh = [&] {
        // Offset and blur are read from the object at the time of the call, so the twin follows
        // each change made below. The shadow opacity is written out and must match the one given
        // to the object above.
        auto twin = shadowedObject({ 20, 20 }, { 30, 30 },
            { .offset = object->quorShadowOffset(), .blur = object->quorShadowBlurRadius(), .shadowOpacity = 0.8 });
        auto twinTop = KXShadowAndOpacityRenderLayer::make(twin.get(), true);
        twinTop->setContentRenderLayer(plat::make<RenderTestLayer>(twin.get()).get());
        auto bitmap = renderTestBitmap(120, 80);
        drawDirectly(twinTop.get(), bitmap.get());
        return bitmap;
    };

    EXPECT_LE(testsupport::largestDifference(draw().get(), fresh().get()), 2);
    auto* mask = maskLayerOf(top.get());
    ASSERT_EQ(mask->sharedRenderCaches().size(), 1u);
    // The reference keeps the cache alive after the layer lets go of it, so its validness can
    // still be read and no new cache can turn up at the same address and pass for it.
    plat::Ref<KXRenderCache> kept = mask->sharedRenderCaches().front();

    object->setQuorShadowOffset({ -6, 10 });
    // The offset only decides where the mask is put, not what is in it, so the cache stays fully
    // valid.
    EXPECT_EQ(kept->validness(), 1.0f);
    EXPECT_LE(testsupport::largestDifference(draw().get(), fresh().get()), 2);
    ASSERT_EQ(mask->sharedRenderCaches().size(), 1u);
    EXPECT_EQ(mask->sharedRenderCaches().front(), kept);

    object->setQuorShadowBlurRadius(1);
    // Checked before the next drawing: the change itself makes the cache invalid, since the blur
    // is part of the mask's pixels.
    EXPECT_EQ(kept->validness(), 0.0f);
    EXPECT_LE(testsupport::largestDifference(draw().get(), fresh().get()), 2);
}

TEST(RenderShadowAndOpacity, LinesGrowByTheBlurAndBadShadowsAreSkipped)
{
    plat::AutoreleasePool pool;
    auto object = shadowedObject({ 20, 20 }, { 10, 10 }, { .offset = { 0, 0 }, .blur = 3 });
    auto content = plat::make<RenderTestLayer>(object.get());
    auto top = KXShadowAndOpacityRenderLayer::make(object.get(), true);
    top->setContentRenderLayer(content.get());
    auto* mask = maskLayerOf(top.get());
    // A line has no height to scale (and a sliver's factor would lose every digit): it grows
    // by the blur on every side.
    for (const plat::Rect& line : { plat::Rect { 0, 5, 20, 1e-20 }, plat::Rect { 5, 0, 1e-20, 20 } }) {
        auto sliver = KXRegion::regionWithRect(line);
        // The region has to count as non-empty despite its thickness of 1e-20, otherwise the
        // expectations below would say nothing about lines.
        ASSERT_FALSE(sliver->isEmpty());
        plat::Rect bounds = mask->shadowRegionForContentRegion(sliver.get())->boundingRect();
        // Negative insets enlarge: { 0, 5, 20, 1e-20 } becomes { −3, 2, 26, 6 }. The shadow offset
        // is zero here, so the result is not shifted as well.
        plat::Rect expected = plat::rectInset(line, -3, -3);
        EXPECT_NEAR(bounds.origin.x, expected.origin.x, 1e-3);
        EXPECT_NEAR(bounds.origin.y, expected.origin.y, 1e-3);
        EXPECT_NEAR(bounds.size.width, expected.size.width, 1e-3);
        EXPECT_NEAR(bounds.size.height, expected.size.height, 1e-3);
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One bad value at a time: a blur that is no number, huge or negative, and an offset that is
    // no number or huge.
    struct Case {
        double blur, dx, dy;
    } cases[] = { { nan, 5, 5 }, { 1e30, 5, 5 }, { 3, nan, 0 }, { 3, 1e30, 0 }, { -4, 5, 5 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blur);
        auto shadow = plat::make<KXShadow>(plat::Size { c.dx, c.dy }, c.blur, plat::Color::createDeviceRGB(0, 0, 0, 1));
        object->setShadow(shadow.get());
        // The shadow was replaced as a whole, so the regions are told to change by hand; the
        // setters for offset and blur in the test above need no such calls. The mask comes first
        // because the area of the top layer includes the shadow's.
        mask->boundingRegionDidChange();
        top->boundingRegionDidChange();
        auto bitmap = renderTestBitmap(64, 40);
        drawDirectly(top.get(), bitmap.get());
        // The content is drawn; a shadow only where it can be drawn at all.
        EXPECT_EQ(renderTestPixelAtPoint(bitmap.get(), 15, 15)[2], 255);
        // A bad shadow must not reach the bounds either: a NaN or infinite size here would spread
        // to every region joined with this one.
        plat::Rect bounds = top->boundingRegion()->boundingRect();
        EXPECT_TRUE(std::isfinite(bounds.size.width) && std::isfinite(bounds.size.height));
    }
    // A zero-sized object draws nothing and fails nothing.
    auto empty = shadowedObject({ 0, 0 }, { 10, 10 }, { .blur = 4 });
    auto emptyTop = KXShadowAndOpacityRenderLayer::make(empty.get(), true);
    emptyTop->setContentRenderLayer(plat::make<RenderTestLayer>(empty.get()).get());
    auto bitmap = renderTestBitmap(64, 40);
    drawDirectly(emptyTop.get(), bitmap.get());
    // The tolerance is zero: the bitmap has to equal one that nothing was drawn into, although a
    // blur of 4 would widen any region that is not empty.
    EXPECT_EQ(testsupport::largestDifference(bitmap.get(), renderTestBitmap(64, 40).get()), 0);
}
