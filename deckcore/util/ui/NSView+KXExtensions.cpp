/*
 * Draws a view and its subviews at another size or place, usually through a bitmap cache, and adds
 * a few helpers that walk a view's subviews. cacheGeometry works out the numbers, quorCacheInSize
 * renders into a bitmap and returns it with the transform that places it, and quorDrawInRect puts
 * the result into the current context. A lone control may skip the cache, and without bitmap
 * contexts the work goes to quorDrawInRectWithoutCache. Source rectangles are in the coordinates
 * of view.frame(), not of the view's bounds.
 */
#include "basekit/views/NSView+NSEViewPartial.h"
#include "deckcore/util/geometry/KXAffineTransform.h"
#include "deckcore/util/ui/NSView+KXExtensions.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NativeControlView.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace {

// Cairo's image surfaces stop here; a larger cache could not be drawn anyway.
constexpr double kMaxCacheSide = 32768;
// A control draws its whole widget whatever part is asked for: a picture of more pixels than a
// 4K screen at 3 pixels a point could show (a stored size gone wild) is not drawn.
constexpr double kMaxControlPicturePixels = double(1 << 25);

// max(1, round(f + 0.25)), halves away from zero (std::round rounds them so).
double integralFactor(double factor) { return std::isfinite(factor) ? std::max(1.0, std::round(factor + 0.25)) : 1.0; }

bool sizeIsUsable(plat::Size s)
{
    return std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0;
}

// The numbers of one rendering. scale is in cache pixels per frame point, and cacheSize and
// integralOffset are whole pixels; the two compensation values lead from cache pixels back to
// destination units and make up for the rounding of scale and offset.
struct CacheGeometry {
    plat::Size cacheSize, scale, integralOffset, compensationScale, compensationOffset;
};

// Fills g, and may leave it filled with unusable numbers when it answers false. Take a source 100
// wide that starts 10.3 inside the frame and a size of 150, with integral set: the wanted scale is
// 1.5 and k becomes 2. The offset 20.6 splits into 20 whole pixels and 0.6, the cache is ceil(200
// + 0.6) = 201 wide, and the compensation is a scale of 0.75 and an offset of -0.45.
bool cacheGeometry(const plat::View& view, plat::Rect rect, plat::Size size, bool integral, CacheGeometry& g)
{
    const plat::Rect frame = view.frame();
    if (!plat::rectIsFinite(rect) || !plat::rectIsFinite(frame) || !sizeIsUsable(rect.size) || !sizeIsUsable(size))
        return false;
    const plat::Size s { size.width / rect.size.width, size.height / rect.size.height };
    if (!sizeIsUsable(s)) return false;
    const plat::Size k = integral ? quorIntegralScaleFactorForScaleFactor(s) : s;
    const double ox = (rect.origin.x - frame.origin.x) * k.width, oy = (rect.origin.y - frame.origin.y) * k.height;
    const double iox = std::floor(ox), ioy = std::floor(oy);
    const double fx = ox - iox, fy = oy - ioy;
    g.scale = k;
    g.integralOffset = { iox, ioy };
    g.compensationScale = { s.width / k.width, s.height / k.height };
    g.compensationOffset = { -fx * g.compensationScale.width, -fy * g.compensationScale.height };
    g.cacheSize = { std::ceil(rect.size.width * k.width + fx), std::ceil(rect.size.height * k.height + fy) };
    return std::isfinite(g.cacheSize.width) && std::isfinite(g.cacheSize.height) && std::isfinite(iox)
        && std::isfinite(ioy);
}

plat::AffineTransform compensationTransform(const CacheGeometry& g, bool flipped)
{
    const plat::Size cs = g.compensationScale, co = g.compensationOffset;
    if (flipped) return { cs.width, 0, 0, -cs.height, co.width, co.height + g.cacheSize.height * cs.height };
    return { cs.width, 0, 0, cs.height, co.width, co.height };
}

bool controlPictureFits(const plat::NativeControlView& control, double fx, double fy)
{
    const plat::Size size = control.frame().size;
    return std::ceil(std::ceil(size.width) * fx) * std::ceil(std::ceil(size.height) * fy) <= kMaxControlPicturePixels;
}

