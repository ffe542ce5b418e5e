// Invalidation of the OpenGL surface from any thread, and the display passes that redraw what is
// invalid and visible, clipped to it.
#include "basekit/views/NSERendererTable.h"
#include "basekit/views/NSEView.h"
#include "basekit/views/NSEViewPrivate.h"
#include "basekit/views/NSView+NSEViewPartial.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <cstdio>
#include <epoxy/gl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

using plat::Rect;

namespace {

// One page of rectangles (32 bytes each in the original's layout) is listed; one more makes the
// whole surface invalid.
uint64_t maxListedRects()
{
    // Computed once per process. A 4096-byte page gives 4096 / 32 = 128 rectangles, a 16384-byte
    // page 512. If the page size cannot be read, 4096 is assumed.
    static const uint64_t count = [] {
        long page = sysconf(_SC_PAGESIZE);
        return uint64_t(page > 0 ? page : 4096) / 32;
    }();
    return count;
}

Rect windowRect(const plat::View& view, const Rect& r)
{
    // A null target view means window coordinates, the space in which the passes intersect and
    // merge their rectangles.
    return nseview::nonNull(plat::rectIntegral(view.convertRectToView(r, nullptr)));
}

} // namespace

void NSEView::setNeedsDisplayOpenGLSurfaceInRect(Rect rect)
{
    if (!isOpenGLSurfaceEnabled_) {
        // The Quartz drawing instead (the platform's invalidation takes any thread).
        if (isQuartzBackingEnabled_) setNeedsDisplayInRect(rect);
        return;
    }
    // Rectangles with NaN or infinite parts are dropped, as are empty ones, before they reach the
    // intersection and the list.
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width)
        || !std::isfinite(rect.size.height) || plat::rectIsEmpty(rect))
        return;
    Rect r = plat::rectIntersection(rect, bounds());
    if (plat::rectIsNull(r) || plat::rectIsEmpty(r)) return;
    // The list has three states: valid; invalid with a count above 0, where that many rectangles
    // are listed; and invalid with count 0, which means the whole surface. The first rectangle
    // after a valid state replaces whatever the list still held.
    std::lock_guard lock(invalidMutex_);
    if (isOpenGLSurfaceValid_) {
        isOpenGLSurfaceValid_ = false;
        invalidRects_.assign(1, r);
        invalidCount_ = 1;
    } else if (invalidCount_ == maxListedRects()) {
        invalidCount_ = 0;
    } else if (invalidCount_ > 0) {
        // The count, not the vector's size, says how many entries are in force, so the vector is
        // grown only when the next slot does not exist.
        if (invalidRects_.size() <= invalidCount_) invalidRects_.resize(invalidCount_ + 1);
        invalidRects_[invalidCount_++] = r;
    }
}

void NSEView::markWholeSurfaceInvalid()
{
    std::lock_guard lock(invalidMutex_);
    isOpenGLSurfaceValid_ = false;
    invalidCount_ = 0;
}

void NSEView::setNeedsDisplayOpenGLSurface(bool flag)
{
    // While the surface is disabled, a true flag goes to the Quartz drawing if there is one, and a
    // false flag has no effect.
    if (isOpenGLSurfaceEnabled_) {
        if (flag)
            markWholeSurfaceInvalid();
        else
            isOpenGLSurfaceValid_ = true;
    } else if (isQuartzBackingEnabled_ && flag) {
        setNeedsDisplay(true);
    }
}

bool NSEView::needsDisplayOpenGLSurface() const { return isOpenGLSurfaceEnabled_ && !isOpenGLSurfaceValid_; }

Rect NSEView::openGLSurfaceViewportBounds() const { return windowRect(*this, visibleRect()); }

int NSEView::openGLSurfaceValidness(Rect* viewportRect)
{
    // Returns -1 when the visible part differs from the one seen at the previous call, 0 when it
    // is the same and the surface is valid, and 1 when it is the same but something is invalid. An
    // empty part becomes a zero rectangle, so two hidden states compare equal.
    Rect v = nseview::nonNull(plat::rectIntersection(openGLSurfaceBounds(), visibleRect()));
    if (plat::rectIsEmpty(v)) v = Rect();
    if (viewportRect) *viewportRect = v;
    Rect last;
    {
        std::lock_guard lock(viewportRectLock_);
        // The new rectangle replaces the old one at once, so a change is reported by a single
        // call. The caller has to act on -1, because the next call will not repeat it.
        last = std::exchange(lastViewportRect_, v);
    }
    if (!plat::rectEqualToRect(v, last)) return -1;
    return isOpenGLSurfaceValid_ ? 0 : 1;
}

