#include "deckcore/canvas/KXUserObjectInteractiveView.h"

#include "deckcore/canvas/KXCanvasActionRegistry.h"
#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXRootCanvasLayer.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/ui/Event.h"
#include "platform/ui/MenuShortcutSource.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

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
    if (hitTester_) hitTester_->setCanvasLayerContext(nullptr);
}

// MARK: The canvas tree

KXCanvasRootLayerMixin* KXUserObjectInteractiveView::rootCanvasLayerCreateIfNeeded(bool create)
{
    // Views made only to draw never have a tree: their events go straight to the base class.
    if (!rootLayer_ && create && !ignoreCreateRootCanvasLayer_) {
        rootLayer_ = createRootCanvasLayer();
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
    if (rootLayer_) rootLayer_->setRepresentedObject(object);
    if (hitTester_) hitTester_->setRootNode(object);
}

KXCanvasHitTester* KXUserObjectInteractiveView::canvasHitTester() const
{
    if (!hitTester_) {
        // Made on first use, also from the const question of the canvas layers.
        auto* self = const_cast<KXUserObjectInteractiveView*>(this);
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
    const bool changed = !KXProtocolsEqual(interface, hitTestingInterface_);
    hitTestingInterface_ = interface;
    if (KXCanvasHitTester* tester = canvasHitTester()) tester->setHitTestingInterface(interface);
    if (changed) didChangeHitTestingInterface();
}

bool KXUserObjectInteractiveView::rootIsRunning() const { return rootLayer_ && rootLayer_->isRunning(); }

KXActionExecutionManager* KXUserObjectInteractiveView::actionExecutionManager() const
{
    auto* document = plat::query<KXStackDocument>(userObject() ? userObject()->document() : nullptr);
    return document ? document->actionExecutionManager() : nullptr;
}

plat::Object* KXUserObjectInteractiveView::actionExecutionContext() const
{
    auto* document = plat::query<KXStackDocument>(userObject() ? userObject()->document() : nullptr);
    return document ? KXActionExecutionContextObject(document->actionExecutionContext()) : nullptr;
}

bool KXUserObjectInteractiveView::isSlideshowRunning() const
{
    auto* context = KXCanvasActionExecutionContext::of(actionExecutionContext());
    return context && context->isSlideshow();
}

// MARK: Input

void KXUserObjectInteractiveView::mouseDown(plat::Event* event)
{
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
    if (rootIsRunning()) rootLayer_->handleMouseMoved(event);
    KXUserObjectView::handleMouseMoved(event);
}

void KXUserObjectInteractiveView::magnifyWithEvent(plat::Event* event)
{
    // The first kind seen names the gesture, and the other kind is dropped until every sequence
    // has ended: a pinch that also turns a little does not rotate the object.
    if (gestureName_.empty()) gestureName_ = "zoom";
    if (gestureName_ != "zoom") return;
    ++countOfZoomEvents_;
    if (rootIsRunning()) rootLayer_->handleMagnificationGesture(event);
}

void KXUserObjectInteractiveView::rotateWithEvent(plat::Event* event)
{
    if (gestureName_.empty()) gestureName_ = "rotate";
    if (gestureName_ != "rotate") return;
    ++countOfRotateEvents_;
    if (rootIsRunning()) rootLayer_->handleRotationGesture(event);
}

void KXUserObjectInteractiveView::swipeWithEvent(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleSwipeGesture(event))) KXUserObjectView::swipeWithEvent(event);
}

void KXUserObjectInteractiveView::beginGestureWithEvent(plat::Event* event)
{
    // A new outermost sequence starts without a kind, whatever came outside any sequence.
    if (numberOfCurrentGestures_++ == 0) {
        gestureName_.clear();
        countOfZoomEvents_ = 0;
        countOfRotateEvents_ = 0;
    }
    KXUserObjectView::beginGestureWithEvent(event);
}

