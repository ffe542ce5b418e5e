// A user object view that takes input through a tree of canvas layers: it is the context of its
// tree (KXCanvasLayerContext), owns the root layer and the hit tester, and passes mouse, scroll,
// touch, gesture and key events to the root while the root runs, falling back to its own
// handling when the root declines them. Menu actions that the view does not implement itself
// reach the layers that do.
//
// A key goes to the root first (mapped keys run their objects' actions there); a key the root
// does not take and that is no menu item's key equivalent (plat::MenuShortcutSource) goes through
// the key bindings (Return insertNewline:, Escape cancelOperation:, ...) unless a slideshow runs;
// what is still not handled reaches the base class. Within one gesture sequence (begin ... end,
// possibly nested) only the first kind of gesture seen, pinch or rotation, is handled.
//
//   view->setUserObject(card);
//   view->rootCanvasLayer()->addSublayer(interactionLayer);
//
// Main thread only.
#pragma once

#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/render/KXUserObjectView.h"

class KXCanvasRootLayerMixin;
class KXCard;
class KXCardView;

// What the owner of a card view hears about card changes; both optional.
class KXCardViewDelegate {
public:
    virtual ~KXCardViewDelegate() = default;
    virtual void cardViewWillSetCard(KXCardView*, KXCard*) { }
    virtual void cardViewDidSetCard(KXCardView*, KXCard*) { }
};

class KXUserObjectInteractiveView : public KXUserObjectView, public KXCanvasLayerContext {
    QUOR_OBJECT(KXUserObjectInteractiveView, KXUserObjectView)
public:
    static plat::Ref<KXUserObjectInteractiveView> create(plat::Rect frame);
    void initWithFrame(plat::Rect frame) override;
    // With `ignoreCreateRootCanvasLayer`, the view makes no root until one is asked for.
    virtual void initWithFrameIgnoreCreateRootCanvasLayer(plat::Rect frame, bool ignoreCreateRootCanvasLayer);

    KXCardViewDelegate* delegate() const { return delegate_; }
    void setDelegate(KXCardViewDelegate* delegate) { delegate_ = delegate; }

    // MARK: KXCanvasLayerContext
    plat::View* renderingView() const override { return const_cast<KXUserObjectInteractiveView*>(this); }
    // Made on first use (createCanvasHitTester), with this view as context and the user object as
    // root node.
    KXCanvasHitTester* canvasHitTester() const override;
    // The user object's document's; null without a document.
    KXActionExecutionManager* actionExecutionManager() const override;
    plat::Object* actionExecutionContext() const override;

    // MARK: The canvas tree
    // Made on first use (createRootCanvasLayer, then setupRootCanvasLayer); never for a view made
    // with `ignoreCreateRootCanvasLayer`.
    KXCanvasRootLayerMixin* rootCanvasLayer() { return rootCanvasLayerCreateIfNeeded(true); }
    // Without `create`, the current root or null.
    KXCanvasRootLayerMixin* rootCanvasLayerCreateIfNeeded(bool create);
    virtual plat::Ref<KXCanvasRootLayerMixin> createRootCanvasLayer();
    // Gives the root this view as context and the user object as represented object.
    virtual void setupRootCanvasLayer(KXCanvasRootLayerMixin* layer);
    // A new hit tester for the view's hit-testing interface.
    virtual plat::Ref<KXCanvasHitTester> createCanvasHitTester();
    // Passes the interface to the hit tester (made when needed); didChangeHitTestingInterface
    // follows when it differs from the previous one.
    void setHitTestingInterface(const plat::Protocol* interface);
    const plat::Protocol* hitTestingInterface() const { return hitTestingInterface_; }
    virtual void didChangeHitTestingInterface() { }

    void setUserObject(KXUserObject* object) override;

