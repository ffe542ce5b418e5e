/*
 * Runs the root of a canvas-layer tree; in any other role the object hands the shared queries and
 * notifications to its composite base class. The root becomes active once it has both a context
 * and a represented object, and notification observers then carry it in and out of the
 * window-running state. Located events go to the leaf found by hit testing, while pointer motion,
 * key events and commands are offered first to the active layer and then through the tree. Menu
 * actions look for their target in the same order. The presence of the root data, made in the
 * constructor, is what marks an object as a root.
 */
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"

#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/render/KXView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

QUOR_DEFINE_CLASS(KXCanvasRootLayerMixin, "KXCanvasRootLayerMixin")

struct KXCanvasRootLayerMixin::ImplementationData {
    KXCanvasLayerContext* context = nullptr; // not retained
    plat::Ref<plat::Object> representedObject;
    // Retained, so a leaf taken out of the tree lives on until sublayerTreeDidChange() finds that
    // it no longer leads back to this root.
    plat::Ref<KXCanvasSublayer> activeLayer;
    plat::Ref<KXCanvasActionRegistry> registry; // made on first use
    // Tree changes reported while the delay below is above zero. At the end of the delay it
    // matters only whether there were any, as one notification answers the whole batch.
    uint32_t pendingTreeNotifications = 0;
    uint32_t treeNotificationsDelay = 0;
    // These two flags follow the context, the represented object and the window, whether or not
    // running is disabled.
    bool isActive = false;
    bool isRunningInWindow = false;
    // Masks the running state without touching the two flags above, so that the right start
    // notifications can be worked out from them when the mask is lifted.
    bool isRunningDisabled = false;
    bool observesViewMountNotifications = false;
    bool observesRenderingViewNotifications = false;
    // The views whose notifications the root observes (keys for removal only).
    const plat::View* mountObservedView = nullptr;
    const plat::View* unmountObservedView = nullptr;
    const plat::View* transformObservedView = nullptr;
};

// One event on its way through the tree, with the fields its kind needs: a mouse move fills point
// and insideView, a flags change the point alone, and a command carries a selector but no event.
struct KXCanvasRootLayerMixin::EventOffer {
    enum class Kind { MouseMoved, FlagsChanged, RawKeyDown, RawKeyUp, KeyEquivalent, KeyEventSelector };
    EventOffer(Kind k, plat::Event* e = nullptr)
        : kind(k)
        , event(e)
    {
    }
    Kind kind;
    plat::Event* event = nullptr;
    plat::Point point;
    bool insideView = false;
    plat::Sel selector;
};

KXCanvasRootLayerMixin::KXCanvasRootLayerMixin(Role role)
{
    // The role is settled here. Without this data the object acts as an ordinary composite, and
    // root operations report themselves as unrecognized.
    if (role == Role::Root) root_ = std::make_unique<ImplementationData>();
}

KXCanvasRootLayerMixin::~KXCanvasRootLayerMixin()
{
    // The blocks registered with the center capture a bare this, so none of them may stay behind
    // once the object is gone.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    // The registry may outlive the root in someone's hands: it must never ask a freed root.
    if (root_ && root_->registry) root_->registry->setAvailabilityInformationSource(nullptr);
}

// Guards the operations that read root_. Callers must test the answer first, because root_ is null
// whenever it is false.
bool KXCanvasRootLayerMixin::rootOnly(const char* operation) const
{
    if (root_) return true;
    reportUnrecognizedOperation(operation);
    return false;
}

// MARK: Identity

void KXCanvasRootLayerMixin::setParentLayer(KXCanvasSuperlayer* parent)
{
    // A root ignores the parent it is handed, in step with parentLayer(), which answers null for
    // it: nothing lies above a root.
    if (!root_) KXAbstractCompositeCanvasLayer::setParentLayer(parent);
}

KXCanvasSuperlayer* KXCanvasRootLayerMixin::parentLayer() const
{
    return root_ ? nullptr : KXAbstractCompositeCanvasLayer::parentLayer();
}

KXCanvasRootLayerMixin* KXCanvasRootLayerMixin::rootLayer() const
{
    return root_ ? const_cast<KXCanvasRootLayerMixin*>(this) : KXAbstractCompositeCanvasLayer::rootLayer();
}

KXCanvasLayerContext* KXCanvasRootLayerMixin::context() const
{
    return root_ ? root_->context : KXAbstractCompositeCanvasLayer::context();
}

