#include "deckcore/objects/KXVectorBrushRenderer.h"

QUOR_DEFINE_CLASS(KXVectorBrushRenderer, "KXVectorBrushRenderer")

// Drawing the cache or replaying comes with the brush.
void KXVectorBrushRenderer::drawInRegion(const KXRegion*) { }

plat::Image* KXVectorBrushRenderer::cacheImage() { return cacheImage_.get(); }
