// What the brush keeps between touches so that a pad that does not vary is painted once: the
// finished pad of the main and the alternate colour as a device-resolution layer (tied to the
// context it was made for and its device scale), one layer per overlay, and the masks scaled to
// the pad's device size with the layers they were drawn through. The brush's setters drop what
// their value shapes; BTBrushTool+Pad.cpp fills it. Main thread only.
//
// A layer that cannot be made (a pad beyond the graphics layer's 32,768 pixels a side, or one of
// no extent) leaves the pad to be painted directly each time.
#pragma once

#include "platform/graphics/GraphicsLayer.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <vector>

namespace plat {
class GraphicsContext;
}

// One finished pad.
struct BTBrushPadLayer {
    plat::Ref<plat::GraphicsLayer> layer;
    plat::WeakRef<plat::GraphicsContext> context;
    double scaleX = 0, scaleY = 0;

    // Made for this context at this scale (within 0.0001 on each axis).
    bool fits(plat::GraphicsContext* forContext, double sx, double sy) const;
};

class BTBrushPadCache {
public:
    BTBrushPadLayer padLayer, alternatePadLayer;
    std::vector<plat::Ref<plat::GraphicsLayer>> overlayLayers; // null where an overlay has no image
    plat::WeakRef<plat::GraphicsContext> overlayLayersReferenceContext;
    plat::Ref<plat::Image> cachedMask, cachedShadowMask;
    plat::Size cachedMaskSize {}, cachedShadowMaskSize {};
    plat::Ref<plat::GraphicsLayer> maskRGBLayer, shadowMaskRGBLayer;
    // The mask settings made into image masks (white paints), with the objects they were made
    // from: a setting that still holds that object needs no new conversion.
    plat::Ref<plat::Object> maskSource, shadowMaskSource;
    plat::Ref<plat::Image> maskImage, shadowMaskImage;

    void dropPadLayers() { padLayer = {}, alternatePadLayer = {}; }
    void dropOverlayLayers() { overlayLayers.clear(), overlayLayersReferenceContext = {}; }
    void dropScaledMask() { cachedMask = nullptr, cachedMaskSize = {}, maskRGBLayer = nullptr; }
    void dropScaledShadowMask() { cachedShadowMask = nullptr, cachedShadowMaskSize = {}, shadowMaskRGBLayer = nullptr; }

    // Process-wide counters: pads drawn from a cached layer, and layers made.
    static uint64_t hits();
    static uint64_t makes();
    static void noteHit();
    static void noteMake();
};
