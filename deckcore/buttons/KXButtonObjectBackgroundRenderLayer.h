// The layer that draws a button's background of its current style: it keeps one layer for the
// style it last saw (made by preferredBackgroundRenderLayer, observed) and forwards drawing,
// caching, emptiness and bounding regions to it. When the button's backgroundStyle changes, a
// new layer is made, and the change of the attribute set and of the bounding region are announced.
// It adds KXButtonObjectBackgroundStyleIdentifierAttribute to its visualization sets, and the icon:
// a textured face is the design named by the icon's media, so a new icon makes the current face
// layer load its images again and the drawing is redone.
//
// Layers by style:
//   class                                          system style                          shape style
//   KXButtonObjectBackgroundRenderLayer            KXBackgroundCellRenderLayer KXBorderedBackgroundRenderLayer
//   KXButtonObjectBackgroundRenderlayerInEditor    KXBackgroundCellRenderLayerInEditor
//   KXButtonObjectShapeBackgroundRenderlayerInEditor KXButtonObjectBackgroundRenderlayerInPlayer
//   KXBackgroundCellRenderLayer           KXButtonObjectShapeBackgroundRenderlayerInPlayer
//   KXButtonObjectPrototypeBackgroundRenderLayer   KXBackgroundCellRenderLayer           none
// A style that is neither (a stored name the system does not know) has no layer: nothing is
// drawn, and the layer reports neither empty nor needing a transparency layer.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"

#include <string>

class KXAttributeNotification;

class KXButtonObjectAttributes;

class KXButtonObjectBackgroundRenderLayer : public KXGenericRenderLayer, public KXRenderLayerObserver {
    QUOR_OBJECT(KXButtonObjectBackgroundRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object answers KXButtonObjectAttributes.
    static plat::Ref<KXButtonObjectBackgroundRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    // The same, of `layerClass` (this class or one of its subclasses; null for any other class).
    static plat::Ref<KXButtonObjectBackgroundRenderLayer> makeOfClass(const plat::Class& layerClass,
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    KXButtonObjectBackgroundRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* buttonAttributes);

    KXButtonObjectAttributes* buttonAttributes() const;
    // The layer of the button's current style (a new one after a style change); null for a style
    // without one.
    virtual KXGenericRenderLayer* currentBackgroundRenderLayer();
    // A new layer for the current style, by this class's table above.
    virtual plat::Ref<KXGenericRenderLayer> preferredBackgroundRenderLayer();

    // Forwarded to the current layer (without one: not empty, no transparency layer, nothing
    // drawn or cached, an empty bounding region).
    bool isEmpty() override;
    bool requiresTransparencyLayer() override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    bool willCacheRenderingInRegionWithTransformationIntent(
        const KXRegion* region, const KXTransformationIntent* intent, int influence, bool force) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    // The current layer's set and the background style.
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;

    // KXRenderLayerObserver (of the current layer).
    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;
    // Did-change of KXButtonObjectIconAttribute.
    void KXButtonObjectBackgroundRenderLayer_iconDidChange(KXAttributeNotification* notification);

protected:
    ~KXButtonObjectBackgroundRenderLayer() override;

private:
    plat::Ref<plat::Object> buttonAttributesOwner_;
    std::string currentBackgroundStyle_;
    plat::Ref<KXGenericRenderLayer> currentBackgroundRenderLayer_;
    bool hasChosenLayer_ = false;
};

class KXButtonObjectBackgroundRenderlayerInEditor : public KXButtonObjectBackgroundRenderLayer {
    QUOR_OBJECT(KXButtonObjectBackgroundRenderlayerInEditor, KXButtonObjectBackgroundRenderLayer)
public:
    using KXButtonObjectBackgroundRenderLayer::KXButtonObjectBackgroundRenderLayer;
    plat::Ref<KXGenericRenderLayer> preferredBackgroundRenderLayer() override;

protected:
    ~KXButtonObjectBackgroundRenderlayerInEditor() override = default;
};

class KXButtonObjectBackgroundRenderlayerInPlayer : public KXButtonObjectBackgroundRenderLayer {
    QUOR_OBJECT(KXButtonObjectBackgroundRenderlayerInPlayer, KXButtonObjectBackgroundRenderLayer)
public:
    using KXButtonObjectBackgroundRenderLayer::KXButtonObjectBackgroundRenderLayer;
    plat::Ref<KXGenericRenderLayer> preferredBackgroundRenderLayer() override;

protected:
    ~KXButtonObjectBackgroundRenderlayerInPlayer() override = default;
};

class KXButtonObjectPrototypeBackgroundRenderLayer : public KXButtonObjectBackgroundRenderLayer {
    QUOR_OBJECT(KXButtonObjectPrototypeBackgroundRenderLayer, KXButtonObjectBackgroundRenderLayer)
public:
    using KXButtonObjectBackgroundRenderLayer::KXButtonObjectBackgroundRenderLayer;
    plat::Ref<KXGenericRenderLayer> preferredBackgroundRenderLayer() override;

protected:
    ~KXButtonObjectPrototypeBackgroundRenderLayer() override = default;
};
