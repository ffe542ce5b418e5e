// The base of the visualizations of the object kinds: makes one renderer per set of options
// (kept weakly, keyed by the options that matter), builds the object's render-layer tree from
// named layers, and shares those layers process-wide: every visualization of an object that asks
// for a layer under the same identifier gets the same layer, so that its caches serve every view
// that shows the object.
//
//   auto visualization = plat::make<KXGenericVisualization>(object, &KXPlayerVisualization::protocol());
//   plat::Ref<KXGenericRenderer> renderer = visualization->queryRenderer();   // keep it
//
// Identifiers that must not be shared between variants get a suffix; identifiers that depend on
// the options get the renderer key appended.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "deckcore/render/KXRenderer.h"
#include "deckcore/render/KXVisualizationLayering.h"

#include <functional>
#include <map>
#include <set>

class KXGenericVisualization : public plat::Object, public KXVisualizationLayering, public KXWeakReferencer {
    QUOR_OBJECT(KXGenericVisualization, plat::Object)
public:
    // Makes a new layer (the precreate operation of a layer identifier).
    using Precreator = std::function<plat::Ref<KXRenderLayer>(const plat::Value& options)>;

    KXGenericVisualization(plat::Object* quorObject, const plat::Protocol* visualizationProtocol);

    plat::Object* quorObject() const { return quorObject_.get(); }
    const plat::Protocol* visualizationProtocol() const { return protocol_; }
    virtual std::vector<plat::Ref<plat::Object>> subobjects() { return {}; }
    virtual std::vector<plat::Ref<KXGenericVisualization>> subobjectVisualizations() { return {}; }
    virtual plat::Ref<KXGenericVisualization> visualizationForSubobject(plat::Object*) { return nullptr; }
    // The living renderer for the options' key, or a new one. Renderers are kept weakly: hold
    // the answer for as long as it is wanted.
    plat::Ref<KXGenericRenderer> queryRenderer() { return queryRendererWithVisualizationOptions({}); }
    plat::Ref<KXGenericRenderer> queryRendererWithVisualizationOptions(const plat::Value& options);
    std::vector<plat::Ref<KXGenericRenderer>> existingRenders() const;
    KXGenericRenderer* existingRendererWithVisualizationOptions(const plat::Value& options) const;

    plat::Ref<KXRenderLayer> buildRenderLayerTreeWithVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXIndexPath> expandRenderLayerTreeWithRootFromRenderLayerAtPath(
        KXRenderLayer* root, KXIndexPath* path, const plat::Value& options) override;

    // Hooks.
    virtual plat::Ref<KXRenderLayer> expandedRenderLayerTreeWithVisualizationOptions(const plat::Value&)
    {
        return nullptr;
    }
    virtual plat::Ref<KXGenericRenderer> createRendererWithVisualizationOptions(const plat::Value& options);

    // Shared layers.
    KXRenderLayer* renderLayerForIdentifier(const std::string& identifier);
    // A found layer is emptied and kept in an open operation group until the build ends.
    KXGenericGroupRenderLayer* expandableRenderLayerForIdentifier(const std::string& identifier);
    KXRenderLayer* renderLayerWithIdentifier(
        const std::string& identifier, const Precreator& precreate, const plat::Value& options);
    KXGenericGroupRenderLayer* expandableRenderLayerWithIdentifier(
        const std::string& identifier, const Precreator& precreate, const plat::Value& options);
    void prepareRenderLayerForExpanding(KXGenericGroupRenderLayer* layer);
    void beginExpandingRenderLayers() { ++expandingCounter_; }
    void endExpandingRenderLayers();

    // The identifier with the renderer key of the options appended.
    static std::string renderLayerIdentifierAppendingSuffixForVisualizationOptions(
        const plat::Value& options, const std::string& baseIdentifier);
    // Only the sub-objects-only flag and the ignored sub-objects take part; each ignored object
    // is named by its full identity, so that two different sets never share a key.
    static std::optional<std::string> KXGenericVisualization_rendererIdentifierForVisualizationOptions(
        const plat::Value& options);

    // The process-wide registry of shared layers (weak: it only remembers them).
    static void assignRenderLayerForIdentifier(KXRenderLayer* layer, const std::string& identifier);
    static plat::Ref<KXRenderLayer> renderLayerForIdentifierForQuorObject(
        const std::string& identifier, plat::Object* object);
    static void unassignRenderLayerForIdentifierForQuorObject(const std::string& identifier, plat::Object* object);
    static void unassignRenderLayer(KXRenderLayer* layer);

    void dereferenceObject(KXWeaklyReferencedObject* object) override;
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;
    // Also the interface it serves (and those that interface adopts).
    bool conformsToProtocol(const plat::Protocol& protocol) const override;
    std::string description() const override;

protected:
    ~KXGenericVisualization() override;

private:
    plat::Ref<plat::Object> quorObject_;
    const plat::Protocol* protocol_;
    bool associated_ = false;
    std::map<std::string, KXGenericRenderer*> renderers_;
    uint32_t expandingCounter_ = 0;
    std::vector<plat::Ref<KXGenericGroupRenderLayer>> layersInExpansion_;
};

// The registry behind the class operations: object → identifier → layer, and each layer's
// identifiers. A weak referencer of every layer it holds.
class KXGenericVisualization_KXRenderLayerAssigner : public plat::Object, public KXWeakReferencer {
    QUOR_OBJECT(KXGenericVisualization_KXRenderLayerAssigner, plat::Object)
public:
    static KXGenericVisualization_KXRenderLayerAssigner* sharedAssigner();

    void assignRenderLayerForIdentifier(KXRenderLayer* layer, const std::string& identifier);
    KXRenderLayer* renderLayerForIdentifierForQuorObject(const std::string& identifier, plat::Object* object) const;
    void unassignRenderLayerForIdentifierForQuorObject(const std::string& identifier, plat::Object* object);
    void unassignRenderLayer(KXRenderLayer* layer);
    void dereferenceObject(KXWeaklyReferencedObject* object) override;

protected:
    ~KXGenericVisualization_KXRenderLayerAssigner() override = default;

private:
    void forgetLayer(KXRenderLayer* layer, bool unregister);

    std::map<const plat::Object*, std::map<std::string, KXRenderLayer*>> objectLayers_;
    std::map<KXRenderLayer*, const plat::Object*> layerObjects_;
    std::map<KXRenderLayer*, std::set<std::string>> layerIdentifiers_;
};