plat::Object* KXCanvasRootLayerMixin::representedObject() const
{
    return root_ ? root_->representedObject.get() : KXAbstractCompositeCanvasLayer::representedObject();
}

bool KXCanvasRootLayerMixin::isRunning() const
{
    // Activity seen through the mask: with running disabled this answers false while
    // isRootLayerActive() may still answer true.
    return root_ ? isRootLayerActive() && !root_->isRunningDisabled : KXAbstractCompositeCanvasLayer::isRunning();
}

bool KXCanvasRootLayerMixin::isRunningInWindow() const
{
    return root_ ? isRootLayerRunningInWindow() && !root_->isRunningDisabled
                 : KXAbstractCompositeCanvasLayer::isRunningInWindow();
}

// MARK: Context, represented object, active layer

void KXCanvasRootLayerMixin::setContext(KXCanvasLayerContext* context)
{
    // Setting the same context again leaves here, so the tree is not stopped and restarted for
    // nothing.
    if (!rootOnly("setContext:") || context == root_->context) return;
    // Holds the root through the callbacks below, in which the last outside reference could be
    // released.
    plat::Ref<KXCanvasRootLayerMixin> self(this);
    // Both the old and the new view redraw what the tree covers.
    if (renderingView()) invalidateDisplay();
    // Must precede the assignment: the layers stop, and the observer of the old view goes, while
    // context() still answers the old context. The did half registers with the new view, so it has
    // to follow.
    contextWillChange();
    root_->context = context;
    contextDidChange();
    if (renderingView()) invalidateDisplay();
}

// A null object is allowed. The tree then stops and stays inactive, since activation asks for an
// object as well as a context.
void KXCanvasRootLayerMixin::setRepresentedObject(plat::Object* object)
{
    if (!rootOnly("setRepresentedObject:") || object == root_->representedObject.get()) return;
    plat::Ref<KXCanvasRootLayerMixin> self(this);
    representedObjectWillChange();
    root_->representedObject = object;
    representedObjectDidChange();
}

void KXCanvasRootLayerMixin::setRunningDisabled(bool disabled)
{
    if (rootOnly("setRunningDisabled:")) setRootLayerRunningDisabled(disabled);
}

void KXCanvasRootLayerMixin::setActiveLayer(KXCanvasSublayer* layer)
{
    if (rootOnly("setActiveLayer:")) root_->activeLayer = layer;
}

KXCanvasSublayer* KXCanvasRootLayerMixin::activeLayer() const
{
    if (!root_) {
        reportUnrecognizedOperation("activeLayer");
        return nullptr;
    }
    return root_->activeLayer.get();
}

void KXCanvasRootLayerMixin::contextWillChange()
{
    // The root stops before passing the notification on, so the sublayers hear that running ends
    // before they hear that the context changes.
    if (root_) {
        setRootLayerActive(false);
        stopObservingRenderingViewNotifications();
    }
    KXAbstractCompositeCanvasLayer::contextWillChange();
}

void KXCanvasRootLayerMixin::contextDidChange()
{
    if (root_) observeRenderingViewNotifications();
    KXAbstractCompositeCanvasLayer::contextDidChange();
    // Activation comes last, the reverse of contextWillChange(): the sublayers learn of the new
    // context before they are told to start running in it.
    if (root_) activateRootLayerIfNeeded();
}

void KXCanvasRootLayerMixin::representedObjectWillChange()
{
    if (root_) setRootLayerActive(false);
    KXAbstractCompositeCanvasLayer::representedObjectWillChange();
}

void KXCanvasRootLayerMixin::representedObjectDidChange()
{
    KXAbstractCompositeCanvasLayer::representedObjectDidChange();
    // Waits until the sublayers know the new object, so that didStartRunning() does not find them
    // still set up for the old one.
    if (root_) activateRootLayerIfNeeded();
}

// MARK: Sublayer-tree changes

void KXCanvasRootLayerMixin::sublayerTreeDidChange()
{
    if (!rootOnly("sublayerTreeDidChange")) return;
    if (root_->treeNotificationsDelay > 0) {
        ++root_->pendingTreeNotifications;
        return;
    }
    if (KXCanvasSublayer* active = root_->activeLayer.get()) {
        // A layer that was removed has no parent, and one moved elsewhere leads to another root or
        // to none. In each case it must stop being this root's active layer.
        KXCanvasSuperlayer* parent = active->parentLayer();
        if (!parent || parent->rootLayer() != this) root_->activeLayer = nullptr;
    }
    // The change may have added or removed the one layer that implements an action, so
    // availability has to be worked out again even when the active layer stays.
    if (root_->registry) root_->registry->invalidateActionSelectorAvailability();
}

