// Views: light rectangles inside a window, not toolkit widgets. A view draws into its window's
// backing store in its own coordinates (origin at the lower left of its bounds, or at the upper
// left when flipped), receives the events of its area, and passes what it does not handle up the
// responder chain (its superview, finally the window).
//
// Everything here is main-thread only except setNeedsDisplay/setNeedsDisplayInRect, which any
// thread may call: the rectangle is queued under a lock and taken into the window at the next
// display pass.
#pragma once

#include "platform/gl/OpenGLSurface.h"
#include "platform/gl/OpenGLView.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Responder.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

class Event;
class Window;
struct WindowToolkit;

// Posted (object: the view) when its frame changes, while postsFrameChangedNotifications is on.
inline constexpr const char* ViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";
// Posted (object: the view) when its place on the screen changes: its frame, an ancestor's
// frame, or its window's frame; only for views that post frame notifications.
// Posted (object: the view) when its bounds change, while postsBoundsChangedNotifications is on.
inline constexpr const char* ViewBoundsDidChangeNotification = "NSViewBoundsDidChangeNotification";
inline constexpr const char* ViewGlobalFrameDidChangeNotification = "NSViewGlobalFrameDidChangeNotification";

class View : public Responder, public OpenGLView {
    QUOR_OBJECT(View, Responder)
public:
    static Ref<View> create(Rect frame);

    Window* window() const { return window_; }
    View* superview() const { return superview_; }
    const std::vector<Ref<View>>& subviews() const { return subviews_; }
    // Adds `view` in front of the other subviews (taking it from where it was).
    void addSubview(View* view);
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;

    // MARK: Geometry
    Rect frame() const { return frame_; }
    void setFrame(Rect frame);
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);
    // Degrees, counter-clockwise about the frame's origin.
    double frameRotation() const { return frameRotation_; }
    void setFrameRotation(double degrees);
    // The bounds follow the frame's size until setBounds/setBoundsSize scales them.
    Rect bounds() const { return bounds_; }
    void setBounds(Rect bounds);
    void setBoundsOrigin(Point origin);
    void setBoundsSize(Size size);
    virtual bool isFlipped() const { return false; }
    virtual bool isOpaque() const { return false; }
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    // The part of the bounds that is not cut away by an ancestor's bounds (a bounding box when
    // views are rotated); empty for a hidden view.
    Rect visibleRect() const;

    // MARK: Conversions (null view: the window's base coordinates)
    AffineTransform transformToBase() const;
    Point convertPointToView(Point p, const View* view) const;
    Point convertPointFromView(Point p, const View* view) const;
    Size convertSizeToView(Size s, const View* view) const;
    Size convertSizeFromView(Size s, const View* view) const;
    Rect convertRectToView(Rect r, const View* view) const;
    Rect convertRectFromView(Rect r, const View* view) const;
    // The backing store has one pixel a point: these are the base conversions.
    Point convertPointToBacking(Point p) const { return convertPointToView(p, nullptr); }
    Point convertPointFromBacking(Point p) const { return convertPointFromView(p, nullptr); }
    Size convertSizeToBacking(Size s) const { return convertSizeToView(s, nullptr); }
    Size convertSizeFromBacking(Size s) const { return convertSizeFromView(s, nullptr); }
    Rect convertRectToBacking(Rect r) const { return convertRectToView(r, nullptr); }
    Rect convertRectFromBacking(Rect r) const { return convertRectFromView(r, nullptr); }

    // MARK: Display
    // Any thread. Rectangles in the view's coordinates; empty, null or non-finite ones are
    // ignored, huge ones are cut to the bounds.
    void setNeedsDisplay(bool flag);
    void setNeedsDisplayInRect(Rect rect);
    // Whether the view has rectangles waiting to be drawn.
    bool needsDisplay() const;
    // Draws the view's dirty part (display: all of it) into the backing store now, with what
    // lies behind it, and puts it on the screen.
    void display();
    void displayRect(Rect rect);
    void displayIfNeeded();
    // Draws `dirtyRect` (view coordinates) into the current graphics context, whose clip holds
    // only what is to be redrawn. Does nothing by default.
    virtual void drawRect(Rect dirtyRect);
    // The rectangles being drawn, in view coordinates (only during drawRect).
    std::vector<Rect> rectsBeingDrawn() const;

    // MARK: Events
    // The deepest visible view under `point` (in the superview's coordinates; for the content
    // view, the window's base coordinates), or null.
    virtual View* hitTest(Point point);
    virtual bool acceptsFirstResponder() const { return false; }
    // Scrolls the content under a drag outside the view, when an enclosing view can: passes the
    // question to the superview; answers whether anything scrolled (nothing does by default).
    virtual bool autoscroll(Event* event);

    // MARK: Tracking rectangles
    // The owner gets mouseEntered and mouseExited (events carrying the tag and `userData`) as the
    // pointer crosses the rectangle (view coordinates, fixed in the window when added: re-add it
    // after the view moves). `assumeInside` is the side the pointer is taken to be on now. The
    // owner is not retained. 0 without a window.
    int64_t addTrackingRect(Rect rect, Responder* owner, const Value& userData, bool assumeInside);
    void removeTrackingRect(int64_t tag);

    // MARK: Superview and window changes
    // Around addSubview and removeFromSuperview (a move between superviews is one change, with
    // the new superview); the base does nothing.
    virtual void viewWillMoveToSuperview(View* superview);
    virtual void viewDidMoveToSuperview();
    virtual void viewWillMoveToWindow(Window* window);
    virtual void viewDidMoveToWindow();
    virtual void viewWillStartLiveResize();
    virtual void viewDidEndLiveResize();
    bool inLiveResize() const;

    // MARK: OpenGL drawable
    // A view hosts an OpenGL context's drawable (`OpenGLContext::setView`): a surface the size
    // of its visible rectangle in the window (whole pixels). What the context has drawn when it
    // flushes (`flushBuffer`) is kept and shown by the window, below its backing store when
    // the context's surface order (235) is -1, else above it, opaque when the surface opacity
    // (236) is 1. Any thread may draw and flush; the window shows it from the main thread.
    double openGLViewWidth() const override;
    double openGLViewHeight() const override;
    OpenGLSurface* openGLViewSurface(const OpenGLPixelFormat& format) override;
    void openGLViewSurfaceFlushed(OpenGLContext& context, OpenGLSurface& surface) override;
    void openGLViewContextDetached(OpenGLContext& context) override;
    // The part of the window the drawable covers: the visible rectangle in base coordinates,
    // made integral (empty without a window). Computed on the main thread; other threads get the
    // value last computed there.
    Rect openGLDrawableRect() const;
    // Whether the window shows an OpenGL surface of the view now.
    bool isShowingOpenGLSurface() const;

    bool postsFrameChangedNotifications() const { return postsFrameChanged_; }
    void setPostsFrameChangedNotifications(bool flag) { postsFrameChanged_ = flag; }
    bool postsBoundsChangedNotifications() const { return postsBoundsChanged_; }
    void setPostsBoundsChangedNotifications(bool flag) { postsBoundsChanged_ = flag; }

    View() = default;

