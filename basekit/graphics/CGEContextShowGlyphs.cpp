/*
 * Draws a run of glyphs using settings kept as context attachments instead of the context's own
 * text state. The entry point gathers mode, paints, line style and font into one RunSetup, which
 * the helpers then share. A run without a paint only moves the text position or narrows the clip;
 * a painted one goes either to path drawing, when it is large, or to cached masks collected in
 * layers. Both ways wrap their changes in a saved graphics state and narrow the clip only after
 * restoring it, since the restore would undo the clip. The text position is set last, to the end
 * of the run.
 */
#include "basekit/graphics/CGEContextShowGlyphs.h"

#include "basekit/graphics/CGEBitmapCache.h"
#include "basekit/graphics/CGEColor.h"
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CGEGlyphCache.h"
#include "basekit/graphics/CGEGlyphMaskDrawing.h"
#include "basekit/graphics/CGEMaskLayer.h"
#include "basekit/graphics/CGEPathUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

using plat::AffineTransform;
using plat::Glyph;
using plat::GraphicsContext;
using plat::MutablePath;
using plat::Point;
using plat::Rect;
using plat::Ref;
using plat::Size;
using plat::Value;

namespace {

// MARK: Attachments

std::optional<Value> attachment(GraphicsContext* context, const char* key)
{
    return CGEContextGetAttachmentForKey(context, key);
}

// A value that is present but not a number gives the fallback too, so callers need no type check
// of their own.
double numberAttachment(GraphicsContext* context, const char* key, double fallback)
{
    auto value = attachment(context, key);
    return value && value->isNumber() ? value->asDouble() : fallback;
}

// The rectangle may come as a Rect value or as the raw bytes of one. Longer data is accepted and
// only its first bytes count; shorter data, or any other kind, gives the null rectangle.
Rect rectAttachment(GraphicsContext* context, const char* key)
{
    auto value = attachment(context, key);
    if (value && value->isData() && value->asData().size() >= sizeof(Rect)) {
        Rect r;
        std::memcpy(&r, value->asData().bytes(), sizeof r);
        return r;
    }
    if (value && value->kind() == Value::Kind::Rect) return value->asRect();
    return plat::rectNull();
}

// A paint owned by the drawing call.
struct Paint {
    CGEColorRef color = nullptr;
    Rect bounds = plat::rectNull();
    Paint() = default;
    // A copy would release the same colour a second time, so a Paint is filled in place and handed
    // on by reference.
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;
    ~Paint() { CGEColorRelease(color); }
    explicit operator bool() const { return color != nullptr; }
};

// Expects an empty paint, because a colour already in it would be overwritten without a release. A
// missing attachment, or one no colour can be made from, leaves the paint false, which the callers
// treat as not drawing that part.
void readPaint(GraphicsContext* context, const char* colorKey, const char* boundsKey, Paint& paint)
{
    auto value = attachment(context, colorKey);
    if (!value) return;
    paint.color = CGEColorCreateWithAttachmentValue(*value);
    if (paint.color) paint.bounds = rectAttachment(context, boundsKey);
}

// Everything a run is drawn with.
struct RunSetup {
    int mode = 0;
    bool clipMode = false;
    Paint fill;
    Paint stroke;
    int32_t strokingMode = 0;
    // The line attachments, in user space.
    plat::StrokeStyle line;
    CGEFontPair font;

