/*
 * Defines the protocols that system buttons answer and the press tracking of a button's cell. The
 * protocols build on one another: the square button's set extends the push button's, which extends
 * the general button set. A cell is made for one control by cellForControl; its tracking then runs
 * a nested event loop that returns only when the press is decided.
 */
#include "deckcore/model/KXSystemButtonAttributes.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"

QUOR_DEFINE_PROTOCOL(KXSystemButtonAttributes, "KXSystemButtonAttributes", &KXTitleMutableAttributes::protocol(),
    &KXSystemControlSizeAttribute::protocol(), &KXSystemButtonBorderAttribute::protocol(),
    &KXSystemTransparencyAttribute::protocol(), &KXSystemButtonContinuousAttribute::protocol(),
    &KXSystemEnabledAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemViewDuplicatingInterface, "KXSystemViewDuplicatingInterface", &QuorInterface::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemButtonInteractiveModeAttributes, "KXSystemButtonInteractiveModeAttributes",
    &KXSystemButtonInteractiveHighlightAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemButtonSpecialAccessHighlightAttributes, "KXSystemButtonSpecialAccessHighlightAttributes",
    &KXSystemButtonSpecialAccessHighlightAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemPushButtonAttributes, "KXSystemPushButtonAttributes", &KXSystemButtonAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemSquareButtonAttributes, "KXSystemSquareButtonAttributes",
    &KXSystemPushButtonAttributes::protocol(), &KXSystemSquareButtonImageAttribute::protocol(),
    &KXSystemSquareButtonImageRectAttribute::protocol(), &KXVisualSystemSquareButtonAlternateImageAttribute::protocol(),
    &KXSystemSquareButtonImagePositionAttribute::protocol())
QUOR_DEFINE_CLASS(KXSystemButtonCell, "KXSystemButtonCell")

plat::Ref<KXSystemButtonCell> KXSystemButtonCell::cellForControl(plat::Object* control)
{
    plat::Ref<KXSystemButtonCell> cell = plat::make<KXSystemButtonCell>();
    cell->control_ = control;
    return cell;
}

// Blocks the caller while the mouse is held, taking events from the queue itself. With
// `untilMouseUp` true only the place of the release counts: for a rectangle 80 wide and 20 high at
// the origin, dragging to (90, 10), back to (40, 10) and releasing gives true. With it false, the
// drag to (90, 10) already ends the tracking with false.
bool KXSystemButtonCell::trackMouseInRectOfViewUntilMouseUp(
    plat::Event* event, plat::Rect rect, plat::View* view, bool untilMouseUp)
{
    if (!event) return false;
    // Event locations are in window coordinates, so they are converted before the test; without a
    // view, `rect` is compared with the window location directly.
    auto inside = [&](plat::Event* e) {
        plat::Point p = view ? view->convertPointFromView(e->locationInWindow(), nullptr) : e->locationInWindow();
        return plat::rectContainsPoint(rect, p);
    };
    // A press that is already over is settled here, since the loop would otherwise wait for
    // another release.
    if (event->type() == plat::EventType::LeftMouseUp) return inside(event);
    if (!untilMouseUp && !inside(event)) return false;
    const uint64_t mask
        = plat::EventMask::of(plat::EventType::LeftMouseDragged) | plat::EventMask::of(plat::EventType::LeftMouseUp);
    for (;;) {
        plat::Ref<plat::Event> next = plat::EventQueue::nextEventMatchingMask(
            mask, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
        // No event means no release was seen, so the press doesn't count.
        if (!next) return false;
        if (next->type() == plat::EventType::LeftMouseUp) return inside(next.get());
        if (!untilMouseUp && !inside(next.get())) return false;
    }
}
