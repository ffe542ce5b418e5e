// The group layer of a clipped object (under "KXMultiClipRenderLayerIdentifier" in the picture
// visualizations): its sublayers draw clipped to the unit square of the object's relative
// coordinates and to every one of its clip paths in turn, so what shows is the intersection of the
// frame and all paths. Its bounds are the object's bounding rectangle narrowed by each path's box
// and by what the sublayers cover; a change of the clip paths invalidates its bounds, mask and
// drawing.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

class KXGeometryAttributes;
class KXMutableClipPathsAttributes;

class KXMutableClipPathsRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXMutableClipPathsRenderLayer, KXGenericGroupRenderLayer)
public:
    // Null unless the object offers KXMutableClipPathsAttributes and KXGeometryAttributes.
    static plat::Ref<KXMutableClipPathsRenderLayer> make(plat::Object* quorObject);

    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    // With clip paths: the layer's own bounds (nothing when empty); else the group's answer.
    bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    // Each adds KXClipPathsAttribute of the object to the group's own.
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    KXMutableClipPathsRenderLayer(plat::Object* quorObject, plat::Object* clipPaths, plat::Object* geometry);

protected:
    ~KXMutableClipPathsRenderLayer() override = default;

private:
    plat::Ref<plat::Object> clipPathsImplementation_;
    plat::Ref<plat::Object> geometryImplementation_;
    KXMutableClipPathsAttributes* clipPaths_;
    KXGeometryAttributes* geometry_;
};
