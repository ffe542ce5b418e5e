// How a web element is drawn. Both visualizations put a single layer at the show/hide transition
// level of the optional-layer chain (no effect, opacity or shadow layer is built for a web
// element):
//
//   KXWebObjectVisualization (card, player)      "KXShowHideTransitionRenderLayerIdentifier"
//     KXWebElementRenderLayer ("KXWebElementRenderLayerIdentifier"): the live page, a fresh
//     snapshot per drawing; cached only while the rate is below 1 update per second.
//   KXWebObjectPreviewVisualization (editor, object list)
//                                                "KXShowHideTransitionRenderLayerIdentifier-Preview"
//     KXWebElementPreviewRenderLayer ("KXWebElementPreviewRenderLayerIdentifier"): the preview
//     taken when the page finished loading, else the "Loading..." placeholder.
//
// Pictures are drawn upright in the object's flipped coordinates. Main thread only.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"
#include "deckcore/render/KXObjectVisualizations.h"

class KXSizeAttributes;
class KXWebElementAttributes;
namespace plat {
class GraphicsContext;
}

// The placeholder's colours: the fill, then the outer and inner frame (red, green, blue, alpha).
namespace KXWebElementPlaceholderColors {
inline constexpr double fill[4] = { 0.25, 0.5, 0.75, 0.25 };
inline constexpr double outerStroke[4] = { 0.25, 0.25, 0.25, 0.25 };
inline constexpr double innerStroke[4] = { 1, 1, 1, 0.25 };
} // namespace KXWebElementPlaceholderColors

class KXWebObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXWebObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    KXWebObjectVisualization(plat::Object* quorObject, const plat::Protocol* visualizationProtocol);

    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    virtual plat::Ref<KXRenderLayer> precreateWebElementRenderLayerForVisualizationOptions(const plat::Value& options);

protected:
    ~KXWebObjectVisualization() override = default;

private:
    plat::Ref<plat::Object> webElementAttributes_;
};

class KXWebObjectPreviewVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXWebObjectPreviewVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    virtual plat::Ref<KXRenderLayer> precreateWebElementPreviewRenderLayerForVisualizationOptions(
        const plat::Value& options);

protected:
    ~KXWebObjectPreviewVisualization() override = default;
};

// What both layers share: the object's size and web element attributes (neither made without).
class KXWebElementBaseRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXWebElementBaseRenderLayer, KXGenericRenderLayer)
public:
    KXSizeAttributes* sizeAttributes() const { return sizeAttributes_; }
    KXWebElementAttributes* webElementAttributes() const { return webElementAttributes_; }

    bool isEmpty() override { return false; }
    bool requiresTransparencyLayer() override { return false; }
    // The rectangle from (0, 0) with the object's size.
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;

    KXWebElementBaseRenderLayer(plat::Object* quorObject, plat::Object* sizeImplementation,
        plat::Object* webImplementation, int32_t cachingPolicy);

protected:
    ~KXWebElementBaseRenderLayer() override = default;
    // The object's size, nothing when it is not a drawable size.
    bool drawableSize(plat::Size& size) const;

private:
    plat::Ref<plat::Object> sizeImplementation_, webImplementation_;
    KXSizeAttributes* sizeAttributes_;
    KXWebElementAttributes* webElementAttributes_;
};

class KXWebElementRenderLayer : public KXWebElementBaseRenderLayer {
    QUOR_OBJECT(KXWebElementRenderLayer, KXWebElementBaseRenderLayer)
public:
    // Null without the object's size or web element attributes.
    static plat::Ref<KXWebElementRenderLayer> make(plat::Object* quorObject);

    // Only while the rate is below 1 update per second.
    bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;

    using KXWebElementBaseRenderLayer::KXWebElementBaseRenderLayer;

protected:
    ~KXWebElementRenderLayer() override = default;
};

class KXWebElementPreviewRenderLayer : public KXWebElementBaseRenderLayer {
    QUOR_OBJECT(KXWebElementPreviewRenderLayer, KXWebElementBaseRenderLayer)
public:
    static plat::Ref<KXWebElementPreviewRenderLayer> make(plat::Object* quorObject);

    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    // The "Loading..." placeholder into (0, 0, size) of `context`, whose y axis points up.
    static void drawPlaceholder(plat::GraphicsContext& context, plat::Size size);

    using KXWebElementBaseRenderLayer::KXWebElementBaseRenderLayer;

protected:
    ~KXWebElementPreviewRenderLayer() override = default;
};
