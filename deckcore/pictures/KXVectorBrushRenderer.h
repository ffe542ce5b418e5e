// Draws a vector brush object's strokes: the cache bitmap at scale 1 (within 0.0005), else a
// replay of the touches by the unit's tool. Owned by the unit (which it does not retain).
//
// The bitmap covers the tool bounds' rounded-up size from the origin of the touches' space, rows
// of 16 bytes, premultiplied device RGB with alpha first; the image shares the bitmap's pixels.
// No bitmap for a size with a side of 0, one that is not finite or one beyond 32768 pixels:
// unscaled drawing then replays as well.
#pragma once

#include "deckcore/model/KXVectorBrushAttributes.h"
#include "platform/graphics/Image.h"

class KXVectorBrushNodeUnit;

namespace plat {
class GraphicsContext;
}

class KXVectorBrushRenderer : public plat::Object, public KXBrushRenderer {
    QUOR_OBJECT(KXVectorBrushRenderer, plat::Object)
public:
    explicit KXVectorBrushRenderer(KXVectorBrushNodeUnit* owner = nullptr)
        : owner_(owner)
    {
    }

    // The pixel size of the bitmap for tool bounds; zero when no bitmap is made for them.
    static plat::Size cacheBitmapSizeForBounds(const plat::Rect& bounds);
    static constexpr double MaximumCacheSide = 32768;

    // Into the current graphics context; the region names what is redrawn and does not clip.
    void drawInRegion(const KXRegion* region) override;
    // The bitmap of the strokes at scale 1, made when missing; null when the bounds allow none.
    plat::Image* cacheImage();
    void setCacheImage(plat::Image* image) { cacheImage_ = image; }
    void invalidateCache() { cacheImage_ = nullptr; }

protected:
    ~KXVectorBrushRenderer() override = default;

private:
    void drawInContext(plat::GraphicsContext* context);

    KXVectorBrushNodeUnit* owner_;
    plat::Ref<plat::Image> cacheImage_;
};
