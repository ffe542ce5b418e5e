/*
 * Carries calls through a tree of canvas layers. Questions about the root, context, represented
 * object and running state climb the parent links, while drawing, notifications, hit tests and
 * input go down to the sublayers. Sublayers are reached only through numberOfSublayers and
 * sublayerAtIndex, so a subclass has to override the storage methods as a consistent set. Adding
 * stores the layer first and then tells it; removing tells it first and then drops it from
 * storage; the root hears of either last. A sublayer may change the tree while it is being called,
 * so the loops that call into sublayers read the count anew at each step.
 */
#include "deckcore/canvas/KXAbstractCompositeCanvasLayer.h"

#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/model/KXCursor.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdio>

QUOR_DEFINE_CLASS(KXAbstractCompositeCanvasLayer, "KXAbstractCompositeCanvasLayer")

KXAbstractCompositeCanvasLayer::~KXAbstractCompositeCanvasLayer()
{
    // The notification center is told to forget this object here, so that no notification is
    // delivered to a destroyed layer.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXAbstractCompositeCanvasLayer::reportUnrecognizedOperation(const char* operation) const
{
    // This only logs and returns, so the caller goes on with the empty value that the storage
    // method answers.
    std::fprintf(stderr, "-[%s %s]: unrecognized selector sent to instance %p\n", className().c_str(), operation,
        static_cast<const void*>(this));
}

// Walks the sublayers from the top (last index) down; `f` answers true to stop. The sublayer is
// kept alive while it is asked, since an answer may take it out of the tree.
template <class F> void KXAbstractCompositeCanvasLayer::forEachSublayerFromTop(F&& f) const
{
    // The test comes before the decrement, so the unsigned index never wraps: three sublayers give
    // 2, 1, 0 and none gives no pass.
    for (size_t i = numberOfSublayers(); i-- > 0;) {
        // An answer may have removed several sublayers. If the call for index 2 leaves only one,
        // index 1 is skipped here and index 0 is still asked.
        if (i >= numberOfSublayers()) continue;
        plat::Ref<KXCanvasSublayer> sublayer(sublayerAtIndex(i));
        if (sublayer && f(sublayer.get())) return;
    }
}

// MARK: State from the parent

KXCanvasRootLayerMixin* KXAbstractCompositeCanvasLayer::rootLayer() const
{
    // Each composite asks its own parent, so the question climbs until a layer answers it itself.
    // A detached branch answers null.
    return parent_ ? parent_->rootLayer() : nullptr;
}

KXCanvasLayerContext* KXAbstractCompositeCanvasLayer::context() const { return parent_ ? parent_->context() : nullptr; }

plat::Object* KXAbstractCompositeCanvasLayer::representedObject() const
{
    return parent_ ? parent_->representedObject() : nullptr;
}

// A layer without a parent counts as not running, whatever it was told before it was detached.
bool KXAbstractCompositeCanvasLayer::isRunning() const { return parent_ && parent_->isRunning(); }

bool KXAbstractCompositeCanvasLayer::isRunningInWindow() const { return parent_ && parent_->isRunningInWindow(); }

plat::View* KXAbstractCompositeCanvasLayer::renderingView() const
{
    KXCanvasLayerContext* c = context();
    return c ? c->renderingView() : nullptr;
}

// MARK: Storage

size_t KXAbstractCompositeCanvasLayer::numberOfSublayers() const
{
    reportUnrecognizedOperation("numberOfSublayers");
    // With a count of 0 the loops over sublayers do nothing, so a subclass without storage acts as
    // an empty composite.
    return 0;
}

KXCanvasSublayer* KXAbstractCompositeCanvasLayer::sublayerAtIndex(size_t) const
{
    reportUnrecognizedOperation("sublayerAtIndex:");
    return nullptr;
}

void KXAbstractCompositeCanvasLayer::insertSublayerInStorageAtIndex(KXCanvasSublayer*, size_t)
{
    reportUnrecognizedOperation("insertSublayerInStorage:atIndex:");
}

void KXAbstractCompositeCanvasLayer::removeSublayerFromStorageAtIndex(KXCanvasSublayer*, size_t)
{
    reportUnrecognizedOperation("removeSublayerFromStorage:atIndex:");
}

std::vector<plat::Ref<KXCanvasSublayer>> KXAbstractCompositeCanvasLayer::allSublayers() const
{
    // The references keep the sublayers alive for the caller, even if they leave the tree while
    // the list is in use.
    std::vector<plat::Ref<KXCanvasSublayer>> all;
    size_t count = numberOfSublayers();
    all.reserve(count);
    for (size_t i = 0; i < count; ++i) all.emplace_back(sublayerAtIndex(i));
    return all;
}

size_t KXAbstractCompositeCanvasLayer::indexOfSublayer(const KXCanvasSublayer* sublayer) const
{
    size_t count = numberOfSublayers();
    // The search goes from the bottom up, so a layer stored twice is found at its lower index.
    for (size_t i = 0; i < count; ++i)
        if (sublayerAtIndex(i) == sublayer) return i;
    return KXCanvasNotFound;
}

// MARK: Changing the sublayers

void KXAbstractCompositeCanvasLayer::addSublayerAtIndex(KXCanvasSublayer* sublayer, size_t index)
{
    // Beyond the top there is no place to store the layer: it must not be told it joined.
    if (!sublayer || index > numberOfSublayers()) return;
    // The storage and the callbacks run code that may drop the last other reference to the
    // sublayer or to this composite. Both are held until the root has been told.
    plat::Ref<KXCanvasSublayer> keep(sublayer);
    plat::Ref<KXAbstractCompositeCanvasLayer> self(this);
    // The layer is stored before it is told anything, so code run by didAddSublayer already finds
    // it among the sublayers.
    insertSublayerInStorageAtIndex(sublayer, index);
    didAddSublayer(sublayer);
    if (KXCanvasRootLayerMixin* root = rootLayer()) root->sublayerTreeDidChange();
}

void KXAbstractCompositeCanvasLayer::addSublayer(KXCanvasSublayer* sublayer)
{
    // An index equal to the count is accepted and means on top: with three sublayers the new one
    // gets index 3.
    addSublayerAtIndex(sublayer, numberOfSublayers());
}

void KXAbstractCompositeCanvasLayer::removeSublayerAtIndex(KXCanvasSublayer* sublayer, size_t index)
{
    // The identity check matters as much as the range check, because an index taken earlier may by
    // now belong to another layer.
    if (!sublayer || index >= numberOfSublayers() || sublayerAtIndex(index) != sublayer) return;
    plat::Ref<KXCanvasSublayer> keep(sublayer);
    plat::Ref<KXAbstractCompositeCanvasLayer> self(this);
    // The sublayer is still in storage and still linked to this parent when this starts, so it can
    // wind down with its context in reach.
    willRemoveSublayer(sublayer);
    removeSublayerFromStorageAtIndex(sublayer, index);
    if (KXCanvasRootLayerMixin* root = rootLayer()) root->sublayerTreeDidChange();
}

void KXAbstractCompositeCanvasLayer::removeSublayer(KXCanvasSublayer* sublayer)
{
    // For a layer that is not found, the checks in removeSublayerAtIndex reject the index and
    // nothing happens.
    removeSublayerAtIndex(sublayer, indexOfSublayer(sublayer));
}

void KXAbstractCompositeCanvasLayer::removeSublayerAtIndex(size_t index)
{
    if (index >= numberOfSublayers()) return;
    removeSublayerAtIndex(sublayerAtIndex(index), index);
}

void KXAbstractCompositeCanvasLayer::removeAllSublayers()
{
    // Each layer goes through the full removal, so the root hears of three changes for three
    // sublayers. Going down keeps the remaining indexes valid, and the inner check covers
    // callbacks that remove further layers.
    for (size_t i = numberOfSublayers(); i-- > 0;)
        if (i < numberOfSublayers()) removeSublayerAtIndex(i);
}

void KXAbstractCompositeCanvasLayer::didAddSublayer(KXCanvasSublayer* sublayer)
{
    // The will-change calls have to come before setParentLayer and the did-change calls after it.
    // A composite sublayer looks up its context through its parent link, so it sees the old value
    // in the first pair and the new one in the second.
    sublayer->contextWillChange();
    sublayer->representedObjectWillChange();
    sublayer->setParentLayer(this);
    sublayer->contextDidChange();
    sublayer->representedObjectDidChange();
    // Running is announced only once the parent link is set, since a sublayer may ask for its
    // context or root when it starts.
    if (isRunning()) sublayer->didStartRunning();
    if (isRunningInWindow()) sublayer->didStartRunningInWindow();
    sublayer->invalidateDisplay();
}

void KXAbstractCompositeCanvasLayer::willRemoveSublayer(KXCanvasSublayer* sublayer)
{
    // Invalidating comes first, while the sublayer can still reach the context and the view
    // through its parent.
    sublayer->invalidateDisplay();
    // The stops mirror the starts of didAddSublayer: the window state ends before the running
    // state.
    if (isRunningInWindow()) sublayer->willStopRunningInWindow();
    if (isRunning()) sublayer->willStopRunning();
    sublayer->contextWillChange();
    sublayer->representedObjectWillChange();
    sublayer->setParentLayer(nullptr);
    sublayer->contextDidChange();
    sublayer->representedObjectDidChange();
}

// MARK: Drawing

void KXAbstractCompositeCanvasLayer::renderSublayersInRangeInRect(plat::Range range, plat::Rect rect)
{
    // The range is cut at the current count: location 1 and length 5 with three sublayers draws
    // indexes 1 and 2. Lower indexes are drawn first, so that upper layers paint over them.
    for (uint64_t i = range.location; i < range.end() && i < numberOfSublayers(); ++i)
        if (KXCanvasSublayer* sublayer = sublayerAtIndex(i)) sublayer->renderRect(rect);
}

void KXAbstractCompositeCanvasLayer::renderRect(plat::Rect rect)
{
    renderSublayersInRangeInRect({ 0, numberOfSublayers() }, rect);
}

void KXAbstractCompositeCanvasLayer::invalidateDisplay()
{
    for (size_t i = 0; i < numberOfSublayers(); ++i)
        if (KXCanvasSublayer* sublayer = sublayerAtIndex(i)) sublayer->invalidateDisplay();
}

plat::Rect KXAbstractCompositeCanvasLayer::boundingRectOccupiedByLayer() const
{
    // The union of the rectangles, where an empty one adds nothing.
    plat::Rect bounds;
    // For example, 10 by 10 at (0, 0) and 10 by 10 at (20, 5) give x from 0 to 30 and y from 0 to
    // 15, so a 30 by 15 rectangle at the origin.
    for (size_t i = 0; i < numberOfSublayers(); ++i) {
        KXCanvasSublayer* sublayer = sublayerAtIndex(i);
        if (!sublayer) continue;
        plat::Rect r = sublayer->boundingRectOccupiedByLayer();
        if (r.size.width <= 0 || r.size.height <= 0) continue;
        // The first rectangle that is not empty replaces the bounds. Merging it with the initial
        // empty rectangle would draw the union towards that one's origin.
        if (bounds.size.width <= 0 || bounds.size.height <= 0) {
            bounds = r;
            continue;
        }
        double minX = std::min(bounds.minX(), r.minX()), minY = std::min(bounds.minY(), r.minY());
        double maxX = std::max(bounds.maxX(), r.maxX()), maxY = std::max(bounds.maxY(), r.maxY());
        bounds = { minX, minY, maxX - minX, maxY - minY };
    }
    return bounds;
}

// MARK: Notifications

#define QUOR_FORWARD_DOWN(operation)                                                                                   \
    void KXAbstractCompositeCanvasLayer::operation()                                                                   \
    {                                                                                                                  \
        forEachSublayerFromTop([](KXCanvasSublayer* sublayer) {                                                        \
            sublayer->operation();                                                                                     \
            return false;                                                                                              \
        });                                                                                                            \
    }
// The generated methods answer false for each sublayer, so none ends the walk early. A sublayer
// that is itself a composite passes the call on, which takes it through the whole subtree.
QUOR_FORWARD_DOWN(contextWillChange)
QUOR_FORWARD_DOWN(contextDidChange)
QUOR_FORWARD_DOWN(representedObjectWillChange)
QUOR_FORWARD_DOWN(representedObjectDidChange)
QUOR_FORWARD_DOWN(renderingViewTransformDidChange)
QUOR_FORWARD_DOWN(didStartRunning)
QUOR_FORWARD_DOWN(willStopRunning)
QUOR_FORWARD_DOWN(didStartRunningInWindow)
QUOR_FORWARD_DOWN(willStopRunningInWindow)
#undef QUOR_FORWARD_DOWN

// MARK: Hit testing and input

KXCanvasSublayer* KXAbstractCompositeCanvasLayer::hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
    plat::Point point, bool insideView, uint32_t clickCount, uint32_t modifierFlags, KXCanvasHitTestInfo* hitTestInfo)
{
    KXCanvasHitTestInfo info;
    KXCanvasSublayer* hit = nullptr;
    forEachSublayerFromTop([&](KXCanvasSublayer* sublayer) {
        hit = sublayer->hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
            point, insideView, clickCount, modifierFlags, &info);
        return hit != nullptr;
    });
    // The caller's info is written once, after the walk. On a miss it is cleared, so neither its
    // earlier content nor something a sublayer left without a hit remains.
    if (hitTestInfo) *hitTestInfo = hit ? info : nullptr;
    return hit;
}

