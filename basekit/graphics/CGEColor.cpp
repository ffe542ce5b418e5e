/*
 * Creates, copies, compares, queries and paints reference-counted colours of three kinds: solid
 * colours, user patterns drawn by a callback, and gradients. Most functions switch on the kind,
 * and a kind outside the three is logged and answered with a neutral value. Image and PDF page
 * patterns are built on the general user pattern, with a heap record as its info. Painting goes
 * through setColor for solids and patterns, which installs a platform colour in the context before
 * the path is drawn, while gradients fill the path themselves. A user pattern caches its last
 * platform colour, so painting changes the colour record. The end of the code holds RGB and HSV
 * conversion and colour space lookup by name.
 */
#include "basekit/graphics/CGEColor.h"

#include "basekit/graphics/CGEColorInternal.h"
#include "basekit/graphics/CSEProfile.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace plat;

const char* const kCGEColorSpaceSRGB = "CGEColorSpaceSRGB";

namespace {

void reportInvalidColorType() { plat::log("Invalid / unsupported color type."); }

// A Solid colour may wrap a platform colour that is itself a pattern. Such a colour has no base
// colour to read or replace, so the queries and the copy function test for it separately from the
// kind.
bool solidIsPlatformPattern(CGEColorRef c) { return c->solid && c->solid->pattern(); }

// The number of components (with alpha) of a user pattern over `baseSpace`.
size_t patternComponentCount(const ColorSpace* baseSpace)
{
    return (baseSpace ? baseSpace->numberOfComponents() : 0) + 1;
}

// Builds the colour shared by new patterns and copies; the caller decides whether the owner is new
// or shared. Reads one double per base component plus alpha: four over an RGB base, one without a
// base. Every failure returns null and leaves no colour behind.
CGEColorRef makeUserPattern(std::shared_ptr<CGEPatternInfoOwner> owner, PatternTiling tiling, ColorSpace* baseSpace,
    const double* components, CGEPatternDrawCallback draw, double xStep, double yStep, const Rect& bounds)
{
    // A pattern space cannot serve as the base of another pattern space.
    if (baseSpace && baseSpace->model() == ColorSpaceModel::Pattern) return nullptr;
    Ref<ColorSpace> patternSpace = ColorSpace::createPattern(baseSpace);
    if (!patternSpace) return nullptr;
    CGEColorRef color = CGEColorAllocate(CGEColorKind::UserPattern);
    if (!color) return nullptr;
    auto* p = new (std::nothrow) CGEUserPattern;
    if (!p) {
        CGEColorRelease(color);
        return nullptr;
    }
    // From here the colour owns the record, so releasing the colour frees it too.
    color->pattern.reset(p);
    p->owner = std::move(owner);
    p->tiling = tiling;
    p->baseSpace = baseSpace;
    p->components.assign(components, components + patternComponentCount(baseSpace));
    p->draw = draw;
    p->xStep = xStep;
    p->yStep = yStep;
    p->bounds = bounds;
    p->patternSpace = std::move(patternSpace);
    return color;
}

// Makes (or reuses) the platform pattern colour of a user pattern for painting under the
// context's transform, and sets the pattern phase to the bounds' origin.
Ref<Color> preparePattern(
    GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEUserPattern& p)
{
    // Pattern cells are laid out in the context's base space, not in user space, so the pattern
    // needs the full transform, the caller's combined with the current one.
    AffineTransform t = transform ? transformConcat(*transform, context->getCTM()) : context->getCTM();
    // Only the scaling, rotation and skew part decides whether the cached colour can be reused.
    // Translation is left out because the phase below carries it, so scrolling or moving a shape
    // does not rebuild the pattern.
    if (!p.cached || !CGENearlyEqual(p.cachedA, t.a) || !CGENearlyEqual(p.cachedB, t.b)
        || !CGENearlyEqual(p.cachedC, t.c) || !CGENearlyEqual(p.cachedD, t.d)) {
        // Cleared before rebuilding: if a step below fails, the next call finds no cached colour
        // and tries again, rather than using one made for another transform.
        p.cached = nullptr;
        // The cell drawing keeps the info alive for as long as the platform pattern lives, which
        // may be longer than the colour (a context keeps its fill colour).
        auto draw = [owner = p.owner, callback = p.draw](GraphicsContext& cell) { callback(owner->info, &cell); };
        // The matrix is given without translation, matching the cache key. Without a base space
        // the pattern is a coloured one, whose cell brings its own colours; with one, the cell is
        // painted in the components.
        Ref<Pattern> pattern = Pattern::create(
            p.bounds, AffineTransform { t.a, t.b, t.c, t.d, 0, 0 }, p.xStep, p.yStep, p.tiling, !p.baseSpace, draw);
        if (!pattern) return {};
        Ref<Color> color = Color::createWithPattern(p.patternSpace, pattern, p.components);
        if (!color) return {};
        p.cached = color;
        p.cachedA = t.a, p.cachedB = t.b, p.cachedC = t.c, p.cachedD = t.d;
    }
    // The phase is state of the context, not of the cached colour, so it is set on cache hits as
    // well. With a scale of 2, a translation tx of 30 and bounds starting at x = 5, the phase is 2
    // × 5 + 30 = 40.
    double x = bounds.origin.x, y = bounds.origin.y;
    context->setPatternPhase({ t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty });
    return p.cached;
}

// Installs a solid or pattern colour as fill or stroke colour. False means the context's colour
// was not changed, so callers must not draw as if it had been. The transform and bounds matter
// only to user patterns.
bool setColor(
    GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEColorRef color, bool fill)
{
    if (!context || !color) return false;
    Ref<Color> paint;
    switch (color->kind) {
    case CGEColorKind::Gradient:
        // A gradient has no single platform colour to install; it can only be painted through a
        // path, as paintPath does.
        return false;
    case CGEColorKind::Solid:
        paint = color->solid;
        break;
    case CGEColorKind::UserPattern:
        paint = preparePattern(context, transform, bounds, *color->pattern);
        if (!paint) return false;
        break;
    default:
        reportInvalidColorType();
        return false;
    }
    if (fill)
        context->setFillColorWithColor(paint.get());
    else
        context->setStrokeColorWithColor(paint.get());
    return true;
}

// The cell of the image patterns: the image, drawn into the cell rectangle, mirrored inside it.
struct ImageCell {
    Ref<Image> image;
    Rect cell;
    bool flipHorizontally = false, flipVertically = false;
};

void drawImageCell(void* info, GraphicsContext* context)
{
    const auto* cell = static_cast<const ImageCell*>(info);
    const Rect& r = cell->cell;
    if (cell->flipHorizontally || cell->flipVertically) {
        // Mirroring about the middle of the cell maps x to 2 × origin + width − x. For a cell from
        // 10 to 30 the offset is 40, so 10 goes to 30 and 30 to 10, and the image stays inside the
        // cell.
        double sx = cell->flipHorizontally ? -1 : 1, tx = cell->flipHorizontally ? 2 * r.origin.x + r.size.width : 0;
        double sy = cell->flipVertically ? -1 : 1, ty = cell->flipVertically ? 2 * r.origin.y + r.size.height : 0;
        context->concatCTM({ sx, 0, 0, sy, tx, ty });
    }
    context->drawImage(r, *cell->image);
}

void releaseImageCell(void* info) { delete static_cast<ImageCell*>(info); }

// The cell of the PDF page patterns: the page's media box stretched onto the cell rectangle,
// mirrored inside it.
struct PDFPageCell {
    Ref<PDFDocument> document;
    Ref<PDFPage> page;
    Rect cell;
    bool flipHorizontally = false, flipVertically = false;
};

void drawPDFPageCell(void* info, GraphicsContext* context)
{
    const auto* cell = static_cast<const PDFPageCell*>(info);
    const Rect& r = cell->cell;
    Rect box = cell->page->boxRect(PDFBox::Media);
    // A media box with no width or height keeps a scale of 1 in that direction, which avoids a
    // division by zero.
    double sx = box.size.width != 0 ? r.size.width / box.size.width : 1;
    double sy = box.size.height != 0 ? r.size.height / box.size.height : 1;
    // Subtracting the scaled box origin puts the box's lower corner on the cell's, also for pages
    // whose media box does not start at 0.
    double tx = r.origin.x - box.origin.x * sx, ty = r.origin.y - box.origin.y * sy;
    // Mirrors the finished mapping. A box from 0 to 100 on a cell from 10 to 60 has scale 0.5 and
    // offset 10; flipped, the scale is −0.5 and the offset 20 + 50 − 10 = 60, so page x 0 lands on
    // 60 and 100 on 10.
    if (cell->flipHorizontally) sx = -sx, tx = 2 * r.origin.x + r.size.width - tx;
    if (cell->flipVertically) sy = -sy, ty = 2 * r.origin.y + r.size.height - ty;
    context->concatCTM({ sx, 0, 0, sy, tx, ty });
    cell->page->drawInContext(*context);
}

void releasePDFPageCell(void* info) { delete static_cast<PDFPageCell*>(info); }

// Paints the context's current path, so the path must have been added before the call. Nothing is
// drawn when the colour cannot be set.
void paintPath(GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEColorRef color,
    PathDrawingMode mode)
{
    if (!context || !color) return;
    switch (color->kind) {
    case CGEColorKind::Gradient:
        if (mode == PathDrawingMode::Stroke) {
            // A gradient can only fill, so the path is first turned into the outline of its
            // stroke. That outline may overlap itself, and the winding rule keeps the overlaps
            // painted where even-odd would leave holes.
            context->replacePathWithStrokedPath();
            CGEGradientFillPath(context, transform, bounds, color, FillRule::Winding);
        } else {
            CGEGradientFillPath(context, transform, bounds, color,
                mode == PathDrawingMode::EOFill ? FillRule::EvenOdd : FillRule::Winding);
        }
        return;
    case CGEColorKind::Solid:
    case CGEColorKind::UserPattern:
        // The mode picks the colour to install: Stroke uses the stroke colour, both fill modes the
        // fill colour.
        if (!setColor(context, transform, bounds, color, mode != PathDrawingMode::Stroke)) return;
        context->drawPath(mode);
        return;
    default:
        reportInvalidColorType();
        return;
    }
}

} // namespace

