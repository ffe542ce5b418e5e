/*
 * Wraps modal runs in a pair of notifications: will-run goes out before the run blocks, did-end
 * once it has returned, and the response passes through unchanged.
 */
#include "deckcore/app/KXApplication.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Menu.h"
#include "platform/ui/OpenPanel.h"

QUOR_DEFINE_CLASS(KXApplication, "KXApplication")

KXApplication::~KXApplication() = default;

int KXApplication::runModalForWindow(plat::Window* window)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    center.postNotificationName(KXWillRunModalWindowNotification, nullptr);
    const int response = plat::Application::runModalForWindow(window);
    center.postNotificationName(KXDidEndModalWindowNotification, nullptr);
    return response;
}

int KXApplication::runModalOpenPanel(plat::OpenPanel* panel)
{
    // Cancelled before anything is announced, so a will-run never goes out without its did-end.
    if (!panel) return plat::OpenPanel::CancelButton;
    // Holds the panel through the run, during which handlers may drop other references to it.
    plat::Ref<plat::OpenPanel> keep(panel);
    auto& center = plat::NotificationCenter::defaultCenter();
    center.postNotificationName(KXWillRunModalWindowNotification, nullptr);
    const int response = panel->runModal();
    center.postNotificationName(KXDidEndModalWindowNotification, nullptr);
    return response;
}
