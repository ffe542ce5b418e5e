/*
 * Tests group layers that clip their sublayers to an object's path, hold the layers of a card's
 * children, or hold those of an object's siblings. Groups are built over small objects and given
 * layers that fill a rectangle; the tests then check the regions they report and, for clips and
 * siblings, the pixels they draw. Groups over children or siblings must also ask their observers
 * for a rebuild when the children change.
 */
#include "RenderTestSupport.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/node/KXVisualization.h"
#include "deckcore/render/KXTreeGroupRenderLayers.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// Counts the requests for a rebuild and ignores the other notices. It lives on the test's stack
// and is registered by address, so it has to be removed from the group before the scope ends.
struct ReexpandCounter : KXRenderLayerObserver {
    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*) override { }
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*) override { }
    void renderLayerDidChangeBoundingRegion(KXRenderLayer*) override { }
    void renderLayerWantsToReexpand(KXRenderLayer*) override { ++requests; }
    int requests = 0;
};

// An object with a clip path and no node behind it.
class ClipStandIn : public plat::Object, public KXClipAttributes {
    QUOR_OBJECT(ClipStandIn, plat::Object)
public:
    // Without a controller nobody hears of a new path, so the tests set `path` before they make
    // the group.
    KXAttributeObserving* attributeObservingController() override { return nullptr; }
    plat::Ref<plat::Path> clipPath() override { return path; }
    plat::Ref<plat::Path> path;
};

} // namespace

QUOR_DEFINE_CLASS(
    ClipStandIn, "RenderTreeGroupsClipStandIn", [](plat::Class& c) { c.adopt(KXClipAttributes::protocol()); })

TEST(RenderTreeGroups, AClipGroupDrawsAndReportsOnlyInsideItsPath)
{
    plat::AutoreleasePool pool;
    auto object = plat::make<ClipStandIn>();
    auto group = KXGenericClipRenderLayer::make(object.get());
    ASSERT_TRUE(group);
    auto content = plat::make<RenderTestLayer>(nullptr);
    content->frame = { 0, 0, 100, 100 };
    group->addRenderSublayer(content.get(), "content", false, false);
    // Without a path it is a plain group.
    EXPECT_EQ(group->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 100, 100 }));

    auto clipped = plat::make<ClipStandIn>();
    clipped->path = plat::Path::createWithRect({ 10, 10, 20, 20 });
    auto clipGroup = KXGenericClipRenderLayer::make(clipped.get());
    // The same content layer now sits in two groups, so the clip path is the only difference
    // between the two regions.
    clipGroup->addRenderSublayer(content.get(), "content", false, false);
    EXPECT_EQ(clipGroup->boundingRegion()->boundingRect(), (plat::Rect { 10, 10, 20, 20 }));

    auto drawn = renderTestBitmap(100, 100);
    {
        plat::CurrentGraphicsContextScope scope(drawn.get());
        // The whole bitmap is asked for and the content would fill all of it, so only the clip can
        // keep the red inside (10..30, 10..30). The path's edges lie on whole pixels, which allows
        // a tolerance of 0.
        clipGroup->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 100, 100 }).get(), nullptr);
    }
    auto expected = renderTestBitmap(100, 100);
    expected->setRGBFillColor(1, 0, 0, 1);
    expected->fillRect({ 10, 10, 20, 20 });
    EXPECT_EQ(testsupport::largestDifference(drawn.get(), expected.get()), 0);
}

TEST(RenderTreeGroups, ASubobjectsChangeDirtiesOnlyTheNamedSubobjects)
{
    plat::AutoreleasePool pool;
    auto card = KXUserObject::defaultObject<KXCard>();
    auto first = renderTestObject({ 10, 10 }, { 0, 0 });
    auto second = renderTestObject({ 20, 20 }, { 100, 100 });
    card->addChild(first.get());
    card->addChild(second.get());
    auto group = KXGenericInternalGroupRenderLayer::make(card.get());
    ASSERT_TRUE(group);
    group->beginRenderSublayersOperationGroup();
    for (auto& object : { first, second })
        group->addRenderSublayer(
            plat::make<RenderTestLayer>(object.get()).get(), KXSubobjectRootRenderLayerRole, true, false);
    group->endRenderSublayersOperationGroup();
    // The reference owns the set for the rest of the test; the raw pointer below only borrows it.
    auto subobjectsSet = plat::make<NSEProtocolSet>(NSEProtocolList { &KXVisualSubobjectsAttribute::protocol() });
    const NSEProtocolSet* subobjects = subobjectsSet.get();

    // The details of a change are a dictionary with a list of descriptions, each naming one
    // sub-object. Only `second` is named, so only its area, 20 by 20 at (100, 100) in the card's
    // space, may come back.
    plat::Value naming = plat::Dictionary { { "KXVisualSubobjectChangeDescriptions",
        plat::Array { plat::Dictionary { { "KXVisualSubobject", plat::Value(second.get()) } } } } };
    plat::Ref<KXMutableRegion> region;
    ASSERT_TRUE(
        group->unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(subobjects, card.get(), naming, region));
    EXPECT_EQ(region->boundingRect(), (plat::Rect { 100, 100, 20, 20 }));

    // Without details every child's area counts.
    region = nullptr;
    ASSERT_TRUE(group->unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(subobjects, card.get(), {}, region));
    EXPECT_EQ(region->boundingRect(), (plat::Rect { 0, 0, 120, 120 }));

    // Another object's sub-objects are not this layer's concern.
    region = nullptr;
    // The question is about `first`, while the group belongs to the card. The answer is false and
    // the region stays null, so callers must check the result before they use the region.
    EXPECT_FALSE(group->unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(subobjects, first.get(), {}, region));
    EXPECT_FALSE(region);

    // A change of the children asks for a rebuild.
    ReexpandCounter counter;
    group->addObserver(&counter);
    card->addChild(renderTestObject({ 5, 5 }).get());
    // One change may raise more than one request, so the test asks for at least one.
    EXPECT_GE(counter.requests, 1);
    group->removeObserver(&counter);
}

