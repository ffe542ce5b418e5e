// Group opacity and group shadow layers, and the transparency layer that makes their groups one
// picture, drawn directly into bitmaps.
#include "RenderTestSupport.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/render/KXObjectVisualizations.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/render/KXTransparencyRenderLayers.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/render/NSGraphicsContext+KXTransparencyRenderLayer.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <limits>

namespace {

// Carries both a shadow and an opacity, so one kind of object serves the opacity groups and the
// shadow groups. A plain RenderTestObject has neither, and make() of either group returns null for
// it.
class RenderTransparencyTestObject : public KXShadowedObject, public KXCardObjectOpacity {
    QUOR_OBJECT(RenderTransparencyTestObject, KXShadowedObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
    }
};

// Makes an object of 10 by 10 at the origin. The black shadow is set even when `shadow` is false,
// so a test can switch it on later and find the offset and blur in place. The default blur of 0
// gives a sharp edge, which lets tests compare exact pixel values.
plat::Ref<RenderTransparencyTestObject> transparencyObject(
    float opacity, bool shadow = false, plat::Size offset = { 3, 5 }, double blur = 0)
{
    auto object = KXUserObject::defaultObject<RenderTransparencyTestObject>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize({ 10, 10 });
    object->setShadow(plat::make<KXShadow>(offset, blur, plat::Color::createDeviceRGB(0, 0, 0, 1)).get());
    object->setShadowEnabled(shadow);
    object->cardObjectData()->setOpacity(opacity);
    return object;
}

// Fills its frame with red and records how it was drawn: into which context, at which alpha,
// and whether a transparency layer had been requested there.
class ProbeLayer : public RenderTestLayer {
    QUOR_OBJECT(ProbeLayer, RenderTestLayer)
public:
    using RenderTestLayer::RenderTestLayer;
    // Everything is recorded before the base class fills, and the state is that of the current
    // context at this moment. A later draw overwrites the values of an earlier one.
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override
    {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        drawnInto = context;
        alpha = context ? context->alpha() : -1;
        requested = isQuorTransparencyLayerRequested(context);
        auto& table = NSGraphicsContext_KXTransparencyRenderLayer_transparencyLayerRequests();
        // Counting first keeps the lookup from adding an entry to the shared table, whose size
        // another test compares.
        requests = table.count(context) ? table.at(context) : 0;
        RenderTestLayer::predrawRegionWithDelegate(region, delegate);
    }
    plat::GraphicsContext* drawnInto = nullptr;
    // A value no real alpha has: a probe that still holds -1 was not drawn, or was drawn without a
    // current context.
    double alpha = -1;
    bool requested = false;
    intptr_t requests = 0;
};

// Layers find their target through the current context, so the bitmap is made current for the
// length of the call. Saving and restoring the state keeps an alpha or clip set by the layer from
// reaching later drawing. Without a region the layer's own bounding region is used, so a layer
// with an empty one needs an explicit region to be asked for any area.
void drawLayer(KXRenderLayer* layer, plat::BitmapContext* bitmap, const KXRegion* region = nullptr)
{
    plat::CurrentGraphicsContextScope scope(bitmap);
    bitmap->saveGState();
    layer->drawRegionWithDelegate(region ? region : layer->boundingRegion(), nullptr);
    bitmap->restoreGState();
}

// Two overlapping probes (0, 0, 10, 10) and (5, 5, 10, 10) in a transparency layer.
struct OverlappingPair {
    // `needsComposite`: the second is added as needing a transparency layer over the first.
    explicit OverlappingPair(plat::Object* object, bool needsComposite = true)
    {
        composite = plat::make<KXTransparencyRenderLayer>(object);
        for (int i = 0; i < 2; ++i) {
            // With no object behind it a probe takes its area from `frame`, which the next line
            // places at (0, 0) and then at (5, 5). The squares overlap in (5..10, 5..10) and
            // together span (0..15, 0..15).
            probes[i] = plat::make<ProbeLayer>(nullptr);
            probes[i]->frame = { 5.0 * i, 5.0 * i, 10, 10 };
            // The probes decline a cache of their own unless forced, so `drawnInto` tells what the
            // composite around them did.
            probes[i]->wantsCache = false;
            composite->addRenderSublayer(probes[i].get(), i ? "Second" : "First", false, needsComposite);
        }
    }
    plat::Ref<KXTransparencyRenderLayer> composite;
    plat::Ref<ProbeLayer> probes[2];
};

} // namespace