bool KXCanvasRootLayerMixin::areSublayerTreeNotificationsDelayed() const
{
    return root_ && root_->treeNotificationsDelay > 0;
}

void KXCanvasRootLayerMixin::beginSublayerTreeChanging()
{
    // Calls nest. With two begins, three tree changes and two ends, the delay goes 1, 2, 1, 0; the
    // three changes only raise the pending count, and the second end sends a single
    // sublayerTreeDidChange().
    if (rootOnly("beginSublayerTreeChanging")) ++root_->treeNotificationsDelay;
}

void KXCanvasRootLayerMixin::endSublayerTreeChanging()
{
    // An end without its begin must not wrap the count, which would hold every later
    // notification back for good.
    if (!rootOnly("endSublayerTreeChanging") || root_->treeNotificationsDelay == 0) return;
    if (--root_->treeNotificationsDelay > 0) return;
    // The count is emptied before the call, so changes made in answer to it are not mixed up with
    // the batch just finished.
    uint32_t pending = std::exchange(root_->pendingTreeNotifications, 0);
    if (pending != 0) sublayerTreeDidChange();
}

// MARK: Activity and running

bool KXCanvasRootLayerMixin::isRootLayerActive() const { return root_ && root_->isActive; }

bool KXCanvasRootLayerMixin::isRootLayerRunningInWindow() const { return root_ && root_->isRunningInWindow; }

// The context and the object may arrive in either order: the first finds the other missing and
// does nothing, the second activates the root.
void KXCanvasRootLayerMixin::activateRootLayerIfNeeded()
{
    if (root_->context && root_->representedObject) setRootLayerActive(true);
}

// Goes down in the order window running, running, inactive, and comes up in the reverse order. An
// active root whose view is already in a window runs there at once; otherwise it waits for the
// view to be mounted.
void KXCanvasRootLayerMixin::setRootLayerActive(bool active)
{
    if (root_->isActive == active) return;
    setRootLayerRunningInWindow(false);
    setRootLayerObservesViewMountNotifications(false);
    // Sent while isActive is still true, so a layer asking isRunning() during willStopRunning() is
    // told yes.
    if (root_->isActive) rootLayerNotifyWillStopRunning();
    root_->isActive = active;
    if (!active) return;
    rootLayerNotifyDidStartRunning();
    plat::View* view = renderingView();
    if (view && view->window())
        setRootLayerRunningInWindow(true);
    else
        setRootLayerObservesViewMountNotifications(true);
}

void KXCanvasRootLayerMixin::setRootLayerRunningInWindow(bool flag)
{
    if (root_->isRunningInWindow == flag) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    if (root_->isRunningInWindow) {
        // Removal uses the view noted at registration, because renderingView() may answer a
        // different one by now.
        center.removeObserver(this, KXViewWillUnmountFromWindowNotification, root_->unmountObservedView);
        root_->unmountObservedView = nullptr;
        rootLayerNotifyWillStopRunningInWindow();
    }
    // The flag changes after the stop notification and before the start one, so layers that hear
    // either of them find isRunningInWindow() true.
    root_->isRunningInWindow = flag;
    if (!flag) return;
    rootLayerNotifyDidStartRunningInWindow();
    if (plat::View* view = renderingView()) {
        root_->unmountObservedView = view;
        center.addObserver(
            this, [this](const plat::Notification&) { rootLayerViewWillUnmountFromWindow(); },
            KXViewWillUnmountFromWindowNotification, view);
    }
}

// Takes turns with the unmount observer: this one serves an active root that waits for a window,
// the other a root that runs in one.
void KXCanvasRootLayerMixin::setRootLayerObservesViewMountNotifications(bool flag)
{
    if (root_->observesViewMountNotifications == flag) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    if (root_->observesViewMountNotifications) {
        center.removeObserver(this, KXViewDidMountIntoWindowNotification, root_->mountObservedView);
        root_->mountObservedView = nullptr;
    }
    root_->observesViewMountNotifications = flag;
    if (!flag) return;
    if (plat::View* view = renderingView()) {
        root_->mountObservedView = view;
        center.addObserver(
            this, [this](const plat::Notification&) { rootLayerViewDidMountIntoWindow(); },
            KXViewDidMountIntoWindowNotification, view);
    }
}

