/*
 * Finds or makes the renderers and render layers of one object, and keeps the registry that shares
 * layers by object and identifier. A build opens an expansion, lets the subclass hook collect its
 * layers, then closes it; group layers touched in between keep an operation group open until the
 * outermost expansion ends. Layer lookups and assignments go to the one shared assigner, whose
 * three maps have to change together. Renderers and registered layers are held by plain pointer,
 * so each holder registers as a weak referencer and drops its entry in dereferenceObject.
 */
#include "deckcore/render/KXGenericVisualization.h"

#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/util/collections/KXIndexPath.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <algorithm>

KXGenericVisualization::KXGenericVisualization(plat::Object* quorObject, const plat::Protocol* visualizationProtocol)
    : quorObject_(quorObject)
    , protocol_(visualizationProtocol)
{
    // Association needs both an object that supports it and a protocol to associate under.
    // associated_ records that it took place, so that the destructor rejects only what was really
    // associated.
    if (auto* associating = quorObject ? plat::query<KXImplementationAssociating>(quorObject) : nullptr) {
        if (protocol_) {
            associating->associateImplementationWithInterface(this, *protocol_);
            associated_ = true;
        }
    }
}

KXGenericVisualization::~KXGenericVisualization()
{
    if (associated_)
        if (auto* associating = plat::query<KXImplementationAssociating>(quorObject_.get()))
            associating->rejectImplementation(this);
    // The renderers may outlive this visualization. Without this step they would keep a referencer
    // that no longer exists and call dereferenceObject on it later.
    for (auto& [key, renderer] : renderers_) renderer->unregisterWeakReferencer(this);
}

bool KXGenericVisualization::conformsToProtocol(const plat::Protocol& protocol) const
{
    // protocol_ counts as conformed to although the class itself does not adopt it; this is what
    // lets queryQuorInterface answer with this visualization for the interface it was made to
    // serve.
    return plat::Object::conformsToProtocol(protocol) || (protocol_ && protocol_->conformsTo(protocol));
}

plat::Object* KXGenericVisualization::queryQuorInterface(const plat::Protocol& protocol)
{
    // The visualization answers first and passes on to its object only what it does not conform to
    // itself. Without an object the answer is null.
    if (conformsToProtocol(protocol)) return this;
    return quorObject_ ? quorObject_->queryQuorInterface(protocol) : nullptr;
}

// Builds the key under which renderers are kept and which layer identifiers take as a suffix.
// Options that are not a dictionary, or that carry only other entries, give the same key as no
// options. With the flag set and objects A and B ignored, the result is "(Sub-objects Only)-{A,
// B}", where A and B stand for the rendered identities.
std::optional<std::string> KXGenericVisualization::KXGenericVisualization_rendererIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    bool subobjectsOnly = false;
    std::vector<std::string> ignored;
    if (options.isDictionary()) {
        if (const plat::Value* flag = options.asDictionary().find(KXSubobjectsOnlyVisualizationOption))
            subobjectsOnly = flag->asBool();
        if (const plat::Value* objects = options.asDictionary().find(KXIgnoredSubobjectsVisualizationOption)) {
            if (objects->isArray())
                for (const plat::Value& entry : objects->asArray())
                    if (plat::Object* object = entry.asObject())
                        ignored.push_back(
                            KXRenderAddressString(reinterpret_cast<const void*>(object->quorIdentifier())));
        }
    }
    const char* prefix = subobjectsOnly ? "(Sub-objects Only)" : "";
    if (ignored.empty()) return std::string(prefix);
    // Sorting makes the key independent of the order of the list, and it has to come before
    // unique, which removes only neighbouring duplicates. A list of B, A, B becomes A, B, B and
    // then A, B, the same key as for A, B.
    std::sort(ignored.begin(), ignored.end());
    ignored.erase(std::unique(ignored.begin(), ignored.end()), ignored.end());
    std::string joined;
    for (size_t i = 0; i < ignored.size(); ++i) joined += (i ? ", " : "") + ignored[i];
    return std::string(prefix) + "-{" + joined + "}";
}

std::string KXGenericVisualization::renderLayerIdentifierAppendingSuffixForVisualizationOptions(
    const plat::Value& options, const std::string& baseIdentifier)
{
    return baseIdentifier + KXGenericVisualization_rendererIdentifierForVisualizationOptions(options).value_or("");
}

plat::Ref<KXGenericRenderer> KXGenericVisualization::createRendererWithVisualizationOptions(const plat::Value& options)
{
    return plat::make<KXGenericRenderer>(this, options);
}

