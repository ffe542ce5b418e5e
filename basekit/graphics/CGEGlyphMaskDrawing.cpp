/*
 * Draws one glyph at a time into the fill and stroke accumulation layers of a drawing state,
 * working from glyph coverage masks rather than painting the outline directly. For each paint kind
 * it asks the glyph cache for a mask; on a miss it derives one from masks already cached or
 * renders the outline into a gray layer, then stores the result under the reservation the lookup
 * made. The fill is handled first, because its key supplies the geometry for the stroke lookups
 * and its mask shapes the inside and outside strokes. With an outside stroke and a fill paint
 * together, the fill is held back until the stroke mask is known. The state's layer window, dirty
 * areas and outline are shared by these steps and updated as they go.
 */
#include "basekit/graphics/CGEGlyphMaskDrawing.h"

#include "basekit/graphics/CGEPathUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using plat::AffineTransform;
using plat::GraphicsContext;
using plat::Rect;
using plat::Ref;

namespace {

// A mask of the current glyph as one drawing step holds it: the mask (or none), its key, a
// reservation to fill, and where it lies in device space.
struct HeldMask {
    // Owns one reference, whether it came from the cache or was made here.
    CGEGlyphMask* mask = nullptr;
    CGEGlyphMaskKey* key = nullptr;
    // Non-null only while a reservation is outstanding; whoever ends it must clear this, or the
    // destructor ends it a second time.
    CGEGlyphRecord* pending = nullptr;
    plat::Size offset;
    CGEPixelRect rect;
    // The part of rect inside the device clip. It and rect are filled in only once there is a
    // mask.
    CGEPixelRect visible;