void KXCanvasRootLayerMixin::rootLayerViewDidMountIntoWindow()
{
    plat::Ref<KXCanvasRootLayerMixin> self(this);
    // Ends the wait first; entering the running state then registers for the unmount, so the view
    // can be mounted and unmounted again and again.
    setRootLayerObservesViewMountNotifications(false);
    setRootLayerRunningInWindow(true);
}

void KXCanvasRootLayerMixin::rootLayerViewWillUnmountFromWindow()
{
    plat::Ref<KXCanvasRootLayerMixin> self(this);
    // The root stays active here: the layers lose the window state but go on running, and the
    // mount observer brings the window state back.
    setRootLayerRunningInWindow(false);
    setRootLayerObservesViewMountNotifications(true);
}

// The notify helpers keep silent while the mask is set, so it is raised after the stop
// notifications and lowered before the start ones; the other order would swallow them. Example: a
// root running in a window is disabled and sends both stops. If the view is unmounted meanwhile,
// that passes in silence, and enabling sends didStartRunning() alone.
void KXCanvasRootLayerMixin::setRootLayerRunningDisabled(bool disabled)
{
    if (root_->isRunningDisabled == disabled) return;
    if (disabled) {
        if (root_->isRunningInWindow) rootLayerNotifyWillStopRunningInWindow();
        if (root_->isActive) rootLayerNotifyWillStopRunning();
        root_->isRunningDisabled = true;
        return;
    }
    root_->isRunningDisabled = false;
    if (root_->isActive) rootLayerNotifyDidStartRunning();
    if (root_->isRunningInWindow) rootLayerNotifyDidStartRunningInWindow();
}

void KXCanvasRootLayerMixin::rootLayerNotifyDidStartRunning()
{
    // While running is disabled the layers have already been told to stop, or were never started,
    // so this and the three helpers below send nothing.
    if (!root_->isRunningDisabled) didStartRunning();
}

void KXCanvasRootLayerMixin::rootLayerNotifyWillStopRunning()
{
    if (!root_->isRunningDisabled) willStopRunning();
}

void KXCanvasRootLayerMixin::rootLayerNotifyDidStartRunningInWindow()
{
    if (!root_->isRunningDisabled) didStartRunningInWindow();
}

void KXCanvasRootLayerMixin::rootLayerNotifyWillStopRunningInWindow()
{
    if (!root_->isRunningDisabled) willStopRunningInWindow();
}

void KXCanvasRootLayerMixin::observeRenderingViewNotifications()
{
    plat::View* view = renderingView();
    // Without a view the flag stays false, and stopObservingRenderingViewNotifications() has
    // nothing to undo.
    if (!view) return;
    root_->transformObservedView = view;
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { renderingViewTransformDidChange(); },
        KXViewDidChangeUserSpaceToViewSpaceTransformNotification, view);
    root_->observesRenderingViewNotifications = true;
}

void KXCanvasRootLayerMixin::stopObservingRenderingViewNotifications()
{
    if (!root_->observesRenderingViewNotifications) return;
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXViewDidChangeUserSpaceToViewSpaceTransformNotification, root_->transformObservedView);
    root_->transformObservedView = nullptr;
    root_->observesRenderingViewNotifications = false;
}

// MARK: Hit-tested input

bool KXCanvasRootLayerMixin::locateEvent(plat::Event* event, plat::Point& point, bool& insideView) const
{
    plat::View* view = renderingView();
    // Both outputs keep their values when this answers false, so callers must not use them then.
    if (!view || !event) return false;
    point = view->convertPointFromView(event->locationInWindow(), nullptr);
    // Measured against the visible part of the view, not its whole bounds. A point outside is
    // still located; the layers receive insideView as false and decide for themselves.
    insideView = KXView::mouseInRect(point, view->visibleRect(), view->isFlipped());
    return true;
}

