/*
 * Draws a view made of Quartz content and an optional OpenGL surface that covers a fraction of its
 * bounds. Control runs through drawRect, which brings the OpenGL surface up to date first, since
 * the outcome decides whether the Quartz content under or over it is cleared, drawn or skipped.
 * While a display pass runs, drawing_ points to its record, and drawing hooks can ask which
 * rectangles are being redrawn; without a pass those queries report nothing. The rectangle
 * splitter keeps such lists free of overlaps.
 */
#include "basekit/views/NSEView.h"

#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/views/NSEViewPrivate.h"
#include "basekit/views/NSView+NSEViewPartial.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>

using plat::Rect;

QUOR_DEFINE_CLASS(NSEView, "NSEView")

namespace nseview {

// Turns the null rectangle, which an intersection gives when its operands do not meet, into a zero
// one, so that drawRect can pass the result on as ordinary coordinates.
Rect nonNull(const Rect& r) { return plat::rectIsNull(r) ? Rect() : r; }

} // namespace nseview

using nseview::kTolerance;

plat::Ref<NSEView> NSEView::create(Rect frame)
{
    auto view = plat::make<NSEView>();
    view->setFrame(frame);
    return view;
}

NSEView::~NSEView()
{
    // Autodisplay is cut first: the link is stopped (waiting for a callback in flight, unless
    // this runs inside one) and the observer invalidated and taken out of the run loop, so
    // neither calls a view that is going. Their callbacks hold the view weakly besides.
    dropDisplayLink();
    dropObserver();
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (openGLContext_) {
        if (bufferTexture_) {
            // Texture names mean something only in their own context, so it must be current for
            // the delete; if it cannot be made current, the call is skipped rather than aimed at
            // another context.
            plat::OpenGLContextScope scope(openGLContext_.get());
            if (scope.isCurrent()) glDeleteTextures(1, &bufferTexture_);
        }
        // The context keeps a plain pointer to the view it draws into.
        if (openGLContext_->view() == this) openGLContext_->clearDrawable();
    }
    freeQuartzLayer();
}

plat::Ref<NSEOpenGLContext> NSEView::createDefaultOpenGLContext() const
{
    // Two attribute lists in order of preference, each closed by a 0; the extra 0 at the end
    // closes the sequence. The first asks for one sample buffer with 6 samples, the second drops
    // multisampling.
    static const uint32_t sequence[]
        = { plat::kOpenGLPFAWindow, plat::kOpenGLPFAAccelerated, plat::kOpenGLPFASampleBuffers, 1,
              plat::kOpenGLPFASamples, 6, 0, plat::kOpenGLPFAWindow, plat::kOpenGLPFAAccelerated, 0, 0 };
    return NSEOpenGLContext::contextWithFormatAttributesSequence(sequence, NSEDefaultOpenGLContextShareCategory);
}

Rect NSEView::relativeOpenGLSurfaceBounds() const
{
    std::lock_guard lock(boundsLock_);
    return relativeBounds_;
}

void NSEView::setRelativeOpenGLSurfaceBounds(Rect relative)
{
    {
        // The lock covers only the comparison and the store and is released before the surface is
        // invalidated, so boundsLock_ is never held while markWholeSurfaceInvalid runs. An equal
        // rectangle returns early and costs no redraw.
        std::lock_guard lock(boundsLock_);
        if (plat::rectEqualToRect(relative, relativeBounds_)) return;
        relativeBounds_ = relative;
    }
    if (isOpenGLSurfaceEnabled_) {
        isOpenGLContextUpdateQueried_ = true;
        markWholeSurfaceInvalid();
    }
}

