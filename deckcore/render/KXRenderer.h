// A renderer draws one object as one visualization sees it under one set of options: it owns the
// root of the object's render-layer tree, has the visualization build it when needed, and draws
// regions through it with a render delegate (KXRenderDelegate.h) that decides about caches.
//
//   plat::Ref<KXGenericRenderer> renderer = visualization->queryRenderer();
//   renderer->drawRegionWithDelegate(dirty, renderDelegate);
//
// The renderer observes its root layer: a layer that wants to be re-expanded invalidates the
// tree, and the next `rootRenderLayer()` builds it again.
#pragma once

#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderLayer.h"

class KXRenderDelegate;
class KXVisualizationLayering;

class KXGenericRenderer : public KXWeaklyReferencedObject, public KXRenderLayerObserver {
    QUOR_OBJECT(KXGenericRenderer, KXWeaklyReferencedObject)
public:
    // `visualization` is the object that adopts KXVisualizationLayering; it is retained.
    KXGenericRenderer(plat::Object* visualization, plat::Value options);

    plat::Object* visualization() const { return visualization_.get(); }
    const plat::Value& visualizationOptions() const { return options_; }
    // The objects under KXIgnoredSubobjectsVisualizationOption (empty when none).
    std::vector<plat::Object*> ignoredSubobjects() const;
    bool drawsOnlySubobjects() const;
    KXRenderLayer* rootRenderLayer();
    // Marks the tree invalid; the next rootRenderLayer() builds it again.
    void invalidateRenderLayerTree() { treeValid_ = false; }

    // Forwarded to the root layer: the area to redraw after an attribute change.
    plat::Ref<KXRegion> boundingRegion();
    bool unionBoundingRegionWithRegion(KXMutableRegion* region);
    plat::Ref<KXMutableRegion> boundingRegionOfAttributeSetOfQuorObject(
        const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info);
    plat::Ref<KXMutableRegion> boundingRegionOfAttributeOfQuorObject(
        const plat::Protocol* attribute, plat::Object* object, const plat::Value& info);

    // Draws the part of `region` the root covers, through `delegate` (null: directly).
    void drawRegionWithDelegate(const KXRegion* region, KXRenderDelegate* delegate);

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*) override { }
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*) override { }
    void renderLayerDidChangeBoundingRegion(KXRenderLayer*) override { }
    void renderLayerWantsToReexpand(KXRenderLayer*) override { invalidateRenderLayerTree(); }

    std::string description() const override;

protected:
    ~KXGenericRenderer() override;

private:
    plat::Ref<plat::Object> visualization_;
    KXVisualizationLayering* layering_ = nullptr;
    plat::Value options_;
    plat::Ref<KXRenderLayer> root_;
    bool treeValid_ = false;
};
