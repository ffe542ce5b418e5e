/*
 * Hides and shows a window while telling its delegate, works out the title bar's rectangle and
 * tests whether the pointer is over the window. The ordering functions find the delegate by a cast
 * at the time of the call, so one without the visibility interface is passed over and the window
 * is ordered all the same. Both hold a reference to the window throughout, because delegate code
 * runs in between.
 */
#include "deckcore/util/ui/NSWindow+KXExtensions.h"
#include "paintkit/core/NSWindow+BTEvents.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Window.h"

namespace {

KXWindowVisibilityStateDelegate* visibilityDelegate(const plat::Window& window)
{
    return dynamic_cast<KXWindowVisibilityStateDelegate*>(window.delegate());
}

} // namespace

void quorOrderOutWithSavingVisibilityState(plat::Window& window, plat::Object*)
{
    plat::Ref<plat::Window> keep(&window);
    if (auto* delegate = visibilityDelegate(window)) delegate->windowWillHideWithSavingVisibilityState(&window);
    window.orderOut();
}

void quorOrderFrontRespectingLastVisibilityState(plat::Window& window, plat::Object*)
{
    plat::Ref<plat::Window> keep(&window);
    auto* delegate = visibilityDelegate(window);
    if (window.isVisible()) return;
    if (delegate && !delegate->windowShouldOrderFrontRespectingLastVisibilityState(&window)) return;
    if (delegate) delegate->windowWillShowRespectingLastVisibilityState(&window);
    window.orderFront();
    // The delegate may have been changed by what it heard.
    if (auto* now = visibilityDelegate(window)) now->windowDidShowRespectingLastVisibilityState(&window);
}

plat::Rect quorTitleRect(const plat::Window& window)
{
    const plat::Rect frame = window.frame();
    const plat::Rect content = window.contentRectForFrame(frame);
    // A frame 500 high with content 478 high gives a title rectangle 22 high, starting at y = 478.
    return { 0, content.size.height, content.size.width, frame.size.height - content.size.height };
}

std::optional<bool> isQuorWindowHitByCurrentMouseLocation(plat::Window& window)
{
    if (window.ignoresMouseEvents()) return std::nullopt;
    const plat::Point location = window.convertBaseToScreen(BT_effectiveMouseLocation(&window));
    if (plat::rectContainsPoint(window.frame(), location)) return true;
    return std::nullopt;
}