bool NSEView::isOpenGLSurfaceValid(Rect* viewportRect)
{
    int validness = openGLSurfaceValidness(viewportRect);
    // The listed rectangles do not cover what a scroll or resize has brought into view, so a
    // changed viewport makes the whole surface invalid.
    if (validness == -1) markWholeSurfaceInvalid();
    return validness == 0;
}

// Where the pass draws, in window coordinates; a result when it cannot draw at all. The caller
// holds the OpenGL lock.
std::optional<int> NSEView::preparePass(DrawingInfo& info)
{
    if (!isOpenGLSurfaceEnabled_) return DisplayFailed;
    info.surfaceRect = windowRect(*this, openGLSurfaceBounds());
    info.viewportBounds = openGLSurfaceViewportBounds();
    info.viewportRect = nseview::nonNull(plat::rectIntersection(info.surfaceRect, info.viewportBounds));
    // With nothing visible the pass ends before displayPass, so an attached context is left as it
    // is.
    if (plat::rectIsEmpty(info.viewportRect)) return DisplayNothing;
    return std::nullopt;
}

int NSEView::runPass(DrawingInfo& info)
{
    // The record lives on the caller's stack. drawing_ points to it only while displayPass runs
    // and is cleared afterwards, so that it never outlives the record.
    info.drawnViewBounds = convertRectFromView(info.drawnBounds, nullptr);
    drawing_ = &info;
    int result = displayPass(info.drawnViewBounds);
    drawing_ = nullptr;
    return result;
}

int NSEView::displayOpenGLSurfaceAsNeededPass()
{
    DrawingInfo info;
    std::lock_guard lock(openGLLock_);
    if (std::optional<int> result = preparePass(info)) return *result;
    uint64_t count = 0;
    {
        std::lock_guard listLock(invalidMutex_);
        // Zero stands both for a valid surface and for one that is wholly invalid. In either case
        // the pass draws the whole visible part.
        count = isOpenGLSurfaceValid_ ? 0 : invalidCount_;
        auto visiblePart = [&](const Rect& r) {
            return nseview::nonNull(plat::rectIntersection(windowRect(*this, r), info.viewportRect));
        };
        if (count == 1) {
            Rect r = visiblePart(invalidRects_[0]);
            if (!plat::rectIsEmpty(r)) info.drawnRects.push_back(r);
        } else if (count > 1) {
            // At most maxListedRects(): one more rectangle makes the whole surface invalid.
            for (uint64_t i = 0; i < count; ++i) {
                Rect r = visiblePart(invalidRects_[i]);
                // Several rectangles go through the helper that keeps the drawn list disjoint. A
                // single one cannot overlap anything and is added directly.
                if (!plat::rectIsEmpty(r)) NSEViewAddDisjointRect(info.drawnRects, r);
            }
        }
        // Marked valid before drawing and under the list lock. An invalidation that arrives from
        // another thread during the drawing starts a new list and is kept for the next pass.
        isOpenGLSurfaceValid_ = true;
    }
    // Nothing invalid can be seen: the surface stays marked valid.
    if (count > 0 && info.drawnRects.empty()) return DisplayNothing;
    if (info.drawnRects.empty()) info.drawnRects.push_back(info.viewportRect);
    // The union starts from the null rectangle, which adds nothing to it. A zero rectangle could
    // stretch the bounds to the origin.
    info.drawnBounds = plat::rectNull();
    for (const Rect& r : info.drawnRects) info.drawnBounds = plat::rectUnion(info.drawnBounds, r);
    return runPass(info);
}

int NSEView::displayOpenGLSurfaceWholePass()
{
    // Set before the drawing, so an invalidation made during the pass is not wiped out at its end.
    isOpenGLSurfaceValid_ = true;
    DrawingInfo info;
    std::lock_guard lock(openGLLock_);
    if (std::optional<int> result = preparePass(info)) return *result;
    info.drawnRects.push_back(info.viewportRect);
    info.drawnBounds = info.viewportRect;
    return runPass(info);
}