QUOR_DEFINE_CLASS(RenderTransparencyTestObject, "RenderTransparencyTestObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new RenderTransparencyTestObject(); });
    c.adopt(KXMutableOpacityAttributes::protocol());
})
QUOR_DEFINE_CLASS(ProbeLayer, "RenderTransparencyProbeLayer")

TEST(RenderTransparencyLayers, RequestsNestPerContextAndLeaveNoEntryBehind)
{
    auto a = renderTestBitmap(1, 1), b = renderTestBitmap(1, 1);
    auto& table = NSGraphicsContext_KXTransparencyRenderLayer_transparencyLayerRequests();
    // The table is shared by all contexts in the process, so the test compares with the size found
    // here instead of assuming an empty table.
    size_t before = table.size();
    endQuorTransparencyLayerRequest(a.get()); // an end without a begin changes nothing
    EXPECT_EQ(table.size(), before);
    // The requests are counted: two begins need two ends. After the first end one request is still
    // open, and only the second end closes the last one.
    beginQuorTransparencyLayerRequest(a.get());
    beginQuorTransparencyLayerRequest(a.get());
    EXPECT_TRUE(isQuorTransparencyLayerRequested(a.get()));
    EXPECT_FALSE(isQuorTransparencyLayerRequested(b.get()));
    endQuorTransparencyLayerRequest(a.get());
    EXPECT_TRUE(isQuorTransparencyLayerRequested(a.get()));
    endQuorTransparencyLayerRequest(a.get());
    EXPECT_FALSE(isQuorTransparencyLayerRequested(a.get()));
    // The entry must be gone, not just zero. The table is keyed by context, and an entry that
    // outlived its bitmap could be taken for that of a later one at the same address.
    EXPECT_EQ(table.size(), before);
}

TEST(RenderTransparencyLayers, GroupOpacitySetsTheAlphaAndRequestsAComposite)
{
    plat::AutoreleasePool pool;
    // 0.998046875 is 511 / 512 and already counts as opaque: the alpha stays 1 and no request is
    // made. At 0.001, and for NaN, the group skips its sublayers altogether, so the probe keeps
    // its initial -1. Only the middle value takes the path with both an alpha and a request.
    struct Case {
        float opacity;
        bool drawn;
        double alpha;
        bool requested;
    } cases[] = {
        { 0.998046875f, true, 1, false },
        { 0.5f, true, 0.5, true },
        { 0.001f, false, -1, false },
        { std::numeric_limits<float>::quiet_NaN(), false, -1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity);
        auto object = transparencyObject(c.opacity);
        auto group = KXGenericOpacityRenderLayer::make(object.get());
        ASSERT_TRUE(group);
        auto probe = plat::make<ProbeLayer>(object.get());
        group->addRenderSublayer(probe.get(), "Probe", false, false);
        auto bitmap = renderTestBitmap(20, 20);
        drawLayer(group.get(), bitmap.get());
        EXPECT_EQ(probe->draws, c.drawn ? 1 : 0);
        EXPECT_DOUBLE_EQ(probe->alpha, c.alpha);
        EXPECT_EQ(probe->requested, c.requested);
        // The probe saw the request while it was drawn, but the group must have closed it again by
        // the time it returns.
        EXPECT_FALSE(isQuorTransparencyLayerRequested(bitmap.get()));
    }
    EXPECT_FALSE(KXGenericOpacityRenderLayer::make(renderTestObject({ 10, 10 }).get()));

    // Nested groups open a request each; none is left once both have drawn.
    auto object = transparencyObject(0.5f);
    // Both groups read the same object's opacity of 0.5, and the inner one is a sublayer of the
    // outer, so the probe draws with both requests open.
    auto outer = KXGenericOpacityRenderLayer::make(object.get());
    auto inner = KXGenericOpacityRenderLayer::make(object.get());
    auto probe = plat::make<ProbeLayer>(object.get());
    inner->addRenderSublayer(probe.get(), "Probe", false, false);
    outer->addRenderSublayer(inner.get(), "Inner", false, false);
    auto bitmap = renderTestBitmap(20, 20);
    drawLayer(outer.get(), bitmap.get());
    EXPECT_EQ(probe->requests, 2);
    // The inner group sets the alpha anew and does not multiply it into the outer one, which would
    // give 0.5 * 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(probe->alpha, 0.5);
    EXPECT_FALSE(isQuorTransparencyLayerRequested(bitmap.get()));
}