// Draws `view` and its visible subviews; `baseToTarget` maps the window's base coordinates onto the
// context's user space. A control draws its widget at the whole pixels per point the context has
// at its place, so that its picture stays sharp under the cache's scale.
void drawViewAndSubviews(plat::View& view, plat::GraphicsContext& context, const plat::AffineTransform& baseToTarget)
{
    if (view.isHidden()) return;
    const plat::Rect visible = view.visibleRect();
    if (plat::rectIsNull(visible) || plat::rectIsEmpty(visible)) return;
    const plat::AffineTransform toTarget
        = plat::transformConcat(NSEViewAffineTransformToView(view, nullptr), baseToTarget);
    if (!plat::transformIsFinite(toTarget)) return;
    plat::Ref<plat::View> keep(&view);
    // This state is restored before the subviews are drawn, because each of them builds its full
    // transform from the base coordinates; under this view's transform it would be mapped twice.
    context.saveGState();
    context.concatCTM(toTarget);
    context.clipToRect(visible);
    {
        plat::CurrentGraphicsContextScope scope(&context);
        plat::setCurrentGraphicsContextFlipped(view.isFlipped());
        if (auto* control = plat::objectCast<plat::NativeControlView>(&view)) {
            const plat::AffineTransform ctm = context.getCTM();
            // The lengths of the mapped x and y axes are the pixels per point, whatever the
            // rotation: an axis mapped to (0, 1.5) has length 1.5 and gives a factor of 2.
            const double fx = integralFactor(std::hypot(ctm.a, ctm.b)), fy = integralFactor(std::hypot(ctm.c, ctm.d));
            if (controlPictureFits(*control, fx, fy)) control->drawIntoContext(&context, fx, fy);
        } else {
            view.drawRect(visible);
        }
    }
    context.restoreGState();
    for (const plat::Ref<plat::View>& sub : std::vector<plat::Ref<plat::View>>(view.subviews()))
        drawViewAndSubviews(*sub, context, baseToTarget);
}

// Draws the view's frame, scaled by k, into `context` (lower-left origin, one unit a pixel) so that
// the frame point at `offset` (measured from the frame's lower left, or from its top left when
// `flipped`) lands on the pixel corner at io.
bool drawViewIntoCache(plat::View& view, plat::GraphicsContext& context, const CacheGeometry& g, bool flipped)
{
    // The view's extent in the window, which ux and uy below compare with the frame to cancel any
    // scaling in between: a frame 100 wide that covers 200 base units gives ux = 0.5.
    const plat::Rect base = view.convertRectToView(view.bounds(), nullptr);
    const plat::Size frameSize = view.frame().size;
    if (!plat::rectIsFinite(base) || plat::rectIsEmpty(base) || !sizeIsUsable(frameSize)) return false;
    // Base → frame-local points (lower left at 0) → cache pixels.
    const double ux = frameSize.width / base.size.width, uy = frameSize.height / base.size.height;
    const double kx = g.scale.width, ky = g.scale.height;
    const double ty
        = flipped ? g.cacheSize.height + g.integralOffset.height - frameSize.height * ky : -g.integralOffset.height;
    // When flipped, ty counts the offset from the top. With a frame 100 high, a scale of 2, a
    // cache 40 high and an offset of 20, ty is 40 + 20 - 200 = -140, so the point 20 pixels below
    // the frame's top, at 180, lands on 40, the cache's top edge.
    const plat::AffineTransform baseToCache { ux * kx, 0, 0, uy * ky, -base.origin.x * ux * kx - g.integralOffset.width,
        -base.origin.y * uy * ky + ty };
    drawViewAndSubviews(view, context, baseToCache);
    return true;
}

} // namespace

// Leans upward: 1.2 gives 1, 1.25 gives 2 and 2.2 gives 2, while 0.3 is held at 1. A factor that
// is not finite also gives 1.
plat::Size quorIntegralScaleFactorForScaleFactor(plat::Size factor)
{
    return { integralFactor(factor.width), integralFactor(factor.height) };
}

plat::Size quorCacheSizeForCachingRect(const plat::View& view, plat::Rect rect, plat::Size size, bool integral,
    plat::Size* cacheScale, plat::Size* integralCacheOffset, plat::Size* compensationScale,
    plat::Size* compensationOffset)
{
    CacheGeometry g;
    if (!cacheGeometry(view, rect, size, integral, g)) g = {};
    if (cacheScale) *cacheScale = g.scale;
    if (integralCacheOffset) *integralCacheOffset = g.integralOffset;
    if (compensationScale) *compensationScale = g.compensationScale;
    if (compensationOffset) *compensationOffset = g.compensationOffset;
    return g.cacheSize;
}

