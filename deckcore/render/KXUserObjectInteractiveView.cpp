/*
 * Offers input events to a tree of canvas layers first and falls back to the plain view's
 * handling. The root layer and the hit tester are made on first request and take the user object
 * of that moment; later object changes are passed to whichever of them exists. The event methods
 * do not make a root: without one, or while it is not running, events go straight to the base
 * class. Pointer movement reaches both sides, and key equivalents have no fallback. Finding,
 * validating and performing layer actions needs only an existing root, not a running one.
 */
#include "deckcore/render/KXUserObjectInteractiveView.h"

#include "deckcore/canvas/KXCanvasActionRegistry.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXRootCanvasLayer.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/render/KXCursor.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/ui/Event.h"

QUOR_DEFINE_CLASS(KXUserObjectInteractiveView, "KXUserObjectInteractiveView",
    [](plat::Class& c) { c.adopt(KXCanvasLayerContext::protocol()); })

plat::Ref<KXUserObjectInteractiveView> KXUserObjectInteractiveView::create(plat::Rect frame)
{
    auto view = plat::make<KXUserObjectInteractiveView>();
    view->initWithFrame(frame);
    return view;
}

void KXUserObjectInteractiveView::initWithFrame(plat::Rect frame)
{
    // Goes through the virtual two-argument form, so a subclass that overrides that one also
    // covers plain creation.
    initWithFrameIgnoreCreateRootCanvasLayer(frame, false);
}

void KXUserObjectInteractiveView::initWithFrameIgnoreCreateRootCanvasLayer(
    plat::Rect frame, bool ignoreCreateRootCanvasLayer)
{
    KXUserObjectView::initWithFrame(frame);
    ignoreCreateRootCanvasLayer_ = ignoreCreateRootCanvasLayer;
}

KXUserObjectInteractiveView::KXUserObjectInteractiveView() = default;

KXUserObjectInteractiveView::~KXUserObjectInteractiveView()
{
    // The tree never retains its context: it must not outlive the view as its context.
    if (rootLayer_) rootLayer_->setContext(nullptr);
    // The hit tester is reference-counted too, so another holder could keep it after this view has
    // gone.
    if (hitTester_) hitTester_->setCanvasLayerContext(nullptr);
}

// MARK: The canvas tree

KXCanvasRootLayerMixin* KXUserObjectInteractiveView::rootCanvasLayer()
{
    if (!rootLayer_) {
        rootLayer_ = createRootCanvasLayer();
        // The root is stored before it is set up, so an override of the setup that asks for
        // rootCanvasLayer() gets this root instead of making a second one. If creation answers
        // null, setup is skipped and the next request tries again.
        if (rootLayer_) setupRootCanvasLayer(rootLayer_.get());
    }
    return rootLayer_.get();
}

plat::Ref<KXCanvasRootLayerMixin> KXUserObjectInteractiveView::createRootCanvasLayer()
{
    return plat::make<KXRootCanvasLayer>();
}

void KXUserObjectInteractiveView::setupRootCanvasLayer(KXCanvasRootLayerMixin* layer)
{
    layer->setContext(this);
    layer->setRepresentedObject(userObject());
}

void KXUserObjectInteractiveView::setUserObject(KXUserObject* object)
{
    KXUserObjectView::setUserObject(object);
    // Only parts that already exist are told. One made later reads userObject() when it is set up,
    // so the base class must have stored the object by then.
    if (rootLayer_) rootLayer_->setRepresentedObject(object);
    if (hitTester_) hitTester_->setRootNode(object);
}

KXCanvasHitTester* KXUserObjectInteractiveView::canvasHitTester() const
{
    if (!hitTester_) {
        // Made on first use, also from the const question of the canvas layers.
        auto* self = const_cast<KXUserObjectInteractiveView*>(this);
        // Creation is virtual, so a subclass can supply its own tester. The context and root node
        // are set here rather than in the factory, so an override need not do it.
        self->hitTester_ = self->createCanvasHitTester();
        if (hitTester_) {
            hitTester_->setCanvasLayerContext(self);
            hitTester_->setRootNode(userObject());
        }
    }
    return hitTester_.get();
}

