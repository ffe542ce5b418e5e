// The render layer without sublayers, and the base of every concrete layer: lazily computed
// attribute sets and bounding region dropped by attribute notifications, observers, the caches
// shared through the layer with their validators, and (KXGenericRenderLayer+Caching.cpp) how the
// layer draws itself into a bitmap render cache.
//
// Subclasses override the hooks: fillVisualizationAttributesSet, fillVisualizationMaskAttributesSet,
// fillBoundingRegionAttributesSet, calculateBoundingRegion, the two bounding-region union hooks,
// predrawRegionWithDelegate/postDrawRegionWithDelegate and the caching hooks.
//
// Attribute observations are made at priority 0.25 for the did-change kinds (42); a cache's
// validnesses follow the change kind: 2 (or none) zeroes both, 8 zeroes the temporary one, 32
// gives the temporary one the persistent value.
#pragma once

#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderCache.h"

#include <map>

class KXAttributeNotification;
class KXAttributeObserving;
class KXGenericRenderLayer;

// One per cache shared through a layer: invalidates the cache when one of its validation
// attributes changes.
class KXGenericRenderLayer_KXRenderCacheValidator : public plat::Object {
    QUOR_OBJECT(KXGenericRenderLayer_KXRenderCacheValidator, plat::Object)
public:
    KXGenericRenderLayer_KXRenderCacheValidator(
        KXGenericRenderLayer* layer, KXRenderCache* cache, KXMultipleObjectsAttributeSet* validationAttributes);
    void validationAttibutesDidChange(KXAttributeNotification* notification);

protected:
    ~KXGenericRenderLayer_KXRenderCacheValidator() override;

private:
    KXGenericRenderLayer* layer_;
    KXRenderCache* cache_;
    plat::Ref<KXMultipleObjectsAttributeSetObservingSession> session_;
};