CGEColorRef CGEColorAllocate(CGEColorKind kind)
{
    auto* color = new (std::nothrow) CGEColor;
    if (color) color->kind = kind;
    return color;
}

// MARK: Creation

CGEColorRef CGEColorCreateSolid(ColorSpace* space, const double* components)
{
    // The components must hold one value per component of the space, then alpha; an RGB space
    // reads four. Pattern spaces are refused since their colours need a pattern as well.
    if (!space || !components || space->model() == ColorSpaceModel::Pattern) return nullptr;
    Ref<Color> platformColor = Color::create(space, std::span(components, space->numberOfComponents() + 1));
    return platformColor ? CGEColorCreateWithCGColor(platformColor.get()) : nullptr;
}

CGEColorRef CGEColorCreateWithCGColor(Color* color)
{
    if (!color) return nullptr;
    CGEColorRef c = CGEColorAllocate(CGEColorKind::Solid);
    if (c) c->solid = color;
    return c;
}

CGEColorRef CGEColorCreateUserPattern(void* info, PatternTiling tiling, ColorSpace* baseSpace, const double* components,
    CGEPatternDrawCallback draw, CGEPatternReleaseCallback release, double xStep, double yStep, const Rect& bounds)
{
    // Written as a negated comparison so that a NaN step is refused along with zero and negative
    // ones.
    if (!components || !draw || !(xStep > 0) || !(yStep > 0)) return nullptr;
    // The owner starts without info or release callback and receives them only once the colour
    // exists, so dropping it on failure cannot release the caller's info.
    auto owner = std::shared_ptr<CGEPatternInfoOwner>(new (std::nothrow) CGEPatternInfoOwner);
    if (!owner) return nullptr;
    CGEColorRef color = makeUserPattern(owner, tiling, baseSpace, components, draw, xStep, yStep, bounds);
    // Only a pattern that exists owns the info: a failed creation leaves it to the caller.
    if (color) {
        owner->info = info;
        owner->release = release;
    }
    return color;
}

