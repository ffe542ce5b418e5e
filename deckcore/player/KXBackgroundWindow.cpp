/*
 * Creates the covering panel, turns a click on it into a reordering request to its controller, and
 * answers any proposed frame with a whole screen's frame.
 */
#include "deckcore/player/KXBackgroundWindow.h"

#include "deckcore/player/KXBackgroundWindowController.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Screen.h"

QUOR_DEFINE_CLASS(KXBackgroundWindow, "KXBackgroundWindow")

plat::Ref<KXBackgroundWindow> KXBackgroundWindow::create(plat::Rect contentRect)
{
    auto window = plat::make<KXBackgroundWindow>();
    if (!window->initWithContentRect(contentRect, StyleMask)) return nullptr;
    return window;
}

bool KXBackgroundWindow::isUsableScreenFrame(plat::Rect frame)
{
    // A screen of 0 by 1080 fails here, as does one with an infinite or NaN coordinate.
    return plat::rectIsFinite(frame) && frame.size.width > 0 && frame.size.height > 0;
}

void KXBackgroundWindow::mouseDown(plat::Event*) { commintUpdateToController(); }

void KXBackgroundWindow::commintUpdateToController()
{
    // Without a delegate, or with one of another class, the click does nothing.
    if (auto* controller = dynamic_cast<KXBackgroundWindowController*>(delegate())) controller->updateWindowsOrder();
}

plat::Rect KXBackgroundWindow::constrainFrameRectToScreen(plat::Rect, plat::Screen* screen)
{
    // Held strongly, since the fallbacks below answer counted references.
    plat::Ref<plat::Screen> chosen(screen);
    if (!chosen && parentWindow()) chosen = parentWindow()->screen();
    if (!chosen) chosen = this->screen();
    if (!chosen || !isUsableScreenFrame(chosen->frame())) return frame();
    return chosen->frame();
}
