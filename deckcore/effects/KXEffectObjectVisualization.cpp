/*
 * Grafts an effect's layers into the layer tree that the parent's visualization is building.
 * expandRenderLayerTreeWithRootFromRenderLayerAtPath does the grafting: it builds the chain of
 * effect, source area and external group, shares the layers already placed with it, then adds the
 * effect layer. The precreate methods hand it new layers for that chain. The stand-alone build has
 * no tree of its own, so it runs the parent's build and catches the effect layer through
 * rootRenderLayerPointer_, which the grafting fills on its way.
 */
#include "deckcore/effects/KXEffectObjectVisualization.h"

#include "deckcore/effects/KXEffectRenderLayers.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/render/KXGroupVisualizations.h"
#include "deckcore/render/KXTreeGroupRenderLayers.h"
#include "deckcore/util/collections/KXIndexPath.h"
#include "platform/runtime/AutoreleasePool.h"

plat::Ref<KXEffectObjectVisualization> KXEffectObjectVisualization::make(
    plat::Object* quorObject, const plat::Protocol* visualizationProtocol, bool replaceMode)
{
    plat::Object* child = quorObject ? quorObject->queryQuorInterface(KXNodeChild::protocol()) : nullptr;
    if (!child || !plat::query<KXNodeChild>(child)) return nullptr;
    return plat::make<KXEffectObjectVisualization>(quorObject, visualizationProtocol, replaceMode, child);
}

// nodeChild_ is a plain pointer into the object that childImplementation_ keeps alive, so the two
// must change together.
KXEffectObjectVisualization::KXEffectObjectVisualization(plat::Object* quorObject,
    const plat::Protocol* visualizationProtocol, bool replaceMode, plat::Object* childImplementation)
    : KXGenericVisualization(quorObject, visualizationProtocol)
    , childImplementation_(childImplementation)
    , nodeChild_(plat::query<KXNodeChild>(childImplementation))
    , replaceMode_(replaceMode)
{
}

// The kind of layer depends on the object's current effect. An object with neither kind of effect
// gives null, and the expansion then leaves the tree as it was.
plat::Ref<KXRenderLayer> KXEffectObjectVisualization::precreateEffectRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericEffectRenderLayer::makeForEffectKind(quorObject());
}

plat::Ref<KXRenderLayer> KXEffectObjectVisualization::precreateEffectSourceAreaRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericEffectSourceAreaRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer>
KXEffectObjectVisualization::precreateEffectSourceAreaExternalGroupRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericExternalGroupRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer>
KXEffectObjectVisualization::precreateEffectSourceAreaInverseClipRenderLayerForVisualizationOptions(const plat::Value&)
{
    return KXGenericEffectSourceAreaInverseClipRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer>
KXEffectObjectVisualization::precreateEffectSourceAreaInverseClipExternalGroupRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericExternalGroupRenderLayer::make(quorObject());
}

