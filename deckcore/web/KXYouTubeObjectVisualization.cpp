/*
 * Draws a video object on the card from its renderer's picture and, while the player is active,
 * puts the live web view in that picture's place. The layers and the interaction item reach the
 * object through queried interfaces, so an object that does not answer them gets no layer or
 * cannot be activated. Activation and deactivation are mirrored sequences: the renderer is
 * detached before the web view is taken, and reattached only after the web view has gone back. The
 * frame computed during activation is shared by the web view, the overlay and the conversion of
 * mouse events.
 */
#include "deckcore/web/KXYouTubeObjectVisualization.h"

#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/render/KXView.h"
#include "deckcore/web/KXWebPagePresses.h"
#include "deckcore/web/KXYouTubeAttributes.h"
#include "deckcore/web/KXYouTubeRenderer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Event.h"
#include "platform/web/WebView.h"

QUOR_DEFINE_CLASS(KXYouTubeObjectVisualization, "KXYouTubeObjectVisualization")
QUOR_DEFINE_CLASS(KXYouTubeRenderLayer, "KXYouTubeRenderLayer")
QUOR_DEFINE_CLASS(KXInteractiveYouTubeObject, "KXInteractiveYouTubeObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXInteractiveYouTubeObject(); }); })

namespace {

// Each step may be missing, so callers get null instead of having to check the layer and its
// context themselves.
plat::View* renderingViewOf(KXCanvasSublayer* layer)
{
    KXCanvasLayerContext* context = layer ? layer->context() : nullptr;
    return context ? context->renderingView() : nullptr;
}

plat::View* renderingViewOf(KXInteractiveCanvasContext* context)
{
    KXCanvasLayerContext* layerContext = context ? context->context() : nullptr;
    return layerContext ? layerContext->renderingView() : nullptr;
}

// Null for a null view and for a view of another class, which lets callers test both cases at
// once.
KXView* kxView(plat::View* view) { return dynamic_cast<KXView*>(view); }

} // namespace

// MARK: - The visualization

plat::Ref<KXRenderLayer> KXYouTubeObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The closure calls the virtual maker, so a subclass can supply another layer under the same
    // identifier.
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXYouTubeRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateYouTubeRenderLayerForVisualizationOptions(o); }, options));
}

plat::Ref<KXRenderLayer> KXYouTubeObjectVisualization::precreateYouTubeRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXYouTubeRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer>
KXYouTubeObjectVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return expandedEffectRenderLayerSubtreeWithVisualizationOptions(options);
}

plat::Ref<KXRenderLayer> KXYouTubeObjectVisualization::precreateShadowAndOpacityRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXShadowAndOpacityRenderLayer::make(quorObject(), false, 0);
}

// MARK: - The render layer

plat::Ref<KXYouTubeRenderLayer> KXYouTubeRenderLayer::make(plat::Object* quorObject, int32_t cachingPolicy)
{
    plat::Object* implementation
        = quorObject ? quorObject->queryQuorInterface(KXYouTubeAttributes::protocol()) : nullptr;
    // Checking here lets the drawing and bounding methods use the attributes without a null test;
    // code that calls the constructor directly has to make sure of this itself.
    if (!plat::query<KXYouTubeAttributes>(implementation)) return nullptr;
    return plat::make<KXYouTubeRenderLayer>(quorObject, cachingPolicy, implementation);
}

// The attributes pointer is not owning. The reference to the implementation, which may be a
// different object from quorObject, keeps it valid for the layer's lifetime.
KXYouTubeRenderLayer::KXYouTubeRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , youTubeAttributes_(plat::query<KXYouTubeAttributes>(implementation))
{
}

void KXYouTubeRenderLayer::predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*)
{
    // Asking for the renderer creates it when none exists yet, so the first drawing can be what
    // starts the page loading.
    if (KXYouTubeRenderer* renderer = youTubeAttributes_->youTubeRenderer())
        renderer->drawCurrentFrameInRect(youTubeAttributes_->youTubeRect());
}

