// The shadow mask: an object's coverage, blurred and moved by its shadow offset, made once and
// kept as a render cache.
//
// The mask layer (the bottom of a shadow branch, see KXShadowAndOpacityRenderLayer.h) never
// draws into the target. It renders its content into an 8-bit alpha bitmap at (or below) device
// resolution, blurs it (KXShadowMaskBlur.h) and makes the result a mask cache. Drawing a mask
// cache hands the mask to the graphics context, which passes it to the context's shadow-mask
// consumer: the shadow layer registers itself there while its mask layer draws and fills black
// through the mask in its own graphics state afterwards. Whoever draws the cache (the mask layer
// itself, or the render delegate drawing a stored cache) thus reaches the same fill.
//
// Geometry. With G the object's transform (object to card), r the blur radius and (h, v) the
// shadow offset in card points, the shadow of the content point p lies at G(p) + (h, −v) on the
// card: in the object's coordinates at p + o, o being Gi's linear part applied to (h, −v).
// Changing only the offset, or geometry the content does not draw differently, keeps the mask and
// moves it.
#pragma once

#include "deckcore/render/KXGenericRenderCache.h"
#include "deckcore/render/KXGenericRenderLayer.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <array>

class KXGeometryAttributes;
class KXShadowAttributes;

// The region's bounds on the card (through `toCard`) grown by `blur` on each side about their
// centre, moved by `sign` × (h, −v) and brought back through `fromCard`: the area a shadow of the
// region covers (sign 1), or the content area whose shadow reaches the region (sign −1). Empty
// for an empty region and for a blur, offset or transform that cannot be drawn (not finite, or
// beyond a million points).
plat::Ref<KXMutableRegion> KXShadowRegionOfRegion(const KXRegion* region, const plat::AffineTransform& toCard,
    const plat::AffineTransform& fromCard, double blur, double h, double v, double sign);

inline constexpr const char* KXShadowContentRenderLayerRole = "KXShadowContentRenderLayerRole";
// The attachment of a mask cache holding the object offset (a size) the mask was made with.
inline constexpr const char* KXObjectShadowOffsetAttachmentKey = "KXObjectShadowOffset";

// Told the mask and the transform from mask pixels into its own coordinates.
class KXShadowAndOpacityRenderLayer_ShadowMaskConsumer {
public:
    virtual ~KXShadowAndOpacityRenderLayer_ShadowMaskConsumer() = default;
    virtual void KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMask(
        plat::Image* mask, const plat::AffineTransform& transform)
        = 0;
};

// The consumer registered on a graphics context (one process-wide table that keeps neither).
KXShadowAndOpacityRenderLayer_ShadowMaskConsumer* KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_shadowMaskConsumer(
    const plat::GraphicsContext* context);
// Null removes the context's entry.
void KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMaskConsumer(
    const plat::GraphicsContext* context, KXShadowAndOpacityRenderLayer_ShadowMaskConsumer* consumer);
// Passes both to the context's consumer; nothing without one.
void KXShadowAndOpacityRenderLayer_ShadowMaskConsumer_setShadowMask(
    const plat::GraphicsContext* context, plat::Image* mask, const plat::AffineTransform& transform);

class KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer : public KXGenericRenderLayer, public KXRenderLayerObserver {
    QUOR_OBJECT(KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer, KXGenericRenderLayer)
public:
    // Null when the object has no geometry or no shadow attributes.
    static plat::Ref<KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXRenderLayer* contentRenderLayer() const { return content_.get(); }
    // Nothing for the layer already held; otherwise the observation moves to the new one and the
    // sets and the region are dropped.
    void setContentRenderLayer(KXRenderLayer* layer);

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override { return content_ ? 1 : 0; }
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override { return index == 0 ? content_.get() : nullptr; }
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    bool isEmpty() override { return !content_ || content_->isEmpty(); }
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfConcreteAttributeSetOfQuorObject(const NSEProtocolSet* attributes, plat::Object* object,
        const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    // Empty: a continuous change never makes keeping a mask pointless.
    KXMultipleObjectsAttributeSet* continuousChangeSensitiveVisualizationAttributes() override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    bool cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
        const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
        KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;
    // Offset changes (and geometry the content does not draw) move the mask instead.
    void invalidateRenderCacheWithAttributeChangeNotification(
        KXRenderCache* cache, KXAttributeNotification* notification) override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    // Renders and blurs the mask of the region (object coordinates) for the device transform:
    // YES when a mask can be made and, with a mask reference, was. The mask transform maps the
    // object's coordinates to mask pixels (the offset left out: it lives in the attachment).
    bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer_createShadowMask(plat::Ref<plat::Image>* mask,
        plat::AffineTransform* maskTransform, const KXRegion* region, const plat::AffineTransform& deviceTransform,
        KXRenderLayerDelegate* delegate, float maxArea);
    // The content region grown by the blur and moved by the offset, and back (both grow).
    plat::Ref<KXMutableRegion> shadowRegionForContentRegion(const KXRegion* region);
    plat::Ref<KXMutableRegion> contentRegionForShadowRegion(const KXRegion* region);
    // The offset o of the shadow in the object's coordinates.
    plat::Size objectShadowOffset();
    // Whether the blur radius and offset can be drawn at all (finite, within a million points).
    bool hasDrawableShadowGeometry();

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*) override { }
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

    KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer(plat::Object* quorObject, int32_t cachingPolicy,
        plat::Object* geometryImplementation, plat::Object* shadowImplementation);

protected:
    ~KXShadowAndOpacityRenderLayer_ShadowMaskRenderLayer() override;

private:
    // The region moved by the shadow (sign +1) or back (−1), grown by the blur.
    plat::Ref<KXMutableRegion> shadowRegion(const KXRegion* region, double sign);
    bool isAttributeInContent(size_t index);

    plat::Ref<plat::Object> geometryImplementation_;
    plat::Ref<plat::Object> shadowImplementation_;
    KXGeometryAttributes* geometryAttributes_;
    KXShadowAttributes* shadowAttributes_;
    plat::Ref<KXRenderLayer> content_;
    // Per attribute of the nine: −1 not yet known, else whether the content draws it.
    std::array<int8_t, 9> inContent_ {};
    plat::Ref<KXMultipleObjectsAttributeSet> emptySet_;
};

class KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache : public KXGenericRenderCache {
    QUOR_OBJECT(KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache, KXGenericRenderCache)
public:
    KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache(plat::Ref<plat::Image> mask, KXRenderLayer* layer,
        const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
        plat::Ref<KXRenderCacheValidnessEvaluator> evaluator);

    plat::Image* shadowMask() const { return mask_.get(); }
    // Hands the mask to the current context's consumer; draws nothing itself.
    void drawRegion(const KXRegion* region) override;
    bool intersectsWithRegion(const KXRegion* region) override;
    bool containsRegion(const KXRegion* region) override;

protected:
    ~KXShadowAndOpacityRenderLayer_ShadowMaskRenderCache() override = default;

private:
    plat::Rect maskRect() const;

    plat::Ref<plat::Image> mask_;
};

// A bitmap evaluator that does not count enlarging a mask on an axis whose blur was capped.
class KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator
    : public KXBitmapRenderCacheValidnessEvaluator {
    QUOR_OBJECT(
        KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator, KXBitmapRenderCacheValidnessEvaluator)
public:
    KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator(bool blurRadiusMaximizedHorizontally,
        bool blurRadiusMaximizedVertically, bool scaling, bool skewing, bool rotation, bool offset);

    bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator_isBlurRadiusMaximizedHorizontally() const
    {
        return maximizedHorizontally_;
    }
    bool KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator_isBlurRadiusMaximizedVertically() const
    {
        return maximizedVertically_;
    }

    plat::Size scaleFactorForAffineTransform(
        const plat::AffineTransform& transform, const plat::AffineTransform& contentTransform) const override;
    plat::Ref<KXBitmapRenderCacheValidnessEvaluator> evaluatorOfSameClass(
        bool scaling, bool skewing, bool rotation, bool offset) const override;
    bool isEqual(const plat::Object* object) const override;

protected:
    ~KXShadowAndOpacityRenderLayer_ShadowMaskRenderCacheValidnessEvaluator() override = default;

private:
    bool maximizedHorizontally_, maximizedVertically_;
};
