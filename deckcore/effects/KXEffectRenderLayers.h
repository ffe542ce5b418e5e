// The layers that apply a visual effect (a filter chain or a QuickTime effect) to drawn content.
//
// An effect object's subtree (built by KXEffectObjectVisualization) is
//
//   effect layer (KXGenericCIEffectRenderLayer or KXGenericQTEffectRenderLayer)
//     source area layer (KXGenericEffectSourceAreaRenderLayer): clips to the effect's source area
//       external group layer: the layers of the objects under the effect
//
// and an object with an effect of its own puts an effect layer over its own layers (role
// "KXEffectContentRenderLayerRole"). The effect layer never draws its sublayers directly: it
// renders the source area into an offscreen bitmap at one pixel per point, runs the effect over
// it and keeps the result as a render cache, from which it draws. The inverse clip layer draws
// the content under an effect everywhere except inside the source area (the replacing form).
//
// Each `make` answers null when the object lacks the interface the layer needs; the filter-chain
// and QuickTime layers also when the object's effect is not of their kind, which is how the
// visualization chooses between them. A change of the effect's name asks for a rebuild.
#pragma once

#include "deckcore/render/KXEffectLayerMakers.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "platform/graphics/FilterImage.h"

#include <optional>

class KXEffectAttributes;
class KXCoreImageEffectAccessing;
class KXQuickTimeEffectAccessing;

inline constexpr const char* KXEffectSourceAreaRenderLayerRole = "KXEffectSourceAreaRenderLayerRole";
inline constexpr const char* KXExternalGroupRenderLayerRole = "KXExternalGroupRenderLayerRole";
inline constexpr const char* KXEffectSourceAreaInverseClipRenderLayerRole
    = "KXEffectSourceAreaInverseClipRenderLayerRole";

// The offscreen bitmap of an effect layer for a source area's bounding rectangle: its size in
// pixels, its row bytes (width × 4 rounded up to 16) and the transform from the object's
// coordinates into it.
struct KXEffectBitmapLayout {
    size_t width = 0, height = 0, rowBytes = 0;
    plat::AffineTransform transform = plat::transformIdentity();

    // The filter-chain form: the integral rectangle's size, native pixels (bitmap info 8194),
    // the translation by minus the (not integral) origin. Nothing for an empty, non-finite or
    // larger-than-32768 area.
    static std::optional<KXEffectBitmapLayout> coreImageLayoutForSourceRect(const plat::Rect& rect);
    // The QuickTime form: each side rounded up, big-endian ARGB (bitmap info 2), the vertical
    // flip (1, 0, 0, −1, −x, y + h). QuickTime's frames have 16-bit sides: nothing above 32767.
    static std::optional<KXEffectBitmapLayout> quickTimeLayoutForSourceRect(const plat::Rect& rect);
};

class KXGenericEffectRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericEffectRenderLayer, KXGenericGroupRenderLayer)
public:
    // The layer for the kind of the object's effect: a filter chain's, else a QuickTime
    // effect's; null when the object has neither.
    static plat::Ref<KXGenericEffectRenderLayer> makeForEffectKind(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    KXEffectAttributes* effectAttributes() const { return effectAttributes_; }
    // The sublayer at index 0 (null without sublayers).
    KXRenderLayer* sourceAreaRenderSublayer();

    // Whatever changed under the effect, the whole output changes.
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;
    bool cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
        const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
        KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;
    // Always from a fresh cache of the whole bounding region, offered to the delegate.
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

    // The output of the effect over the source area, as a cache (null on any failure).
    virtual plat::Ref<KXRenderCache> cacheRenderingInRegionWithValidnesses(const KXRegion* region,
        float temporaryValidness, float persistentValidness, KXRenderLayerDelegate* delegate, bool share)
        = 0;

    void KXGenericEffectRenderLayer_effectDidChange(KXAttributeNotification* notification);

protected:
    KXGenericEffectRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* effectImplementation);
    ~KXGenericEffectRenderLayer() override;

private:
    plat::Ref<plat::Object> effectImplementation_;
    KXEffectAttributes* effectAttributes_;
};