plat::Ref<KXRegion> KXYouTubeRenderLayer::calculateBoundingRegion()
{
    // The same rectangle as in drawing; if the two differed, the picture could fall outside the
    // region the layer reports.
    return KXRegion::regionWithRect(youTubeAttributes_->youTubeRect());
}

void KXYouTubeRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // Only the rectangle affects the bounds. The frame content is left to the visualization set
    // below, since a new snapshot changes the picture but not its place.
    set->addAttributeForObject(&KXYouTubeRectAttribute::protocol(), quorObject());
}

void KXYouTubeRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXYouTubeRectAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXYouTubeFrameContentAttribute::protocol(), quorObject());
}

// MARK: - The interaction item

KXInteractiveYouTubeObject::~KXInteractiveYouTubeObject()
{
    // A superview may still hold the overlay after the item is gone, so the overlay must not keep
    // a delegate that no longer exists.
    if (overlayView_) overlayView_->setDrawingDelegate(nullptr);
}

KXYouTubeInteractiveAttribute* KXInteractiveYouTubeObject::youTubeInteractiveAttribute()
{
    plat::Object* object = node();
    return object ? plat::query<KXYouTubeInteractiveAttribute>(
               object->queryQuorInterface(KXYouTubeInteractiveAttribute::protocol()))
                  : nullptr;
}

bool KXInteractiveYouTubeObject::objectCanBeActivated()
{
    KXYouTubeInteractiveAttribute* attribute = youTubeInteractiveAttribute();
    plat::WebView* webView = attribute ? attribute->youTubeInteractiveView() : nullptr;
    // A web view that has no page is refused as well, not only a missing one.
    return webView && webView->hasPage();
}

plat::Ref<plat::View> KXInteractiveYouTubeObject::createView()
{
    // The member and the returned reference share one view, so framing or removing it through
    // either affects the item's view.
    overlayView_ = KXOverlayView::create({});
    return plat::Ref<plat::View>(overlayView_.get());
}

plat::Rect KXInteractiveYouTubeObject::webViewFrameInCanvasLayer(KXCanvasSublayer* layer)
{
    auto* geometry = plat::query<KXGeometryAttributes>(node());
    KXView* renderingView = kxView(renderingViewOf(layer));
    if (!geometry || !renderingView) return {};
    return renderingView->viewBoundingRectForUserRect(geometry->frameBoundingRect());
}

void KXInteractiveYouTubeObject::setupViewFrameInCanvasLayer(KXCanvasSublayer* layer)
{
    auto* geometry = plat::query<KXGeometryAttributes>(node());
    // Leaving early keeps the last good frame; otherwise the zero rectangle returned on failure
    // would overwrite it.
    if (!geometry || !kxView(renderingViewOf(layer))) return;
    webViewFrame_ = webViewFrameInCanvasLayer(layer);
    // Before the web view is on the card only the stored frame changes, and activation then places
    // the web view with it.
    if (auto* webView = plat::objectCast<plat::WebView>(webView_.get()); webView && webView->isInPlace())
        webView->setFrameInView(webViewFrame_);
    if (overlayView_) overlayView_->setFrame(webViewFrame_);
}

void KXInteractiveYouTubeObject::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    KXYouTubeInteractiveAttribute* attribute = youTubeInteractiveAttribute();
    plat::View* renderingView = renderingViewOf(layer);
    if (isActive() || !attribute || !renderingView) return;
    // The calls below reach other objects that may drop their references to the item, so it holds
    // itself until the end.
    plat::Ref<KXInteractiveYouTubeObject> keep(this);
    if (KXView* cardView = kxView(renderingView)) cardView->beginRenderInteractiveSubview();
    attribute->detachRenderer();
    webView_ = attribute->youTubeInteractiveView();
    // The overlay is the item's view: made, framed and added by the base.
    KXInteractiveViewItem::activateInCanvasLayer(layer);
    // Comes after the base's activation because that sets the frame used here.
    if (auto* webView = plat::objectCast<plat::WebView>(webView_.get()))
        webView->placeInView(renderingView, webViewFrame_);
    if (overlayView_) {
        overlayView_->setDrawingDelegate(this);
        // Above the web view: the overlay is the last subview.
        if (overlayView_->superview() != renderingView) renderingView->addSubview(overlayView_.get());
    }
}

