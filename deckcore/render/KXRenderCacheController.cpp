/*
 * Looks up, adopts, makes and evicts the render caches of one controller. A lookup gathers the
 * layer's held and shared caches, scores the ones that cover the region at the device transform,
 * and falls back to asking the layer for a new one. `renderCaches_` owns the held caches by layer
 * and `owners_` points back from cache to layer; miss counts, counted sizes and the eviction order
 * are side tables keyed by the same pointer. Single discards and the removal of a whole layer both
 * pass through `prepareToDiscardRenderCache`, which keeps those tables in step.
 */
#include "deckcore/render/KXRenderCacheController.h"

#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/util/graphics/NSGraphicsContext+KXExtensions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/ScreenMetrics.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace {

std::function<uint64_t()>& installedMemoryHook()
{
    // Allocated once and not deleted, so the hook stays usable while other statics are being
    // destroyed.
    static auto* hook = new std::function<uint64_t()>();
    return *hook;
}

// Shared by all controllers of the process; 0 means not computed yet.
size_t budget = 0;

uint64_t installedMemory()
{
    if (installedMemoryHook()) return installedMemoryHook()();
    // `sysconf` answers -1 on failure, hence the sign checks; the factors are widened first so
    // that the product is made in 64 bits.
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

// Limits are kept as whole ten-thousandths; numbers outside 0…1 are taken at the nearer end.
long limitKey(float limit)
{
    // `std::clamp` lets NaN through and `std::lround` has no defined answer for it, so NaN becomes
    // the strictest limit.
    if (std::isnan(limit)) limit = 1;
    return std::lround(std::clamp(limit, 0.0f, 1.0f) * 10000);
}

bool containsAny(const NSEProtocolSet* set, std::initializer_list<const plat::Protocol*> protocols)
{
    for (const plat::Protocol* p : protocols)
        if (set->containsProtocol(p)) return true;
    return false;
}

} // namespace

size_t KXGenericRenderCacheController::renderCacheBudgetForInstalledMemory(uint64_t bytes)
{
    constexpr uint64_t kCeiling = 134217728; // 128 MiB
    // From this size on the quarter would exceed the ceiling: 536870916 / 4 = 134217729. Just
    // below it, 536870915 / 4 rounds down to exactly 134217728, so the two branches meet without a
    // jump.
    if (bytes >= 536870916) return kCeiling;
    return size_t(bytes / 4);
}

size_t KXGenericRenderCacheController::renderCacheBudget()
{
    // If the installed memory is unknown the result stays 0, and the question is asked again at
    // the next call.
    if (!budget) budget = renderCacheBudgetForInstalledMemory(installedMemory());
    return budget;
}

void KXGenericRenderCacheController::setInstalledMemoryHook(std::function<uint64_t()> hook)
{
    installedMemoryHook() = std::move(hook);
    budget = 0;
}

KXGenericRenderCacheController::~KXGenericRenderCacheController()
{
    // The observer blocks capture `this`, and the layers hold this object as a weak referencer;
    // both ties must be cut before the members go.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    for (auto& [layer, caches] : renderCaches_)
        if (layer) layer->unregisterWeakReferencer(this);
}

KXRenderCacheController* KXGenericRenderCacheController::retainWithStorableValidnessLimit(float limit)
{
    long key = limitKey(limit);
    ++storableValidnessLimits_[key];
    // A new limit can only lower the minimum, so a known value is updated in place; an unknown one
    // is left for `storableValidnessLimit` to work out.
    if (storableValidnessLimitKnown_) storableValidnessLimit_ = std::min(storableValidnessLimit_, float(key) * 0.0001f);
    retain();
    return this;
}

void KXGenericRenderCacheController::releaseWithStorableValidnessLimit(float limit)
{
    auto found = storableValidnessLimits_.find(limitKey(limit));
    // Releasing what was never retained would free a controller that others still hold.
    if (found == storableValidnessLimits_.end()) return;
    // Only the last retain of a limit can change the minimum. With 0.9 and 0.5 retained the limit
    // is 0.5; releasing 0.5 makes it unknown, and the next question finds 0.9.
    if (found->second == 1) {
        storableValidnessLimits_.erase(found);
        storableValidnessLimitKnown_ = false;
    } else {
        --found->second;
    }
    // Kept last, because this may free the controller.
    release();
}

