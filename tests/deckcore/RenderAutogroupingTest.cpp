/*
 * Checks when a group render layer gathers overlapping sublayers into a private group layer, and
 * when it must leave them apart. Each test builds a Scene, switches autogrouping on and reads the
 * sublayer list back, because a changed setting takes effect when the list is next accessed.
 * Attribute changes announced through an object's observing controller decide whether its layer
 * may join a group or be passed over by later ones. Grouping must not alter the drawn pixels, and
 * switching it off must bring the plain list back.
 */
#include "RenderTestSupport.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// Entry i of objects and of layers belong together, and i is also the layer's place in the
// ungrouped sublayer list. The references held here keep both usable for identity checks whatever
// the group does with its list.
struct Scene {
    std::vector<plat::Ref<RenderTestObject>> objects;
    std::vector<plat::Ref<RenderTestLayer>> layers;
    plat::Ref<KXGenericGroupRenderLayer> group;

    explicit Scene(std::initializer_list<plat::Rect> frames)
    {
        group = plat::make<KXGenericGroupRenderLayer>(nullptr);
        // The begin and end calls bracket the additions so that the group takes them as one
        // operation; they must stay paired.
        group->beginRenderSublayersOperationGroup();
        for (const plat::Rect& frame : frames) {
            objects.push_back(renderTestObject(frame.size, frame.origin));
            layers.push_back(plat::make<RenderTestLayer>(objects.back().get()));
            group->addRenderSublayer(layers.back().get(), KXSubobjectRootRenderLayerRole, true, false);
        }
        group->endRenderSublayersOperationGroup();
    }
    // The index is not checked, so it must be below the number of frames given to the constructor.
    KXAttributeObserving* controller(size_t i)
    {
        return plat::query<KXAttributes>(objects[i].get())->attributeObservingController();
    }
};

// Scene adds its own layers under the subobject root role, so the private role marks a layer that
// the grouping put in.
bool isPrivate(KXGenericGroupRenderLayer* group, uint32_t index)
{
    return group->roleOfRenderSublayerAtIndex(index) == KXPrivateGroupRenderLayerRole;
}

} // namespace

TEST(RenderAutogrouping, OverlapIsGroupedOnlyWhenTheUnionCoversNoMoreThanItsParts)
{
    plat::AutoreleasePool pool;
    struct Case {
        plat::Rect second;
        bool grouped;
    } cases[] = {
        { { 5, 0, 10, 10 }, true }, // union 150 <= 200
        { { 9, 9, 10, 10 }, false }, // union 361 > 200
        { { 20, 0, 10, 10 }, false }, // no overlap
    };
    // The last case would fail on area as well: frames at x 0 to 10 and 20 to 30 have a union of
    // 30 by 10, which is 300 against 200.
    for (const Case& c : cases) {
        Scene scene({ { 0, 0, 10, 10 }, c.second });
        scene.group->setAutogroupsRenderSublayersForEfficientCaching(true);
        if (c.grouped) {
            // These two checks stop the test on failure, because the lines below index the first
            // sublayer and cast it without a check.
            ASSERT_EQ(scene.group->renderSublayerCount(), 1u);
            ASSERT_TRUE(isPrivate(scene.group.get(), 0));
            KXRenderLayer* privateLayer = scene.group->renderSublayerAtIndex(0);
            EXPECT_EQ(static_cast<KXGenericRenderLayer*>(privateLayer)->cachingPolicy(),
                KXRenderLayerCachingPolicyCacheIfAnySublayerCaches);
            EXPECT_EQ(privateLayer->renderSublayerCount(), 2u);
            // Drawn in place: the private group keeps the objects' coordinates.
            EXPECT_EQ(scene.group->boundingRegion()->boundingRect(), (plat::Rect { 0, 0, 15, 10 }));
        } else {
            EXPECT_EQ(scene.group->renderSublayerCount(), 2u);
            EXPECT_FALSE(isPrivate(scene.group.get(), 0));
        }
        // Disabling restores the original list at the next access.
        scene.group->setAutogroupsRenderSublayersForEfficientCaching(false);
        EXPECT_EQ(scene.group->renderSublayerCount(), 2u);
        // Compares identity, so the very layer that was added must be back at its old index.
        EXPECT_EQ(scene.group->renderSublayerAtIndex(1), scene.layers[1].get());
    }
}