CGEColorRef CGEColorCreateUserPatternWithImageCell(Image* image, bool flipHorizontally, bool flipVertically,
    PatternTiling tiling, ColorSpace* baseSpace, const double* components, double xStep, double yStep, const Rect& cell)
{
    if (!image) return nullptr;
    auto* record = new (std::nothrow) ImageCell;
    if (!record) return nullptr;
    record->cell = cell;
    record->flipHorizontally = flipHorizontally;
    record->flipVertically = flipVertically;
    // The cell rectangle serves twice: as the pattern's bounds and, in the record, as the place
    // where the image is drawn.
    CGEColorRef color = CGEColorCreateUserPattern(
        record, tiling, baseSpace, components, drawImageCell, releaseImageCell, xStep, yStep, cell);
    // The image can be filled in after creation because the draw callback runs only when the
    // pattern is painted. On failure the pattern never took over the record, so it is deleted
    // here.
    if (color)
        record->image = image;
    else
        delete record;
    return color;
}

CGEColorRef CGEColorCreateUserPatternWithImage(Image* image, bool flipHorizontally, bool flipVertically,
    PatternTiling tiling, ColorSpace* baseSpace, const double* components)
{
    if (!image) return nullptr;
    // The cell is as large as the image in pixels and the steps equal its size, so the tiles meet
    // without gaps or overlap: a 64 × 32 image repeats every 64 units across and 32 up.
    double w = double(image->width()), h = double(image->height());
    return CGEColorCreateUserPatternWithImageCell(
        image, flipHorizontally, flipVertically, tiling, baseSpace, components, w, h, Rect(0, 0, w, h));
}

