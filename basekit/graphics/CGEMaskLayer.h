// Mask layers: the large 8-bit scratch surfaces in which glyph drawing collects the coverage
// masks of a run, one per paint (fill, stroke), so that each paint is drawn through the
// context once per layer window instead of once per glyph (CGEContextShowGlyphs.h).
//
// Bytes hold inverse coverage, as glyph masks do (CGEGlyphMask.h): 255 no ink, 0 full ink.
// Two coverages combine as the product of their inverse values, floor(A × B / 255), which is
// what painting one over the other (source over) gives.
//
// A layer is 2048 columns by 2047 rows, row stride 2048 bytes, row 0 at the top. The layer
// window places it in device space (integral origin (x, y), 2048 × 2047): buffer column c is
// device column x + c, buffer row r is device row y + 2046 − r. Dirty rectangles are kept in
// buffer coordinates (left column, top row, width, height); bytes outside them hold leftovers
// and are never read.
//
// Two bitmap contexts draw into a layer's buffer, made on first need and kept with the layer:
//   - the gray context draws inverse coverage: drawing black into a cleared (255) area leaves
//     the shape's inverse coverage (it is an alpha-only context that takes paint out, which
//     gives the same bytes as black over white in gray);
//   - the alpha context writes the paint's alpha (255 opaque).
//
// Idle layers (at most four) are pooled with their contexts. Internal to Basekit's glyph
// drawing; a layer taken from the pool belongs to one drawing call.
#pragma once

#include "basekit/graphics/CGEColor.h"
#include "platform/graphics/BitmapContext.h"

#include <atomic>
#include <cstdint>

inline constexpr int64_t kCGEMaskLayerWidth = 2048;
inline constexpr int64_t kCGEMaskLayerHeight = 2047;
inline constexpr int64_t kCGEMaskLayerBytesPerRow = 2048;

struct CGEMaskLayer {
    // 1 while in use or pooled; images of the layer (painting) hold more.
    std::atomic<int64_t> retainCount;
    plat::BitmapContext* alphaContext; // owned, made on first need
    plat::BitmapContext* grayContext; // owned, made on first need
    uint8_t buffer[kCGEMaskLayerBytesPerRow * kCGEMaskLayerHeight];
};

// A rectangle of whole pixels: in device space (x, y the lower-left corner) or in buffer
// coordinates (x the left column, y the top row), as each operation says.
struct CGEPixelRect {
    int64_t x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const CGEPixelRect&, const CGEPixelRect&) = default;
};
inline CGEPixelRect CGEPixelRectIntersection(const CGEPixelRect& a, const CGEPixelRect& b)
{
    int64_t x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
    int64_t x1 = a.x + a.width < b.x + b.width ? a.x + a.width : b.x + b.width;
    int64_t y1 = a.y + a.height < b.y + b.height ? a.y + a.height : b.y + b.height;
    if (x1 <= x0 || y1 <= y0) return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}