// Answers with a strong reference, the only one this method hands out: the map stores a plain
// pointer, so a renderer nobody holds goes away and the next query makes another.
plat::Ref<KXGenericRenderer> KXGenericVisualization::queryRendererWithVisualizationOptions(const plat::Value& options)
{
    std::optional<std::string> key = KXGenericVisualization_rendererIdentifierForVisualizationOptions(options);
    if (!key) return nullptr;
    if (auto found = renderers_.find(*key); found != renderers_.end())
        return plat::Ref<KXGenericRenderer>(found->second);
    plat::Ref<KXGenericRenderer> renderer = createRendererWithVisualizationOptions(options);
    if (!renderer) return nullptr;
    // The entry and the registration belong together: the registration is what brings the call to
    // dereferenceObject that removes the entry before its pointer goes stale.
    renderers_[*key] = renderer.get();
    renderer->registerWeakReferencer(this);
    return renderer;
}

std::vector<plat::Ref<KXGenericRenderer>> KXGenericVisualization::existingRenders() const
{
    std::vector<plat::Ref<KXGenericRenderer>> living;
    // Each renderer is retained as it is copied out, so the list stays usable even if other
    // holders let go of theirs.
    for (const auto& [key, renderer] : renderers_) living.emplace_back(renderer);
    return living;
}

KXGenericRenderer* KXGenericVisualization::existingRendererWithVisualizationOptions(const plat::Value& options) const
{
    std::optional<std::string> key = KXGenericVisualization_rendererIdentifierForVisualizationOptions(options);
    if (!key) return nullptr;
    auto found = renderers_.find(*key);
    return found == renderers_.end() ? nullptr : found->second;
}

// Called for a renderer that is going away. The map is keyed by options, so the entry is searched
// by pointer; one renderer is stored under one key, and the search can stop at the first match. No
// unregistering is needed here, as the renderer itself is ending the relation.
void KXGenericVisualization::dereferenceObject(KXWeaklyReferencedObject* object)
{
    for (auto entry = renderers_.begin(); entry != renderers_.end(); ++entry)
        if (entry->second == object) {
            renderers_.erase(entry);
            return;
        }
}

plat::Ref<KXRenderLayer> KXGenericVisualization::buildRenderLayerTreeWithVisualizationOptions(
    const plat::Value& options)
{
    // Holds this visualization for the length of the build, since the hook runs subclass code that
    // could release the last outside reference, and endExpandingRenderLayers still uses the
    // members afterwards.
    plat::Ref<KXGenericVisualization> keep(this);
    beginExpandingRenderLayers();
    plat::Ref<KXRenderLayer> tree = expandedRenderLayerTreeWithVisualizationOptions(options);
    endExpandingRenderLayers();
    return tree;
}

// Builds this object's own tree and hangs it into the group found at the path below root. The tree
// is built even when the target turns out to be missing or not a group; it is then just not
// attached. The path comes back unchanged, so a caller that passes it on to the next sibling adds
// that one to the same group.
plat::Ref<KXIndexPath> KXGenericVisualization::expandRenderLayerTreeWithRootFromRenderLayerAtPath(
    KXRenderLayer* root, KXIndexPath* path, const plat::Value& options)
{
    plat::Ref<KXRenderLayer> tree = buildRenderLayerTreeWithVisualizationOptions(options);
    KXRenderLayer* target = root ? root->renderLayerAtIndexPath(path) : nullptr;
    if (auto* group = plat::objectCast<KXGenericGroupRenderLayer>(target); group && tree)
        group->addRenderSublayer(tree.get(), KXSubobjectRootRenderLayerRole, true, true);
    return plat::Ref<KXIndexPath>(path);
}

void KXGenericVisualization::endExpandingRenderLayers()
{
    // Only the call that brings the counter to zero goes on. With two nested expansions the
    // counter runs 2, 1, 0 and the layers are closed at 0; a call without a matching begin does
    // nothing.
    if (expandingCounter_ == 0 || --expandingCounter_ > 0) return;
    // The list is taken out of the member before any group is closed. Should closing one lead to
    // another expansion, that one fills a fresh list instead of changing the one being walked.
    std::vector<plat::Ref<KXGenericGroupRenderLayer>> layers = std::move(layersInExpansion_);
    layersInExpansion_.clear();
    for (const plat::Ref<KXGenericGroupRenderLayer>& layer : layers) layer->endRenderSublayersOperationGroup();
}

// To be called between beginExpandingRenderLayers and endExpandingRenderLayers, as only the latter
// closes the operation group opened here. A layer prepared twice is listed twice and thus closed
// twice, which keeps begins and ends balanced. The list also retains the layer until then.
void KXGenericVisualization::prepareRenderLayerForExpanding(KXGenericGroupRenderLayer* layer)
{
    if (!layer) return;
    layer->beginRenderSublayersOperationGroup();
    layersInExpansion_.emplace_back(layer);
}