// The leaf comes back retained, so it survives a handler that takes it out of the tree. A null
// answer means no view, no event or no leaf hit.
plat::Ref<KXCanvasSublayer> KXCanvasRootLayerMixin::hitTestEvent(
    plat::Event* event, uint32_t clickCount, plat::Point& point, KXCanvasHitTestInfo& info) const
{
    bool insideView = false;
    if (!locateEvent(event, point, insideView)) return nullptr;
    auto* self = const_cast<KXCanvasRootLayerMixin*>(this);
    return self->hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        point, insideView, clickCount, static_cast<uint32_t>(event->modifierFlags()), &info);
}

void KXCanvasRootLayerMixin::dropActiveLayerUnless(KXCanvasSublayer* leaf)
{
    // A null leaf counts as a different one: pressing where nothing is hit also clears the active
    // layer.
    if (root_->activeLayer.get() != leaf) root_->activeLayer = nullptr;
}

// The common path of the events located in the rendering view: only a root takes them, and the
// leaf hit handles them; a leaf other than the active layer first clears it, for the events that
// do that.
template <class Handle>
bool KXCanvasRootLayerMixin::handleWithHitLeaf(
    const char* operation, plat::Event* event, bool usesClickCount, bool clearsActiveLayer, Handle&& handle)
{
    if (!rootOnly(operation)) return false;
    plat::Ref<KXCanvasRootLayerMixin> self(this);
    plat::Point point;
    KXCanvasHitTestInfo info;
    if (!renderingView() || !event) return false;
    // Scrolling and gestures are hit-tested as a single click; the event is asked for its count
    // just for mouse down and mouse up.
    const uint32_t clickCount = usesClickCount ? static_cast<uint32_t>(event->clickCount()) : 1u;
    plat::Ref<KXCanvasSublayer> leaf = hitTestEvent(event, clickCount, point, info);
    // Cleared before the leaf handles the event. Done afterwards, it could undo the choice of a
    // handler that makes another layer active.
    if (clearsActiveLayer) dropActiveLayerUnless(leaf.get());
    return leaf && handle(leaf.get(), point, info.get());
}

bool KXCanvasRootLayerMixin::handleMouseDown(plat::Event* event)
{
    return handleWithHitLeaf(
        "handleMouseDown:", event, true, true, [&](KXCanvasSublayer* leaf, plat::Point point, plat::Object* info) {
            return leaf->handleMouseDownAtPointEventHitTestInfo(point, event, info);
        });
}

bool KXCanvasRootLayerMixin::handleMouseUp(plat::Event* event)
{
    // The release is hit-tested afresh, so it may reach another leaf than the press did, and it
    // leaves the active layer as it is.
    return handleWithHitLeaf(
        "handleMouseUp:", event, true, false, [&](KXCanvasSublayer* leaf, plat::Point point, plat::Object* info) {
            return leaf->handleMouseUpAtPointEventHitTestInfo(point, event, info);
        });
}

bool KXCanvasRootLayerMixin::handleScrollWheel(plat::Event* event)
{
    return handleWithHitLeaf(
        "handleScrollWheel:", event, false, true, [&](KXCanvasSublayer* leaf, plat::Point point, plat::Object* info) {
            return leaf->handleScrollWheelAtPointEventHitTestInfo(point, event, info);
        });
}

bool KXCanvasRootLayerMixin::handleMagnificationGesture(plat::Event* event)
{
    // The point serves only to find the leaf; the gesture handlers receive the event and the
    // hit-test info.
    return handleWithHitLeaf("handleMagnificationGesture:", event, false, true,
        [&](KXCanvasSublayer* leaf, plat::Point point, plat::Object* info) {
            return leaf->handleMagnificationGestureWithEventHitTestInfo(event, info);
        });
}

bool KXCanvasRootLayerMixin::handleRotationGesture(plat::Event* event)
{
    return handleWithHitLeaf("handleRotationGesture:", event, false, true,
        [&](KXCanvasSublayer* leaf, plat::Point point, plat::Object* info) {
            return leaf->handleRotationGestureWithEventHitTestInfo(event, info);
        });
}

// The caller brings a point already in view coordinates, and the active layer is left alone, so
// asking for a cursor does not change where input goes. Null when no leaf is hit or the leaf has
// no cursor to offer.
plat::Ref<KXCursor> KXCanvasRootLayerMixin::cursorForPointInsideViewModifierFlagsEvent(
    plat::Point point, bool insideView, uint32_t modifierFlags, plat::Event* event)
{
    if (!rootOnly("cursorForPoint:insideView:modifierFlags:event:")) return nullptr;
    plat::Ref<KXCanvasRootLayerMixin> self(this);
    KXCanvasHitTestInfo info;
    plat::Ref<KXCanvasSublayer> leaf = hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        point, insideView, 1, modifierFlags, &info);
    if (!leaf) return nullptr;
    return leaf->cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
        point, insideView, modifierFlags, info.get(), event);
}

