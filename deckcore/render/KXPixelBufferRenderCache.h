// A render cache over a pixel buffer: every bitmap cache a layer makes of itself is one. The
// buffer stays available to callers that upload or hand it on; drawing goes through an image
// that shares the buffer's pixels (made on first need, never copied).
#pragma once

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/render/KXGenericRenderCache.h"

class KXPixelBufferRenderCache : public KXGenericRenderCache {
    QUOR_OBJECT(KXPixelBufferRenderCache, KXGenericRenderCache)
public:
    KXPixelBufferRenderCache(plat::Ref<CVEPixelBuffer> pixelBuffer, KXRenderLayer* layer,
        const plat::AffineTransform& transform, float temporaryValidness, float persistentValidness,
        plat::Ref<KXRenderCacheValidnessEvaluator> evaluator);

    CVEPixelBuffer* pixelBuffer() const { return pixelBuffer_.get(); }
    // Null when the buffer cannot back an image.
    plat::Image* image();
    size_t cashSize() const override { return pixelBuffer_ ? pixelBuffer_->dataSize() : 0; }
    // The whole image, its rectangle aligned to device pixels; the caller's clip decides what
    // shows. The drawing transform stays concatenated in the caller's graphics state.
    void drawRegion(const KXRegion* region) override;
    // Against the buffer grown by 0.01 on every side.
    bool intersectsWithRegion(const KXRegion* region) override;
    bool containsRegion(const KXRegion* region) override;

protected:
    ~KXPixelBufferRenderCache() override = default;

private:
    plat::Rect slackBounds() const;

    plat::Ref<CVEPixelBuffer> pixelBuffer_;
    plat::Ref<plat::Image> image_;
    bool imageTried_ = false;
};