KXRenderLayer* KXGenericVisualization::renderLayerForIdentifier(const std::string& identifier)
{
    return KXGenericVisualization_KXRenderLayerAssigner::sharedAssigner()->renderLayerForIdentifierForQuorObject(
        identifier, quorObject_.get());
}

KXGenericGroupRenderLayer* KXGenericVisualization::expandableRenderLayerForIdentifier(const std::string& identifier)
{
    auto* layer = plat::objectCast<KXGenericGroupRenderLayer>(renderLayerForIdentifier(identifier));
    if (layer) {
        // The operation group is opened before the layer is emptied, so that the removal and the
        // later refilling fall into the same group.
        prepareRenderLayerForExpanding(layer);
        layer->disperseRenderSublayers();
    }
    return layer;
}

KXRenderLayer* KXGenericVisualization::renderLayerWithIdentifier(
    const std::string& identifier, const Precreator& precreate, const plat::Value& options)
{
    // A layer already registered is returned as it is, and neither precreate nor the options are
    // used. The options therefore matter only to the first caller, unless they are part of the
    // identifier.
    if (KXRenderLayer* assigned = renderLayerForIdentifier(identifier)) return assigned;
    plat::Ref<KXRenderLayer> made = precreate ? precreate(options) : nullptr;
    if (!made) return nullptr;
    assignRenderLayerForIdentifier(made.get(), identifier);
    // The registry does not retain the layer, so it would die on return without the autorelease. A
    // caller that needs it beyond the current pool has to retain it.
    return plat::autoreleased(std::move(made));
}

KXGenericGroupRenderLayer* KXGenericVisualization::expandableRenderLayerWithIdentifier(
    const std::string& identifier, const Precreator& precreate, const plat::Value& options)
{
    // A registered layer that is not a group counts as not found. The group made below then takes
    // over the identifier, and the assigner drops the older layer from it.
    if (KXGenericGroupRenderLayer* assigned = expandableRenderLayerForIdentifier(identifier)) return assigned;
    plat::Ref<KXRenderLayer> made = precreate ? precreate(options) : nullptr;
    auto* group = plat::objectCast<KXGenericGroupRenderLayer>(made.get());
    if (!group) return nullptr;
    assignRenderLayerForIdentifier(group, identifier);
    // A new group has nothing to empty, so it is only prepared, unlike a found one, which is also
    // dispersed.
    prepareRenderLayerForExpanding(group);
    plat::autoreleased(std::move(made));
    return group;
}

void KXGenericVisualization::assignRenderLayerForIdentifier(KXRenderLayer* layer, const std::string& identifier)
{
    KXGenericVisualization_KXRenderLayerAssigner::sharedAssigner()->assignRenderLayerForIdentifier(layer, identifier);
}

plat::Ref<KXRenderLayer> KXGenericVisualization::renderLayerForIdentifierForQuorObject(
    const std::string& identifier, plat::Object* object)
{
    // Wraps the registry's plain pointer in a strong reference, so the caller's layer survives
    // others releasing it.
    return plat::Ref<KXRenderLayer>(
        KXGenericVisualization_KXRenderLayerAssigner::sharedAssigner()->renderLayerForIdentifierForQuorObject(
            identifier, object));
}

void KXGenericVisualization::unassignRenderLayerForIdentifierForQuorObject(
    const std::string& identifier, plat::Object* object)
{
    KXGenericVisualization_KXRenderLayerAssigner::sharedAssigner()->unassignRenderLayerForIdentifierForQuorObject(
        identifier, object);
}

void KXGenericVisualization::unassignRenderLayer(KXRenderLayer* layer)
{
    KXGenericVisualization_KXRenderLayerAssigner::sharedAssigner()->unassignRenderLayer(layer);
}

std::string KXGenericVisualization::description() const
{
    return plat::format(
        "<%@: %@> {quor-object = <%@: %@>; visualization protocol = %@; sub-object visualizations = ()}",
        { isa().name(), KXRenderAddressString(this), quorObject_ ? quorObject_->isa().name() : std::string("nil"),
            KXRenderAddressString(quorObject_.get()), protocol_ ? protocol_->name() : std::string("nil") });
}

KXGenericVisualization_KXRenderLayerAssigner* KXGenericVisualization_KXRenderLayerAssigner::sharedAssigner()
{
    // Made on first use and never freed.
    static auto* assigner = plat::make<KXGenericVisualization_KXRenderLayerAssigner>().leak();
    return assigner;
}

