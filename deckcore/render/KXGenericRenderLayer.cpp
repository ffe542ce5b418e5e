/*
 * Keeps what a layer has worked out about itself, and drops or devalues it when the attributes it
 * rests on change. Attribute sets and the bounding region are computed on first request through
 * the fill and calculate hooks; the first region request also starts the observation that later
 * drops the region and tells the observers. Each shared bitmap cache is paired with a validator,
 * which hands attribute changes back to the layer to lower the cache's validness. Observers and
 * caches are held as plain pointers, so an observer must remove itself before it dies, while a
 * dying cache is taken out through dereferenceObject.
 */
#include "deckcore/render/KXGenericRenderLayer.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

namespace {

constexpr float kLayerObservingPriority = 0.25f;

// Built on first use and then shared, so subscribing and unsubscribing use the same selector. The
// text must equal the name registered for KXGenericRenderLayer at the end.
const plat::Sel& boundingRegionSelector()
{
    static const plat::Sel selector("KXGenericRenderLayer_boundingRegionDidChange:");
    return selector;
}

// The text must match the name registered for the validator class at the end, letter for letter.
const plat::Sel& validationSelector()
{
    static const plat::Sel selector("validationAttibutesDidChange:");
    return selector;
}

} // namespace

// Subscribes through the set's shared observing session. With null attributes there is no session,
// and the cache then changes validness only when the layer invalidates it directly.
KXGenericRenderLayer_KXRenderCacheValidator::KXGenericRenderLayer_KXRenderCacheValidator(
    KXGenericRenderLayer* layer, KXRenderCache* cache, KXMultipleObjectsAttributeSet* validationAttributes)
    : layer_(layer)
    , cache_(cache)
{
    if (validationAttributes)
        session_ = validationAttributes->sharedObservingSessionForChangesWithPriority(
            KXActualDidAttributeChanges, kLayerObservingPriority);
    if (session_) session_->addObserverSelector(this, validationSelector());
}

KXGenericRenderLayer_KXRenderCacheValidator::~KXGenericRenderLayer_KXRenderCacheValidator()
{
    if (session_) session_->removeObserverSelector(this, validationSelector());
}

void KXGenericRenderLayer_KXRenderCacheValidator::validationAttibutesDidChange(KXAttributeNotification* notification)
{
    // cache_ is a plain pointer, so this reference holds the cache while the layer works on it.
    plat::Ref<KXRenderCache> cache(cache_);
    layer_->invalidateRenderCacheWithAttributeChangeNotification(cache.get(), notification);
}

KXGenericRenderLayer::KXGenericRenderLayer(plat::Object* quorObject, int32_t cachingPolicy)
    : quorObject_(quorObject)
    , cachingPolicy_(cachingPolicy)
{
}

// Observers go first so that none is called during teardown. Unregistering keeps the surviving
// caches from calling dereferenceObject on a dead layer, and clearing the list releases the
// validators, which hold a plain pointer to this layer. The last step applies only if a bounding
// region was ever requested.
KXGenericRenderLayer::~KXGenericRenderLayer()
{
    observers_.clear();
    for (auto& [cache, validator] : renderCaches_) cache->unregisterWeakReferencer(this);
    renderCaches_.clear();
    if (boundingRegionAttributes_)
        boundingRegionAttributes_->removeObserverSelectorOfChanges(
            this, boundingRegionSelector(), KXActualDidAttributeChanges);
}

// The hook fills a mutable set once and a copy is kept, so the hook isn't asked again until
// visualizationAttributesSetDidChange(nullptr) drops it. The returned pointer belongs to the layer
// and may go stale once the set is replaced.
KXMultipleObjectsAttributeSet* KXGenericRenderLayer::visualizationAttributes()
{
    if (!visualizationAttributes_) {
        auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
        fillVisualizationAttributesSet(set.get());
        visualizationAttributes_ = set->copySet();
    }
    return visualizationAttributes_.get();
}

void KXGenericRenderLayer::addVisualizationAttributesToSet(KXMutableMultipleObjectsAttributeSet* set)
{
    if (set) set->unionMultipleObjectsAttributeSet(visualizationAttributes());
}

// Kept apart from the visualization set: replacing one leaves the other as it was.
KXMultipleObjectsAttributeSet* KXGenericRenderLayer::visualizationMaskAttributes()
{
    if (!visualizationMaskAttributes_) {
        auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
        fillVisualizationMaskAttributesSet(set.get());
        visualizationMaskAttributes_ = set->copySet();
    }
    return visualizationMaskAttributes_.get();
}

void KXGenericRenderLayer::addVisualizationMaskAttributesToSet(KXMutableMultipleObjectsAttributeSet* set)
{
    if (set) set->unionMultipleObjectsAttributeSet(visualizationMaskAttributes());
}

void KXGenericRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The shape depends on everything the drawing depends on unless a subclass says less.
    fillVisualizationAttributesSet(set);
}

// The layer owns the returned region, and the next bounding-region change drops it, so callers
// should hold a reference if they need it longer.
KXRegion* KXGenericRenderLayer::boundingRegion()
{
    if (boundingRegion_) return boundingRegion_.get();
    plat::Ref<KXRegion> calculated = calculateBoundingRegion();
    // A null result becomes an empty region, which also counts as computed and stops the hook from
    // running on every call.
    boundingRegion_ = calculated ? calculated->copyRegion() : KXRegion::region();
    // Done once per layer. The observation outlives the region, so recomputing after a change
    // doesn't subscribe a second time.
    if (!boundingRegionAttributes_) {
        boundingRegionAttributes_ = plat::make<KXMutableMultipleObjectsAttributeSet>();
        fillBoundingRegionAttributesSet(boundingRegionAttributes_.get());
        boundingRegionAttributes_->addObserverSelectorOfChangesWithPriority(
            this, boundingRegionSelector(), KXActualDidAttributeChanges, kLayerObservingPriority);
    }
    return boundingRegion_.get();
}

// Tells whether the layer covers anything. A null region asks only the question.
bool KXGenericRenderLayer::unionBoundingRegionWithRegion(KXMutableRegion* region)
{
    KXRegion* bounds = boundingRegion();
    if (!bounds || bounds->isEmpty()) return false;
    if (region) region->addRegion(bounds);
    return true;
}

// Attributes are protocols that can adopt others, so the set is widened by the adopted ones before
// it is matched against the layer's own attributes.
bool KXGenericRenderLayer::unionBoundingRegionOfAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    if (!attributes) return false;
    plat::Ref<NSEProtocolSet> expanded = attributes->copyAdoptedProtocols();
    if (!expanded || expanded->count() == 0) return false;
    return unionBoundingRegionOfConcreteAttributeSetOfQuorObject(expanded.get(), object, info, region);
}

bool KXGenericRenderLayer::unionBoundingRegionOfAttributeOfQuorObject(
    const plat::Protocol* attribute, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    if (!attribute) return false;
    NSEProtocolSet* expanded = NSEProtocolSet::protocolSetWithProtocolsAdoptedByProtocol(attribute);
    return unionBoundingRegionOfConcreteAttributeSetOfQuorObject(expanded, object, info, region);
}

// Narrows the changed attributes to those this layer draws from for the object. If A, B and C
// changed and the layer uses B and D, only B reaches the hooks; if nothing is left, region is
// untouched and the answer is false.
bool KXGenericRenderLayer::unionBoundingRegionOfConcreteAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    if (!attributes || !object) return false;
    plat::Ref<NSEProtocolSet> own = visualizationAttributes()->attributesForObject(object);
    if (!own || own->count() == 0) return false;
    auto concerned = plat::staticCast<NSEMutableProtocolSet>(attributes->mutableCopyObject());
    concerned->intersectProtocolSet(own.get());
    if (concerned->count() == 0) return false;
    bool local = unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(concerned.get(), object, info, region);
    // Computed into its own variable so that a true local result can't skip the sublayers through
    // short-circuiting; both may add to region.
    bool sublayers
        = unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(concerned.get(), object, info, region);
    return local || sublayers;
}

// Whatever the attribute, the whole bounding region counts as affected. Subclasses that know
// better can add less.
bool KXGenericRenderLayer::unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
    const NSEProtocolSet*, plat::Object*, const plat::Value&, plat::Ref<KXMutableRegion>& region)
{
    // region is passed in and out: it is created on first need, so a null one afterwards means no
    // layer contributed.
    if (!region) region = KXMutableRegion::region();
    region->addRegion(boundingRegion());
    return true;
}