class KXGenericRenderLayer : public KXRenderLayer, public KXWeakReferencer {
    QUOR_OBJECT(KXGenericRenderLayer, KXRenderLayer)
public:
    explicit KXGenericRenderLayer(plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    plat::Object* quorObject() const override { return quorObject_.get(); }
    int32_t cachingPolicy() const { return cachingPolicy_; }

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override { return {}; }
    uint32_t renderSublayerCount() override { return 0; }
    KXRenderLayer* renderSublayerAtIndex(uint32_t) override { return nullptr; }
    std::string roleOfRenderSublayerAtIndex(uint32_t) override { return {}; }
    bool rootFlagOfRenderSublayerAtIndex(uint32_t) override { return false; }
    bool transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(uint32_t) override { return false; }

    KXMultipleObjectsAttributeSet* visualizationAttributes() override;
    void addVisualizationAttributesToSet(KXMutableMultipleObjectsAttributeSet* set) override;
    KXMultipleObjectsAttributeSet* visualizationMaskAttributes() override;
    void addVisualizationMaskAttributesToSet(KXMutableMultipleObjectsAttributeSet* set) override;

    bool isEmpty() override { return false; }
    bool isOpaqueInRect(const plat::Rect&) override { return false; }
    bool requiresTransparencyLayer() override { return false; }

    KXRegion* boundingRegion() override;
    bool unionBoundingRegionWithRegion(KXMutableRegion* region) override;
    bool unionBoundingRegionOfAttributeSetOfQuorObject(const NSEProtocolSet* attributes, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    bool unionBoundingRegionOfAttributeOfQuorObject(const plat::Protocol* attribute, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    bool unionBoundingRegionOfConcreteAttributeSetOfQuorObject(const NSEProtocolSet* attributes, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;

    void addObserver(KXRenderLayerObserver* observer) override;
    void removeObserver(KXRenderLayerObserver* observer) override;

    void drawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    void predrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) override { }
    void drawRenderSublayersInRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) override { }
    void postDrawRegionWithDelegate(const KXRegion*, KXRenderLayerDelegate*) override { }

    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override { return plat::Ref<KXRenderLayer>(this); }
    std::vector<plat::Ref<KXRenderCache>> sharedRenderCaches() override;
    KXMultipleObjectsAttributeSet* continuousChangeSensitiveVisualizationAttributes() override
    {
        return visualizationAttributes();
    }

    // Caching (KXGenericRenderLayer+Caching.cpp).
    bool willCacheRenderingInRegionWithTransformationIntent(
        const KXRegion* region, const KXTransformationIntent* intent, int influence, bool force) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    bool cacheRenderingInRegion(const KXRegion* region, const plat::AffineTransform& transform,
        const KXTransformationIntent* intent, float acceptableValidnessLimit, KXRenderLayerDelegate* delegate,
        bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;
    virtual bool willCacheRenderingInRegionForce(const KXRegion* region, bool force) { return force; }
    virtual float persistentValidnessForTemporaryValidness(float validness, const KXRegion* region);
    virtual KXMultipleObjectsAttributeSet* validationAttributesForBitmapRenderCache()
    {
        return visualizationAttributes();
    }
    // The validness, evaluator and the part of `transform` a bitmap cache bakes in.
    void getRenderCacheValidnessCachingTransform(float* validness,
        plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, plat::AffineTransform* cachingTransform,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent);
    virtual bool cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
        const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
        KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache);
    virtual plat::Ref<KXRenderCache> createBitmapRenderCache(const plat::AffineTransform& transform,
        const plat::Rect& cacheRect, float temporaryValidness, float persistentValidness,
        KXRenderCacheValidnessEvaluator* evaluator, KXRenderLayerDelegate* delegate, bool share);
    // Draws `region` of `layer` from a cache forced for it now under the current transform, for
    // drawings that must become one picture before they are composited. The delegate says
    // whether the cache is its alone (then it is not shared) and hears of the cache made.
    static void drawRegionOfLayerFromForcedCache(
        KXRenderLayer* layer, const KXRegion* region, KXRenderLayerDelegate* delegate);
    // 1.21 times the largest screen area; kept once a screen has an area.
    static float maxBitmapCacheArea();
    // Forgets the kept area, for tests that change the screens.
    static void resetMaxBitmapCacheArea();

    // Hooks.
    virtual void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet*) { }
    virtual void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set);
    virtual void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet*) { }
    virtual plat::Ref<KXRegion> calculateBoundingRegion() { return KXRegion::region(); }
    virtual bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region);
    virtual bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
        const NSEProtocolSet*, plat::Object*, const plat::Value&, plat::Ref<KXMutableRegion>&)
    {
        return false;
    }

    // Replaces the kept set (null: rebuilt on the next request) and invalidates every shared
    // cache; observers hear only when a set had been kept.
    virtual void visualizationAttributesSetDidChange(KXMultipleObjectsAttributeSet* set);
    virtual void visualizationMaskAttributesSetDidChange(KXMultipleObjectsAttributeSet* set);
    void boundingRegionDidChange();
    void KXGenericRenderLayer_boundingRegionDidChange(KXAttributeNotification* notification);
    // Only after the first bounding-region request. A null controller means the object's own.
    void linkBoundingRegionToAttributeOfQuorObject(
        const plat::Protocol* attribute, plat::Object* object, KXAttributeObserving* controller);
    void unlinkBoundingRegionFromAttributeOfQuorObject(
        const plat::Protocol* attribute, plat::Object* object, KXAttributeObserving* controller);

    bool containsTemporaryChangedAttributes();
    virtual void invalidateRenderCacheWithAttributeChangeNotification(
        KXRenderCache* cache, KXAttributeNotification* notification);
    // One validator per cache, however often it is shared.
    void shareRenderCacheWithValidationAttributes(KXRenderCache* cache, KXMultipleObjectsAttributeSet* attributes);
    void dereferenceObject(KXWeaklyReferencedObject* object) override;
    // Observers removed by an earlier one during the same pass are skipped; an exception of one
    // observer is logged and the next still hears.
    void notifyObserversWithSelector(KXRenderLayerObserverNotification notification);

    std::string description() const override;
    // " " without sublayers; otherwise one indented line per sublayer.
    virtual std::string sublayersDescription() const { return " "; }

protected:
    ~KXGenericRenderLayer() override;

    bool hasKeptVisualizationAttributes() const { return visualizationAttributes_ != nullptr; }
    bool hasObservers() const { return !observers_.empty(); }

private:
    void invalidateAllSharedRenderCaches();

    plat::Ref<plat::Object> quorObject_;
    int32_t cachingPolicy_;
    std::vector<KXRenderLayerObserver*> observers_;
    // Caches are not retained: the layer is their weak referencer.
    std::vector<std::pair<KXRenderCache*, plat::Ref<KXGenericRenderLayer_KXRenderCacheValidator>>> renderCaches_;
    plat::Ref<KXRegion> boundingRegion_;
    plat::Ref<KXMutableMultipleObjectsAttributeSet> boundingRegionAttributes_;
    plat::Ref<KXMultipleObjectsAttributeSet> visualizationAttributes_;
    plat::Ref<KXMultipleObjectsAttributeSet> visualizationMaskAttributes_;
};
