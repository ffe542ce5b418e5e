// Canvas items in their leaf: which item is hit, which comes next, the active item.
#include "CanvasTestDoubles.h"
#include "deckcore/canvas/KXGenericItemsCanvasSublayer.h"

#include <gtest/gtest.h>

using namespace canvastest;
using plat::Ref;

namespace {

// An item with one fixed rectangle that answers both the bounds query and the hit test, so a test
// can predict both from a single value. Each draw adds the item's name to the journal.
class Item : public KXSimpleCanvasItem {
    QUOR_OBJECT(Item, KXSimpleCanvasItem)
public:
    Item() = default;
    Item(std::string name, plat::Rect bounds, Journal* journal)
        : name(std::move(name))
        , bounds(bounds)
        , journal(journal)
    {
    }
    std::string name;
    plat::Rect bounds;
    // Not owned. The draw call uses it without a null check, so a default-constructed item needs a
    // journal before it is drawn.
    Journal* journal = nullptr;

    plat::Rect renderingBoundsInCanvasLayer(KXCanvasSublayer*) override { return bounds; }
    bool hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer*) override
    {
        return plat::rectContainsPoint(bounds, point);
    }
    void renderRectInCanvasLayerIsActive(plat::Rect, KXCanvasSublayer*, bool isActive) override
    {
        // The suffix puts the active flag into the entry, so one journal comparison checks drawing
        // order and flag together.
        journal->push_back(name + (isActive ? " active" : ""));
    }
};

// An item whose area is an empty region.
class EmptyRegionItem : public KXSimpleCanvasItem {
    QUOR_OBJECT(EmptyRegionItem, KXSimpleCanvasItem)
public:
    Journal* journal = nullptr;
    bool prefersRegionInvalidation() override { return true; }
    bool hitTestPointInCanvasLayer(plat::Point, KXCanvasSublayer*) override { return true; }
    void renderRectInCanvasLayerIsActive(plat::Rect, KXCanvasSublayer*, bool) override
    {
        // Reaching this line is what the test rules out: the journal has to stay empty.
        journal->push_back("empty region drawn");
    }
};

} // namespace

QUOR_DEFINE_CLASS(Item, "CanvasTestItem")
QUOR_DEFINE_CLASS(EmptyRegionItem, "CanvasTestEmptyRegionItem")

namespace {

// Two overlapping items in one layer. The lower one covers 0 to 50 on both axes and the upper one
// 20 to 70, so 30,30 lies in both, 5,5 in the lower alone and 60,60 in the upper alone.
struct ItemsLayer {
    // Declared before the items, which keep its address, so it is destroyed after the references
    // to them.
    Journal journal;
    Ref<KXGenericItemsCanvasSublayer> layer = plat::make<KXGenericItemsCanvasSublayer>();
    Ref<Item> lower = plat::make<Item>("lower", plat::Rect(0, 0, 50, 50), &journal);
    Ref<Item> upper = plat::make<Item>("upper", plat::Rect(20, 20, 50, 50), &journal);
    ItemsLayer()
    {
        // The order of adding is the stacking order: the item added last is the higher one and is
        // hit first.
        layer->addCanvasItem(lower.get());
        layer->addCanvasItem(upper.get());
    }
    // Runs one of the two hit tests with a click count of 1 and no modifier flags. With `after`
    // set the search goes on below that item, otherwise it starts at the top.
    KXCanvasSublayer* hit(plat::Point p, KXCanvasHitTestInfo* info, plat::Object* after = nullptr, bool inside = true)
    {
        if (after)
            return layer->hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
                after, p, inside, 1, 0, info);
        return layer->hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(p, inside, 1, 0, info);
    }
};

TEST(CanvasItems, OfTwoHitItemsTheHigherComesFirstThenTheLowerThenNone)
{
    ItemsLayer t;
    KXCanvasHitTestInfo info;
    // Hit testing is off until the layer says it supports it.
    EXPECT_EQ(t.hit({ 30, 30 }, &info), nullptr);
    t.layer->setSupportsHitTesting(true);

    // The layer is the return value and the item comes back through `info`, so both have to be
    // checked.
    EXPECT_EQ(t.hit({ 30, 30 }, &info), t.layer.get());
    EXPECT_EQ(info, t.upper);
    EXPECT_EQ(t.hit({ 30, 30 }, &info, t.upper.get()), t.layer.get());
    EXPECT_EQ(info, t.lower);
    EXPECT_EQ(t.hit({ 30, 30 }, &info, t.lower.get()), nullptr);
    // An item that is not hit has nothing after it; a point outside the view hits nothing.
    EXPECT_EQ(t.layer->hitTestItemAfterItem({ 5, 5 }, t.upper.get()), nullptr);
    // The point lies in both items, so the miss can come only from the false inside-view argument.
    EXPECT_EQ(t.hit({ 30, 30 }, &info, nullptr, false), nullptr);
}

TEST(CanvasItems, TheActiveItemDrawsLastWithItsFlag)
{
    ItemsLayer t;
    // The lower item was added first, so its place at the end of the journal comes from being
    // active.
    t.layer->setActiveItem(t.lower.get());
    t.layer->renderRect({ 0, 0, 100, 100 });
    EXPECT_EQ(t.journal, (Journal { "upper", "lower active" }));
    // Items outside the rectangle are not drawn.
    t.journal.clear();
    // This rectangle spans 60 to 65 and the lower item ends at 50, so even the active item is left
    // out.
    t.layer->renderRect({ 60, 60, 5, 5 });
    EXPECT_EQ(t.journal, (Journal { "upper" }));
}

TEST(CanvasItems, TheLayerIsTheRootsActiveLayerWhileItHasAnActiveItem)
{
    ItemsLayer t;
    auto root = plat::make<KXGenericRootCanvasLayer>();
    root->addSublayer(t.layer.get());
    t.layer->setActiveItem(t.lower.get());
    EXPECT_EQ(root->activeLayer(), t.layer.get());
    // Passing to another item leaves the root alone, even after it dropped the layer.
    root->setActiveLayer(nullptr);
    t.layer->setActiveItem(t.upper.get());
    EXPECT_EQ(root->activeLayer(), nullptr);
    // Put back by hand, so that clearing the item has an active layer to take away.
    root->setActiveLayer(t.layer.get());
    t.layer->setActiveItem(nullptr);
    EXPECT_EQ(root->activeLayer(), nullptr);
    // Resigning clears the item without touching the root.
    t.layer->setActiveItem(t.lower.get());
    // Called directly on the layer, which is why the root still names it as active afterwards.
    t.layer->willResignActiveLayer();
    EXPECT_EQ(t.layer->activeItem(), nullptr);
    EXPECT_EQ(root->activeLayer(), t.layer.get());
}

TEST(CanvasItems, AnItemWithAnEmptyRegionIsNeitherDrawnNorInTheBounds)
{
    auto layer = plat::make<KXGenericItemsCanvasSublayer>();
    Journal journal;
    auto item = plat::make<EmptyRegionItem>();
    item->journal = &journal;
    layer->addCanvasItem(item.get());
    layer->renderRect({ 0, 0, 100, 100 });
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(layer->boundingRectOccupiedByLayer(), plat::Rect());
    layer->removeCanvasItem(item.get());
    EXPECT_EQ(layer->numberOfCanvasItems(), 0u);
}

} // namespace
