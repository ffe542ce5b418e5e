/*
 * Builds the layer trees of objects that contain other objects: a group collects the trees of its
 * children in one shared layer, and a card puts a background and that layer under a root. Each
 * child is asked for a visualization of the protocol the parent serves, and that visualization
 * attaches its own tree at an index path below the parent's root. The list of sub-objects and the
 * map of their visualizations are kept between builds and brought up to date when the container
 * reports changed children.
 */
#include "deckcore/render/KXGroupVisualizations.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/render/KXPictureLayerMakers.h"
#include "deckcore/render/KXTreeGroupRenderLayers.h"
#include "deckcore/util/collections/KXIndexPath.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXGenericGroupVisualization, "KXGenericGroupVisualization", [](plat::Class& c) {
    // The name has to match the string in subobjectsDidChangeSelector, since the change
    // notification reaches the method through that selector.
    c.method("KXGenericGroupVisualization_subobjectsDidChange:",
        &KXGenericGroupVisualization::KXGenericGroupVisualization_subobjectsDidChange);
})
QUOR_DEFINE_CLASS(KXCardVisualization, "KXCardVisualization")
QUOR_DEFINE_CLASS(KXCardEditorVisualization, "KXCardEditorVisualization",
    [](plat::Class& c) { c.adopt(KXEditorVisualization::protocol()); })

namespace {

constexpr float kVisualizationPriority = 0.25f;

// One selector serves both adding and removing the observer, so the two calls cannot drift apart.
const plat::Sel& subobjectsDidChangeSelector()
{
    static const plat::Sel selector("KXGenericGroupVisualization_subobjectsDidChange:");
    return selector;
}

// Looks for the object by identity in the list stored under key. Missing options, a missing key or
// a value that is not an array all mean that it is not included.
bool optionIncludesObject(const plat::Value& options, const char* key, const plat::Object* object)
{
    if (!options.isDictionary()) return false;
    const plat::Value* list = options.asDictionary().find(key);
    if (!list || !list->isArray()) return false;
    for (const plat::Value& entry : list->asArray())
        if (entry.asObject() == object) return true;
    return false;
}

// The options of one sub-object's tree, or null.
plat::Value optionsOfSubobject(const plat::Value& options, const plat::Object* object)
{
    if (!options.isDictionary()) return {};
    const plat::Value* list = options.asDictionary().find(KXSubobjectsVisualizationOptionsVisualizationOption);
    if (!list || !list->isArray()) return {};
    // The list holds pairs of object and options. Entries of any other shape are skipped, and the
    // first pair for the object wins. For the list [[A, x], [B, y]] and object B the answer is y;
    // for an object C it is null, and C's tree is built without options.
    for (const plat::Value& pair : list->asArray())
        if (pair.isArray() && pair.asArray().size() == 2 && pair[0].asObject() == object) return pair[1];
    return {};
}

} // namespace

// MARK: Group visualization

KXGenericGroupVisualization::KXGenericGroupVisualization(
    plat::Object* quorObject, const plat::Protocol* visualizationProtocol)
    : KXGenericVisualization(quorObject, visualizationProtocol)
{
    // The container role may be played by another object than the one visualized, so the answer to
    // the query is what gets kept and observed. If there is none, children() gives an empty list.
    containerImplementation_ = quorObject ? quorObject->queryQuorInterface(KXNodeContainer::protocol()) : nullptr;
    nodeContainer_ = plat::query<KXNodeContainer>(containerImplementation_.get());
    // Observing lets the cached sub-objects stay valid between builds. It is skipped where the
    // container offers no observing controller.
    if (KXAttributeObserving* controller = containerController())
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, subobjectsDidChangeSelector(),
            KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol(), kVisualizationPriority);
}

KXGenericGroupVisualization::~KXGenericGroupVisualization()
{
    // Mirrors the constructor with the same observer, selector, kind of change and attribute, so
    // that no notification is sent to a destroyed visualization. The controller is looked up again
    // through containerImplementation_, which is still there while this body runs.
    if (KXAttributeObserving* controller = containerController())
        controller->removeObserverSelectorOfChangesOfAttribute(this, subobjectsDidChangeSelector(),
            KXActualDidAttributeChanges, &KXNodeContainerChildrenAttribute::protocol());
}

KXAttributeObserving* KXGenericGroupVisualization::containerController() const
{
    auto* attributes = plat::query<KXAttributes>(containerImplementation_.get());
    return attributes ? attributes->attributeObservingController() : nullptr;
}

std::vector<plat::Ref<plat::Object>> KXGenericGroupVisualization::children() const
{
    std::vector<plat::Ref<plat::Object>> list;
    if (!nodeContainer_) return list;
    for (const plat::Ref<KXNode>& child : nodeContainer_->quorChildren()) list.emplace_back(child.get());
    return list;
}

