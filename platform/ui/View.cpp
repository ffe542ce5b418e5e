/*
 * Keeps the tree of views and their geometry, queues and draws their dirty areas, finds the view
 * under a point and holds the picture of a hosted OpenGL surface. A view that moves, hides or
 * leaves marks its old area dirty in the window while the old geometry still holds. Invalidation
 * from any thread only queues rectangles under ui::invalidationLock(); drawTree later goes down
 * the tree with dirty rectangles in base coordinates, the space through which conversions between
 * views also pass. The OpenGL state has its own lock, glMutex_, because drawing threads flush into
 * it while the main thread moves the view.
 */
#include "platform/ui/View.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/gl/OpenGLContext.h"
#include "platform/gl/OpenGLSurface.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Assert.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(View, "NSView")

namespace {

constexpr double kPi = 3.141592653589793;
// More pending rectangles than this are merged into their bounding box: a view invalidated
// piece by piece from many threads keeps a bounded list.
constexpr size_t kMaxPendingRects = 64;

// Replaces a rectangle that ui::rectIsUsable refuses with the zero rectangle, so that frame_ and
// bounds_ never hold one and the divisions in transformToSuperview work on usable sizes.
Rect usableRect(Rect r)
{
    if (!ui::rectIsUsable(r)) return Rect();
    return r;
}

Rect zeroIfNull(Rect r) { return rectIsNull(r) ? Rect() : r; }

} // namespace

Ref<View> View::create(Rect frame)
{
    auto view = make<View>();
    view->setFrame(frame);
    return view;
}

View::~View()
{
    // Other owners may keep a subview alive after this view is gone; its plain pointers back to
    // this view would then dangle.
    for (const Ref<View>& sub : subviews_) {
        sub->superview_ = nullptr;
        sub->setNextResponder(nullptr);
    }
}

void View::addSubview(View* view)
{
    QUOR_ASSERT_MAIN_THREAD("View::addSubview");
    // A view cannot hold itself or an ancestor: that would be a cycle of owners.
    if (!view || view == this || isDescendantOf(view)) return;
    // Detaching erases the old superview's reference, which may be the last one. This one keeps
    // the view alive until subviews_ holds it.
    Ref<View> keep(view);
    view->viewWillMoveToSuperview(this);
    // This also takes the view out of this very list when it is already a subview here, so adding
    // it again moves it to the front and does not list it twice.
    view->detachFromSuperview();
    subviews_.push_back(keep);
    view->superview_ = this;
    view->setNextResponder(this);
    // Detaching from a superview in a window has already set window_ to null, so even a move
    // within one window passes through null: the window hooks run once with null and once with the
    // window.
    if (view->window_ != window_) view->setWindowRecursively(window_);
    view->setNeedsDisplay(true);
    view->globalFrameChanged();
    view->viewDidMoveToSuperview();
}

void View::viewWillMoveToSuperview(View*) { }
void View::viewDidMoveToSuperview() { }

void View::removeFromSuperview()
{
    if (!superview_) return;
    Ref<View> keep(this);
    viewWillMoveToSuperview(nullptr);
    detachFromSuperview();
    viewDidMoveToSuperview();
}

void View::detachFromSuperview()
{
    View* super = superview_;
    if (!super) return;
    Ref<View> keep(this);
    // Has to come before superview_ and window_ are cleared: the conversion climbs the superviews
    // to find the area the view leaves behind.
    if (window_) window_->addDirtyRect(convertRectToView(bounds_, nullptr));
    auto& list = super->subviews_;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const Ref<View>& v) { return v.get() == this; }), list.end());
    superview_ = nullptr;
    setNextResponder(nullptr);
    Window* oldWindow = window_;
    if (oldWindow) {
        // The link to the old superview is cut by now, but the subtree below this view is still
        // whole, so a first responder deep inside it is found. The window takes its place before
        // the subtree loses its window_.
        auto* responder = dynamic_cast<View*>(oldWindow->firstResponder());
        if (responder && (responder == this || responder->isDescendantOf(this)))
            oldWindow->makeFirstResponder(oldWindow);
        setWindowRecursively(nullptr);
    }
}

