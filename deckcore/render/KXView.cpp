/*
 * Gives a view its conversions between user space and view space, its cursor handling, its
 * tolerance for drawing-quality loss and its reports of superview bounds changes. Point and
 * rectangle conversions all derive from one forward transform. Cursor updates, from a mouse event
 * or from a state change, are reduced to a point and flags, tested for lying inside the view, and
 * then applied according to the visibility state before the last, empty step is called. Loss
 * requests are counted per value and the smallest one wins. Superview observation follows the view
 * as it moves between superviews, and its begin and end steps must stay paired.
 */
#include "deckcore/render/KXView.h"

#include "deckcore/model/KXCursor.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <cmath>

using plat::Point;
using plat::Rect;

QUOR_DEFINE_CLASS(KXView, "KXView")

namespace {

// Whether the window is the front-most of ours under the pointer (windows that ignore the
// mouse, or are not shown, are looked through).
bool isFrontMostWindowUnderMouse(const plat::Window* window)
{
    Point mouse = plat::Event::mouseLocation();
    // The first visible, mouse-accepting window holding the pointer settles the answer, so this
    // relies on the list running from front to back.
    for (plat::Window* w : plat::Window::windows()) {
        if (!w->isVisible() || w->ignoresMouseEvents()) continue;
        if (plat::rectContainsPoint(w->frame(), mouse)) return w == window;
    }
    return false;
}

// Event types that carry a place in their window: mouse buttons, moves and drags, entered and
// exited, tablet points and proximity, the other buttons, touches.
bool carriesWindowLocation(plat::EventType type)
{
    uint32_t t = uint32_t(type);
    // Types 10 to 22 and 28 fall between the ranges; for those updateCursor makes up a mouse move
    // instead of reading a location.
    return (t >= 1 && t <= 9) || (t >= 23 && t <= 27) || t == 29;
}

} // namespace

// Edges are half-open, so a point on the border of two adjoining rectangles belongs to just one.
// For y from 0 to 10, a flipped view takes 0 and refuses 10, an unflipped one the reverse. A
// rectangle of zero width or height holds no point.
bool KXView::mouseInRect(Point p, Rect r, bool flipped)
{
    if (p.x < r.minX() || p.x >= r.maxX()) return false;
    return flipped ? (p.y >= r.minY() && p.y < r.maxY()) : (p.y > r.minY() && p.y <= r.maxY());
}

// Rounds to ten-thousandths, so that floats differing by a tiny error share a key: 0.25 gives
// 2500.
long KXView::drawingQualityLossKey(float loss) { return std::lroundf(loss * 10000); }

plat::Ref<KXView> KXView::create(Rect frame)
{
    auto view = plat::make<KXView>();
    view->initWithFrame(frame);
    return view;
}

KXView::~KXView()
{
    // The superview observation is registered with this view as observer, so it goes here too.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    observesSuperviewBounds_ = false;
}

// MARK: Coordinate spaces

plat::Ref<KXAffineTransform> KXView::userSpaceToViewSpaceTransform() const { return KXAffineTransform::transform(); }

plat::Ref<KXAffineTransform> KXView::viewSpaceToUserSpaceTransform() const
{
    // Inverted anew on each call, so the two directions cannot drift apart when the forward
    // transform changes.
    return userSpaceToViewSpaceTransform()->quorInverseTransform();
}

plat::AffineTransform KXView::userSpaceToViewSpaceCGAffineTransform() const
{
    return userSpaceToViewSpaceTransform()->quorCGAffineTransform();
}

plat::AffineTransform KXView::viewSpaceToUserSpaceCGAffineTransform() const
{
    return viewSpaceToUserSpaceTransform()->quorCGAffineTransform();
}

Point KXView::convertPointFromUserSpaceToViewSpace(Point point) const
{
    return userSpaceToViewSpaceTransform()->transformPoint(point);
}

Point KXView::convertPointFromViewSpaceToUserSpace(Point point) const
{
    return viewSpaceToUserSpaceTransform()->transformPoint(point);
}

Rect KXView::viewBoundingRectForUserRect(Rect rect) const
{
    return userSpaceToViewSpaceTransform()->quorTransformAndBoundRect(rect);
}

Rect KXView::userBoundingRectForViewRect(Rect rect) const
{
    return viewSpaceToUserSpaceTransform()->quorTransformAndBoundRect(rect);
}

// MARK: Content-change accumulation

void KXView::beginContentChangeAccumulation() { ++contentChangesAccumulation_; }

