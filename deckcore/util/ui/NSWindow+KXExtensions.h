// Window operations of the core: hiding and showing a window so that its delegate can remember
// whether it was shown (palettes and inspectors that come back as the user left them), the
// rectangle of the title bar, and whether the pointer is over the window now.
//
// Main thread only.
#pragma once

#include "platform/runtime/Geometry.h"

#include <optional>

namespace plat {
class Object;
class Window;
} // namespace plat

// What a window's delegate may hear around quorOrderOutWithSavingVisibilityState and
// quorOrderFrontRespectingLastVisibilityState. A delegate that wants them adopts this interface
// beside plat::WindowDelegate; the defaults let the window show and say nothing.
class KXWindowVisibilityStateDelegate {
public:
    virtual void windowWillHideWithSavingVisibilityState(plat::Window*) { }
    // False keeps the window where it is (a palette the user closed stays closed).
    virtual bool windowShouldOrderFrontRespectingLastVisibilityState(plat::Window*) { return true; }
    virtual void windowWillShowRespectingLastVisibilityState(plat::Window*) { }
    virtual void windowDidShowRespectingLastVisibilityState(plat::Window*) { }

protected:
    ~KXWindowVisibilityStateDelegate() = default;
};

// Tells the delegate that the window will hide (when it adopts the interface above) and orders
// the window out. `sender` is the command's sender; nothing reads it.
void quorOrderOutWithSavingVisibilityState(plat::Window& window, plat::Object* sender);

// Nothing when the window is visible or the delegate says no; otherwise the delegate hears
// will-show, the window is ordered front, and the delegate hears did-show.
void quorOrderFrontRespectingLastVisibilityState(plat::Window& window, plat::Object* sender);

// The part of the frame above the content, in the window's base coordinates:
// (0, content height, content width, frame height − content height).
plat::Rect quorTitleRect(const plat::Window& window);

// True when the effective pointer location (the current event's, else the pointer's place now)
// lies in the window's frame on the screen; nullopt when it does not, or when the window lets
// mouse events through.
std::optional<bool> isQuorWindowHitByCurrentMouseLocation(plat::Window& window);
