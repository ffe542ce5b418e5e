// Mask drawing of one glyph: brings the glyph's fill coverage into the fill layer and its
// stroke coverage into the stroke layer of a drawing call (CGEMaskLayer.h). Each coverage mask
// is fetched from the glyph cache (CGEGlyphCache.h), derived from cached masks of other kinds
// by byte arithmetic, or rendered from the glyph's outline and stored, so that every mask of a
// glyph is rendered once per font, glyph, kind, line attributes and placement.
//
// Inside and outside strokes are exact at the pixel level: the inside stroke is the stroke
// clipped to the fill, the outside stroke the stroke with the fill taken out. For an outside
// stroke drawn together with a fill, the stroke paint's share is taken out of the fill (the
// fill is "compensated"), so that the fill painted first and the stroke over it meet without a
// lighter seam at the glyph's edge.
//
// Internal to Basekit's glyph drawing (CGEContextShowGlyphs.h), which fills the state for a
// run and hands each glyph to CGEGlyphMaskDrawGlyph.
#pragma once

#include "basekit/graphics/CGEGlyphCache.h"
#include "basekit/graphics/CGEMaskLayer.h"

#include <optional>

// Which part of the stroke is drawn: centred on the outline, only inside the glyph, only
// outside it.
enum CGETextStrokingMode : int32_t {
    CGETextStrokingModeCentered = 0,
    CGETextStrokingModeInside = 1,
    CGETextStrokingModeOutside = 2,
};

struct CGEGlyphMaskDrawingState {
    plat::GraphicsContext* context = nullptr;
    plat::AffineTransform userToDevice;
    plat::AffineTransform deviceToUser;
    // The text matrix with the current glyph's text position as its translation.
    plat::AffineTransform textMatrix;
    // The text matrix followed by the user-to-device transform: its translation is the glyph
    // origin in device space.
    plat::AffineTransform glyphToDevice;
    int32_t strokingMode = CGETextStrokingModeCentered;
    // The line attributes of the stroke, in user space.
    plat::StrokeStyle line;
    // The stroke's line-info key (CGEBitmapCache.h), none without a stroke paint.
    std::optional<plat::Data> lineInfoKey;
    // The clip of a clip mode is collected in the fill layer.
    bool collectClip = false;
    // The layers, their paints (the fill and stroke colours with their bounds), the window
    // and the device clip rectangle.
    CGEMaskLayerSet layers;
    CGEFontPair font;
    plat::Glyph glyph = 0;
    // The current glyph's outline in em units, when the cache handed it out; the caller
    // releases it after each glyph.
    plat::Ref<plat::Path> outline;
    // The caller collects outlines (for a clip path): the cache hands them out with masks too.
    bool wantOutline = false;
};

// Draws the state's current glyph into its fill and stroke layers.
void CGEGlyphMaskDrawGlyph(CGEGlyphMaskDrawingState& state);
// Brings a fill mask the cache had for the current glyph (at `offset` from its origin) into
// the fill layer: what CGEGlyphMaskDrawGlyph does with it when the glyph has only a fill.
void CGEGlyphMaskAccumulateFill(CGEGlyphMaskDrawingState& state, const CGEGlyphMask* mask, plat::Size offset);
// The same when it can be done without painting a layer (the glyph lies in the current
// window, or shows nothing): false, with nothing done, otherwise.
bool CGEGlyphMaskAccumulateFillInWindow(CGEGlyphMaskDrawingState& state, const CGEGlyphMask* mask, plat::Size offset);

// The device rectangle of a mask of `size` placed `offset` from the glyph origin (each
// coordinate to the nearest integer, halves away from zero).
CGEPixelRect CGEGlyphMaskDeviceRect(
    const plat::AffineTransform& glyphToDevice, plat::Size offset, uint32_t width, uint32_t height);
