// Stand-ins for the render layers of the transitions subsystem that the visualizations put
// around an object's own layers.
//
// KXShowHideTransitionRenderLayer draws its content layer through the object's show/hide
// transition; until the transitions come it draws the content as it is.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

inline constexpr const char* KXShowHideTransitionContentRenderLayerRole = "KXShowHideTransitionContentRenderLayerRole";

class KXShowHideTransitionRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXShowHideTransitionRenderLayer, KXGenericGroupRenderLayer)
public:
    explicit KXShowHideTransitionRenderLayer(plat::Object* quorObject);

    KXRenderLayer* contentRenderLayer() { return renderSublayerCount() ? renderSublayerAtIndex(0) : nullptr; }
    // Null removes the content.
    void setContentRenderLayer(KXRenderLayer* layer);
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

protected:
    ~KXShowHideTransitionRenderLayer() override = default;
};