TEST(RenderTransparencyLayers, OverlapsUnderGroupOpacityShowAsOnePicture)
{
    plat::AutoreleasePool pool;
    // Fixes the screen from which the limit for cache bitmaps is taken, so the composite's own
    // bitmap does not depend on the machine running the test.
    RenderTestScreen screen;
    auto object = transparencyObject(0.5f);
    auto group = KXGenericOpacityRenderLayer::make(object.get());
    OverlappingPair pair(object.get());
    group->addRenderSublayer(pair.composite.get(), "Composite", false, false);
    auto bitmap = renderTestBitmap(20, 20);
    drawLayer(group.get(), bitmap.get());

    // The sublayers went into the composite's own bitmap, not into the target.
    EXPECT_NE(pair.probes[0]->drawnInto, bitmap.get());
    // Requests belong to one context. The one opened on the target is not seen in the composite's
    // bitmap, so the probes there draw as if no group were around them.
    EXPECT_FALSE(pair.probes[1]->requested);
    // The point (2, 2) lies in the first square only and (7, 7) in both. Half opacity gives 0.5 *
    // 255, about 128. Had the squares been blended one by one, the overlap would have reached 0.5
    // + 0.5 * 0.5 = 0.75, about 191.
    auto single = renderTestPixelAtPoint(bitmap.get(), 2, 2);
    auto overlap = renderTestPixelAtPoint(bitmap.get(), 7, 7);
    EXPECT_NEAR(single[3], 128, 2);
    EXPECT_EQ(overlap, single);
    EXPECT_FALSE(isQuorTransparencyLayerRequested(bitmap.get()));
}

TEST(RenderTransparencyLayers, WithoutARequestTheTransparencyLayerDrawsStraightThrough)
{
    plat::AutoreleasePool pool;
    auto object = renderTestObject({ 20, 20 });
    OverlappingPair pair(object.get());
    EXPECT_FALSE(pair.composite->requiresTransparencyLayer());
    // The composite is willing to cache because its sublayers were added as needing it, yet the
    // draw below still goes straight to the target, since no request is open there.
    EXPECT_TRUE(pair.composite->willCacheRenderingInRegionForce(nullptr, false));
    auto bitmap = renderTestBitmap(20, 20);
    drawLayer(pair.composite.get(), bitmap.get());
    EXPECT_EQ(pair.probes[0]->drawnInto, bitmap.get());
    EXPECT_EQ(pair.probes[1]->drawnInto, bitmap.get());

    // A group that needs no composite draws straight through even under a request.
    OverlappingPair plain(object.get(), false);
    EXPECT_FALSE(plain.composite->willCacheRenderingInRegionForce(nullptr, false));
    auto other = renderTestBitmap(20, 20);
    // The request is opened by hand, without an opacity or shadow group, and has to be closed by
    // hand too, as the table outlives the bitmap.
    beginQuorTransparencyLayerRequest(other.get());
    drawLayer(plain.composite.get(), other.get());
    endQuorTransparencyLayerRequest(other.get());
    EXPECT_EQ(plain.probes[1]->drawnInto, other.get());
}