plat::Ref<KXIndexPath> KXEffectObjectVisualization::expandRenderLayerTreeWithRootFromRenderLayerAtPath(
    KXRenderLayer* root, KXIndexPath* path, const plat::Value& options)
{
    // A null path counts as the empty path, which stands for the root itself.
    plat::Ref<KXIndexPath> given = path ? plat::Ref<KXIndexPath>(path) : plat::make<KXIndexPath>();
    auto* parentLayer = plat::objectCast<KXGenericGroupRenderLayer>(root);
    if (!parentLayer) return given;
    plat::Ref<KXEffectObjectVisualization> keep(this);
    // Turns a precreate method into a callable that takes only the options. The callable holds a
    // bare "this", which the reference taken just above keeps valid until the expansion ends.
    auto precreator = [this](plat::Ref<KXRenderLayer> (KXEffectObjectVisualization::*precreate)(const plat::Value&)) {
        return [this, precreate](const plat::Value& o) { return (this->*precreate)(o); };
    };

    KXGenericGroupRenderLayer* effect
        = expandableRenderLayerWithIdentifier(effectRenderLayerIdentifierForVisualizationOptions(options),
            precreator(&KXEffectObjectVisualization::precreateEffectRenderLayerForVisualizationOptions), options);
    if (!effect) return given;
    // Filled only during a stand-alone build, and as soon as the effect layer exists.
    if (rootRenderLayerPointer_) *rootRenderLayerPointer_ = effect;
    KXGenericGroupRenderLayer* sourceArea = expandableRenderLayerWithIdentifier(KXEffectSourceAreaRenderLayerIdentifier,
        precreator(&KXEffectObjectVisualization::precreateEffectSourceAreaRenderLayerForVisualizationOptions), options);
    if (!sourceArea) return given;
    // Being the first sublayer, the source area lands at index 0, where the effect layer's
    // sourceAreaRenderSublayer() looks for it.
    effect->addRenderSublayer(sourceArea, KXEffectSourceAreaRenderLayerRole, false, false);
    KXGenericGroupRenderLayer* external
        = expandableRenderLayerWithIdentifier(KXEffectSourceAreaExternalGroupRenderLayerIdentifier,
            precreator(
                &KXEffectObjectVisualization::precreateEffectSourceAreaExternalGroupRenderLayerForVisualizationOptions),
            options);
    if (!external) return given;
    sourceArea->addRenderSublayer(external, KXExternalGroupRenderLayerRole, false, true);

    // The layers placed so far are those of the objects under the effect.
    uint32_t under = parentLayer->renderSublayerCount();
    // With an empty path the effect joins the root, so the root is both the place of insertion and
    // the holder of the objects underneath.
    KXGenericGroupRenderLayer* underSource = parentLayer;
    uint32_t length = given->length();
    KXGenericGroupRenderLayer* insertion = parentLayer;
    if (replaceMode_ && length > 0) {
        // The chain of layers along the path is copied without sublayers: the originals move
        // into the inverse clip layer with everything else under the effect.
        KXRenderLayer* original = parentLayer->renderSublayerAtIndex(given->indexAtPosition(0));
        // The role is read now so that the copy can join the root under the same role as its
        // original.
        std::string firstRole = parentLayer->roleOfRenderSublayerAtIndex(given->indexAtPosition(0));
        auto first = original
            ? plat::objectCast<KXGenericGroupRenderLayer>(plat::autoreleased(original->copyRemovingRenderSublayers()))
            : nullptr;
        if (!first) return given;
        prepareRenderLayerForExpanding(first);
        insertion = first;
        // Two walks run side by side: "original" goes down the old layers while "insertion" goes
        // down their copies. For the path [2, 0, 1], root sublayer 2 was copied above; the loop
        // then copies its sublayer 0, and after that sublayer 1 of that layer.
        for (uint32_t position = 1; position < length; ++position) {
            uint32_t index = given->indexAtPosition(position);
            KXRenderLayer* next = original->renderSublayerAtIndex(index);
            auto copy = next
                ? plat::objectCast<KXGenericGroupRenderLayer>(plat::autoreleased(next->copyRemovingRenderSublayers()))
                : nullptr;
            if (!copy) break;
            insertion->addRenderSublayer(copy, original->roleOfRenderSublayerAtIndex(index), false, true);
            prepareRenderLayerForExpanding(copy);
            insertion = copy;
            original = next;
        }
        // "under" was counted before this copy joined the root, so the copy stays out of the range
        // that is shared and removed below. With three sublayers in the root, the copy lands at
        // index 3 and the range covers 0 to 2.
        parentLayer->addRenderSublayer(first, firstRole, false, true);
    } else if (length > 0) {
        insertion = plat::objectCast<KXGenericGroupRenderLayer>(parentLayer->renderLayerAtIndexPath(given.get()));
        if (!insertion) return given;
        // The objects under the effect are those placed in the layer it joins: the root's own
        // sublayers hold that layer, and the effect inside it would then contain itself.
        underSource = insertion;
        under = insertion->renderSublayerCount();
    }

    bool placedInverseClip = false;
    if (under > 0) {
        // Sharing has to come before the effect layer is added to the tree, or the external group
        // would hold the effect that contains it.
        external->addRenderSublayersFromRenderLayerRange(underSource, 0, under);
        if (replaceMode_) {
            KXGenericGroupRenderLayer* inverseClip
                = expandableRenderLayerWithIdentifier(KXEffectSourceAreaInverseClipRenderLayerIdentifier,
                    precreator(&KXEffectObjectVisualization::
                                   precreateEffectSourceAreaInverseClipRenderLayerForVisualizationOptions),
                    options);
            if (inverseClip) {
                KXGenericGroupRenderLayer* inverseExternal = expandableRenderLayerWithIdentifier(
                    KXEffectSourceAreaInverseClipExternalGroupRenderLayerIdentifier,
                    precreator(&KXEffectObjectVisualization::
                                   precreateEffectSourceAreaInverseClipExternalGroupRenderLayerForVisualizationOptions),
                    options);
                if (inverseExternal) {
                    inverseClip->addRenderSublayer(inverseExternal, KXExternalGroupRenderLayerRole, false, true);
                    inverseExternal->addRenderSublayersFromRenderLayerRange(parentLayer, 0, under);
                }
                // The root's layers were handed to the inverse external group first, because the
                // range is read from the root and is gone after this call. Continuing with three
                // sublayers, the copied chain drops from index 3 to 0, and the inverse clip layer
                // inserted next pushes it to 1.
                parentLayer->removeRenderSublayersInRange(0, under);
                parentLayer->insertRenderSublayerAtIndex(
                    inverseClip, 0, KXEffectSourceAreaInverseClipRenderLayerRole, false, true);
                placedInverseClip = true;
            }
        }
    }
    // Added last, so the effect lies after the objects it works on. This also happens when nothing
    // lies underneath, in which case the external group stays empty.
    insertion->addRenderSublayer(effect, KXSubobjectRootRenderLayerRole, true, true);

    // The given path still holds unless layers were moved: in the normal mode nothing before the
    // effect changes its index, and an empty path keeps meaning the root.
    if (!placedInverseClip || length == 0) return given;
    // The copy of the first layer sits behind the inverse clip layer, each copy holding the next
    // at index 0.
    std::vector<uint32_t> moved(length, 0);
    // For a path of three positions such as [2, 0, 1] the result is [1, 0, 0].
    moved[0] = 1;
    return plat::make<KXIndexPath>(std::move(moved));
}

