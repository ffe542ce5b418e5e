/*
 * Runs a canvas layer made of an indexed list of items: it draws them from first to last,
 * hit-tests them from last to first and marks their areas for redrawing when they change.
 * Subclasses supply the items, and each is reached through its KXCanvasItem interface, with the
 * layer passed along. One item may be active; it is drawn last and, if it supports activation, is
 * started and stopped as activeItem_ changes. A hit test hands the found item out as hit-test
 * info, which the cursor method later takes back.
 */
#include "deckcore/canvas/KXCanvasItemsSublayer.h"

#include "basekit/views/NSEView.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/model/KXCursor.h"
#include "platform/graphics/Geometry.h"

QUOR_DEFINE_CLASS(KXCanvasItemsSublayer, "KXCanvasItemsSublayer")

KXCanvasItemsSublayer::~KXCanvasItemsSublayer()
{
    // An item still activated is told to forget this layer, since the pointer it was given in
    // activateInCanvasLayer is about to dangle.
    if (KXCanvasItemActivation* activation = KXCanvasItemActivation::of(activation_.get()))
        activation->invalidateParentCanvasLayer();
}

size_t KXCanvasItemsSublayer::indexOfCanvasItem(plat::Object* item)
{
    size_t count = numberOfCanvasItems();
    for (size_t i = 0; i < count; ++i) {
        plat::Object* candidate = canvasItemAtIndex(i);
        // Equality is decided by isEqual, not by address, and the lowest matching index wins. A
        // null item matches nothing.
        if (candidate && item && candidate->isEqual(item)) return i;
    }
    return KXCanvasNotFound;
}

// MARK: Hit testing

KXCanvasSublayer* KXCanvasItemsSublayer::hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
    plat::Point point, bool insideView, uint32_t, uint32_t, KXCanvasHitTestInfo* hitTestInfo)
{
    if (!insideView) return nullptr;
    plat::Object* item = hitTestItem(point);
    if (!item) return nullptr;
    // The info is written on a hit alone; after a miss the caller's value is unchanged.
    if (hitTestInfo) *hitTestInfo = item;
    return this;
}

KXCanvasSublayer*
KXCanvasItemsSublayer::hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
    plat::Object* after, plat::Point point, bool insideView, uint32_t, uint32_t, KXCanvasHitTestInfo* hitTestInfo)
{
    if (!insideView) return nullptr;
    plat::Object* item = hitTestItemAfterItem(point, after);
    if (!item) return nullptr;
    if (hitTestInfo) *hitTestInfo = item;
    return this;
}

plat::Object* KXCanvasItemsSublayer::hitTestItemTotalCount(plat::Point point, size_t count)
{
    if (count == 0 || !supportsHitTesting()) return nullptr;
    // Later items are drawn over earlier ones, so the search starts at the end. A smaller count
    // leaves the items from that index upward out of the search.
    for (size_t i = count; i-- > 0;) {
        plat::Object* item = canvasItemAtIndex(i);
        if (item && hitTestPointInItem(point, item)) return item;
    }
    return nullptr;
}

plat::Object* KXCanvasItemsSublayer::hitTestItemAfterItem(plat::Point point, plat::Object* after)
{
    size_t count = numberOfCanvasItems();
    if (count == 0 || !supportsHitTesting() || !after) return nullptr;
    bool found = false;
    for (size_t i = count; i-- > 0;) {
        plat::Object* item = canvasItemAtIndex(i);
        // Items the point misses are passed over before the comparison, so `after` must itself be
        // hit at this point for anything to be found. If items 1 and 3 of four are hit, asking
        // after 3 gives 1, and asking after 1 gives null.
        if (!item || !hitTestPointInItem(point, item)) continue;
        if (found) return item;
        found = item->isEqual(after);
    }
    return nullptr;
}

bool KXCanvasItemsSublayer::hitTestPointInItem(plat::Point point, plat::Object* item)
{
    KXCanvasItem* canvasItem = canvasItemInterface(item);
    return canvasItem && canvasItem->hitTestPointInCanvasLayer(point, this);
}

plat::Ref<KXCursor> KXCanvasItemsSublayer::cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
    plat::Point point, bool, uint32_t modifierFlags, plat::Object* info, plat::Event*)
{
    // The info may be null or some object that is not an item; neither has a cursor to offer.
    if (!KXCanvasItem::of(info)) return nullptr;
    return cursorAtPointModifierFlagsInHitItem(point, modifierFlags, info);
}

plat::Ref<KXCursor> KXCanvasItemsSublayer::cursorAtPointModifierFlagsInHitItem(
    plat::Point point, uint32_t modifierFlags, plat::Object* item)
{
    KXCanvasItem* canvasItem = KXCanvasItem::of(item);
    return canvasItem ? canvasItem->cursorAtPointModifierFlagsInCanvasLayer(point, modifierFlags, this) : nullptr;
}

