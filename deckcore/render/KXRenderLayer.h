// The interfaces of the render-layer tree: layers, their observers and the per-layer delegates
// through which a renderer's drawing pass talks to the view.
//
// A render layer draws one aspect of one model object. It knows which attributes of which
// objects its drawing depends on (visualization attributes), which change its shape (mask
// attributes) and which change the area it covers (its bounding region), so that it can be
// drawn into a bitmap cache once and redrawn from it until one of them changes.
//
// Every layer is a weakly referenced object: caches, controllers and the layer registry keep
// layers without owning them and hear when one goes away (dereferenceObject).
#pragma once

#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"
#include "platform/graphics/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class KXIndexPath;
class KXMutableRegion;
class KXRegion;
class KXRenderCache;
class KXRenderCacheValidnessEvaluator;
class KXRenderLayer;

enum KXRenderLayerCachingPolicy : int32_t {
    KXRenderLayerCachingPolicyDefault = 0, // when the layer itself wants to
    KXRenderLayerCachingPolicyNeverCache = 1,
    KXRenderLayerCachingPolicyAlwaysCache = 2, // as if forced
    KXRenderLayerCachingPolicyCacheIfAnySublayerCaches = 3,
    KXRenderLayerCachingPolicyCacheIfAllSublayersCache = 4,
};
// "KXRenderLayerCachingPolicyDefault" ...; "unknown" for other values.
const char* KXRenderLayerCachingPolicyName(int32_t policy);
// "0x" and the address in full width (descriptions and keys that must tell objects apart).
std::string KXRenderAddressString(const void* address);

// The role of the groups that autogrouping makes; their caches are made as usual even while an
// enclosing cache is being made.
inline constexpr const char* KXPrivateGroupRenderLayerRole = "KXPrivateGroupRenderLayerRole";

// How the drawing transform is about to change, filled by the cache controller from the
// attributes being changed continuously.
struct KXTransformationIntent {
    int32_t scaling = 0; // 1 while a scale attribute changes continuously
    int32_t rotation = 0; // 3 while the rotation angle changes continuously
    int32_t reserved[3] = { 0, 0, 0 };
};

// Told by a layer about changes of what it reports. Renderers observe their roots; group layers
// observe their sublayers.
class KXRenderLayerObserver {
public:
    virtual ~KXRenderLayerObserver() = default;
    virtual void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) = 0;
    virtual void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) = 0;
    virtual void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) = 0;
    // The tree no longer matches the model: travels up unchanged to the renderer.
    virtual void renderLayerWantsToReexpand(KXRenderLayer* layer) = 0;
};
using KXRenderLayerObserverNotification = void (KXRenderLayerObserver::*)(KXRenderLayer*);

// What a caching layer hears back from its delegate ("KXProposedRenderCachesKey",
// "KXExclusiveRenderCacheKey").
struct KXRenderCachingInfo {
    std::vector<plat::Ref<KXRenderCache>> proposedRenderCaches;
    bool exclusive = false;
};

// The delegate of one layer in one drawing pass: knows the layer's place in its renderer's tree
// and forwards every question to the view's render delegate.
class KXRenderLayerDelegate : public plat::Object {
    QUOR_OBJECT(KXRenderLayerDelegate, plat::Object)
public:
    virtual KXRenderLayer* renderLayer() = 0;
    // A delegate for the sublayer at the index (null when the path cannot be made).
    virtual plat::Ref<KXRenderLayerDelegate> delegateForRenderSublayerAtIndex(uint32_t index) = 0;
    // NO skips the layer entirely.
    virtual bool renderLayerShouldBeRenderedInRegion(const KXRegion* region) = 0;
    virtual KXRenderCachingInfo renderLayerDrawingWillBeCachedInRegion(const KXRegion* region) = 0;
    // NO: the layer must not draw itself (it was drawn from a cache, or the view declined).
    virtual bool renderLayerShouldBeDrawnInRegionIntoRenderCache(const KXRegion* region, bool intoRenderCache) = 0;
    virtual KXRenderCachingInfo renderLayerWillCacheDrawingInRegion(const KXRegion* region) = 0;
    virtual void renderLayerDidCacheDrawingInRegionIntoRenderCache(const KXRegion* region, KXRenderCache* cache) = 0;
    virtual void renderLayerIsDrawnInRegionIntoRenderCache(const KXRegion* region, bool intoRenderCache) = 0;
    virtual void renderLayerDrawingIsCachedInRegionIntoRenderCache(const KXRegion* region, KXRenderCache* cache) = 0;
    virtual void renderLayerIsRenderedInRegion(const KXRegion* region) = 0;

protected:
    ~KXRenderLayerDelegate() override = default;
};