// Scales the relative rectangle by the view's bounds, each axis on its own. With bounds (0, 0,
// 200, 100), a relative (0.5, 0, 0.5, 1) gives (100, 0, 100, 100). On an axis where the bounds
// have no extent, the relative numbers are taken as plain view units.
Rect NSEView::openGLSurfaceBounds() const
{
    Rect r = relativeOpenGLSurfaceBounds(), b = bounds(), out;
    if (b.size.width > 0) {
        out.origin.x = b.origin.x + r.origin.x * b.size.width;
        out.size.width = r.size.width * b.size.width;
    } else {
        out.origin.x = b.origin.x + r.origin.x;
        out.size.width = r.size.width;
    }
    if (b.size.height > 0) {
        out.origin.y = b.origin.y + r.origin.y * b.size.height;
        out.size.height = r.size.height * b.size.height;
    } else {
        out.origin.y = b.origin.y + r.origin.y;
        out.size.height = r.size.height;
    }
    return out;
}

bool NSEView::needsToDrawOpenGLSurfaceRect(Rect rect) const
{
    if (!drawing_ || plat::rectIsEmpty(rect)) return false;
    // The pass keeps its rectangles in window coordinates, so the argument is converted once; the
    // bounds of all of them then reject most misses before the list is walked.
    Rect w = convertRectToView(rect, nullptr);
    if (!nseview::meets(w, drawing_->drawnBounds)) return false;
    for (const Rect& d : drawing_->drawnRects)
        if (nseview::meets(w, d)) return true;
    return false;
}

void NSEView::getOpenGLSurfaceRectsBeingDrawn(const Rect** rects, int64_t* count)
{
    *rects = nullptr;
    *count = 0;
    if (!drawing_) return;
    DrawingInfo& info = *drawing_;
    // The converted list is built at most once per pass and kept in its record, so the pointer
    // handed out must not be used after the pass ends.
    if (info.drawnViewRectsMade) {
        *rects = info.drawnViewRects.data();
        *count = int64_t(info.drawnViewRects.size());
        return;
    }
    // A single rectangle needs no conversion: the pass already holds its bounds in view
    // coordinates.
    if (info.drawnRects.size() == 1) {
        *rects = &info.drawnViewBounds;
        *count = 1;
        return;
    }
    info.drawnViewRectsMade = true;
    plat::AffineTransform t = plat::transformInvert(info.viewTransform);
    auto unit = [](double v) { return std::fabs(v) >= 0.9999999 && std::fabs(v) <= 1.0000001; };
    auto zero = [](double v) { return v >= -1e-7 && v <= 1e-7; };
    if (unit(t.a) && unit(t.d) && zero(t.b) && zero(t.c)) {
        // Unit-scale axis transforms keep the rectangles disjoint and in their order.
        for (const Rect& r : info.drawnRects) {
            Rect v = r;
            // A negative scale mirrors the axis, so the far edge becomes the near one. With t.a =
            // -1 and t.tx = 100, a rectangle at x 10 of width 20 lands at 100 - 30 = 70, its width
            // unchanged.
            v.origin.x = t.a > 0 ? r.origin.x + t.tx : t.tx - (r.origin.x + r.size.width);
            v.origin.y = t.d > 0 ? r.origin.y + t.ty : t.ty - (r.origin.y + r.size.height);
            info.drawnViewRects.push_back(v);
        }
    } else {
        // After rotation or other scaling, the converted rectangles may overlap or drop below the
        // tolerance, so they are added through the splitter; the count can then differ from that
        // of the window rectangles.
        for (const Rect& r : info.drawnRects)
            NSEViewAddDisjointRect(info.drawnViewRects, plat::rectApplyTransform(r, t));
    }
    *rects = info.drawnViewRects.data();
    *count = int64_t(info.drawnViewRects.size());
}

void NSEView::setCanDrawOpenGLSurfaceConcurrently(bool)
{
    std::fprintf(stderr, "-= Concurrent OpenGL surface drawing is not implemented yet. =-\n");
}

