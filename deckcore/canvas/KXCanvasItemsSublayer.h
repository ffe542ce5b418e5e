// A leaf that draws and hit-tests a collection of canvas items (KXCanvasItem.h), with one active
// item. Subclasses supply the items (numberOfCanvasItems, canvasItemAtIndex; index 0 is the
// bottom item) and switch hit testing on (supportsHitTesting).
//
// The leaf is the tree's active layer exactly while it has an active item (unless the root drops
// it): setting a first active item makes the leaf the root's active layer, clearing the last one
// gives that up. The active item draws last, over the other items. An item that runs a real view
// or editor (KXCanvasItemActivation) is activated while it is the active item.
#pragma once

#include "deckcore/canvas/KXCanvasItem.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"

class KXCanvasItemsSublayer : public KXSimpleCanvasSublayer {
    QUOR_OBJECT(KXCanvasItemsSublayer, KXSimpleCanvasSublayer)
public:
    KXCanvasItemsSublayer() = default;

    // MARK: Items (supplied by subclasses)
    virtual size_t numberOfCanvasItems() { return 0; }
    virtual plat::Object* canvasItemAtIndex(size_t) { return nullptr; }
    // The first index whose item is equal to `item`, or KXCanvasNotFound.
    size_t indexOfCanvasItem(plat::Object* item);

    // MARK: Hit testing
    // No item is hit while this answers false.
    virtual bool supportsHitTesting() const { return false; }
    // Inside the view only: the hit item goes to the info, and the answer is the receiver.
    KXCanvasSublayer* hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(plat::Point point,
        bool insideView, uint32_t clickCount, uint32_t modifierFlags, KXCanvasHitTestInfo* hitTestInfo) override;
    // The same for the next item hit below `item`.
    KXCanvasSublayer* hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        plat::Object* item, plat::Point point, bool insideView, uint32_t clickCount, uint32_t modifierFlags,
        KXCanvasHitTestInfo* hitTestInfo) override;
    // The topmost item hit at `point`, or null.
    plat::Object* hitTestItem(plat::Point point) { return hitTestItemTotalCount(point, numberOfCanvasItems()); }
    virtual plat::Object* hitTestItemTotalCount(plat::Point point, size_t count);
    // The first item hit below `item`, counting only once `item` itself was found among the hit
    // items; null when `item` is not hit or nothing hit lies below it.
    virtual plat::Object* hitTestItemAfterItem(plat::Point point, plat::Object* item);
    virtual bool hitTestPointInItem(plat::Point point, plat::Object* item);
    // The item interface of `item` (KXCanvasItem::of); leaves that keep their items may answer it
    // from what they noted when the item came.
    virtual KXCanvasItem* canvasItemInterface(plat::Object* item) { return KXCanvasItem::of(item); }
    // Null when the info holds no item; else the item's cursor.
    plat::Ref<KXCursor> cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
        plat::Point point, bool insideView, uint32_t modifierFlags, plat::Object* info, plat::Event* event) override;
    virtual plat::Ref<KXCursor> cursorAtPointModifierFlagsInHitItem(
        plat::Point point, uint32_t modifierFlags, plat::Object* item);

    // MARK: The active item
    plat::Object* activeItem() const { return activeItem_.get(); }
    void setActiveItem(plat::Object* item);

    // MARK: Drawing and invalidation
    void renderRect(plat::Rect rect) override;
    // Draws the item when its area meets `rect`.
    void renderItemInvalidRectIsActive(plat::Object* item, plat::Rect rect, bool isActive);
    void invalidateDisplay() override;
    void invalidateDisplayForItemsInRange(plat::Range range);
    void invalidateDisplayForCanvasItem(plat::Object* item);
    virtual void updateCanvasItemsIfNeeded();
    void updateCanvasItemIfNeeded(plat::Object* item);
    plat::Rect boundingRectForItem(plat::Object* item);
    plat::Rect boundingRectOccupiedByLayer() const override;

    // MARK: Notifications
    void contextDidChange() override;
    void renderingViewTransformDidChange() override;
    void willResignActiveLayer() override { privateSetActiveItem(nullptr); }

protected:
    ~KXCanvasItemsSublayer() override;
    void privateSetActiveItem(plat::Object* item);
    virtual void willDeactivateItem(plat::Object* item);
    virtual void didActivateItem(plat::Object* item);

private:
    // Marks an area of the rendering view as needing display (nothing without a view or for an
    // empty area).
    void markNeedsDisplay(plat::Rect rect);
    void markNeedsDisplay(const KXRegion* region);

    plat::Ref<plat::Object> activeItem_;
    plat::Ref<plat::Object> activation_; // the active item while it is activated
};