// Null and duplicates are ignored, so an observer hears each change once however often it was
// added, and a single removal is enough.
void KXGenericRenderLayer::addObserver(KXRenderLayerObserver* observer)
{
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void KXGenericRenderLayer::removeObserver(KXRenderLayerObserver* observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Fixes the stacking: what predraw paints lies below the sublayers, and what postdraw paints lies
// above them.
void KXGenericRenderLayer::drawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    predrawRegionWithDelegate(region, delegate);
    drawRenderSublayersInRegionWithDelegate(region, delegate);
    postDrawRegionWithDelegate(region, delegate);
}

// The entries are plain pointers; the returned references keep the caches alive while a caller
// walks the list.
std::vector<plat::Ref<KXRenderCache>> KXGenericRenderLayer::sharedRenderCaches()
{
    std::vector<plat::Ref<KXRenderCache>> caches;
    caches.reserve(renderCaches_.size());
    for (auto& [cache, validator] : renderCaches_) caches.emplace_back(cache);
    return caches;
}

float KXGenericRenderLayer::persistentValidnessForTemporaryValidness(float validness, const KXRegion*)
{
    // A bitmap made during a temporary change shows the temporary look. With a persistent value of
    // 0, a later restore sets its temporary validness to 0 too, instead of reviving the wrong
    // picture.
    return containsTemporaryChangedAttributes() ? 0.0f : validness;
}

void KXGenericRenderLayer::invalidateAllSharedRenderCaches()
{
    // Walks the retained copy, so the loop doesn't depend on renderCaches_ staying unchanged. The
    // null notification counts as a full change.
    for (const plat::Ref<KXRenderCache>& cache : sharedRenderCaches())
        invalidateRenderCacheWithAttributeChangeNotification(cache.get(), nullptr);
}

void KXGenericRenderLayer::visualizationAttributesSetDidChange(KXMultipleObjectsAttributeSet* set)
{
    bool hadSet = visualizationAttributes_ != nullptr;
    visualizationAttributes_ = set ? set->copySet() : nullptr;
    // The new set is in place and the caches are invalid before observers hear, so one that asks
    // for either at once gets the new state.
    invalidateAllSharedRenderCaches();
    if (hadSet) notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerDidChangeVisualizationAttributesSet);
}

// Unlike its counterpart above, this leaves the shared caches alone.
void KXGenericRenderLayer::visualizationMaskAttributesSetDidChange(KXMultipleObjectsAttributeSet* set)
{
    bool hadSet = visualizationMaskAttributes_ != nullptr;
    visualizationMaskAttributes_ = set ? set->copySet() : nullptr;
    if (hadSet) notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerDidChangeVisualizationMaskAttributesSet);
}

void KXGenericRenderLayer::boundingRegionDidChange()
{
    // Without a kept region nobody has read one since the last change. A run of changes therefore
    // gives one notification until the region is requested again.
    if (!boundingRegion_) return;
    boundingRegion_ = nullptr;
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerDidChangeBoundingRegion);
}

void KXGenericRenderLayer::KXGenericRenderLayer_boundingRegionDidChange(KXAttributeNotification*)
{
    // An observer may drop the last outside reference to the layer, so the layer holds itself
    // until the call is over.
    plat::Ref<KXGenericRenderLayer> keep(this);
    boundingRegionDidChange();
}

// Does nothing until boundingRegion() has created the set, because the fill hook gathers the
// attributes at that point anyway.
void KXGenericRenderLayer::linkBoundingRegionToAttributeOfQuorObject(
    const plat::Protocol* attribute, plat::Object* object, KXAttributeObserving* controller)
{
    if (!boundingRegionAttributes_ || !attribute || !object) return;
    if (!controller) controller = KXAttributeObservingControllerOf(object);
    if (controller)
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(
            this, boundingRegionSelector(), KXActualDidAttributeChanges, attribute, kLayerObservingPriority);
    // Recorded in the set as well, since the destructor unsubscribes through the set and not
    // through single controllers.
    boundingRegionAttributes_->addAttributeForObject(attribute, object);
}

// Mirrors the link step and must name the same attribute and object; a controller passed in there
// should be passed in here.
void KXGenericRenderLayer::unlinkBoundingRegionFromAttributeOfQuorObject(
    const plat::Protocol* attribute, plat::Object* object, KXAttributeObserving* controller)
{
    if (!boundingRegionAttributes_ || !attribute || !object) return;
    if (!controller) controller = KXAttributeObservingControllerOf(object);
    if (controller)
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, boundingRegionSelector(), KXActualDidAttributeChanges, attribute);
    boundingRegionAttributes_->removeAttributeForObject(attribute, object);
}

// Asks each object's controller for its temporarily changed attributes and counts only those in
// the visualization set. An object without a controller, or one whose temporary changes the layer
// doesn't draw, makes no difference.
bool KXGenericRenderLayer::containsTemporaryChangedAttributes()
{
    KXMultipleObjectsAttributeSet* attributes = visualizationAttributes();
    for (const plat::Ref<plat::Object>& object : attributes->allObjects()) {
        KXAttributeObserving* controller = KXAttributeObservingControllerOf(object.get());
        if (!controller) continue;
        plat::Ref<NSEProtocolSet> changed = controller->attributesChangedTemporary();
        if (!changed) continue;
        for (const plat::Protocol* attribute : *changed)
            if (attributes->includesAttributeForObject(attribute, object.get())) return true;
    }
    return false;
}