// MARK: The active item

void KXCanvasItemsSublayer::privateSetActiveItem(plat::Object* item)
{
    if (item == activeItem_.get()) return;
    // Activation and deactivation run item code that could release the last outside reference to
    // this layer, so it is held until the switch is done. The old item is held in the same way.
    plat::Ref<KXCanvasItemsSublayer> self(this);
    if (plat::Ref<plat::Object> old = activeItem_) {
        // The old item is deactivated while it is still recorded as active, and the new one is
        // recorded before it is activated.
        willDeactivateItem(old.get());
        activeItem_ = nullptr;
    }
    activeItem_ = item;
    if (item) didActivateItem(item);
}

void KXCanvasItemsSublayer::setActiveItem(plat::Object* item)
{
    bool hadItem = activeItem_ != nullptr;
    privateSetActiveItem(item);
    // Read again rather than taken from the argument, because the item's code may have changed the
    // active item meanwhile.
    bool hasItem = activeItem_ != nullptr;
    // The root hears just of the layer gaining or losing an active item. Going from item A to item
    // B leaves this layer's standing with the root as it was.
    if (hadItem == hasItem) return;
    KXCanvasSuperlayer* parent = parentLayer();
    KXCanvasRootLayerMixin* root = parent ? parent->rootLayer() : nullptr;
    if (!root) return;
    if (!hasItem) {
        // Another layer may have become active in the meantime, and its place must not be cleared.
        if (root->activeLayer() == this) root->setActiveLayer(nullptr);
    } else if (root->activeLayer() != this) {
        root->setActiveLayer(this);
    }
}

void KXCanvasItemsSublayer::didActivateItem(plat::Object* item)
{
    if (KXCanvasItemActivation* activation = KXCanvasItemActivation::of(item)) {
        // Activation can change the area the item covers, so it is marked once before with the old
        // area and once after with the new.
        invalidateDisplayForCanvasItem(item);
        // Stored before the call, so that a deactivation arriving during activation finds the item
        // to stop.
        activation_ = item;
        activation->activateInCanvasLayer(this);
    }
    invalidateDisplayForCanvasItem(item);
}

void KXCanvasItemsSublayer::willDeactivateItem(plat::Object* item)
{
    invalidateDisplayForCanvasItem(item);
    // Clearing activation_ first keeps a nested call from deactivating the same item twice. Only
    // objects that have the activation interface are stored there, so the result of the cast is
    // used unchecked.
    if (plat::Ref<plat::Object> activated = std::exchange(activation_, nullptr)) {
        KXCanvasItemActivation::of(activated.get())->deactivate();
        invalidateDisplayForCanvasItem(item);
    }
}

// MARK: Drawing and invalidation

void KXCanvasItemsSublayer::renderRect(plat::Rect rect)
{
    // Held for the whole pass, so the item survives even if drawing another one changes the active
    // item.
    plat::Ref<plat::Object> active = activeItem_;
    size_t count = numberOfCanvasItems();
    for (size_t i = 0; i < count; ++i) {
        plat::Object* item = canvasItemAtIndex(i);
        if (item && item != active.get()) renderItemInvalidRectIsActive(item, rect, false);
    }
    // The active item lies over every other item of the layer.
    if (active) renderItemInvalidRectIsActive(active.get(), rect, true);
}

void KXCanvasItemsSublayer::renderItemInvalidRectIsActive(plat::Object* item, plat::Rect rect, bool isActive)
{
    KXCanvasItem* canvasItem = KXCanvasItem::of(item);
    if (!canvasItem) return;
    bool meets = false;
    // Asking for the area in the item's preferred form gives the tighter test: an L-shaped region
    // is not drawn for a rectangle lying in its notch, though its bounding rectangle would meet
    // it.
    if (canvasItem->prefersRegionInvalidation()) {
        plat::Ref<KXRegion> region = canvasItem->renderingRegionInCanvasLayer(this);
        meets = region && region->intersectsRect(rect);
    } else {
        meets = plat::rectIntersectsRect(canvasItem->renderingBoundsInCanvasLayer(this), rect);
    }
    if (meets) canvasItem->renderRectInCanvasLayerIsActive(rect, this, isActive);
}

void KXCanvasItemsSublayer::invalidateDisplay() { invalidateDisplayForItemsInRange({ 0, numberOfCanvasItems() }); }

void KXCanvasItemsSublayer::invalidateDisplayForItemsInRange(plat::Range range)
{
    for (uint64_t i = range.location; i < range.end(); ++i)
        if (plat::Object* item = canvasItemAtIndex(i)) invalidateDisplayForCanvasItem(item);
}