class KXGenericCIEffectRenderLayer : public KXGenericEffectRenderLayer {
    QUOR_OBJECT(KXGenericCIEffectRenderLayer, KXGenericEffectRenderLayer)
public:
    static plat::Ref<KXGenericCIEffectRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    bool requiresTransparencyLayer() override { return true; }
    plat::Ref<KXRenderCache> cacheRenderingInRegionWithValidnesses(const KXRegion* region, float temporaryValidness,
        float persistentValidness, KXRenderLayerDelegate* delegate, bool share) override;
    // The output's extent in the object's coordinates: measured on a transparent image of the
    // source's size laid at the source's origin, kept (relative to that origin) while the source
    // size stays the same within 0.0005 and the effect's settings do not change.
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;
    // A transparent image of the size (sides rounded up) over the extent at the origin; null when
    // it cannot be made.
    static plat::Ref<plat::FilterImage> dummyCIImageWithSize(plat::Point origin, plat::Size size);

    KXGenericCIEffectRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* effectImplementation,
        plat::Object* accessingImplementation);

    // Settings may change how far the output reaches: the kept extent is measured again.
    void KXGenericCIEffectRenderLayer_effectSettingsDidChange(KXAttributeNotification* notification);

protected:
    ~KXGenericCIEffectRenderLayer() override;

private:
    plat::Ref<plat::Object> accessingImplementation_;
    KXCoreImageEffectAccessing* accessing_;
    // The output extent relative to the source's origin, and the source size it was measured for.
    plat::Rect cachedBoundingRect_ {};
    plat::Size cachedSourceSize_ {};
    bool cachedBoundingRectKnown_ = false;
};

class KXGenericQTEffectRenderLayer : public KXGenericEffectRenderLayer {
    QUOR_OBJECT(KXGenericQTEffectRenderLayer, KXGenericEffectRenderLayer)
public:
    static plat::Ref<KXGenericQTEffectRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    plat::Ref<KXRenderCache> cacheRenderingInRegionWithValidnesses(const KXRegion* region, float temporaryValidness,
        float persistentValidness, KXRenderLayerDelegate* delegate, bool share) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    KXGenericQTEffectRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* effectImplementation,
        plat::Object* accessingImplementation);

protected:
    ~KXGenericQTEffectRenderLayer() override = default;

private:
    plat::Ref<plat::Object> accessingImplementation_;
    KXQuickTimeEffectAccessing* accessing_;
};

// Clips its sublayers to the effect's source area.
class KXGenericEffectSourceAreaRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericEffectSourceAreaRenderLayer, KXGenericGroupRenderLayer)
public:
    static plat::Ref<KXGenericEffectSourceAreaRenderLayer> make(plat::Object* quorObject,
        uint32_t renderSublayerCapacity = 0, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    plat::Ref<plat::Path> sourceAreaPath();
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;

    KXGenericEffectSourceAreaRenderLayer(
        plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy, plat::Object* effectImplementation);

protected:
    ~KXGenericEffectSourceAreaRenderLayer() override = default;

private:
    plat::Ref<plat::Object> effectImplementation_;
    KXEffectAttributes* effectAttributes_;
};

// Draws its content everywhere except inside the effect's source area.
class KXGenericEffectSourceAreaInverseClipRenderLayer : public KXGenericGroupRenderLayer {
    QUOR_OBJECT(KXGenericEffectSourceAreaInverseClipRenderLayer, KXGenericGroupRenderLayer)
public:
    static plat::Ref<KXGenericEffectSourceAreaInverseClipRenderLayer> make(plat::Object* quorObject,
        uint32_t renderSublayerCapacity = 0, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    // What the sublayers cover, kept until it changes.
    KXRegion* contentBoundingRegion();
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;
    void KXGenericEffectSourceAreaInverseClipRenderLayer_contentBoundingRegionDidChange(
        KXAttributeNotification* notification);

    KXGenericEffectSourceAreaInverseClipRenderLayer(
        plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy, plat::Object* effectImplementation);

protected:
    ~KXGenericEffectSourceAreaInverseClipRenderLayer() override;

private:
    void linkContentBoundingRegionToAttributes();

    plat::Ref<plat::Object> effectImplementation_;
    KXEffectAttributes* effectAttributes_;
    plat::Ref<KXRegion> contentBoundingRegion_;
    plat::Ref<KXMutableMultipleObjectsAttributeSet> contentBoundingRegionAttributes_;
};