void NSEView::getOpenGLSurfaceProjectionMatrix(float m[16], Rect, Rect viewport) const
{
    double w = viewport.size.width, h = viewport.size.height;
    // Maps the viewport to -1..1 on both axes. With origin x 100 and width 200, sx is 0.01 and
    // m[12] is -2, so x = 100 gives -1 and x = 300 gives 1. A zero side uses scale 1 to avoid
    // dividing by zero.
    double sx = w == 0 ? 1 : 2 / w, sy = h == 0 ? 1 : 2 / h;
    for (int i = 0; i < 16; ++i) m[i] = 0;
    m[0] = float(sx);
    m[5] = float(sy);
    m[10] = 1;
    m[12] = float(-1 - viewport.origin.x * sx);
    m[13] = float(-1 - viewport.origin.y * sy);
    m[15] = 1;
}

void NSEView::changeOpenGLSurfaceViewport(const int32_t[4], const int32_t to[4])
{
    glViewport(to[0], to[1], to[2], to[3]);
}

// Needs the context that owns the textures to be current. Names are zeroed after deletion, so a
// second call in the same pass deletes nothing twice.
void NSEView::deleteQuartzTextures()
{
    if (!drawing_) return;
    DrawingInfo& info = *drawing_;
    if (info.quartzTexture) glDeleteTextures(1, &info.quartzTexture);
    info.quartzTexture = 0;
    for (uint32_t& name : info.quartzTextures) {
        if (name) glDeleteTextures(1, &name);
        name = 0;
    }
}