// Starting from temporary 1 and persistent 1, a temporary change gives 0 and 1, and a restore
// brings back 1 and 1. A full change gives 0 and 0, after which a restore has nothing to bring
// back. Other change kinds leave both values alone.
void KXGenericRenderLayer::invalidateRenderCacheWithAttributeChangeNotification(
    KXRenderCache* cache, KXAttributeNotification* notification)
{
    if (!cache) return;
    uint32_t kind = notification ? notification->attributeChange() : KXAttributeDidChange;
    switch (kind) {
    case KXAttributeDidChange:
        cache->setTemporaryValidness(0);
        cache->setPersistentValidness(0);
        break;
    case KXAttributeDidChangeTemporarily:
        cache->setTemporaryValidness(0);
        break;
    case KXAttributeDidRestore:
        cache->setTemporaryValidness(cache->persistentValidness());
        break;
    default:
        break;
    }
}

void KXGenericRenderLayer::shareRenderCacheWithValidationAttributes(
    KXRenderCache* cache, KXMultipleObjectsAttributeSet* attributes)
{
    if (!cache) return;
    for (auto& entry : renderCaches_)
        if (entry.first == cache) return;
    renderCaches_.emplace_back(cache, plat::make<KXGenericRenderLayer_KXRenderCacheValidator>(this, cache, attributes));
    // Makes the cache report its end through dereferenceObject; without it the plain pointer in
    // renderCaches_ would outlive the cache.
    cache->registerWeakReferencer(this);
}

void KXGenericRenderLayer::dereferenceObject(KXWeaklyReferencedObject* object)
{
    // Only the address is compared, as the object may already be on its way out. An unknown object
    // is ignored.
    auto found = std::find_if(renderCaches_.begin(), renderCaches_.end(), [&](auto& e) { return e.first == object; });
    if (found == renderCaches_.end()) return;
    // The validator goes after the entry is gone, so nothing can reach the cache through it.
    plat::Ref<KXGenericRenderLayer_KXRenderCacheValidator> validator = std::move(found->second);
    renderCaches_.erase(found);
}

void KXGenericRenderLayer::notifyObserversWithSelector(KXRenderLayerObserverNotification notification)
{
    if (observers_.empty()) return;
    // Keeps the layer alive through the loop, even if an observer releases it.
    plat::Ref<KXGenericRenderLayer> keep(this);
    // Observers may add or remove observers while being called, which would upset a loop over
    // observers_ itself. If the first of A, B and C removes B and adds D, this pass calls A and C,
    // and D hears from the next one.
    std::vector<KXRenderLayerObserver*> snapshot = observers_;
    plat::AutoreleasePool pool;
    for (KXRenderLayerObserver* observer : snapshot) {
        // A removed observer may already be destroyed, so its pointer is only compared here and
        // not followed.
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
        // Only these two exception families are logged and passed over; anything else leaves the
        // loop and the remaining observers don't hear.
        try {
            (observer->*notification)(this);
        } catch (const plat::Exception& exception) {
            plat::log("Exception was raised while notifying an render layer observer. Ignored.");
            plat::log(plat::format("(%@)", { exception.name() + ": " + exception.reason() }));
        } catch (const std::exception& exception) {
            plat::log("Exception was raised while notifying an render layer observer. Ignored.");
            plat::log(plat::format("(%@)", { std::string(exception.what()) }));
        }
    }
}

std::string KXGenericRenderLayer::description() const
{
    const plat::Object* object = quorObject_.get();
    // The quor-object may be null, in which case its class is written as nil.
    return plat::format("<%@: %@>{quor-object: <%@: %@>; caching policy: %@; render sub-layers: (%@);}",
        { isa().name(), KXRenderAddressString(this), object ? object->isa().name() : std::string("nil"),
            KXRenderAddressString(object), std::string(KXRenderLayerCachingPolicyName(cachingPolicy_)),
            sublayersDescription() });
}

// Attribute changes arrive by selector name, so the handlers have to be registered under exactly
// the strings used when subscribing.
QUOR_DEFINE_CLASS(
    KXGenericRenderLayer_KXRenderCacheValidator, "KXGenericRenderLayer_KXRenderCacheValidator", [](plat::Class& c) {
        c.method("validationAttibutesDidChange:",
            &KXGenericRenderLayer_KXRenderCacheValidator::validationAttibutesDidChange);
    })
QUOR_DEFINE_CLASS(KXGenericRenderLayer, "KXGenericRenderLayer", [](plat::Class& c) {
    // Declares to the runtime that the layer is a weak referencer, alongside the C++ base class
    // through which caches call dereferenceObject.
    c.adopt(KXWeakReferencer::protocol());
    c.method("KXGenericRenderLayer_boundingRegionDidChange:",
        &KXGenericRenderLayer::KXGenericRenderLayer_boundingRegionDidChange);
})
