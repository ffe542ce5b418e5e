/*
 * Borrows the live page of a web element while its item is active on the card and gives it back
 * afterwards. createView takes the page through the node's KXWebElementAttributes,
 * setupViewFrameInCanvasLayer places it in the card's view, and invalidateView, or the destructor
 * if that never ran, returns it. The layout records pageHostView_ and pageFrame_, and presses are
 * converted to page points against them. Activation tells the card view to begin its interactive
 * rendering and deactivate tells it to stop, so the two calls belong together.
 */
#include "deckcore/web/KXInteractiveWebObject.h"

#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/model/KXWebElementAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXView.h"
#include "deckcore/web/KXWebPagePresses.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Event.h"
#include "platform/web/WebView.h"

QUOR_DEFINE_CLASS(KXInteractiveWebObject, "KXInteractiveWebObject")

namespace {

// A view that stands in the card view for a page drawn by the toolkit: it draws nothing and
// lets every press through.
class KXWebPagePlaceView : public plat::View {
    QUOR_OBJECT(KXWebPagePlaceView, plat::View)
public:
    KXWebPagePlaceView() = default;
    plat::View* hitTest(plat::Point) override { return nullptr; }

protected:
    ~KXWebPagePlaceView() override = default;
};

plat::View* renderingViewOf(KXCanvasSublayer* layer)
{
    KXCanvasLayerContext* context = layer ? layer->context() : nullptr;
    return context ? context->renderingView() : nullptr;
}

} // namespace

QUOR_DEFINE_CLASS(KXWebPagePlaceView, "KXWebPagePlaceView")

KXInteractiveWebObject::~KXInteractiveWebObject()
{
    // The overlay has this item as its drawing delegate, so it is detached before the members go.
    removeOverlay();
    // A set webView_ means the page is still lent. invalidateView clears it, so a page already
    // returned is not returned again here.
    if (webView_)
        if (auto* attributes = plat::query<KXWebElementAttributes>(webElementAttributes_.get()))
            attributes->reclaimWebView();
}

plat::Ref<plat::View> KXInteractiveWebObject::createView()
{
    plat::Object* implementation = node() ? node()->queryQuorInterface(KXWebElementAttributes::protocol()) : nullptr;
    auto* attributes = plat::query<KXWebElementAttributes>(implementation);
    if (!attributes) return nullptr;
    // Held for as long as the page is lent, since the page has to go back through the same
    // implementation it came from.
    webElementAttributes_ = plat::Ref<plat::Object>(implementation);
    webView_ = plat::Ref<plat::WebView>(attributes->ejectWebView());
    if (!webView_) {
        // Without a page there is nothing to return, so the implementation is not kept either.
        webElementAttributes_ = nullptr;
        return nullptr;
    }
    return plat::make<KXWebPagePlaceView>();
}

void KXInteractiveWebObject::invalidateView()
{
    // Members are still written after the base's call, so the item must outlive a release made
    // during it.
    plat::Ref<KXInteractiveWebObject> keep(this);
    if (webView_)
        if (auto* attributes = plat::query<KXWebElementAttributes>(webElementAttributes_.get()))
            attributes->reclaimWebView();
    webView_ = nullptr;
    KXInteractiveViewItem::invalidateView();
    webElementAttributes_ = nullptr;
}

void KXInteractiveWebObject::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    plat::View* renderingView = renderingViewOf(layer);
    KXView* cardView = plat::objectCast<KXView>(renderingView);
    if (cardView) cardView->beginRenderInteractiveSubview();
    // Kept even when the view is not a KXView. The users that need the card view cast it again.
    pageHostView_ = renderingView;
    KXInteractiveViewItem::activateInCanvasLayer(layer);
    // An overlay left from an earlier activation would otherwise stay in its superview once the
    // member is overwritten.
    removeOverlay();
    overlayView_ = KXOverlayView::create({});
    overlayView_->setDrawingDelegate(this);
    if (renderingView) renderingView->addSubview(overlayView_.get());
    // The overlay was not there when the base placed the view.
    if (overlayView_) overlayView_->setFrame(pageFrame_);
}

void KXInteractiveWebObject::setupViewFrameInCanvasLayer(KXCanvasSublayer* layer)
{
    auto* geometry = plat::query<KXGeometryAttributes>(node());
    plat::View* renderingView = renderingViewOf(layer);
    KXView* cardView = plat::objectCast<KXView>(renderingView);
    if (!geometry || !cardView) return;
    // The object's frame is in user space. One converted rectangle serves the placeholder, the
    // overlay and the page, so the three coincide.
    const plat::Rect frame = cardView->viewBoundingRectForUserRect(geometry->frameBoundingRect());
    pageFrame_ = frame;
    pageHostView_ = renderingView;
    if (view()) view()->setFrame(frame);
    if (overlayView_) overlayView_->setFrame(frame);
    if (!webView_) return;
    // The first layout puts the page into the view; later ones, after a move or zoom for instance,
    // only change its frame.
    if (webView_->isInPlace())
        webView_->setFrameInView(frame);
    else
        webView_->placeInView(renderingView, frame);
}

void KXInteractiveWebObject::removeOverlay()
{
    if (!overlayView_) return;
    // Cleared before the overlay leaves its superview, so a late draw cannot call back into an
    // item that is shutting down.
    overlayView_->setDrawingDelegate(nullptr);
    overlayView_->removeFromSuperview();
    overlayView_ = nullptr;
}

void KXInteractiveWebObject::deactivate()
{
    plat::Ref<KXInteractiveWebObject> keep(this);
    removeOverlay();
    // The host view is needed for this call, so it is forgotten only afterwards. invalidateView
    // comes last and returns the page once the base has deactivated.
    if (KXView* cardView = plat::objectCast<KXView>(pageHostView_)) cardView->stopRenderInteractiveSubview();
    pageHostView_ = nullptr;
    KXInteractiveViewItem::deactivate();
    invalidateView();
}

void KXInteractiveWebObject::overlayViewDidDraw(KXOverlayView*)
{
    if (KXView* cardView = plat::objectCast<KXView>(pageHostView_)) cardView->interactiveSubviewDidUpdate();
}

bool KXInteractiveWebObject::pagePointOfEvent(plat::Event* event, plat::Point& point) const
{
    return KXWebPagePointOfEvent(pageHostView_, pageFrame_, event, point);
}

void KXInteractiveWebObject::trackMouseWithMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    // Delivering a press can lead back here. The flag set around the delivery makes such a nested
    // press end at once, without a second delivery or second click actions.
    if (!isActive() || isHandlingMouseEvent()) return;
    plat::Ref<KXInteractiveWebObject> keep(this);
    plat::Point point;
    if (webView_ && pagePointOfEvent(event, point)) {
        setHandlingMouseEvent(true);
        KXSendMouseDownToWebPage(webView_.get(), point, event);
        setHandlingMouseEvent(false);
    }
    // Click actions follow even when the press found no place on the page. The item's own context
    // is preferred to the one passed in.
    KXInteractiveCanvasContext* sender = activeItemContext() ? activeItemContext() : context;
    if (sender) sender->sendClickActionsForItemIfNeeded(this);
}

void KXInteractiveWebObject::trackMouseWithMouseUpEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext*)
{
    plat::Point point;
    // Once the page has been returned webView_ is null, and a release that arrives then is
    // dropped.
    if (!webView_ || !pagePointOfEvent(event, point)) return;
    KXSendMouseUpToWebPage(webView_.get(), point, event);
}