void KXView::endContentChangeAccumulation()
{
    // An unbalanced end must not wrap the count: changes would never be processed again.
    if (contentChangesAccumulation_ == 0) return;
    // Pairs nest and the outermost end processes. The count is already zero by then, so a begin
    // and end made during processing would start it again.
    if (--contentChangesAccumulation_ == 0) processAccumulatedContentChanges();
}

void KXView::processAccumulatedContentChanges() { }

// MARK: Cursor

void KXView::showCursor()
{
    // One earlier state is kept, not a stack: shown, hide, obscure, restore gives hidden, and a
    // second restore leaves it hidden.
    previousCursorVisibility_ = cursorVisibility_;
    cursorVisibility_ = CursorShown;
    updateCursor();
}

void KXView::hideCursor()
{
    previousCursorVisibility_ = cursorVisibility_;
    cursorVisibility_ = CursorHidden;
    updateCursor();
}

void KXView::obscureCursor()
{
    previousCursorVisibility_ = cursorVisibility_;
    cursorVisibility_ = CursorObscured;
    updateCursor();
}

void KXView::savePreviosCursorVisabilityState() { previousCursorVisibility_ = cursorVisibility_; }

void KXView::restorePreviosCursorVisabilityState()
{
    cursorVisibility_ = previousCursorVisibility_;
    updateCursor();
}

void KXView::handleMouseMoved(plat::Event* event) { updateCursorWithMouseEvent(event); }

void KXView::updateCursorWithMouseEvent(plat::Event* event)
{
    if (!event) return;
    updateCursorAtPointModifierFlagsEvent(
        convertPointFromView(event->locationInWindow(), nullptr), event->modifierFlags(), event);
}

void KXView::updateCursor()
{
    // Without a window there is no place to test; the new visibility state is kept and applies at
    // the next update.
    plat::Window* w = window();
    if (!w) return;
    plat::Ref<plat::Event> event(w->currentEvent());
    uint64_t flags = event ? event->modifierFlags() : plat::Event::currentModifierFlags();
    Point location;
    // Another window's event has its location in that window's coordinates, so it cannot be used
    // here.
    if (event && event->window() == w && carriesWindowLocation(event->type())) {
        location = event->locationInWindow();
    } else {
        // No place in hand: a mouse move at the pointer, as if it had just come.
        location = w->convertScreenToBase(plat::Event::mouseLocation());
        plat::Event::Fields f;
        f.type = plat::EventType::MouseMoved;
        f.locationInWindow = location;
        f.modifierFlags = flags;
        f.timestamp = event ? event->timestamp() : 0;
        f.window = w;
        event = plat::Event::create(f);
    }
    updateCursorAtPointModifierFlagsEvent(convertPointFromView(location, nullptr), flags, event.get());
}

void KXView::updateCursorAtPointModifierFlagsEvent(Point point, uint64_t flags, plat::Event* event)
{
    // The second test reads the live pointer position, not the point passed in. It keeps the view
    // from changing the cursor while another of our windows covers it.
    bool inside = mouseInRect(point, visibleRect(), isFlipped()) && isFrontMostWindowUnderMouse(window());
    updateCursorVisibilityAtPointInsideModifierFlagsEvent(point, inside, flags, event);
}

void KXView::updateCursorVisibilityAtPointInsideModifierFlagsEvent(
    Point point, bool inside, uint64_t flags, plat::Event* event)
{
    if (!inside) {
        // Outside, the cursor shows as far as the views hid it.
        KXCursor::unhideCursorIfNeeded();
        // The visibility state is left untouched, so a hidden or obscured request takes effect
        // once an update finds the pointer inside.
        updateCursorAtPointInsideModifierFlagsEvent(point, inside, flags, event);
        return;
    }
    switch (cursorVisibility_) {
    case CursorObscured:
        // Hidden until the mouse moves, after which it is simply shown.
        plat::Cursor::setHiddenUntilMouseMoves(true);
        // Used up at once: if it stayed obscured, the update for each later mouse move would hide
        // the cursor again.
        cursorVisibility_ = CursorShown;
        updateCursorAtPointInsideModifierFlagsEvent(point, inside, flags, event);
        break;
    case CursorHidden:
        // A hidden cursor is not set.
        KXCursor::hideCursorIfNeeded();
        break;
    default:
        KXCursor::unhideCursorIfNeeded();
        updateCursorAtPointInsideModifierFlagsEvent(point, inside, flags, event);
        break;
    }
}

void KXView::updateCursorAtPointInsideModifierFlagsEvent(Point, bool, uint64_t, plat::Event*) { }

// MARK: Drawing-quality loss