CGEColorRef CGEColorCreateUserPatternWithPDFPageCell(PDFDocument* document, size_t pageNumber, bool flipHorizontally,
    bool flipVertically, PatternTiling tiling, ColorSpace* baseSpace, const double* components, double xStep,
    double yStep, const Rect& cell)
{
    if (!document) return nullptr;
    // The page is looked up before anything is allocated, so a page number the document cannot
    // serve ends the call with nothing to undo.
    Ref<PDFPage> page = document->page(pageNumber);
    if (!page) return nullptr;
    auto* record = new (std::nothrow) PDFPageCell;
    if (!record) return nullptr;
    record->cell = cell;
    record->flipHorizontally = flipHorizontally;
    record->flipVertically = flipVertically;
    CGEColorRef color = CGEColorCreateUserPattern(
        record, tiling, baseSpace, components, drawPDFPageCell, releasePDFPageCell, xStep, yStep, cell);
    // Only a pattern that exists keeps the document (the page keeps it too).
    if (color) {
        record->document = document;
        record->page = std::move(page);
    } else {
        delete record;
    }
    return color;
}

// Returns a colour the caller must release, whether it is a new one or the same one retained. The
// components are laid out as for creation, with alpha after the base components.
CGEColorRef CGEColorCreateCopyWithBaseColorsComponents(CGEColorRef color, const double* components)
{
    if (!color) return nullptr;
    switch (color->kind) {
    case CGEColorKind::Solid:
        if (solidIsPlatformPattern(color)) return nullptr;
        return CGEColorCreateSolid(color->solid->colorSpace(), components);
    case CGEColorKind::UserPattern: {
        CGEUserPattern& p = *color->pattern;
        // Without a base space there is no base colour to replace, so the same colour is returned
        // with one more reference and the components are ignored, alpha included.
        if (!p.baseSpace) return CGEColorRetain(color);
        if (!components) return nullptr;
        // The copy shares the info (and its one release) with this colour.
        return makeUserPattern(p.owner, p.tiling, p.baseSpace.get(), components, p.draw, p.xStep, p.yStep, p.bounds);
    }
    case CGEColorKind::Gradient:
        return CGEGradientCreateCopyWithBaseColorsComponents(color, components);
    default:
        reportInvalidColorType();
        return nullptr;
    }
}

CGEColorRef CGEColorRetain(CGEColorRef color)
{
    // Relaxed order is enough here: the caller already holds a reference, so the count cannot
    // reach zero meanwhile.
    if (color) color->refs.fetch_add(1, std::memory_order_relaxed);
    return color;
}

void CGEColorRelease(CGEColorRef color)
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference. The
    // acquire-release order makes all earlier use of the colour by other threads visible before it
    // is deleted.
    if (!color || color->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    switch (color->kind) {
    case CGEColorKind::Solid:
    case CGEColorKind::UserPattern:
    case CGEColorKind::Gradient:
        break;
    default:
        // An unknown kind is only logged; the colour is still deleted below.
        reportInvalidColorType();
        break;
    }
    delete color;
}

// MARK: Queries

bool CGEColorIsSolid(CGEColorRef color)
{
    return color && color->kind == CGEColorKind::Solid && !solidIsPlatformPattern(color);
}

