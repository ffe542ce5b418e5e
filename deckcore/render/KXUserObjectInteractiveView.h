// A user object view that takes input through a tree of canvas layers: it is the context of its
// tree (KXCanvasLayerContext), owns the root layer and the hit tester, and passes mouse, scroll,
// touch, gesture and key events to the root while the root runs, falling back to its own
// handling when the root declines them. Menu actions that the view does not implement itself
// reach the layers that do.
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
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }

    // MARK: The canvas tree
    // Made on first use (createRootCanvasLayer, then setupRootCanvasLayer).
    KXCanvasRootLayerMixin* rootCanvasLayer();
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
    void magnifyWithEvent(plat::Event* event) override;
    void rotateWithEvent(plat::Event* event) override;
    void beginGestureWithEvent(plat::Event* event) override;
    void endGestureWithEvent(plat::Event* event) override;
    void touchesBeganWithEvent(plat::Event* event) override;
    void touchesMovedWithEvent(plat::Event* event) override;
    void touchesEndedWithEvent(plat::Event* event) override;
    void touchesCancelledWithEvent(plat::Event* event) override;
    void keyDown(plat::Event* event) override;
    void keyUp(plat::Event* event) override;
    void flagsChanged(plat::Event* event) override;
    virtual bool performKeyEquivalent(plat::Event* event);
    void doCommandBySelector(const plat::Sel& selector) override;
    void handleMouseMoved(plat::Event* event) override;
    // The name of the gesture being handled ("zoom", "rotate"), empty outside one.
    const std::string& handledGestureName() const { return gestureName_; }
    // Whether the root took the key command.
    bool handleKeyEventSelector(const plat::Sel& selector);
    // Marks the current key event as handled.
    void didHandleKeyEvent() { keyEventHandled_ = true; }
    bool isKeyEventHandled() const { return keyEventHandled_; }

    // The root's cursor for the point, the default cursor when it has none.
    void updateCursorAtPointInsideModifierFlagsEvent(
        plat::Point point, bool inside, uint64_t flags, plat::Event* event) override;
    // The root renders its layers over the content.
    void postDrawContentRect(plat::Rect rect) override;

    // MARK: Actions the layers implement
    bool respondsToSelector(const plat::Sel& selector) const override;
    bool tryToPerformWith(const plat::Sel& selector, const plat::Value& argument) override;
    bool validateActionSelector(const plat::Sel& selector, plat::Object* item);

    KXUserObjectInteractiveView();

protected:
    ~KXUserObjectInteractiveView() override;
    bool rootIsRunning() const;

private:
    KXCardViewDelegate* delegate_ = nullptr;
    plat::Ref<KXCanvasRootLayerMixin> rootLayer_;
    plat::Ref<KXCanvasHitTester> hitTester_;
    const plat::Protocol* hitTestingInterface_ = nullptr;
    std::string gestureName_;
    bool ignoreCreateRootCanvasLayer_ = false;
    bool keyEventHandled_ = false;
};
