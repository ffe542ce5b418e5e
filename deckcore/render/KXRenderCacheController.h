// Keeps the render caches of one view: finds the best cache of a layer that is valid enough for
// the current device transform, lets the layer make one when there is none, keeps every
// controller's caches within one process-wide memory budget (evicting the caches made or adopted
// longest ago), and discards caches that keep failing or fell below the validness the view
// accepts.
//
//   auto controller = plat::make<KXGenericRenderCacheController>();
//   KXRenderCache* cache = controller->renderCacheForRegion(region, layer, delegate, 0.9f, 0);
//
// The budget is a quarter of the installed memory, at most 128 MiB, computed on the first
// addition of any controller. Every cache's counted size leaves the total when the cache leaves,
// however it leaves, so the total never drifts. Main thread only.
#pragma once

#include "deckcore/render/KXRenderCache.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

class KXRenderCacheController : public plat::Object {
    QUOR_OBJECT(KXRenderCacheController, plat::Object)
public:
    // Lookup options.
    static constexpr uint32_t NoCreation = 1;
    static constexpr uint32_t ForceCaching = 2;

    // The view accepts caches down to this validness: counted per limit; the controller retains
    // itself once per call.
    virtual KXRenderCacheController* retainWithStorableValidnessLimit(float limit) = 0;
    // Undoes one retain of that limit. A limit that was never retained changes nothing, and the
    // controller is then not released either.
    virtual void releaseWithStorableValidnessLimit(float limit) = 0;
    virtual KXRenderCache* renderCacheForRenderLayer(KXRenderLayer* layer) = 0;
    virtual KXRenderCache* renderCacheForRegion(const KXRegion* region, KXRenderLayer* layer,
        KXRenderLayerDelegate* delegate, float acceptableValidnessLimit, uint32_t options)
        = 0;
    // Holds a cache someone else made, under its layer, at the newest end of the eviction order.
    virtual void addRenderCache(KXRenderCache* cache) = 0;
    virtual void discardRenderCache(KXRenderCache* cache) = 0;
    virtual void discardAllRenderCachesForRenderLayer(KXRenderLayer* layer) = 0;

protected:
    ~KXRenderCacheController() override = default;
};

class KXGenericRenderCacheController : public KXRenderCacheController, public KXWeakReferencer {
    QUOR_OBJECT(KXGenericRenderCacheController, KXRenderCacheController)
public:
    KXGenericRenderCacheController() = default;

    KXRenderCacheController* retainWithStorableValidnessLimit(float limit) override;
    void releaseWithStorableValidnessLimit(float limit) override;
    KXRenderCache* renderCacheForRenderLayer(KXRenderLayer* layer) override
    {
        return renderCacheForRegion(nullptr, layer, nullptr, 1.0f, 0);
    }
    KXRenderCache* renderCacheForRegion(const KXRegion* region, KXRenderLayer* layer, KXRenderLayerDelegate* delegate,
        float acceptableValidnessLimit, uint32_t options) override;
    void addRenderCache(KXRenderCache* cache) override;
    void discardRenderCache(KXRenderCache* cache) override;
    void discardAllRenderCachesForRenderLayer(KXRenderLayer* layer) override;

    bool mayCreateCaches() const { return mayCreateCaches_; }
    void setMayCreateCaches(bool may) { mayCreateCaches_ = may; }
    float storableValidnessLimit();
    // Moves the cache to the newest end of the eviction order (adds it there when new).
    void noteRenderCasheUsed(KXRenderCache* cache);
    void renderCacheDidChangeValidness(KXRenderCache* cache, bool temporary);
    void dereferenceObject(KXWeaklyReferencedObject* object) override;

    // What the budget counts now, and what the controller holds (for tests and diagnostics).
    size_t totalRenderCashesSize() const { return totalSize_; }
    size_t heldRenderCacheCount() const;
    size_t orderedRenderCacheCount() const { return ordered_.size(); }
    bool holdsRenderCache(const KXRenderCache* cache) const
    {
        return owners_.count(const_cast<KXRenderCache*>(cache)) != 0;
    }

    // The process-wide budget in bytes, computed once from the installed memory.
    static size_t renderCacheBudget();
    static size_t renderCacheBudgetForInstalledMemory(uint64_t bytes);
    // Installed memory: physical pages times page size unless a hook answers otherwise. Setting
    // the hook forgets the computed budget (tests).
    static void setInstalledMemoryHook(std::function<uint64_t()> hook);

protected:
    ~KXGenericRenderCacheController() override;

private:
    void addRenderCacheForRenderLayer(KXRenderCache* cache, KXRenderLayer* layer);
    void prepareToAddRenderCashe(KXRenderCache* cache);
    void prepareToDiscardRenderCache(KXRenderCache* cache);
    // Takes the layer's caches out of the controller, each prepared for discarding; none when it
    // holds no set for the layer.
    std::optional<std::vector<plat::Ref<KXRenderCache>>> takeRenderCachesOfLayer(KXRenderLayer* layer);
    void handleValidnessMissForRenderCache(KXRenderCache* cache);
    void removeFromList(KXRenderCache* cache);
    plat::AffineTransform deviceTransform() const;

    std::unordered_map<KXRenderLayer*, std::vector<plat::Ref<KXRenderCache>>> renderCaches_;
    // Which layer's set holds each cache (its layer may be gone).
    std::unordered_map<KXRenderCache*, KXRenderLayer*> owners_;
    std::map<long, uint32_t> storableValidnessLimits_;
    std::unordered_map<KXRenderCache*, uint32_t> regionMisses_;
    std::unordered_map<KXRenderCache*, uint32_t> validnessMisses_;
    uint32_t regionMissLimit_ = 0;
    uint32_t validnessMissLimit_ = 10;
    float storableValidnessLimit_ = 1.0f;
    bool storableValidnessLimitKnown_ = true;
    // Oldest first.
    std::list<KXRenderCache*> ordered_;
    std::unordered_map<KXRenderCache*, std::list<KXRenderCache*>::iterator> listed_;
    // The size each cache was counted with when it joined.
    std::unordered_map<KXRenderCache*, size_t> countedSizes_;
    size_t totalSize_ = 0;
    bool mayCreateCaches_ = true;
    bool observingValidness_ = false;
};