// Whether `inner` lies wholly in `outer` (an empty `inner` lies nowhere).
inline bool CGEPixelRectContainsRect(const CGEPixelRect& outer, const CGEPixelRect& inner)
{
    return !inner.isEmpty() && !outer.isEmpty() && inner.x >= outer.x && inner.y >= outer.y
        && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

// The byte rules of inverse coverage shared by the drawing steps.
// A stroke byte with the fill byte taken out (what an outside stroke leaves): 255 − f + s × f / 255.
inline uint8_t CGEMaskByteWithoutFill(uint32_t stroke, uint32_t fill)
{
    return uint8_t(255 - fill + stroke * fill / 255);
}
// A fill byte m with a stroke paint's alpha a taken out (a fill that, painted under the
// stroke, adds up to the fill's plus the stroke's coverage). Rounding can leave a above m; the
// fill is then fully covered.
inline uint32_t CGEMaskByteCompensated(uint32_t m, uint32_t a)
{
    if (a == 255) return 255;
    if (a == 0) return m;
    uint32_t num = m > a ? (m - a) * 255 : 0;
    return num / (255 - a);
}

// MARK: Layers

// A layer (count 1) from the pool, preferring one with exactly the wanted contexts, else one
// with at least them, else the most recently pooled; a new one (without contexts) when the
// pool is empty. Null when memory runs out.
CGEMaskLayer* CGEMaskLayerTake(bool wantsAlphaContext, bool wantsGrayContext);
CGEMaskLayer* CGEMaskLayerRetain(CGEMaskLayer* layer);
// Count 1: back to the pool (while it holds fewer than four) or freed; above 1: one less.
// A count of 0 prints "Releasing non-retained mask layer." and changes nothing.
void CGEMaskLayerRelease(CGEMaskLayer* layer);
// Made if missing; null if it cannot be made. The gray context's fill and stroke colour are
// black; callers save and restore its state around what they change.
plat::GraphicsContext* CGEMaskLayerGetGrayContext(CGEMaskLayer* layer);
plat::GraphicsContext* CGEMaskLayerGetAlphaContext(CGEMaskLayer* layer);
// The number of idle layers in the pool.
size_t CGEMaskLayerPoolCount();
// Frees the pooled layers (what the module finaliser does when Basekit is unloaded).
void CGEMaskLayerDrainPool();

// Sets the bytes of a rectangle (buffer coordinates, cut to the buffer) to `value`.
void CGEMaskLayerFill(CGEMaskLayer* layer, const CGEPixelRect& bufferRect, uint8_t value);

// Device rectangle ↔ buffer rectangle for a window origin.
inline CGEPixelRect CGEMaskLayerBufferRect(const CGEPixelRect& r, int64_t windowX, int64_t windowY)
{
    return { r.x - windowX, windowY + kCGEMaskLayerHeight - (r.y + r.height), r.width, r.height };
}

// MARK: Accumulating

// Writes a glyph's mask into the layer over its visible rectangle `visible` (device; part of
// the glyph's full rectangle `glyph`, and of the window) and answers the new dirty rectangle
// (the bounding rectangle of `dirty` and the visible one; what it newly takes in is cleared to
// 255 first):
//   - `source` points at the glyph's top-left byte (its full rectangle), rows `sourceStride`
//     apart, its last row readable eight bytes past its end (glyph masks and layers are made
//     so); on what was dirty the layer byte L becomes floor(L × m / 255), elsewhere m;
//   - with `compensation` (pointing at the visible rectangle's top-left byte, rows
//     `compensationStride` apart; bytes a of a stroke paint's alpha), m − a is taken out of the
//     fill: L becomes floor(L × (m − a) / (255 − a)), and stays when a is 255;
//   - without a source, the glyph's rectangle is cleared instead (for rendering a glyph in
//     place; it must not overlap `dirty`).
// Parts of `visible` outside the window are left out.
CGEPixelRect CGEMaskLayerAccumulate(CGEMaskLayer* layer, const uint8_t* source, size_t sourceStride,
    const uint8_t* compensation, size_t compensationStride, int64_t windowX, int64_t windowY, const CGEPixelRect& dirty,
    const CGEPixelRect& glyph, const CGEPixelRect& visible);

// MARK: Painting

// Draws the dirty rectangle of the layer through `context` (already in device space) in the
// colour: a solid colour or pattern as an image mask painted in it, a gradient (or no colour:
// nothing is painted) through a clip to the image mask. `userToDevice` and `bounds` place the
// colour. The image holds the layer (its data provider releases it), so a context that keeps
// the image keeps the layer, whose count then stays raised. The image and its device
// rectangle are handed out when asked for. Nothing for an empty dirty rectangle.
void CGEMaskLayerPaint(plat::GraphicsContext* context, CGEColorRef color, CGEMaskLayer* layer,
    const plat::AffineTransform& userToDevice, const plat::Rect& bounds, int64_t windowX, int64_t windowY,
    const CGEPixelRect& dirty, plat::Ref<plat::Image>* imageOut, plat::Rect* rectOut);

// Paints as CGEMaskLayerPaint does (handing out nothing). A layer the context kept (its count
// rose) is the context's now: it is let go and `layer` set to null, for the caller to take
// another when it needs one.
void CGEMaskLayerPaintAndLetGoIfKept(plat::GraphicsContext* context, CGEColorRef color, CGEMaskLayer*& layer,
    const plat::AffineTransform& userToDevice, const plat::Rect& bounds, int64_t windowX, int64_t windowY,
    const CGEPixelRect& dirty);

// MARK: The window of a drawing call

// One accumulation layer of a drawing call with what it is painted in.
struct CGEMaskLayerSlot {
    CGEMaskLayer* layer = nullptr;
    CGEPixelRect dirty;
    CGEColorRef color = nullptr; // borrowed
    plat::Rect bounds;
};

// The fill and stroke layers of a drawing call and their shared window.
struct CGEMaskLayerSet {
    plat::GraphicsContext* context = nullptr;
    plat::AffineTransform userToDevice;
    CGEPixelRect deviceClip; // device pixels
    CGEPixelRect window; // device; empty until first placed
    CGEMaskLayerSlot fill;
    CGEMaskLayerSlot stroke;
};

// Makes sure the window holds `visible` (device): when it does not, both layers are painted
// (fill first) and emptied and the window is centred on the rectangle, kept within the device
// clip rectangle's extent. Takes the primary layer (the fill layer when `fillIsPrimary`) when
// it has none; false when it cannot.
bool CGEMaskLayerPlaceWindow(CGEMaskLayerSet& set, bool fillIsPrimary, const CGEPixelRect& visible);
// Paints one slot at the current window and empties it; a layer the context kept (its count
// rose) is let go and the slot left without one.
void CGEMaskLayerFlushSlot(CGEMaskLayerSet& set, CGEMaskLayerSlot& slot);

// Where a glyph is rendered: the layer, its gray context and the device origin that maps to
// the buffer's bottom-left corner.
struct CGEMaskLayerRenderTarget {
    CGEMaskLayer* layer = nullptr;
    plat::GraphicsContext* grayContext = nullptr;
    int64_t originX = 0, originY = 0;
    bool isAccumulationLayer = false;
    // The glyph's top-left byte in the layer, rows kCGEMaskLayerBytesPerRow apart.
    const uint8_t* glyphBytes = nullptr;
};
// The accumulation layer itself (cleared over the glyph's rectangle, its dirty rectangle
// extended) when `mayReuse`, the glyph lies in the window and does not overlap what is there;
// otherwise a layer from the pool with the glyph's rectangle cleared in its bottom-left corner
// (release it after use). False when no layer or context can be had.
bool CGEMaskLayerChooseRenderLayer(bool mayReuse, CGEMaskLayerSlot& accumulation, const CGEPixelRect& window,
    const CGEPixelRect& glyph, const CGEPixelRect& visible, CGEMaskLayerRenderTarget& target);
