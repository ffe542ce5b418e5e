/*
 * Draws a view through one hook, drawQuartzRect, and keeps transparent child windows lying exactly
 * over that view. A drawing pass marks the same rectangles in each layer's hosted view and
 * displays it at once, so view and overlays change together. Frame, bounds and window-move
 * notifications clear geometryValid_, and one synchronisation, delayed or forced by the next
 * drawing, sets it again. Layers are attached as child windows only while the view is in a window,
 * so the observers and the attachment are taken down before a move and rebuilt after it. A hosted
 * drawing view sends its drawing back to the parent through a selector.
 */
#include "deckcore/render/KXQuartzOpenGLView.h"

#include "basekit/views/NSView+NSEViewPartial.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/util/system/KXSystem.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <epoxy/gl.h>

using plat::Rect;

// The delayed synchronisation is performed by name, so the string registered here must stay
// identical to the one in synchronizeSelector(); otherwise the request finds no method.
QUOR_DEFINE_CLASS(KXQuartzOpenGLView, "KXQuartzOpenGLView", [](plat::Class& c) {
    c.method("KXQuartzOpenGLView_synchronizeWindowLayersGeometry",
        &KXQuartzOpenGLView::KXQuartzOpenGLView_synchronizeWindowLayersGeometry);
})
QUOR_DEFINE_CLASS(KXQuartzOpenGLView_KXFlippingView, "KXQuartzOpenGLView_KXFlippingView")
QUOR_DEFINE_CLASS(KXQuartzOpenGLView_KXWindowLayerDrawingView, "KXQuartzOpenGLView_KXWindowLayerDrawingView")

namespace {

// Scheduling and cancelling both take the selector from here, which keeps the two requests
// matching.
const plat::Sel& synchronizeSelector()
{
    static const plat::Sel sel("KXQuartzOpenGLView_synchronizeWindowLayersGeometry");
    return sel;
}

// A rectangle with no width or no height counts too, so a pass over {10, 10, 0, 50} draws nothing
// of the view itself.
bool rectIsZeroOrEmpty(const Rect& r) { return plat::rectIsNull(r) || plat::rectIsEmpty(r); }

} // namespace

// MARK: Making

plat::Ref<KXQuartzOpenGLView> KXQuartzOpenGLView::create(Rect frame)
{
    // The set-up is a separate virtual call because a constructor can't reach a subclass's
    // override. A view that is only made, without initWithFrame, has neither its frame nor its
    // Quartz backing.
    auto view = plat::make<KXQuartzOpenGLView>();
    view->initWithFrame(frame);
    return view;
}

void KXQuartzOpenGLView::initWithFrame(Rect frame)
{
    setFrame(frame);
    setQuartzBackingEnabled(true);
    setDisablesOpenGLSurfaceInLiveResize(true);
    setOpenGLRendererMinVideoMemory(MinVideoMemory);
}

