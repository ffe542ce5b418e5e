// The frame renderer that draws with 2-D contexts and pixel buffers only: the current frame (or a
// given one) into the current graphics context, scaled so that the relative rectangle fills the
// destination and clipped to it.
//
// Plain drawing draws the frame's shared image, no pixel copied. With a transparent colour the
// picked region of the frame is copied once into a 'BGRA' buffer with the colour removed
// (premultiplied; pixels near the colour become transparent) and that buffer is drawn. The
// buffers come from one pool that lives on between drawings of the same size and is remade when
// the size changes. When all three tolerances reach kFullRemovalTolerance every pixel would go,
// so nothing is drawn and nothing is copied. Colours are compared in the working sRGB space; a
// colour that has no sRGB form (a pattern) is ignored and the frame drawn plainly.
//
//   auto renderer = KXMoviePixelBufferRenderer::create(movie, nullptr, movieIsOpaque);
//   renderer->drawCurrentFrameInRect({ 0, 0, 320, 240 }, { 0, 0, 1, 1 }, green.get(), 0.1, 0.2, 0.3);
//
// Main thread only, like drawing.
#pragma once

#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/media/KXMovieVisualContextRenderer.h"

namespace plat {
class ColorSpace;
}

class KXMoviePixelBufferRenderer : public KXMovieVisualContextRenderer, public KXMovieRenderer {
    QUOR_OBJECT(KXMoviePixelBufferRenderer, KXMovieVisualContextRenderer)
public:
    // 509/510: tolerances at least this remove every colour.
    static constexpr double kFullRemovalTolerance = 509.0 / 510.0;

    // A renderer following `movie`, keeping `storage` (or nothing) alive for the caller; the
    // movie is opaque when none of its video sample descriptions has 32 bits a pixel
    // (isAlphaPresentInMovie). Null without a movie or when the working colour space cannot be
    // made.
    static plat::Ref<KXMoviePixelBufferRenderer> create(
        plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque);
    // A renderer without a movie, for drawing given frames (drawFramePixelBuffer); its current
    // frame is always none.
    static plat::Ref<KXMoviePixelBufferRenderer> createForGivenFrames();

    plat::Image* currentFrameImage() override;
    void drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect) override;
    void drawCurrentFrameInRect(const plat::Rect& rect, const plat::Rect& relativeRect, plat::Color* transparentColor,
        double hueTolerance, double chromaTolerance, double lightnessTolerance) override;
    // A given frame ('BGRA' or 32-bit ARGB) instead of the current one, always through a copy from
    // the pool (unchanged without a colour).
    void drawFramePixelBuffer(CVEPixelBuffer* buffer, const plat::Rect& rect, const plat::Rect& relativeRect,
        plat::Color* transparentColor, double hueTolerance, double chromaTolerance, double lightnessTolerance);

    void invalidateCurrentFrame() override;
    void didUpdateCurrentFrameImageBuffer(CVEPixelBuffer* buffer) override;

    plat::ColorSpace* workingColorSpace() const { return workingColorSpace_.get(); }
    // The pool of the last transparent drawing, or null (tests and diagnostics).
    CVEPixelBufferPool* pixelBufferPool() const { return pixelBufferPool_.get(); }

    KXMoviePixelBufferRenderer(plat::Ref<plat::Movie> movie, plat::Ref<plat::Object> storage, bool movieIsOpaque,
        plat::Ref<plat::ColorSpace> workingColorSpace);

protected:
    ~KXMoviePixelBufferRenderer() override;

private:
    // The converted colour, or null when there is none or it has no sRGB form.
    plat::Ref<plat::Color> workingColor(plat::Color* color) const;
    void drawFramePixelBufferRemovingColor(CVEPixelBuffer* buffer, const plat::Rect& rect,
        const plat::Rect& relativeRect, plat::Color* color, double hueTolerance, double chromaTolerance,
        double lightnessTolerance);
    CVEPixelBufferPool* pixelBufferPoolWithSize(size_t width, size_t height);

    // The sRGB space colours are converted to and frames are tagged with. One object serves both
    // the colour conversions and the buffers here.
    plat::Ref<plat::ColorSpace> workingColorSpace_;
    plat::Ref<plat::Image> currentFrameImage_;
    plat::Ref<CVEPixelBufferPool> pixelBufferPool_;
};