// One pass over the drawing record: checks the renderer, attaches the context, sets viewport
// and matrices, draws (through the clipper unless the pass covers the visible surface) and
// flushes, which shows the surface.
int NSEView::displayPass(Rect drawnViewBounds)
{
    // runPass must have set drawing_, and the calling pass holds openGLLock_. The result starts as
    // failed, which also covers a context that is missing or cannot be locked.
    DrawingInfo& info = *drawing_;
    int result = DisplayFailed;
    if (!shouldDisplayOpenGLSurface()) {
        result = DisplayNothing;
    } else if (plat::Ref<NSEOpenGLContext> context = isOpenGLContextAssociated_ ? openGLContext_ : openGLContext()) {
        coreGLContext_ = context.get();
        if (context->lock()) {
            // The steps run in a lambda so that each early return still reaches the unlock below
            // it.
            result = [&]() -> int {
                // An attached context is checked against the memory minimum and the renderer lists
                // again only when an update was requested. The request is cleared first, so it is
                // handled once.
                if (isOpenGLContextAssociated_ && isOpenGLContextUpdateQueried_) {
                    isOpenGLContextUpdateQueried_ = false;
                    if ((minVideoMemory_ != 0 && openGLRendererVideoMemory() < minVideoMemory_)
                        || !isOpenGLRendererAllowed())
                        return DisplayFailed;
                    updateOpenGLContext();
                }
                // The GL viewport is relative to the view's visible area, not to the window. A
                // visible surface at window x 120 in an area starting at x 100 gets viewport x 20.
                const int32_t viewport[4]
                    = { int32_t(std::lround(info.viewportRect.origin.x - info.viewportBounds.origin.x)),
                          int32_t(std::lround(info.viewportRect.origin.y - info.viewportBounds.origin.y)),
                          int32_t(std::lround(info.viewportRect.size.width)),
                          int32_t(std::lround(info.viewportRect.size.height)) };
                info.renderer = plat::openGLRendererInfo();
                const plat::OpenGLRendererInfo& renderer = info.renderer;
                // A viewport larger than the renderer supports fails the pass before the context
                // is attached, which lets Quartz take over where it is available.
                if (viewport[2] > renderer.maxViewportWidth || viewport[3] > renderer.maxViewportHeight)
                    return DisplayFailed;
                if (!isOpenGLContextAssociated_ && !associateOpenGLContext()) return DisplayFailed;
                plat::OpenGLContextScope scope(context.get());
                if (!scope.isCurrent()) return DisplayFailed;
                // Decided once per view. The framebuffer counts as unstable only when
                // appKitVersion_ is at least 1138 and the renderer is the one named here.
                if (!framebufferStabilityChecked_) {
                    framebufferStabilityChecked_ = true;
                    framebufferStable_ = appKitVersion_ < 1138
                        || !NSERendererIs(renderer, "ATI Technologies Inc.", "ATI Radeon HD 2400 XT OpenGL Engine");
                }
                // A stable framebuffer needs no saved copy. Past this point a bufferTexture_
                // therefore means an unstable one.
                if (framebufferStable_ && bufferTexture_) {
                    glDeleteTextures(1, &bufferTexture_);
                    bufferTexture_ = 0;
                }
                int32_t current[4] = { 0, 0, 0, 0 };
                glGetIntegerv(GL_VIEWPORT, current);
                if (current[0] != viewport[0] || current[1] != viewport[1] || current[2] != viewport[2]
                    || current[3] != viewport[3])
                    changeOpenGLSurfaceViewport(current, viewport);
                int32_t order = 1;
                context->getValues(&order, plat::kOpenGLCPSurfaceOrder);
                if (order == -1 && !isOpaque() && !isOpenGLSurfaceOpaque()) {
                    // Once per process: a display link runs this pass at the screen's rate.
                    static std::once_flag warned;
                    std::call_once(warned, [] {
                        std::fprintf(stderr, "-= Non-opaque underlying OpenGL surface is not implemented yet. =-\n");
                    });
                }
                bool restored = false;
                if (bufferTexture_) {
                    glBindTexture(GL_TEXTURE_RECTANGLE, bufferTexture_);
                    GLint w = 0, h = 0;
                    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &w);
                    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &h);
                    // The saved frame is put back only if it still has the viewport's size.
                    // Otherwise restored stays false and the copy is made afresh after drawing.
                    if (w == viewport[2] && h == viewport[3]) {
                        glMatrixMode(GL_PROJECTION);
                        // With identity matrices the quad from -1 to 1 fills the viewport exactly.
                        // The drawing's own matrices are loaded further down.
                        glLoadIdentity();
                        glMatrixMode(GL_MODELVIEW);
                        glLoadIdentity();
                        bool enabled = glIsEnabled(GL_TEXTURE_RECTANGLE);
                        if (!enabled) glEnable(GL_TEXTURE_RECTANGLE);
                        // Replace mode keeps the current colour from tinting the saved pixels. The
                        // previous mode and enable state are put back afterwards. Rectangle
                        // textures take texel coordinates, hence w and h instead of 1.
                        GLint envMode = GL_MODULATE;
                        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
                        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
                        glBegin(GL_QUADS);
                        glTexCoord2i(0, 0);
                        glVertex2f(-1, -1);
                        glTexCoord2i(0, h);
                        glVertex2f(-1, 1);
                        glTexCoord2i(w, h);
                        glVertex2f(1, 1);
                        glTexCoord2i(w, 0);
                        glVertex2f(1, -1);
                        glEnd();
                        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
                        if (!enabled) glDisable(GL_TEXTURE_RECTANGLE);
                        restored = true;
                    }
                    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
                }
                const Rect& vr = info.viewportRect;
                // Clipping is skipped when the view does not want it, or when a single drawn
                // rectangle covers the visible surface within the tolerance. Several rectangles
                // are clipped even if together they cover everything.
                bool unclipped = !wantsDefaultOpenGLClipping();
                if (info.drawnRects.size() == 1) {
                    const Rect& d = info.drawnRects[0];
                    unclipped = unclipped
                        || (d.minX() <= vr.minX() + nseview::kTolerance && d.minY() <= vr.minY() + nseview::kTolerance
                            && d.maxX() >= vr.maxX() - nseview::kTolerance
                            && d.maxY() >= vr.maxY() - nseview::kTolerance);
                }
                auto bitmapRect = [&](const Rect& r) {
                    return CGEBitmapRect { std::lround(r.origin.x - info.viewportBounds.origin.x),
                        std::lround(r.origin.y - info.viewportBounds.origin.y), uint64_t(std::lround(r.size.width)),
                        uint64_t(std::lround(r.size.height)) };
                };
                if (unclipped) {
                    info.destinationContext = context.get();
                } else {
                    if (!clipper_) clipper_ = NSEOpenGLFramebufferClipper::create(context.get());
                    if (!clipper_) return DisplayFailed;
                    // Clip rectangles use the same origin as the viewport, so they can serve both
                    // the clipper and the copy into the saved texture.
                    for (const Rect& r : info.drawnRects) info.clipRects.push_back(bitmapRect(r));
                    info.clipBounds = bitmapRect(info.drawnBounds);
                    info.destinationContext = clipper_->lockOpenGLFocusWithClipBounds(
                        info.clipBounds, info.clipRects.data(), info.clipRects.size());
                    if (!info.destinationContext) return DisplayFailed;
                    // While the clipper has the focus, coreGLContext_ names the context that is
                    // really drawn into, and it is set back after the unlock.
                    coreGLContext_ = info.destinationContext;
                }
                float projection[16];
                getOpenGLSurfaceProjectionMatrix(projection, info.surfaceRect, info.viewportRect);
                glMatrixMode(GL_PROJECTION);
                if (!unclipped && clipper_->projectionPosttransform()) {
                    // Loading the clipper's matrix first and multiplying by the projection gives
                    // posttransform times projection, so a vertex is projected before the
                    // clipper's transform applies.
                    glLoadMatrixf(clipper_->projectionPosttransform());
                    glMultMatrixf(projection);
                } else {
                    glLoadMatrixf(projection);
                }
                info.viewTransform = NSEViewAffineTransformToView(*this, nullptr);
                double modelView[16];
                nseview::widen(info.viewTransform, modelView);
                glMatrixMode(GL_MODELVIEW);
                glLoadMatrixd(modelView);
                bool drawn = drawOpenGLSurfaceRect(drawnViewBounds);
                // The focus is released and the Quartz textures are deleted before the result is
                // checked, so a failed drawing cleans up as well.
                if (!unclipped) {
                    clipper_->unlockOpenGLFocus();
                    coreGLContext_ = context.get();
                }
                deleteQuartzTextures();
                if (!drawn) return DisplayFailed;
                if (!framebufferStable_) {
                    // This renderer loses the framebuffer between frames: keep a copy for the next pass.
                    if (!bufferTexture_) glGenTextures(1, &bufferTexture_);
                    if (bufferTexture_) {
                        glFlush();
                        glBindTexture(GL_TEXTURE_RECTANGLE, bufferTexture_);
                        // Without a restored frame the texture is defined anew at the viewport's
                        // size. After a restore its size already fits, so an unclipped pass
                        // overwrites all of it and a clipped pass only the parts it drew.
                        if (!restored) {
                            glCopyTexImage2D(
                                GL_TEXTURE_RECTANGLE, 0, GL_RGB, viewport[0], viewport[1], viewport[2], viewport[3], 0);
                        } else if (unclipped) {
                            glCopyTexSubImage2D(
                                GL_TEXTURE_RECTANGLE, 0, 0, 0, viewport[0], viewport[1], viewport[2], viewport[3]);
                        } else {
                            // Texture positions are relative to the viewport: a clip rectangle at
                            // x 50 with viewport x 20 is stored at texel 30 and read from
                            // framebuffer x 50.
                            for (const CGEBitmapRect& c : info.clipRects)
                                glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, GLint(c.x - viewport[0]),
                                    GLint(c.y - viewport[1]), GLint(c.x), GLint(c.y), GLsizei(c.width),
                                    GLsizei(c.height));
                        }
                        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
                    }
                }
                // Reached only after a successful drawing. The failing paths return earlier, so
                // they do not present a half-drawn frame.
                context->flush();
                return DisplayDrawn;
            }();
            context->unlock();
        }
    }
    // Nothing to display detaches the context, and so does a failure with no Quartz drawing behind
    // it. With Quartz available the context is left attached here, because the fall-back disables
    // the surface itself.
    if (isOpenGLContextAssociated_
        && (result == DisplayNothing || (result == DisplayFailed && !isQuartzBackingEnabled_)))
        disassociateOpenGLContext();
    return result;
}

