// How a video-service object (KXYouTubeObject.h) is on screen.
//
// KXYouTubeObjectVisualization builds the tree: the show/hide transition layer (where the
// visualization can hide the object), the shadow-and-opacity layer (a shadow, no opacity of the
// object's own) and the video-service layer ("KXYouTubeRenderLayerIdentifier") right under it: no
// per-object effect applies. KXYouTubeRenderLayer draws the renderer's current picture into the
// object's rectangle and redraws on every new snapshot or poster the object announces.
//
// KXInteractiveYouTubeObject is the player's interaction item. Activating it detaches the
// renderer (the card stops drawing it) and moves the renderer's live web view onto the card at
// the object's frame, with a transparent overlay view above it that tells the card view when it
// redrew; the press that activated it reaches the page, and later ones go to the page directly.
// Deactivating brings the web view back and reattaches the renderer, which loads the page again
// off screen. An object whose renderer has no web view (the load timed out) cannot be activated.
#pragma once

#include "deckcore/canvas/KXInteractiveViewItem.h"
#include "deckcore/render/KXGenericRenderLayer.h"
#include "deckcore/render/KXObjectVisualizations.h"
#include "deckcore/render/KXOverlayView.h"

class KXYouTubeAttributes;
class KXYouTubeInteractiveAttribute;

class KXYouTubeObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXYouTubeObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    bool ignoresTransparency() override { return false; }
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    virtual plat::Ref<KXRenderLayer> precreateYouTubeRenderLayerForVisualizationOptions(const plat::Value& options);
    // The content right under the shadow-and-opacity layer.
    plat::Ref<KXRenderLayer> expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    // Shadow only: no opacity layer, caching policy 0.
    plat::Ref<KXRenderLayer> precreateShadowAndOpacityRenderLayerForVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXYouTubeObjectVisualization() override = default;
};

class KXYouTubeRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXYouTubeRenderLayer, KXGenericRenderLayer)
public:
    // Null when the object does not answer KXYouTubeAttributes.
    static plat::Ref<KXYouTubeRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXYouTubeAttributes* youTubeAttributes() const { return youTubeAttributes_; }

    bool requiresTransparencyLayer() override { return false; }
    // The renderer's picture in the object's rectangle; nothing without a renderer.
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;

    KXYouTubeRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation);

protected:
    ~KXYouTubeRenderLayer() override = default;

private:
    plat::Ref<plat::Object> implementation_;
    KXYouTubeAttributes* youTubeAttributes_;
};

class KXInteractiveYouTubeObject : public KXInteractiveViewItem, public KXOverlayViewDrawingDelegate {
    QUOR_OBJECT(KXInteractiveYouTubeObject, KXInteractiveViewItem)
public:
    KXInteractiveYouTubeObject() = default;
    explicit KXInteractiveYouTubeObject(plat::Object* node)
        : KXInteractiveViewItem(node)
    {
    }

    KXYouTubeInteractiveAttribute* youTubeInteractiveAttribute();
    // Whether the object's renderer has a web view.
    bool objectCanBeActivated() override;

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
    // Hands the press to the page (once at a time), then sends the object's click actions.
    void trackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    void trackMouseWithMouseUpEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;

    // The overlay view (the item's view); the web view is placed beside it.
    plat::Ref<plat::View> createView() override;
    void setupViewFrameInCanvasLayer(KXCanvasSublayer* layer) override;
    void activateInCanvasLayer(KXCanvasSublayer* layer) override;
    void deactivate() override;
    void invalidateView() override;
    void overlayViewDidDraw(KXOverlayView*) override;

    KXOverlayView* overlayView() const { return overlayView_.get(); }
    // The web view while the item is active.
    plat::Object* activeWebView() const { return webView_.get(); }
    // The object's frame in the rendering view of `layer`; zero without one.
    plat::Rect webViewFrameInCanvasLayer(KXCanvasSublayer* layer);

protected:
    ~KXInteractiveYouTubeObject() override;

private:
    // The event's place in page coordinates (origin at the page's top left, y down).
    plat::Point pagePointOfEvent(plat::Event* event);

    plat::Rect webViewFrame_;
    plat::Ref<KXOverlayView> overlayView_;
    plat::Ref<plat::Object> webView_;
};
