// How a web page object is drawn. Its visualization builds the tree every card object has
// (show/hide transition, shadow and opacity, effect) and puts in the effect layer one object
// layer ("KXWebPageRenderLayerIdentifier"), which draws one of two layers of its own:
//
//   KXGenericWebPageObjectRenderLayer
//     KXGenericWebPageRenderLayer             the page, through the object's shared renderer,
//                                             while the page has arrived (state 3) or a stored
//                                             page image exists; scaled into the object, or its
//                                             crop region scaled onto the object and clipped
//     or KXGenericWebPagePlaceholderRenderLayer  the load state: "Connecting..." (1), "Camera
//                                             Offline" (2), "Web Cam" (3); nothing in state 0
//
// The layers watch the object's page content, load state, crop path, page rectangle and size.
// The placeholder's panel, icon and label are drawn by KXDrawWebObjectPlaceholder, which the
// video-service placeholder shares.
//
// Main thread only, like drawing.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"
#include "deckcore/render/KXObjectVisualizations.h"

#include <string>

class KXGeometryAttributes;
class KXWebPageAttributes;
namespace plat {
class GraphicsContext;
class PlatformImage;
} // namespace plat

// The placeholder of an object that shows an outside page: `rect` filled with (0.25, 0.5, 0.75,
// 0.25), framed dark and light, the icon (when given) above the label (when not empty, white, the
// bold system font), the pair centred vertically in the object's top-down space when it fits and
// pressed to the top and bottom edges when it does not. Drawn into `context` in the object's
// flipped coordinates.
void KXDrawWebObjectPlaceholder(
    plat::GraphicsContext& context, const plat::Rect& rect, const std::string& label, plat::PlatformImage* icon);
// The core's icon of that name, read once and kept.
plat::Ref<plat::PlatformImage> KXWebObjectIconNamed(const std::string& name);

class KXWebPageObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXWebPageObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    bool ignoresTransparency() override { return false; }
    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    virtual plat::Ref<KXRenderLayer> precreateWebPageObjectRenderLayerForVisualizationOptions(
        const plat::Value& options);

protected:
    ~KXWebPageObjectVisualization() override = default;
};

// Asks the object's renderer to draw the page.
class KXGenericWebPageRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericWebPageRenderLayer, KXGenericRenderLayer)
public:
    // Null without KXWebPageAttributes.
    static plat::Ref<KXGenericWebPageRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    KXGenericWebPageRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation);

protected:
    ~KXGenericWebPageRenderLayer() override = default;

private:
    plat::Ref<plat::Object> implementation_;
    KXWebPageAttributes* webPageAttributes_;
};

class KXGenericWebPagePlaceholderRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericWebPagePlaceholderRenderLayer, KXGenericRenderLayer)
public:
    // Null without KXWebPageAttributes or KXGeometryAttributes.
    static plat::Ref<KXGenericWebPagePlaceholderRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool requiresTransparencyLayer() override { return true; }
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    // The label and the icon for the present load state (either place may be null).
    void getPlaceholderLabelIcon(std::string* label, plat::Ref<plat::PlatformImage>* icon);
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    KXGenericWebPagePlaceholderRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation, plat::Object* geometry);

protected:
    ~KXGenericWebPagePlaceholderRenderLayer() override = default;

private:
    plat::Ref<plat::Object> implementation_, geometry_;
    KXWebPageAttributes* webPageAttributes_;
    KXGeometryAttributes* geometryAttributes_;
};

// Draws the page layer while the page is there or a stored page image exists, else the
// placeholder layer.
class KXGenericWebPageObjectRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXGenericWebPageObjectRenderLayer, KXGenericRenderLayer)
public:
    // Null without KXWebPageAttributes or KXGeometryAttributes.
    static plat::Ref<KXGenericWebPageObjectRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    // The page layer's answer in state 3, else the placeholder's.
    bool requiresTransparencyLayer() override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    // Each made on first use.
    KXGenericWebPageRenderLayer* webPageRenderLayer();
    KXGenericWebPagePlaceholderRenderLayer* placeholderRenderLayer();

    KXGenericWebPageObjectRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation, plat::Object* geometry);

protected:
    ~KXGenericWebPageObjectRenderLayer() override = default;

private:
    plat::Ref<plat::Object> implementation_, geometry_;
    KXWebPageAttributes* webPageAttributes_;
    KXGeometryAttributes* geometryAttributes_;
    plat::Ref<KXGenericWebPagePlaceholderRenderLayer> placeholderRenderLayer_;
    plat::Ref<KXGenericWebPageRenderLayer> webPageRenderLayer_;
};