KXQuartzOpenGLView::~KXQuartzOpenGLView()
{
    // A layer that outlives the view (its window keeps it) must never call back into it.
    for (const plat::Ref<plat::Window>& layer : windowLayers_)
        if (auto* drawing = dynamic_cast<KXQuartzOpenGLView_KXWindowLayerDrawingView*>(viewForWindowLayer(layer.get())))
            drawing->clearParentView();
    // Ends the geometry and window-move observations, which are registered with this view as the
    // observer.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

plat::Ref<NSEOpenGLContext> KXQuartzOpenGLView::createDefaultOpenGLContext() const
{
    plat::Ref<NSEOpenGLContext> context = NSEView::createDefaultOpenGLContext();
    // Without a context there is nothing to configure, and the caller gets the null reference
    // back.
    if (!context) return context;
    // Behind the window: the Quartz surface is cleared over it where the surface shows.
    const int32_t order = -1, swapInterval = 1;
    context->setValues(&order, plat::kOpenGLCPSurfaceOrder);
    context->setValues(&swapInterval, plat::kOpenGLCPSwapInterval);
    return context;
}

// MARK: Drawing

void KXQuartzOpenGLView::drawQuartzRect(Rect) { }

void KXQuartzOpenGLView::drawQuartzSurfaceRect(Rect rect)
{
    // While the OpenGL surface is shown, the content arrives through
    // drawOpenGLSurfaceQuartzTextureRect instead; without this test it would be drawn a second
    // time, on the Quartz surface.
    if (!isOpenGLSurfaceDisplayed()) drawQuartzRect(rect);
}

bool KXQuartzOpenGLView::drawOpenGLSurfaceQuartzTextureRect(Rect rect)
{
    drawQuartzRect(rect);
    return true;
}

void KXQuartzOpenGLView::drawRect(Rect rect)
{
    if (!rectIsZeroOrEmpty(rect)) {
        // Holds only for the length of the base class pass and is reset before the layers are
        // shown, so code run from a layer's own drawing reads the zero rectangle.
        rectBeingDrawn_ = rect;
        NSEView::drawRect(rect);
        rectBeingDrawn_ = Rect();
    }
    // Even an empty pass shows the layers: they may have work of their own pending.
    displayWindowLayers();
}

void KXQuartzOpenGLView::displayWindowLayers()
{
    plat::Window* w = window();
    if (!w || windowLayers_.empty()) return;
    // Displaying a layer runs drawing code of the hosted views, which may drop the last outside
    // reference to this view; the local reference keeps it alive until the loop is done.
    plat::Ref<KXQuartzOpenGLView> keep(this);
    // The view and its overlays reach the screen together.
    w->disableScreenUpdatesUntilFlush();
    // Drawing doesn't wait for the delayed synchronisation: a layer shown with old geometry would
    // lag one turn behind the view. The call also cancels the pending request.
    if (!geometryValid_) KXQuartzOpenGLView_synchronizeWindowLayersGeometry();
    // The hosted views have the view's bounds: the rectangles need no conversion.
    std::vector<Rect> rects = rectsBeingDrawn();
    // The loop runs over a copy, because drawing may add or remove layers and so change
    // windowLayers_. The copy's references also keep a layer removed meanwhile alive until its
    // turn is over.
    for (const plat::Ref<plat::Window>& layer : std::vector(windowLayers_)) {
        plat::View* hosted = viewForWindowLayer(layer.get());
        auto* surfaces = dynamic_cast<NSEView*>(hosted);
        for (const Rect& r : rects) {
            // A hosted view that shows an OpenGL surface redraws it in its own pass only when
            // the surface is marked too.
            if (surfaces) surfaces->setNeedsDisplayOpenGLSurfaceInRect(r);
            if (hosted) hosted->setNeedsDisplayInRect(r);
        }
        // Displays now rather than on a later turn, while the screen updates of the parent window
        // are still held back.
        layer->displayIfNeeded();
    }
}

// MARK: Invalidation

void KXQuartzOpenGLView::setNeedsDisplayInViewLayerRect(Rect rect) { setNeedsDisplayOpenGLSurfaceInRect(rect); }

void KXQuartzOpenGLView::setNeedsDisplayInRectInWindowLayer(Rect rect, plat::Window* layer)
{
    // Outside a window the layers have no valid place, and moving into one synchronises them
    // afresh.
    if (!window()) return;
    if (!geometryValid_ && !windowLayers_.empty()) KXQuartzOpenGLView_synchronizeWindowLayersGeometry();
    // An NSEView is marked through its OpenGL surface call, a plain view through the ordinary one;
    // a null or empty layer has no hosted view and falls through both branches.
    if (auto* hosted = dynamic_cast<NSEView*>(viewForWindowLayer(layer)))
        hosted->setNeedsDisplayOpenGLSurfaceInRect(rect);
    else if (plat::View* plain = viewForWindowLayer(layer))
        plain->setNeedsDisplayInRect(rect);
}

void KXQuartzOpenGLView::setNeedsQuorDisplayInRegion(const KXRegion& region)
{
    // A region that yields no approximation marks nothing, rather than the whole view.
    std::optional<std::vector<Rect>> rects = region.rectApproximation();
    if (!rects) return;
    for (const Rect& r : *rects) setNeedsDisplayOpenGLSurfaceInRect(r);
}

// MARK: Window layers

plat::Window* KXQuartzOpenGLView::addWindowLayerWithView(plat::View* view)
{
    if (!view) return nullptr;
    // The one-point size is a placeholder; synchronizeGeometryOfWindowLayer gives the window its
    // real frame once the view is in a window.
    plat::Ref<plat::Window> layer = plat::Window::create(Rect(0, 0, 1, 1), plat::WindowStyle::Borderless);
    if (!layer) return nullptr;
    plat::Ref<KXQuartzOpenGLView> keep(this);
    // The reference in windowLayers_ owns the window, so closing it must not release it as well.
    layer->setReleasedWhenClosed(false);
    layer->setOpaque(false);
    layer->setBackgroundColor(plat::Color::clear());
    layer->setIgnoresMouseEvents(true);
    // The hosted view sits inside a content view of its own, whose flippedness and bounds can
    // imitate the superview's coordinates. viewForWindowLayer relies on the hosted view being its
    // first subview.
    auto content = plat::make<KXQuartzOpenGLView_KXFlippingView>();
    content->setFrame(Rect(0, 0, 1, 1));
    layer->setContentView(content.get());
    content->addSubview(view);
    // Stored before the window test, so that a layer added outside a window is found by
    // viewDidMoveToWindow later. The list owns the layer; the caller receives a plain pointer that
    // is good until the layer is removed or the view goes.
    windowLayers_.push_back(layer);
    plat::Window* w = window();
    // Out of a window, the layer becomes a child window when the view moves into one.
    if (!w) return layer.get();
    // The first layer in a window starts the observation, and later ones share it. A second
    // registration would deliver each change twice.
    if (!observesViewGeometry_) {
        addViewGeometryObserversStartingFromView(this);
        if (!observesWindowMove_) {
            plat::WeakRef<KXQuartzOpenGLView> weak(this);
            windowMoveToken_ = plat::NotificationCenter::defaultCenter().addObserver(
                this,
                [weak](const plat::Notification&) {
                    if (plat::Ref<KXQuartzOpenGLView> v = weak.lock()) v->windowDidMoveDuringChildAddition();
                },
                plat::WindowDidMoveNotification, w);
            observesWindowMove_ = true;
        }
    }
    // A second layer added while the geometry waits for its synchronisation gets it then.
    if (geometryValid_ || windowLayers_.size() == 1) {
        // For a sole layer the flag may be left false by an earlier layer whose removal cancelled
        // the delayed request. Nothing would then synchronise it, so its geometry is set directly.
        synchronizeGeometryOfWindowLayer(layer.get(), windowLayerGeometry());
        geometryValid_ = true;
    }
    // Attached only after the geometry step, so that the layer doesn't appear at its one-point
    // placeholder frame.
    w->addChildWindow(layer.get(), plat::WindowOrderingMode::Above);
    return layer.get();
}

plat::Window* KXQuartzOpenGLView::addWindowLayerWithDrawingSelector(plat::Sel selector)
{
    auto drawing = KXQuartzOpenGLView_KXWindowLayerDrawingView::create(frame(), this, selector);
    // A null view means that the selector is empty or the receiver has no such method; no window
    // is made then.
    if (!drawing) return nullptr;
    return addWindowLayerWithView(drawing.get());
}

void KXQuartzOpenGLView::removeWindowLayer(plat::Window* layer)
{
    auto it = std::find_if(
        windowLayers_.begin(), windowLayers_.end(), [&](const plat::Ref<plat::Window>& w) { return w.get() == layer; });
    // Also the way out for a null pointer and for a layer that was removed before.
    if (it == windowLayers_.end()) return;
    // Holds the window to the end of the method, past the erase that drops the list's own
    // reference.
    plat::Ref<plat::Window> keep = *it;
    // Out before it stops being a child: an overlay that is no longer one would otherwise reach
    // the screen as a window of its own for a moment.
    layer->orderOut();
    if (plat::Window* w = window()) {
        w->removeChildWindow(layer);
        // Counted before the erase, so 1 means that this is the last layer and nothing is left to
        // keep in place.
        if (windowLayers_.size() == 1) {
            removeViewGeometryObservers();
            cancelDelayedSynchronization();
        }
    }
    windowLayers_.erase(std::find_if(windowLayers_.begin(), windowLayers_.end(),
        [&](const plat::Ref<plat::Window>& w) { return w.get() == layer; }));
}

std::vector<plat::Window*> KXQuartzOpenGLView::windowLayers() const
{
    // The pointers in the result own nothing; the view's list keeps the windows alive.
    std::vector<plat::Window*> list;
    for (const plat::Ref<plat::Window>& w : windowLayers_) list.push_back(w.get());
    return list;
}

plat::View* KXQuartzOpenGLView::viewForWindowLayer(plat::Window* layer)
{
    if (!layer || !layer->contentView() || layer->contentView()->subviews().empty()) return nullptr;
    return layer->contentView()->subviews().front().get();
}

// MARK: Geometry

KXQuartzOpenGLView::WindowLayerGeometry KXQuartzOpenGLView::windowLayerGeometry() const
{
    WindowLayerGeometry g;
    plat::Window* w = window();
    // Outside a window the result is the default geometry with empty rectangles, which is why
    // callers test the window first.
    if (!w) return g;
    // Only the visible part is covered, so a view clipped by a scroll view gets a layer of the
    // clipped size. A null target means window coordinates.
    Rect visible = convertRectToView(visibleRect(), nullptr);
    if (plat::rectIsNull(visible)) visible = Rect();
    g.contentRect = Rect(w->convertBaseToScreen(visible.origin), visible.size);
    // The superview's coordinates in the window, moved so that the visible part starts at 0.
    plat::AffineTransform t
        = superview() ? NSEViewAffineTransformToView(*superview(), nullptr) : plat::AffineTransform();
    double m11 = t.a, m12 = t.b, m21 = t.c, m22 = t.d;
    double tX = t.tx - visible.origin.x, tY = t.ty - visible.origin.y;
    double width = visible.size.width, height = visible.size.height;
    // A negative determinant means that the superview's coordinates are mirrored against the
    // window's. With m11 = 1, m22 = -1 and no shear the test is -1 < 0, hence flipped.
    g.contentViewFlipped = m11 * m22 < m12 * m21;
    if (g.contentViewFlipped) {
        // The mirroring is taken out of the matrix, since the content view's flipped flag supplies
        // it; left in, it would spoil the rotation and the origin below.
        m12 = -m12;
        m22 = -m22;
        tY = height - tY;
    }
    // A quarter turn, with m12 = 1 and m22 = 0, gives 90 degrees; without rotation m12 is 0 and
    // the angle is 0.
    g.contentViewBoundsRotation = std::atan2(m12, m22) * 180 / M_PI;
    double sx = std::hypot(m11, m21), sy = std::hypot(m12, m22);
    // A degenerate transform (a zero scale) leaves the content unscaled rather than infinite.
    if (!(sx > 0)) sx = 1;
    if (!(sy > 0)) sy = 1;
    // Take a flipped superview with its top at window height 600 and a visible part at (100, 200),
    // 300 by 150. Then tX = -100 and tY = 400, which the flip turns into 150 - 400 = -250. The
    // bounds are (100, 250, 300, 150), the place of that part in the superview. At a scale of 2
    // the size halves to 150 by 75.
    g.contentViewBounds = Rect(-tX / sx, -tY / sy, width / sx, height / sy);
    return g;
}

void KXQuartzOpenGLView::synchronizeGeometryOfWindowLayer(plat::Window* layer, const WindowLayerGeometry& g)
{
    // The geometry describes the content area, so it is converted to a window frame first.
    layer->setFrame(layer->frameRectForContent(g.contentRect), false);
    if (auto* content = dynamic_cast<KXQuartzOpenGLView_KXFlippingView*>(layer->contentView())) {
        content->setFlipped(g.contentViewFlipped);
        content->setBounds(g.contentViewBounds);
        content->setBoundsRotation(g.contentViewBoundsRotation);
    }
    if (plat::View* hosted = viewForWindowLayer(layer)) {
        // The content view now has the superview's coordinates, so the view's own frame fits
        // without conversion. Rotation is set on its own, and the bounds are therefore the
        // unrotated ones.
        hosted->setFrame(frame());
        hosted->setFrameRotation(frameRotation());
        hosted->setBounds(NSEViewUnrotatedBounds(*this));
    }
}

void KXQuartzOpenGLView::KXQuartzOpenGLView_synchronizeWindowLayersGeometry()
{
    // Reached both directly and as a delayed call, so the view holds itself while foreign windows
    // and views are changed.
    plat::Ref<KXQuartzOpenGLView> keep(this);
    ++synchronizations_;
    WindowLayerGeometry g = windowLayerGeometry();
    for (const plat::Ref<plat::Window>& layer : std::vector(windowLayers_))
        synchronizeGeometryOfWindowLayer(layer.get(), g);
    geometryValid_ = true;
    // A direct call makes a waiting request pointless; left in place, it would synchronise again
    // on the next turn.
    cancelDelayedSynchronization();
}

void KXQuartzOpenGLView::cancelDelayedSynchronization()
{
    // Names the same target, selector and empty argument as the request made in
    // viewDidChangeGeometry, so that the two match.
    plat::Thread::cancelPreviousPerformRequests(this, synchronizeSelector(), plat::Value());
}

void KXQuartzOpenGLView::viewDidChangeGeometry()
{
    // A burst of frame and bounds changes costs one synchronisation, on the next turn.
    if (!geometryValid_) return;
    // The cleared flag also marks a request as pending. Of three changes in one turn, the first
    // schedules the synchronisation and the other two return above.
    geometryValid_ = false;
    plat::Thread::performAfterDelay(this, synchronizeSelector(), plat::Value(), 0);
}

// Runs once per stay in a window: it drops its own observer, then places the layers anew from the
// window's current position.
void KXQuartzOpenGLView::windowDidMoveDuringChildAddition()
{
    // After the first move the layers follow their parent window by themselves.
    if (windowMoveToken_) plat::NotificationCenter::defaultCenter().removeObserverToken(windowMoveToken_);
    windowMoveToken_ = 0;
    observesWindowMove_ = false;
    geometryValid_ = false;
    KXQuartzOpenGLView_synchronizeWindowLayersGeometry();
}

void KXQuartzOpenGLView::addViewGeometryObserversStartingFromView(plat::View* start)
{
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    plat::WeakRef<KXQuartzOpenGLView> weak(this);
    // The weak reference keeps the observation from owning the view, and a notification that
    // arrives after its end does nothing.
    auto changed = [weak](const plat::Notification&) {
        if (plat::Ref<KXQuartzOpenGLView> v = weak.lock()) v->viewDidChangeGeometry();
    };
    // Moving or scrolling an ancestor shifts the view on the screen without changing its own
    // frame, so the whole chain is observed. A view with two ancestors takes six tokens.
    for (plat::View* v = start; v; v = v->superview()) {
        geometryTokens_.push_back(center.addObserver(this, changed, plat::ViewBoundsDidChangeNotification, v));
        geometryTokens_.push_back(center.addObserver(this, changed, plat::ViewFrameDidChangeNotification, v));
    }
    observesViewGeometry_ = true;
}

void KXQuartzOpenGLView::removeViewGeometryObservers()
{
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    for (plat::NotificationCenter::Token token : geometryTokens_) center.removeObserverToken(token);
    geometryTokens_.clear();
    // The window-move observer may already have removed itself, in which case the token is 0.
    if (windowMoveToken_) center.removeObserverToken(windowMoveToken_);
    windowMoveToken_ = 0;
    observesWindowMove_ = false;
    observesViewGeometry_ = false;
}

// MARK: Moving between windows

void KXQuartzOpenGLView::viewWillMoveToWindow(plat::Window* newWindow)
{
    // The flag is set only while the view has layers in a window, so a view without them goes
    // straight to the base class.
    if (observesViewGeometry_) {
        removeViewGeometryObservers();
        cancelDelayedSynchronization();
        // window() is still the old window here, the one the layers must be detached from. The
        // layers stay in windowLayers_ for the next window.
        if (plat::Window* w = window())
            for (const plat::Ref<plat::Window>& layer : std::vector(windowLayers_)) {
                // Out first, so that it never shows as a window of its own.
                layer->orderOut();
                w->removeChildWindow(layer.get());
            }
    }
    NSEView::viewWillMoveToWindow(newWindow);
}

void KXQuartzOpenGLView::viewDidMoveToWindow()
{
    NSEView::viewDidMoveToWindow();
    if (windowLayers_.empty()) return;
    plat::Ref<KXQuartzOpenGLView> keep(this);
    plat::Window* w = window();
    // Without a window the layers stay hidden but owned, ready for a later move.
    if (!w) {
        for (const plat::Ref<plat::Window>& layer : std::vector(windowLayers_)) layer->orderOut();
        return;
    }
    // Relies on viewWillMoveToWindow having removed the earlier observers; the ancestors may be
    // different views now.
    addViewGeometryObserversStartingFromView(this);
    plat::WeakRef<KXQuartzOpenGLView> weak(this);
    windowMoveToken_ = plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const plat::Notification&) {
            if (plat::Ref<KXQuartzOpenGLView> v = weak.lock()) v->windowDidMoveDuringChildAddition();
        },
        plat::WindowDidMoveNotification, w);
    observesWindowMove_ = true;
    geometryValid_ = false;
    // The geometry comes before the attachment, so each layer shows up in its final place.
    KXQuartzOpenGLView_synchronizeWindowLayersGeometry();
    for (const plat::Ref<plat::Window>& layer : std::vector(windowLayers_))
        w->addChildWindow(layer.get(), plat::WindowOrderingMode::Above);
}