    HeldMask() = default;
    // A copy would release the same mask and key twice and end the same reservation twice.
    HeldMask(const HeldMask&) = delete;
    HeldMask& operator=(const HeldMask&) = delete;
    ~HeldMask()
    {
        // Covers every early return that left a reservation unfilled; other threads may be waiting
        // for that entry. It has to come before the key is released, since abandoning still uses
        // the key.
        if (pending) CGEGlyphCacheAbandonPendingMask(pending, key);
        CGEGlyphMaskRelease(mask);
        CGEGlyphMaskKeyRelease(key);
    }
};

Rect rectOf(const CGEPixelRect& r) { return Rect(double(r.x), double(r.y), double(r.width), double(r.height)); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t nearest(double v) { return int64_t(std::round(v)); }

// A null colour means no such paint. The fill layer can still be in use without one, when glyphs
// are collected for a clip.
bool hasFillPaint(const CGEGlyphMaskDrawingState& s) { return s.layers.fill.color != nullptr; }
bool hasStrokePaint(const CGEGlyphMaskDrawingState& s) { return s.layers.stroke.color != nullptr; }

// Looks one kind of mask up for the current glyph and works out where it lies. With `reserve`, a
// miss leaves a reservation in `held` that must be filled or abandoned; without it, a miss leaves
// nothing to do.
void lookUp(
    CGEGlyphMaskDrawingState& s, CGEGlyphMaskKind kind, const CGEGlyphMaskKey* baseKey, bool reserve, HeldMask& held)
{
    // Fill masks don't depend on the line style, so they are looked up without its key and shared
    // whatever the stroke settings are.
    const plat::Data* lineKey = (kind != CGEGlyphMaskKindFill && s.lineInfoKey) ? &*s.lineInfoKey : nullptr;
    // The outline is fetched at most once per glyph: once a lookup has put it in the state, later
    // lookups stop asking for it.
    Ref<plat::Path>* outlineOut = s.outline ? nullptr : &s.outline;
    // The key is kept for a reservation, and the fill's as the geometry of the stroke kinds.
    bool keepKey = reserve || (kind == CGEGlyphMaskKindFill && hasStrokePaint(s));
    // On a miss the outline is wanted in any case, as rendering needs it; on a hit only when the
    // state asks for it.
    held.mask = CGEGlyphCacheCopyMask(s.font.font.get(), s.font.glyphMatrix, s.font.graphicsFont.get(), s.glyph, kind,
        lineKey, s.glyphToDevice, baseKey, keepKey ? &held.key : nullptr, reserve ? &held.pending : nullptr,
        &held.offset, true, s.wantOutline, outlineOut);
    if (held.mask) {
        held.rect = CGEGlyphMaskDeviceRect(s.glyphToDevice, held.offset, held.mask->width, held.mask->height);
        held.visible = CGEPixelRectIntersection(held.rect, s.layers.deviceClip);
    }
}

// Brings a mask's visible part into the fill or the stroke layer.
void accumulate(CGEGlyphMaskDrawingState& s, bool intoFill, const uint8_t* bytes, size_t stride,
    const CGEPixelRect& rect, const CGEPixelRect& visible, const uint8_t* compensation = nullptr,
    size_t compensationStride = 0)
{
    if (visible.isEmpty() || !bytes) return;
    // Placing the window can change its origin, so the window is read only after this call.
    if (!CGEMaskLayerPlaceWindow(s.layers, intoFill, visible)) return;
    CGEMaskLayerSlot& slot = intoFill ? s.layers.fill : s.layers.stroke;
    // The layer's dirty area goes in and comes back updated; dropping the result would lose track
    // of what this glyph touched.
    slot.dirty = CGEMaskLayerAccumulate(slot.layer, bytes, stride, compensation, compensationStride, s.layers.window.x,
        s.layers.window.y, slot.dirty, rect, visible);
}

void accumulateMask(CGEGlyphMaskDrawingState& s, bool intoFill, const HeldMask& m)
{
    if (m.mask) accumulate(s, intoFill, m.mask->bytes, m.mask->width, m.rect, m.visible);
}

// The byte of a mask at a device pixel, 255 (no ink) outside it.
inline uint32_t byteAt(const CGEGlyphMask* mask, const CGEPixelRect& rect, int64_t x, int64_t y)
{
    if (x < rect.x || y < rect.y || x >= rect.x + rect.width || y >= rect.y + rect.height) return 255;
    // Rows are stored top down while device y grows upwards. With rect.y 10 and height 5, y 14 is
    // row 0 and y 10 is row 4.
    int64_t row = rect.y + rect.height - 1 - y;
    return mask->bytes[size_t(row) * mask->width + size_t(x - rect.x)];
}

// Over the fill mask's rectangle: the stroke clipped to the fill.
CGEGlyphMask* deriveInside(const HeldMask& fill, const HeldMask& stroke)
{
    // The result has the fill's size, as no inside stroke can show beyond the fill; the caller
    // must therefore place it at the fill's offset.
    CGEGlyphMask* out = CGEGlyphMaskCreate(fill.mask->width, fill.mask->height);
    if (!out) return nullptr;
    const CGEPixelRect& r = fill.rect;
    for (int64_t row = 0; row < r.height; ++row) {
        int64_t y = r.y + r.height - 1 - row;
        for (int64_t col = 0; col < r.width; ++col) {
            uint32_t f = fill.mask->bytes[size_t(row) * fill.mask->width + size_t(col)];
            uint32_t s = byteAt(stroke.mask, stroke.rect, r.x + col, y);
            // Bytes are inverse coverage, so this multiplies the two coverages: 255 - (255 -
            // f)(255 - s) / 255. With f and s both 128 it gives 128 + 128 - 64 = 192, about a
            // quarter inked. Where f is 255 (no fill) the result is 255 whatever the stroke; where
            // f is 0 it is the stroke's own byte.
            out->bytes[size_t(row) * out->width + size_t(col)] = uint8_t(std::min(255u, f + s - f * s / 255));
        }
    }
    return out;
}

// In place over a stroke mask's bytes: the fill taken out where the fill mask overlaps.
void takeOutFill(uint8_t* bytes, size_t stride, const CGEPixelRect& rect, const HeldMask& fill)
{
    // Stroke pixels beyond the fill's rectangle have no fill to lose and stay as they are.
    CGEPixelRect overlap = CGEPixelRectIntersection(rect, fill.rect);
    for (int64_t y = overlap.y; y < overlap.y + overlap.height; ++y) {
        uint8_t* row = bytes + size_t(rect.y + rect.height - 1 - y) * stride;
        for (int64_t x = overlap.x; x < overlap.x + overlap.width; ++x) {
            row[x - rect.x] = CGEMaskByteWithoutFill(row[x - rect.x], byteAt(fill.mask, fill.rect, x, y));
        }
    }
}

// Over the stroke mask's rectangle: the stroke with the fill taken out.
CGEGlyphMask* deriveOutside(const HeldMask& stroke, const HeldMask& fill)
{
    CGEGlyphMask* out = CGEGlyphMaskCreate(stroke.mask->width, stroke.mask->height);
    if (!out) return nullptr;
    // Only the pixels are copied. The count and image belong to the new block, and the stroke mask
    // stays untouched because the cache and other threads may share it.
    std::memcpy(out->bytes, stroke.mask->bytes, CGEGlyphMaskGetPixelCount(out));
    takeOutFill(out->bytes, out->width, stroke.rect, fill);
    return out;
}

// Stores a mask made for `held` (which takes the reference) and finds where it lies.
void keep(CGEGlyphMaskDrawingState& s, HeldMask& held, CGEGlyphMask* mask, plat::Size offset)
{
    held.mask = mask;
    held.offset = offset;
    held.rect = CGEGlyphMaskDeviceRect(s.glyphToDevice, offset, mask->width, mask->height);
    held.visible = CGEPixelRectIntersection(held.rect, s.layers.deviceClip);
    // The cache takes its own reference, so `held` still owns the one passed in. Clearing
    // `pending` keeps the destructor from abandoning an entry that has just been settled. Without
    // a reservation the mask simply serves this one draw.
    if (held.pending) {
        CGEGlyphCacheSetPendingMask(held.pending, held.key, mask, offset.width, offset.height);
        held.pending = nullptr;
    }
}

// Renders the glyph's mask of `kind` for `held` (its reservation), stores it and brings it
// into its layer (the fill mask only when `accumulateFill`). `fill` and `stroke` are the
// glyph's fill and centred stroke masks when the cache had them.
void render(CGEGlyphMaskDrawingState& s, CGEGlyphMaskKind kind, HeldMask& held, const HeldMask* fill,
    const HeldMask* stroke, bool accumulateFill)
{
    // This and the later early returns leave the reservation in place; the caller or the
    // destructor of `held` abandons it.
    if (!s.outline || s.outline->isEmpty()) return;
    bool isFill = kind == CGEGlyphMaskKindFill;
    Rect box;
    // Reusing the cached fill's rectangle puts an inside stroke on exactly the fill mask's pixels;
    // without that mask the bounds come from the outline.
    if (isFill || !fill || !fill->mask) {
        box = CGEPathGetBoundingBox(s.outline.get(), &s.glyphToDevice);
    } else {
        box = rectOf(fill->rect);
    }
    // These two kinds reach beyond the fill, by an amount that depends on width, caps, joins and
    // miter limit. An inside stroke is cut at the fill's edge and needs no larger box.
    if (kind == CGEGlyphMaskKindStroke || kind == CGEGlyphMaskKindOutsideStroke) {
        const plat::StrokeStyle& line = s.line;
        const double* dashes = line.dashLengths.empty() ? nullptr : line.dashLengths.data();
        Rect strokeBox = CGEPathGetStrokeBoundingBox(s.outline.get(), &s.textMatrix, line.lineCap, line.lineJoin,
            dashes, line.lineWidth, line.miterLimit, line.dashPhase, line.dashLengths.size(), &s.userToDevice);
        box = plat::rectUnion(box, strokeBox);
    }
    if (plat::rectIsEmpty(box) || plat::rectIsInfinite(box)) return;
    box = plat::rectIntegral(box);
    CGEPixelRect g { nearest(box.origin.x), nearest(box.origin.y), nearest(box.size.width), nearest(box.size.height) };
    // A mask must fit in a layer; drawing keeps larger glyphs to outlines, this is the last
    // guard.
    if (g.isEmpty() || g.width > kCGEMaskLayerWidth || g.height > kCGEMaskLayerHeight) return;
    CGEPixelRect visible = (kind == CGEGlyphMaskKindInsideStroke && fill && fill->mask)
        ? fill->visible
        : CGEPixelRectIntersection(g, s.layers.deviceClip);
    // A glyph wholly outside the clip is not rendered, so nothing is cached for it.
    if (visible.isEmpty()) return;
    // Must precede the choice of render layer, which depends on where the window lies.
    if (!CGEMaskLayerPlaceWindow(s.layers, isFill, visible)) return;

    CGEMaskLayerSlot& slot = isFill ? s.layers.fill : s.layers.stroke;
    bool compensatedLater = hasStrokePaint(s) && s.strokingMode == CGETextStrokingModeOutside;
    // Rendering straight into the accumulation layer saves a second pass, but puts the ink there
    // at once. That is wrong for a fill that is not to be accumulated yet, or that an outside
    // stroke still has to compensate.
    bool mayReuse = !(isFill && (compensatedLater || !accumulateFill));
    CGEMaskLayerRenderTarget target;
    if (!CGEMaskLayerChooseRenderLayer(mayReuse, slot, s.layers.window, g, visible, target)) return;

    GraphicsContext* gray = target.grayContext;
    gray->saveGState();
    // Moves the device pixel at the target's origin to the layer's own origin, so the drawing
    // below can use device coordinates.
    gray->translateCTM(-double(target.originX), -double(target.originY));
    // The outline goes in through the text matrix into user space and then the context's own
    // transform, the way glyphs drawn straight into the context go: the device coordinates,
    // and so the rasterised coverage, come out the same.
    auto userOutline = plat::MutablePath::create();
    userOutline->addPath(*s.outline, &s.textMatrix);
    if (isFill) {
        gray->concatCTM(s.userToDevice);
        gray->beginPath();
        gray->addPath(*userOutline);
        gray->fillPath();
    } else {
        bool withFill = fill && fill->mask;
        if (kind == CGEGlyphMaskKindInsideStroke) {
            if (withFill) {
                // Clipping through the cached fill mask gives the stroke the same antialiased edge
                // as the fill already drawn.
                if (plat::Image* image = CGEGlyphMaskGetImage(fill->mask)) gray->clipToMask(rectOf(fill->rect), *image);
            } else {
                auto clip = plat::MutablePath::create();
                clip->addPath(*s.outline, &s.glyphToDevice);
                gray->beginPath();
                gray->addPath(*clip);
                gray->clip();
            }
        } else if (kind == CGEGlyphMaskKindOutsideStroke && !withFill) {
            // The area outside the glyph: its rectangle with the outline taken out.
            auto clip = plat::MutablePath::create();
            clip->addRect(rectOf(g));
            clip->addPath(*s.outline, &s.glyphToDevice);
            gray->beginPath();
            gray->addPath(*clip);
            gray->eoClip();
        }
        // A cached centred stroke is drawn as an image in place of stroking the outline again; the
        // clip set above cuts it to the wanted side.
        plat::Image* strokeImage = (stroke && stroke->mask) ? CGEGlyphMaskGetImage(stroke->mask) : nullptr;
        if (strokeImage) {
            gray->drawImage(rectOf(stroke->rect), *strokeImage);
        } else {
            gray->setStrokeStyle(s.line);
            // Stroked in user space, so the line width is in user units.
            gray->concatCTM(s.userToDevice);
            gray->beginPath();
            gray->addPath(*userOutline);
            gray->strokePath();
        }
    }
    gray->restoreGState();

    CGEGlyphMask* mask = CGEGlyphMaskCreate(uint32_t(g.width), uint32_t(g.height));
    if (mask) {
        // The layer's rows are a fixed stride apart while the mask's are packed at its own width,
        // so they are copied one by one.
        for (int64_t row = 0; row < g.height; ++row)
            std::memcpy(mask->bytes + size_t(row) * mask->width, target.glyphBytes + row * kCGEMaskLayerBytesPerRow,
                size_t(g.width));
        if (kind == CGEGlyphMaskKindOutsideStroke && fill && fill->mask) {
            takeOutFill(mask->bytes, mask->width, g, *fill);
            if (target.isAccumulationLayer) {
                for (int64_t row = 0; row < g.height; ++row)
                    std::memcpy(const_cast<uint8_t*>(target.glyphBytes) + row * kCGEMaskLayerBytesPerRow,
                        mask->bytes + size_t(row) * mask->width, size_t(g.width));
            }
        }
        // The offset leaves out the glyph's own translation, so the stored mask can be placed
        // again wherever the same glyph is drawn at the same subpixel phase.
        keep(s, held, mask, plat::Size { double(g.x) - s.glyphToDevice.tx, double(g.y) - s.glyphToDevice.ty });
        held.visible = visible;
    }
    if (!target.isAccumulationLayer) {
        if (!isFill || accumulateFill)
            accumulate(s, isFill, target.glyphBytes, size_t(kCGEMaskLayerBytesPerRow), g, visible);
        CGEMaskLayerRelease(target.layer);
    }
}

// The outside stroke's paint taken out of the fill as it goes into the fill layer: the alpha
// that the stroke paint leaves over the fill's visible rectangle, painted into an alpha layer,
// compensates the fill bytes.
void accumulateCompensatedFill(CGEGlyphMaskDrawingState& s, const HeldMask& fill, const HeldMask& outside)
{
    const CGEPixelRect& v = fill.visible;
    plat::Image* outsideImage = outside.mask ? CGEGlyphMaskGetImage(outside.mask) : nullptr;
    CGEMaskLayer* alpha = outsideImage ? CGEMaskLayerTake(true, false) : nullptr;
    GraphicsContext* context = CGEMaskLayerGetAlphaContext(alpha);
    if (!context) {
        // Without the stroke's alpha the fill goes in as it is.
        CGEMaskLayerRelease(alpha);
        accumulateMask(s, true, fill);
        return;
    }
    // The visible rectangle is drawn at the context's origin, bottom left. As rows are stored top
    // down, it occupies the last v.height rows of the buffer, hence this y, which also locates the
    // compensation bytes below.
    CGEPixelRect corner { 0, kCGEMaskLayerHeight - v.height, v.width, v.height };
    // Cleared first, so pixels the stroke does not reach count as zero alpha and take nothing from
    // the fill.
    CGEMaskLayerFill(alpha, corner, 0);
    context->saveGState();
    context->translateCTM(-double(v.x), -double(v.y));
    const CGEMaskLayerSlot& stroke = s.layers.stroke;
    Rect rect = rectOf(outside.rect);
    // If the colour can be set as the fill colour, drawing the mask image paints with it directly.
    // Otherwise the mask becomes a clip and the colour is painted through it over the mask's
    // rectangle.
    if (CGEContextSetFillColorWithColor(context, &s.userToDevice, stroke.bounds, stroke.color)) {
        context->drawImage(rect, *outsideImage);
    } else {
        context->clipToMask(rect, *outsideImage);
        context->beginPath();
        context->addRect(rect);
        CGEContextFillPathWithColor(context, &s.userToDevice, stroke.bounds, stroke.color);
    }
    context->restoreGState();
    accumulate(s, true, fill.mask->bytes, fill.mask->width, fill.rect, v,
        alpha->buffer + corner.y * kCGEMaskLayerBytesPerRow, size_t(kCGEMaskLayerBytesPerRow));
    CGEMaskLayerRelease(alpha);
}

} // namespace

// Adds the glyph's translation back to the stored offset and rounds to whole pixels. A mask
// rendered at x 5 for a glyph at 5.25 has offset -0.25; the same glyph at 20.25 gets 20. Rounding
// also absorbs the small differences between placements that share a quantised key.
CGEPixelRect CGEGlyphMaskDeviceRect(
    const AffineTransform& glyphToDevice, plat::Size offset, uint32_t width, uint32_t height)
{
    return { nearest(offset.width + glyphToDevice.tx), nearest(offset.height + glyphToDevice.ty), int64_t(width),
        int64_t(height) };
}

// Takes a mask the caller has already found and places the window as needed. `mask` must not be
// null.
void CGEGlyphMaskAccumulateFill(CGEGlyphMaskDrawingState& s, const CGEGlyphMask* mask, plat::Size offset)
{
    CGEPixelRect rect = CGEGlyphMaskDeviceRect(s.glyphToDevice, offset, mask->width, mask->height);
    accumulate(s, true, mask->bytes, mask->width, rect, CGEPixelRectIntersection(rect, s.layers.deviceClip));
}

// The quick form for a mask that fits the window as it stands: it does not place the window or
// take a layer. False means nothing was changed, so the caller can still bring the same mask in
// another way.
bool CGEGlyphMaskAccumulateFillInWindow(CGEGlyphMaskDrawingState& s, const CGEGlyphMask* mask, plat::Size offset)
{
    CGEPixelRect rect = CGEGlyphMaskDeviceRect(s.glyphToDevice, offset, mask->width, mask->height);
    CGEPixelRect visible = CGEPixelRectIntersection(rect, s.layers.deviceClip);
    // A fully clipped glyph counts as done, since there is nothing to bring in.
    if (visible.isEmpty()) return true;
    CGEMaskLayerSlot& slot = s.layers.fill;
    if (!slot.layer || !CGEPixelRectContainsRect(s.layers.window, visible)) return false;
    slot.dirty = CGEMaskLayerAccumulate(slot.layer, mask->bytes, mask->width, nullptr, 0, s.layers.window.x,
        s.layers.window.y, slot.dirty, rect, visible);
    return true;
}

// Draws the state's current glyph with whichever paints are set. The masks held here live until
// the end, because the stroke steps read the fill's key, rectangle and bytes.
void CGEGlyphMaskDrawGlyph(CGEGlyphMaskDrawingState& s)
{
    bool fillPaint = hasFillPaint(s);
    bool strokePaint = hasStrokePaint(s);
    int32_t mode = s.strokingMode;
    bool outsideWithFill = fillPaint && strokePaint && mode == CGETextStrokingModeOutside;
    // Collecting a clip needs the fill's coverage even without a fill paint. A painted fill under
    // an outside stroke waits for accumulateCompensatedFill at the end.
    bool accumulateFill = (fillPaint || s.collectClip) && !outsideWithFill;

    HeldMask fill;
    // An inside or outside stroke without a fill still benefits from a cached fill mask, but then
    // no entry is reserved and none is rendered. A centred stroke alone does not look for one.
    bool lookForFill = fillPaint || s.collectClip
        || (strokePaint && (mode == CGETextStrokingModeInside || mode == CGETextStrokingModeOutside));
    if (lookForFill) {
        lookUp(s, CGEGlyphMaskKindFill, nullptr, fillPaint || s.collectClip, fill);
        if (fill.mask) {
            if (accumulateFill) accumulateMask(s, true, fill);
        } else if (fill.pending) {
            render(s, CGEGlyphMaskKindFill, fill, nullptr, nullptr, accumulateFill);
        }
        // Ends an unfilled reservation now instead of at the end of the function, so threads
        // waiting for this fill are not held up while the stroke is made.
        if (fill.pending) {
            CGEGlyphCacheAbandonPendingMask(fill.pending, fill.key);
            fill.pending = nullptr;
        }
        if (!fill.mask && (fillPaint || s.collectClip)) return;
    }
    if (!strokePaint) return;

    // Lets the stroke keys take over the fill's quantised geometry. It is null when no fill was
    // looked up, and the geometry is then worked out from the placement.
    const CGEGlyphMaskKey* base = fill.key;
    HeldMask stroke, part;
    switch (mode) {
    case CGETextStrokingModeCentered:
        lookUp(s, CGEGlyphMaskKindStroke, base, true, stroke);
        if (stroke.mask)
            accumulateMask(s, false, stroke);
        else if (stroke.pending)
            render(s, CGEGlyphMaskKindStroke, stroke, nullptr, nullptr, false);
        break;
    case CGETextStrokingModeInside:
        if (fill.mask && fill.visible.isEmpty()) break; // the inside of an invisible fill is invisible
        lookUp(s, CGEGlyphMaskKindInsideStroke, base, true, part);
        if (part.mask) {
            accumulateMask(s, false, part);
            break;
        }
        // The centred stroke is only a possible ingredient here, so it is looked up without a
        // reservation: on a miss the inside stroke is rendered directly and no centred mask is
        // made.
        lookUp(s, CGEGlyphMaskKindStroke, base, false, stroke);
        // With both masks at hand the result is plain byte arithmetic, with no path drawing. If
        // the new mask cannot be allocated, the reservation is abandoned when `part` goes out of
        // scope.
        if (stroke.mask && fill.mask) {
            if (CGEGlyphMask* derived = deriveInside(fill, stroke)) {
                keep(s, part, derived, fill.offset);
                accumulateMask(s, false, part);
            }
        } else if (part.pending) {
            render(s, CGEGlyphMaskKindInsideStroke, part, &fill, &stroke, false);
        }
        break;
    case CGETextStrokingModeOutside:
        lookUp(s, CGEGlyphMaskKindOutsideStroke, base, true, part);
        if (part.mask) {
            accumulateMask(s, false, part);
        } else {
            lookUp(s, CGEGlyphMaskKindStroke, base, false, stroke);
            if (stroke.mask && fill.mask) {
                if (CGEGlyphMask* derived = deriveOutside(stroke, fill)) {
                    // The derived mask covers the stroke's rectangle, not the fill's, so it takes
                    // the stroke's offset.
                    keep(s, part, derived, stroke.offset);
                    accumulateMask(s, false, part);
                }
            } else if (part.pending) {
                render(s, CGEGlyphMaskKindOutsideStroke, part, &fill, &stroke, false);
            }
        }
        // Has to come after the stroke, whose mask in `part` supplies the compensation. If no
        // outside mask came about, the fill goes in uncompensated.
        if (fillPaint && fill.mask && !fill.visible.isEmpty()) accumulateCompensatedFill(s, fill, part);
        break;
    default:
        break;
    }
}