bool NSEView::displayOpenGLSurfaceIfNeeded()
{
    if (isOpenGLSurfaceEnabled_) {
        Rect visible;
        // This call also compares the viewport with the previous one, so a moved or resized
        // visible part leads to a full redraw even when no rectangle was invalidated.
        if (isOpenGLSurfaceValid(&visible)) return true;
        if (plat::rectIsEmpty(visible)) return false;
        int result = displayOpenGLSurfaceAsNeededPass();
        // True means that the surface is up to date. Nothing to display gives false without a
        // fall-back, while a failed pass or a disabled surface goes on to Quartz.
        if (result == DisplayNothing) return false;
        if (result == DisplayDrawn) return true;
    }
    fallBackAfterFailedPass();
    return false;
}

bool NSEView::displayOpenGLSurface()
{
    // Unlike displayOpenGLSurfaceIfNeeded, this draws without looking at validity or at the
    // invalid list.
    if (isOpenGLSurfaceEnabled_) {
        int result = displayOpenGLSurfaceWholePass();
        if (result == DisplayNothing) return false;
        if (result == DisplayDrawn) return true;
    }
    fallBackAfterFailedPass();
    return false;
}

// Quartz draws instead, from the main thread.
void NSEView::fallBackAfterFailedPass()
{
    if (!isQuartzBackingEnabled_) return;
    // The main thread can draw the area before returning. Other threads hand the work over, and
    // the area is then only marked for display.
    if (plat::Thread::isMainThread())
        fallBackToQuartz();
    else
        performOnMain(&NSEView::delayedFallBackToQuartz);
}