namespace {

// Adds `rect` against the entries from `start` on (see NSEViewAddDisjointRect).
bool addDisjointFrom(std::vector<Rect>& list, Rect rect, size_t start)
{
    const double t = kTolerance;
    for (size_t i = start; i < list.size();) {
        // A copy, not a reference: the recursive calls below append to the list and may move its
        // storage.
        Rect e = list[i];
        if (!nseview::meets(e, rect)) {
            ++i;
            continue;
        }
        // An entry is removed only if `rect` sticks out beyond it on all four sides. With a shared
        // edge the entry stays and just the remainder is added; an identical rectangle leaves no
        // pieces, so the list is unchanged and the answer is false.
        if (rect.minX() < e.minX() - t && rect.minY() < e.minY() - t && rect.maxX() > e.maxX() + t
            && rect.maxY() > e.maxY() + t) {
            list.erase(list.begin() + long(i));
            continue;
        }
        // The parts of `rect` outside `e`: below, above, then left and right within the band.
        std::vector<Rect> pieces;
        Rect r = rect;
        // With the entry (0, 0, 10, 10) and `rect` (5, 5, 10, 10), the upper part (5, 10, 10, 5)
        // is cut off first, r shrinks to height 5, and the right part (10, 5, 5, 5) follows. Both
        // are appended.
        if (e.minY() > r.minY() + t) {
            pieces.push_back(Rect(r.minX(), r.minY(), r.size.width, e.minY() - r.minY()));
            r = Rect(r.minX(), e.minY(), r.size.width, r.maxY() - e.minY());
        }
        if (e.maxY() < r.maxY() - t) {
            pieces.push_back(Rect(r.minX(), e.maxY(), r.size.width, r.maxY() - e.maxY()));
            r.size.height = e.maxY() - r.minY();
        }
        if (e.minX() > r.minX() + t) pieces.push_back(Rect(r.minX(), r.minY(), e.minX() - r.minX(), r.size.height));
        if (e.maxX() < r.maxX() - t) pieces.push_back(Rect(e.maxX(), r.minY(), r.maxX() - e.maxX(), r.size.height));
        bool added = false;
        // Entries up to i need no second look: the earlier ones do not meet `rect`, and the pieces
        // lie outside entry i. Starting at i + 1 also means that the recursion never erases
        // anything at or before i.
        for (const Rect& piece : pieces) added |= addDisjointFrom(list, piece, i + 1);
        return added;
    }
    list.push_back(rect);
    return true;
}

} // namespace

bool NSEViewAddDisjointRect(std::vector<Rect>& list, Rect rect)
{
    if (plat::rectIsNull(rect) || plat::rectIsEmpty(rect)) return false;
    // Standardizing makes width and height positive, which the edge comparisons and the cutting of
    // pieces rely on.
    return addDisjointFrom(list, plat::rectStandardize(rect), 0);
}

bool NSEView::isOpenGLSurfaceOpaque() const
{
    auto* self = const_cast<NSEView*>(this);
    plat::Ref<NSEOpenGLContext> context = self->openGLContext();
    if (!context) return false;
    int32_t order = 1;
    context->getValues(&order, plat::kOpenGLCPSurfaceOrder);
    // A surface below the window is seen through the backing store, so here the view's own opacity
    // decides, not the context's.
    if (order == -1) return isOpaque();
    int32_t opacity = 1;
    context->getValues(&opacity, plat::kOpenGLCPSurfaceOpacity);
    return opacity == 1;
}

void NSEView::drawQuartzSurfaceRect(Rect) { }

void NSEView::clearQuartzSurfaceRect(Rect rect)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) context->clearRect(rect);
}

bool NSEView::drawOpenGLSurfaceRect(Rect rect) { return drawQuartzTexture(rect); }

bool NSEView::drawOpenGLSurfaceQuartzTextureRect(Rect) { return true; }