// Files the layer under its own object, not under that of the visualization that asks. A later
// lookup finds it only if the precreate operation made the layer for the same object. A null
// layer, or one without an object, is ignored.
void KXGenericVisualization_KXRenderLayerAssigner::assignRenderLayerForIdentifier(
    KXRenderLayer* layer, const std::string& identifier)
{
    const plat::Object* object = layer ? layer->quorObject() : nullptr;
    if (!object) return;
    auto& identifiers = objectLayers_[object];
    auto known = layerIdentifiers_.find(layer);
    // Registered once per layer, however many identifiers it gets, to match the single
    // unregistering when its last identifier goes.
    if (known == layerIdentifiers_.end()) {
        known = layerIdentifiers_.emplace(layer, std::set<std::string> {}).first;
        layer->registerWeakReferencer(this);
    }
    // The identifier may belong to another layer, which then loses it. If it was that layer's last
    // one, the layer leaves the other maps and is unregistered; if it has others, it stays known
    // under those. Erasing it leaves known valid, because map iterators survive the removal of
    // other elements.
    if (auto previous = identifiers.find(identifier); previous != identifiers.end() && previous->second != layer) {
        KXRenderLayer* old = previous->second;
        auto& oldIdentifiers = layerIdentifiers_[old];
        oldIdentifiers.erase(identifier);
        if (oldIdentifiers.empty()) {
            layerIdentifiers_.erase(old);
            layerObjects_.erase(old);
            old->unregisterWeakReferencer(this);
        }
    }
    identifiers[identifier] = layer;
    layerObjects_[layer] = object;
    known->second.insert(identifier);
}

KXRenderLayer* KXGenericVisualization_KXRenderLayerAssigner::renderLayerForIdentifierForQuorObject(
    const std::string& identifier, plat::Object* object) const
{
    auto found = objectLayers_.find(object);
    if (found == objectLayers_.end()) return nullptr;
    auto layer = found->second.find(identifier);
    return layer == found->second.end() ? nullptr : layer->second;
}

// Removes one name and keeps the layer under its others. For a layer filed as "a" and "b",
// removing "a" leaves it registered; removing "b" too empties its set, and only then is it
// forgotten and unregistered. Unknown objects and identifiers are ignored.
void KXGenericVisualization_KXRenderLayerAssigner::unassignRenderLayerForIdentifierForQuorObject(
    const std::string& identifier, plat::Object* object)
{
    auto found = objectLayers_.find(object);
    if (found == objectLayers_.end()) return;
    auto entry = found->second.find(identifier);
    if (entry == found->second.end()) return;
    KXRenderLayer* layer = entry->second;
    found->second.erase(entry);
    // An object without layers gets no empty map left behind. The key is a plain pointer that does
    // not keep the object alive.
    if (found->second.empty()) objectLayers_.erase(found);
    auto& identifiers = layerIdentifiers_[layer];
    identifiers.erase(identifier);
    if (identifiers.empty()) {
        layerIdentifiers_.erase(layer);
        layerObjects_.erase(layer);
        layer->unregisterWeakReferencer(this);
    }
}

// Removes the layer under all its identifiers. The caller passes true for a layer that lives on,
// and false when the layer itself reports its end and needs no unregistering.
void KXGenericVisualization_KXRenderLayerAssigner::forgetLayer(KXRenderLayer* layer, bool unregister)
{
    auto objectEntry = layerObjects_.find(layer);
    // The remembered object is preferred over asking the layer, which may be in the middle of
    // going away.
    const plat::Object* object = objectEntry != layerObjects_.end() ? objectEntry->second : layer->quorObject();
    if (objectEntry != layerObjects_.end()) layerObjects_.erase(objectEntry);
    auto known = layerIdentifiers_.find(layer);
    if (known == layerIdentifiers_.end()) return;
    if (auto map = objectLayers_.find(object); map != objectLayers_.end()) {
        // The pointer is compared before erasing, so that an identifier filed for another layer is
        // left alone.
        for (const std::string& identifier : known->second)
            if (auto entry = map->second.find(identifier); entry != map->second.end() && entry->second == layer)
                map->second.erase(entry);
        if (map->second.empty()) objectLayers_.erase(map);
    }
    layerIdentifiers_.erase(known);
    if (unregister) layer->unregisterWeakReferencer(this);
}

void KXGenericVisualization_KXRenderLayerAssigner::unassignRenderLayer(KXRenderLayer* layer)
{
    if (layer) forgetLayer(layer, true);
}

void KXGenericVisualization_KXRenderLayerAssigner::dereferenceObject(KXWeaklyReferencedObject* object)
{
    // The downcast holds because the assigner registers itself with render layers only.
    forgetLayer(static_cast<KXRenderLayer*>(object), false);
}

QUOR_DEFINE_CLASS(KXGenericVisualization, "KXGenericVisualization", [](plat::Class& c) {
    c.adopt(KXVisualizationLayering::protocol());
    c.adopt(KXWeakReferencer::protocol());
})
QUOR_DEFINE_CLASS(KXGenericVisualization_KXRenderLayerAssigner, "KXGenericVisualization_KXRenderLayerAssigner",
    [](plat::Class& c) { c.adopt(KXWeakReferencer::protocol()); })
