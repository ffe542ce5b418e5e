/*
 * Keeps named sublayers in two maps, one for those in the tree and one for those set aside, and
 * moves a sublayer between them so that its name is in at most one. Enabling and lookup ask the
 * factory only when neither map has the name. Every change of the enabled set goes through one
 * enabling and one disabling method, which update the maps first and the tree after.
 */
#include "deckcore/canvas/KXNamedSublayersCanvasLayer.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXNamedSublayersCanvasLayer, "KXNamedSublayersCanvasLayer")

KXNamedSublayersCanvasLayer::KXNamedSublayersCanvasLayer(
    Role role, std::vector<std::string> supported, const IdentifierSet* enabled, SublayerFactory factory)
    : KXCompositeCanvasLayer(role)
    , supported_(std::move(supported))
    , factory_(std::move(factory))
{
    if (!enabled) {
        usingDefaults_ = true;
        return;
    }
    // Walking the supported list already gives the right order, so each sublayer can go on top
    // without an index search.
    for (const std::string& identifier : supported_)
        if (enabled->contains(identifier)) enableSublayerForIdentifierWithOrderCheck(identifier, false);
}

plat::Ref<KXCanvasSublayer> KXNamedSublayersCanvasLayer::querySublayerWithIdentifier(const std::string& identifier)
{
    const SublayerFactory& factory = sublayerFactory();
    auto it = factory.find(identifier);
    if (it == factory.end() || !it->second) return nullptr;
    return plat::objectCast<KXCanvasSublayer>(it->second->make());
}

void KXNamedSublayersCanvasLayer::enableSublayerForIdentifierWithOrderCheck(
    const std::string& identifier, bool orderCheck)
{
    if (enabled_.contains(identifier)) return;
    plat::Ref<KXCanvasSublayer> sublayer;
    if (auto it = disabled_.find(identifier); it != disabled_.end()) {
        sublayer = it->second;
        disabled_.erase(it);
    } else {
        sublayer = querySublayerWithIdentifier(identifier);
    }
    // An identifier without a class in the factory gets no sublayer.
    if (!sublayer) return;
    size_t index = orderCheck ? indexToInsertSublayerForIdentifier(identifier) : numberOfSublayers();
    // Recorded before the tree changes, so code that runs while the sublayer is being added
    // already sees the name as enabled.
    enabled_[identifier] = sublayer;
    addSublayerAtIndex(sublayer.get(), index);
}

void KXNamedSublayersCanvasLayer::enableSublayerForIdentifierIfNeeded(const std::string& identifier)
{
    if (!isEnabledSublayerForIdentifier(identifier)) enableSublayerForIdentifierWithOrderCheck(identifier, false);
}

void KXNamedSublayersCanvasLayer::disableSublayerForIdentifier(const std::string& identifier)
{
    auto it = enabled_.find(identifier);
    if (it == enabled_.end()) return;
    // A copy, not a reference into the map, since the entry is erased before the sublayer leaves
    // the tree.
    plat::Ref<KXCanvasSublayer> sublayer = it->second;
    disabled_[identifier] = sublayer;
    enabled_.erase(it);
    removeSublayer(sublayer.get());
}

KXCanvasSublayer* KXNamedSublayersCanvasLayer::enabledSublayerForIdentifier(const std::string& identifier) const
{
    auto it = enabled_.find(identifier);
    return it == enabled_.end() ? nullptr : it->second.get();
}

KXCanvasSublayer* KXNamedSublayersCanvasLayer::sublayerForIdentifier(const std::string& identifier)
{
    if (KXCanvasSublayer* sublayer = enabledSublayerForIdentifier(identifier)) return sublayer;
    if (auto it = disabled_.find(identifier); it != disabled_.end()) return it->second.get();
    plat::Ref<KXCanvasSublayer> sublayer = querySublayerWithIdentifier(identifier);
    if (!sublayer) return nullptr;
    // Keeping it here holds the returned raw pointer valid after the local reference is gone, and
    // lets a later enable find the same object.
    disabled_[identifier] = sublayer;
    return sublayer.get();
}

void KXNamedSublayersCanvasLayer::setEnabledSublayerIdentifiers(const IdentifierSet* identifiers)
{
    usingDefaults_ = identifiers == nullptr;
    IdentifierSet wanted = identifiers ? *identifiers : defaults_;
    // The loop runs over a separate set of names, so disabling may erase from enabled_ meanwhile.
    for (const std::string& identifier : enabledSublayerIdentifiers())
        if (!wanted.contains(identifier)) disableSublayerForIdentifier(identifier);
    // What is left is a subset of the wanted names, so equal sizes mean equal sets. With b and c
    // enabled and a and b wanted, c goes, the sizes are 1 and 2, and a is still to be enabled.
    if (enabled_.size() == wanted.size()) return;
    for (const std::string& identifier : wanted) enableSublayerForIdentifierIfNeeded(identifier);
}

KXNamedSublayersCanvasLayer::IdentifierSet KXNamedSublayersCanvasLayer::enabledSublayerIdentifiers() const
{
    IdentifierSet identifiers;
    for (const auto& entry : enabled_) identifiers.insert(entry.first);
    return identifiers;
}

void KXNamedSublayersCanvasLayer::setDefaultSublayerIdentifiers(const IdentifierSet& identifiers)
{
    // Unsupported names in the given set are ignored, and a default outside the supported list
    // stays as it was.
    std::vector<std::string> supported = supportedIdentifiers();
    for (const std::string& identifier : supported)
        setSublayerIdentifierIsEnabledByDefault(identifier, identifiers.contains(identifier));
}

void KXNamedSublayersCanvasLayer::setSublayerIdentifierIsEnabledByDefault(const std::string& identifier, bool enabled)
{
    if (defaults_.contains(identifier) == enabled) return;
    if (enabled)
        defaults_.insert(identifier);
    else
        defaults_.erase(identifier);
    // The default is recorded even while an explicit set is in force, so that a later switch to
    // the defaults can apply it.
    if (!usingDefaults_) return;
    if (enabled)
        enableSublayerForIdentifier(identifier);
    else
        disableSublayerForIdentifier(identifier);
}

size_t KXNamedSublayersCanvasLayer::indexToInsertSublayerForIdentifier(const std::string& identifier) const
{
    // With a, b, c and d supported and a and c enabled, b gets index 1 and d gets 2. The count
    // matches a place in the tree only while the enabled sublayers stand in supported order.
    size_t index = 0;
    for (const std::string& supported : supportedIdentifiers()) {
        if (supported == identifier) break;
        if (enabled_.contains(supported)) ++index;
    }
    return index;
}

void KXNamedSublayersCanvasLayer::updateSublayersOrder()
{
    std::vector<plat::Ref<KXCanvasSublayer>> ordered;
    for (const std::string& identifier : supportedIdentifiers())
        if (auto it = enabled_.find(identifier); it != enabled_.end()) ordered.push_back(it->second);
    // Compares the sublayers one by one, so a tree already in order is left untouched.
    if (ordered != sublayers()) setReorderedSublayers(ordered);
}