plat::Ref<KXCanvasHitTester> KXUserObjectInteractiveView::createCanvasHitTester()
{
    return plat::make<KXCanvasHitTester>(hitTestingInterface_);
}

void KXUserObjectInteractiveView::setHitTestingInterface(const plat::Protocol* interface)
{
    // Compared before the field is overwritten; afterwards the two would always be equal.
    const bool changed = !KXProtocolsEqual(interface, hitTestingInterface_);
    hitTestingInterface_ = interface;
    // The field is already updated here, so a tester made by this very call starts with the new
    // interface, while an existing one is switched by the setter. The change hook runs last and
    // finds view and tester in agreement.
    if (KXCanvasHitTester* tester = canvasHitTester()) tester->setHitTestingInterface(interface);
    if (changed) didChangeHitTestingInterface();
}

// Tests the field instead of calling rootCanvasLayer(), so asking does not create a root.
bool KXUserObjectInteractiveView::rootIsRunning() const { return rootLayer_ && rootLayer_->isRunning(); }

// MARK: Input

void KXUserObjectInteractiveView::mouseDown(plat::Event* event)
{
    // The root is asked only while it runs, and the base class sees the event only if the root did
    // not take it. Most of the handlers below follow this pattern.
    if (!(rootIsRunning() && rootLayer_->handleMouseDown(event))) KXUserObjectView::mouseDown(event);
}

void KXUserObjectInteractiveView::mouseUp(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleMouseUp(event))) KXUserObjectView::mouseUp(event);
}

void KXUserObjectInteractiveView::scrollWheel(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleScrollWheel(event))) KXUserObjectView::scrollWheel(event);
}

void KXUserObjectInteractiveView::mouseMoved(plat::Event* event) { handleMouseMoved(event); }

void KXUserObjectInteractiveView::handleMouseMoved(plat::Event* event)
{
    // Movement is not consumed: the root gives no answer that is looked at here, and the base
    // class is told in every case.
    if (rootIsRunning()) rootLayer_->handleMouseMoved(event);
    KXUserObjectView::handleMouseMoved(event);
}

void KXUserObjectInteractiveView::magnifyWithEvent(plat::Event* event)
{
    // Within one gesture the first recognised kind names it until the gesture ends.
    if (gestureName_.empty()) gestureName_ = "zoom";
    if (!(rootIsRunning() && rootLayer_->handleMagnificationGesture(event))) KXUserObjectView::magnifyWithEvent(event);
}

void KXUserObjectInteractiveView::rotateWithEvent(plat::Event* event)
{
    // A gesture that began as a zoom keeps the name "zoom" when a rotation event follows, yet that
    // event still goes to the rotation handler. The name is set even if the root declines the
    // event.
    if (gestureName_.empty()) gestureName_ = "rotate";
    if (!(rootIsRunning() && rootLayer_->handleRotationGesture(event))) KXUserObjectView::rotateWithEvent(event);
}

void KXUserObjectInteractiveView::beginGestureWithEvent(plat::Event* event)
{
    // Clearing at the start as well as at the end keeps a name left by a gesture whose end never
    // arrived from sticking to the next one.
    gestureName_.clear();
    KXUserObjectView::beginGestureWithEvent(event);
}

void KXUserObjectInteractiveView::endGestureWithEvent(plat::Event* event)
{
    gestureName_.clear();
    KXUserObjectView::endGestureWithEvent(event);
}

void KXUserObjectInteractiveView::touchesBeganWithEvent(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleTouchesBegan(event))) KXUserObjectView::touchesBeganWithEvent(event);
}

void KXUserObjectInteractiveView::touchesMovedWithEvent(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleTouchesMoved(event))) KXUserObjectView::touchesMovedWithEvent(event);
}

void KXUserObjectInteractiveView::touchesEndedWithEvent(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleTouchesEnded(event))) KXUserObjectView::touchesEndedWithEvent(event);
}

void KXUserObjectInteractiveView::touchesCancelledWithEvent(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleTouchesCancelled(event)))
        KXUserObjectView::touchesCancelledWithEvent(event);
}

