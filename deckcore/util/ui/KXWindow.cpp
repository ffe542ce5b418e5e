/*
 * Puts window events and command validation to an optional delegate interface, and carries on as
 * usual when the delegate does not implement it. quorDelegate casts the current delegate at each
 * call, so nothing is cached and a replaced delegate counts from the next call. Whether
 * miniaturising is offered depends on a query function held in one pointer that all these windows
 * share.
 */
#include "deckcore/util/ui/KXWindow.h"

#include "paintkit/core/NSEvent+BTLocation.h"
#include "platform/ui/Event.h"

QUOR_DEFINE_CLASS(
    KXWindow, "KXWindow", [](plat::Class& c) { c.method("toggleToolbarShown:", &KXWindow::toggleToolbarShown); })

plat::Ref<KXWindow> KXWindow::create(plat::Rect contentRect, uint64_t styleMask)
{
    auto window = plat::make<KXWindow>();
    if (!window->initWithContentRect(contentRect, styleMask)) return nullptr;
    return window;
}

KXWindowDelegate* KXWindow::quorDelegate() const { return dynamic_cast<KXWindowDelegate*>(delegate()); }

void KXWindow::sendEvent(plat::Event* event)
{
    // A null event or one without a location skips the question; a refusal returns before the base
    // class sees the event.
    if (event && BT_hasLocation(event))
        if (KXWindowDelegate* d = quorDelegate())
            if (!d->quorWindowShouldSendLocationEvent(this, event)) return;
    NSEWindow::sendEvent(event);
}

bool KXWindow::validateUserInterfaceItem(const plat::Sel& action)
{
    if (action == plat::Sel("undo:") || action == plat::Sel("redo:")) {
        KXWindowDelegate* d = quorDelegate();
        return d ? d->validateUserInterfaceItem(action) : true;
    }
    if (action == plat::Sel("miniaturize:")) return menuBarVisible();
    return true;
}

namespace {
bool (*gMenuBarVisibleQuery)() = nullptr;
} // namespace

bool KXWindow::menuBarVisible() { return gMenuBarVisibleQuery ? gMenuBarVisibleQuery() : true; }

void KXWindow::setMenuBarVisibleQuery(bool (*query)()) { gMenuBarVisibleQuery = query; }

void KXWindow::toggleToolbarShown(plat::Object*) { notifyToggleToolbarShown(); }

void KXWindow::notifyToggleToolbarShown()
{
    if (KXWindowDelegate* d = quorDelegate()) d->quorWindowDidToggleToolbar(this);
}