TEST(RenderTreeGroups, AnExternalGroupDrawsItsObjectsSiblingsInPlace)
{
    plat::AutoreleasePool pool;
    auto card = KXUserObject::defaultObject<KXCard>();
    auto object = renderTestObject({ 40, 40 }, { 100, 50 });
    auto sibling = renderTestObject({ 20, 20 }, { 100, 50 });
    card->addChild(sibling.get());
    card->addChild(object.get());
    auto siblingLayer = plat::make<RenderTestLayer>(sibling.get());
    auto group = KXGenericExternalGroupRenderLayer::make(object.get());
    ASSERT_TRUE(group);
    group->addRenderSublayer(siblingLayer.get(), KXSubobjectRootRenderLayerRole, true, false);
    // Sibling and object share the origin (100, 50), so in the object's own space the sibling
    // starts at (0, 0).
    EXPECT_EQ(group->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 20, 20 }));

    // Drawn inside the object's subtree (its transform applied) it lands where the sibling is.
    auto viaGroup = renderTestBitmap(200, 200);
    {
        plat::CurrentGraphicsContextScope scope(viaGroup.get());
        viaGroup->concatCTM(plat::transformMakeTranslation(100, 50));
        group->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 20, 20 }).get(), nullptr);
    }
    auto direct = renderTestBitmap(200, 200);
    {
        plat::CurrentGraphicsContextScope scope(direct.get());
        direct->concatCTM(plat::transformMakeTranslation(100, 50));
        siblingLayer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 20, 20 }).get(), nullptr);
    }
    // Both passes must really have drawn the sibling, since two blank bitmaps would also show no
    // difference.
    EXPECT_GT(siblingLayer->draws, 1);
    EXPECT_EQ(testsupport::largestDifference(viaGroup.get(), direct.get()), 0);

    // Moving the object moves the region the siblings are reported in.
    plat::query<KXMutableGeometryAttributes>(object.get())->setAffineTransform(plat::transformMakeTranslation(90, 50));
    // The sibling stayed at x = 100 while the object went to 90, so it now lies 100 - 90 = 10 to
    // the right in the object's space.
    EXPECT_EQ(group->boundingRegion()->boundingRect(), (plat::Rect { 10, 0, 20, 20 }));

    // A change of the siblings asks for a rebuild, also after the object moved to another parent.
    ReexpandCounter counter;
    group->addObserver(&counter);
    card->addChild(renderTestObject({ 5, 5 }).get());
    EXPECT_GE(counter.requests, 1);
    auto other = KXUserObject::defaultObject<KXCard>();
    card->removeChild(object.get());
    other->addChild(object.get());
    // The move between the cards may itself raise requests. Clearing the count here leaves only
    // what the new parent's next child causes, which shows that the group now follows that parent.
    counter.requests = 0;
    other->addChild(renderTestObject({ 5, 5 }).get());
    EXPECT_GE(counter.requests, 1);
    group->removeObserver(&counter);
}

TEST(RenderTreeGroups, LayersAreRefusedForObjectsWithoutTheirInterface)
{
    plat::AutoreleasePool pool;
    // Each make() checks its object for the interface it needs and returns null without it. A bare
    // object fails for the children and sibling groups, and a card object without a clip path
    // interface fails for the clip group.
    auto plain = plat::make<plat::Object>();
    EXPECT_FALSE(KXGenericInternalGroupRenderLayer::make(plain.get()));
    EXPECT_FALSE(KXGenericExternalGroupRenderLayer::make(plain.get()));
    EXPECT_FALSE(KXGenericClipRenderLayer::make(renderTestObject({ 5, 5 }).get()));
}
