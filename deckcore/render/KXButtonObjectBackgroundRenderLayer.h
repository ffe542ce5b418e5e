// The layer that draws a button's background of its current style: it keeps one layer for the
// style it last saw (made by preferredBackgroundRenderLayer, observed) and forwards drawing,
// caching, emptiness and bounding regions to it. When the button's backgroundStyle changes, a
// new layer is made, and the change of the attribute set and of the bounding region are announced.
// It adds KXButtonObjectBackgroundStyleIdentifierAttribute to its visualization sets.
//
// Layers by style:
//   class                                        system style                          shape style
//   KXButtonObjectBackgroundRenderLayer          KXBackgroundCellRenderLayer           KXBorderedBackgroundRenderLayer
//   KXButtonObjectBackgroundRenderlayerInEditor  KXBackgroundCellRenderLayerInEditor
//   KXButtonObjectShapeBackgroundRenderlayerInEditor KXButtonObjectBackgroundRenderlayerInPlayer
//   KXBackgroundCellRenderLayer           KXButtonObjectShapeBackgroundRenderlayerInPlayer
//   KXButtonObjectPrototypeBackgroundRenderLayer KXBackgroundCellRenderLayer           none
// A style that is neither (a stored name the system does not know) has no layer: nothing is
// drawn, and the layer reports neither empty nor needing a transparency layer.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"

#include <string>

class KXButtonObjectAttributes;

class KXButtonObjectBackgroundRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXButtonObjectBackgroundRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object answers KXButtonObjectAttributes.
    static plat::Ref<KXButtonObjectBackgroundRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    KXButtonObjectBackgroundRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* buttonAttributes);

    KXButtonObjectAttributes* buttonAttributes() const;
    // The layer of the button's current style (a new one after a style change); null for a style
    // without one.
    virtual KXGenericRenderLayer* currentBackgroundRenderLayer();
    // A new layer for the current style, by this class's table above.
    virtual plat::Ref<KXGenericRenderLayer> preferredBackgroundRenderLayer();

protected:
    ~KXButtonObjectBackgroundRenderLayer() override = default;

private:
    plat::Ref<plat::Object> buttonAttributesOwner_;
    std::string currentBackgroundStyle_;
    plat::Ref<KXGenericRenderLayer> currentBackgroundRenderLayer_;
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
