// KXBackgroundWindowController: the one controller of the background window, the window that
// covers the desktop and the other programs' windows behind our own while the cover is wanted.
//
// Whether the cover shows: while the current document plays a presentation (presentation or
// pure player mode), only when the program lets documents carry their own presentation settings
// and the stack covers the desktop with graphics of its own; otherwise the UI mode setting
// "isCoverDesktopEnabled" (KXUI). The graphics come from the same place: the stack's during such
// a presentation, else KXUI's cover graphics.
//
// Ordering: our windows keep their order, front to back, and the background window goes
// directly behind the backmost of them. Our windows are the loaded windows of each open
// document's window controllers (every document counts, or the cover would come out in front
// of it). No document here has a mode switcher of its own, and the preferences and about
// windows (made a floor above, in deckcore/app) do not join the list.
//
// Activation follows the application's: our windows' keyboard focus. Losing it orders the cover
// out; regaining it revalidates after the current event and redraws (the cover file may have
// changed meanwhile). A change of screens makes the window cover its screen again (ordered out
// when no screen is left); changes of the UI mode, its settings and the cover graphics
// revalidate (the last also redraws).
//
// The controller is made on the first request when the shared document controller is the
// application controller (the program declares document-specific presentation settings);
// otherwise there is none for the rest of the process. It lives as long as the process.
//
// Main thread only, except the first request's decision, which is locked.
#pragma once

#include "platform/ui/Window.h"
#include "platform/ui/WindowController.h"

#include <vector>

class KXBackgroundViewRenderer;
class KXBackgroundWindow;
namespace plat {
class Notification;
class Screen;
}

class KXBackgroundWindowController : public plat::WindowController, public plat::WindowDelegate {
    QUOR_OBJECT(KXBackgroundWindowController, plat::WindowController)
public:
    // The shared controller, or null (see above).
    static KXBackgroundWindowController* backgroundWindowController();

    KXBackgroundViewRenderer* backgroundRenderer() const { return renderer_.get(); }
    KXBackgroundWindow* backgroundWindow() const;

    bool isActive() const { return active_; }
    virtual bool shouldBeActive();
    // The renderer gets the graphics of the cover's source when they are not the very object it
    // holds.
    void verifyBackgroundRendererState();
    void activate();
    void deactivate();
    // Our windows to the front in their order, the background window directly behind them.
    void updateWindowsOrder();
    void validateAndDisplay(bool redisplay) { validateAndDisplayOnScreen(redisplay, nullptr); }
    // With a screen, the window is first fitted to it: no larger than the screen, centred on it.
    void validateAndDisplayOnScreen(bool redisplay, plat::Screen* screen);

    // The windows that stay in front of the cover (see above).
    virtual std::vector<plat::Window*> applicationWindows();
    // Those on the screen, front to back, then the background window.
    std::vector<plat::Window*> applicationWindowsInOrder();

    // MARK: Notifications
    void applicationWillResignActive(const plat::Notification& notification);
    void applicationDidBecomeActive(const plat::Notification& notification);
    void screenParametersDidChange(const plat::Notification& notification);
    void UIModeSettingsDidChangeNotification(const plat::Notification& notification);
    void subscribeToNotifications();

protected:
    KXBackgroundWindowController();
    ~KXBackgroundWindowController() override;

private:
    plat::Ref<KXBackgroundViewRenderer> renderer_;
    bool active_ = false;
    bool updateWindowsOrderInProcess_ = false;
};