void KXInteractiveYouTubeObject::deactivate()
{
    plat::Ref<KXInteractiveYouTubeObject> keep(this);
    if (auto* webView = plat::objectCast<plat::WebView>(webView_.get())) webView->returnOffScreen();
    if (overlayView_) {
        overlayView_->setDrawingDelegate(nullptr);
        overlayView_->removeFromSuperview();
    }
    // Done before the base deactivates, while the active context can still lead to the card view.
    if (KXView* cardView = kxView(renderingViewOf(activeItemContext()))) cardView->stopRenderInteractiveSubview();
    KXInteractiveViewItem::deactivate();
    invalidateView();
    // Last, when the web view is off the card and the item no longer refers to it, so the renderer
    // gets it back with no other user here.
    if (KXYouTubeInteractiveAttribute* attribute = youTubeInteractiveAttribute()) attribute->reattachRenderer();
}

void KXInteractiveYouTubeObject::invalidateView()
{
    KXInteractiveViewItem::invalidateView();
    webView_ = nullptr;
    if (overlayView_) {
        // The delegate is cleared before the reference is dropped, because another holder could
        // keep the overlay drawing.
        overlayView_->setDrawingDelegate(nullptr);
        overlayView_ = nullptr;
    }
}

void KXInteractiveYouTubeObject::overlayViewDidDraw(KXOverlayView*)
{
    // Does nothing without an active context or when its view is not a card view.
    if (KXView* view = kxView(renderingViewOf(activeItemContext()))) view->interactiveSubviewDidUpdate();
}

plat::Point KXInteractiveYouTubeObject::pagePointOfEvent(plat::Event* event)
{
    plat::Point point;
    KXWebPagePointOfEvent(renderingViewOf(activeItemContext()), webViewFrame_, event, point);
    return point;
}

void KXInteractiveYouTubeObject::trackMouseWithMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    // A press that arrives while an earlier one is still being handed to the page is dropped
    // whole, so it sends no click actions either.
    if (!isActive() || isHandlingMouseEvent() || !event) return;
    plat::Ref<KXInteractiveYouTubeObject> keep(this);
    // Chosen and held before the page sees the press, since handling it may deactivate the item
    // and leave no active context to ask afterwards.
    KXInteractiveCanvasContext* sender = activeItemContext() ? activeItemContext() : context;
    plat::Ref<plat::Object> keepSender(dynamic_cast<plat::Object*>(sender));
    // The local reference keeps the web view alive through the call even if deactivation clears
    // the member meanwhile.
    if (plat::Ref<plat::WebView> webView { plat::objectCast<plat::WebView>(webView_.get()) }) {
        setHandlingMouseEvent(true);
        KXSendMouseDownToWebPage(webView.get(), pagePointOfEvent(event), event);
        setHandlingMouseEvent(false);
    }
    // Follows the page's handling and does not depend on it: the click actions are requested even
    // when there is no web view.
    if (sender) sender->sendClickActionsForItemIfNeeded(this);
}

void KXInteractiveYouTubeObject::trackMouseWithMouseUpEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext*)
{
    // No test for an active item is needed, because deactivation clears the web view and the
    // release is then ignored.
    plat::Ref<plat::WebView> webView { plat::objectCast<plat::WebView>(webView_.get()) };
    if (!webView || !event) return;
    KXSendMouseUpToWebPage(webView.get(), pagePointOfEvent(event), event);
}