float KXGenericRenderCacheController::storableValidnessLimit()
{
    if (!storableValidnessLimitKnown_) {
        // The map is sorted by key, so its first entry is the lowest limit. With no limits
        // retained only caches of validness 1 are storable.
        storableValidnessLimit_ = storableValidnessLimits_.empty()
            ? 1.0f
            : float(std::min(storableValidnessLimits_.begin()->first, 10000L)) * 0.0001f;
        storableValidnessLimitKnown_ = true;
    }
    return storableValidnessLimit_;
}

size_t KXGenericRenderCacheController::heldRenderCacheCount() const
{
    size_t count = 0;
    for (const auto& [layer, caches] : renderCaches_) count += caches.size();
    return count;
}

plat::AffineTransform KXGenericRenderCacheController::deviceTransform() const
{
    plat::AffineTransform t = currentQuorCGAffineTransform(plat::currentGraphicsContext());
    double scale = plat::currentScreenMetrics().backingScaleFactor;
    // The translation is scaled along with the rest, which applies the backing scale after the
    // context's transform: at scale 2, tx = 5 becomes 10.
    if (scale > 0 && scale != 1) t = { t.a * scale, t.b * scale, t.c * scale, t.d * scale, t.tx * scale, t.ty * scale };
    return t;
}

KXRenderCache* KXGenericRenderCacheController::renderCacheForRegion(
    const KXRegion* region, KXRenderLayer* layer, KXRenderLayerDelegate* delegate, float limit, uint32_t options)
{
    if (!layer) return nullptr;
    // Discarding caches and calling into the layer can run foreign code, so both objects are held
    // until the lookup returns.
    plat::Ref<KXGenericRenderCacheController> keep(this);
    plat::Ref<KXRenderLayer> keepLayer(layer);
    plat::AffineTransform transform = deviceTransform();

    // A copy that owns its caches: the loop below discards from the held set, which would
    // otherwise change under the iteration and could free a cache still in use.
    std::vector<plat::Ref<KXRenderCache>> candidates;
    if (auto held = renderCaches_.find(layer); held != renderCaches_.end()) candidates = held->second;
    for (plat::Ref<KXRenderCache>& shared : layer->sharedRenderCaches())
        if (std::find(candidates.begin(), candidates.end(), shared) == candidates.end()) candidates.push_back(shared);

    KXRenderCache* best = nullptr;
    float bestValidness = 0;
    for (const plat::Ref<KXRenderCache>& cache : candidates) {
        plat::AutoreleasePool pool;
        // Without a region only a cache of the whole layer counts as covering.
        bool covers = cache->containsWholeRenderLayer() || (region && cache->containsRegion(region));
        if (covers) {
            float v = cache->validnessForAffineTransform(transform);
            // A validness equal to the limit is accepted. NaN needs its own test, since `limit >
            // v` is false for it. Among equally valid caches the first one stays the best, so held
            // caches win over shared ones.
            if (limit > v || std::isnan(v))
                handleValidnessMissForRenderCache(cache.get());
            else if (!best || v > bestValidness)
                best = cache.get(), bestValidness = v;
        } else if (!owners_.count(cache.get())) {
            // A cache the layer shares but this controller does not hold has no counts to keep.
            continue;
        } else if (regionMisses_[cache.get()] + 1 > regionMissLimit_) {
            // At the initial limit of 0 the first region miss is enough: 0 + 1 > 0.
            discardRenderCache(cache.get());
        } else {
            ++regionMisses_[cache.get()];
            if (limit > cache->validnessForAffineTransform(transform)) handleValidnessMissForRenderCache(cache.get());
        }
    }
    if (best) {
        plat::Ref<KXRenderCache> kept(best);
        if (owners_.count(best)) {
            // Resetting makes the counts cover only misses since the cache was last chosen. Its
            // place in the eviction order is left alone, so a hit does not protect it from the
            // budget.
            regionMisses_[best] = 0;
            validnessMisses_[best] = 0;
        } else if (best->validness() >= storableValidnessLimit() && renderCaches_.count(layer)) {
            // A shared cache is adopted only when this controller already has a set for the layer,
            // even an empty one, and the cache is valid enough to be stored.
            addRenderCacheForRenderLayer(best, layer);
            noteRenderCasheUsed(best);
        }
        // Held by the layer's set or shared by the layer: alive after this call.
        return best;
    }

    if ((options & NoCreation) || !mayCreateCaches_) return nullptr;
    KXTransformationIntent intent;
    KXMultipleObjectsAttributeSet* sensitive = layer->continuousChangeSensitiveVisualizationAttributes();
    // The intent gathers over all objects: one object being scaled and another being rotated set
    // both fields.
    if (sensitive) {
        for (const plat::Ref<plat::Object>& object : sensitive->allObjects()) {
            auto* attributes = plat::query<KXAttributes>(object.get());
            KXAttributeObserving* controller = attributes ? attributes->attributeObservingController() : nullptr;
            if (!controller) continue;
            plat::Ref<NSEProtocolSet> changing = controller->attributesBeingChangedContinuously();
            if (!changing || changing->count() == 0) continue;
            if (containsAny(changing.get(),
                    { &KXWidthScaleAttribute::protocol(), &KXHeightScaleAttribute::protocol(),
                        &KXHorizontalScaleAttribute::protocol(), &KXVerticalScaleAttribute::protocol() }))
                intent.scaling = 1;
            if (changing->containsProtocol(&KXRotationAngleAttribute::protocol())) intent.rotation = 3;
            // Each frame of the change would invalidate a new cache at once.
            if (!sensitive->excludesAttributeSetForObject(changing.get(), object.get())) return nullptr;
        }
    }
    plat::Ref<KXRenderCache> made;
    // Asks for the layer's whole bounding region, not just the region looked up, so that later
    // lookups elsewhere in the layer can use the same cache.
    layer->cacheRenderingInRegion(
        layer->boundingRegion(), transform, &intent, limit, delegate, (options & ForceCaching) != 0, true, &made);
    if (!made) return nullptr;
    addRenderCacheForRenderLayer(made.get(), layer);
    noteRenderCasheUsed(made.get());
    // `made` gives up its reference on return, so the plain pointer is handed out only if the
    // controller's set holds the cache.
    return owners_.count(made.get()) ? made.get() : nullptr;
}

