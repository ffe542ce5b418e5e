// What the parts of NSEView share: the record of the display pass in progress and of the Quartz
// texture being drawn. Only NSEView's own sources include this.
#pragma once

#include "basekit/views/NSEView.h"
#include "platform/gl/OpenGLRenderer.h"

#include <cstdint>
#include <vector>

// One display pass, made on the pass's stack and reachable through `drawing_` while it runs.
struct NSEView::DrawingInfo {
    plat::AffineTransform viewTransform; // view to window coordinates
    plat::Rect surfaceRect; // the surface bounds in window coordinates, integral
    plat::Rect viewportBounds; // the visible rectangle in window coordinates: the drawable's area
    plat::Rect viewportRect; // the part of the surface that can be seen
    plat::Rect drawnBounds; // bounds of the drawn rectangles
    std::vector<plat::Rect> drawnRects; // window coordinates, integral, pairwise disjoint, at least 1
    CGEBitmapRect clipBounds;
    std::vector<CGEBitmapRect> clipRects; // relative to viewportBounds, for the clipper
    plat::Rect drawnViewBounds;
    std::vector<plat::Rect> drawnViewRects; // made on demand
    bool drawnViewRectsMade = false;
    NSEOpenGLContext* destinationContext = nullptr;
    QuartzTextureInfo* quartzTextureInfo = nullptr;
    uint32_t quartzTexture = 0;
    std::vector<uint32_t> quartzTextures;
    int32_t quartzTextureCount = 0;
    // Read once per pass: every read copies the extension list and merges the overrides again.
    plat::OpenGLRendererInfo renderer;
};

// The Quartz texture being drawn: the area uploaded and the rectangles in layer pixels.
struct NSEView::QuartzTextureInfo {
    long width = 0, height = 0;
    std::vector<CGEBitmapRect> bitmapRects;
    uint32_t target = 0;
    int32_t tileWidth = 0, tileHeight = 0;
};

namespace nseview {

// Rectangles closer than this (a 512th of a pixel) count as touching, not overlapping.
inline constexpr double kTolerance = 0.001953125;

// The 4 × 4 column-major widening of an affine transform, for glLoadMatrixd.
inline void widen(const plat::AffineTransform& t, double m[16])
{
    const double values[16] = { t.a, t.b, 0, 0, t.c, t.d, 0, 0, 0, 0, 1, 0, t.tx, t.ty, 0, 1 };
    for (int i = 0; i < 16; ++i) m[i] = values[i];
}

inline bool meets(const plat::Rect& a, const plat::Rect& b)
{
    return a.origin.x < b.maxX() - kTolerance && a.maxX() > b.origin.x + kTolerance
        && a.origin.y < b.maxY() - kTolerance && a.maxY() > b.origin.y + kTolerance;
}

// An empty rectangle for null results, so that comparisons and emptiness tests agree.
plat::Rect nonNull(const plat::Rect& r);

} // namespace nseview