protected:
    ~View() override;
    // Whether the drawable's rectangle follows every global frame change, for contexts that
    // read it from other threads: true once the view has been given to a context. A subclass
    // that hands itself to one from a drawing thread answers true from the start, or that
    // context would find no rectangle computed yet.
    virtual bool hostsOpenGLDrawable() const { return glHosted_.load(std::memory_order_acquire); }

private:
    friend class Window;
    friend struct WindowToolkit;
    std::vector<Rect> takePendingRects(); // invalidation lock held
    void detachFromSuperview();
    AffineTransform transformToSuperview() const;
    void setWindowRecursively(Window* window);
    void frameChanged(bool sizeChanged);
    void globalFrameChanged();
    void drawTree(GraphicsContext& context, const std::vector<Rect>& dirtyInBase);
    void invalidateInWindow(Rect rectInView);

    Window* window_ = nullptr;
    View* superview_ = nullptr;
    std::vector<Ref<View>> subviews_;
    Rect frame_, bounds_;
    double frameRotation_ = 0;
    bool boundsFollowFrame_ = true;
    bool hidden_ = false;
    bool postsFrameChanged_ = true;
    bool postsBoundsChanged_ = true;
    bool hasPendingRects_ = false; // guarded by the invalidation lock
    std::vector<Rect> pendingRects_; // view coordinates, guarded by the invalidation lock
    const std::vector<Rect>* drawing_ = nullptr; // base-coordinate rectangles of the pass

    // The hosted OpenGL drawable and what it last showed, under glMutex_.
    mutable std::mutex glMutex_;
    mutable Rect glDrawableRect_; // last computed on the main thread
    mutable std::atomic<bool> glHosted_ { false }; // set by the first context's call, never cleared
    Ref<OpenGLSurface> glSurface_;
    const void* glSurfaceConfig_ = nullptr;
    Rect glSurfaceRect_; // base coordinates the surface was made for
    std::vector<uint8_t> glPixels_; // premultiplied BGRA, top row first
    std::vector<uint8_t> glSparePixels_; // the previous frame's buffer, read into next
    int32_t glPixelsWidth_ = 0, glPixelsHeight_ = 0;
    Rect glShownRect_; // base coordinates
    bool glShowing_ = false, glBelow_ = false, glOpaque_ = true;
    const OpenGLContext* glShownBy_ = nullptr;
    void showOpenGLChange(Rect baseRect);
};

} // namespace plat
