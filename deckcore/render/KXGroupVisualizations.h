// Visualizations of objects that hold other objects.
//
// KXGenericGroupVisualization grafts the trees of its object's sub-objects (the children that
// have a visualization for the same interface), in child order, into one group layer of sub-object
// layers. It follows the children: any change of them forgets the visualizations of children that
// have gone and the list of sub-objects, which the next build and query make again.
//
// KXCardVisualization shows a card: a root group holding the card's background picture (one layer
// shared by every visualization of the card, never cached) and the group of the card's objects,
// which groups its sublayers for efficient caching. The root and objects layers carry the
// interface's name, so the editor and the player share the background but nothing else. With the
// sub-objects-only option the tree is the objects' group alone.
//
//   auto visualization = plat::make<KXCardVisualization>(card, &KXPlayerVisualization::protocol());
//   plat::Ref<KXGenericRenderer> renderer = visualization->queryRenderer();
#pragma once

#include "deckcore/render/KXGenericVisualization.h"

class KXAttributeNotification;
class KXIndexPath;
class KXNodeContainer;

// Options: the options of one sub-object's tree, as an array of [sub-object, options] pairs.
inline constexpr const char* KXSubobjectsVisualizationOptionsVisualizationOption
    = "KXSubobjectsVisualizationOptionsVisualizationOption";
inline constexpr const char* KXBackgroundRenderLayerIdentifier = "KXBackgroundRenderLayerIdentifier";
inline constexpr const char* KXBackgroundRenderLayerRole = "KXBackgroundRenderLayerRole";
inline constexpr const char* KXVisualSubobjectsRenderLayerRole = "KXVisualSubobjectsRenderLayerRole";

class KXGenericGroupVisualization : public KXGenericVisualization {
    QUOR_OBJECT(KXGenericGroupVisualization, KXGenericVisualization)
public:
    KXGenericGroupVisualization(plat::Object* quorObject, const plat::Protocol* visualizationProtocol);

    // The kept visualization, else the child's for the receiver's interface (kept when it builds
    // trees); null when it has none.
    plat::Ref<KXGenericVisualization> visualizationForSubobject(plat::Object* subobject) override;
    // The children that have a visualization, in order.
    std::vector<plat::Ref<plat::Object>> subobjects() override;
    std::vector<plat::Ref<KXGenericVisualization>> subobjectVisualizations() override;

    virtual plat::Ref<KXRenderLayer> precreateVisualSubobjectsRenderLayerForVisualizationOptions(
        const plat::Value& options);
    virtual std::string visualSubobjectsRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    plat::Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const plat::Value& options) override;
    // Every sub-object's tree becomes one more sublayer of the layer at `path`; answers the path.
    plat::Ref<KXIndexPath> expandWithVisualSubobjectsRenderLayersRenderLayerTreeWithRoot(
        KXRenderLayer* root, KXIndexPath* path, const plat::Value& options);

    void KXGenericGroupVisualization_subobjectsDidChange(KXAttributeNotification* notification);

protected:
    ~KXGenericGroupVisualization() override;

private:
    KXAttributeObserving* containerController() const;
    std::vector<plat::Ref<plat::Object>> children() const;

    plat::Ref<plat::Object> containerImplementation_;
    KXNodeContainer* nodeContainer_ = nullptr;
    std::optional<std::vector<plat::Ref<plat::Object>>> subobjects_;
    // Children are not retained: a child that goes is forgotten at the next change of the children.
    std::map<const plat::Object*, plat::Ref<KXGenericVisualization>> subobjectToVisualizationMap_;
};

class KXCardVisualization : public KXGenericGroupVisualization {
    QUOR_OBJECT(KXCardVisualization, KXGenericGroupVisualization)
public:
    using KXGenericGroupVisualization::KXGenericGroupVisualization;

    plat::Ref<KXRenderLayer> precreateVisualSubobjectsRenderLayerForVisualizationOptions(
        const plat::Value& options) override;
    virtual plat::Ref<KXRenderLayer> precreateBackgroundRenderLayerForVisualizationOptions(const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateCardRootRenderLayerForVisualizationOptions(const plat::Value& options);
    virtual std::string cardRootRenderLayerIdentifierForVisualizationOptions(const plat::Value& options);
    std::string visualSubobjectsRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const plat::Value& options) override;

protected:
    ~KXCardVisualization() override = default;
};

// The editor's card visualization; its interface adopts KXEditorVisualization.
class KXCardEditorVisualization : public KXCardVisualization {
    QUOR_OBJECT(KXCardEditorVisualization, KXCardVisualization)
public:
    using KXCardVisualization::KXCardVisualization;

protected:
    ~KXCardEditorVisualization() override = default;
};