    // MARK: Input
    void mouseDown(plat::Event* event) override;
    void mouseUp(plat::Event* event) override;
    void scrollWheel(plat::Event* event) override;
    void mouseMoved(plat::Event* event) override;
    // Pinches and rotations of a kind other than the sequence's first are dropped, and so is
    // what the root does not take.
    void magnifyWithEvent(plat::Event* event) override;
    void rotateWithEvent(plat::Event* event) override;
    void swipeWithEvent(plat::Event* event) override;
    // Sequences nest; an end without a begin is ignored.
    void beginGestureWithEvent(plat::Event* event) override;
    void endGestureWithEvent(plat::Event* event) override;
    void touchesBeganWithEvent(plat::Event* event) override;
    void touchesMovedWithEvent(plat::Event* event) override;
    void touchesEndedWithEvent(plat::Event* event) override;
    void touchesCancelledWithEvent(plat::Event* event) override;
    // Inside one content-change accumulation: the root; else, unless the key is a menu
    // shortcut or a slideshow runs, the key bindings; else, still not handled, the base class.
    void keyDown(plat::Event* event) override;
    void keyUp(plat::Event* event) override;
    // The root only.
    void flagsChanged(plat::Event* event) override;
    // The root's answer, except while the base class's key-down runs (the platform's views have
    // no key equivalents of their own: false then).
    virtual bool performKeyEquivalent(plat::Event* event);
    // A command the view (or a canvas layer's action) implements is performed; else the root
    // may take it, which marks the key handled.
    void doCommandBySelector(const plat::Sel& selector) override;
    void handleMouseMoved(plat::Event* event) override;
    // The name of the gesture being handled ("zoom", "rotate"), empty outside one.
    const std::string& handledGestureName() const { return gestureName_; }
    unsigned numberOfCurrentGestures() const { return numberOfCurrentGestures_; }
    unsigned countOfZoomEvents() const { return countOfZoomEvents_; }
    unsigned countOfRotateEvents() const { return countOfRotateEvents_; }
    // Set while the base class's key-down runs for a key nothing else took.
    bool isWithinDefaultKeyDownImplementation() const { return isWithinDefaultKeyDownImplementation_; }
    // Whether the key event is the key equivalent of a menu item (plat::MenuShortcutSource).
    static bool isMenuShortcutEvent(plat::Event* event);
    // Whether the root took the key command.
    bool handleKeyEventSelector(const plat::Sel& selector);
    // Marks the current key event as handled.
    void didHandleKeyEvent() { keyEventHandled_ = true; }
    bool isKeyEventHandled() const { return keyEventHandled_; }

    // A place users of the view keep (the view itself does not read it).
    plat::Point lastClickPosition() const { return lastClickPosition_; }
    void setLastClickPosition(plat::Point point) { lastClickPosition_ = point; }

    // The root's cursor for the point, the default cursor when it has none.
    void updateCursorAtPointInsideModifierFlagsEvent(
        plat::Point point, bool inside, uint64_t flags, plat::Event* event) override;
    // The root renders its layers over the content.
    void postDrawContentRect(plat::Rect rect) override;

    // MARK: Actions the layers implement
    bool respondsToSelector(const plat::Sel& selector) const override;
    bool tryToPerformWith(const plat::Sel& selector, const plat::Value& argument) override;
    // A layer's action as the layer validates it; Paste, when no layer takes it, as the window's
    // controller does; any other action is disabled.
    bool validateActionSelector(const plat::Sel& selector, plat::Object* item);
    // A painting tool's image region on the general pasteboard goes to the layer that takes Paste
    // (the view is the sender); anything else to the window's controller.
    void paste(plat::Object* sender);

    KXUserObjectInteractiveView();

protected:
    ~KXUserObjectInteractiveView() override;
    bool rootIsRunning() const;
    // Whether the document's action execution context runs a slideshow.
    bool isSlideshowRunning() const;

private:
    KXCardViewDelegate* delegate_ = nullptr;
    plat::Ref<KXCanvasRootLayerMixin> rootLayer_;
    plat::Ref<KXCanvasHitTester> hitTester_;
    const plat::Protocol* hitTestingInterface_ = nullptr;
    std::string gestureName_;
    plat::Point lastClickPosition_;
    unsigned numberOfCurrentGestures_ = 0;
    unsigned countOfZoomEvents_ = 0;
    unsigned countOfRotateEvents_ = 0;
    bool ignoreCreateRootCanvasLayer_ = false;
    bool keyEventHandled_ = false;
    bool isWithinDefaultKeyDownImplementation_ = false;
};