bool View::isDescendantOf(const View* view) const
{
    // The climb starts at this view, so a view counts as its own descendant. A null argument gives
    // false.
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

// Runs the "will" hook on the way down and the "did" hook on the way back up, so a view's
// viewDidMoveToWindow finds the subviews already told of the window.
void View::setWindowRecursively(Window* window)
{
    Ref<View> keep(this);
    viewWillMoveToWindow(window);
    window_ = window;
    // Walks a copy, because the hooks are virtual and an override may add or remove subviews,
    // which would invalidate the iterators of the real list.
    for (const Ref<View>& sub : std::vector<Ref<View>>(subviews_)) sub->setWindowRecursively(window);
    viewDidMoveToWindow();
    if (window) setNeedsDisplay(true);
}

void View::viewWillMoveToWindow(Window*) { }
void View::viewDidMoveToWindow() { }
void View::viewWillStartLiveResize() { }
void View::viewDidEndLiveResize() { }
bool View::inLiveResize() const { return window_ && window_->inLiveResize(); }

// MARK: Geometry

void View::setFrame(Rect frame)
{
    frame = usableRect(frame);
    if (frame == frame_) return;
    // Converted before frame_ changes, so this is the old area; the new one is queued further
    // down.
    if (window_ && superview_) window_->addDirtyRect(convertRectToView(bounds_, nullptr));
    bool sized = frame.size != frame_.size;
    Size old = frame_.size;
    frame_ = frame;
    if (sized) {
        if (boundsFollowFrame_) {
            bounds_.size = frame.size;
        } else {
            // Scaled bounds keep their scale.
            if (old.width != 0) bounds_.size.width *= frame.size.width / old.width;
            // For example, a frame 100 high with bounds 50 high that grows to 200 gets bounds of
            // 50 * 200 / 100 = 100, still two superview units to one of its own. A side that was 0
            // has no scale to keep, so its bounds stay as they are.
            if (old.height != 0) bounds_.size.height *= frame.size.height / old.height;
        }
    }
    if (window_) setNeedsDisplay(true);
    frameChanged(sized);
}

void View::setFrameOrigin(Point origin) { setFrame(Rect(origin, frame_.size)); }
void View::setFrameSize(Size size) { setFrame(Rect(frame_.origin, size)); }

void View::setFrameRotation(double degrees)
{
    if (!ui::finite(degrees) || degrees == frameRotation_) return;
    if (window_ && superview_) window_->addDirtyRect(convertRectToView(bounds_, nullptr));
    frameRotation_ = degrees;
    if (window_) setNeedsDisplay(true);
    frameChanged(false);
}

void View::setBounds(Rect bounds)
{
    bounds = usableRect(bounds);
    bounds_ = bounds;
    // Bounds of exactly the frame's size make them follow the frame again, so moving only the
    // origin of unscaled bounds keeps them following. Any other size counts as a scale that
    // setFrame preserves.
    boundsFollowFrame_ = bounds.size == frame_.size;
    if (window_) setNeedsDisplay(true);
    if (postsBoundsChanged_)
        NotificationCenter::defaultCenter().postNotificationName(ViewBoundsDidChangeNotification, this);
    // New bounds shift or scale the subviews within the window although their own frames stay the
    // same.
    globalFrameChanged();
}

bool View::autoscroll(Event* event) { return superview_ && superview_->autoscroll(event); }

int64_t View::addTrackingRect(Rect rect, Responder* owner, const Value& userData, bool assumeInside)
{
    if (!window_) return 0;
    return window_->addTrackingRect(convertRectToView(rect, nullptr), owner, userData, assumeInside);
}

void View::removeTrackingRect(int64_t tag)
{
    if (window_) window_->removeTrackingRect(tag);
}

void View::setBoundsOrigin(Point origin) { setBounds(Rect(origin, bounds_.size)); }
void View::setBoundsSize(Size size) { setBounds(Rect(bounds_.origin, size)); }

void View::setHidden(bool hidden)
{
    if (hidden == hidden_) return;
    // Goes straight to the window and not through the view's queue: once hidden_ is set,
    // visibleRect is empty and invalidateInWindow would drop the rectangle.
    if (hidden && window_) window_->addDirtyRect(convertRectToView(bounds_, nullptr));
    hidden_ = hidden;
    if (!hidden && window_) setNeedsDisplay(true);
}

bool View::isHiddenOrHasHiddenAncestor() const
{
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

AffineTransform View::transformToSuperview() const
{
    // Bounds 200 wide in a frame 100 wide give a scale of 0.5. With the frame at x = 10 and the
    // bounds at 0, the view's x = 40 becomes 40 * 0.5 + 10 = 30 in the superview. Zero-sized
    // bounds use 1 to avoid dividing by zero.
    double sx = bounds_.size.width != 0 ? frame_.size.width / bounds_.size.width : 1;
    double sy = bounds_.size.height != 0 ? frame_.size.height / bounds_.size.height : 1;
    bool superFlipped = superview_ && superview_->isFlipped();
    AffineTransform t;
    // The y axis is mirrored only when the view and its superview disagree about flipping. With
    // bounds 0 to 100 and a scale of 0.5, y = 20 then becomes (0 + 100) * 0.5 - 20 * 0.5 = 40
    // above the frame's origin, not 10.
    if (isFlipped() == superFlipped)
        t = { sx, 0, 0, sy, -bounds_.origin.x * sx, -bounds_.origin.y * sy };
    else
        t = { sx, 0, 0, -sy, -bounds_.origin.x * sx, (bounds_.origin.y + bounds_.size.height) * sy };
    // The rotation comes after scaling and before the move to the frame's origin, which makes that
    // origin the pivot.
    if (frameRotation_ != 0) t = transformConcat(t, transformMakeRotation(frameRotation_ * kPi / 180));
    return transformConcat(t, transformMakeTranslation(frame_.origin.x, frame_.origin.y));
}

AffineTransform View::transformToBase() const
{
    AffineTransform t = transformToSuperview();
    // Appends the superviews from the nearest outwards, the order in which a point passes through
    // them. Nothing is cached, so each conversion costs a climb to the top.
    for (const View* s = superview_; s; s = s->superview_) t = transformConcat(t, s->transformToSuperview());
    return t;
}

// Goes up to base coordinates and down again through the inverse of the other view's transform.
// Base is simply the top of each view's own tree, so the result means something only when both
// views share a window.
Point View::convertPointToView(Point p, const View* view) const
{
    Point base = pointApplyTransform(p, transformToBase());
    return view ? pointApplyTransform(base, transformInvert(view->transformToBase())) : base;
}

Point View::convertPointFromView(Point p, const View* view) const
{
    Point base = view ? pointApplyTransform(p, view->transformToBase()) : p;
    return pointApplyTransform(base, transformInvert(transformToBase()));
}

Size View::convertSizeToView(Size s, const View* view) const
{
    Size base = sizeApplyTransform(s, transformToBase());
    Size out = view ? sizeApplyTransform(base, transformInvert(view->transformToBase())) : base;
    // A flip has a negative y scale, which would turn a height negative.
    return Size(std::fabs(out.width), std::fabs(out.height));
}

Size View::convertSizeFromView(Size s, const View* view) const
{
    Size base = view ? sizeApplyTransform(s, view->transformToBase()) : s;
    Size out = sizeApplyTransform(base, transformInvert(transformToBase()));
    return Size(std::fabs(out.width), std::fabs(out.height));
}

Rect View::convertRectToView(Rect r, const View* view) const
{
    Rect base = rectApplyTransform(r, transformToBase());
    return view ? rectApplyTransform(base, transformInvert(view->transformToBase())) : base;
}

Rect View::convertRectFromView(Rect r, const View* view) const
{
    Rect base = view ? rectApplyTransform(r, view->transformToBase()) : r;
    return rectApplyTransform(base, transformInvert(transformToBase()));
}

Rect View::visibleRect() const
{
    if (isHiddenOrHasHiddenAncestor()) return Rect();
    Rect inBase = rectApplyTransform(bounds_, transformToBase());
    // The clipping is done in base coordinates, where the bounds of all the ancestors can be
    // compared, and stops as soon as nothing is left.
    for (const View* a = superview_; a && !rectIsNull(inBase); a = a->superview_)
        inBase = rectIntersection(inBase, rectApplyTransform(a->bounds_, a->transformToBase()));
    if (rectIsNull(inBase) || rectIsEmpty(inBase)) return Rect();
    // With rotation, going to base and back through bounding boxes can make the rectangle larger
    // than the bounds, so it is cut to them once more.
    Rect mine = rectIntersection(rectApplyTransform(inBase, transformInvert(transformToBase())), bounds_);
    return zeroIfNull(mine);
}

// MARK: Display

std::vector<Rect> View::takePendingRects()
{
    std::vector<Rect> rects = std::move(pendingRects_);
    // A moved-from vector is valid but its contents are unspecified; clearing it makes sure the
    // queue starts empty.
    pendingRects_.clear();
    hasPendingRects_ = false;
    return rects;
}

void View::setNeedsDisplay(bool flag)
{
    if (!flag) {
        // Drops only what this view has queued. Areas already handed to the window with
        // addDirtyRect stay dirty.
        std::lock_guard lock(ui::invalidationLock());
        pendingRects_.clear();
        hasPendingRects_ = false;
        return;
    }
    // The whole view, whatever its bounds are when the pass comes: the infinite rectangle is cut
    // to the bounds then (reading the bounds here would race with the main thread).
    setNeedsDisplayInRect(rectInfinite());
}

void View::setNeedsDisplayInRect(Rect rect)
{
    if (!rectIsInfinite(rect) && (!ui::rectIsUsable(rect) || rectIsEmpty(rect))) return;
    {
        std::lock_guard lock(ui::invalidationLock());
        // With 64 rectangles waiting, the next call folds all 65 into one box and the list grows
        // from 1 again. The box may cover clean area, which costs some drawing but loses no
        // invalidation.
        if (pendingRects_.size() >= kMaxPendingRects) {
            Rect all = rect;
            for (const Rect& r : pendingRects_) all = rectUnion(all, r);
            pendingRects_.assign(1, all);
        } else {
            pendingRects_.push_back(rect);
        }
        hasPendingRects_ = true;
    }
    ui::noteInvalidation();
}

bool View::needsDisplay() const
{
    std::lock_guard lock(ui::invalidationLock());
    return hasPendingRects_;
}

void View::invalidateInWindow(Rect rectInView)
{
    if (!window_) return;
    Rect visible = visibleRect();
    // The infinite rectangle from setNeedsDisplay becomes the visible part here, on the bounds of
    // this moment. Clipping also keeps a view that hangs over its superview's edge from dirtying
    // what lies beyond it.
    Rect r = rectIsInfinite(rectInView) ? visible : rectIntersection(rectInView, visible);
    if (rectIsNull(r) || rectIsEmpty(r)) return;
    window_->addDirtyRect(convertRectToView(r, nullptr));
}

void View::display() { displayRect(bounds_); }

void View::displayRect(Rect rect)
{
    setNeedsDisplayInRect(rect);
    displayIfNeeded();
}

void View::displayIfNeeded()
{
    if (!window_) return;
    // Drawing runs drawRect overrides, which may take the view out of its window or let go of the
    // window; the reference keeps it valid for the flush.
    Ref<Window> keep(window_);
    keep->displayIfNeeded();
    keep->flushWindow();
}

void View::drawRect(Rect) { }

std::vector<Rect> View::rectsBeingDrawn() const
{
    std::vector<Rect> rects;
    // drawing_ is set only while drawTree is inside drawRect; at other times the answer is an
    // empty list.
    if (!drawing_) return rects;
    AffineTransform fromBase = transformInvert(transformToBase());
    for (const Rect& r : *drawing_) rects.push_back(rectIntersection(rectApplyTransform(r, fromBase), bounds_));
    return rects;
}

void View::drawTree(GraphicsContext& context, const std::vector<Rect>& dirtyInBase)
{
    if (hidden_) return;
    Rect visible = visibleRect();
    // The subviews are skipped as well, which loses nothing since their visible parts are clipped
    // to this view's bounds.
    if (rectIsEmpty(visible)) return;
    AffineTransform toBase = transformToBase();
    Rect visibleInBase = rectApplyTransform(visible, toBase);
    std::vector<Rect> rects;
    for (const Rect& d : dirtyInBase) {
        Rect i = rectIntersection(d, visibleInBase);
        if (!rectIsNull(i) && !rectIsEmpty(i)) rects.push_back(i);
    }
    if (rects.empty()) return;
    Ref<View> keep(this);
    Rect dirtyInView = rectNull();
    AffineTransform fromBase = transformInvert(toBase);
    // drawRect gets a single bounding box: dirty areas (0,0,10,10) and (50,0,10,10) in an unscaled
    // view at the base origin arrive as (0,0,60,10). rectsBeingDrawn still gives the two
    // separately.
    for (const Rect& r : rects) dirtyInView = rectUnion(dirtyInView, rectApplyTransform(r, fromBase));
    dirtyInView = zeroIfNull(rectIntersection(dirtyInView, visible));
    context.saveGState();
    // These rectangles are in base coordinates, so they must be clipped before the view's
    // transform is applied; the visible rectangle is in view coordinates and is clipped after it.
    context.clipToRects(rects);
    context.concatCTM(toBase);
    context.clipToRect(visible);
    {
        CurrentGraphicsContextScope scope(&context);
        setCurrentGraphicsContextFlipped(isFlipped());
        // Points at the local list, so it has to be reset before this call returns.
        drawing_ = &rects;
        drawRect(dirtyInView);
        drawing_ = nullptr;
    }
    // Restored before the subviews draw, since each of them applies its full transform to base and
    // must not start from this view's.
    context.restoreGState();
    // Later subviews draw over earlier ones. The list is copied because a drawRect override may
    // change it, and passing on the narrowed rectangles keeps the subviews inside this view's
    // visible part.
    for (const Ref<View>& sub : std::vector<Ref<View>>(subviews_)) sub->drawTree(context, rects);
}

// MARK: Events

View* View::hitTest(Point point)
{
    if (hidden_) return nullptr;
    // The result is in this view's coordinates, which is what each subview expects as its
    // superview's.
    Point p = pointApplyTransform(point, transformInvert(transformToSuperview()));
    // Tested before the subviews, so a part of a subview outside these bounds cannot be hit.
    if (!rectContainsPoint(rectStandardize(bounds_), p)) return nullptr;
    // Backwards, because the last subview is in front.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(p)) return hit;
    return this;
}

// MARK: Notifications

void View::frameChanged(bool)
{
    if (postsFrameChanged_)
        NotificationCenter::defaultCenter().postNotificationName(ViewFrameDidChangeNotification, this);
    globalFrameChanged();
}

void View::globalFrameChanged()
{
    if (!window_) return;
    // A context drawing from another thread sizes its surface by the value computed here; views
    // without one skip the conversion.
    if (hostsOpenGLDrawable()) (void)openGLDrawableRect();
    if (postsFrameChanged_)
        NotificationCenter::defaultCenter().postNotificationName(ViewGlobalFrameDidChangeNotification, this);
    // The walk goes on below a view that posts nothing, as its subviews may. It uses a copy, since
    // observers may change the tree.
    for (const Ref<View>& sub : std::vector<Ref<View>>(subviews_)) sub->globalFrameChanged();
}

} // namespace plat

namespace plat {

Rect View::openGLDrawableRect() const
{
    // The lock is not recursive and isFlipped overrides run under it through the conversions, so
    // such an override must not call the view's OpenGL methods.
    std::lock_guard lock(glMutex_);
    if (Thread::isMainThread()) {
        Rect r;
        if (window_) {
            r = convertRectToView(visibleRect(), nullptr);
            r = rectIsNull(r) || rectIsEmpty(r) || !ui::rectIsUsable(r) ? Rect() : rectIntegral(r);
        }
        glDrawableRect_ = r;
    }
    return glDrawableRect_;
}

double View::openGLViewWidth() const
{
    // From here on globalFrameChanged recomputes the drawable's rectangle on each change. The
    // store pairs with the acquiring load in hostsOpenGLDrawable.
    glHosted_.store(true, std::memory_order_release);
    return openGLDrawableRect().size.width;
}

double View::openGLViewHeight() const
{
    glHosted_.store(true, std::memory_order_release);
    return openGLDrawableRect().size.height;
}

OpenGLSurface* View::openGLViewSurface(const OpenGLPixelFormat& format)
{
    glHosted_.store(true, std::memory_order_release);
    // Fetched before locking, because openGLDrawableRect takes glMutex_ itself.
    Rect r = openGLDrawableRect();
    std::lock_guard lock(glMutex_);
    if (rectIsEmpty(r)) {
        glSurface_ = nullptr;
        return nullptr;
    }
    auto w = int32_t(r.size.width), h = int32_t(r.size.height);
    // A view that only moves keeps its surface; a new size or pixel format config needs another
    // one.
    if (!glSurface_ || glSurface_->width() != w || glSurface_->height() != h || glSurfaceConfig_ != format.config()) {
        glSurface_ = OpenGLSurface::create(w, h, &format);
        glSurfaceConfig_ = glSurface_ ? format.config() : nullptr;
    }
    glSurfaceRect_ = r;
    // The view keeps the owning reference, and a later call may replace the surface.
    return glSurface_.get();
}

void View::openGLViewSurfaceFlushed(OpenGLContext& context, OpenGLSurface& surface)
{
    int32_t order = 1, opacity = 1;
    context.getValues(&order, kOpenGLCPSurfaceOrder);
    context.getValues(&opacity, kOpenGLCPSurfaceOpacity);
    // Read into the spare buffer (kept from the last flush, so no allocation and clearing of
    // megabytes per frame), then swap it in.
    std::vector<uint8_t> pixels;
    {
        // The lock is held only for the swap, so the slow read of the pixels does not hold up the
        // main thread.
        std::lock_guard lock(glMutex_);
        pixels.swap(glSparePixels_);
    }
    // Four bytes a pixel, so 1920 by 1080 takes 8,294,400. Widening before multiplying avoids
    // overflow in 32 bits.
    size_t size = size_t(surface.width()) * size_t(surface.height()) * 4;
    if (pixels.size() != size) pixels.resize(size);
    // When the read fails, the last picture stays on show.
    if (!surface.readPixels(pixels.data(), size_t(surface.width()) * 4)) return;
    Rect changed;
    {
        std::lock_guard lock(glMutex_);
        Rect old = glShowing_ ? glShownRect_ : Rect();
        // The buffer on show becomes the spare. The first flush allocates one buffer, the second
        // allocates another, and from the third on the two alternate while the size stays the
        // same.
        glSparePixels_.swap(glPixels_);
        glPixels_ = std::move(pixels);
        glPixelsWidth_ = surface.width();
        glPixelsHeight_ = surface.height();
        glShownRect_ = Rect(glSurfaceRect_.origin, Size(surface.width(), surface.height()));
        glShowing_ = true;
        glBelow_ = order == -1;
        glOpaque_ = opacity == 1;
        glShownBy_ = &context;
        // Covers the old place as well as the new: a picture moving from x 0..100 to 50..150
        // redraws 0..150, so nothing stale remains.
        changed = rectIsEmpty(old) ? glShownRect_ : rectUnion(old, glShownRect_);
    }
    // Called after unlocking, since on the main thread this goes directly into the window, which
    // may ask for state guarded by glMutex_.
    showOpenGLChange(changed);
}

void View::openGLViewContextDetached(OpenGLContext& context)
{
    Rect changed;
    {
        std::lock_guard lock(glMutex_);
        // A context detached after another one has flushed here must not take away the other's
        // picture.
        if (!glShowing_ || glShownBy_ != &context) return;
        glShowing_ = false;
        glShownBy_ = nullptr;
        glPixels_.clear();
        glSparePixels_.clear();
        changed = glShownRect_;
    }
    showOpenGLChange(changed);
}

bool View::isShowingOpenGLSurface() const
{
    std::lock_guard lock(glMutex_);
    return glShowing_;
}

// The window puts the area on the screen from the main thread; drawing threads hand it over
// without waiting (the view may be gone by then).
void View::showOpenGLChange(Rect baseRect)
{
    if (rectIsEmpty(baseRect)) return;
    // Looks up window_ when it runs on the main thread, not when the flush happened, so a view
    // that has left its window by then shows nothing.
    auto show = [baseRect](View* view) {
        if (Window* window = view->window_) window->openGLSurfaceChanged(baseRect);
    };
    if (Thread::isMainThread()) {
        show(this);
        return;
    }
    WeakRef<View> weak(this);
    Thread::performOnMainThread(
        [weak, show] {
            if (Ref<View> view = weak.lock()) show(view.get());
        },
        false);
}

} // namespace plat