class KXRenderLayer : public KXWeaklyReferencedObject {
    QUOR_OBJECT(KXRenderLayer, KXWeaklyReferencedObject)
public:
    virtual plat::Object* quorObject() const = 0;

    virtual std::vector<plat::Ref<KXRenderLayer>> renderSublayers() = 0;
    virtual uint32_t renderSublayerCount() = 0;
    virtual KXRenderLayer* renderSublayerAtIndex(uint32_t index) = 0;
    // Roles are strings naming the sublayer's part; empty for none.
    virtual std::string roleOfRenderSublayerAtIndex(uint32_t index) = 0;
    virtual bool rootFlagOfRenderSublayerAtIndex(uint32_t index) = 0;
    virtual bool transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(uint32_t index) = 0;
    // The receiver, then the layer at each index in turn; shorter when the path leaves the tree.
    std::vector<KXRenderLayer*> renderLayerPathForIndexPath(const KXIndexPath* path);
    // The receiver with no role for an empty path; null when the path leaves the tree.
    KXRenderLayer* renderLayerAtIndexPath(const KXIndexPath* path, std::string* role = nullptr);
    KXRenderLayer* renderLayerAtPositionInIndexPath(uint32_t position, const KXIndexPath* path, std::string* role);

    virtual KXMultipleObjectsAttributeSet* visualizationAttributes() = 0;
    virtual void addVisualizationAttributesToSet(KXMutableMultipleObjectsAttributeSet* set) = 0;
    virtual KXMultipleObjectsAttributeSet* visualizationMaskAttributes() = 0;
    virtual void addVisualizationMaskAttributesToSet(KXMutableMultipleObjectsAttributeSet* set) = 0;

    virtual bool isEmpty() = 0;
    virtual bool isOpaqueInRect(const plat::Rect& rect) = 0;
    virtual bool requiresTransparencyLayer() = 0;

    virtual KXRegion* boundingRegion() = 0;
    virtual bool unionBoundingRegionWithRegion(KXMutableRegion* region) = 0;
    plat::Ref<KXMutableRegion> boundingRegionOfAttributeSetOfQuorObject(
        const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info);
    virtual bool unionBoundingRegionOfAttributeSetOfQuorObject(const NSEProtocolSet* attributes, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region)
        = 0;
    plat::Ref<KXMutableRegion> boundingRegionOfAttributeOfQuorObject(
        const plat::Protocol* attribute, plat::Object* object, const plat::Value& info);
    virtual bool unionBoundingRegionOfAttributeOfQuorObject(const plat::Protocol* attribute, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region)
        = 0;
    // The set is already expanded to every interface it adopts. The region may hold null, and is
    // made when something is added.
    virtual bool unionBoundingRegionOfConcreteAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
        = 0;

    virtual void addObserver(KXRenderLayerObserver* observer) = 0;
    virtual void removeObserver(KXRenderLayerObserver* observer) = 0;

    virtual void drawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) = 0;
    virtual void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) = 0;
    virtual void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) = 0;
    virtual void postDrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) = 0;

    // Owned by the caller.
    virtual plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() = 0;
    virtual std::vector<plat::Ref<KXRenderCache>> sharedRenderCaches() = 0;
    virtual KXMultipleObjectsAttributeSet* continuousChangeSensitiveVisualizationAttributes() = 0;

    // Influence: 0 none, 1 any sublayer, 2 all sublayers.
    virtual bool willCacheRenderingInRegionWithTransformationIntent(
        const KXRegion* region, const KXTransformationIntent* intent, int influence, bool force)
        = 0;
    // Fills what is asked for (non-null out-arguments).
    virtual void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent)
        = 0;
    // YES when `resultCache` now holds a cache made here (it may be null when the bitmap failed).
    virtual bool cacheRenderingInRegion(const KXRegion* region, const plat::AffineTransform& transform,
        const KXTransformationIntent* intent, float acceptableValidnessLimit, KXRenderLayerDelegate* delegate,
        bool force, bool share, plat::Ref<KXRenderCache>* resultCache)
        = 0;

protected:
    ~KXRenderLayer() override = default;
};