void KXGenericRenderCacheController::addRenderCache(KXRenderCache* cache)
{
    // A cache whose layer is gone has no set to join and is ignored.
    if (!cache || !cache->renderLayer()) return;
    addRenderCacheForRenderLayer(cache, cache->renderLayer());
    // Held caches take part in the eviction order like made ones, so that the budget can reach them.
    if (owners_.count(cache)) noteRenderCasheUsed(cache);
}

void KXGenericRenderCacheController::addRenderCacheForRenderLayer(KXRenderCache* cache, KXRenderLayer* layer)
{
    // Adding a held cache again must not count its size twice.
    if (owners_.count(cache)) return;
    auto found = renderCaches_.find(layer);
    // One weak registration goes with each entry of `renderCaches_`. The entry outlives its last
    // cache, so the layer is not registered again when the set refills.
    if (found == renderCaches_.end()) {
        found = renderCaches_.emplace(layer, std::vector<plat::Ref<KXRenderCache>> {}).first;
        layer->registerWeakReferencer(this);
    }
    // Makes room before the cache is listed in `ordered_`, so the eviction cannot pick the
    // newcomer; callers follow up with `noteRenderCasheUsed`.
    prepareToAddRenderCashe(cache);
    renderCaches_[layer].emplace_back(cache);
    owners_[cache] = layer;
    if (!observingValidness_) {
        // One registration per name for all held caches: the centre's cost grows with its
        // registrations, and a view holds thousands of caches.
        observingValidness_ = true;
        auto& center = plat::NotificationCenter::defaultCenter();
        // The centre also delivers changes of caches held by other controllers; the `owners_` test
        // drops those.
        auto hear = [this](const plat::Notification& notification, bool temporary) {
            auto* changed = plat::objectCast<KXRenderCache>(notification.object());
            if (changed && owners_.count(changed)) renderCacheDidChangeValidness(changed, temporary);
        };
        center.addObserver(
            this, [hear](const plat::Notification& n) { hear(n, false); },
            KXRenderCacheDidChangePersistentValidnessNotification);
        center.addObserver(
            this, [hear](const plat::Notification& n) { hear(n, true); },
            KXRenderCacheDidChangeTemporaryValidnessNotification);
    }
}

void KXGenericRenderCacheController::prepareToAddRenderCashe(KXRenderCache* cache)
{
    size_t size = cache->cashSize();
    // The size is remembered because `cashSize` may answer differently later, and the total must
    // lose exactly what it gained.
    countedSizes_[cache] = size;
    totalSize_ += size;
    // With a budget of 128 MiB, held caches of 100 and 20 and a new one of 30 make 150; dropping
    // the oldest leaves 50. A cache larger than the whole budget empties the order and is still
    // kept.
    while (totalSize_ > renderCacheBudget() && !ordered_.empty()) {
        KXRenderCache* oldest = ordered_.front();
        if (oldest == cache) break;
        discardRenderCache(oldest);
    }
}