void KXView::acceptDrawingQualityLoss(float loss)
{
    if (!lossRequests_) lossRequests_ = std::make_unique<std::map<long, uint32_t>>();
    ++(*lossRequests_)[KXView::drawingQualityLossKey(loss)];
    // Keeps a calculated value current without a new search. With no requests it is 0; accepting
    // 0.3 makes it 0.3 as the sole entry, then 0.1 lowers it, and 0.5 changes nothing.
    if (acceptableLossCalculated_ && (loss < acceptableLoss_ || lossRequests_->size() == 1)) acceptableLoss_ = loss;
}

void KXView::declineDrawingQualityLoss(float loss)
{
    if (!lossRequests_) return;
    // The loss must round to the key it was accepted under; an unknown one is ignored.
    auto it = lossRequests_->find(KXView::drawingQualityLossKey(loss));
    if (it == lossRequests_->end()) return;
    if (it->second == 1) {
        lossRequests_->erase(it);
        // The value that went may have been the smallest, so the next query searches again. While
        // other clients still hold the same loss, the result cannot change.
        acceptableLossCalculated_ = false;
    } else {
        --it->second;
    }
}

float KXView::acceptableDrawingQualityLoss()
{
    // With no requests the answer is 0, meaning no loss is accepted.
    if (!acceptableLossCalculated_) {
        // The strictest client decides: the smallest loss asked for.
        acceptableLoss_ = lossRequests_ && !lossRequests_->empty() ? float(lossRequests_->begin()->first) * 0.0001f : 0;
        acceptableLossCalculated_ = true;
    }
    return acceptableLoss_;
}

// MARK: Superview observation

void KXView::setObservesAndNotifiesOfSuperviewBoundsChanges(bool flag)
{
    if (flag == observesSuperviewBounds_) return;
    // Switching off inside a superview runs the same steps as leaving it, including one last
    // notification.
    if (!flag && superview()) {
        noteWillResetSuperview();
        noteDidResetSuperview();
    }
    observesSuperviewBounds_ = flag;
    if (flag && superview()) noteDidSetSuperview();
}

void KXView::noteSuperviewBoundsDidChange()
{
    // Sent with this view as the sender, so clients can watch the view itself and need not
    // register again when its superview changes.
    plat::NotificationCenter::defaultCenter().postNotificationName(KXViewSuperviewBoundsDidChangeNotification, this);
}

void KXView::noteDidSetSuperview()
{
    // A move straight from one superview to another leaves the old observation installed: it
    // goes, or the old superview's changes would still be reported.
    if (observingSuperview_) noteWillResetSuperview();
    // The handler holds the view weakly, so the observation does not keep it alive; the lock keeps
    // it alive during the call.
    plat::WeakRef<KXView> weak(this);
    superviewToken_ = plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const plat::Notification&) {
            if (plat::Ref<KXView> v = weak.lock()) v->noteSuperviewBoundsDidChange();
        },
        plat::ViewBoundsDidChangeNotification, superview());
    observingSuperview_ = true;
    // A new superview brings new bounds, so attaching counts as a change.
    noteSuperviewBoundsDidChange();
}

void KXView::noteWillResetSuperview()
{
    // A zero token means nothing is registered, which makes a repeated call harmless.
    if (superviewToken_) plat::NotificationCenter::defaultCenter().removeObserverToken(superviewToken_);
    superviewToken_ = 0;
    observingSuperview_ = false;
}

void KXView::noteDidResetSuperview() { noteSuperviewBoundsDidChange(); }

void KXView::viewWillMoveToSuperview(plat::View* newSuperview)
{
    // Handles only removal. On a move to another superview, noteDidSetSuperview replaces the old
    // observation afterwards.
    if (observesSuperviewBounds_ && !newSuperview) noteWillResetSuperview();
    KXQuartzOpenGLView::viewWillMoveToSuperview(newSuperview);
}

void KXView::viewDidMoveToSuperview()
{
    if (observesSuperviewBounds_) {
        if (superview())
            noteDidSetSuperview();
        else
            noteDidResetSuperview();
    }
    KXQuartzOpenGLView::viewDidMoveToSuperview();
}

void KXView::viewWillMoveToWindow(plat::Window* newWindow)
{
    // Posted before the base class handles the move, whereas mounting is posted after it. A move
    // straight to another window posts no unmounting, so the two notifications need not come in
    // pairs.
    if (!newWindow)
        plat::NotificationCenter::defaultCenter().postNotificationName(KXViewWillUnmountFromWindowNotification, this);
    KXQuartzOpenGLView::viewWillMoveToWindow(newWindow);
}

void KXView::viewDidMoveToWindow()
{
    KXQuartzOpenGLView::viewDidMoveToWindow();
    if (window())
        plat::NotificationCenter::defaultCenter().postNotificationName(KXViewDidMountIntoWindowNotification, this);
}