TEST(RenderTransparencyLayers, TheShadowBecomesDeviceUnits)
{
    auto shadow = plat::make<KXShadow>(plat::Size { 3, 5 }, 4, plat::Color::createDeviceRGB(0, 0, 0, 1));
    // The matrix doubles x, keeps y and moves by (7, 9). The offset (3, 5) becomes (6, -5): x is
    // scaled, y changes sign, and the translation plays no part.
    auto device = KXGenericShadowRenderLayer::deviceShadowForShadow(shadow.get(), { 2, 0, 0, 1, 7, 9 });
    ASSERT_TRUE(device);
    // A shadow has one blur for both axes, so the scaled radii 4 * 2 = 8 and 4 * 1 = 4 are merged
    // through their squares: 2 / (1/64 + 1/16) = 25.6, whose root is about 5.06.
    EXPECT_NEAR(device->shadowBlurRadius(), std::sqrt(2 / (1.0 / 64 + 1.0 / 16)), 1e-9);
    EXPECT_NEAR(device->shadowBlurRadius(), 5.06, 0.005);
    EXPECT_EQ(device->shadowOffset(), (plat::Size { 6, -5 }));
    EXPECT_TRUE(device->shadowColor());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    shadow->setShadowBlurRadius(nan);
    EXPECT_FALSE(KXGenericShadowRenderLayer::deviceShadowForShadow(shadow.get(), plat::transformIdentity()));
    // The same shadow is used on, so the NaN has to be replaced before the next checks. Zero is a
    // valid radius and must yield a sharp shadow, not null.
    shadow->setShadowBlurRadius(0);
    EXPECT_EQ(
        KXGenericShadowRenderLayer::deviceShadowForShadow(shadow.get(), plat::transformIdentity())->shadowBlurRadius(),
        0);
    // The blur is 0 by now, so it is the scale that gets refused: it would make the offset 3e300,
    // which is still a finite double.
    EXPECT_FALSE(KXGenericShadowRenderLayer::deviceShadowForShadow(shadow.get(), { 1e300, 0, 0, 1, 0, 0 }));
}

TEST(RenderTransparencyLayers, GroupShadowRegionsAndDrawing)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto object = transparencyObject(1, false);
    auto group = KXGenericShadowRenderLayer::make(object.get());
    ASSERT_TRUE(group);
    OverlappingPair pair(object.get());
    group->addRenderSublayer(pair.composite.get(), "Composite", false, false);

    // Disabled: the content's region, and no cache unless forced.
    EXPECT_EQ(group->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 15, 15 }));
    EXPECT_FALSE(group->willCacheRenderingInRegionForce(nullptr, false));
    EXPECT_TRUE(group->willCacheRenderingInRegionForce(nullptr, true));

    // The group exists already and has reported its region, so this also checks that it notices
    // the change. The shadow covers (3, -5, 15, 15), and its union with the content's (0, 0, 15,
    // 15) is (0, -5, 18, 20).
    object->setQuorShadowEnabled(true);
    // The shadow lies 3 to the right and 5 up the card's y axis.
    EXPECT_EQ(group->boundingRegion()->boundingRect(), (plat::Rect { 0, -5, 18, 20 }));
    EXPECT_TRUE(group->willCacheRenderingInRegionForce(nullptr, false));

    // Drawn at (0, 10) into a y-up bitmap: the squares cover (0..15, 10..25) and cast one sharp
    // black shadow 3 to the right and 5 down, under the squares where they lie.
    auto bitmap = renderTestBitmap(30, 30);
    {
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        bitmap->saveGState();
        // Lifts the drawing by 10, since the shadow reaches down to y = -5 and would otherwise be
        // cut off at the bitmap's lower edge.
        bitmap->translateCTM(0, 10);
        group->drawRegionWithDelegate(group->boundingRegion(), nullptr);
        bitmap->restoreGState();
    }
    // In bitmap coordinates the second square's shadow covers (8..18, 10..20). The point (16, 11)
    // is inside it and outside both squares, so it is black. Pixels read as B, G, R, A, so red is
    // { 0, 0, 255, 255 }.
    EXPECT_EQ(renderTestPixelAtPoint(bitmap.get(), 16, 11), (std::array<int, 4> { 0, 0, 0, 255 }));
    EXPECT_EQ(renderTestPixelAtPoint(bitmap.get(), 2, 12), (std::array<int, 4> { 0, 0, 255, 255 }));
    // The composite casts one shadow: where the second square's shadow would fall on the first
    // square, the first square shows.
    EXPECT_EQ(renderTestPixelAtPoint(bitmap.get(), 9, 11), (std::array<int, 4> { 0, 0, 255, 255 }));
    // This row crosses the first square's shadow, but that begins at x = 3, so the pixel stays
    // clear.
    EXPECT_EQ(renderTestPixelAtPoint(bitmap.get(), 1, 6), (std::array<int, 4> { 0, 0, 0, 0 }));
    EXPECT_FALSE(isQuorTransparencyLayerRequested(bitmap.get()));

    // A blur that is no number draws the group without a shadow, and makes no region.
    object->setQuorShadowBlurRadius(std::numeric_limits<float>::quiet_NaN());
    auto plain = renderTestBitmap(30, 30);
    drawLayer(group.get(), plain.get());
    EXPECT_EQ(renderTestPixelAtPoint(plain.get(), 2, 2), (std::array<int, 4> { 0, 0, 255, 255 }));
    // This is the spot that was black above, at (16, 11), now without the lift of 10. It is clear
    // because no shadow was cast.
    EXPECT_EQ(renderTestPixelAtPoint(plain.get(), 16, 1), (std::array<int, 4> { 0, 0, 0, 0 }));
    EXPECT_FALSE(KXGenericShadowRenderLayer::make(renderTestObject({ 10, 10 }).get()));

    // Nothing to shade, or a shadow out of all proportion: no region of its own, nothing drawn.
    auto empty = transparencyObject(1, true, { 1e30, 0 });
    auto emptyGroup = KXGenericShadowRenderLayer::make(empty.get());
    auto nothing = plat::make<ProbeLayer>(nullptr);
    nothing->frame = {};
    emptyGroup->addRenderSublayer(nothing.get(), "Nothing", false, false);
    EXPECT_TRUE(emptyGroup->boundingRegion()->isEmpty());
    auto untouched = renderTestBitmap(30, 30);
    // The group's own region is empty, so a real area is passed in. The probe must stay undrawn
    // even though drawing was asked for there.
    drawLayer(emptyGroup.get(), untouched.get(), KXRegion::regionWithRect({ 0, 0, 30, 30 }).get());
    EXPECT_EQ(nothing->draws, 0);
    EXPECT_FALSE(isQuorTransparencyLayerRequested(untouched.get()));
}

