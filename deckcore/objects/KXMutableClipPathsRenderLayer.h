// Stand-in, until the picture object kind comes, for the group layer that clips a picture
// object's layers to the object's rectangle (the unit square of its relative clip-path space)
// and to every one of its clip paths.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

class KXMutableClipPathsAttributes;

class KXMutableClipPathsRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXMutableClipPathsRenderLayer, KXGenericGroupRenderLayer)
public:
    // Null unless the object offers KXMutableClipPathsAttributes.
    static plat::Ref<KXMutableClipPathsRenderLayer> make(plat::Object* quorObject);

    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    KXMutableClipPathsRenderLayer(plat::Object* quorObject, plat::Object* implementation);

protected:
    ~KXMutableClipPathsRenderLayer() override = default;

private:
    plat::Ref<plat::Object> implementation_;
    KXMutableClipPathsAttributes* attributes_;
};