KXCanvasSublayer*
KXAbstractCompositeCanvasLayer::hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
    plat::Object* item, plat::Point point, bool insideView, uint32_t clickCount, uint32_t modifierFlags,
    KXCanvasHitTestInfo* hitTestInfo)
{
    KXCanvasHitTestInfo info;
    KXCanvasSublayer* hit = nullptr;
    forEachSublayerFromTop([&](KXCanvasSublayer* sublayer) {
        // Each sublayer gets the same `item`, and the first one to answer a layer ends the search.
        hit = sublayer->hitTestNextInteractiveItemAfterItemAtPointInsideViewClickCountModifierFlagsHitTestInfo(
            item, point, insideView, clickCount, modifierFlags, &info);
        return hit != nullptr;
    });
    if (hitTestInfo) *hitTestInfo = hit ? info : nullptr;
    return hit;
}

bool KXAbstractCompositeCanvasLayer::handleMouseDownAtPointEventHitTestInfo(
    plat::Point point, plat::Event* event, plat::Object* info)
{
    bool handled = false;
    forEachSublayerFromTop([&](KXCanvasSublayer* sublayer) {
        // The assignment is also the answer to the walk: the first sublayer that handles the press
        // keeps it from those below.
        return handled = sublayer->handleMouseDownAtPointEventHitTestInfo(point, event, info);
    });
    return handled;
}

bool KXAbstractCompositeCanvasLayer::handleMouseUpAtPointEventHitTestInfo(
    plat::Point point, plat::Event* event, plat::Object* info)
{
    bool handled = false;
    forEachSublayerFromTop([&](KXCanvasSublayer* sublayer) {
        // The release is offered from the top again and does not remember which sublayer took the
        // press.
        return handled = sublayer->handleMouseUpAtPointEventHitTestInfo(point, event, info);
    });
    return handled;
}

plat::Ref<KXCursor> KXAbstractCompositeCanvasLayer::cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
    plat::Point point, bool insideView, uint32_t modifierFlags, plat::Object* info, plat::Event* event)
{
    plat::Ref<KXCursor> cursor;
    forEachSublayerFromTop([&](KXCanvasSublayer* sublayer) {
        cursor = sublayer->cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
            point, insideView, modifierFlags, info, event);
        // A null cursor means the sublayer has no opinion, so the one below is asked. If none
        // answers, the caller gets null.
        return cursor != nullptr;
    });
    return cursor;
}