// MARK: Touches

bool KXCanvasRootLayerMixin::handleTouchesBegan(plat::Event* event)
{
    if (!rootOnly("handleTouchesBegan:")) return false;
    plat::Ref<KXCanvasRootLayerMixin> self(this);
    plat::Point point;
    KXCanvasHitTestInfo info;
    if (!renderingView() || !event) return false;
    plat::Ref<KXCanvasSublayer> leaf = hitTestEvent(event, 1, point, info);
    // The leaf under the first touch keeps the sequence until it ends or is cancelled. A later
    // touch that begins on another leaf, or on none, takes it away.
    if (leaf != gestureLayer_) {
        // The touches of the old leaf end here: it hears they are cancelled before the new leaf
        // hears anything.
        plat::Ref<KXCanvasSublayer> old = std::exchange(gestureLayer_, leaf);
        if (old) old->handleTouchesCancelledWithEventHitTestInfo(event, nullptr);
    }
    // Reads the member again instead of the leaf found above, since the cancelled handler could
    // have led to a change of it.
    if (root_->activeLayer != gestureLayer_) root_->activeLayer = nullptr;
    plat::Ref<KXCanvasSublayer> gesture = gestureLayer_;
    return gesture && gesture->handleTouchesBeganWithEventHitTestInfo(event, info.get());
}

bool KXCanvasRootLayerMixin::handleTouchesMoved(plat::Event* event)
{
    if (!rootOnly("handleTouchesMoved:")) return false;
    // Moves are not hit-tested: they follow the leaf where the touches began, and it gets no
    // hit-test info. The local reference holds it if its handler causes the member to be reset.
    plat::Ref<KXCanvasSublayer> gesture = gestureLayer_;
    return gesture && gesture->handleTouchesMovedWithEventHitTestInfo(event, nullptr);
}

bool KXCanvasRootLayerMixin::handleTouchesEnded(plat::Event* event)
{
    if (!rootOnly("handleTouchesEnded:")) return false;
    plat::Ref<KXCanvasSublayer> gesture = gestureLayer_;
    bool handled = gesture && gesture->handleTouchesEndedWithEventHitTestInfo(event, nullptr);
    // Forgets the leaf only if it is still the current one; a sequence begun from within the
    // handler keeps its own leaf.
    if (gestureLayer_ == gesture) gestureLayer_ = nullptr;
    return handled;
}

bool KXCanvasRootLayerMixin::handleTouchesCancelled(plat::Event* event)
{
    if (!rootOnly("handleTouchesCancelled:")) return false;
    plat::Ref<KXCanvasSublayer> gesture = gestureLayer_;
    bool handled = gesture && gesture->handleTouchesCancelledWithEventHitTestInfo(event, nullptr);
    // Compared again for the same reason as when touches end. With no sequence under way the
    // answer is simply false.
    if (gestureLayer_ == gesture) gestureLayer_ = nullptr;
    return handled;
}

// MARK: Offered events

void KXCanvasRootLayerMixin::handleMouseMoved(plat::Event* event)
{
    if (!rootOnly("handleMouseMoved:")) return;
    EventOffer offer { EventOffer::Kind::MouseMoved, event };
    // A move outside the visible area is still offered, with insideView false, which lets a layer
    // notice that the pointer has left.
    if (!locateEvent(event, offer.point, offer.insideView)) return;
    handleRootLayerEventOffer(offer);
}

bool KXCanvasRootLayerMixin::handleFlagsChanged(plat::Event* event)
{
    if (!rootOnly("handleFlagsChanged:")) return false;
    plat::View* view = renderingView();
    if (!view) return false;
    plat::Window* window = view->window();
    // The position is the pointer's current one, asked of the window and not of the event. Without
    // a window the point (0, 0) is converted instead.
    plat::Point mouse = window ? window->mouseLocationOutsideOfEventStream() : plat::Point {};
    EventOffer offer { EventOffer::Kind::FlagsChanged, event };
    offer.point = view->convertPointFromView(mouse, nullptr);
    return handleRootLayerEventOffer(offer);
}