void KXCanvasItemsSublayer::invalidateDisplayForCanvasItem(plat::Object* item)
{
    KXCanvasItem* canvasItem = KXCanvasItem::of(item);
    // With no view there is nothing to mark, so the item is not asked for its area.
    if (!canvasItem || !renderingView()) return;
    if (canvasItem->prefersRegionInvalidation())
        markNeedsDisplay(canvasItem->renderingRegionInCanvasLayer(this).get());
    else
        markNeedsDisplay(canvasItem->renderingBoundsInCanvasLayer(this));
}

void KXCanvasItemsSublayer::updateCanvasItemsIfNeeded()
{
    size_t count = numberOfCanvasItems();
    for (size_t i = 0; i < count; ++i)
        if (plat::Object* item = canvasItemAtIndex(i)) updateCanvasItemIfNeeded(item);
}

void KXCanvasItemsSublayer::updateCanvasItemIfNeeded(plat::Object* item)
{
    KXCanvasItem* canvasItem = KXCanvasItem::of(item);
    if (!canvasItem) return;
    bool hasView = renderingView() != nullptr;
    bool regions = hasView && canvasItem->prefersRegionInvalidation();
    plat::Ref<KXRegion> oldRegion;
    plat::Rect oldBounds;
    // The old area has to be taken before the update, which may move the item. One going from x
    // 0–100 to x 50–150 needs both spans redrawn: the first to erase it, the second to show it.
    if (regions)
        oldRegion = canvasItem->renderingRegionInCanvasLayer(this);
    else if (hasView)
        oldBounds = canvasItem->renderingBoundsInCanvasLayer(this);
    // An unchanged item marks nothing. The view is looked up again because the update ran item
    // code that may have detached it.
    if (!canvasItem->updateIfNeededInCanvasLayer(this) || !renderingView()) return;
    // The form chosen before the update is used for the old area; invalidateDisplayForCanvasItem
    // asks for the preference afresh for the new one.
    if (regions)
        markNeedsDisplay(oldRegion.get());
    else
        markNeedsDisplay(oldBounds);
    invalidateDisplayForCanvasItem(item);
}

plat::Rect KXCanvasItemsSublayer::boundingRectForItem(plat::Object* item)
{
    KXCanvasItem* canvasItem = KXCanvasItem::of(item);
    if (!canvasItem) return {};
    if (!canvasItem->prefersRegionInvalidation()) return canvasItem->renderingBoundsInCanvasLayer(this);
    plat::Ref<KXRegion> region = canvasItem->renderingRegionInCanvasLayer(this);
    return region ? region->boundingRect() : plat::Rect();
}

plat::Rect KXCanvasItemsSublayer::boundingRectOccupiedByLayer() const
{
    auto* self = const_cast<KXCanvasItemsSublayer*>(this);
    plat::Rect bounds;
    size_t count = self->numberOfCanvasItems();
    for (size_t i = 0; i < count; ++i) {
        plat::Rect r = self->boundingRectForItem(self->canvasItemAtIndex(i));
        // Items without area are left out, so they cannot stretch the result towards their origin.
        if (r.size.width <= 0 || r.size.height <= 0) continue;
        // The first real rectangle replaces the empty start value instead of being joined to it.
        // Spans x 10–30 and x 50–60 give x 10–60, not a span starting at 0.
        bounds = (bounds.size.width <= 0 || bounds.size.height <= 0) ? r : plat::rectUnion(bounds, r);
    }
    return bounds;
}

void KXCanvasItemsSublayer::markNeedsDisplay(plat::Rect rect)
{
    plat::View* view = renderingView();
    // Empty rectangles stop here, so callers may pass an item's area without checking it.
    if (!view || rect.size.width <= 0 || rect.size.height <= 0) return;
    // An NSEView has its own call for marking its OpenGL surface; other views take the ordinary
    // one.
    if (auto* openGLView = dynamic_cast<NSEView*>(view))
        openGLView->setNeedsDisplayOpenGLSurfaceInRect(rect);
    else
        view->setNeedsDisplayInRect(rect);
}

void KXCanvasItemsSublayer::markNeedsDisplay(const KXRegion* region)
{
    if (!region || region->isEmpty()) return;
    // Marking the rectangles one by one leaves the gaps between them alone; the bounding rectangle
    // is the fallback when the region offers no such list.
    if (auto rects = region->rectApproximation()) {
        for (const plat::Rect& r : *rects) markNeedsDisplay(r);
    } else {
        markNeedsDisplay(region->boundingRect());
    }
}

// MARK: Notifications

void KXCanvasItemsSublayer::contextDidChange()
{
    // Items are brought up to date on gaining a context, not on losing one.
    if (context()) updateCanvasItemsIfNeeded();
}

// Item areas are in view coordinates, so a new zoom or scroll can put them out of date.
void KXCanvasItemsSublayer::renderingViewTransformDidChange() { updateCanvasItemsIfNeeded(); }
