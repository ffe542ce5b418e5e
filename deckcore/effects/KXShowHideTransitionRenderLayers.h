// The render layers that draw an object through its show/hide transition (the transition of
// KXShowHideTransitionNodeUnit.h). Every visualization of an object kind that can be hidden puts
// the outer layer above the object's content layer; while no transition runs the layers are
// transparent wrappers around the content (and draw nothing while the object is hidden).
//
//   KXShowHideTransitionRenderLayer                            outer: draws the renderer's frame
//     [0] ..._QuartzShowHideTransitionRenderLayer   (running)  middle: captures the content once
//           [0] ..._QuartzShowHideTransitionRendererRenderLayer  inner: makes renderer and pool
//                 [0] content
//           [1] content
//     [0] content                                   (no transition)
//
// While a transition runs, the content is captured once into a pixel buffer and handed to the
// renderer of the transition's effect together with an empty (zeroed) buffer: the content is the
// start image while the object is being hidden and the end image while it is being shown (the
// show/hide action sets the hidden flag before the transition). Each frame redraws only the outer
// layer, whose one call to the renderer paints the frame of the object's transition time.
//
// The layers hand each other what they make during one drawing pass through the context's
// attachments (CGEContextAttachments.h): a layer attaches, under a consumer key, the address of
// a slot on its own stack; a cache drawn below writes into the slots it finds; the layer then
// puts the previous attachments back (always, also when drawing throws) and uses what came back.
// The cache of the inner kind holds the renderer and the pool; drawing it fills the renderer,
// pool, content-transform and drawing-transform slots.
//
// A running transition keeps the two images it started with: moving or resizing the object
// re-maps the cache onto the new bounds (the pictures stretch) instead of capturing again. A
// transform that cannot be inverted, or an object larger than the bitmap cache limit, makes no
// cache even when the cache is forced; the transition then draws nothing in that pass. Main
// thread only.
#pragma once

#include "deckcore/render/KXGenericRenderCache.h"
#include "deckcore/render/KXGenericRenderLayer.h"

#include <optional>
#include <utility>
#include <vector>

class CVEPixelBuffer;
class CVEPixelBufferPool;
class KXCardObjectAttributes;
class KXQuartzTransitionRenderer;
class KXShowHideTransitionAttributes;
class KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer;
class KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer;
namespace plat {
class GraphicsContext;
}

inline constexpr const char* KXShowHideTransitionRenderLayerRole = "KXShowHideTransitionRenderLayerRole";
inline constexpr const char* KXObjectContentRenderLayerRole = "KXObjectContentRenderLayerRole";
inline constexpr const char* KXShowHideTransitionRendererRenderLayerRole
    = "KXShowHideTransitionRendererRenderLayerRole";
inline constexpr const char* KXShowHideTransitionContentRenderLayerRole = "KXShowHideTransitionContentRenderLayerRole";
inline constexpr const char* KXShowHideTransitionRendererContentRenderLayerRole
    = "KXShowHideTransitionRendererContentRenderLayerRole";

// The consumer keys of the context attachments; each value is the address (an integer) of the
// attaching layer's KXShowHideTransitionSlots.
inline constexpr const char* KXCGEContextQuartzTransitionRendererConsumerKey
    = "KXCGEContextQuartzTransitionRendererConsumerKey";
inline constexpr const char* KXCGEContextQuartzTransitionRendererPixelBufferPoolConsumerKey
    = "KXCGEContextQuartzTransitionRendererPixelBufferPoolConsumerKey";
inline constexpr const char* KXCGEContextQuartzTransitionRendererContentAffineTransformConsumerKey
    = "KXCGEContextQuartzTransitionRendererContentAffineTransformConsumerKey";
inline constexpr const char* KXCGEContextQuartzTransitionRendererAffineTransformConsumerKey
    = "KXCGEContextQuartzTransitionRendererAffineTransformConsumerKey";
// The attachment of an inner cache: the object's bounding rectangle (untransformed) when the cache
// was made or last re-mapped.
inline constexpr const char* KXObjectCacheRectKey = "KXObjectCacheRect";