// Gives the child's visualization for the same protocol that this one serves, so one kind of
// visualization runs down the whole tree. Without a protocol there is nothing to ask for, and the
// answer is null.
plat::Ref<KXGenericVisualization> KXGenericGroupVisualization::visualizationForSubobject(plat::Object* subobject)
{
    if (!subobject || !visualizationProtocol()) return nullptr;
    if (auto found = subobjectToVisualizationMap_.find(subobject); found != subobjectToVisualizationMap_.end())
        return found->second;
    plat::Ref<KXGenericVisualization> visualization(
        plat::objectCast<KXGenericVisualization>(subobject->queryQuorInterface(*visualizationProtocol())));
    // Only a visualization that can build layers is remembered. A null answer is not, so a child
    // that had none is asked again on the next call.
    if (visualization && visualization->conformsToProtocol(KXVisualizationLayering::protocol()))
        subobjectToVisualizationMap_[subobject] = visualization;
    return visualization;
}

// Lists the children that have a visualization, in child order: of A, B and C, where B has none, A
// and C remain. The result is kept until the children change, so a visualization that B gains
// later does not show up here before that.
std::vector<plat::Ref<plat::Object>> KXGenericGroupVisualization::subobjects()
{
    if (!subobjects_) {
        subobjects_.emplace();
        for (plat::Ref<plat::Object>& child : children())
            if (visualizationForSubobject(child.get())) subobjects_->push_back(child);
    }
    return *subobjects_;
}

std::vector<plat::Ref<KXGenericVisualization>> KXGenericGroupVisualization::subobjectVisualizations()
{
    std::vector<plat::Ref<KXGenericVisualization>> visualizations;
    for (plat::Ref<plat::Object>& subobject : subobjects())
        if (plat::Ref<KXGenericVisualization> visualization = visualizationForSubobject(subobject.get()))
            visualizations.push_back(visualization);
    return visualizations;
}

void KXGenericGroupVisualization::KXGenericGroupVisualization_subobjectsDidChange(KXAttributeNotification*)
{
    std::vector<plat::Ref<plat::Object>> current = children();
    // Entries of children that stayed are kept, so those keep their visualizations. With A and B
    // in the map and B and C as the children now, A is dropped, B stays, and C is looked up when
    // it is first needed.
    std::erase_if(subobjectToVisualizationMap_, [&](const auto& entry) {
        return std::none_of(
            current.begin(), current.end(), [&](const auto& child) { return child.get() == entry.first; });
    });
    // The list cannot be patched in the same way, as order and additions matter too. Resetting it
    // makes the next subobjects() call compute it from the new children.
    subobjects_.reset();
}

plat::Ref<KXRenderLayer> KXGenericGroupVisualization::precreateVisualSubobjectsRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericInternalGroupRenderLayer::make(quorObject());
}

// The renderer key in the suffix keeps option variants apart: with only the sub-objects-only flag
// set, the identifier ends in "(Sub-objects Only)". Sharing one layer would make each variant's
// build empty and refill what the other shows.
std::string KXGenericGroupVisualization::visualSubobjectsRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    return renderLayerIdentifierAppendingSuffixForVisualizationOptions(
        options, "KXVisualSubobjectsRenderLayerIdentifier");
}

plat::Ref<KXRenderLayer> KXGenericGroupVisualization::expandedRenderLayerTreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The reference holds the layer while the children are expanded, as the lookup returns a plain
    // pointer.
    plat::Ref<KXGenericGroupRenderLayer> layer(expandableRenderLayerWithIdentifier(
        visualSubobjectsRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateVisualSubobjectsRenderLayerForVisualizationOptions(o); },
        options));
    if (!layer) return nullptr;
    // The path is empty because the children's trees go directly into this layer, which is itself
    // the root here.
    expandWithVisualSubobjectsRenderLayersRenderLayerTreeWithRoot(
        layer.get(), plat::make<KXIndexPath>().get(), options);
    return layer;
}

// Lets each child that is not ignored add its tree below root, in list order. The path returned by
// one child is handed to the next; the generic implementation returns it unchanged, which makes
// siblings land in the same group.
plat::Ref<KXIndexPath> KXGenericGroupVisualization::expandWithVisualSubobjectsRenderLayersRenderLayerTreeWithRoot(
    KXRenderLayer* root, KXIndexPath* path, const plat::Value& options)
{
    plat::Ref<KXIndexPath> current(path);
    // Uses the computed list if there is one and otherwise the plain children, whose members
    // without a visualization are skipped below. It is a copy, so a change notification that
    // resets subobjects_ during the loop does not disturb the iteration.
    const std::vector<plat::Ref<plat::Object>> list = subobjects_ ? *subobjects_ : children();
    for (const plat::Ref<plat::Object>& subobject : list) {
        if (optionIncludesObject(options, KXIgnoredSubobjectsVisualizationOption, subobject.get())) continue;
        plat::Ref<KXGenericVisualization> visualization = visualizationForSubobject(subobject.get());
        if (!visualization) continue;
        // A null path from a child leaves the current one in force for those that follow.
        if (plat::Ref<KXIndexPath> next = visualization->expandRenderLayerTreeWithRootFromRenderLayerAtPath(
                root, current.get(), optionsOfSubobject(options, subobject.get())))
            current = next;
    }
    return current;
}

