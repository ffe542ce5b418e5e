// The player's item of a web element: while active, the live page itself is on the card at the
// object's frame (lent by the renderer, plat::WebView::placeInView), where it takes real input;
// the card leaves the object out of its rendering meanwhile. An overlay view over the page tells
// the card view when it was drawn. The press that activates the item reaches the page too: it is
// handed over on the next pass of the run loop, its release 0.01 s later. When the item's view is
// let go the page returns to its off-screen window.
//
// Main thread only.
#pragma once

#include "deckcore/canvas/KXInteractiveViewItem.h"
#include "deckcore/render/KXOverlayView.h"
#include "platform/web/WebView.h"

class KXInteractiveWebObject : public KXInteractiveViewItem, public KXOverlayViewDrawingDelegate {
    QUOR_OBJECT(KXInteractiveWebObject, KXInteractiveViewItem)
public:
    KXInteractiveWebObject() = default;
    explicit KXInteractiveWebObject(plat::Object* node)
        : KXInteractiveViewItem(node)
    {
    }

    bool objectCanBeActivated() override { return true; }
    bool wantsToPassThroughMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return false;
    }
    bool wantsToTrackMouseWithMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return true;
    }
    bool wantsToTrackMouseWithMouseUpEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return isActive();
    }
    void trackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    void trackMouseWithMouseUpEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;

    // The view standing for the page in the card view (it draws nothing and takes no hits); the
    // page is lent by the object's renderer.
    plat::Ref<plat::View> createView() override;
    // The page goes back to the renderer; then the base's.
    void invalidateView() override;
    void activateInCanvasLayer(KXCanvasSublayer* layer) override;
    void setupViewFrameInCanvasLayer(KXCanvasSublayer* layer) override;
    void deactivate() override;
    void overlayViewDidDraw(KXOverlayView* view) override;

    // The lent page while the item has a view.
    plat::WebView* webView() const { return webView_.get(); }
    KXOverlayView* overlayView() const { return overlayView_.get(); }

protected:
    ~KXInteractiveWebObject() override;

private:
    void removeOverlay();
    // Where the event is on the page (origin at its top left, y down); false without a place.
    bool pagePointOfEvent(plat::Event* event, plat::Point& point) const;

    plat::Ref<plat::Object> webElementAttributes_;
    plat::Ref<plat::WebView> webView_;
    plat::Ref<KXOverlayView> overlayView_;
    // The page's frame in the rendering view, while active.
    plat::Rect pageFrame_ {};
    plat::View* pageHostView_ = nullptr; // not retained: the rendering view while active
};