bool CGEColorIsPattern(CGEColorRef color)
{
    if (!color) return false;
    return color->kind == CGEColorKind::UserPattern
        || (color->kind == CGEColorKind::Solid && solidIsPlatformPattern(color));
}

bool CGEColorIsUserPattern(CGEColorRef color) { return color && color->kind == CGEColorKind::UserPattern; }

bool CGEColorIsGradient(CGEColorRef color) { return color && color->kind == CGEColorKind::Gradient; }

// The pointer is borrowed: no reference is added for the caller. A solid that wraps a platform
// pattern is returned too, but a user pattern gives null even when it has a cached platform
// colour.
Color* CGEColorGetCGColor(CGEColorRef color)
{
    return color && color->kind == CGEColorKind::Solid ? color->solid.get() : nullptr;
}

double CGEColorGetAlpha(CGEColorRef color)
{
    if (!color) return 0;
    switch (color->kind) {
    case CGEColorKind::Solid:
        return color->solid->alpha();
    case CGEColorKind::UserPattern:
        // Alpha is the last component. The array is never empty, since makeUserPattern stores at
        // least the alpha even without a base space.
        return color->pattern->components.back();
    case CGEColorKind::Gradient:
        // Alpha values of the individual gradient stops are not looked at.
        return 1;
    default:
        reportInvalidColorType();
        return 0;
    }
}

size_t CGEColorGetNumberOfBaseColors(CGEColorRef color)
{
    if (!color) return 0;
    switch (color->kind) {
    case CGEColorKind::Solid:
        return solidIsPlatformPattern(color) ? 0 : 1;
    case CGEColorKind::UserPattern:
        return color->pattern->baseSpace ? 1 : 0;
    case CGEColorKind::Gradient: {
        const CGEGradientRecord& g = *color->gradient;
        // Linear gradients keep their stops in the record; the other gradients are asked through
        // their optional callbacks, and a missing callback counts as no base colours.
        if (g.isLinear()) return g.stops->count;
        if (g.callbacks && g.callbacks->callbacks.getNumberOfBaseColors)
            return g.callbacks->callbacks.getNumberOfBaseColors(g.callbacks->callbacks.info);
        return 0;
    }
    default:
        reportInvalidColorType();
        return 0;
    }
}

// The array belongs to the colour, or to the gradient's callback, and must not be freed or used
// after the colour is gone. A linear gradient gives the components of all its stops in one array.
const double* CGEColorGetBaseColorsComponents(CGEColorRef color)
{
    if (!color) return nullptr;
    switch (color->kind) {
    case CGEColorKind::Solid:
        return solidIsPlatformPattern(color) ? nullptr : color->solid->components().data();
    case CGEColorKind::UserPattern:
        return color->pattern->components.data();
    case CGEColorKind::Gradient: {
        const CGEGradientRecord& g = *color->gradient;
        if (g.isLinear()) return g.stops->components.data();
        if (g.callbacks && g.callbacks->callbacks.getBaseColorsComponents)
            return g.callbacks->callbacks.getBaseColorsComponents(g.callbacks->callbacks.info);
        return nullptr;
    }
    default:
        reportInvalidColorType();
        return nullptr;
    }
}

ColorSpace* CGEColorGetBaseColorSpace(CGEColorRef color)
{
    if (!color) return nullptr;
    switch (color->kind) {
    case CGEColorKind::Solid:
        return solidIsPlatformPattern(color) ? nullptr : color->solid->colorSpace();
    case CGEColorKind::UserPattern:
        // Null for a pattern whose cell brings its own colours, in agreement with a base colour
        // count of 0.
        return color->pattern->baseSpace.get();
    case CGEColorKind::Gradient: {
        const CGEGradientRecord& g = *color->gradient;
        return g.isLinear() ? g.stops->space.get() : g.functionSpace.get();
    }
    default:
        reportInvalidColorType();
        return nullptr;
    }
}