void KXUserObjectInteractiveView::keyDown(plat::Event* event)
{
    // One key press is one change of the content, processed at its end.
    beginContentChangeAccumulation();
    // Reset before the event is passed on, so that a didHandleKeyEvent() call made during handling
    // still counts afterwards and isKeyEventHandled() speaks of the latest key press.
    keyEventHandled_ = false;
    if (!(rootIsRunning() && rootLayer_->handleRawKeyDownEvent(event))) KXUserObjectView::keyDown(event);
    endContentChangeAccumulation();
}

void KXUserObjectInteractiveView::keyUp(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleRawKeyUpEvent(event))) KXUserObjectView::keyUp(event);
}

void KXUserObjectInteractiveView::flagsChanged(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleFlagsChanged(event))) KXUserObjectView::flagsChanged(event);
}

bool KXUserObjectInteractiveView::performKeyEquivalent(plat::Event* event)
{
    beginContentChangeAccumulation();
    // The result is kept so that the accumulation is closed before returning, whether or not the
    // root took the key. Unlike keyDown, this leaves the handled flag alone.
    const bool handled = rootIsRunning() && rootLayer_->handleKeyEquivalent(event);
    endContentChangeAccumulation();
    return handled;
}

void KXUserObjectInteractiveView::doCommandBySelector(const plat::Sel& selector)
{
    // respondsToSelector also answers true for actions of the layers, hence the second test: this
    // branch is for commands the view has and the layers do not. A command both implement goes to
    // the root first and reaches the base class only if the root declines or is not running.
    if (respondsToSelector(selector) && !(rootLayer_ && rootLayer_->respondsToActionSelector(selector))) {
        KXUserObjectView::doCommandBySelector(selector);
        return;
    }
    if (!handleKeyEventSelector(selector)) KXUserObjectView::doCommandBySelector(selector);
}

bool KXUserObjectInteractiveView::handleKeyEventSelector(const plat::Sel& selector)
{
    return rootIsRunning() && rootLayer_->handleKeyEventSelector(selector);
}

void KXUserObjectInteractiveView::updateCursorAtPointInsideModifierFlagsEvent(
    plat::Point point, bool inside, uint64_t flags, plat::Event* event)
{
    plat::Ref<KXCursor> cursor;
    if (rootIsRunning()) cursor = rootLayer_->cursorForPointInsideViewModifierFlagsEvent(point, inside, flags, event);
    // Covers both a root that is not running and one that has no cursor for the point.
    if (!cursor) cursor = KXCursor::defaultCursor();
    if (cursor) cursor->set();
}

void KXUserObjectInteractiveView::postDrawContentRect(plat::Rect rect)
{
    // Drawing asks only for an existing root, so one that is not running is still told to render.
    if (rootLayer_) rootLayer_->renderRect(rect);
}

// MARK: Actions the layers implement

bool KXUserObjectInteractiveView::respondsToSelector(const plat::Sel& selector) const
{
    if (KXUserObjectView::respondsToSelector(selector)) return true;
    return rootLayer_ && rootLayer_->respondsToActionSelector(selector);
}

bool KXUserObjectInteractiveView::tryToPerformWith(const plat::Sel& selector, const plat::Value& argument)
{
    // The base class version is named on purpose: the override would also say yes for layer
    // actions and send them to the base class. The view's own implementation wins here, whereas
    // doCommandBySelector lets the layers go first.
    if (KXUserObjectView::respondsToSelector(selector)) return KXUserObjectView::tryToPerformWith(selector, argument);
    if (rootLayer_ && rootLayer_->respondsToActionSelector(selector)) {
        rootLayer_->performActionSelectorWithSender(selector, argument.asObject());
        return true;
    }
    return KXUserObjectView::tryToPerformWith(selector, argument);
}

bool KXUserObjectInteractiveView::validateActionSelector(const plat::Sel& selector, plat::Object* item)
{
    // Answers for the layers only; without a root every action is invalid, including those the
    // view itself implements.
    return rootLayer_ && rootLayer_->validateActionSelectorWithUserInterfaceItem(selector, item);
}