// What a drawing pass hands up from the caches below.
struct KXShowHideTransitionSlots {
    plat::Ref<KXQuartzTransitionRenderer> renderer;
    plat::Ref<CVEPixelBufferPool> pixelBufferPool;
    // The object space into the captured buffer's pixels.
    plat::AffineTransform contentAffineTransform = plat::transformIdentity();
    // The renderer's pixels into the object space.
    plat::AffineTransform affineTransform = plat::transformIdentity();
};

class KXShowHideTransitionRenderLayer : public KXGenericRenderLayer, public KXRenderLayerObserver {
    QUOR_OBJECT(KXShowHideTransitionRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object answers KXCardObjectAttributes and KXShowHideTransitionAttributes.
    static plat::Ref<KXShowHideTransitionRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyNeverCache);

    KXRenderLayer* contentRenderLayer() const;
    // Handed down to the middle layer (made with the first content), which hands it to the inner.
    void setContentRenderLayer(KXRenderLayer* layer);
    KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer* transitionRenderLayer() const
    {
        return transitionLayer_.get();
    }

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override;
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override;
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    bool isEmpty() override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

    KXShowHideTransitionRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* cardObjectAttributes, plat::Object* attributes);

protected:
    ~KXShowHideTransitionRenderLayer() override;

private:
    bool isHidden();
    bool hasTransition();
    bool isRunning();

    plat::Ref<plat::Object> cardObjectImplementation_, transitionImplementation_;
    KXCardObjectAttributes* cardObjectAttributes_;
    KXShowHideTransitionAttributes* showHideTransitionAttributes_;
    plat::Ref<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer> transitionLayer_;
};

// Captures the content once and makes the cache that carries renderer, pool and transforms.
class KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer : public KXGenericRenderLayer,
                                                                            public KXRenderLayerObserver {
    QUOR_OBJECT(KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer, KXGenericRenderLayer)
public:
    KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* cardObjectAttributes, plat::Object* attributes);

    KXRenderLayer* contentRenderLayer() const;
    void setContentRenderLayer(KXRenderLayer* layer);
    KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer* transitionRendererRenderLayer() const
    {
        return rendererLayer_.get();
    }
    // How many times the content was drawn into a new capture buffer (tests and diagnostics).
    int contentCaptureCount() const { return captures_; }

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override;
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override;
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    bool isEmpty() override { return !isRunning(); }
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;
    KXMultipleObjectsAttributeSet* continuousChangeSensitiveVisualizationAttributes() override;

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfConcreteAttributeSetOfQuorObject(const NSEProtocolSet* attributes, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    bool cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
        const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
        KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

protected:
    ~KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer() override;

private:
    bool isRunning();
    bool isHidden();
    // The content drawn into a buffer of `pool` under `contentTransform` (or a proposed cache's
    // buffer that lines up); null when the content declines or has no bounds.
    plat::Ref<CVEPixelBuffer> captureContent(CVEPixelBufferPool* pool, const plat::AffineTransform& contentTransform,
        const KXRegion* region, KXRenderLayerDelegate* delegate);

    plat::Ref<plat::Object> cardObjectImplementation_, transitionImplementation_;
    KXCardObjectAttributes* cardObjectAttributes_;
    KXShowHideTransitionAttributes* showHideTransitionAttributes_;
    plat::Ref<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer> rendererLayer_;
    plat::Ref<KXMultipleObjectsAttributeSet> noAttributes_;
    int captures_ = 0;
};