TEST(RenderTransparencyLayers, VisualizationsOfAnObjectShareItsOpacityLayer)
{
    plat::AutoreleasePool pool;
    auto object = transparencyObject(0.5f);
    // Two visualizations of different kinds over one object. The layer must come from something
    // they share through the object, not from either of them.
    auto editor = plat::make<KXGenericOptionalLayersVisualization>(object.get(), &KXEditorVisualization::protocol());
    auto player = plat::make<KXGenericOptionalLayersVisualization>(object.get(), &KXPlayerVisualization::protocol());
    EXPECT_EQ(editor->opacityRenderLayerIdentifierForVisualizationOptions({}), "KXOpacityRenderLayerIdentifier");
    // The reference keeps the first layer alive, so the comparisons below test for the very same
    // layer and not for an equal one made again.
    plat::Ref<KXRenderLayer> layer(editor->opacityRenderLayerWithVisualizationOptions({}));
    ASSERT_TRUE(plat::objectCast<KXOpacityRenderLayer>(layer.get()));
    EXPECT_EQ(plat::objectCast<KXOpacityRenderLayer>(layer.get())->cachingPolicy(), KXRenderLayerCachingPolicyDefault);
    EXPECT_EQ(player->opacityRenderLayerWithVisualizationOptions({}), layer.get());
    // Options that make another renderer still share it: the identifier carries no renderer key.
    plat::Value subobjectsOnly(plat::Dictionary { { "KXSubobjectsOnlyVisualizationOption", true } });
    EXPECT_EQ(player->opacityRenderLayerWithVisualizationOptions(subobjectsOnly), layer.get());

    auto bare = renderTestObject({ 10, 10 });
    auto plain = plat::make<KXGenericOptionalLayersVisualization>(bare.get(), &KXEditorVisualization::protocol());
    // An object without opacity attributes gets no layer at all, so callers have to expect null.
    EXPECT_FALSE(plain->opacityRenderLayerWithVisualizationOptions({}));
}
