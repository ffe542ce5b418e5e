// The view of one card. On the user object view it adds the card as the represented object, a
// zoom factor that is the whole user-to-view transform, the layout of the zoomed card inside an
// enclosing scroll view (a card smaller than the visible area is centred; a point, or what the
// user was looking at, stays in view), activation, which lets the canvas layers run, the
// card-change notifications and delegate calls, swipe navigation and the Escape key.
//
//   auto view = KXCardView::create({ 0, 0, 640, 480 });
//   scrollView->setDocumentView(view.get());
//   view->setCard(card);
//   view->setZoomFactor(2);
//   view->autosizePreservingVisibleCenter();
//   view->activate();                      // the canvas layers run from now on
//
// The view is flipped, as the card's user space is. Main thread only.
#pragma once

#include "deckcore/canvas/KXUserObjectInteractiveView.h"

class KXCard;
class KXAttributeNotification;
class KXMainWindowController;
namespace plat {
class ScrollView;
class Screen;
}

// Object: the view.
inline constexpr const char* KXCurrentCardInCardViewWillChange = "KXCurrentCardInCardViewWillChange";
inline constexpr const char* KXCurrentCardInCardViewDidChange = "KXCurrentCardInCardViewDidChange";
inline constexpr const char* KXViewDidChangeUserSpaceToViewSpaceTransformNotification
    = "KXViewDidChangeUserSpaceToViewSpaceTransformNotification";

class KXCardView : public KXUserObjectInteractiveView {
    QUOR_OBJECT(KXCardView, KXUserObjectInteractiveView)
public:
    static plat::Ref<KXCardView> create(plat::Rect frame);
    void initWithFrameIgnoreCreateRootCanvasLayer(plat::Rect frame, bool ignoreCreateRootCanvasLayer) override;

    bool isFlipped() const override { return true; }

    // MARK: The card
    virtual void setCard(KXCard* card);
    KXCard* card() const;
    plat::Size cardSize() const;
    plat::Rect userObjectBounds() const override;
    // The zoomed card in view space.
    plat::Rect cardViewingRect() const;
    // All drawn content in view space (contentBoundingRect, or the card when that is empty).
    plat::Rect contentViewingRect();
    void registerObservingUserObjectAttributesChange() override;
    void unregisterObservingUserObjectAttributesChange() override;
    // Hooks for subclasses that follow the card's stack.
    virtual void registerObservingCardStackAttributesChanges() { }
    virtual void unregisterObservingCardStackAttributesChanges() { }
    virtual void cardStackWillChange();
    virtual void cardStackDidChange();
    void registerStackNotifications();
    void unregisterStackNotifications();

    // MARK: Zoom and spaces
    // Stored only when it differs noticeably (by more than 0.0005 of the larger value); callers
    // autosize afterwards.
    void setZoomFactor(float zoom);
    float zoomFactor() const { return zoomFactor_; }
    plat::Ref<KXAffineTransform> userSpaceToViewSpaceTransform() const override;
    plat::Ref<KXAffineTransform> viewSpaceToUserSpaceTransform() const override;
    plat::Point convertPointFromUserSpaceToViewSpace(plat::Point point) const override;
    plat::Point convertPointFromViewSpaceToUserSpace(plat::Point point) const override;
    plat::Rect viewBoundingRectForUserRect(plat::Rect rect) const override;
    plat::Rect userBoundingRectForViewRect(plat::Rect rect) const override;
    // min(screen width / card width, screen height / card height); 0 for an empty card.
    static float zoomFactorForFullScreenForScreen(plat::Size cardSize, const plat::Screen* screen);
    static float zoomFactorForFullScreen(plat::Size cardSize);

    // MARK: Activation and canvas layers
    virtual void activate();
    virtual void deactivate();
    bool isActive() const { return active_; }
    virtual bool canDeactivate() const { return true; }
    virtual bool supportsCanvasLayersRunningInCurrentActiveState() const { return active_; }
    void refreshCanvasLayersRunningInCurrentActiveState();
    bool supportsCanvasLayersRunning() const { return supportsCanvasLayersRunning_; }
    void setSupportsCanvasLayersRunning(bool flag);
    void setupRootCanvasLayer(KXCanvasRootLayerMixin* layer) override;
    bool isSlideshow() const;

    // MARK: Transform-change notification
    void beginChangeUserSpaceToViewSpaceTransformNotificationsCoalescing();
    void endChangeUserSpaceToViewSpaceTransformNotificationsCoalescing();
    void notifyDidChangeUserSpaceToViewSpaceTransform();
    void flushChangeUserSpaceToViewSpaceTransformNotifications();

    // MARK: Autosizing in the enclosing scroll view
    void autosizePreservingVisibleCenter();
    void autosizePreservingVisibleArea();
    void autosizeCenteringAtUserPointRespectingLastVisibleContent(plat::Point point, bool respect);
    void enclosingScrollViewDidScroll();
    void enclosingScrollViewDidResize();
    // Applies a frame in superview coordinates; the OpenGL surface never shrinks and regrows
    // within one pass.
    virtual void autosizeToFrame(plat::Rect frame);
    // Hooks: the card's offset inside the document; following the scroll view.
    virtual void autooffsetCardTo(plat::Point offset) { lastAutooffset_ = offset; }
    virtual void autosizeToFitEnclosingScrollView() { }
    virtual void autosizeToReflectEnclosingScrollView() { }
    // What the user was last shown (user space).
    plat::Rect lastVisibleContentUserRect() const { return lastVisibleContentUserRect_; }
    // The offset the last autosizing passed to autooffsetCardTo (tests).
    plat::Point lastAutooffset() const { return lastAutooffset_; }
    bool isAutosizingScheduled() const { return autosizingScheduled_; }
    void KXCardView_autosizeScheduled();

    // MARK: Input
    void swipeWithEvent(plat::Event* event) override;
    // Escape: the layers first, then the window's controller.
    void cancelOperation(plat::Object* sender);

    // MARK: Drawing
    virtual void setNeedsDisplayWorkAreaBackground() { }
    virtual void setHasEdgeShadowView(bool) { }
    // Fills the bounds with the current colour and strokes the card's outline on whole pixels.
    void drawBackgroundInContentRect(plat::Rect rect);
    virtual void addCardRectToContext(plat::Rect rect, plat::GraphicsContext* context);

    // Attribute handlers (sent through selectors).
    void stackWillChange(KXAttributeNotification* notification);
    void stackDidChange(KXAttributeNotification* notification);
    virtual void cardSizeDidChange(KXAttributeNotification* notification);

    KXCardView();

protected:
    ~KXCardView() override;

private:
    void autosize(bool preserveVisibleArea, plat::Point userPoint, bool respectLastVisibleContent);
    void scheduleAutosizing();

    float zoomFactor_ = 1;
    uint32_t transformNotificationCoalescing_ = 0;
    plat::Rect lastVisibleContentUserRect_;
    plat::Point lastAutooffset_;
    bool active_ = false;
    bool supportsCanvasLayersRunning_ = false;
    bool hasPendingTransformNotification_ = false;
    bool isAutosizing_ = false;
    bool autosizingScheduled_ = false;
    bool observingCard_ = false;
};