void NSEView::drawRect(Rect dirty)
{
    ++drawRectCount_;
    isOpenGLSurfaceDisplayed_ = false;
    int32_t order = 1;
    if (isOpenGLSurfaceEnabled_) {
        Rect visible;
        // 0 means the surface is still good and counts as shown without a pass. 1 redraws what is
        // invalid, while -1, a changed visible part, needs the whole surface.
        int validness = openGLSurfaceValidness(&visible);
        bool shown = validness == 0;
        if (!shown) {
            // Holds back the screen until the window flushes, so that new OpenGL content and the
            // matching Quartz content appear together.
            if (window()) window()->disableScreenUpdatesUntilFlush();
            if (!plat::rectIsEmpty(visible)) {
                int result = validness == 1 ? displayOpenGLSurfaceAsNeededPass() : displayOpenGLSurfaceWholePass();
                shown = result == DisplayDrawn;
                if (result == DisplayFailed && isQuartzBackingEnabled_) {
                    // The Quartz surface takes over: at once when this pass redraws the whole
                    // surface (within half a window pixel), else at the next turn of the loop.
                    plat::AffineTransform t = plat::transformInvert(NSEViewAffineTransformToView(*this, nullptr));
                    // The length of one window unit measured in view units, the smaller of the two
                    // axes; a view magnified twice in its window gives 0.5.
                    double s = std::min(std::hypot(t.c, t.d), std::hypot(t.a, t.b));
                    double tol = s * 0.5 * 0.00390625;
                    Rect b = openGLSurfaceBounds();
                    if (dirty.minX() <= b.minX() + tol && dirty.minY() <= b.minY() + tol
                        && dirty.maxX() >= b.maxX() - tol && dirty.maxY() >= b.maxY() - tol)
                        disableOpenGLSurfaceDetachingImmediately(false);
                    else
                        scheduleFallBackToQuartz();
                }
            }
        }
        if (shown && isOpenGLContextAssociated_) {
            openGLContext_->getValues(&order, plat::kOpenGLCPSurfaceOrder);
            // A surface below the window shows only through transparent pixels, so its area is
            // cleared before the Quartz content is drawn on top.
            if (order == -1)
                clearQuartzSurfaceRect(nseview::nonNull(plat::rectIntersection(dirty, openGLSurfaceBounds())));
            isOpenGLSurfaceDisplayed_ = true;
        }
    }
    // Also reached when the fall-back above has just disabled the surface. The association is
    // tested again under the lock because a display link's thread may have changed it in the
    // meantime.
    if (!isOpenGLSurfaceEnabled_ && isOpenGLContextAssociated_) {
        std::lock_guard lock(openGLLock_);
        if (isOpenGLContextAssociated_) {
            if (window()) window()->disableScreenUpdatesUntilFlush();
            disassociateOpenGLContext();
        }
    }
    if (plat::rectIsEmpty(dirty)) return;
    // An opaque surface above the window hides the Quartz content, so drawing that would be
    // wasted. With order -1 the content lies on top and is still needed.
    if (isOpenGLSurfaceDisplayed_ && order != -1 && isOpenGLSurfaceOpaque()) return;
    observeScreenProfile();
    plat::ColorSpace* profile = colorSyncProfile();
    if (!profile) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    // The profile and colour space are attached for the duration of the hook only; the earlier
    // values are put back because the graphics context is not this view's own.
    auto savedProfile = CGEContextGetAttachmentForKey(context, kCGEContextColorSyncProfileAttachmentKey);
    auto savedSpace = CGEContextGetAttachmentForKey(context, kCGEContextColorSpaceAttachmentKey);
    CGEContextSetAttachmentForKey(context, kCGEContextColorSyncProfileAttachmentKey, plat::Value(profile));
    CGEContextSetAttachmentForKey(context, kCGEContextColorSpaceAttachmentKey, plat::Value(colorSpace()));
    drawQuartzSurfaceRect(dirty);
    CGEContextSetAttachmentForKey(context, kCGEContextColorSyncProfileAttachmentKey, savedProfile);
    CGEContextSetAttachmentForKey(context, kCGEContextColorSpaceAttachmentKey, savedSpace);
}