bool quorCacheInSize(plat::View& view, plat::Size size, plat::Rect source, bool flipped, bool integral,
    plat::Ref<plat::BitmapImageRep>* resultCacheImageRep, plat::AffineTransform* resultCacheTransform)
{
    CacheGeometry g;
    if (!cacheGeometry(view, source, size, integral, g)) return false;
    const plat::Size c = g.cacheSize;
    if (!(c.width >= 1 && c.height >= 1 && c.width <= kMaxCacheSide && c.height <= kMaxCacheSide)) return false;
    // Rows are padded to a multiple of 16 bytes: 101 pixels need 404 bytes and get 416.
    const auto wide = int64_t(c.width), high = int64_t(c.height);
    // Premultiplied, alpha first in byte order, as the images focused for drawing are.
    auto rep = plat::BitmapImageRep::create(wide, high, 8, 4, true, false, plat::DeviceRGBColorSpace,
        plat::AlphaFirstBitmapFormat, (wide * 4 + 15) & ~int64_t(15));
    if (!rep) return false;
    {
        auto context
            = plat::BitmapContext::create(rep->bitmapData(), size_t(wide), size_t(high), 8, size_t(rep->bytesPerRow()),
                plat::ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedFirst));
        if (!context) return false;
        plat::Ref<plat::View> keep(&view);
        drawViewIntoCache(view, *context, g, flipped);
        context->flush();
    }
    if (resultCacheImageRep) *resultCacheImageRep = rep;
    if (resultCacheTransform) *resultCacheTransform = compensationTransform(g, flipped);
    return true;
}

void quorDrawInRect(plat::View& view, plat::Rect destination, plat::Rect source, bool flipped, bool integral)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !plat::rectIsFinite(destination) || !sizeIsUsable(destination.size)) return;
    if (!shouldUseOffscreenWindow(view)) {
        quorDrawInRectWithoutCache(view, destination, source, flipped);
        return;
    }
    // A control alone at whole pixels a point, from a whole pixel of its frame: its widget's
    // picture goes straight to the destination, as the cache would have put it there.
    auto* control = plat::objectCast<plat::NativeControlView>(&view);
    CacheGeometry g;
    // With integral false, k equals the wanted scale and the scale comparison holds for any
    // factor, so the offset decides. With integral set the wanted scale must itself be whole: 100
    // points to 200 passes, 100 to 150 does not. Subviews rule this path out because it draws the
    // control only.
    if (control && control->subviews().empty() && cacheGeometry(view, source, destination.size, integral, g)
        && g.compensationScale == plat::Size { 1, 1 } && g.compensationOffset == plat::Size { 0, 0 }) {
        if (view.isHidden() || !controlPictureFits(*control, g.scale.width, g.scale.height)) return;
        const plat::Rect frame = view.frame();
        const double kx = g.scale.width, ky = g.scale.height;
        const double rx = source.origin.x - frame.origin.x, ry = source.origin.y - frame.origin.y;
        plat::Ref<plat::View> keep(&view);
        context->saveGState();
        context->clipToRect(destination);
        if (flipped)
            context->concatCTM({ kx, 0, 0, -ky, destination.origin.x - kx * rx,
                destination.origin.y + ky * (frame.size.height - ry) });
        else
            context->concatCTM({ kx, 0, 0, ky, destination.origin.x - kx * rx, destination.origin.y - ky * ry });
        control->drawIntoContext(context, kx, ky);
        context->restoreGState();
        return;
    }
    plat::Ref<plat::BitmapImageRep> rep;
    plat::AffineTransform transform;
    if (!quorCacheInSize(view, destination.size, source, flipped, integral, &rep, &transform)) return;
    plat::Ref<plat::Image> image = rep->graphicsImage();
    if (!image) return;
    // The transform is relative to a destination at 0, 0; adding to its translation moves the
    // result without touching the scale.
    transform.tx += destination.origin.x;
    transform.ty += destination.origin.y;
    context->saveGState();
    context->clipToRect(destination);
    context->concatCTM(transform);
    context->drawImage({ 0, 0, double(rep->pixelsWide()), double(rep->pixelsHigh()) }, *image);
    context->restoreGState();
}

// Renders the whole frame at one pixel a point; a fractional side is rounded up in pixels, and
// setSize then gives the picture its size in points. Null when the frame's size is unusable, a
// side exceeds the cache limit or a bitmap or image cannot be made.
plat::Ref<plat::PlatformImage> quorImage(plat::View& view)
{
    const plat::Size size = view.frame().size;
    if (!sizeIsUsable(size)) return {};
    plat::Ref<plat::BitmapImageRep> rep;
    if (!quorCacheInSize(view, size, view.frame(), false, false, &rep, nullptr)) return {};
    rep->setSize(size);
    auto image = plat::PlatformImage::create(size);
    if (!image) return {};
    image->addRepresentation(rep);
    return image;
}