// MARK: Card visualization

plat::Ref<KXRenderLayer> KXCardVisualization::precreateVisualSubobjectsRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    // Differs from the plain group only in letting the layer autogroup its sublayers for caching.
    plat::Ref<KXGenericInternalGroupRenderLayer> layer = KXGenericInternalGroupRenderLayer::make(quorObject());
    if (layer) layer->setAutogroupsRenderSublayersForEfficientCaching(true);
    return layer;
}

plat::Ref<KXRenderLayer> KXCardVisualization::precreateBackgroundRenderLayerForVisualizationOptions(const plat::Value&)
{
    const KXPictureLayerMakers& pictures = KXInstalledPictureLayerMakers();
    // The maker is installed from elsewhere and may be absent. The null result then passes through
    // renderLayerWithIdentifier, and the card is built without a background.
    return pictures.makeImageLayer ? pictures.makeImageLayer(quorObject(), KXRenderLayerCachingPolicyNeverCache)
                                   : nullptr;
}

plat::Ref<KXRenderLayer> KXCardVisualization::precreateCardRootRenderLayerForVisualizationOptions(const plat::Value&)
{
    return plat::make<KXGenericGroupRenderLayer>(quorObject());
}

// The protocol name keeps visualizations of one card that serve different protocols from sharing a
// root, since each build empties the root it finds. For a protocol named P and no options, the
// identifier is "KXCardRootRenderLayerIdentifier-P".
std::string KXCardVisualization::cardRootRenderLayerIdentifierForVisualizationOptions(const plat::Value& options)
{
    const std::string name = visualizationProtocol() ? visualizationProtocol()->name() : std::string();
    return renderLayerIdentifierAppendingSuffixForVisualizationOptions(
        options, "KXCardRootRenderLayerIdentifier-" + name);
}

// Carries the protocol name for the same reason as the root: the children's trees differ by
// protocol and must not replace each other in one layer.
std::string KXCardVisualization::visualSubobjectsRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    const std::string name = visualizationProtocol() ? visualizationProtocol()->name() : std::string();
    return renderLayerIdentifierAppendingSuffixForVisualizationOptions(
        options, "KXVisualSubobjectsRenderLayerIdentifier-" + name);
}

plat::Ref<KXRenderLayer> KXCardVisualization::expandedRenderLayerTreeWithVisualizationOptions(
    const plat::Value& options)
{
    // With the flag set, the tree is just the layer of sub-objects, without root or background.
    // The flag is also part of the renderer key, so this layer is a different one from that inside
    // the full tree.
    if (options.isDictionary())
        if (const plat::Value* only = options.asDictionary().find(KXSubobjectsOnlyVisualizationOption);
            only && only->asBool())
            return KXGenericGroupVisualization::expandedRenderLayerTreeWithVisualizationOptions(options);

    // A root found in the registry comes back emptied, so the sublayers are added afresh on each
    // build and do not pile up.
    plat::Ref<KXGenericGroupRenderLayer> root(expandableRenderLayerWithIdentifier(
        cardRootRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateCardRootRenderLayerForVisualizationOptions(o); }, options));
    if (!root) return nullptr;
    // The background identifier has no suffix, so all option variants and protocols of this card
    // share one background layer. It is not expandable and is taken as it is, without being
    // emptied.
    if (KXRenderLayer* background = renderLayerWithIdentifier(
            KXBackgroundRenderLayerIdentifier,
            [this](const plat::Value& o) { return precreateBackgroundRenderLayerForVisualizationOptions(o); }, options))
        root->addRenderSublayer(background, KXBackgroundRenderLayerRole, false, true);
    KXGenericGroupRenderLayer* objects = expandableRenderLayerWithIdentifier(
        visualSubobjectsRenderLayerIdentifierForVisualizationOptions(options),
        [this](const plat::Value& o) { return precreateVisualSubobjectsRenderLayerForVisualizationOptions(o); },
        options);
    // Without a layer for the sub-objects the root is still a usable tree, holding at most the
    // background.
    if (!objects) return root;
    root->addRenderSublayer(objects, KXVisualSubobjectsRenderLayerRole, false, true);
    // The sub-objects layer has just been added last, so its index is the count less one: 1 with a
    // background, 0 without. This has to follow the add directly, as another sublayer added in
    // between would make the path point to that one.
    auto path = plat::make<KXIndexPath>(root->renderSublayerCount() - 1);
    // Starts from the root with a path of one index, so the children's trees are attached inside
    // the sub-objects layer and not beside the background.
    expandWithVisualSubobjectsRenderLayersRenderLayerTreeWithRoot(root.get(), path.get(), options);
    return root;
}