void KXUserObjectInteractiveView::endGestureWithEvent(plat::Event* event)
{
    // The toolkit may end a gesture it never began for us (a pinch begun over another window).
    if (numberOfCurrentGestures_ > 0) --numberOfCurrentGestures_;
    if (numberOfCurrentGestures_ == 0) {
        gestureName_.clear();
        countOfZoomEvents_ = 0;
        countOfRotateEvents_ = 0;
    }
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

bool KXUserObjectInteractiveView::isMenuShortcutEvent(plat::Event* event)
{
    // Key events carry the characters of the key with Shift applied and Control and Option not,
    // which is what a menu item's key equivalent names.
    return event && plat::MenuShortcutSource::isShortcut(event->characters(), event->modifierFlags());
}

void KXUserObjectInteractiveView::keyDown(plat::Event* event)
{
    if (!event) return;
    plat::Ref<plat::Object> keep(this);
    plat::Ref<plat::Event> keepEvent(event);
    // One key press is one change of the content, processed at its end.
    beginContentChangeAccumulation();
    // A key mapped to actions runs them and goes no further: not to the key bindings, not to the
    // menus.
    keyEventHandled_ = rootIsRunning() && rootLayer_->handleRawKeyDownEvent(event);
    // A menu's key is left to the menus; during a slideshow Return and Escape are the
    // slideshow's, so no key is interpreted as a command (no default button, no cancel).
    if (!keyEventHandled_ && !isMenuShortcutEvent(event) && !isSlideshowRunning()) interpretKeyEvents({ event });
    if (!keyEventHandled_) {
        const bool wasWithin = isWithinDefaultKeyDownImplementation_;
        isWithinDefaultKeyDownImplementation_ = true;
        KXUserObjectView::keyDown(event);
        isWithinDefaultKeyDownImplementation_ = wasWithin;
    }
    endContentChangeAccumulation();
}

void KXUserObjectInteractiveView::keyUp(plat::Event* event)
{
    if (!(rootIsRunning() && rootLayer_->handleRawKeyUpEvent(event))) KXUserObjectView::keyUp(event);
}

void KXUserObjectInteractiveView::flagsChanged(plat::Event* event)
{
    if (rootIsRunning()) rootLayer_->handleFlagsChanged(event);
}

bool KXUserObjectInteractiveView::performKeyEquivalent(plat::Event* event)
{
    // The base class's key-down passing a key on must not run the key's actions a second time.
    if (isWithinDefaultKeyDownImplementation_) return false;
    plat::Ref<plat::Object> keep(this);
    beginContentChangeAccumulation();
    const bool handled = rootIsRunning() && rootLayer_->handleKeyEquivalent(event);
    endContentChangeAccumulation();
    return handled;
}

void KXUserObjectInteractiveView::doCommandBySelector(const plat::Sel& selector)
{
    if (respondsToSelector(selector)) {
        tryToPerformWith(selector, plat::Value(static_cast<const plat::Object*>(nullptr)));
        return;
    }
    if (handleKeyEventSelector(selector)) didHandleKeyEvent();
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
    if (!cursor) cursor = KXCursor::defaultCursor();
    if (cursor) cursor->set();
}

void KXUserObjectInteractiveView::postDrawContentRect(plat::Rect rect)
{
    if (rootLayer_) rootLayer_->renderRect(rect);
}

// MARK: Actions the layers implement

namespace {

const plat::Sel& pasteSelector()
{
    static const plat::Sel paste("paste:");
    return paste;
}

// The painting tools' pasteboard type of an image region (a selection of painted pixels).
constexpr const char* kArchivedImageRegionType = "BTArchivedImageRegionPboardType";

} // namespace

bool KXUserObjectInteractiveView::respondsToSelector(const plat::Sel& selector) const
{
    // Paste is the layers' alone: the view pastes only what a layer takes.
    if (selector == pasteSelector()) return rootLayer_ && rootLayer_->respondsToActionSelector(selector);
    if (KXUserObjectView::respondsToSelector(selector)) return true;
    return rootLayer_ && rootLayer_->respondsToActionSelector(selector);
}

bool KXUserObjectInteractiveView::tryToPerformWith(const plat::Sel& selector, const plat::Value& argument)
{
    if (selector == pasteSelector()) {
        paste(argument.isObject() ? argument.asObject() : nullptr);
        return true;
    }
    if (KXUserObjectView::respondsToSelector(selector)) return KXUserObjectView::tryToPerformWith(selector, argument);
    if (rootLayer_ && rootLayer_->respondsToActionSelector(selector)) {
        rootLayer_->performActionSelectorWithSender(selector, argument.asObject());
        return true;
    }
    return KXUserObjectView::tryToPerformWith(selector, argument);
}

bool KXUserObjectInteractiveView::validateActionSelector(const plat::Sel& selector, plat::Object* item)
{
    if (selector == pasteSelector() && !(rootLayer_ && rootLayer_->respondsToActionSelector(selector))) {
        plat::WindowController* controller = window() ? window()->windowController() : nullptr;
        return controller && controller->validateUserInterfaceItem(selector);
    }
    return rootLayer_ && rootLayer_->validateActionSelectorWithUserInterfaceItem(selector, item);
}

void KXUserObjectInteractiveView::paste(plat::Object* sender)
{
    plat::Pasteboard* general = plat::Pasteboard::generalPasteboard();
    if (rootLayer_ && rootLayer_->respondsToActionSelector(pasteSelector()) && general
        && general->availableTypeFromArray({ kArchivedImageRegionType })) {
        plat::Ref<KXCanvasRootLayerMixin> root(rootLayer_);
        root->performActionSelectorWithSender(pasteSelector(), this);
        return;
    }
    plat::WindowController* controller = window() ? window()->windowController() : nullptr;
    if (controller && controller->respondsToSelector(pasteSelector()))
        controller->perform(pasteSelector(), plat::Value(static_cast<const plat::Object*>(sender)));
}
