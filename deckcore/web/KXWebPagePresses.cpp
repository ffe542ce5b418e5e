/*
 * Turns a press on the card into mouse events for a live web page. KXWebPagePointOfEvent gives the
 * page point, which goes with the event to the down and up senders. Both read the event at once
 * but send later, so they capture plain values and a strong reference to the page.
 */
#include "deckcore/web/KXWebPagePresses.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"

#include <algorithm>

namespace {

constexpr double kMouseUpDelay = 0.01;

// Event button 0 is sent to the page as button 1.
unsigned buttonOf(plat::Event* event) { return unsigned(event->buttonNumber() + 1); }
unsigned clicksOf(plat::Event* event) { return unsigned(std::max<long>(1, event->clickCount())); }

} // namespace

bool KXWebPagePointOfEvent(plat::View* hostView, const plat::Rect& frame, plat::Event* event, plat::Point& point)
{
    if (!hostView || !event) return false;
    const plat::Point p = hostView->convertPointFromView(event->locationInWindow(), nullptr);
    // With frame origin (20, 100), height 300 and p = (50, 350), x is 30; y is 100 + 300 - 350 =
    // 50 in an unflipped view and 250 in a flipped one.
    point.x = p.x - frame.origin.x;
    // A view that is not flipped counts y up from its bottom.
    point.y = hostView->isFlipped() ? p.y - frame.origin.y : frame.origin.y + frame.size.height - p.y;
    return true;
}

void KXSendMouseDownToWebPage(plat::WebView* page, plat::Point point, plat::Event* event)
{
    if (!page || !event) return;
    plat::Ref<plat::WebView> keep(page);
    const unsigned button = buttonOf(event), clicks = clicksOf(event);
    plat::RunLoop::current()->performBlock(
        [keep, point, button, clicks] { keep->sendMouseEvent(plat::WebMouseEventKind::Down, point, button, clicks); });
}

void KXSendMouseUpToWebPage(plat::WebView* page, plat::Point point, plat::Event* event)
{
    if (!page || !event) return;
    plat::Ref<plat::WebView> keep(page);
    const unsigned button = buttonOf(event), clicks = clicksOf(event);
    // Interval 0 makes it fire once, and only in the default mode.
    auto timer = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + kMouseUpDelay }, 0,
        [keep, point, button, clicks](
            plat::Timer*) { keep->sendMouseEvent(plat::WebMouseEventKind::Up, point, button, clicks); });
    plat::RunLoop::current()->addTimer(timer.get(), plat::DefaultRunLoopMode);
}
