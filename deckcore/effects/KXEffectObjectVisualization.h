// The visualization of an effect object, which applies its effect to what lies under it.
//
// It cannot build its layers alone: its content is the layers of the objects drawn before it.
// So it works while its parent's visualization expands the parent's sub-objects layer one
// sub-object after another: when its turn comes, the layers of the objects under it are already
// in that layer, and it builds around them
//
//   effect layer (root sublayer of the layer at the current path)
//     source area layer
//       external group layer sharing the sublayers the parent's layer had so far
//
// so the objects under the effect belong both to the parent's layer and to the effect's
// external group; the objects after it are added after the effect layer and are not affected.
// In replace mode (never asked for by the effect object itself) the objects under the effect
// move into an inverse clip layer at index 0 of the parent's layer, which draws them only
// outside the source area.
#pragma once

#include "deckcore/render/KXGenericVisualization.h"

class KXNodeChild;

inline constexpr const char* KXEffectRenderLayerIdentifier = "KXEffectRenderLayerIdentifier";
inline constexpr const char* KXEffectSourceAreaRenderLayerIdentifier = "KXEffectSourceAreaRenderLayerIdentifier";
inline constexpr const char* KXEffectSourceAreaExternalGroupRenderLayerIdentifier
    = "KXEffectSourceAreaExternalGroupRenderLayerIdentifier";
inline constexpr const char* KXEffectSourceAreaInverseClipRenderLayerIdentifier
    = "KXEffectSourceAreaInverseClipRenderLayerIdentifier";
inline constexpr const char* KXEffectSourceAreaInverseClipExternalGroupRenderLayerIdentifier
    = "KXEffectSourceAreaInverseClipExternalGroupRenderLayerIdentifier";

class KXEffectObjectVisualization : public KXGenericVisualization {
    QUOR_OBJECT(KXEffectObjectVisualization, KXGenericVisualization)
public:
    // Null when the object is not a node child.
    static plat::Ref<KXEffectObjectVisualization> make(
        plat::Object* quorObject, const plat::Protocol* visualizationProtocol, bool replaceMode = false);

    bool isInReplaceMode() const { return replaceMode_; }
    bool ignoresTransparency() const { return false; }
    std::string effectRenderLayerIdentifierForVisualizationOptions(const plat::Value&) const
    {
        return KXEffectRenderLayerIdentifier;
    }

    // Precreate operations: a new layer owned by the caller (null when it cannot be made).
    plat::Ref<KXRenderLayer> precreateEffectRenderLayerForVisualizationOptions(const plat::Value& options);
    plat::Ref<KXRenderLayer> precreateEffectSourceAreaRenderLayerForVisualizationOptions(const plat::Value& options);
    plat::Ref<KXRenderLayer> precreateEffectSourceAreaExternalGroupRenderLayerForVisualizationOptions(
        const plat::Value& options);
    plat::Ref<KXRenderLayer> precreateEffectSourceAreaInverseClipRenderLayerForVisualizationOptions(
        const plat::Value& options);
    plat::Ref<KXRenderLayer> precreateEffectSourceAreaInverseClipExternalGroupRenderLayerForVisualizationOptions(
        const plat::Value& options);

    // Builds the parent's tree and answers only the effect layer (null when the parent's
    // visualization does not build trees). Options reach the parent under
    // "KXSubobjectsVisualizationOptionsVisualizationOption": an array of [sub-object, options]
    // pairs, as the group visualizations read them.
    plat::Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXIndexPath> expandRenderLayerTreeWithRootFromRenderLayerAtPath(
        KXRenderLayer* root, KXIndexPath* path, const plat::Value& options) override;

    KXEffectObjectVisualization(plat::Object* quorObject, const plat::Protocol* visualizationProtocol, bool replaceMode,
        plat::Object* childImplementation);

protected:
    ~KXEffectObjectVisualization() override = default;

private:
    plat::Ref<plat::Object> childImplementation_;
    KXNodeChild* nodeChild_;
    // While a stand-alone build runs: where the effect layer goes.
    plat::Ref<KXRenderLayer>* rootRenderLayerPointer_ = nullptr;
    bool replaceMode_;
};