// MARK: The flipping view

void KXQuartzOpenGLView_KXFlippingView::setFlipped(bool flag)
{
    // An unchanged value costs no redraw, which matters because each synchronisation calls this.
    if (flag == flipped_) return;
    flipped_ = flag;
    setNeedsDisplay(true);
}

// MARK: The drawing view

plat::Ref<KXQuartzOpenGLView_KXWindowLayerDrawingView> KXQuartzOpenGLView_KXWindowLayerDrawingView::create(
    Rect frame, KXQuartzOpenGLView* parent, plat::Sel selector)
{
    // Checked once here, so drawing can later send the selector without asking whether the parent
    // has the method.
    if (!parent || !selector || !parent->methodSignatureForSelector(selector)) return nullptr;
    auto view = plat::make<KXQuartzOpenGLView_KXWindowLayerDrawingView>();
    view->setFrame(frame);
    // A plain pointer, since the parent owns the layer that hosts this view and a counted
    // reference would form a cycle. The parent's destructor clears it.
    view->parent_ = parent;
    view->selector_ = selector;
    view->setQuartzBackingEnabled(true);
    view->setOpenGLRendererMinVideoMemory(KXQuartzOpenGLView::MinVideoMemory);
    view->setDisablesOpenGLSurfaceInLiveResize(true);
    view->setOpenGLSurfaceAutodisplayMode(AutodisplayByEventLoop);
    // With OpenGL off, the view draws on its Quartz backing through drawQuartzSurfaceRect.
    if (KXSystem::sharedSystem()->isOpenGLEnabled()) view->enableOpenGLSurface();
    return view;
}