// The result stays null when the parent's build does not come back to this object's expansion, or
// when no effect layer could be made there.
plat::Ref<KXRenderLayer> KXEffectObjectVisualization::expandedRenderLayerTreeWithVisualizationOptions(
    const plat::Value& options)
{
    KXNode* parent = nodeChild_ ? nodeChild_->quorParent() : nullptr;
    plat::Object* parentVisualization
        = parent && visualizationProtocol() ? parent->queryQuorInterface(*visualizationProtocol()) : nullptr;
    auto* layering = parentVisualization ? dynamic_cast<KXVisualizationLayering*>(parentVisualization) : nullptr;
    if (!layering) return nullptr;
    plat::Value parentOptions;
    // Null options leave the parent's options null too, instead of passing a pair with nothing in
    // it.
    if (!options.isNull())
        parentOptions = plat::Dictionary { { KXSubobjectsVisualizationOptionsVisualizationOption,
            plat::Array { plat::Array { plat::Value(quorObject()), options } } } };
    plat::Ref<KXRenderLayer> root;
    plat::Ref<KXEffectObjectVisualization> keep(this);
    plat::Ref<plat::Object> keepParent(parentVisualization);
    // Points at a local variable, so it must be cleared before this method returns; a later
    // expansion would otherwise write through a dangling pointer.
    rootRenderLayerPointer_ = &root;
    // The parent's tree itself is not used here. The reference in "root" is what keeps the effect
    // layer alive once that tree is gone.
    layering->buildRenderLayerTreeWithVisualizationOptions(parentOptions);
    rootRenderLayerPointer_ = nullptr;
    return root;
}

QUOR_DEFINE_CLASS(KXEffectObjectVisualization, "KXEffectObjectVisualization")
