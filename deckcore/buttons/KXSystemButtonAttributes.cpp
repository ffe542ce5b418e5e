/*
 * Registers the button attribute protocols and runs the mouse tracking of a pressed button
 * duplicate. A cell is made for one duplicate and holds a reference to it. The tracking call takes
 * the first event from its caller, then pulls further drags and ups from the queue itself, so it
 * blocks until the press ends. Once the first event is known to exist, every return goes through
 * one closure that clears the pressed look before handing back the result.
 */
#include "deckcore/buttons/KXSystemButtonAttributes.h"

#include "deckcore/controls/KXSystemControl.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/NativeControlView.h"
#include "platform/ui/View.h"

QUOR_DEFINE_PROTOCOL(KXSystemButtonAttributes, "KXSystemButtonAttributes", &KXTitleMutableAttributes::protocol(),
    &KXSystemControlSizeAttribute::protocol(), &KXSystemButtonBorderAttribute::protocol(),
    &KXSystemTransparencyAttribute::protocol(), &KXSystemButtonContinuousAttribute::protocol(),
    &KXSystemEnabledAttribute::protocol())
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

namespace {

// The widget of a control duplicate, else null.
plat::NativeControlView* widgetOf(plat::Object* control)
{
    auto* systemControl = plat::objectCast<KXSystemControl>(control);
    return systemControl ? systemControl->nativeView() : nullptr;
}

} // namespace

bool KXSystemButtonCell::trackMouseInRectOfViewUntilMouseUp(
    plat::Event* event, plat::Rect rect, plat::View* view, bool untilMouseUp)
{
    if (!event) return false;
    // Holds the duplicate, and with it the raw widget pointer below, through the nested event
    // loop, even if the cell is released meanwhile.
    plat::Ref<plat::Object> keep = control_;
    plat::NativeControlView* widget = widgetOf(control_.get());
    auto inside = [&](plat::Event* e) {
        // Events carry window coordinates; without a view, rect is compared with them unconverted.
        plat::Point p = view ? view->convertPointFromView(e->locationInWindow(), nullptr) : e->locationInWindow();
        return plat::rectContainsPoint(rect, p);
    };
    // The widget looks pressed exactly while the mouse is inside; never left pressed.
    auto showPressed = [widget](bool pressed) {
        // Writes only on a change, so a drag that stays inside leaves the widget alone.
        if (widget && widget->isHighlighted() != pressed) widget->setHighlighted(pressed);
    };
    auto finish = [&](bool result) {
        showPressed(false);
        return result;
    };
    // A first event that is already the mouse-up settles the result here; the loop would wait for
    // a second one.
    if (event->type() == plat::EventType::LeftMouseUp) return finish(inside(event));
    if (!untilMouseUp && !inside(event)) return finish(false);
    showPressed(inside(event));
    const uint64_t mask
        = plat::EventMask::of(plat::EventType::LeftMouseDragged) | plat::EventMask::of(plat::EventType::LeftMouseUp);
    for (;;) {
        plat::Ref<plat::Event> next = plat::EventQueue::nextEventMatchingMask(
            mask, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
        if (!next) return finish(false);
        if (next->type() == plat::EventType::LeftMouseUp) return finish(inside(next.get()));
        // With rect 0, 0, 100 × 20, a drag to (120, 10) ends here with false, or with untilMouseUp
        // just shows the widget unpressed until the mouse returns.
        if (!untilMouseUp && !inside(next.get())) return finish(false);
        showPressed(inside(next.get()));
    }
}