// Answers by trying to make a small bitmap context, so the result does not depend on the view, and
// the trial is repeated at each call.
bool shouldUseOffscreenWindow(const plat::View&)
{
    return plat::BitmapContext::create(
               nullptr, 16, 16, 8, 0, plat::ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedFirst))
        != nullptr;
}

void quorDrawInRectWithoutCache(plat::View& view, plat::Rect destination, plat::Rect source, bool flipped)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !plat::rectIsFinite(destination) || !sizeIsUsable(destination.size) || !plat::rectIsFinite(source)
        || !sizeIsUsable(source.size))
        return;
    // The whole view is rendered at its own size and scaled afterwards, so enlarging stretches
    // pixels instead of drawing finer.
    plat::Ref<plat::PlatformImage> image = quorImage(view);
    if (!image) return;
    const plat::Rect frame = view.frame();
    const plat::Rect from { source.origin.x - frame.origin.x, source.origin.y - frame.origin.y, source.size.width,
        source.size.height };
    // The part `from` of the image stretched onto the destination.
    const double sx = destination.size.width / from.size.width, sy = destination.size.height / from.size.height;
    // The source's corner lands on the destination's. With a destination 100 wide at 200 and a
    // source 50 wide that starts 10 inside the frame, sx is 2 and the translation 200 - 20 = 180,
    // so image x 10 lands on 200 and 60 on 300.
    const plat::AffineTransform fromToDestination { sx, 0, 0, sy, destination.origin.x - sx * from.origin.x,
        destination.origin.y - sy * from.origin.y };
    if (!plat::transformIsFinite(fromToDestination)) return;
    context->saveGState();
    if (flipped) {
        plat::Ref<KXAffineTransform> flip = KXAffineTransform::transform();
        flip->quorPreflipYInRect(destination);
        context->concatCTM(flip->quorCGAffineTransform());
    }
    context->clipToRect(destination);
    context->concatCTM(fromToDestination);
    context->setAlpha(1);
    context->setBlendMode(plat::BlendMode::Normal);
    image->drawInRect(*context, { { 0, 0 }, image->size() });
    context->restoreGState();
}

// Marks rect in the view and the same area in each subview it touches, down the tree. The
// rectangle is only shifted by the subview's frame origin and not cut to its size: (30, 40)
// becomes (20, 30) in a subview at (10, 10).
void quorSetNeedsDisplayInRect(plat::View& view, plat::Rect rect)
{
    if (!plat::rectIsFinite(rect) || plat::rectIsEmpty(rect)) return;
    view.setNeedsDisplayInRect(rect);
    for (const plat::Ref<plat::View>& sub : std::vector<plat::Ref<plat::View>>(view.subviews())) {
        const plat::Rect frame = sub->frame();
        if (!plat::rectIntersectsRect(frame, rect)) continue;
        quorSetNeedsDisplayInRect(*sub,
            { rect.origin.x - frame.origin.x, rect.origin.y - frame.origin.y, rect.size.width, rect.size.height });
    }
}

void setQuorEnabled(plat::View& view, bool enabled, bool includeSelf)
{
    plat::Ref<plat::View> keep(&view);
    std::vector<plat::Ref<plat::View>> views(view.subviews());
    if (includeSelf) views.emplace_back(&view);
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        plat::View* each = it->get();
        if (auto* label = plat::objectCast<plat::Label>(each)) {
            // Null is the theme's text colour; a mid grey stands for the disabled one.
            label->setTextColor(enabled ? nullptr : plat::Color::createDeviceGray(0.5).get());
        } else if (auto* control = plat::objectCast<plat::Control>(each)) {
            control->setEnabled(enabled);
        } else if (each != &view) {
            // The view's own subviews are in the list already, so only other plain views are
            // entered. Labels and controls are set but not entered.
            setQuorEnabled(*each, enabled);
        }
    }
}

void quorRemoveAllSubviews(plat::View& view)
{
    plat::Ref<plat::View> keep(&view);
    // Removal changes the list being walked, hence the copy.
    for (const plat::Ref<plat::View>& sub : std::vector<plat::Ref<plat::View>>(view.subviews()))
        sub->removeFromSuperview();
}

// Follows the last subview at each level, which need not lead down the longest branch: with
// subviews A, which has a child, and then B, which has none, the answer is B. A view without
// subviews answers itself. The reference holds nothing alive, so the caller must keep the
// hierarchy while using it.
plat::View& quorDeepestSubview(plat::View& view)
{
    plat::View* deepest = &view;
    while (!deepest->subviews().empty()) deepest = deepest->subviews().back().get();
    return *deepest;
}