TEST(RenderAutogrouping, GroupedDrawingEqualsUngroupedDrawing)
{
    plat::AutoreleasePool pool;
    Scene scene({ { 0, 0, 10, 10 }, { 5, 0, 10, 10 }, { 30, 30, 5, 5 } });
    // Sets the second layer apart from the first, so that drawing the pair in the wrong order
    // would show where they overlap, from x 5 to 10.
    scene.layers[1]->green = 1;
    auto draw = [&] {
        auto bitmap = renderTestBitmap(40, 40);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        scene.group->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 40, 40 }).get(), nullptr);
        return bitmap;
    };
    auto plain = draw();
    scene.group->setAutogroupsRenderSublayersForEfficientCaching(true);
    // The first two layers form one group and the third stays alone. Without this check the
    // comparison could pass on two ungrouped drawings.
    ASSERT_EQ(scene.group->renderSublayerCount(), 2u);
    auto grouped = draw();
    EXPECT_EQ(testsupport::largestDifference(plain.get(), grouped.get()), 0);
}

TEST(RenderAutogrouping, ObjectsBeingDraggedStayOutAndBlockLaterSublayers)
{
    plat::AutoreleasePool pool;
    // The third overlaps the first; the second, in between, overlaps neither.
    Scene scene({ { 0, 0, 10, 10 }, { 50, 50, 10, 10 }, { 5, 0, 10, 10 } });
    // To join the first, the third would have to pass below the second. An open continuous change
    // on the second forbids that even though they do not overlap, so all three stay separate.
    scene.controller(1)->beginContinuousChangeOfAttribute(&KXHorizontalOffsetAttribute::protocol());
    scene.group->setAutogroupsRenderSublayersForEfficientCaching(true);
    EXPECT_EQ(scene.group->renderSublayerCount(), 3u);
    // When the drag ends the excluded sublayer lets the others group.
    scene.controller(1)->endContinuousChangeOfAttribute(&KXHorizontalOffsetAttribute::protocol());
    // The first and third now share the private group at index 0, and the second follows it.
    ASSERT_EQ(scene.group->renderSublayerCount(), 2u);
    EXPECT_TRUE(isPrivate(scene.group.get(), 0));
    EXPECT_EQ(scene.group->renderSublayerAtIndex(1), scene.layers[1].get());
}

TEST(RenderAutogrouping, ObjectsChangedTemporarilyInPlaceStayOutButMayBeBypassed)
{
    plat::AutoreleasePool pool;
    Scene scene({ { 0, 0, 10, 10 }, { 50, 50, 10, 10 }, { 5, 0, 10, 10 } });
    auto* node = dynamic_cast<KXNode*>(scene.controller(1));
    ASSERT_NE(node, nullptr);
    // Sends the temporary change notice directly, with no continuous change open. That keeps the
    // second layer out of groups but, unlike a drag, does not block the third.
    node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChangeTemporarily, &KXHorizontalFlipAttribute::protocol());
    scene.group->setAutogroupsRenderSublayersForEfficientCaching(true);
    // The third moves below the flipped one, which it does not overlap, to join the first.
    ASSERT_EQ(scene.group->renderSublayerCount(), 2u);
    EXPECT_TRUE(isPrivate(scene.group.get(), 0));
    // Inside the private group the third still comes after the first, so their drawing order is
    // kept.
    EXPECT_EQ(scene.group->renderSublayerAtIndex(0)->renderSublayerAtIndex(1), scene.layers[2].get());
    EXPECT_EQ(scene.group->renderSublayerAtIndex(1), scene.layers[1].get());
}