// Makes the renderer and the pool (KXShowHideTransitionRenderLayer+Caching.cpp).
class KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer : public KXGenericRenderLayer,
                                                                                    public KXRenderLayerObserver {
    QUOR_OBJECT(KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer, KXGenericRenderLayer)
public:
    KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* cardObjectAttributes, plat::Object* attributes);

    KXRenderLayer* contentRenderLayer() const { return content_.get(); }
    void setContentRenderLayer(KXRenderLayer* layer);

    // A pool of 'BGRA' buffers usable as bitmap contexts and images, each with the alpha-info
    // attachment 1; null for a size no pool takes.
    static plat::Ref<CVEPixelBufferPool> createPixelBufferPoolWithWidthHeight(size_t width, size_t height);
    // Rotation and skew left out, the y axis flipped, only the sub-pixel part of the offset kept;
    // the destination's scale. Not finite for a transform that is not.
    static plat::AffineTransform cachingTransformForTransform(const plat::AffineTransform& transform);

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override { return isRunning() ? 1 : 0; }
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override;
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    bool isEmpty() override { return !isRunning(); }
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;
    KXMultipleObjectsAttributeSet* continuousChangeSensitiveVisualizationAttributes() override;

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfConcreteAttributeSetOfQuorObject(const NSEProtocolSet* attributes, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    // The generic decision with this layer's own caching transform.
    bool cacheRenderingInRegion(const KXRegion* region, const plat::AffineTransform& transform,
        const KXTransformationIntent* intent, float acceptableValidnessLimit, KXRenderLayerDelegate* delegate,
        bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;
    bool cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
        const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
        KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;
    // A change of the transition invalidates the cache; any other change keeps it valid and
    // re-maps it onto the object's new bounds (when it is next used).
    void invalidateRenderCacheWithAttributeChangeNotification(
        KXRenderCache* cache, KXAttributeNotification* notification) override;
    // Stretches the cache's pictures from the bounds it was made for onto the present ones.
    void remapRenderCache(KXRenderCache* cache);
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

protected:
    ~KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer() override;

private:
    bool isRunning();
    bool isHidden();

    plat::Ref<plat::Object> cardObjectImplementation_, transitionImplementation_;
    KXCardObjectAttributes* cardObjectAttributes_;
    KXShowHideTransitionAttributes* showHideTransitionAttributes_;
    plat::Ref<KXRenderLayer> content_;
    plat::Ref<KXMultipleObjectsAttributeSet> noAttributes_;
};

// Draws nothing: drawing it hands renderer, pool and transforms to the slots attached to the
// current context.
class KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache : public KXGenericRenderCache {
    QUOR_OBJECT(KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache, KXGenericRenderCache)
public:
    KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache(
        plat::Ref<KXQuartzTransitionRenderer> renderer, plat::Ref<CVEPixelBufferPool> pool, KXRenderLayer* layer,
        const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
        plat::Ref<KXRenderCacheValidnessEvaluator> evaluator);

    KXQuartzTransitionRenderer* quartzTransitionRenderer() const { return renderer_.get(); }
    CVEPixelBufferPool* pixelBufferPool() const { return pool_.get(); }
    // The object's bounds changed: the layer re-maps the cache before it is next used.
    void setNeedsRemapping() { needsRemapping_ = true; }

    void drawRegion(const KXRegion* region) override;
    // Against the renderer's size grown by 0.01 on every side.
    bool intersectsWithRegion(const KXRegion* region) override;
    bool containsRegion(const KXRegion* region) override;
    std::string description() const override;

protected:
    ~KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderCache() override;

private:
    plat::Rect slackBounds() const;
    void remapIfNeeded();

    plat::Ref<KXQuartzTransitionRenderer> renderer_;
    plat::Ref<CVEPixelBufferPool> pool_;
    bool needsRemapping_ = false;
};

// While alive, `slots` is attached to `context` under the keys given (the previous attachments of
// those keys are kept and put back when it goes, whatever ends the scope).
class KXShowHideTransitionSlotsAttachment {
public:
    enum Key : unsigned {
        Renderer = 1,
        PixelBufferPool = 2,
        ContentAffineTransform = 4,
        AffineTransform = 8,
    };
    KXShowHideTransitionSlotsAttachment(
        plat::GraphicsContext* context, KXShowHideTransitionSlots* slots, unsigned keys);
    ~KXShowHideTransitionSlotsAttachment();
    KXShowHideTransitionSlotsAttachment(const KXShowHideTransitionSlotsAttachment&) = delete;
    KXShowHideTransitionSlotsAttachment& operator=(const KXShowHideTransitionSlotsAttachment&) = delete;

    // The slots attached to `context` under `key`, or null.
    static KXShowHideTransitionSlots* slotsForKey(plat::GraphicsContext* context, const char* key);

private:
    plat::Ref<plat::GraphicsContext> context_;
    std::vector<std::pair<const char*, std::optional<plat::Value>>> kept_;
};