bool CGEColorEqualToColor(CGEColorRef color1, CGEColorRef color2)
{
    // Identity comes first, so two null colours are equal and a gradient equals itself; two
    // distinct gradient records are never equal.
    if (color1 == color2) return true;
    if (!color1 || !color2 || color1->kind != color2->kind) return false;
    switch (color1->kind) {
    case CGEColorKind::Gradient:
        return false;
    case CGEColorKind::Solid:
        return color1->solid->isEqual(color2->solid.get());
    case CGEColorKind::UserPattern: {
        const CGEUserPattern& p = *color1->pattern;
        const CGEUserPattern& q = *color2->pattern;
        // User patterns are compared by info pointer and callbacks, not by what they draw, so two
        // image patterns made separately differ because each has its own record. Components are
        // compared by their bytes: 0.0 and −0.0 count as different.
        return p.owner->info == q.owner->info && rectEqualToRect(p.bounds, q.bounds) && p.xStep == q.xStep
            && p.yStep == q.yStep && p.tiling == q.tiling && p.baseSpace == q.baseSpace
            && p.components.size() == q.components.size()
            && std::memcmp(p.components.data(), q.components.data(), p.components.size() * sizeof(double)) == 0
            && p.draw == q.draw && p.owner->release == q.owner->release;
    }
    default:
        reportInvalidColorType();
        return false;
    }
}

// MARK: Painting

bool CGEContextSetFillColorWithColor(
    GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEColorRef color)
{
    return setColor(context, transform, bounds, color, true);
}

bool CGEContextSetStrokeColorWithColor(
    GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEColorRef color)
{
    return setColor(context, transform, bounds, color, false);
}

void CGEContextFillPathWithColor(
    GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEColorRef color)
{
    paintPath(context, transform, bounds, color, PathDrawingMode::Fill);
}

void CGEContextEOFillPathWithColor(
    GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEColorRef color)
{
    paintPath(context, transform, bounds, color, PathDrawingMode::EOFill);
}

void CGEContextStrokePathWithColor(
    GraphicsContext* context, const AffineTransform* transform, const Rect& bounds, CGEColorRef color)
{
    paintPath(context, transform, bounds, color, PathDrawingMode::Stroke);
}

// MARK: Conversions

void CGEColorConvertRGBToHSV(double red, double green, double blue, double* hue, double* saturation, double* value)
{
    double max = std::max({ red, green, blue });
    double min = std::min({ red, green, blue });
    double h = 0, s = 0, v = 0;
    // With a maximum of 0, as for black, all three results stay 0, which also avoids dividing by
    // it. Greys have saturation 0 and keep hue 0.
    if (max != 0) {
        double d = max - min;
        s = d / max;
        v = max;
        if (s != 0) {
            // The largest component picks a third of the colour circle, and the difference of the
            // other two places the hue within it, in sixths. Red 1, green 0, blue 0.5 gives −0.5,
            // wrapped to 5.5 and divided to about 0.917.
            if (max == red)
                h = (green - blue) / d;
            else if (max == green)
                h = (blue - red) / d + 2;
            else
                h = (red - green) / d + 4;
            if (h < 0) h += 6;
            h /= 6;
        }
    }
    if (hue) *hue = h;
    if (saturation) *saturation = s;
    if (value) *value = v;
}

void CGEColorConvertHSVToRGB(double hue, double saturation, double value, double* red, double* green, double* blue)
{
    double r, g, b;
    // Without saturation the hue has no effect and is not read.
    if (saturation == 0) {
        r = g = b = value;
    } else {
        double c = saturation * value;
        double m = value - c;
        double x = hue * 6;
        // Moves the last sixth below zero, so x runs from −1 to 5 for a hue of 0 to 1 and the
        // sectors around red lie on both sides of 0. Hue 11/12 gives 5.5, then −0.5; with full
        // saturation and value the result is red 1, green 0, blue 0.5.
        if (x > 5) x -= 6;
        if (x < 0) {
            r = value, g = m, b = m - c * x;
        } else if (x < 1) {
            r = value, g = m + c * x, b = m;
        } else if (x < 2) {
            r = m + c * (2 - x), g = value, b = m;
        } else if (x < 3) {
            r = m, g = value, b = m + c * (x - 2);
        } else if (x < 4) {
            r = m, g = m + c * (4 - x), b = value;
        } else {
            r = m + c * (x - 4), g = m, b = value;
        }
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
}

// The name is compared by its characters, not by pointer, so any string with the same text reaches
// the profile lookup.
Ref<ColorSpace> CGEColorSpaceCreateWithName(std::string_view name)
{
    // The working space of the movie renderers: the sRGB profile, as the profile lookup gives it.
    if (name == kCGEColorSpaceSRGB) return CSEProfileCreateWithName(kCSEsRGBProfile);
    return ColorSpace::createWithName(name);
}
