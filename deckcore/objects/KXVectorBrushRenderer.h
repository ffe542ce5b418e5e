// Draws a vector brush object's strokes: the cache bitmap at scale 1 (within 0.0005), else a
// replay of the touches by the unit's tool. Owned by the unit (which it does not retain).
#pragma once

#include "deckcore/objects/KXVectorBrushAttributes.h"
#include "platform/graphics/Image.h"

class KXVectorBrushNodeUnit;

class KXVectorBrushRenderer : public plat::Object, public KXBrushRenderer {
    QUOR_OBJECT(KXVectorBrushRenderer, plat::Object)
public:
    explicit KXVectorBrushRenderer(KXVectorBrushNodeUnit* owner = nullptr)
        : owner_(owner)
    {
    }

    void drawInRegion(const KXRegion* region) override;
    // The bitmap of the strokes at scale 1 (rows of 16 bytes); null when the bounds allow none.
    plat::Image* cacheImage();
    void setCacheImage(plat::Image* image) { cacheImage_ = image; }
    void invalidateCache() { cacheImage_ = nullptr; }

protected:
    ~KXVectorBrushRenderer() override = default;

private:
    KXVectorBrushNodeUnit* owner_;
    plat::Ref<plat::Image> cacheImage_;
};
