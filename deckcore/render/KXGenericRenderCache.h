// The base of the render caches: transform, validnesses, evaluator and attachments. Subclasses
// hold the pixels (KXPixelBufferRenderCache, KXCoreImageRenderCache, KXGenericImageRenderCache)
// and answer coverage, drawing and size.
#pragma once

#include "deckcore/render/KXRenderCache.h"
#include "platform/graphics/Image.h"

class KXGenericRenderCache : public KXRenderCache, public KXWeakReferencer {
    QUOR_OBJECT(KXGenericRenderCache, KXRenderCache)
public:
    // A null evaluator takes the class's default (none here).
    KXGenericRenderCache(KXRenderLayer* layer, const plat::AffineTransform& transform, float temporaryValidness,
        float persistentValidness, plat::Ref<KXRenderCacheValidnessEvaluator> evaluator);

    KXRenderLayer* renderLayer() const override { return layer_; }
    plat::AffineTransform affineTransform() const override { return transform_; }
    void setAffineTransform(const plat::AffineTransform& transform) override;
    // Computed once, then kept.
    bool containsWholeRenderLayer() override;
    bool containsRegion(const KXRegion*) override { return false; }
    bool intersectsWithRegion(const KXRegion*) override { return false; }
    float validness() const override { return temporaryValidness_; }
    float persistentValidness() const override { return persistentValidness_; }
    void setTemporaryValidness(float validness) override;
    void setPersistentValidness(float validness) override;
    float validnessForAffineTransform(const plat::AffineTransform& transform) override;
    plat::Value attachmentForKey(const std::string& key) const override;
    void setAttachmentForKey(plat::Value value, const std::string& key) override;
    plat::Dictionary attachments() const override { return attachments_; }
    void drawRegion(const KXRegion*) override { }
    size_t cashSize() const override { return 0; }

    KXRenderCacheValidnessEvaluator* validnessEvaluator() const { return evaluator_.get(); }
    // The inverse of the transform: from cache pixels to the layer.
    const plat::AffineTransform& drawingAffineTransform();

    void dereferenceObject(KXWeaklyReferencedObject* object) override;

protected:
    ~KXGenericRenderCache() override;
    // The region in pixel coordinates: bounds of the region moved by the cache's transform.
    plat::Rect pixelBoundsOfRegion(const KXRegion* region) const;

private:
    KXRenderLayer* layer_;
    plat::AffineTransform transform_;
    plat::AffineTransform drawingTransform_;
    float temporaryValidness_, persistentValidness_;
    plat::Ref<KXRenderCacheValidnessEvaluator> evaluator_;
    plat::Dictionary attachments_;
    bool containsWholeRenderLayer_ = false;
    bool containsWholeRenderLayerKnown_ = false;
    bool drawingTransformKnown_ = false;
};

// A cache over an image (the system-view layer's and older layers' form).
class KXGenericImageRenderCache : public KXGenericRenderCache {
    QUOR_OBJECT(KXGenericImageRenderCache, KXGenericRenderCache)
public:
    KXGenericImageRenderCache(plat::Ref<plat::Image> image, KXRenderLayer* layer,
        const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
        plat::Ref<KXRenderCacheValidnessEvaluator> evaluator);

    plat::Image* image() const { return image_.get(); }
    bool containsRegion(const KXRegion* region) override;
    bool intersectsWithRegion(const KXRegion* region) override;
    // Drawn at the device pixel nearest to the cache's origin.
    void drawRegion(const KXRegion* region) override;

protected:
    ~KXGenericImageRenderCache() override = default;

private:
    plat::Ref<plat::Image> image_;
};

// Whether `inner` lies inside `outer` with the relative tolerance of cache coverage (0.0005 of
// the larger extent on each axis).
bool KXRenderCacheRectContainsRect(const plat::Rect& outer, const plat::Rect& inner);