    bool hasPaint() const { return fill || stroke; }
    // Null stands for a solid line. The pointer reaches into the vector, so it holds only while
    // line.dashLengths is unchanged.
    const double* dashes() const { return line.dashLengths.empty() ? nullptr : line.dashLengths.data(); }
};

// The stroke paint is read last, and only for a usable width, so run.stroke being true implies
// that the line style is complete.
void readStroke(GraphicsContext* context, RunSetup& run)
{
    plat::StrokeStyle& line = run.line;
    line.lineWidth = numberAttachment(context, kCGEContextLineWidthAttachmentKey, 1);
    // Written as a negation so that NaN is turned away along with zero and negative widths.
    if (!(line.lineWidth > 0)) return;
    // The clamp keeps the cast inside the three enum values: an attachment of 7 becomes 2, and -1
    // becomes 0.
    line.lineCap = plat::LineCap(std::clamp(int(numberAttachment(context, kCGEContextLineCapAttachmentKey, 0)), 0, 2));
    line.lineJoin
        = plat::LineJoin(std::clamp(int(numberAttachment(context, kCGEContextLineJoinAttachmentKey, 0)), 0, 2));
    if (line.lineJoin == plat::LineJoin::Miter)
        line.miterLimit = numberAttachment(context, kCGEContextMiterLimitAttachmentKey, 10);
    if (auto dashes = attachment(context, kCGEContextLineDashLengthsAttachmentKey);
        dashes && dashes->isData() && !dashes->asData().empty()) {
        const plat::Data& data = dashes->asData();
        // Only whole doubles count: 20 bytes give two lengths and the last 4 bytes are dropped.
        // Fewer than 8 bytes leave the line solid.
        line.dashLengths.resize(data.size() / sizeof(double));
        if (!line.dashLengths.empty())
            std::memcpy(line.dashLengths.data(), data.bytes(), line.dashLengths.size() * sizeof(double));
        line.dashPhase = numberAttachment(context, kCGEContextLineDashPhaseAttachmentKey, 0);
    }
    readPaint(context, kCGEContextStrokeColorAttachmentKey, kCGEContextStrokeColorBoundsAttachmentKey, run.stroke);
    if (run.stroke) run.strokingMode = int32_t(numberAttachment(context, kCGEContextTextStrokingModeAttachmentKey, 0));
}

// Gives the end of the run without touching any outlines. Null advances mean that the position
// does not move.
Point advanced(Point start, const plat::Size* advances, size_t count)
{
    if (advances)
        for (size_t i = 0; i < count; ++i) start.x += advances[i].width, start.y += advances[i].height;
    return start;
}

// Moves the text position of `text` past glyph `i`.
void advance(AffineTransform& text, const plat::Size* advances, size_t i)
{
    // Advances are user-space offsets, so they go straight into the translation and not through
    // the matrix: under a 12-point scale an advance of 7 moves the text by 7 units, not 84.
    if (advances) text.tx += advances[i].width, text.ty += advances[i].height;
}

// The outlines of the run in user space (from the text position), and where the run ended.
Ref<MutablePath> runPath(GraphicsContext* context, const CGEFontPair& font, const Glyph* glyphs,
    const plat::Size* advances, size_t count, Point* end)
{
    auto path = MutablePath::create();
    AffineTransform text = context->getTextMatrix();
    // Starts at the text position, so the end handed back is a place in user space and not a
    // distance from the start.
    Point position { text.tx, text.ty };
    CGEPathAddGlyphRun(path.get(), nullptr, &text, font, glyphs, advances, count, &position);
    if (end) *end = position;
    return path;
}

// An empty path must still hide everything drawn later, as for a clip made of spaces only, so that
// case clips to an empty rectangle explicitly.
void clipToPathOrNothing(GraphicsContext* context, const plat::Path& path)
{
    if (path.isEmpty()) {
        context->clipToRect(Rect(0, 0, 0, 0));
        return;
    }
    // Drops any path the context still holds, which would otherwise become part of the clip.
    context->beginPath();
    context->addPath(path);
    context->clip();
}

// MARK: Choosing the drawing

// Whether every glyph of the run, placed by the text matrix and the context's transform, and
// with its stroke, fits in a mask layer. A quick answer from the font's box first; glyph by
// glyph only when that is too large.
bool runFitsLayers(const RunSetup& run, const AffineTransform& text, const AffineTransform& userToDevice,
    const Glyph* glyphs, size_t count)
{
    const plat::GraphicsFont& face = *run.font.graphicsFont;
    double unitsPerEm = face.unitsPerEm();
    // Without an em size the boxes cannot be scaled, and the division below would be by zero; such
    // a run counts as fitting.
    if (unitsPerEm <= 0) return true;
    // Both translations are left out because only the size of a glyph matters here, not its place.
    AffineTransform linear = plat::transformConcat({ text.a, text.b, text.c, text.d, 0, 0 },
        { userToDevice.a, userToDevice.b, userToDevice.c, userToDevice.d, 0, 0 });
    double outset = 2;
    if (run.stroke) {
        double scale = std::max(std::hypot(userToDevice.a, userToDevice.b), std::hypot(userToDevice.c, userToDevice.d));
        // A miter tip can reach half the line width times the miter limit; 1.5 covers the other
        // joins and a square cap's corner, at about 1.42 half widths. With width 4, limit 10 and
        // scale 2, the outset becomes 2 + 2 * 10 * 2 = 42 pixels on each side.
        double reach = run.line.lineJoin == plat::LineJoin::Miter ? std::max(run.line.miterLimit, 1.5) : 1.5;
        outset += run.line.lineWidth / 2 * reach * scale;
    }
    auto fits = [&](Rect fontUnits) {
        Rect em(fontUnits.origin.x / unitsPerEm, fontUnits.origin.y / unitsPerEm, fontUnits.size.width / unitsPerEm,
            fontUnits.size.height / unitsPerEm);
        // The box of the transformed rectangle is what gets measured, so rotated text needs more
        // room than upright text.
        Rect device = plat::rectApplyTransform(em, linear);
        return device.size.width + 2 * outset <= kCGEMaskLayerWidth
            && device.size.height + 2 * outset <= kCGEMaskLayerHeight;
    };
    if (fits(face.fontBBox())) return true;
    for (size_t i = 0; i < count; ++i) {
        Rect box;
        // A glyph whose box the font cannot give does not count against the run.
        if (face.getGlyphBBoxes({ &glyphs[i], 1 }, &box) && !fits(box)) return false;
    }
    return true;
}

// MARK: Outline drawing

// The run's outside stroke with a fill, in tiles of a layer's size: per tile the fill and the
// stroke are rendered into layers, the fill taken out of the stroke, the stroke paint's alpha
// taken out of the fill, and both painted.
void drawTiles(GraphicsContext* context, const RunSetup& run, const plat::Path& path)
{
    // From here on the context works in device pixels, while m still maps the path from user
    // space. The transform is not put back here; the caller's saved graphics state does that.
    AffineTransform m = context->getCTM();
    context->concatCTM(plat::transformInvert(m));
    const plat::StrokeStyle& line = run.line;
    // Fill and stroke boxes are joined because either may reach further, then cut to the clip so
    // that no tiles are spent on hidden parts. The clip box is read after the transform change and
    // so is in pixels as well.
    Rect area = plat::rectUnion(CGEPathGetBoundingBox(&path, &m),
        CGEPathGetStrokeBoundingBox(&path, nullptr, line.lineCap, line.lineJoin, run.dashes(), line.lineWidth,
            line.miterLimit, line.dashPhase, line.dashLengths.size(), &m));
    area = plat::rectIntegral(plat::rectIntersection(area, context->getClipBoundingBox()));
    // An infinite area could not be divided into tiles.
    if (plat::rectIsEmpty(area) || plat::rectIsInfinite(area)) return;

    CGEMaskLayer* fillLayer = CGEMaskLayerTake(false, true);
    CGEMaskLayer* strokeLayer = CGEMaskLayerTake(false, true);
    CGEMaskLayer* alphaLayer = CGEMaskLayerTake(true, false);
    auto release = [&] {
        CGEMaskLayerRelease(fillLayer);
        CGEMaskLayerRelease(strokeLayer);
        CGEMaskLayerRelease(alphaLayer);
    };
    int64_t x0 = int64_t(area.origin.x), y0 = int64_t(area.origin.y);
    int64_t x1 = x0 + int64_t(area.size.width), y1 = y0 + int64_t(area.size.height);
    for (int64_t ty = y0; ty < y1; ty += kCGEMaskLayerHeight) {
        for (int64_t tx = x0; tx < x1; tx += kCGEMaskLayerWidth) {
            // The last column and row may be partial: an area 3000 pixels wide with layers of 2048
            // gives tiles of 2048 and 952.
            int64_t w = std::min(kCGEMaskLayerWidth, x1 - tx), h = std::min(kCGEMaskLayerHeight, y1 - ty);
            // Painting the previous tile may have let go of a layer and left its pointer null, so
            // a new one is taken when needed. The alpha layer is never painted from and serves for
            // all tiles.
            if (!fillLayer) fillLayer = CGEMaskLayerTake(false, true);
            if (!strokeLayer) strokeLayer = CGEMaskLayerTake(false, true);
            GraphicsContext* fillContext = CGEMaskLayerGetGrayContext(fillLayer);
            GraphicsContext* strokeContext = CGEMaskLayerGetGrayContext(strokeLayer);
            GraphicsContext* alphaContext = CGEMaskLayerGetAlphaContext(alphaLayer);
            if (!fillContext || !strokeContext || !alphaContext) {
                release();
                return;
            }
            // Drawing starts at the bottom left of the layer while buffer rows count from the top,
            // so a tile of height h occupies the last h rows. With 2047 rows and h = 100, that is
            // rows 1947 to 2046.
            CGEPixelRect tile { 0, kCGEMaskLayerHeight - h, w, h };
            auto renderInto = [&](GraphicsContext* gray, bool stroke) {
                gray->saveGState();
                // The shift is set before m so that it applies after it: points go from user space
                // to device pixels and then to pixels relative to the tile's corner.
                gray->translateCTM(-double(tx), -double(ty));
                gray->concatCTM(m);
                gray->beginPath();
                gray->addPath(path);
                if (stroke) {
                    gray->setStrokeStyle(line);
                    gray->strokePath();
                } else {
                    gray->fillPath();
                }
                gray->restoreGState();
            };
            // The layers still hold the previous tile, so the part about to be used is reset
            // first: to 255 in the two gray layers, and to 0 in the alpha layer further down.
            CGEMaskLayerFill(fillLayer, tile, 255);
            renderInto(fillContext, false);
            CGEMaskLayerFill(strokeLayer, tile, 255);
            renderInto(strokeContext, true);
            for (int64_t row = tile.y; row < tile.y + h; ++row) {
                uint8_t* f = fillLayer->buffer + row * kCGEMaskLayerBytesPerRow;
                uint8_t* s = strokeLayer->buffer + row * kCGEMaskLayerBytesPerRow;
                // Takes the fill's coverage out of the stroke, which leaves the part outside the
                // glyph. This has to come before the alpha step, which paints through the reduced
                // stroke mask.
                for (int64_t i = 0; i < w; ++i) s[i] = CGEMaskByteWithoutFill(s[i], f[i]);
            }
            CGEMaskLayerFill(alphaLayer, tile, 0);
            alphaContext->saveGState();
            alphaContext->translateCTM(-double(tx), -double(ty));
            // Paints the real stroke paint into the alpha layer, so that a translucent or gradient
            // stroke yields its actual alpha at each pixel and not just its coverage.
            CGEMaskLayerPaint(
                alphaContext, run.stroke.color, strokeLayer, m, run.stroke.bounds, tx, ty, tile, nullptr, nullptr);
            alphaContext->restoreGState();
            for (int64_t row = tile.y; row < tile.y + h; ++row) {
                uint8_t* f = fillLayer->buffer + row * kCGEMaskLayerBytesPerRow;
                const uint8_t* a = alphaLayer->buffer + row * kCGEMaskLayerBytesPerRow;
                // The fill gives way by as much as the stroke will cover at that pixel. It must
                // use the untouched fill bytes up to this point, because the stroke mask was
                // derived from them.
                for (int64_t i = 0; i < w; ++i) f[i] = uint8_t(CGEMaskByteCompensated(f[i], a[i]));
            }
            CGEMaskLayerPaintAndLetGoIfKept(context, run.fill.color, fillLayer, m, run.fill.bounds, tx, ty, tile);
            CGEMaskLayerPaintAndLetGoIfKept(context, run.stroke.color, strokeLayer, m, run.stroke.bounds, tx, ty, tile);
        }
    }
    release();
}

plat::PathDrawingMode drawingMode(bool fill, bool stroke)
{
    // With neither flag set this would also answer Fill; runs without a paint are sorted out
    // before any drawing, so that does not arise.
    return fill && stroke ? plat::PathDrawingMode::FillStroke
        : stroke          ? plat::PathDrawingMode::Stroke
                          : plat::PathDrawingMode::Fill;
}

// Fills and strokes the path as the paints allow: in one drawing mode when both are set as the
// context's colours, else each through its colour function.
void fillAndStroke(GraphicsContext* context, const RunSetup& run, const plat::Path& path, bool fillSet, bool strokeSet)
{
    // One paint that is not set as a context colour is enough to split the drawing in two, with
    // the fill first so that the stroke lies on top of it.
    bool fill = bool(run.fill), stroke = bool(run.stroke);
    context->beginPath();
    context->addPath(path);
    if ((fill && !fillSet) || (stroke && !strokeSet)) {
        if (fill) {
            if (fillSet)
                context->fillPath();
            else
                CGEContextFillPathWithColor(context, nullptr, run.fill.bounds, run.fill.color);
            // Painting uses up the current path, so it is added again for the stroke.
            context->beginPath();
            context->addPath(path);
        }
        if (stroke) {
            if (strokeSet)
                context->strokePath();
            else
                CGEContextStrokePathWithColor(context, nullptr, run.stroke.bounds, run.stroke.color);
        }
        context->beginPath();
        return;
    }
    context->drawPath(drawingMode(fill, stroke));
}

// The area outside the glyphs: a rectangle around everything drawable, wound against the
// glyphs' outer contours, so that the non-zero rule leaves the glyph interiors out (and keeps
// their counters). Which way the contours wind depends on the font's format and on whether the
// text matrix flips, so it is measured: outer contours carry most of the area.
void clipOutsideGlyphs(GraphicsContext* context, const RunSetup& run, const plat::Path& path)
{
    Rect around = plat::rectUnion(context->getClipBoundingBox(), path.boundingBox());
    // Moves the rectangle's edges clear of the clip and the glyphs by more than a line width, so
    // that they cannot cut into the stroke.
    around = plat::rectInset(around, -(run.line.lineWidth + 1), -(run.line.lineWidth + 1));
    // Sums twice the signed area over all contours, of which only the sign is used. The unit
    // square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2, so it is counter-clockwise.
    double area = 0;
    for (const plat::Path::Polyline& polygon : path.flatten(1.0)) {
        const auto& p = polygon.points;
        for (size_t i = 0; i < p.size(); ++i) {
            const Point& a = p[i];
            const Point& b = p[(i + 1) % p.size()];
            area += a.x * b.y - b.x * a.y;
        }
    }
    // Counter-clockwise (positive) contours take a clockwise rectangle, and the other way round.
    Point ccw[4] = { { around.minX(), around.minY() }, { around.maxX(), around.minY() },
        { around.maxX(), around.maxY() }, { around.minX(), around.maxY() } };
    auto clip = MutablePath::create();
    for (int i = 0; i < 4; ++i) {
        // Reversing the index gives the clockwise order. For counter-clockwise glyphs the
        // rectangle then winds -1 and an outer contour +1, so glyph interiors sum to 0 and are
        // left out, while a counter, wound -1 again, sums to -1 and stays in.
        Point p = ccw[area > 0 ? 3 - i : i];
        if (i == 0)
            clip->moveToPoint(p);
        else
            clip->addLineToPoint(p);
    }
    clip->closeSubpath();
    clip->addPath(path);
    context->beginPath();
    context->addPath(*clip);
    context->clip();
}

// Draws with path operations, either in one go in the plain case or by the stroking mode. Expects
// a run with at least one paint.
void drawOutlines(
    GraphicsContext* context, const RunSetup& run, const Glyph* glyphs, const plat::Size* advances, size_t count)
{
    context->saveGState();
    // True when the paint could be made the context's fill colour. Otherwise the path has to be
    // painted through the colour functions, which take the paint and its bounds themselves.
    bool fillSet = run.fill && CGEContextSetFillColorWithColor(context, nullptr, run.fill.bounds, run.fill.color);
    // An outside stroke combined with a fill is painted from mask layers in drawTiles, so setting
    // the context's stroke colour would serve nothing.
    bool strokeSet = run.stroke && !(run.fill && run.strokingMode == CGETextStrokingModeOutside)
        && CGEContextSetStrokeColorWithColor(context, nullptr, run.stroke.bounds, run.stroke.color);
    // The line attachments hold for large text as for small, so that the stroke does not
    // change its width when the text grows past the mask size.
    if (run.stroke) context->setStrokeStyle(run.line);
    bool fill = bool(run.fill), stroke = bool(run.stroke);
    // A single paint is plain even if it could not be set as a colour, but fill and stroke
    // together need both set to share one drawPath call. A stroke must also be centred, and clip
    // modes are left out because they need the path again after the restore.
    bool plain = !run.clipMode && (!fill || !stroke || fillSet)
        && (!stroke || (run.strokingMode == CGETextStrokingModeCentered && (strokeSet || !fill)));
    if (plain) {
        Ref<MutablePath> path = runPath(context, run.font, glyphs, advances, count, nullptr);
        if (!path->isEmpty()) {
            context->beginPath();
            context->addPath(*path);
            if (!fill || fillSet) {
                if (!stroke || strokeSet)
                    context->drawPath(drawingMode(fill, stroke));
                else
                    CGEContextStrokePathWithColor(context, nullptr, run.stroke.bounds, run.stroke.color);
            } else {
                // Only a lone fill gets here: with a stroke as well, the plain case demands
                // fillSet.
                CGEContextFillPathWithColor(context, nullptr, run.fill.bounds, run.fill.color);
            }
        }
        context->beginPath();
        context->restoreGState();
        context->setTextPosition(advanced(context->getTextPosition(), advances, count));
        return;
    }

    Point end;
    Ref<MutablePath> path = runPath(context, run.font, glyphs, advances, count, &end);
    if (!path->isEmpty() && run.hasPaint()) {
        // The stroking mode means nothing without a stroke, so a lone fill takes the ordinary
        // branch at the end.
        int32_t mode = stroke ? run.strokingMode : CGETextStrokingModeCentered;
        if (mode == CGETextStrokingModeInside) {
            // Clipping to the glyphs cuts off the outer half of the centred stroke: a line width
            // of 4 shows 2 units inside the outline.
            context->beginPath();
            context->addPath(*path);
            context->clip();
            fillAndStroke(context, run, *path, fillSet, strokeSet);
        } else if (mode == CGETextStrokingModeOutside && !fill) {
            // With no fill to preserve, it is enough to clip the glyph interiors away. With one,
            // that clip would remove the fill too, hence the tiles in the next branch.
            clipOutsideGlyphs(context, run, *path);
            fillAndStroke(context, run, *path, fillSet, strokeSet);
        } else if (mode == CGETextStrokingModeOutside) {
            drawTiles(context, run, *path);
        } else {
            fillAndStroke(context, run, *path, fillSet, strokeSet);
        }
    }
    context->beginPath();
    context->restoreGState();
    // An empty path must reach this as well, because a clip mode without any outline leaves
    // nothing visible.
    if (run.clipMode) clipToPathOrNothing(context, *path);
    context->setTextPosition(end);
}

// MARK: Mask drawing

void drawMasks(GraphicsContext* context, RunSetup& run, const Glyph* glyphs, const plat::Size* advances, size_t count)
{
    AffineTransform userToDevice = context->getCTM();
    AffineTransform deviceToUser = plat::transformInvert(userToDevice);
    CGEGlyphMaskDrawingState s;
    if (run.stroke) {
        const plat::StrokeStyle& line = run.line;
        // The key carries the line style together with the transform, since the same user-space
        // line gives different pixels at another scale.
        s.lineInfoKey = CGEBitmapCacheCreateLineInfoKey(line.lineCap, line.lineJoin, run.dashes(),
            line.dashLengths.size(), 1.0 / 256, line.lineWidth, line.miterLimit, line.dashPhase, userToDevice);
    }
    // Has to be read before the transform is changed below, as the clip box comes in user space
    // and is converted here. It is rounded outwards to whole pixels.
    Rect clip = plat::rectApplyTransform(context->getClipBoundingBox(), userToDevice);
    clip = plat::rectIntegral(clip);
    CGEPixelRect deviceClip { int64_t(std::round(clip.origin.x)), int64_t(std::round(clip.origin.y)),
        int64_t(std::round(clip.size.width)), int64_t(std::round(clip.size.height)) };

    context->saveGState();
    context->concatCTM(deviceToUser);
    Ref<MutablePath> clipPath;
    if (run.clipMode) {
        // A clip mask has to fit in one layer. When the clip area is larger, say 3000 pixels wide,
        // the glyph outlines are gathered into a path instead.
        if (deviceClip.width > kCGEMaskLayerWidth || deviceClip.height > kCGEMaskLayerHeight) {
            clipPath = MutablePath::create();
            s.wantOutline = true;
        } else {
            s.collectClip = true;
        }
    }
    s.context = context;
    s.userToDevice = userToDevice;
    s.deviceToUser = deviceToUser;
    s.textMatrix = context->getTextMatrix();
    s.strokingMode = run.strokingMode;
    s.line = run.line;
    s.layers.context = context;
    s.layers.userToDevice = userToDevice;
    s.layers.deviceClip = deviceClip;
    // The state only borrows the colours; the paints in run keep owning them and outlive it.
    s.layers.fill.color = run.fill.color;
    s.layers.fill.bounds = run.fill.bounds;
    s.layers.stroke.color = run.stroke.color;
    s.layers.stroke.bounds = run.stroke.bounds;
    s.font = run.font;

    // A plain fill finds most masks in the cache: those are looked up a batch at a time, and
    // only the glyphs the cache lacks go through the whole drawing one by one.
    bool fillOnly = run.fill && !run.stroke && !run.clipMode;
    constexpr size_t kBatch = 64;
    AffineTransform placements[kBatch];
    CGEGlyphMask* found[kBatch];
    Size offsets[kBatch];
    for (size_t start = 0; fillOnly && start < count; start += kBatch) {
        size_t n = std::min(kBatch, count - start);
        // A copy runs ahead to place the whole batch, while s.textMatrix stays at the first glyph
        // until glyphs are really dealt with.
        AffineTransform text = s.textMatrix;
        for (size_t i = 0; i < n; ++i) {
            placements[i] = plat::transformConcat(text, userToDevice);
            advance(text, advances, start + i);
        }
        // Masks the cache has for glyphs inside the current window go straight into the fill
        // layer while the cache is locked; the rest are handed back in order.
        struct Consumer {
            CGEGlyphMaskDrawingState* state;
            const AffineTransform* placements;
            size_t consumed = 0;
            static bool consume(void* context, size_t index, const CGEGlyphMask* mask, Size offset)
            {
                auto* c = static_cast<Consumer*>(context);
                // Set before accumulating, since the state is shared and must describe the glyph
                // at hand.
                c->state->glyphToDevice = c->placements[index];
                // Returning false at the first mask that does not go into the current window stops
                // the direct path, so the consumed glyphs are an unbroken run from the batch's
                // start. A null mask counts as consumed with nothing added.
                if (mask && !CGEGlyphMaskAccumulateFillInWindow(*c->state, mask, offset)) return false;
                c->consumed = index + 1;
                return true;
            }
        } consumer { &s, placements };
        CGEGlyphCacheCopyFillMasks(
            s.font, glyphs + start, placements, n, found, offsets, &Consumer::consume, &consumer);
        // Brings the text matrix up to the first glyph not consumed. If consumption stopped at
        // index 10, this loop advances over glyphs 0 to 9 and the next one handles 10 onwards.
        for (size_t i = 0; i < consumer.consumed; ++i) advance(s.textMatrix, advances, start + i);
        for (size_t i = consumer.consumed; i < n; ++i) {
            s.glyph = glyphs[start + i];
            s.glyphToDevice = placements[i];
            // Masks handed back by the cache belong to this loop and are released once
            // accumulated. This call, unlike the one made under the cache's lock, is not limited
            // to the current window.
            if (found[i]) {
                CGEGlyphMaskAccumulateFill(s, found[i], offsets[i]);
                CGEGlyphMaskRelease(found[i]);
            } else {
                CGEGlyphMaskDrawGlyph(s);
                // The outline belongs to one glyph; keeping it would pass it on to the next.
                s.outline = nullptr;
            }
            advance(s.textMatrix, advances, start + i);
        }
    }
    // Strokes and clip modes take each glyph through the whole drawing, with no batch lookup.
    for (size_t i = 0; !fillOnly && i < count; ++i) {
        s.glyph = glyphs[i];
        s.glyphToDevice = plat::transformConcat(s.textMatrix, userToDevice);
        CGEGlyphMaskDrawGlyph(s);
        if (clipPath) {
            // Drawing may finish without having needed the outline, so it is fetched here for the
            // clip path.
            if (!s.outline)
                s.outline = CGEGlyphCacheCopyOutline(
                    s.font.font.get(), s.font.graphicsFont.get(), s.font.glyphMatrix, s.glyph);
            // The text matrix alone takes the outline to user space, which is what the clip needs
            // once the original transform is back.
            if (s.outline && !s.outline->isEmpty()) clipPath->addPath(*s.outline, &s.textMatrix);
        }
        s.outline = nullptr;
        advance(s.textMatrix, advances, i);
    }

    Ref<plat::Image> clipImage;
    Rect clipRect;
    // Paints what is left in the fill layer, before the stroke so that the stroke ends on top.
    // When the clip is being collected, the same call also hands back the mask image and its
    // rectangle.
    CGEMaskLayerPaint(context, run.fill.color, s.layers.fill.layer, userToDevice, run.fill.bounds, s.layers.window.x,
        s.layers.window.y, s.layers.fill.dirty, s.collectClip ? &clipImage : nullptr, &clipRect);
    CGEMaskLayerRelease(s.layers.fill.layer);
    CGEMaskLayerPaint(context, run.stroke.color, s.layers.stroke.layer, userToDevice, run.stroke.bounds,
        s.layers.window.x, s.layers.window.y, s.layers.stroke.dirty, nullptr, nullptr);
    CGEMaskLayerRelease(s.layers.stroke.layer);
    context->beginPath();
    context->restoreGState();
    context->setTextPosition({ s.textMatrix.tx, s.textMatrix.ty });

    if (run.clipMode) {
        if (clipPath) {
            clipToPathOrNothing(context, *clipPath);
        } else {
            // The mask's rectangle is in device pixels, so the transform is switched to pixels and
            // back by hand. Saving and restoring the state around it would throw away the clip
            // just made.
            context->concatCTM(deviceToUser);
            if (clipImage)
                context->clipToMask(clipRect, *clipImage);
            else
                context->clipToRect(Rect(0, 0, 0, 0));
            context->concatCTM(userToDevice);
        }
    }
}

bool clipIsEmpty(GraphicsContext* context) { return plat::rectIsEmpty(context->getClipBoundingBox()); }

} // namespace