void KXGenericRenderCacheController::prepareToDiscardRenderCache(KXRenderCache* cache)
{
    regionMisses_.erase(cache);
    validnessMisses_.erase(cache);
    removeFromList(cache);
    // The lookup makes a second call for the same cache harmless, and the `min` keeps the unsigned
    // total from wrapping below 0.
    if (auto counted = countedSizes_.find(cache); counted != countedSizes_.end()) {
        totalSize_ -= std::min(totalSize_, counted->second);
        countedSizes_.erase(counted);
    }
}

void KXGenericRenderCacheController::discardRenderCache(KXRenderCache* cache)
{
    if (!cache) return;
    // The set may own the last reference; this one keeps the pointer valid until the end and
    // serves as the value to remove.
    plat::Ref<KXRenderCache> keep(cache);
    // Runs before the owner test, so that even a listed cache that is not held leaves the order
    // and the eviction loop moves on.
    prepareToDiscardRenderCache(cache);
    auto owner = owners_.find(cache);
    if (owner == owners_.end()) return;
    auto set = renderCaches_.find(owner->second);
    owners_.erase(owner);
    if (set != renderCaches_.end()) {
        auto& caches = set->second;
        caches.erase(std::remove(caches.begin(), caches.end(), keep), caches.end());
    }
}

std::optional<std::vector<plat::Ref<KXRenderCache>>> KXGenericRenderCacheController::takeRenderCachesOfLayer(
    KXRenderLayer* layer)
{
    auto found = renderCaches_.find(layer);
    if (found == renderCaches_.end()) return std::nullopt;
    // The references move to the caller, who thereby decides when the caches are released.
    std::vector<plat::Ref<KXRenderCache>> caches = std::move(found->second);
    renderCaches_.erase(found);
    for (const plat::Ref<KXRenderCache>& cache : caches) {
        prepareToDiscardRenderCache(cache.get());
        owners_.erase(cache.get());
    }
    return caches;
}

void KXGenericRenderCacheController::discardAllRenderCachesForRenderLayer(KXRenderLayer* layer)
{
    auto caches = takeRenderCachesOfLayer(layer);
    if (!caches) return;
    // Only reached when there was a set, matching the registration made with it. The caches are
    // released after this, when `caches` goes out of scope.
    layer->unregisterWeakReferencer(this);
}

void KXGenericRenderCacheController::dereferenceObject(KXWeaklyReferencedObject* object)
{
    // The cast holds because this controller registers itself with layers only.
    auto caches = takeRenderCachesOfLayer(static_cast<KXRenderLayer*>(object));
    if (!caches) return;
    // The layer is being freed: its caches go after the pass, not inside it.
    for (const plat::Ref<KXRenderCache>& cache : *caches) plat::autoreleased(cache);
}

void KXGenericRenderCacheController::noteRenderCasheUsed(KXRenderCache* cache)
{
    if (!cache) return;
    removeFromList(cache);
    // `std::list` iterators survive changes to other entries, so the stored one allows removal
    // without a search. Removing first keeps each cache in the order once.
    listed_[cache] = ordered_.insert(ordered_.end(), cache);
}

void KXGenericRenderCacheController::removeFromList(KXRenderCache* cache)
{
    auto entry = listed_.find(cache);
    if (entry == listed_.end()) return;
    ordered_.erase(entry->second);
    listed_.erase(entry);
}

void KXGenericRenderCacheController::renderCacheDidChangeValidness(KXRenderCache* cache, bool temporary)
{
    float c = cache->persistentValidness();
    // At a limit of 0.5, a cache with persistent validness 0.3 and temporary 0.8 survives a
    // temporary change but is discarded on a persistent one.
    if (temporary) c = std::max(c, cache->validness());
    if (c < storableValidnessLimit()) discardRenderCache(cache);
}

void KXGenericRenderCacheController::handleValidnessMissForRenderCache(KXRenderCache* cache)
{
    // The cache recovers when the temporary change ends.
    if (cache->persistentValidness() > cache->validness() || !owners_.count(cache)) return;
    // At the initial limit of 10 the eleventh counted miss discards: 10 + 1 > 10. Discarding
    // erases this map entry, so `misses` must not be touched afterwards.
    uint32_t& misses = validnessMisses_[cache];
    if (misses + 1 > validnessMissLimit_)
        discardRenderCache(cache);
    else
        ++misses;
}

QUOR_DEFINE_CLASS(KXRenderCacheController, "KXRenderCacheController")
QUOR_DEFINE_CLASS(KXGenericRenderCacheController, "KXGenericRenderCacheController",
    [](plat::Class& c) { c.adopt(KXWeakReferencer::protocol()); })