bool KXCanvasRootLayerMixin::handleKeyEquivalent(plat::Event* event)
{
    // A plain composite treats this as an ordinary handler, whereas a root starts the walk through
    // its tree. The three handlers below make the same choice.
    if (!root_) return KXAbstractCompositeCanvasLayer::handleKeyEquivalent(event);
    return handleRootLayerEventOffer(EventOffer(EventOffer::Kind::KeyEquivalent, event));
}

bool KXCanvasRootLayerMixin::handleRawKeyDownEvent(plat::Event* event)
{
    if (!root_) return KXAbstractCompositeCanvasLayer::handleRawKeyDownEvent(event);
    return handleRootLayerEventOffer(EventOffer(EventOffer::Kind::RawKeyDown, event));
}

bool KXCanvasRootLayerMixin::handleRawKeyUpEvent(plat::Event* event)
{
    if (!root_) return KXAbstractCompositeCanvasLayer::handleRawKeyUpEvent(event);
    return handleRootLayerEventOffer(EventOffer(EventOffer::Kind::RawKeyUp, event));
}

bool KXCanvasRootLayerMixin::handleKeyEventSelector(plat::Sel selector)
{
    if (!root_) return KXAbstractCompositeCanvasLayer::handleKeyEventSelector(selector);
    EventOffer offer { EventOffer::Kind::KeyEventSelector };
    offer.selector = selector;
    return handleRootLayerEventOffer(offer);
}

bool KXCanvasRootLayerMixin::handleRootLayerEventOffer(const EventOffer& offer)
{
    plat::Ref<KXCanvasRootLayerMixin> self(this);
    // The active layer comes first wherever it sits in the tree. It is held here because its
    // handler may give up the active role.
    plat::Ref<KXCanvasSublayer> active = root_->activeLayer;
    if (active && handleEventOfferInCanvasLayer(offer, active.get())) return true;
    return handleEventOfferAndTraverseCanvasLayer(offer, this, true);
}

// Every leaf is offered the event before the composite holding it, the topmost first; the root
// itself never is.
bool KXCanvasRootLayerMixin::handleEventOfferAndTraverseCanvasLayer(
    const EventOffer& offer, KXCanvasSublayer* layer, bool isRootLayer)
{
    bool handled = false;
    if (auto* superlayer = plat::query<KXCanvasSuperlayer>(layer)) {
        // Example: the root holds leaf 0, composite 1 with leaves 1.0 and 1.1, and leaf 2. If all
        // decline, the order is 2, 1.1, 1.0, 1, 0; the first to accept ends the walk at every
        // level.
        for (size_t i = superlayer->numberOfSublayers(); i-- > 0 && !handled;) {
            // A handler may have removed sublayers, so the count is read again. If the one at
            // index 4 of five declines and two are gone afterwards, index 3 is skipped and the
            // walk goes on at 2.
            if (i >= superlayer->numberOfSublayers()) continue;
            plat::Ref<KXCanvasSublayer> sublayer(superlayer->sublayerAtIndex(i));
            if (sublayer) handled = handleEventOfferAndTraverseCanvasLayer(offer, sublayer.get(), false);
        }
    }
    // The root has to be left out: its own key handlers start this walk, so offering it the event
    // would recurse without end.
    if (isRootLayer || handled) return handled;
    return handleEventOfferInCanvasLayer(offer, layer);
}

bool KXCanvasRootLayerMixin::handleEventOfferInCanvasLayer(const EventOffer& offer, KXCanvasSublayer* layer)
{
    switch (offer.kind) {
    case EventOffer::Kind::MouseMoved:
        return layer->handleMouseMovedAtPointInsideViewEvent(offer.point, offer.insideView, offer.event);
    case EventOffer::Kind::FlagsChanged:
        return layer->handleFlagsChangedAtPoint(offer.event, offer.point);
    case EventOffer::Kind::RawKeyDown:
        return layer->handleRawKeyDownEvent(offer.event);
    case EventOffer::Kind::RawKeyUp:
        return layer->handleRawKeyUpEvent(offer.event);
    case EventOffer::Kind::KeyEquivalent:
        return layer->handleKeyEquivalent(offer.event);
    case EventOffer::Kind::KeyEventSelector:
        return layer->handleKeyEventSelector(offer.selector);
    }
    // Each kind returns above, so this is reached just for a value outside the enumeration, which
    // counts as declined.
    return false;
}