void CGEContextShowGlyphsWithAdvances(
    GraphicsContext* context, const Glyph* glyphs, const plat::Size* advances, size_t count)
{
    // An empty clip ends the call before any attachment is read, and the text position stays put.
    if (!context || count == 0 || !glyphs || clipIsEmpty(context)) return;
    auto modeValue = attachment(context, kCGEContextTextDrawingModeAttachmentKey);
    if (!modeValue || !modeValue->isNumber()) return;
    RunSetup run;
    // Read as an 8-bit number: values out of that range wrap as they did in the original.
    run.mode = int(int8_t(modeValue->asInt()));
    // Modes 0 to 3 are fill, stroke, both and neither, and 4 to 7 repeat them with clipping: 6
    // fills, strokes and clips. A stored 258 wraps to 2. Negative modes and those above 7 match
    // nothing and so count as invisible.
    bool strokes = run.mode == 1 || run.mode == 2 || run.mode == 5 || run.mode == 6;
    bool fills = run.mode == 0 || run.mode == 2 || run.mode == 4 || run.mode == 6;
    run.clipMode = run.mode >= 4 && run.mode <= 7;
    if (strokes) readStroke(context, run);
    if (fills) readPaint(context, kCGEContextFillColorAttachmentKey, kCGEContextFillColorBoundsAttachmentKey, run.fill);
    // Comes before the font is looked at, so invisible text moves the position even without a
    // font. A stroke-only run with line width 0 also ends here.
    if (!run.clipMode && !run.hasPaint()) {
        context->setTextPosition(advanced(context->getTextPosition(), advances, count));
        return;
    }
    auto fontValue = attachment(context, kCGEContextFontAttachmentKey);
    if (!fontValue || !CGEFontPairMake(fontValue->asObject(), run.font)) return;

    // Only clip modes get this far without a paint: mode 7, or 4 to 6 with their paints missing.
    if (!run.hasPaint()) {
        Ref<MutablePath> path = runPath(context, run.font, glyphs, advances, count, nullptr);
        clipToPathOrNothing(context, *path);
        context->setTextPosition(advanced(context->getTextPosition(), advances, count));
        return;
    }
    AffineTransform text = context->getTextMatrix();
    // Measures the length of each matrix axis, so rotation makes no difference: 12-point text
    // turned by 90 degrees has a = 0 and b = 12 and still measures 12. One long axis is enough.
    bool large = std::hypot(text.a, text.b) >= kCGEGlyphOutlineDrawingThreshold
        || std::hypot(text.c, text.d) >= kCGEGlyphOutlineDrawingThreshold;
    // The threshold looks at the text matrix alone; the second test catches small text that the
    // context's transform enlarges beyond a layer.
    if (large || !runFitsLayers(run, text, context->getCTM(), glyphs, count))
        drawOutlines(context, run, glyphs, advances, count);
    else
        drawMasks(context, run, glyphs, advances, count);
}

void CGEContextAddGlyphs(GraphicsContext* context, const Glyph* glyphs, const plat::Size* advances, size_t count)
{
    // Needs neither a drawing mode nor a paint, because nothing is drawn here.
    if (!context || count == 0 || !glyphs || clipIsEmpty(context)) return;
    auto fontValue = attachment(context, kCGEContextFontAttachmentKey);
    CGEFontPair font;
    if (!fontValue || !CGEFontPairMake(fontValue->asObject(), font)) return;
    // Built in user space and added through the current transform, which therefore stays
    // exactly as it was.
    Ref<MutablePath> path = runPath(context, font, glyphs, advances, count, nullptr);
    // There is no beginPath, so the glyphs join whatever the current path already holds.
    if (!path->isEmpty()) context->addPath(*path);
}