void KXQuartzOpenGLView_KXWindowLayerDrawingView::clearParentView()
{
    parent_ = nullptr;
    selector_ = plat::Sel();
}

void KXQuartzOpenGLView_KXWindowLayerDrawingView::drawQuartzRect(Rect rect)
{
    // True after clearParentView: the layer may still be on screen, but it has nobody to ask for
    // content.
    if (!parent_ || !selector_) return;
    // The parent's method may release the parent, so it is held until the call returns.
    plat::Ref<KXQuartzOpenGLView> keep(parent_);
    keep->perform(selector_, plat::Value(rect));
}

bool KXQuartzOpenGLView_KXWindowLayerDrawingView::drawOpenGLSurfaceQuartzTextureRect(Rect rect)
{
    drawQuartzRect(rect);
    return true;
}

void KXQuartzOpenGLView_KXWindowLayerDrawingView::drawQuartzSurfaceRect(Rect rect)
{
    // The same either-or as in the parent: with the surface shown, the texture path does the
    // drawing.
    if (!isOpenGLSurfaceDisplayed()) drawQuartzRect(rect);
}

plat::Ref<NSEOpenGLContext> KXQuartzOpenGLView_KXWindowLayerDrawingView::createDefaultOpenGLContext() const
{
    plat::Ref<NSEOpenGLContext> context = NSEView::createDefaultOpenGLContext();
    if (!context) return context;
    // An opaque surface would hide the parent's content beneath the overlay.
    const int32_t opacity = 0, swapInterval = 1;
    context->setValues(&opacity, plat::kOpenGLCPSurfaceOpacity);
    context->setValues(&swapInterval, plat::kOpenGLCPSwapInterval);
    return context;
}

bool KXQuartzOpenGLView_KXWindowLayerDrawingView::drawOpenGLSurfaceRect(Rect rect)
{
    // Without the clear, earlier pixels would stay wherever the new drawing leaves gaps.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return NSEView::drawOpenGLSurfaceRect(rect);
}

bool KXQuartzOpenGLView_KXWindowLayerDrawingView::isFlipped() const
{
    // Following the parent lets its drawing method use the same coordinates here as in the view
    // itself.
    return parent_ ? parent_->isFlipped() : NSEView::isFlipped();
}