// MARK: Menu actions

KXCanvasActionRegistry* KXCanvasRootLayerMixin::canvasActionRegistry()
{
    return canvasActionRegistryCreateIfNeeded(true);
}

// With false, a caller can look for the registry without making one, and null then means that none
// has been needed yet.
KXCanvasActionRegistry* KXCanvasRootLayerMixin::canvasActionRegistryCreateIfNeeded(bool create)
{
    if (!rootOnly("canvasActionRegistryCreateIfNeeded:")) return nullptr;
    if (!root_->registry && create) {
        root_->registry = plat::make<KXCanvasActionRegistry>();
        // The registry asks back through canvasActionRegistryIsAvailableActionSelector(), which is
        // why the destructor has to cut this link.
        root_->registry->setAvailabilityInformationSource(this);
    }
    return root_->registry.get();
}

void KXCanvasRootLayerMixin::registerSupportedActionSelector(plat::Sel selector)
{
    if (rootOnly("registerSupportedActionSelector:")) canvasActionRegistry()->registerSupportedActionSelector(selector);
}

bool KXCanvasRootLayerMixin::respondsToActionSelector(plat::Sel selector)
{
    if (!rootOnly("respondsToActionSelector:")) return false;
    return canvasActionRegistry()->isActionSelectorAvailable(selector);
}

bool KXCanvasRootLayerMixin::validateActionSelectorWithUserInterfaceItem(plat::Sel selector, plat::Object* item)
{
    if (!rootOnly("validateActionSelector:withUserInterfaceItem:")) return false;
    plat::Ref<KXCanvasSublayer> target(targetLayerForActionSelector(selector));
    if (!target) return false;
    static const plat::Sel validate("validateUserInterfaceItem:");
    // A target without validation of its own counts as willing, so the item is valid as soon as
    // some layer implements the action. Without a target it is not.
    if (!target->respondsToSelector(validate)) return true;
    return target->perform(validate, plat::Value(item)).asBool();
}

void KXCanvasRootLayerMixin::performActionSelectorWithSender(plat::Sel selector, plat::Object* sender)
{
    if (!rootOnly("performActionSelector:withSender:")) return;
    // Held during the call, as the action may remove its own target from the tree. An action that
    // finds no target is dropped silently.
    plat::Ref<KXCanvasSublayer> target(targetLayerForActionSelector(selector));
    if (target) target->perform(selector, plat::Value(sender));
}

bool KXCanvasRootLayerMixin::canvasActionRegistryIsAvailableActionSelector(KXCanvasActionRegistry*, plat::Sel selector)
{
    // Searches the tree as it stands at the time of the call; nothing found is remembered on this
    // side.
    return targetLayerForActionSelector(selector) != nullptr;
}

KXCanvasSublayer* KXCanvasRootLayerMixin::targetLayerForActionSelector(plat::Sel selector)
{
    if (!rootOnly("targetLayerForActionSelector:") || !selector) return nullptr;
    // The active layer is asked for itself alone and wins over layers lying above it. After that
    // the search covers the sublayers, so the root is no candidate by way of the tree.
    KXCanvasSublayer* active = root_->activeLayer.get();
    if (active && active->respondsToSelector(selector)) return active;
    return targetLayerForActionSelectorInCompositeLayer(selector, this);
}

// The deepest, topmost layer that implements the action: a composite only for what none of its
// sublayers implements.
KXCanvasSublayer* KXCanvasRootLayerMixin::targetLayerForActionSelectorInCompositeLayer(
    plat::Sel selector, KXCanvasSuperlayer* composite)
{
    for (size_t i = composite->numberOfSublayers(); i-- > 0;) {
        KXCanvasSublayer* sublayer = composite->sublayerAtIndex(i);
        if (!sublayer) continue;
        // The composite's contents are searched before the composite itself, but both before any
        // lower sublayer. A composite at index 2 that implements the action therefore wins over a
        // leaf at index 1.
        if (auto* superlayer = plat::query<KXCanvasSuperlayer>(sublayer))
            if (KXCanvasSublayer* target = targetLayerForActionSelectorInCompositeLayer(selector, superlayer))
                return target;
        if (sublayer->respondsToSelector(selector)) return sublayer;
    }
    // For a nested composite, null sends the caller on to ask that composite itself; from the
    // outermost call it means that no layer below the root implements the action.
    return nullptr;
}