TEST(RenderAutogrouping, AContinuousChangeWithoutAnActualChangeKeepsTheGrouping)
{
    plat::AutoreleasePool pool;
    Scene scene({ { 0, 0, 10, 10 }, { 5, 0, 10, 10 } });
    scene.group->setAutogroupsRenderSublayersForEfficientCaching(true);
    // The pointer is kept only for the identity check below: a begin and end pair with no new
    // value in between must not rebuild the group.
    KXRenderLayer* privateLayer = scene.group->renderSublayerAtIndex(0);
    ASSERT_TRUE(isPrivate(scene.group.get(), 0));
    scene.controller(0)->beginContinuousChangeOfAttribute(&KXHorizontalOffsetAttribute::protocol());
    scene.controller(0)->endContinuousChangeOfAttribute(&KXHorizontalOffsetAttribute::protocol());
    EXPECT_EQ(scene.group->renderSublayerAtIndex(0), privateLayer);

    // An actual move regroups, now without the moved object when it no longer overlaps.
    scene.controller(0)->beginContinuousChangeOfAttribute(&KXHorizontalOffsetAttribute::protocol());
    // Moves the first object from x 0 to 10 out to x 100 to 110, well clear of the second at 5 to
    // 15.
    plat::query<KXMutableGeometryAttributes>(scene.objects[0].get())
        ->setAffineTransform(plat::transformMakeTranslation(100, 0));
    scene.controller(0)->endContinuousChangeOfAttribute(&KXHorizontalOffsetAttribute::protocol());
    EXPECT_EQ(scene.group->renderSublayerCount(), 2u);
    EXPECT_FALSE(isPrivate(scene.group.get(), 0));
}

TEST(RenderAutogrouping, GroupsOfTheSameSublayersShareOnePrivateLayer)
{
    plat::AutoreleasePool pool;
    // The third frame lies within the 15 by 10 union of the first two, so the union stays at 150
    // against parts of 100, 100 and 75, and all three fit in one group.
    Scene scene({ { 0, 0, 10, 10 }, { 5, 0, 10, 10 }, { 0, 5, 15, 5 } });
    plat::Ref<KXRenderLayer> first;
    {
        // The inner pool releases whatever was autoreleased in this block when the block ends. The
        // second group is declared after it and so goes first.
        plat::AutoreleasePool inner;
        auto other = plat::make<KXGenericGroupRenderLayer>(nullptr);
        other->beginRenderSublayersOperationGroup();
        for (auto& layer : scene.layers)
            other->addRenderSublayer(layer.get(), KXSubobjectRootRenderLayerRole, true, false);
        other->endRenderSublayersOperationGroup();
        scene.group->setAutogroupsRenderSublayersForEfficientCaching(true);
        other->setAutogroupsRenderSublayersForEfficientCaching(true);
        ASSERT_EQ(scene.group->renderSublayerCount(), 1u);
        ASSERT_EQ(other->renderSublayerCount(), 1u);
        // Two separate groups holding the same layers in the same order must return the same
        // private layer, not equal ones.
        EXPECT_EQ(scene.group->renderSublayerAtIndex(0), other->renderSublayerAtIndex(0));
        EXPECT_EQ(scene.group->renderSublayerAtIndex(0)->renderSublayerCount(), 3u);
    }
    // Both let go; the registry must not hand out the freed layer (the sanitizer would see it).
    scene.group->setAutogroupsRenderSublayersForEfficientCaching(false);
    // This access is needed: it makes the group rebuild its plain list and drop the private layer
    // before grouping is switched on again.
    EXPECT_EQ(scene.group->renderSublayerCount(), 3u);
    {
        plat::AutoreleasePool inner;
        scene.group->setAutogroupsRenderSublayersForEfficientCaching(true);
        ASSERT_EQ(scene.group->renderSublayerCount(), 1u);
        EXPECT_EQ(scene.group->renderSublayerAtIndex(0)->renderSublayerCount(), 3u);
    }
}
